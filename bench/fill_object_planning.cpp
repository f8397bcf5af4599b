// Object-wide infill planning on a generated 1,000,000-facet sphere of 100 mm
// at 0.2 mm layers: slicing it into layers (the reference, on one thread and
// on all), building the adaptive cubic octree, and the lightning generator as
// the prepare-infill step builds it (internal overhangs from the layers' fill
// surfaces, then the trees through all layers).
// Each reports the peak resident memory reached while it ran (the high-water
// mark is reset before the benchmark starts) and the resident memory before.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "core/fill/FillAdaptive.hpp"
#include "core/fill/FillLightning.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/utils/Parallel.hpp"

using namespace Kerfa;

namespace {

const indexed_triangle_set &sphere()
{
    static const indexed_triangle_set mesh = its_make_sphere(50., 2. * M_PI / 1000.);
    return mesh;
}

std::vector<float> layer_zs()
{
    std::vector<float> zs;
    for (int i = 0; i < 500; ++i)
        zs.push_back(-50.f + 0.1f + 0.2f * float(i));
    return zs;
}

// Linux memory figures of this process in MB: "VmHWM" (peak) or "VmRSS".
double status_mb(const std::string &key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.;
    return 0.;
}

// Starts a new peak: writing 5 to clear_refs resets VmHWM to the current RSS.
double reset_peak_mb()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_mb("VmRSS");
}

void report_memory(benchmark::State &state, double rss_before)
{
    state.counters["rss_before_MB"] = rss_before;
    state.counters["peak_MB"] = status_mb("VmHWM");
}

int threads_of(const benchmark::State &state)
{
    return state.range(0) == 0 ? parallel_max_threads() : int(state.range(0));
}

void BM_SliceSphere1M(benchmark::State &state)
{
    const std::vector<float> zs = layer_zs();
    sphere();
    GlobalThreadLimit limit(size_t(threads_of(state)));
    const double rss = reset_peak_mb();
    for (auto _ : state) {
        std::vector<ExPolygons> layers = slice_mesh_ex(sphere(), zs, MeshSlicingParamsEx(), [] {});
        benchmark::DoNotOptimize(layers.data());
    }
    state.counters["facets"] = double(sphere().indices.size());
    state.counters["threads"] = threads_of(state);
    report_memory(state, rss);
}
BENCHMARK(BM_SliceSphere1M)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_AdaptiveOctreeSphere1M(benchmark::State &state)
{
    indexed_triangle_set mesh = sphere();
    const Matrix3d rot = FillAdaptive::transform_to_octree().toRotationMatrix();
    for (stl_vertex &v : mesh.vertices)
        v = (rot * v.cast<double>()).cast<float>();
    size_t depths = 0;
    GlobalThreadLimit limit(size_t(threads_of(state)));
    const double rss = reset_peak_mb();
    for (auto _ : state) {
        // 0.45 mm lines at 20 %: 6.75 mm spacing.
        FillAdaptive::OctreePtr octree = FillAdaptive::build_octree(mesh, {}, 6.75, false);
        depths = octree->cube_properties.size();
        benchmark::DoNotOptimize(octree.get());
    }
    state.counters["depths"] = double(depths);
    state.counters["threads"] = threads_of(state);
    report_memory(state, rss);
}
BENCHMARK(BM_AdaptiveOctreeSphere1M)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class BenchObject : public PrintObject
{
public:
    explicit BenchObject(Print *print) : PrintObject(print) { m_config.layer_height.value = 0.2; }
    void set_regions(std::vector<const PrintRegion *> regions) { m_all_regions = std::move(regions); }
};

// The sphere's layers as the prepare-infill step sees them: one lightning
// region at 15 %, the slices shrunk by the walls as sparse infill, the top
// 1 mm solid.
struct LightningScene
{
    Print print;
    std::unique_ptr<PrintRegion> region;
    std::unique_ptr<BenchObject> object;

    LightningScene()
    {
        const std::vector<float> zs = layer_zs();
        const std::vector<ExPolygons> slices = slice_mesh_ex(sphere(), zs, MeshSlicingParamsEx(), [] {});
        PrintRegionConfig config;
        config.sparse_infill_pattern.value = ipLightning;
        config.sparse_infill_density.value = 15;
        region = std::make_unique<PrintRegion>(config);
        object = std::make_unique<BenchObject>(&print);
        object->set_regions({ region.get() });
        const size_t solid_top = slices.size() - 5;
        for (size_t i = 0; i < slices.size(); ++i) {
            Layer *layer = object->add_layer(int(i), 0.2, 0.2 * double(i + 1), double(zs[i]));
            LayerRegion *layer_region = layer->add_region(region.get());
            const SurfaceType type = i < solid_top ? SurfaceType::Internal : SurfaceType::InternalSolid;
            for (ExPolygon &area : offset_ex(slices[i], -float(scale_(0.9))))
                layer_region->fill_surfaces.surfaces.emplace_back(type, std::move(area));
        }
    }
};

void BM_LightningSphere1M(benchmark::State &state)
{
    LightningScene scene;
    size_t roots = 0, nodes = 0;
    uint64_t checksum = 0;
    GlobalThreadLimit limit(size_t(threads_of(state)));
    const double rss = reset_peak_mb();
    for (auto _ : state) {
        FillLightning::GeneratorPtr generator = FillLightning::build_generator(*scene.object, [] {});
        state.PauseTiming();
        roots = nodes = 0;
        checksum = 0;
        for (size_t i = 0; i < generator->num_layers(); ++i)
            for (const FillLightning::NodeSPtr &root : generator->getTreesForLayer(i).tree_roots) {
                ++roots;
                root->visitNodes([&](FillLightning::NodeSPtr node) {
                    ++nodes;
                    checksum = checksum * 1000003u + uint64_t(node->getLocation().x()) * 31u +
                               uint64_t(node->getLocation().y());
                });
            }
        state.ResumeTiming();
    }
    // Equal checksums on 1 and many threads: the same trees.
    state.counters["roots"] = double(roots);
    state.counters["nodes"] = double(nodes);
    state.counters["checksum"] = double(checksum % (uint64_t(1) << 40));
    state.counters["threads"] = threads_of(state);
    report_memory(state, rss);
}
BENCHMARK(BM_LightningSphere1M)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();

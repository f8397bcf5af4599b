// Object-wide infill planning on a generated 1,000,000-facet sphere of 100 mm
// at 0.2 mm layers: slicing it into layers (the reference), building the
// adaptive cubic octree, and growing the lightning trees through all layers.
// Each reports the peak resident memory of the process after it ran.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>

#include "core/fill/FillAdaptive.hpp"
#include "core/fill/FillLightning.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"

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

double peak_rss_mb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.;
}

void BM_SliceSphere1M(benchmark::State &state)
{
    const std::vector<float> zs = layer_zs();
    for (auto _ : state) {
        std::vector<ExPolygons> layers = slice_mesh_ex(sphere(), zs, MeshSlicingParamsEx(), [] {});
        benchmark::DoNotOptimize(layers.data());
    }
    state.counters["facets"] = double(sphere().indices.size());
    state.counters["peak_MB"] = peak_rss_mb();
}
BENCHMARK(BM_SliceSphere1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AdaptiveOctreeSphere1M(benchmark::State &state)
{
    indexed_triangle_set mesh = sphere();
    const Matrix3d rot = FillAdaptive::transform_to_octree().toRotationMatrix();
    for (stl_vertex &v : mesh.vertices)
        v = (rot * v.cast<double>()).cast<float>();
    size_t depths = 0;
    for (auto _ : state) {
        // 0.45 mm lines at 20 %: 6.75 mm spacing.
        FillAdaptive::OctreePtr octree = FillAdaptive::build_octree(mesh, {}, 6.75, false);
        depths = octree->cube_properties.size();
        benchmark::DoNotOptimize(octree.get());
    }
    state.counters["depths"] = double(depths);
    state.counters["peak_MB"] = peak_rss_mb();
}
BENCHMARK(BM_AdaptiveOctreeSphere1M)->Unit(benchmark::kMillisecond)->Iterations(3);

// The trees of every layer under a solid top: the sphere's layers shrunk by
// one wall, with the top 1 mm solid.
void BM_LightningSphere1M(benchmark::State &state)
{
    const std::vector<float> zs = layer_zs();
    const std::vector<ExPolygons> slices = slice_mesh_ex(sphere(), zs, MeshSlicingParamsEx(), [] {});
    std::vector<Polygons> contours(slices.size()), overhangs(slices.size());
    for (size_t i = 0; i < slices.size(); ++i)
        contours[i] = offset(slices[i], -float(scale_(0.9)));
    const size_t solid_top = slices.size() - 5;
    for (size_t i = 0; i < solid_top; ++i) {
        const Polygons above = i + 1 < solid_top ? contours[i + 1] : Polygons();
        overhangs[i] = diff(offset(contours[i], -float(scale_(0.2))), above);
    }
    contours.resize(solid_top);
    overhangs.resize(solid_top);

    Model model;
    ModelObject *mo = model.add_object("sphere", "", TriangleMesh(sphere()));
    mo->add_instance();
    Print print;
    print.apply(model, DynamicPrintConfig::full_print_config());
    const PrintObject *object = print.objects().front();
    size_t roots = 0;
    for (auto _ : state) {
        FillLightning::Generator generator(object, contours, overhangs, [] {}, 0.15f);
        roots = 0;
        for (size_t i = 0; i < contours.size(); ++i)
            roots += generator.getTreesForLayer(i).tree_roots.size();
        benchmark::DoNotOptimize(roots);
    }
    state.counters["roots"] = double(roots);
    state.counters["peak_MB"] = peak_rss_mb();
}
BENCHMARK(BM_LightningSphere1M)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();

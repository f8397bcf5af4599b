// Slicing a print object of a 300,000-facet sphere, 100 mm high, at 0.2 mm
// layers (the whole slicing step: volume slices, regions, islands, groups)
// against the plain mesh cut at the same heights; each on one thread and on
// all threads.

#include <benchmark/benchmark.h>

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintObjectRegions.hpp"
#include "core/print/VolumeSlices.hpp"
#include "core/utils/Parallel.hpp"

#include <cfloat>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

using namespace Kerfa;

namespace {

class BenchPrint : public Print
{
public:
    PrintConfig &config_ref() { return m_config; }
};

class BenchObject : public PrintObject
{
public:
    BenchObject(Print *print, ModelObject *mo) : PrintObject(print, mo) {}
    PrintObjectConfig &config_ref() { return m_config; }
    SlicingParameters &params_ref() { return m_slicing_params; }
    void reset()
    {
        std::scoped_lock lock(this->print()->state_mutex());
        this->invalidate_step(PrintObjectStep::Slice);
    }
};

struct Scene
{
    BenchPrint print;
    Model model;
    PrintObjectRegions regions;
    std::unique_ptr<BenchObject> object;
    indexed_triangle_set mesh;

    Scene()
    {
        // 4 pi^2 / fa^2 facets: about 300,000.
        mesh = its_make_sphere(50., 2. * M_PI / 548.);
        for (auto &v : mesh.vertices)
            v.z() += 50.f;
        print.config_ref().nozzle_diameter.values = { 0.4 };
        print.config_ref().filament_diameter.values = { 1.75 };
        print.config_ref().resolution.value = 0.;
        ModelObject *mo = model.add_object();
        ModelVolume *volume = mo->add_volume(TriangleMesh(mesh));
        const BoundingBoxf3 box = volume->mesh().transformed_bounding_box(volume->get_matrix());
        object = std::make_unique<BenchObject>(&print, mo);
        PrintObjectConfig &c = object->config_ref();
        c.layer_height.value = 0.2;
        c.elefant_foot_compensation.value = 0.;
        c.xy_contour_compensation.value = 0.;
        c.xy_hole_compensation.value = 0.;
        c.make_overhang_printable_angle.value = 90.;
        c.interlocking_beam.value = false;
        SlicingParameters &p = object->params_ref();
        p.computed = true;
        p.layer_height = p.print_first_layer_height = p.object_first_layer_height = 0.2;
        p.min_layer_height = 0.07;
        p.max_layer_height = 0.3;
        p.object_top_z = p.object_top_z_uncompensated = 100.;

        PrintRegionConfig rc;
        rc.wall_loops.value = 2;
        rc.hole_to_polyhole.value = false;
        regions.all_regions.push_back(std::make_unique<PrintRegion>(rc));
        regions.all_regions.back()->set_print_object_region_id(0);
        PrintObjectRegions::LayerRangeRegions range;
        range.z_range = { 0., DBL_MAX };

        range.volume_extents.push_back({ volume->id(), BoundingBoxf3f(box.min.cast<float>(), box.max.cast<float>()) });
        regions.layer_ranges.push_back(std::move(range));
        auto &r = regions.layer_ranges.back();
        r.volume_regions.push_back({ volume, -1, regions.all_regions.back().get(), &r.volume_extents.back().bbox });
        object->set_shared_regions(&regions);
    }
};

Scene &scene()
{
    static Scene s;
    return s;
}

int threads_of(const benchmark::State &state) { return state.range(0) == 0 ? int(std::thread::hardware_concurrency()) : 1; }

void BM_ObjectSlice(benchmark::State &state)
{
    Scene &s = scene();
    GlobalThreadLimit limit(size_t(threads_of(state)));
    for (auto _ : state) {
        s.object->reset();
        s.object->slice();
        benchmark::DoNotOptimize(s.object->layer_count());
    }
    state.counters["layers"] = double(s.object->layer_count());
}

void BM_PlainMeshSlice(benchmark::State &state)
{
    Scene &s = scene();
    if (s.object->layer_count() == 0)
        s.object->slice();
    const std::vector<float> zs = zs_from_layers(s.object->layers());
    MeshSlicingParamsEx params;
    params.closing_radius = float(s.object->config().slice_closing_radius.value);
    GlobalThreadLimit limit(size_t(threads_of(state)));
    for (auto _ : state)
        benchmark::DoNotOptimize(slice_mesh_ex(s.mesh, zs, params, []() {}));
}

} // namespace

// Argument 1: one thread; 0: all threads.
BENCHMARK(BM_ObjectSlice)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainMeshSlice)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

// Colour segmentation of a 300,000-facet sphere, 40 mm high at 0.2 mm layers
// (200 layers), half of its facets painted in three colours: time on one and
// on eight threads (the ratio is the speed-up), and the peak resident memory
// after the runs.

#include <benchmark/benchmark.h>

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/model/TriangleSelector.hpp"
#include "core/print/Layer.hpp"
#include "core/print/MultiMaterialSegmentation.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintObjectRegions.hpp"
#include "core/utils/Parallel.hpp"

#include <sys/resource.h>

#include <cfloat>
#include <cmath>
#include <memory>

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
};

double peak_rss_mib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.;
}

struct Scene
{
    BenchPrint print;
    Model model;
    // Owned by the object through its reference.
    PrintObjectRegions &regions = *new PrintObjectRegions();
    std::unique_ptr<BenchObject> object;

    Scene()
    {
        // 4 pi^2 / fa^2 facets: about 300,000.
        indexed_triangle_set mesh = its_make_sphere(20., 2. * M_PI / 548.);
        for (auto &v : mesh.vertices)
            v.z() += 20.f;
        print.config_ref().nozzle_diameter.values = { 0.4 };
        // One filament for the slicing step (it leaves the regions alone);
        // three colours for the segmentation.
        print.config_ref().filament_diameter.values = { 1.75 };
        print.config_ref().filament_colour.values = { "#FF0000", "#00FF00", "#0000FF" };
        print.config_ref().resolution.value = 0.;
        ModelObject *mo = model.add_object();
        ModelVolume *volume = mo->add_volume(TriangleMesh(mesh));

        // Half the facets (x > 0) painted, in three sectors around z.
        TriangleSelector selector(volume->mesh());
        const indexed_triangle_set &its = volume->mesh().its;
        for (size_t i = 0; i < its.indices.size(); ++i) {
            const Vec3f c = (its.vertices[size_t(its.indices[i][0])] + its.vertices[size_t(its.indices[i][1])] +
                             its.vertices[size_t(its.indices[i][2])]) / 3.f;
            if (c.x() <= 0.f)
                continue;
            const double angle = std::atan2(double(c.y()), double(c.x())) + M_PI / 2.; // 0 .. pi
            selector.set_facet(int(i), EnforcerBlockerType(1 + std::min(2, int(angle / (M_PI / 3.)))));
        }
        volume->color_facets.set(selector);

        const BoundingBoxf3 box = volume->mesh().transformed_bounding_box(volume->get_matrix());
        object = std::make_unique<BenchObject>(&print, mo);
        PrintObjectConfig &c = object->config_ref();
        c.layer_height.value = 0.2;
        c.elefant_foot_compensation.value = 0.;
        c.xy_contour_compensation.value = 0.;
        c.xy_hole_compensation.value = 0.;
        c.make_overhang_printable_angle.value = 90.;
        c.interlocking_beam.value = false;
        c.mmu_segmented_region_max_width.value = 0.;
        c.mmu_segmented_region_interlocking_depth.value = 0.;
        SlicingParameters &p = object->params_ref();
        p.computed = true;
        p.layer_height = p.print_first_layer_height = p.object_first_layer_height = 0.2;
        p.min_layer_height = 0.07;
        p.max_layer_height = 0.3;
        p.object_top_z = p.object_top_z_uncompensated = 40.;

        for (int filament = 1; filament <= 3; ++filament) {
            PrintRegionConfig rc;
            rc.wall_loops.value = 2;
            rc.hole_to_polyhole.value = false;
            rc.wall_filament.value = filament;
            rc.top_shell_layers.value = 4;
            rc.bottom_shell_layers.value = 4;
            regions.all_regions.push_back(std::make_unique<PrintRegion>(rc));
            regions.all_regions.back()->set_print_object_region_id(filament - 1);
        }
        PrintObjectRegions::LayerRangeRegions range;
        range.z_range = { 0., DBL_MAX };
        range.volume_extents.push_back({ volume->id(), BoundingBoxf3f(box.min.cast<float>(), box.max.cast<float>()) });
        regions.layer_ranges.push_back(std::move(range));
        auto &r = regions.layer_ranges.back();
        r.volume_regions.push_back({ volume, -1, regions.all_regions.front().get(), &r.volume_extents.back().bbox });
        object->set_shared_regions(&regions);
        object->slice();
    }
};

Scene &scene()
{
    static Scene s;
    return s;
}

void BM_MMSegmentation(benchmark::State &state)
{
    Scene &s = scene();
    GlobalThreadLimit limit(size_t(state.range(0)));
    size_t regions = 0;
    for (auto _ : state) {
        const std::vector<std::vector<ExPolygons>> seg = multi_material_segmentation_by_painting(*s.object, [] {});
        regions = 0;
        for (const auto &layer : seg)
            for (const ExPolygons &colour : layer)
                regions += colour.size();
        benchmark::DoNotOptimize(regions);
    }
    state.counters["layers"] = double(s.object->layer_count());
    state.counters["regions"] = double(regions);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

} // namespace

// Argument: threads.
BENCHMARK(BM_MMSegmentation)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

// Normal supports of a generated object with many overhangs at 0.2 mm: the
// areas (overhangs, contacts, projection on the grid, base layers and
// trimming), the tool paths alone, and the whole support step, next to the
// walls and the infill of the same layers: all on all threads, in ms per run.

#include <benchmark/benchmark.h>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/support/SupportCommon.hpp"
#include "core/support/SupportMaterial.hpp"
#include "core/utils/Log.hpp"

#include <memory>

using namespace Kerfa;

namespace {

class BenchPrint : public Print
{
public:
    using Print::m_config;
    using Print::m_objects;
};

class BenchObject : public PrintObject
{
public:
    explicit BenchObject(Print *print) : PrintObject(print, nullptr) {}
    using PrintObject::m_all_regions;
    using PrintObject::m_config;
    using PrintObject::m_slicing_params;
};

ExPolygon square(double x, double y, double sx, double sy)
{
    ExPolygon e;
    e.contour.points = { Point::new_scale(x, y), Point::new_scale(x + sx, y), Point::new_scale(x + sx, y + sy),
                         Point::new_scale(x, y + sy) };
    return e;
}

// 6 x 6 pillars, each carrying a shelf every 40 layers that reaches out in
// turn to the four sides; a slope and floating islands in between.
ExPolygons islands(int layer)
{
    ExPolygons out;
    for (int px = 0; px < 6; ++px)
        for (int py = 0; py < 6; ++py) {
            const double x = px * 25., y = py * 25.;
            out.push_back(square(x, y, 5, 5));
            const int phase = (layer + 10 * (px + py)) % 40;
            if (phase >= 30) {
                const int side = (layer / 40 + px) % 4;
                out.push_back(side == 0 ? square(x, y, 15, 5) : side == 1 ? square(x - 10, y, 15, 5)
                                        : side == 2 ? square(x, y, 5, 15) : square(x, y - 10, 5, 15));
            }
            if (layer % 50 >= 25 && layer % 50 < 35)
                out.push_back(square(x + 12, y + 12, 3, 3));
        }
    out.push_back(square(160. + std::min(layer, 100) * 0.4, 0, 10, 150));
    return union_ex(out);
}

struct Fixture
{
    BenchPrint print;
    BenchObject *object;
    std::unique_ptr<PrintRegion> region;

    Fixture()
    {
        print.m_config.nozzle_diameter.values = { 0.4 };
        print.m_config.filament_diameter.values = { 1.75 };
        auto obj = std::make_unique<BenchObject>(&print);
        object = obj.get();
        print.m_objects.push_back(obj.release());
        PrintObjectConfig &c = object->m_config;
        c.line_width.value = 0.45;
        c.enable_support.value = true;
        c.support_type.value = stNormalAuto;
        c.support_threshold_angle.value = 30;
        c.support_base_pattern_spacing.value = 2.5;
        c.support_object_xy_distance.value = 0.35;
        c.layer_height.value = 0.2;
        c.wall_generator.value = pgtClassic;
        SlicingParameters &p = object->m_slicing_params;
        p.computed = true;
        p.layer_height = 0.2;
        p.print_first_layer_height = p.object_first_layer_height = 0.2;
        p.max_support_layer_height = 0.3;
        p.object_support_gap = p.support_object_gap = 0.2;
        PrintRegionConfig rc;
        rc.wall_loops.value = 2;
        rc.sparse_infill_density.value = 15;
        rc.sparse_infill_pattern.value = ipCrossHatch;
        rc.wall_filament.value = rc.sparse_infill_filament.value = rc.solid_infill_filament.value = 1;
        region = std::make_unique<PrintRegion>(rc);
        object->m_all_regions.push_back(region.get());
        const int count = 200;
        for (int i = 0; i < count; ++i) {
            Layer *layer = object->add_layer(i, 0.2, 0.2 * (i + 1), 0.2 * i + 0.1);
            layer->add_region(region.get());
            if (i > 0) {
                layer->lower_layer = object->get_layer(size_t(i - 1));
                layer->lower_layer->upper_layer = layer;
            }
            const ExPolygons here = islands(i), above = i + 1 < count ? islands(i + 1) : ExPolygons();
            LayerRegion *r = layer->get_region(0);
            surfaces_append(r->slices.surfaces, diff_ex(here, above), SurfaceType::Top);
            surfaces_append(r->slices.surfaces, intersection_ex(here, above), SurfaceType::Internal);
            r->raw_slices = here;
            layer->sliced_polygons = here;
            for (const ExPolygon &e : here)
                layer->sliced_bboxes.push_back(get_extents(e.contour));
        }
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_SupportAreas(benchmark::State &state)
{
    Fixture &f = fixture();
    const PrintObjectSupportMaterial generator(f.object, f.object->slicing_parameters());
    for (auto _ : state) {
        SupportGeneratorLayerStorage storage;
        const SupportAreas areas = generator.generate_support_areas(*f.object, storage);
        benchmark::DoNotOptimize(areas.intermediate_layers.size());
    }
}

// The whole support step: areas, interfaces, raft, support layers, tool paths.
void BM_SupportEndToEnd(benchmark::State &state)
{
    Fixture &f = fixture();
    PrintObjectSupportMaterial generator(f.object, f.object->slicing_parameters());
    for (auto _ : state) {
        f.object->clear_support_layers();
        generator.generate(*f.object);
        benchmark::DoNotOptimize(f.object->support_layers().size());
    }
    f.object->clear_support_layers();
}

// Only the tool paths of the support layers, the rest prepared untimed.
void BM_SupportToolpaths(benchmark::State &state)
{
    Fixture &f = fixture();
    PrintObject &object = *f.object;
    const PrintObjectSupportMaterial generator(&object, object.slicing_parameters());
    const SupportParameters params(object);
    for (auto _ : state) {
        state.PauseTiming();
        object.clear_support_layers();
        SupportGeneratorLayerStorage storage;
        SupportAreas areas = generator.generate_support_areas(object, storage);
        SupportGeneratorLayersPtr no_top_interfaces, no_top_base_interfaces;
        auto [interfaces, base_interfaces] =
            generate_interface_layers(object.config(), params, areas.bottom_contacts, areas.top_contacts,
                                      no_top_interfaces, no_top_base_interfaces, areas.intermediate_layers, storage);
        SupportGeneratorLayersPtr raft = generate_raft_base(object, params, object.slicing_parameters(), areas.top_contacts,
                                                            interfaces, base_interfaces, areas.intermediate_layers, storage);
        generate_support_layers(object, raft, areas.bottom_contacts, areas.top_contacts, areas.intermediate_layers,
                                interfaces, base_interfaces);
        std::vector<SupportLayer *> layers = object.support_layers();
        state.ResumeTiming();
        generate_support_toolpaths(layers, object.config(), params, object.slicing_parameters(), raft,
                                   areas.bottom_contacts, areas.top_contacts, areas.intermediate_layers, interfaces,
                                   base_interfaces);
        benchmark::DoNotOptimize(layers.size());
    }
    object.clear_support_layers();
}

void BM_WallsOfTheSameLayers(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state)
        for (Layer *layer : f.object->layers())
            layer->make_perimeters();
}

// Walls, then 15 % sparse infill inside them: what the support step is
// measured against.
void BM_WallsAndInfillOfTheSameLayers(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state)
        for (Layer *layer : f.object->layers()) {
            layer->make_perimeters();
            for (LayerRegion *region : layer->regions()) {
                region->fill_surfaces.clear();
                for (const ExPolygon &area : region->fill_expolygons)
                    region->fill_surfaces.surfaces.emplace_back(SurfaceType::Internal, area);
            }
            layer->make_fills(nullptr, nullptr, nullptr);
        }
}

} // namespace

BENCHMARK(BM_SupportAreas)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SupportToolpaths)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SupportEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WallsOfTheSameLayers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WallsAndInfillOfTheSameLayers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    set_logging_level(1); // errors only: the stages log every layer
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

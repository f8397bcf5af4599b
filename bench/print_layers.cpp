// Per-layer steps over 500 generated layers of two regions, on one thread and
// on all: islands (make_slices) and external-surface growth with bridge
// detection; and the bridge direction detector over a large gap.

#include <benchmark/benchmark.h>

#include "core/print/BridgeDetector.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/utils/Parallel.hpp"

#include <memory>

using namespace Kerfa;

namespace {

ExPolygon rect_mm(double x, double y, double w, double h)
{
    auto s = [](double v) { return coord_t(scale_(v)); };
    ExPolygon out;
    out.contour.points = { Point(s(x), s(y)), Point(s(x + w), s(y)), Point(s(x + w), s(y + h)), Point(s(x), s(y + h)) };
    return out;
}

class BenchObject : public PrintObject
{
public:
    explicit BenchObject(Print *print) : PrintObject(print) {}
    void set_regions(std::vector<const PrintRegion *> regions) { m_all_regions = std::move(regions); }
};

struct Scene
{
    Print print;
    std::unique_ptr<PrintRegion> region_a, region_b;
    std::unique_ptr<BenchObject> object;

    explicit Scene(size_t num_layers)
    {
        PrintRegionConfig config;
        config.wall_loops.value = 2;
        config.sparse_infill_density.value = 15;
        region_a = std::make_unique<PrintRegion>(config);
        config.sparse_infill_density.value = 40;
        region_b = std::make_unique<PrintRegion>(config);
        object = std::make_unique<BenchObject>(&print);
        object->set_regions({ region_a.get(), region_b.get() });
        for (size_t i = 0; i < num_layers; ++i) {
            Layer *layer = object->add_layer(int(i), 0.2, 0.2 * double(i + 1), 0.2 * double(i) + 0.1);
            for (const PrintRegion *r : object->all_regions())
                layer->add_region(r);
        }
    }

    // Slices: a grid of blocks per region, shifting with the layer.
    void fill_slices()
    {
        for (size_t i = 0; i < object->layer_count(); ++i) {
            Layer *layer = object->get_layer(i);
            for (size_t r = 0; r < 2; ++r) {
                LayerRegion *region = layer->get_region(r);
                region->slices.clear();
                for (int k = 0; k < 20; ++k)
                    region->slices.surfaces.emplace_back(SurfaceType::Internal,
                                                         rect_mm(12. * k + double(i % 7) * 0.1, 25. * double(r), 11., 24.));
            }
        }
    }

    // Fill surfaces: solid blocks with bridges between them and sparse infill above.
    void fill_surfaces()
    {
        for (size_t i = 0; i < object->layer_count(); ++i)
            for (size_t r = 0; r < 2; ++r) {
                SurfaceCollection &fill = object->get_layer(i)->get_region(r)->fill_surfaces;
                fill.clear();
                for (int k = 0; k < 10; ++k) {
                    const double x = 30. * k;
                    fill.surfaces.emplace_back(SurfaceType::InternalSolid, rect_mm(x, 0, 10, 10));
                    fill.surfaces.emplace_back(SurfaceType::BottomBridge, rect_mm(x + 10, 0, 8. + double(i % 3), 10));
                    fill.surfaces.emplace_back(SurfaceType::InternalSolid, rect_mm(x + 20, 0, 10, 10));
                    fill.surfaces.emplace_back(SurfaceType::Internal, rect_mm(x, 10, 30, 15));
                    fill.surfaces.emplace_back(SurfaceType::Top, rect_mm(x, 25, 30, 5));
                }
            }
    }
};

int threads_of(const benchmark::State &state)
{
    return state.range(0) == 0 ? parallel_max_threads() : int(state.range(0));
}

void BM_MakeSlices500Layers(benchmark::State &state)
{
    Scene scene(500);
    const int threads = threads_of(state);
    for (auto _ : state) {
        state.PauseTiming();
        scene.fill_slices();
        state.ResumeTiming();
        run_with_threads(threads, [&]() {
            parallel_for(size_t(0), scene.object->layer_count(), [&](size_t i) {
                Layer *layer = scene.object->get_layer(i);
                layer->make_slices();
                layer->backup_untyped_slices();
            });
        });
    }
    state.counters["threads"] = threads;
}
BENCHMARK(BM_MakeSlices500Layers)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProcessExternalSurfaces500Layers(benchmark::State &state)
{
    Scene scene(500);
    const int threads = threads_of(state);
    for (auto _ : state) {
        state.PauseTiming();
        scene.fill_surfaces();
        state.ResumeTiming();
        run_with_threads(threads, [&]() {
            parallel_for(size_t(0), scene.object->layer_count(), [&](size_t i) {
                for (LayerRegion *region : scene.object->get_layer(i)->regions())
                    region->process_external_surfaces(nullptr, nullptr);
            });
        });
    }
    state.counters["threads"] = threads;
}
BENCHMARK(BM_ProcessExternalSurfaces500Layers)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BridgeDetectorLargeGap(benchmark::State &state)
{
    // A 150 mm x 80 mm gap between two supports, 0.45 mm line spacing.
    const ExPolygons lower = { rect_mm(0, -5, 20, 90), rect_mm(170, -5, 20, 90) };
    const ExPolygon gap = rect_mm(20, 0, 150, 80);
    for (auto _ : state) {
        BridgeDetector detector(gap, lower, coord_t(scale_(0.45)));
        detector.detect_angle();
        benchmark::DoNotOptimize(detector.coverage());
    }
}
BENCHMARK(BM_BridgeDetectorLargeGap)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

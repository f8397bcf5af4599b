// Organic tree-support model volumes: precalculate() for a generated 60 mm
// object with overhangs at 0.2 mm layers, on 1 and on 8 threads. Reports the
// time per run and the process's peak resident memory (kB) after the run;
// the 8-thread speed-up is the ratio of the two times.

#include <benchmark/benchmark.h>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/BuildVolume.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/support/TreeModelVolumes.hpp"
#include "core/support/TreeSupport3DSettings.hpp"

#include <oneapi/tbb/task_arena.h>

#include <fstream>
#include <memory>
#include <string>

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

// 3 x 3 pillars with shelves every 60 layers, a leaning wall and a bridge.
ExPolygons islands(int layer)
{
    ExPolygons out;
    for (int px = 0; px < 3; ++px)
        for (int py = 0; py < 3; ++py) {
            const double x = 60. + px * 20., y = 60. + py * 20.;
            out.push_back(square(x, y, 4, 4));
            const int phase = (layer + 15 * (px + py)) % 60;
            if (phase >= 50)
                out.push_back((layer / 60 + px) % 2 == 0 ? square(x, y, 12, 4) : square(x, y, 4, 12));
        }
    out.push_back(square(40. + std::min(layer, 200) * 0.05, 60, 3, 40));
    if (layer >= 200)
        out.push_back(square(60, 55, 44, 3));
    return union_ex(out);
}

struct Fixture
{
    BenchPrint print;
    BenchObject *object;
    std::unique_ptr<PrintRegion> region;
    BuildVolume build_volume { { { Vec2d(0, 0), Vec2d(200, 0), Vec2d(200, 200), Vec2d(0, 200) } }, 200. };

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
        c.support_type.value = stTreeAuto;
        c.support_style.value = smsTreeOrganic;
        c.support_object_xy_distance.value = 0.35;
        c.support_top_z_distance.value = 0.2;
        c.support_line_width.value = 0.4;
        c.support_line_width.percent = false;
        c.layer_height.value = 0.2;
        SlicingParameters &p = object->m_slicing_params;
        p.computed = true;
        p.layer_height = 0.2;
        p.print_first_layer_height = p.object_first_layer_height = 0.2;
        p.max_support_layer_height = 0.3;
        p.object_support_gap = p.support_object_gap = 0.2;
        region = std::make_unique<PrintRegion>(PrintRegionConfig());
        object->m_all_regions.push_back(region.get());
        const int count = 300; // 60 mm
        for (int i = 0; i < count; ++i) {
            Layer *layer = object->add_layer(i, 0.2, 0.2 * (i + 1), 0.2 * i + 0.1);
            layer->add_region(region.get());
            layer->sliced_polygons = islands(i);
        }
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

long peak_rss_kb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

void BM_TreeModelVolumesPrecalculate(benchmark::State &state)
{
    Fixture &f = fixture();
    const TreeSupport3D::TreeSupportSettings s(TreeSupport3D::TreeSupportMeshGroupSettings(*f.object),
                                               f.object->slicing_parameters());
    tbb::task_arena arena(int(state.range(0)));
    for (auto _ : state) {
        TreeSupport3D::TreeModelVolumes volumes(*f.object, f.build_volume, s.max_move, s.max_move_slow, 0, {});
        arena.execute([&] { volumes.precalculate(*f.object, coord_t(f.object->layer_count() - 1), {}); });
        benchmark::DoNotOptimize(volumes.collision_cache().entry_count());
    }
    state.counters["peak_rss_kB"] = double(peak_rss_kb());
}

} // namespace

BENCHMARK(BM_TreeModelVolumesPrecalculate)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();

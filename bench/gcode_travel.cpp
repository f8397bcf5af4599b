// Travel planning and the conflict check on sliced generated objects:
// - travel plans around the walls of one layer of 1,000 islands (plans per
//   second is the items-per-second figure);
// - the conflict check of two 300-layer objects with 40 % infill standing
//   side by side, on 1 and on 8 threads.
// The objects are sliced once, outside the timed loops.

#include <benchmark/benchmark.h>

#include "core/config/PrintConfig.hpp"
#include "core/gcode/AvoidCrossingPerimeters.hpp"
#include "core/gcode/ConflictChecker.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/Log.hpp"
#include "core/utils/Parallel.hpp"

#include <memory>
#include <random>

using namespace Kerfa;

namespace {

DynamicPrintConfig process(const char *density)
{
    DynamicPrintConfig config = DynamicPrintConfig::full_print_config();
    config.set_deserialize_strict("layer_height", "0.2");
    config.set_deserialize_strict("initial_layer_print_height", "0.2");
    config.set_deserialize_strict("wall_loops", "2");
    config.set_deserialize_strict("sparse_infill_density", density);
    config.set_deserialize_strict("enable_support", "0");
    config.set_deserialize_strict("enable_prime_tower", "0");
    config.set_deserialize_strict("skirt_loops", "0");
    config.set_deserialize_strict("brim_type", "no_brim");
    return config;
}

void add_object(Model &model, const indexed_triangle_set &its, double x, double y)
{
    ModelObject *object = model.add_object();
    object->name = "part";
    object->add_volume(TriangleMesh(its));
    object->add_instance()->set_offset(Vec3d(x, y, 0));
    object->ensure_on_bed();
}

struct Sliced
{
    Model model;
    std::unique_ptr<Print> print;

    void slice(const DynamicPrintConfig &config)
    {
        print = std::make_unique<Print>();
        print->apply(model, config);
        print->process();
    }
};

// 40 x 25 pillars of 2 mm, 3 mm apart, 0.6 mm tall: one object whose layers
// hold 1,000 islands.
Sliced &islands()
{
    static Sliced s = [] {
        Sliced r;
        indexed_triangle_set its;
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 25; ++j) {
                TriangleMesh cube(its_make_cube(2, 2, 0.6));
                cube.translate(float(5 * i), float(5 * j), 0.f);
                its_merge(its, cube.its);
            }
        add_object(r.model, its, 128, 128);
        r.slice(process("15%"));
        return r;
    }();
    return s;
}

void BM_TravelPlansAmongIslands(benchmark::State &state)
{
    Sliced &s = islands();
    const PrintObject &object = *s.print->objects().front();
    const Layer &layer = *object.layers()[1];
    AvoidCrossingPerimeters planner;
    planner.init_layer(layer);
    const BoundingBox box = get_extents(layer.sliced_polygons);
    std::mt19937 rng(7);
    std::uniform_int_distribution<coord_t> x(box.min.x(), box.max.x()), y(box.min.y(), box.max.y());
    std::vector<std::pair<Point, Point>> trips(4096);
    for (auto &[a, b] : trips) {
        a = Point(x(rng), y(rng));
        b = Point(x(rng), y(rng));
    }
    TravelRequest request;
    request.print = s.print.get();
    request.layer = &layer;
    size_t i = 0, points = 0;
    for (auto _ : state) {
        const auto &[a, b] = trips[i++ % trips.size()];
        request.last_position = a;
        const Polyline plan = planner.travel_to(request, b);
        points += plan.points.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["points_per_plan"] = double(points) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["islands"] = double(layer.sliced_polygons.size());
}

// Two 60 mm tall, 40 mm wide boxes 2 mm apart: no conflict, so every band of
// every layer is swept.
Sliced &boxes()
{
    static Sliced s = [] {
        Sliced r;
        const indexed_triangle_set box = its_make_cube(40, 40, 60);
        add_object(r.model, box, 80, 128);
        add_object(r.model, box, 122, 128);
        r.slice(process("40%"));
        return r;
    }();
    return s;
}

void BM_ConflictCheck(benchmark::State &state)
{
    Sliced &s = boxes();
    std::vector<PrintObject *> objects(s.print->objects().begin(), s.print->objects().end());
    for (auto _ : state)
        run_with_threads(int(state.range(0)), [&] {
            benchmark::DoNotOptimize(ConflictChecker::find_inter_of_lines_in_diff_objs(objects, nullptr));
        });
    state.counters["layers"] = double(objects.front()->layers().size());
}

} // namespace

BENCHMARK(BM_TravelPlansAmongIslands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConflictCheck)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    set_logging_level(1); // errors only: the stages log every layer
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

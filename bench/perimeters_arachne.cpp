// Variable-width walls of every layer of a 300,000-facet sphere sliced at
// 0.2 mm, against classic walls of the same layers: time per layer of each,
// their ratio (variable-width over classic), and the parallel gain of the
// variable-width walls on all threads (compare it with the core count).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/config/PrintConfig.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"
#include "core/perimeters/PerimeterGenerator.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/utils/Parallel.hpp"

using namespace Kerfa;

namespace {

struct Model
{
    std::vector<ExPolygons> layers;
    PrintRegionConfig region;
    PrintObjectConfig object;
    PrintConfig print;

    Model()
    {
        const indexed_triangle_set sphere = its_make_sphere(50., 2. * M_PI / 600.);
        std::vector<float> zs;
        for (int i = 0; i < 500; ++i)
            zs.push_back(-50.f + 0.1f + 0.2f * float(i));
        layers = slice_mesh_ex(sphere, zs, MeshSlicingParamsEx());
        region.wall_loops.value = 3;
        region.gap_infill_speed.value = 30.;
        region.sparse_infill_density.value = 15.;
        region.detect_overhang_wall.value = true;
        region.enable_overhang_speed.value = true;
        region.overhang_speed_classic.value = true;
        print.nozzle_diameter.values = { 0.4 };
    }

    // Walls of one layer; returns the number of wall collections made.
    size_t walls(size_t layer, bool variable_width) const
    {
        const Flow flow(0.45f, 0.2f, Flow::rounded_rectangle_extrusion_spacing(0.45f, 0.2f), 0.4f, false);
        SurfaceCollection slices;
        for (const ExPolygon &e : layers[layer])
            slices.surfaces.emplace_back(SurfaceType::Internal, e);
        const PerimeterRegions regions{ PerimeterRegion{ &region, &slices } };
        ExtrusionEntityCollection loops, gap_fill;
        SurfaceCollection fill_surfaces;
        ExPolygons fill_no_overlap;
        PerimeterGenerator g(&slices, &regions, 0.2, flow, &region, &object, &print, false, &loops, &gap_fill,
                             &fill_surfaces, &fill_no_overlap);
        g.overhang_flow = Flow(0.4f, 0.4f, 0.4f, 0.4f, true);
        g.layer_id = int(layer);
        g.lower_slices = layer > 0 ? &layers[layer - 1] : nullptr;
        g.upper_slices = layer + 1 < layers.size() ? &layers[layer + 1] : nullptr;
        if (variable_width)
            g.process_arachne();
        else
            g.process_classic();
        return loops.entities.size();
    }
};

const Model &model()
{
    static const Model m;
    return m;
}

double run_all(bool variable_width, bool parallel)
{
    const Model &m = model();
    const auto start = std::chrono::steady_clock::now();
    if (parallel)
        parallel_for(size_t(0), m.layers.size(),
                     [&m, variable_width](size_t i) { benchmark::DoNotOptimize(m.walls(i, variable_width)); });
    else
        for (size_t i = 0; i < m.layers.size(); ++i)
            benchmark::DoNotOptimize(m.walls(i, variable_width));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arg 0: one thread; 1: all threads.
void BM_VariableWidthWallsPerLayer(benchmark::State &state)
{
    const bool parallel = state.range(0) != 0;
    double seconds = 0.;
    for (auto _ : state)
        seconds = run_all(true, parallel);
    state.counters["ms_per_layer"] = 1000. * seconds / double(model().layers.size());
    state.counters["layers"] = double(model().layers.size());
}
BENCHMARK(BM_VariableWidthWallsPerLayer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The ratio of variable-width to classic walls on the same layers, one thread.
void BM_VariableWidthOverClassic(benchmark::State &state)
{
    double variable = 0., classic = 0.;
    for (auto _ : state) {
        variable = run_all(true, false);
        classic = run_all(false, false);
    }
    state.counters["ratio"] = variable / classic;
    state.counters["variable_ms_per_layer"] = 1000. * variable / double(model().layers.size());
    state.counters["classic_ms_per_layer"] = 1000. * classic / double(model().layers.size());
}
BENCHMARK(BM_VariableWidthOverClassic)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_VariableWidthWallsSpeedUp(benchmark::State &state)
{
    double serial = 0., parallel = 0.;
    for (auto _ : state) {
        serial = run_all(true, false);
        parallel = run_all(true, true);
    }
    state.counters["speed_up"] = serial / parallel;
    state.counters["threads"] = double(std::thread::hardware_concurrency());
    state.counters["share_of_linear"] = serial / parallel / double(std::thread::hardware_concurrency());
}
BENCHMARK(BM_VariableWidthWallsSpeedUp)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();

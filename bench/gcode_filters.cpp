// Throughput of each optional layer filter (spiral vase, pressure equaliser,
// fan mover, adaptive pressure advance) over about 50 MB of generated layer
// text, in MB/s on one core. Each should stay well above 20 MB/s so that no
// filter becomes the slowest stage of the export pipeline. The spiral vase
// runs on spiral layers (one wall loop each), as it does in a print, and also
// on the dense layers the other filters see.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/config/PrintConfig.hpp"
#include "core/gcode/AdaptivePAProcessor.hpp"
#include "core/gcode/FanMover.hpp"
#include "core/gcode/GCodeWriter.hpp"
#include "core/gcode/LayerResult.hpp"
#include "core/gcode/PressureEqualizer.hpp"
#include "core/gcode/SpiralVase.hpp"

#include "gcode_filter_inputs.hpp"

using namespace Kerfa;

namespace {

PrintConfig bench_config()
{
    PrintConfig config;
    config.use_relative_e_distances.value = true;
    config.filament_diameter.values = {1.75};
    config.max_volumetric_extrusion_rate_slope.value = 5;
    config.max_volumetric_extrusion_rate_slope_segment_length.value = 1;
    config.enable_pressure_advance.values = {true};
    config.pressure_advance.values = {0.02};
    config.adaptive_pressure_advance.values = {true};
    config.adaptive_pressure_advance_model.values = {"0.04,3.96,3000\n0.033,3.96,10000\n0.029,7.91,3000\n0.026,7.91,10000"};
    config.spiral_mode_smooth.value = true;
    return config;
}

const std::vector<std::string> &layers()
{
    static const std::vector<std::string> list = KerfaBench::dense_layers();
    return list;
}

const std::vector<std::string> &spiral_layers()
{
    static const std::vector<std::string> list = KerfaBench::spiral_layers();
    return list;
}

size_t total_bytes(const std::vector<std::string> &list)
{
    size_t n = 0;
    for (const std::string &l : list)
        n += l.size();
    return n;
}

void run_spiral_vase(benchmark::State &state, const std::vector<std::string> &input)
{
    const PrintConfig config = bench_config();
    for (auto _ : state) {
        SpiralVase spiral(config);
        spiral.set_max_xy_smoothing(0.8f);
        spiral.enable(true);
        size_t bytes = 0;
        for (const std::string &layer : input)
            bytes += spiral.process_layer(layer, false).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total_bytes(input)));
}

void BM_SpiralVase(benchmark::State &state) { run_spiral_vase(state, spiral_layers()); }
BENCHMARK(BM_SpiralVase)->Unit(benchmark::kMillisecond)->Iterations(2);

// Many overlapping loops per layer: far more smoothing candidates than a vase has.
void BM_SpiralVaseDenseLayers(benchmark::State &state) { run_spiral_vase(state, layers()); }
BENCHMARK(BM_SpiralVaseDenseLayers)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PressureEqualizer(benchmark::State &state)
{
    const PrintConfig config = bench_config();
    for (auto _ : state) {
        PressureEqualizer equalizer(config);
        size_t bytes = 0;
        for (const std::string &layer : layers()) {
            LayerResult in;
            in.gcode = layer;
            bytes += equalizer.process_layer(std::move(in)).gcode.size();
        }
        bytes += equalizer.process_layer(LayerResult::make_nop_layer_result()).gcode.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total_bytes(layers())));
}
BENCHMARK(BM_PressureEqualizer)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FanMover(benchmark::State &state)
{
    GCodeWriter writer;
    writer.set_extruders({0});
    for (auto _ : state) {
        FanMover mover(writer, 1.f, true, false, 0.5f);
        size_t bytes = 0;
        for (const std::string &layer : layers())
            bytes += mover.process_gcode(layer, true).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total_bytes(layers())));
}
BENCHMARK(BM_FanMover)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_AdaptivePressureAdvance(benchmark::State &state)
{
    const PrintConfig config = bench_config();
    GCodeWriter writer;
    writer.set_extruders({0});
    for (auto _ : state) {
        AdaptivePAProcessor filter(config, writer, {0});
        size_t bytes = 0;
        for (const std::string &layer : layers())
            bytes += filter.process_layer(std::string(layer)).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total_bytes(layers())));
}
BENCHMARK(BM_AdaptivePressureAdvance)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();

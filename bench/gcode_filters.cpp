// Throughput of each optional layer filter (spiral vase, pressure equaliser,
// fan mover, adaptive pressure advance) over about 50 MB of generated layer
// text, in MB/s on one core. Each should stay well above 20 MB/s so that no
// filter becomes the slowest stage of the export pipeline.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/config/PrintConfig.hpp"
#include "core/gcode/AdaptivePAProcessor.hpp"
#include "core/gcode/FanMover.hpp"
#include "core/gcode/GCodeWriter.hpp"
#include "core/gcode/LayerResult.hpp"
#include "core/gcode/PressureEqualizer.hpp"
#include "core/gcode/SpiralVase.hpp"

using namespace Kerfa;

namespace {

constexpr size_t TOTAL_BYTES = 50u << 20;
constexpr size_t LAYER_BYTES = 512u << 10;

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

// Layers of marked extrusion blocks with changing speeds, travels, fan
// changes and pressure-advance markers, as the generator writes them.
const std::vector<std::string> &layers()
{
    static const std::vector<std::string> list = [] {
        GCodeWriter writer;
        writer.set_full_gcode_comment(false);
        writer.config.use_relative_e_distances.value = true;
        writer.set_extruders({0});
        writer.toolchange(0);
        std::vector<std::string> out;
        size_t total = 0, i = 0;
        int layer = 0;
        while (total < TOTAL_BYTES) {
            std::string text;
            text += writer.travel_to_z(0.2 * (layer + 1), "move to next layer");
            while (text.size() < LAYER_BYTES) {
                const int role = 1 + int(i % 3);
                text += ";_EXTRUSION_ROLE:" + std::to_string(role) + "\n";
                text += role == 2 ? ";TYPE:Outer wall\n" : ";TYPE:Inner wall\n";
                text += "; PA_CHANGE:T0 MM3MM:0." + std::to_string(1 + i % 5) + " ACCEL:3000 BR:0 RC:1 OV:0\n";
                text += writer.set_speed(1200 + double(i % 7) * 900, {}, ";_EXTRUDE_SET_SPEED");
                if (i % 5 == 0)
                    text += writer.set_fan(unsigned(20 + (i * 7) % 80));
                for (int k = 0; k < 40; ++k, ++i) {
                    const double a = double(i) * 0.01;
                    text += writer.extrude_to_xy(Vec2d(100 + 50 * std::cos(a), 100 + 50 * std::sin(a)), 0.02);
                }
                text += ";_EXTRUDE_END\n";
                text += writer.travel_to_xy(Vec2d(100, 100 + double(i % 13)));
            }
            total += text.size();
            out.push_back(std::move(text));
            ++layer;
        }
        return out;
    }();
    return list;
}

size_t total_bytes()
{
    size_t n = 0;
    for (const std::string &l : layers())
        n += l.size();
    return n;
}

void BM_SpiralVase(benchmark::State &state)
{
    const PrintConfig config = bench_config();
    for (auto _ : state) {
        SpiralVase spiral(config);
        spiral.set_max_xy_smoothing(0.8f);
        spiral.enable(true);
        size_t bytes = 0;
        for (const std::string &layer : layers())
            bytes += spiral.process_layer(layer, false).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total_bytes()));
}
BENCHMARK(BM_SpiralVase)->Unit(benchmark::kMillisecond)->Iterations(2);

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
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total_bytes()));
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
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total_bytes()));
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
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total_bytes()));
}
BENCHMARK(BM_AdaptivePressureAdvance)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();

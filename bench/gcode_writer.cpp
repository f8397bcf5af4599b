// Motion lines through GCodeFormatter against the same lines through
// snprintf (the format the formatter replaces; the target is 3x faster or
// better), and the cooling stage over a generated layer text of about 50 MB,
// reported in MB/s.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/config/PrintConfig.hpp"
#include "core/gcode/CoolingBuffer.hpp"
#include "core/gcode/GCodeFormatter.hpp"
#include "core/gcode/GCodeWriter.hpp"

using namespace Kerfa;

namespace {

constexpr size_t LINES = 1'000'000;

struct Move
{
    double x, y, e;
};

const std::vector<Move> &moves()
{
    static const std::vector<Move> list = [] {
        std::vector<Move> m(LINES);
        for (size_t i = 0; i < LINES; ++i) {
            const double a = double(i) * 0.001;
            m[i] = {120. + 80. * std::cos(a), 110. + 80. * std::sin(a), 0.0123456 * double(i % 97)};
        }
        return m;
    }();
    return list;
}

void BM_FormatterLines(benchmark::State &state)
{
    const auto &m = moves();
    for (auto _ : state) {
        size_t bytes = 0;
        for (const Move &mv : m) {
            GCodeG1Formatter line;
            line.emit_xy(Vec2d(mv.x, mv.y));
            line.emit_e(mv.e);
            bytes += line.string().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(LINES));
}
BENCHMARK(BM_FormatterLines)->Unit(benchmark::kMillisecond);

// The reference: the same digits through printf-style conversion (it keeps
// trailing zeros, so its lines are a little longer).
void BM_SnprintfLines(benchmark::State &state)
{
    const auto &m = moves();
    for (auto _ : state) {
        size_t bytes = 0;
        char buf[256];
        for (const Move &mv : m) {
            const int n = std::snprintf(buf, sizeof(buf), "G1 X%.3f Y%.3f E%.5f\n", mv.x, mv.y, mv.e);
            bytes += std::string(buf, size_t(n)).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(LINES));
}
BENCHMARK(BM_SnprintfLines)->Unit(benchmark::kMillisecond);

// Blocks of perimeter-like moves with the generator's markers, ~50 MB.
std::string layer_text()
{
    std::string text;
    text.reserve(52u << 20);
    GCodeWriter writer;
    writer.set_full_gcode_comment(false);
    writer.config.use_relative_e_distances.value = false;
    writer.set_extruders({0});
    writer.toolchange(0);
    size_t i = 0;
    while (text.size() < (50u << 20)) {
        text += writer.set_speed(3600 + double(i % 7) * 300, {}, ";_EXTRUDE_SET_SPEED");
        for (int k = 0; k < 40; ++k, ++i) {
            const double a = double(i) * 0.01;
            text += writer.extrude_to_xy(Vec2d(100 + 50 * std::cos(a), 100 + 50 * std::sin(a)), 0.02);
        }
        text += ";_EXTRUDE_END\n";
        text += writer.travel_to_xy(Vec2d(100, 100 + double(i % 13)));
    }
    return text;
}

void BM_CoolingLayer(benchmark::State &state)
{
    PrintConfig config;
    config.slow_down_for_layer_cooling.values = {true};
    config.slow_down_layer_time.values = {1e6};
    config.slow_down_min_speed.values = {10};
    GCodeWriter writer;
    writer.apply_print_config(config);
    writer.set_extruders({0});
    const std::string text = layer_text();
    for (auto _ : state) {
        CoolingBuffer buffer(config, writer);
        std::string out = buffer.process_layer(std::string(text), 10, true);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_CoolingLayer)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();

// The least-flush order of one layer's extruders at the size where the exact
// search stops (EXACT_EXTRUDER_ORDER_LIMIT extruders, the start among them),
// and just above it, where the nearest-neighbour order takes over. Costs are
// a fixed-seed random flush matrix. Memory: the search tables' size, and the
// process's maximum resident set (ru_maxrss) after each benchmark.

#include <benchmark/benchmark.h>

#include <numeric>
#include <random>

#include <sys/resource.h>

#include "core/gcode/ExtruderOrder.hpp"
#include "core/utils/Log.hpp"

using namespace Kerfa;

namespace {

FlushMatrix random_matrix(size_t n)
{
    std::mt19937 gen(31);
    std::uniform_real_distribution<float> volume(50.f, 800.f);
    FlushMatrix costs(n, std::vector<float>(n, 0.f));
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b)
            if (a != b)
                costs[a][b] = volume(gen);
    return costs;
}

double peak_rss_mib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.;
}

void extruders_order(benchmark::State &state)
{
    set_logging_level(1); // the fallback above the limit logs once per call
    const size_t n = size_t(state.range(0));
    const FlushMatrix costs = random_matrix(n);
    std::vector<unsigned int> layer(n);
    std::iota(layer.begin(), layer.end(), 0u);
    for (auto _ : state) {
        std::vector<unsigned int> order = get_extruders_order(costs, layer, 0u);
        benchmark::DoNotOptimize(order.data());
    }
    const double table_bytes = n <= EXACT_EXTRUDER_ORDER_LIMIT ? double(size_t(1) << (n - 1)) * double(n) * 5. : 0.;
    state.counters["extruders"] = double(n);
    state.counters["tables_MiB"] = table_bytes / (1024. * 1024.);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

} // namespace

BENCHMARK(extruders_order)->Arg(8)->Arg(EXACT_EXTRUDER_ORDER_LIMIT)->Arg(EXACT_EXTRUDER_ORDER_LIMIT + 1)->Arg(64)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

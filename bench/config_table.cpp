// Cost of building the whole print option table, as start-up pays it once.
#include "core/config/PrintConfigDef.hpp"

#include <benchmark/benchmark.h>

static void BM_BuildPrintConfigDef(benchmark::State &state)
{
    Kerfa::print_config_def_instance(); // enum name maps built outside the loop, like at start-up
    for (auto _ : state) {
        Kerfa::PrintConfigDef table;
        benchmark::DoNotOptimize(table.options.size());
    }
}
BENCHMARK(BM_BuildPrintConfigDef)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Planning and generating a purge tower for four filaments over 500 layers,
// each wall type: it runs inside slicing, so it should stay well under a
// second.

#include <benchmark/benchmark.h>

#include "core/config/PrintConfig.hpp"
#include "core/gcode/WipeTower2.hpp"

using namespace Kerfa;

namespace {

void BM_WipeTower(benchmark::State &state)
{
    PrintConfig config;
    config.filament_diameter.values.assign(4, 1.75);
    config.nozzle_diameter.values.assign(4, 0.4);
    config.wipe_tower_wall_type.value = WipeTowerWallType(state.range(0));
    config.wipe_tower_cone_angle.value = 30.;
    config.prime_tower_brim_width.value = 3.;
    PrintRegionConfig region;
    std::vector<std::vector<float>> flush(4, std::vector<float>(4, 140.f));
    for (size_t i = 0; i < 4; ++i)
        flush[i][i] = 0.f;
    size_t bytes = 0;
    for (auto _ : state) {
        WipeTower2 tower(config, region, 0, Vec3d::Zero(), flush, 0);
        for (size_t i = 0; i < 4; ++i)
            tower.set_extruder(i, config);
        benchmark::DoNotOptimize(tower.prime(0.2f, { 0, 1, 2, 3 }, false));
        unsigned current = 0;
        for (int l = 0; l < 500; ++l) {
            const float z = 0.2f * float(l + 1);
            tower.plan_toolchange(z, 0.2f, current, current, 0.f);
            for (int k = 0; k < 1 + l % 3; ++k) {
                const unsigned next = (current + 1) % 4;
                tower.plan_toolchange(z, 0.2f, current, next, 140.f);
                current = next;
            }
        }
        std::vector<std::vector<WipeTower::ToolChangeResult>> layers;
        tower.generate(layers);
        for (const auto &layer : layers)
            for (const auto &block : layer)
                bytes += block.gcode.size();
        benchmark::DoNotOptimize(layers);
    }
    state.SetBytesProcessed(int64_t(bytes));
}

} // namespace

BENCHMARK(BM_WipeTower)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

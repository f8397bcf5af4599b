// Print::apply on a plate of 100 objects with 10 instances each: re-applying
// the unchanged model and configuration, and applying a one-key change that
// the region sets absorb by verification. Both should stay well under a
// frame (16 ms).

#include <benchmark/benchmark.h>

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/print/Print.hpp"

using namespace Kerfa;

namespace {

Model plate(int objects, int instances)
{
    Model model;
    for (int o = 0; o < objects; ++o) {
        ModelObject *object = model.add_object("box", "", TriangleMesh(its_make_cube(5, 5, 5)));
        for (int i = 0; i < instances; ++i)
            object->add_instance()->set_offset(Vec3d(10. * i, 10. * o, 0.));
    }
    return model;
}

DynamicPrintConfig config_with_density(double density)
{
    DynamicPrintConfig config = DynamicPrintConfig::full_print_config();
    config.option<ConfigOptionPercent>("sparse_infill_density")->value = density;
    return config;
}

void BM_ReapplyUnchanged(benchmark::State &state)
{
    const Model model = plate(100, 10);
    const DynamicPrintConfig config = config_with_density(15);
    Print print;
    print.apply(model, config);
    for (auto _ : state)
        benchmark::DoNotOptimize(print.apply(model, config));
}
BENCHMARK(BM_ReapplyUnchanged)->Unit(benchmark::kMillisecond);

void BM_ApplyOneKeyChange(benchmark::State &state)
{
    const Model model = plate(100, 10);
    const DynamicPrintConfig configs[2] = { config_with_density(15), config_with_density(20) };
    Print print;
    print.apply(model, configs[0]);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(print.apply(model, configs[++i % 2]));
}
BENCHMARK(BM_ApplyOneKeyChange)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

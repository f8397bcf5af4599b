// Processing a print of 1 and of 50 identical copies of a generated object
// (a 20 mm cylinder, 0.2 mm layers), G-code export excluded. Copies share the
// first one's layers, so 50 copies should cost well under twice one copy:
// what grows with the count is the skirt, the brims and the bookkeeping.

#include <benchmark/benchmark.h>

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Print.hpp"

#include <cmath>

using namespace Kerfa;

namespace {

DynamicPrintConfig process_config()
{
    DynamicPrintConfig config = DynamicPrintConfig::full_print_config();
    // Independent of the shell stages, which are not built yet.
    config.option<ConfigOptionInt>("top_shell_layers")->value = 0;
    config.option<ConfigOptionInt>("bottom_shell_layers")->value = 0;
    config.option<ConfigOptionFloat>("top_shell_thickness")->value = 0;
    config.option<ConfigOptionFloat>("bottom_shell_thickness")->value = 0;
    config.set_key_value("ensure_vertical_shell_thickness", new ConfigOptionEnum<EnsureVerticalShellThickness>(evstNone));
    config.option<ConfigOptionBool>("infill_combination")->value = false;
    // The curled-extrusion estimate and variable-width walls are not built
    // yet either.
    config.option<ConfigOptionBool>("enable_overhang_speed")->value = false;
    config.set_key_value("wall_generator", new ConfigOptionEnum<PerimeterGeneratorType>(pgtClassic));
    config.option<ConfigOptionBool>("enable_support")->value = false;
    config.option<ConfigOptionBool>("enable_prime_tower")->value = false;
    config.option<ConfigOptionPercent>("sparse_infill_density")->value = 15;
    config.set_key_value("sparse_infill_pattern", new ConfigOptionEnum<InfillPattern>(ipRectilinear));
    config.option<ConfigOptionInt>("skirt_loops")->value = 1;
    config.option<ConfigOptionInt>("skirt_height")->value = 1;
    config.set_key_value("brim_type", new ConfigOptionEnum<BrimType>(btNoBrim));
    return config;
}

// `copies` copies of one object on a grid of 25 mm (the bed is large enough
// for the placement only; nothing checks it here).
Model make_model(int copies)
{
    Model model;
    ModelObject *first = model.add_object("part", "", TriangleMesh(its_make_cylinder(8, 20, 2 * M_PI / 64)));
    first->add_instance()->set_offset(Vec3d(20, 20, 0));
    first->ensure_on_bed();
    for (int i = 1; i < copies; ++i) {
        ModelObject *copy = model.add_object(*first);
        copy->instances.front()->set_offset(Vec3d(20 + 25 * (i % 10), 20 + 25 * (i / 10), 0));
        copy->ensure_on_bed();
    }
    return model;
}

void BM_ProcessIdenticalCopies(benchmark::State &state)
{
    const Model model = make_model(int(state.range(0)));
    const DynamicPrintConfig config = process_config();
    for (auto _ : state) {
        Print print;
        print.apply(model, config);
        print.process();
        benchmark::DoNotOptimize(print.first_layer_convex_hull().points.data());
    }
}
BENCHMARK(BM_ProcessIdenticalCopies)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

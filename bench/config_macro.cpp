// Macro language: expanding a start G-code of 100 lines with conditional
// blocks and indexed variables, and evaluating compatibility conditions, as
// an export and the preset lists do. One expansion should take well under
// a millisecond.
#include "core/config/PlaceholderParser.hpp"

#include <benchmark/benchmark.h>

namespace {

Kerfa::DynamicConfig macro_bench_config()
{
    using namespace Kerfa;
    DynamicConfig c;
    c.set_key_value("nozzle_temperature", new ConfigOptionInts{ 215, 220, 230, 240 });
    c.set_key_value("nozzle_temperature_initial_layer", new ConfigOptionInts{ 220, 225, 235, 245 });
    c.set_key_value("bed_temperature", new ConfigOptionInts{ 60, 60, 70, 80 });
    c.set_key_value("nozzle_diameter", new ConfigOptionFloats{ 0.4, 0.4, 0.6, 0.8 });
    c.set_key_value("filament_type", new ConfigOptionStrings{ "PLA", "PETG", "ABS", "TPU" });
    c.set_key_value("layer_height", new ConfigOptionFloat(0.2));
    c.set_key_value("initial_extruder", new ConfigOptionInt(1));
    c.set_key_value("printer_notes", new ConfigOptionString("PRINTER_VENDOR_X\nPRINTER_MODEL_Y"));
    c.set_key_value("printable_area", new ConfigOptionPoints{ ConfigPoint2(0, 0), ConfigPoint2(250, 210) });
    c.set_key_value("first_layer_print_min", new ConfigOptionFloats{ 10, 20 });
    c.set_key_value("spiral_mode", new ConfigOptionBool(false));
    return c;
}

std::string start_gcode_100_lines()
{
    const char *const lines[] = {
        "M104 S{nozzle_temperature_initial_layer[initial_extruder]} ; set temperature\n",
        "M140 S[bed_temperature] ; bed\n",
        "{if layer_height > 0.1}G1 Z{layer_height * 2} F3000{else}G1 Z0.5 F3000{endif}\n",
        "{if filament_type[initial_extruder] == \"PETG\"}M221 S95{elsif filament_type[initial_extruder] =~ /ABS|ASA/}M221 S98{else}M221 S100{endif}\n",
        "G1 X{first_layer_print_min[0] - 2} Y{max(0, first_layer_print_min[1] - 2)} F6000\n",
        "{local t = nozzle_temperature[initial_extruder]; if t > 210 then \"M109 S\" + t else \"M109 S210\" endif}\n",
        "M190 S{bed_temperature[initial_extruder]} ; wait for bed\n",
        "G1 E{digits(nozzle_diameter[initial_extruder] * 10, 0, 3)} F{interpolate_table(layer_height, (0.1, 1200), (0.3, 2400))}\n",
        "{if not spiral_mode and one_of(filament_type[0], \"PLA\", \"PETG\")}M107{endif} ; fan\n",
        "G92 E0 ; line {zdigits(initial_extruder, 3)}\n",
    };
    std::string out;
    for (int i = 0; i < 10; ++i)
        for (const char *line : lines)
            out += line;
    return out;
}

} // namespace

static void BM_ExpandStartGcode(benchmark::State &state)
{
    Kerfa::PlaceholderParser parser;
    parser.apply_config(macro_bench_config());
    const std::string templ = start_gcode_100_lines();
    Kerfa::PlaceholderParser::ContextData context;
    context.global_config = std::make_unique<Kerfa::DynamicConfig>();
    for (auto _ : state) {
        std::string out = parser.process(templ, 0, nullptr, nullptr, &context);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ExpandStartGcode)->Iterations(10000)->Unit(benchmark::kMicrosecond);

static void BM_CompatibilityCondition(benchmark::State &state)
{
    const Kerfa::DynamicConfig config = macro_bench_config();
    const std::string condition = "printer_notes =~ /.*PRINTER_VENDOR_X.*/ and nozzle_diameter[0] == 0.4 and layer_height <= 0.3";
    for (auto _ : state)
        benchmark::DoNotOptimize(Kerfa::PlaceholderParser::evaluate_boolean_expression(condition, config));
}
BENCHMARK(BM_CompatibilityCondition)->Iterations(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

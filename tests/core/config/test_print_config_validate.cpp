#include "core/config/PrintConfig.hpp"
#include "core/utils/I18N.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace Kerfa;

namespace {

using Messages = std::map<std::string, std::string>;

DynamicPrintConfig make(std::initializer_list<ConfigBase::SetDeserializeItem> items)
{
    DynamicPrintConfig c;
    c.set_deserialize_strict(items);
    return c;
}

std::string message(const Messages &m, const std::string &key)
{
    auto it = m.find(key);
    return it == m.end() ? std::string("<none>") : it->second;
}

} // namespace

TEST(PrintConfigValidate, DefaultsAreValid)
{
    EXPECT_EQ(DynamicPrintConfig().validate(false), Messages());
    EXPECT_EQ(DynamicPrintConfig().validate(true), Messages());
    EXPECT_EQ(validate(FullPrintConfig::defaults()), Messages());
}

TEST(PrintConfigValidate, InvalidValuesPerKey)
{
    struct Case
    {
        std::vector<ConfigBase::SetDeserializeItem> items;
        std::string key, text;
    };
    const std::vector<Case> cases = {
        {{{"layer_height", "0"}}, "layer_height", "invalid value 0.000000"},
        {{{"layer_height", "-0.1"}}, "layer_height", "invalid value -0.100000"},
        {{{"initial_layer_print_height", "0"}}, "initial_layer_print_height", "invalid value 0.000000"},
        {{{"filament_diameter", "1.75,0.5"}}, "filament_diameter", "invalid value 1.75,0.5"},
        {{{"nozzle_diameter", "0.004"}}, "nozzle_diameter", "invalid value 0.004"},
        // the range check (minimum 0) adds nothing more for the key
        {{{"wall_loops", "-1"}}, "wall_loops", "invalid value -1"},
        {{{"top_shell_layers", "-2"}}, "top_shell_layers", "invalid value -2"},
        {{{"bottom_shell_layers", "-3"}}, "bottom_shell_layers", "invalid value -3"},
        {{{"skirt_height", "-1"}}, "skirt_height", "invalid value -1"},
        {{{"bridge_flow", "0"}}, "bridge_flow", "invalid value 0.000000"},
        {{{"internal_bridge_flow", "-1"}}, "internal_bridge_flow", "invalid value -1.000000"},
        {{{"extruder_clearance_radius", "0"}}, "extruder_clearance_radius", "invalid value 0.000000"},
        {{{"nozzle_height", "0"}}, "nozzle_height", "invalid value 0.000000"},
        {{{"filament_flow_ratio", "0.98,0"}}, "filament_flow_ratio", "invalid value 0.98,0"},
        {{{"gcode_flavor", "smoothie"}}, "gcode_flavor", "invalid value smoothie"},
        {{{"skirt_loops", "12"}}, "skirt_loops", "12 not in range [0,10]"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.key);
        DynamicPrintConfig c;
        ConfigSubstitutionContext ctx(ForwardCompatibilitySubstitutionRule::Disable);
        c.set_deserialize(k.items, ctx);
        const Messages m = c.validate(false);
        EXPECT_EQ(message(m, k.key), k.text);
        EXPECT_EQ(m.size(), 1u);
    }
}

TEST(PrintConfigValidate, ReportsEveryProblemAtOnce)
{
    const Messages m = make({{"layer_height", "0"}, {"skirt_loops", "12"}, {"nozzle_diameter", "0.004"}}).validate(false);
    EXPECT_EQ(m, (Messages{{"layer_height", "invalid value 0.000000"},
                           {"nozzle_diameter", "invalid value 0.004"},
                           {"skirt_loops", "12 not in range [0,10]"}}));
}

TEST(PrintConfigValidate, ResinTechnologySkipsTheChecks)
{
    DynamicPrintConfig c = make({{"printer_technology", "SLA"}, {"layer_height", "0"}, {"skirt_loops", "12"}});
    EXPECT_TRUE(c.validate(true).empty());
    c.set_deserialize_strict("printer_technology", "FFF");
    EXPECT_EQ(c.validate(true).size(), 2u);
}

TEST(PrintConfigValidate, FirmwareRetraction)
{
    const std::string only = "--use-firmware-retraction is only supported by Klipper, Marlin, Smoothie, RepRapFirmware, "
                             "Repetier and Machinekit firmware";
    const std::string wipe = "--use-firmware-retraction is not compatible with --wipe";
    struct Case
    {
        const char *flavor, *wipe;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"klipper", "0", "<none>"},  {"klipper", "0,1", wipe}, {"reprap", "0", "<none>"},
        {"smoothie", "0", "<none>"}, {"machinekit", "0", "<none>"}, {"teacup", "0", only},
        {"sailfish", "1", only},     {"no-extrusion", "0", only},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.flavor);
        const Messages m =
            make({{"use_firmware_retraction", true}, {"gcode_flavor", k.flavor}, {"wipe", k.wipe}}).validate(false);
        EXPECT_EQ(message(m, "use_firmware_retraction"), k.expected);
    }
    EXPECT_TRUE(make({{"use_firmware_retraction", false}, {"gcode_flavor", "teacup"}, {"wipe", "1"}})
                    .validate(false)
                    .count("use_firmware_retraction") == 0);
}

TEST(PrintConfigValidate, SpiralVaseOnlyFromTheCommandLine)
{
    const DynamicPrintConfig c = make({{"spiral_mode", true},
                                       {"wall_loops", 2},
                                       {"sparse_infill_density", "15%"},
                                       {"top_shell_layers", 3},
                                       {"enable_support", true},
                                       {"enforce_support_layers", 4}});
    EXPECT_TRUE(c.validate(false).empty());
    const std::string prefix = "Invalid value when spiral vase mode is enabled: ";
    EXPECT_EQ(c.validate(true), (Messages{{"enable_support", prefix + "1"},
                                          {"enforce_support_layers", prefix + "4"},
                                          {"sparse_infill_density", prefix + "15.000000"},
                                          {"top_shell_layers", prefix + "3"},
                                          {"wall_loops", prefix + "2"}}));
}

TEST(PrintConfigValidate, LineWidthsAgainstTheWidestNozzle)
{
    // Limit 2.5 x 0.6 = 1.5.
    EXPECT_TRUE(make({{"nozzle_diameter", "0.4,0.6"}, {"outer_wall_line_width", "160%"}}).validate().empty());
    EXPECT_TRUE(make({{"nozzle_diameter", "0.4,0.6"}, {"outer_wall_line_width", "1.5"}}).validate().empty());
    const Messages m = make({{"nozzle_diameter", "0.4,0.6"},
                             {"outer_wall_line_width", "300%"},
                             {"support_line_width", "1.6"},
                             {"initial_layer_line_width", "0"}})
                           .validate();
    EXPECT_EQ(m, (Messages{{"outer_wall_line_width", "too large line width 1.800000"},
                           {"support_line_width", "too large line width 1.600000"}}));
}

TEST(PrintConfigValidate, RangeTextGoesThroughTranslation)
{
    const I18N::translate_fn_type saved = I18N::translate_fn;
    I18N::translate_fn = [](const char *text) { return std::string(text) == " not in range " ? std::string(" hors de ") : std::string(text); };
    const Messages m = make({{"skirt_loops", "11"}}).validate();
    I18N::translate_fn = saved;
    EXPECT_EQ(message(m, "skirt_loops"), "11 hors de [0,10]");
}

TEST(PrintConfigValidate, NonFiniteValuesSetInCode)
{
    // Files refuse such numbers; code can still set them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        std::function<void(FullPrintConfig &)> set;
        std::string key, text;
    };
    const std::vector<Case> cases = {
        {[&](FullPrintConfig &c) { c.layer_height.value = nan; }, "layer_height", "invalid value nan"},
        {[&](FullPrintConfig &c) { c.nozzle_diameter.values = {0.4, inf}; }, "nozzle_diameter", "invalid value inf"},
        {[&](FullPrintConfig &c) { c.filament_flow_ratio.values = {nan}; }, "filament_flow_ratio", "invalid value nan"},
        {[&](FullPrintConfig &c) { c.z_hop.values = {0.2, -inf}; }, "z_hop", "invalid value -inf"},
        {[&](FullPrintConfig &c) { c.flush_volumes_matrix.values = {0, 280, nan, 0}; }, "flush_volumes_matrix",
         "invalid value nan"},
        {[&](FullPrintConfig &c) { c.outer_wall_line_width.value = inf; }, "outer_wall_line_width", "invalid value inf"},
        {[&](FullPrintConfig &c) { c.bed_exclude_area.values = {ConfigPoint2(0, nan)}; }, "bed_exclude_area",
         "invalid value nan"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.key);
        FullPrintConfig c;
        k.set(c);
        const Messages m = validate(c);
        EXPECT_EQ(message(m, k.key), k.text);
        EXPECT_EQ(m.size(), 1u) << "no other check reports on the meaningless number";
    }

    // The same through an option set, as the command line builds them.
    DynamicPrintConfig d;
    static_cast<ConfigOptionFloat *>(d.optptr("layer_height", true))->value = nan;
    EXPECT_EQ(message(d.validate(true), "layer_height"), "invalid value nan");
}

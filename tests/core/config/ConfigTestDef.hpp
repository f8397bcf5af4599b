#pragma once
// A small definition table covering every option type, and a dynamic set
// over it with legacy handling, shared by the option-set tests.

#include "core/config/Config.hpp"
#include "core/utils/TestTempDir.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

namespace Kerfa::test {

inline const t_config_enum_values &flavor_map()
{
    static const t_config_enum_values map{ { "marlin", 0 }, { "reprap", 1 }, { "klipper", 2 } };
    return map;
}
inline const t_config_enum_values &support_type_map()
{
    static const t_config_enum_values map{ { "normal(auto)", 0 }, { "tree(auto)", 1 }, { "hybrid(auto)", 2 } };
    return map;
}
inline const t_config_enum_values &support_style_map()
{
    static const t_config_enum_values map{ { "default", 0 }, { "tree_hybrid", 1 } };
    return map;
}
inline const t_config_enum_values &wall_order_map()
{
    static const t_config_enum_values map{ { "inner wall/outer wall/infill", 0 },  { "outer wall/inner wall/infill", 1 },
                                          { "infill/outer wall/inner wall", 2 },  { "infill/inner wall/outer wall", 3 },
                                          { "inner-outer-inner wall/infill", 4 } };
    return map;
}

// Number of generated float options "gen_000", "gen_001", ...
constexpr int generated_options = 120;

inline std::string gen_key(int i)
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "gen_%03d", i);
    return buf;
}

class TestConfigDef : public ConfigDef
{
public:
    TestConfigDef()
    {
        ConfigOptionDef *def = this->add("layer_height", coFloat);
        def->label = "Layer height";
        def->tooltip = "Height of each layer.";
        def->sidetext = "mm";
        def->category = "Quality";
        def->set_default_value(new ConfigOptionFloat(0.2));

        def = this->add("line_width", coFloatOrPercent);
        def->set_default_value(new ConfigOptionFloatOrPercent(0.4, false));
        def = this->add("support_line_width", coFloatOrPercent);
        def->ratio_over = "line_width";
        def->set_default_value(new ConfigOptionFloatOrPercent(0, false));
        def = this->add("bridge_flow", coFloatOrPercent);
        def->ratio_over = "line_width";
        def->set_default_value(new ConfigOptionFloatOrPercent(50, true));
        def = this->add("plain_ratio", coFloatOrPercent);
        def->set_default_value(new ConfigOptionFloatOrPercent(50, true));
        def = this->add("infill_overlap", coPercent);
        def->ratio_over = "bridge_flow";
        def->set_default_value(new ConfigOptionPercent(10));
        def = this->add("loop_a", coPercent);
        def->ratio_over = "loop_b";
        def->set_default_value(new ConfigOptionPercent(10));
        def = this->add("loop_b", coPercent);
        def->ratio_over = "loop_a";
        def->set_default_value(new ConfigOptionPercent(10));

        def = this->add("wall_loops", coInt);
        def->set_default_value(new ConfigOptionInt(3));
        def = this->add("notes", coString);
        def->set_default_value(new ConfigOptionString(""));
        def = this->add("inherits", coString);
        def->set_default_value(new ConfigOptionString(""));
        def = this->add("bed_custom_texture", coString);
        def->set_default_value(new ConfigOptionString(""));
        def = this->add("filament_settings_id", coStrings);
        def->set_default_value(new ConfigOptionStrings());
        def = this->add("different_settings_to_system", coStrings);
        def->set_default_value(new ConfigOptionStrings());
        def = this->add("bed_shape", coPoints);
        def->set_default_value(new ConfigOptionPoints{ ConfigPoint2(0, 0), ConfigPoint2(200, 0), ConfigPoint2(200, 200) });
        def = this->add("offset", coPoint);
        def->set_default_value(new ConfigOptionPoint(ConfigPoint2(0, 0)));
        def = this->add("origin3", coPoint3);
        def->set_default_value(new ConfigOptionPoint3(ConfigPoint3(0, 0, 0)));
        def = this->add("spiral_mode", coBool);
        def->set_default_value(new ConfigOptionBool(false));
        def = this->add("is_infill_first", coBool);
        def->set_default_value(new ConfigOptionBool(false));
        def = this->add("retraction_length", coFloats);
        def->set_default_value(new ConfigOptionFloats{ 0.8 });
        def = this->add("wall_ratios", coPercents);
        def->set_default_value(new ConfigOptionPercents{ 100 });
        def = this->add("widths", coFloatsOrPercents);
        def->set_default_value(new ConfigOptionFloatsOrPercents{ FloatOrPercent{ 0.4, false } });
        def = this->add("temperatures", coInts);
        def->set_default_value(new ConfigOptionInts{ 200 });
        def = this->add_nullable("filament_retraction_length", coFloats);
        def->set_default_value(new ConfigOptionFloatsNullable{ std::numeric_limits<double>::quiet_NaN() });
        def = this->add_nullable("filament_z_hop_types", coInts);
        def->set_default_value(new ConfigOptionIntsNullable{ std::numeric_limits<int>::max() });
        def = this->add("wipe", coBools);
        def->set_default_value(new ConfigOptionBools{ true });
        def = this->add("fan_always_on", coBools);
        def->set_default_value(new ConfigOptionBools{ false });
        def = this->add("gcode_flavor", coEnum);
        def->enum_keys_map = &flavor_map();
        def->enum_values = { "marlin", "reprap", "klipper" };
        def->set_default_value(new ConfigOptionEnumGeneric(&flavor_map(), 0));
        def = this->add("extruder_flavors", coEnums);
        def->enum_keys_map = &flavor_map();
        def->set_default_value(new ConfigOptionEnumsGeneric{ 1 });
        def = this->add("support_type", coEnum);
        def->enum_keys_map = &support_type_map();
        def->set_default_value(new ConfigOptionEnumGeneric(&support_type_map(), 0));
        def = this->add("support_style", coEnum);
        def->enum_keys_map = &support_style_map();
        def->set_default_value(new ConfigOptionEnumGeneric(&support_style_map(), 0));
        def = this->add("wall_infill_order", coEnum);
        def->enum_keys_map = &wall_order_map();
        def->set_default_value(new ConfigOptionEnumGeneric(&wall_order_map(), 0));

        def = this->add("inner_wall_speed", coFloat);
        def->aliases = { "perimeter_feed_rate" };
        def->set_default_value(new ConfigOptionFloat(60));
        def = this->add("speed_a", coFloat);
        def->set_default_value(new ConfigOptionFloat(1));
        def = this->add("speed_b", coFloat);
        def->set_default_value(new ConfigOptionFloat(2));
        def = this->add("both_speeds", coFloat);
        def->shortcut = { "speed_a", "speed_b" };

        def = this->add("printhost_apikey", coString);
        def->set_default_value(new ConfigOptionString(""));
        def = this->add("cloud_token", coString);
        def->secret = true;
        def->set_default_value(new ConfigOptionString(""));

        for (int i = 0; i < generated_options; ++i) {
            def = this->add(gen_key(i), coFloat);
            def->cli = ConfigOptionDef::nocli;
            def->set_default_value(new ConfigOptionFloat(i));
        }
    }
};

inline const TestConfigDef &test_config_def()
{
    static const TestConfigDef def;
    return def;
}

// Renames "old_layer_height" to "layer_height" and drops keys starting with
// "obsolete_", as the print table's legacy handling does.
class TestConfig : public DynamicConfig
{
public:
    const ConfigDef *def() const override { return &test_config_def(); }
    void handle_legacy(t_config_option_key &opt_key, std::string &) const override
    {
        if (opt_key == "old_layer_height")
            opt_key = "layer_height";
        else if (opt_key.rfind("obsolete_", 0) == 0)
            opt_key.clear();
    }
    int composite_calls = 0;
    void handle_legacy_composite() override { ++composite_calls; }
};

using TempDir = KerfaTest::TempDir;

// The message of what `fn` throws, or "<no exception>".
template<class Fn>
std::string error_of(Fn &&fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "<no exception>";
}

} // namespace Kerfa::test

#pragma once
// A parser over a small configuration holding one option of every kind the
// macro language reads, plus output variables and global variables.

#include "core/config/PlaceholderParser.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace KerfaTest {

inline const Kerfa::t_config_enum_values &flavor_names()
{
    static const Kerfa::t_config_enum_values names{ { "klipper", 1 }, { "marlin", 0 } };
    return names;
}

inline void fill_macro_config(Kerfa::DynamicConfig &c)
{
    using namespace Kerfa;
    const double nil = std::numeric_limits<double>::quiet_NaN();
    c.set_key_value("nozzle_temperature", new ConfigOptionInts{ 215, 220 });
    c.set_key_value("nozzle_diameter", new ConfigOptionFloats{ 0.4, 0.6 });
    c.set_key_value("filament_type", new ConfigOptionStrings{ "PLA", "PETG" });
    c.set_key_value("filament_soluble", new ConfigOptionBools{ 0, 1 });
    c.set_key_value("layer_height", new ConfigOptionFloat(0.2));
    c.set_key_value("wall_loops", new ConfigOptionInt(3));
    c.set_key_value("printer_notes", new ConfigOptionString("VENDOR_X model\nline two"));
    c.set_key_value("spiral_mode", new ConfigOptionBool(false));
    c.set_key_value("fan_min", new ConfigOptionPercent(35));
    c.set_key_value("fan_list", new ConfigOptionPercents{ 20, 40 });
    // Percentages resolved down to an absolute value.
    c.set_key_value("outer_wall_acceleration", new ConfigOptionFloat(3000));
    c.set_key_value("bridge_acceleration", new ConfigOptionFloatOrPercent(50, true));
    c.set_key_value("sparse_infill_line_width", new ConfigOptionFloatOrPercent(0.5, false));
    c.set_key_value("infill_anchor", new ConfigOptionFloatOrPercent(50, true));
    c.set_key_value("infill_anchor_max", new ConfigOptionFloatOrPercent(12, false));
    // Over a list (nozzle_diameter): cannot resolve.
    c.set_key_value("line_width", new ConfigOptionFloatOrPercent(100, true));
    c.set_key_value("printable_area", new ConfigOptionPoints{ ConfigPoint2(0, 0), ConfigPoint2(200, 20.5) });
    c.set_key_value("origin", new ConfigOptionPoint(ConfigPoint2(1.5, 2)));
    c.set_key_value("origin3", new ConfigOptionPoint3(ConfigPoint3(1, 2, 3)));
    c.set_key_value("gcode_flavor", new ConfigOptionEnumGeneric(&flavor_names(), 1));
    c.set_key_value("flavors", new ConfigOptionEnumsGeneric{ 1, 0 });
    c.set_key_value("retract_nullable", new ConfigOptionFloatsNullable{ nil, 1.5 });
    c.set_key_value("all_nil", new ConfigOptionFloatsNullable{ nil });
    c.set_key_value("empty_ints", new ConfigOptionInts());
    c.set_key_value("empty_strings", new ConfigOptionStrings());
    c.set_key_value("fop_list", new ConfigOptionFloatsOrPercents{ FloatOrPercent{ 1., false } });
    c.set_key_value("idx", new ConfigOptionInt(1));
    c.set_key_value("negative", new ConfigOptionInt(-1));
    c.set_key_value("big", new ConfigOptionInt(2147483647));
    c.set_key_value("smallest", new ConfigOptionInt(-2147483647 - 1));
    c.set_key_value("quoted", new ConfigOptionString("a\nb"));
    // Secrets: never readable by templates.
    c.set_key_value("printhost_apikey", new ConfigOptionString("KEY-123"));
    c.set_key_value("printhost_password", new ConfigOptionString("hunter2"));
    c.set_key_value("printhost_user", new ConfigOptionString("admin"));
}

inline void fill_macro_outputs(Kerfa::DynamicConfig &c)
{
    using namespace Kerfa;
    c.set_key_value("position", new ConfigOptionFloats{ 10, 20, 0.3 });
    c.set_key_value("e_retracted", new ConfigOptionFloats{ 0, 0 });
    c.set_key_value("out_ints", new ConfigOptionInts{ 1, 2, 3 });
    c.set_key_value("out_bools", new ConfigOptionBools{ 1 });
    c.set_key_value("out_strings", new ConfigOptionStrings{ "x" });
    c.set_key_value("out_percents", new ConfigOptionPercents{ 10 });
    c.set_key_value("out_points", new ConfigOptionPoints{ ConfigPoint2(1, 1) });
    c.set_key_value("out_int", new ConfigOptionInt(0));
    c.set_key_value("out_float", new ConfigOptionFloat(0));
    c.set_key_value("out_bool", new ConfigOptionBool(false));
    c.set_key_value("out_string", new ConfigOptionString(""));
    c.set_key_value("out_fop", new ConfigOptionFloatOrPercent(1, false));
}

// One run of a template with fresh outputs, globals and a seeded generator.
class MacroRunner
{
public:
    MacroRunner()
    {
        fill_macro_config(parser.config_writable());
        fill_macro_outputs(outputs);
        context.global_config = std::make_unique<Kerfa::DynamicConfig>();
    }

    std::string run(const std::string &templ, unsigned int extruder = 0)
    {
        return parser.process(templ, extruder, nullptr, &outputs, &context);
    }

    // The report of a failing template, or "no error: <output>".
    std::string error_of(const std::string &templ, unsigned int extruder = 0)
    {
        try {
            return "no error: " + this->run(templ, extruder);
        } catch (const Kerfa::PlaceholderParserError &ex) {
            return ex.what();
        }
    }

    Kerfa::PlaceholderParser parser;
    Kerfa::DynamicConfig outputs;
    Kerfa::PlaceholderParser::ContextData context;
};

} // namespace KerfaTest

// libFuzzer target: any text runs as a template and as a condition over a
// small configuration. A run either expands or fails with a report that
// names the line and ends with a caret line; it never crashes or hangs.
#include "core/config/PlaceholderParser.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const Kerfa::DynamicConfig &fuzz_config()
{
    static const Kerfa::DynamicConfig config = [] {
        using namespace Kerfa;
        DynamicConfig c;
        c.set_key_value("layer_height", new ConfigOptionFloat(0.2));
        c.set_key_value("wall_loops", new ConfigOptionInt(3));
        c.set_key_value("printer_notes", new ConfigOptionString("VENDOR_X"));
        c.set_key_value("spiral_mode", new ConfigOptionBool(false));
        c.set_key_value("nozzle_diameter", new ConfigOptionFloats{ 0.4, 0.6 });
        c.set_key_value("nozzle_temperature", new ConfigOptionInts{ 215, 220 });
        c.set_key_value("filament_type", new ConfigOptionStrings{ "PLA", "PETG" });
        c.set_key_value("retract", new ConfigOptionFloatsNullable{ ConfigOptionFloatsNullable::nil_value(), 1. });
        c.set_key_value("bridge_acceleration", new ConfigOptionFloatOrPercent(50, true));
        c.set_key_value("outer_wall_acceleration", new ConfigOptionFloat(1000));
        c.set_key_value("printable_area", new ConfigOptionPoints{ ConfigPoint2(0, 0), ConfigPoint2(200, 200) });
        c.set_key_value("printhost_apikey", new ConfigOptionString("SECRET-KEY"));
        return c;
    }();
    return config;
}

// Whether `text` shows the secret. An input that spells it out itself is
// echoed in reports and output, which is no leak; reports drop invalid
// UTF-8 from the echoed line, so any input holding the secret's letters in
// order may show it.
bool leaks_secret(const std::string &text, const std::string &input)
{
    static const std::string secret = "SECRET-KEY";
    if (text.find(secret) == std::string::npos)
        return false;
    size_t matched = 0;
    for (char c : input)
        if (matched < secret.size() && c == secret[matched])
            ++matched;
    return matched < secret.size();
}

void check_report(const std::string &report, const std::string &input)
{
    if (report.rfind("Parsing error at line ", 0) != 0 || report.size() < 2 || report.substr(report.size() - 2) != "^\n" ||
        leaks_secret(report, input)) {
        std::fprintf(stderr, "macro: malformed report:\n%s\n", report.c_str());
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    static Kerfa::PlaceholderParser parser(&fuzz_config());

    Kerfa::DynamicConfig outputs;
    outputs.set_key_value("position", new Kerfa::ConfigOptionFloats{ 1, 2, 3 });
    outputs.set_key_value("out_int", new Kerfa::ConfigOptionInt(0));
    Kerfa::PlaceholderParser::ContextData context;
    context.global_config = std::make_unique<Kerfa::DynamicConfig>();
    try {
        const std::string out = parser.process(text, 1, nullptr, &outputs, &context);
        if (leaks_secret(out, text))
            __builtin_trap();
    } catch (const Kerfa::PlaceholderParserError &ex) {
        check_report(ex.what(), text);
    }
    try {
        Kerfa::PlaceholderParser::evaluate_boolean_expression(text, fuzz_config());
    } catch (const Kerfa::PlaceholderParserError &ex) {
        check_report(ex.what(), text);
    }
    return 0;
}

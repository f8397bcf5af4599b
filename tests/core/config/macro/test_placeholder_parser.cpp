// The parser object: its own variables, the environment, the lookup order of
// variable sources, conditions, state kept across runs, random numbers,
// secrets, the thread's locale and runs on many threads at once.

#include "MacroFixture.hpp"

#include "core/utils/Version.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <functional>
#include <locale.h>
#include <thread>

using namespace Kerfa;
using KerfaTest::MacroRunner;

namespace {

std::string error_of(const std::function<void()> &f)
{
    try {
        f();
    } catch (const PlaceholderParserError &ex) {
        return ex.what();
    }
    return "no error";
}

} // namespace

TEST(PlaceholderParser, OwnVariablesAtConstruction)
{
    PlaceholderParser parser;
    EXPECT_EQ(parser.process("{version}"), app_version());
    const std::string stamp = parser.process("{timestamp}");
    ASSERT_EQ(stamp.size(), 15u) << stamp;
    for (size_t i = 0; i < stamp.size(); ++i)
        EXPECT_TRUE(i == 8 ? stamp[i] == '-' : std::isdigit(static_cast<unsigned char>(stamp[i])) != 0) << stamp;
    // The stamp and the separate fields come from one reading of the clock.
    EXPECT_EQ(parser.process("{year}{zdigits(month, 2)}{zdigits(day, 2)}-{zdigits(hour, 2)}{zdigits(minute, 2)}{zdigits(second, 2)}"), stamp);
    const int month = std::stoi(parser.process("{month}"));
    EXPECT_TRUE(month >= 1 && month <= 12);
    EXPECT_GE(std::stoi(parser.process("{year}")), 2024);
}

TEST(PlaceholderParser, EnvironmentVariables)
{
    const char *const environment[] = {
        "KERFA_EMPTY=",       "KERFA_BLANK=   ",          "KERFA_EQ=a=b",  "KERFA_WORDS=  first second",
        "PATH=/usr/bin",      "kerfa_lower=1",            "KERFA_LAST=x",  "KERFA_PRINTHOST_APIKEY=secret",
        "KERFA_printhost_password=pw", nullptr,
    };
    const auto vars = kerfa_environment_from(environment);
    const std::vector<std::pair<std::string, std::string>> expected{
        { "KERFA_EMPTY", "" },  { "KERFA_BLANK", "" },  { "KERFA_EQ", "a=b" }, { "KERFA_WORDS", "first" },
        { "KERFA_LAST", "x" }, { "KERFA_PRINTHOST_APIKEY", "secret" }, { "KERFA_printhost_password", "pw" },
    };
    EXPECT_EQ(vars, expected);

    PlaceholderParser parser;
    parser.apply_env_variables(vars);
    EXPECT_EQ(parser.process("<{KERFA_EMPTY}><{KERFA_EQ}><{KERFA_WORDS}>"), "<><a=b><first>");
    // Variables named after secret options never become variables.
    EXPECT_EQ(parser.config().optptr("KERFA_PRINTHOST_APIKEY"), nullptr);
    EXPECT_EQ(parser.config().optptr("KERFA_printhost_password"), nullptr);
    EXPECT_EQ(parser.config().optptr("PATH"), nullptr);
    // The snapshot read at start-up is what a new parser holds.
    PlaceholderParser fresh;
    for (const auto &[name, value] : kerfa_environment_snapshot()) {
        if (name.find("PRINTHOST") == std::string::npos) {
            EXPECT_EQ(fresh.config().opt_string(name), value) << name;
        }
    }
}

TEST(PlaceholderParser, LookupOrderAndApplyingConfigurations)
{
    DynamicConfig external;
    external.set_key_value("a", new ConfigOptionString("external"));
    external.set_key_value("b", new ConfigOptionString("external"));
    PlaceholderParser parser(&external);
    parser.set("b", "parser");
    parser.set("c", "parser");
    DynamicConfig override_cfg;
    override_cfg.set_key_value("c", new ConfigOptionString("override"));
    EXPECT_EQ(parser.process("{a} {b} {c}", 0, &override_cfg), "external parser override");
    // Bracket forms read the same dictionary.
    EXPECT_EQ(parser.process("[a] [b] [c]", 0, &override_cfg), "external parser override");

    DynamicConfig print;
    print.set_key_value("layer_height", new ConfigOptionFloat(0.2));
    print.set_key_value("wall_loops", new ConfigOptionInt(2));
    EXPECT_TRUE(parser.apply_config(print));
    EXPECT_FALSE(parser.apply_config(print));
    EXPECT_TRUE(parser.config_diff(print).empty());
    print.set_key_value("wall_loops", new ConfigOptionInt(3));
    print.set_key_value("b", new ConfigOptionInt(1)); // another type under a known key
    EXPECT_EQ(parser.config_diff(print), (t_config_option_keys{ "b", "wall_loops" }));
    EXPECT_TRUE(parser.apply_config(print));
    EXPECT_EQ(parser.process("{wall_loops} {b}"), "3 1");

    DynamicConfig moved;
    moved.set_key_value("wall_loops", new ConfigOptionInt(5));
    parser.apply_config(std::move(moved));
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(parser.process("{wall_loops}"), "5");

    DynamicConfig only;
    only.set_key_value("x", new ConfigOptionInt(7));
    only.set_key_value("y", new ConfigOptionInt(8));
    parser.apply_only(only, { "y", "missing" });
    EXPECT_EQ(parser.process("{y}"), "8");
    EXPECT_EQ(parser.config().optptr("x"), nullptr);
}

TEST(PlaceholderParser, Conditions)
{
    DynamicConfig config;
    KerfaTest::fill_macro_config(config);
    struct Case
    {
        const char *condition;
        bool expected;
    } cases[] = {
        { "1 == 1", true },
        { "", false },
        { " \n\t", false },
        { "}", false },
        { "printer_notes =~ /.*VENDOR_X.*/ and layer_height < 0.3", true },
        { "nozzle_diameter[0] == 0.4 && wall_loops > 2", true },
        { "one_of(filament_type[0], \"PETG\", \"ABS\")", false },
        { "spiral_mode or !spiral_mode", true },
        { "  wall_loops == 3  ", true },
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlaceholderParser::evaluate_boolean_expression(c.condition, config), c.expected) << c.condition;

    DynamicConfig override_cfg;
    override_cfg.set_key_value("wall_loops", new ConfigOptionInt(9));
    EXPECT_TRUE(PlaceholderParser::evaluate_boolean_expression("wall_loops == 9", config, &override_cfg));

    auto condition_error = [&config](const char *condition) {
        return error_of([&] { PlaceholderParser::evaluate_boolean_expression(condition, config); });
    };
    EXPECT_EQ(condition_error("1 + 1"), "Parsing error at line 1: Not a boolean expression\n1 + 1\n^\n");
    EXPECT_EQ(condition_error("1 == 1 x"), "Parsing error at line 1. Unknown syntax error\n1 == 1 x\n      ^\n");
    EXPECT_EQ(condition_error("\xc3\xa9 == 1"),
              "Parsing error at line 1: Non-ASCII7 characters are only allowed inside text blocks and string literals, not inside "
              "code blocks.\n\xc3\xa9 == 1\n^\n");
    // Conditions have no writable variables.
    EXPECT_EQ(condition_error("random(1, 2) == 1"),
              "Parsing error at line 1: Random number generator not available in this context.\nrandom(1, 2) == 1\n       ^\n");
}

TEST(PlaceholderParser, StateAcrossRuns)
{
    MacroRunner runner;
    // Local variables end with their run; global ones stay in the context data.
    EXPECT_EQ(runner.run("{local l = 1; global g = 2}"), "");
    EXPECT_EQ(runner.error_of("{l}"), "Parsing error at line 1: Not a variable name\n{l}\n ^\n");
    EXPECT_EQ(runner.run("{g = g + 1; g}"), "3");
    EXPECT_EQ(runner.run("{global g = 10}{g}"), "10");
    PlaceholderParser::ContextData other;
    other.global_config = std::make_unique<DynamicConfig>();
    EXPECT_EQ(runner.parser.process("{global g = 1}{g}", 0, nullptr, nullptr, &other), "1");
    EXPECT_EQ(runner.run("{g}"), "10");
    EXPECT_EQ(runner.error_of("{local g = 1}"), "Parsing error at line 1: Variable name already defined in global scope\n{local g = 1}\n       ^\n");

    // Output variables written before a failure keep their values.
    const std::string failed = runner.error_of("{position[0] = 5; out_string = \"done\"; 1/0}");
    EXPECT_EQ(failed.rfind("Parsing error at line 1: Division by zero\n", 0), 0u);
    EXPECT_EQ(runner.outputs.opt<ConfigOptionFloats>("position")->values[0], 5.);
    EXPECT_EQ(runner.outputs.opt_string("out_string"), "done");
    // The parser's own variables are never written.
    EXPECT_EQ(runner.parser.config().opt_float("layer_height"), 0.2);

    // Without context data there are no global variables and no generator.
    PlaceholderParser bare;
    EXPECT_EQ(error_of([&] { bare.process("{global g = 1}"); }),
              "Parsing error at line 1: Global variables are not available in this context\n{global g = 1}\n        ^\n");
    EXPECT_EQ(error_of([&] { bare.process("{random(1, 2)}"); }),
              "Parsing error at line 1: Random number generator not available in this context.\n{random(1, 2)}\n        ^\n");
    EXPECT_EQ(bare.process("{if false}{random(1, 2)}{endif}ok"), "ok");
    // The extruder index picks the element of the bracket form.
    EXPECT_EQ(runner.run("[nozzle_temperature] [filament_type]", 1), "220 PETG");
}

TEST(PlaceholderParser, RandomNumbers)
{
    MacroRunner runner;
    std::mt19937 reference; // same default seed as the context data
    const std::string first = runner.run("{random(0, 1000000)}");
    const std::string second = runner.run("{random(0, 1000000)}");
    MacroRunner again;
    EXPECT_EQ(again.run("{random(0, 1000000)} {random(0, 1000000)}"), first + " " + second);

    // Equal bounds draw nothing; untaken branches draw nothing.
    MacroRunner quiet;
    EXPECT_EQ(quiet.run("{random(4, 4)}{if false}{random(1, 9)}{endif}{false ? random(1, 9) : 0}"), "40");
    EXPECT_EQ(quiet.context.rng(), reference());

    for (int i = 0; i < 200; ++i) {
        const int dice = std::stoi(runner.run("{random(1, 6)}"));
        EXPECT_TRUE(dice >= 1 && dice <= 6) << dice;
        const int descending = std::stoi(runner.run("{random(6, 1)}"));
        EXPECT_TRUE(descending >= 1 && descending <= 6) << descending;
        const int full = std::stoi(runner.run("{random(smallest, big)}"));
        (void)full; // any Int: must only not hang or overflow
        const double u = std::stod(runner.run("{random(0, 1.0)}"));
        EXPECT_TRUE(u >= 0. && u < 1.) << u;
        const double v = std::stod(runner.run("{random(1.0, 0.0)}"));
        EXPECT_TRUE(v > 0. && v <= 1.) << v;
    }
    EXPECT_EQ(runner.error_of("{random(\"a\", 1)}"), "Parsing error at line 1: Not a numeric type.\n{random(\"a\", 1)}\n        ^\n");
}

TEST(PlaceholderParser, SecretsAreUnknownNames)
{
    MacroRunner runner;
    for (const char *templ : { "{printhost_apikey}", "{printhost_password + \"\"}", "{printhost_user}" })
        EXPECT_NE(runner.error_of(templ).find(": Not a variable name\n"), std::string::npos) << templ;
    EXPECT_NE(runner.error_of("[printhost_apikey]").find(": Variable does not exist\n"), std::string::npos);
    EXPECT_NE(runner.error_of("{printhost_apikey = \"x\"}").find(": Not a variable name\n"), std::string::npos);
    // From an external configuration and an override as well.
    DynamicConfig external;
    external.set_key_value("printhost_apikey", new ConfigOptionString("KEY-123"));
    PlaceholderParser parser(&external);
    EXPECT_NE(error_of([&] { parser.process("{printhost_apikey}", 0, &external); }).find("Not a variable name"), std::string::npos);
    DynamicConfig config;
    KerfaTest::fill_macro_config(config);
    EXPECT_NE(error_of([&] { PlaceholderParser::evaluate_boolean_expression("printhost_user == \"admin\"", config); })
                  .find("Not a variable name"),
              std::string::npos);
    // No form of a run leaks the value into its output or report.
    for (const char *templ : { "{printhost_apikey}", "[printhost_apikey_0]", "{one_of(printhost_apikey, \"x\")}" })
        EXPECT_EQ(runner.error_of(templ).find("KEY-123"), std::string::npos) << templ;
}

TEST(PlaceholderParser, DigitsInFullAndWithAPointWhateverTheLocale)
{
    MacroRunner runner;
    const std::string huge = runner.run("{digits(1e300, 2, 64)}");
    EXPECT_EQ(huge.size(), 301u + 1u + 64u);
    EXPECT_EQ(huge.substr(0, 4), "1000");
    EXPECT_EQ(runner.run("{zdigits(-1e300, 400, 2)}").size(), 1u + 301u + 3u);

    locale_t comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", nullptr);
    if (comma == nullptr)
        GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
    const locale_t saved = uselocale(comma);
    const std::string text = runner.run("{digits(3.14159, 6, 2)} {1.5} {layer_height} {zdigits(0.5, 5, 1)}");
    uselocale(saved);
    freelocale(comma);
    EXPECT_EQ(text, "  3.14 1.5 0.2 000.5");
}

TEST(PlaceholderParser, ParallelRunsEqualSequentialOnes)
{
    const std::vector<std::string> templates{
        "G28\n{if layer_height > 0.1}M104 S{nozzle_temperature[0]}{else}M104 S0{endif}\n",
        "{local v = (1, 2.5, 3); v[1] = v[1] * 2; v[1] + size(v)}",
        "{global total = 0}{total = total + random(1, 100)}{total}",
        "{digits(interpolate_table(layer_height, (0, 0), (1, 100)), 6, 3)} {one_of(filament_type[1], /P.*/)}",
        "{position[0] = position[0] + 1; position[0]} [nozzle_diameter]",
        "{if true then undefined_name endif}",
        "{\"a\" + }",
    };
    auto run_all = [&templates](const PlaceholderParser &parser, unsigned int extruder) {
        DynamicConfig outputs;
        KerfaTest::fill_macro_outputs(outputs);
        PlaceholderParser::ContextData context;
        context.global_config = std::make_unique<DynamicConfig>();
        std::vector<std::string> out;
        for (const std::string &t : templates) {
            try {
                out.push_back(parser.process(t, extruder, nullptr, &outputs, &context));
            } catch (const PlaceholderParserError &ex) {
                out.push_back(ex.what());
            }
        }
        DynamicConfig config;
        KerfaTest::fill_macro_config(config);
        out.push_back(PlaceholderParser::evaluate_boolean_expression("wall_loops == 3 and printer_notes =~ /.*model.*/", config) ? "t" : "f");
        return out;
    };

    PlaceholderParser parser;
    KerfaTest::fill_macro_config(parser.config_writable());
    std::vector<std::vector<std::string>> expected;
    for (unsigned int extruder = 0; extruder < 2; ++extruder)
        expected.push_back(run_all(parser, extruder));

    constexpr int threads = 8;
    std::vector<std::vector<std::vector<std::string>>> results(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                results[t].push_back(run_all(parser, unsigned(round % 2)));
        });
    for (std::thread &w : workers)
        w.join();
    for (int t = 0; t < threads; ++t)
        for (size_t round = 0; round < results[t].size(); ++round)
            EXPECT_EQ(results[t][round], expected[round % 2]) << "thread " << t << " round " << round;
}

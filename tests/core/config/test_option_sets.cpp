#include "ConfigTestDef.hpp"

#include "core/config/PrintConfig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

using namespace Kerfa;
using namespace Kerfa::test;

namespace {

using Rule = ForwardCompatibilitySubstitutionRule;

} // namespace

TEST(ConfigSet, ApplyOnlyAndMissingKeys)
{
    TestConfig src, dst;
    src.set("layer_height", 0.3, true);
    dst.apply_only(src, { "layer_height", "wall_loops" });
    EXPECT_EQ(dst.opt_float("layer_height"), 0.3);
    EXPECT_NE(dst.optptr("wall_loops"), nullptr); // created, source lacked it: default kept
    EXPECT_EQ(dst.opt_int("wall_loops"), 3);
    EXPECT_THROW(dst.apply_only(src, { "no_such_key" }), UnknownOptionException);
    EXPECT_NO_THROW(dst.apply_only(src, { "no_such_key" }, true));

    DynamicConfig plain;
    EXPECT_EQ(error_of([&] { plain.optptr("x", true); }), "No definition exception: x");
    EXPECT_EQ(plain.optptr("x"), nullptr);
}

TEST(ConfigSet, SetFromNumbers)
{
    TestConfig c;
    c.set("notes", 5, true);
    EXPECT_EQ(c.opt_string("notes"), "5");
    c.set("notes", 0.25, true);
    EXPECT_EQ(c.opt_string("notes"), "0.25");
    c.set("layer_height", 2, true);
    EXPECT_EQ(c.opt_float("layer_height"), 2);
    c.set("line_width", 3, true);
    EXPECT_EQ(c.option<ConfigOptionFloatOrPercent>("line_width")->serialize(), "3");
    EXPECT_EQ(error_of([&] { c.set("infill_overlap", 5, true); }), "Configbase::set() - conversion from int not possible");
    EXPECT_EQ(error_of([&] { c.set("wall_loops", 0.5, true); }), "Configbase::set() - conversion from float not possible");
    EXPECT_THROW(c.set("nope", 1, true), UnknownOptionException);
    EXPECT_EQ(error_of([&] { c.option_throw<ConfigOptionInt>("layer_height"); }), "Conversion to a wrong type");
}

TEST(ConfigSet, AliasesShortcutsAndLegacyKeys)
{
    TestConfig c;
    ConfigSubstitutionContext ctx(Rule::Disable);
    c.set_deserialize("perimeter_feed_rate", "45", ctx);
    EXPECT_EQ(c.opt_float("inner_wall_speed"), 45);
    c.set_deserialize("both_speeds", "7", ctx);
    EXPECT_EQ(c.opt_float("speed_a"), 7);
    EXPECT_EQ(c.opt_float("speed_b"), 7);
    EXPECT_EQ(c.optptr("both_speeds"), nullptr);
    c.set_deserialize("old_layer_height", "0.15", ctx);
    EXPECT_EQ(c.opt_float("layer_height"), 0.15);
    c.set_deserialize("obsolete_a", "1", ctx);
    c.set_deserialize("obsolete_b", "1", ctx);
    c.set_deserialize("obsolete_a", "2", ctx);
    EXPECT_EQ(ctx.unrecognized_keys, (std::vector<std::string>{ "obsolete_a", "obsolete_b" }));
    EXPECT_THROW(c.set_deserialize("totally_unknown", "1", ctx), UnknownOptionException);
    EXPECT_EQ(error_of([&] { c.set_deserialize("wall_loops", "many", ctx); }), "Invalid value provided for parameter wall_loops: many");
}

TEST(ConfigSet, ForwardCompatibilityRules)
{
    struct Case { Rule rule; bool throws; size_t recorded; };
    for (const Case &c : { Case{ Rule::Disable, true, 0 }, Case{ Rule::Enable, false, 1 }, Case{ Rule::EnableSilent, false, 0 },
                           Case{ Rule::EnableSystemSilent, false, 1 }, Case{ Rule::EnableSilentDisableSystem, false, 0 } }) {
        TestConfig config;
        config.set_deserialize_strict("gcode_flavor", "klipper");
        ConfigSubstitutionContext ctx(c.rule);
        if (c.throws) {
            EXPECT_THROW(config.set_deserialize("gcode_flavor", "future_flavor", ctx), BadOptionValueException);
            continue;
        }
        config.set_deserialize("gcode_flavor", "future_flavor", ctx);
        EXPECT_EQ(config.opt_serialize("gcode_flavor"), "marlin"); // the default
        ASSERT_EQ(ctx.substitutions.size(), c.recorded);
        if (c.recorded) {
            EXPECT_EQ(ctx.substitutions[0].old_value, "future_flavor");
            EXPECT_EQ(ctx.substitutions[0].opt_def, test_config_def().get("gcode_flavor"));
            EXPECT_EQ(ctx.substitutions[0].new_value->serialize(), "marlin");
        }
    }
    // Bools: words meaning "on" become true, others false.
    TestConfig config;
    ConfigSubstitutionContext ctx(Rule::Enable);
    config.set_deserialize("spiral_mode", "enabled", ctx);
    EXPECT_TRUE(config.opt_bool("spiral_mode"));
    config.set_deserialize("spiral_mode", "whatever", ctx);
    EXPECT_FALSE(config.opt_bool("spiral_mode"));
    EXPECT_EQ(ctx.substitutions.size(), 2u);
    // Numbers have no substitute.
    EXPECT_THROW(config.set_deserialize("layer_height", "thick", ctx), BadOptionValueException);
}

TEST(ConfigSet, BoolListSubstitutesByDefault)
{
    TestConfig config;
    ConfigSubstitutionContext ctx(Rule::Enable);
    config.set_deserialize("wipe", "1,maybe", ctx);       // default [true]
    config.set_deserialize("fan_always_on", "1,maybe", ctx); // default [false]
    EXPECT_EQ(config.opt_serialize("wipe"), "1,1");
    EXPECT_EQ(config.opt_serialize("fan_always_on"), "1,0");
    EXPECT_EQ(ctx.substitutions.size(), 2u);
    ConfigSubstitutionContext strict(Rule::Disable);
    EXPECT_THROW(config.set_deserialize("wipe", "1,maybe", strict), BadOptionValueException);
}

TEST(ConfigSet, AbsoluteValues)
{
    TestConfig c;
    c.set_deserialize_strict({ { "line_width", "0.4" }, { "support_line_width", "0" }, { "bridge_flow", "50%" }, { "plain_ratio", "50%" },
                               { "infill_overlap", "10%" }, { "wall_loops", "3" }, { "spiral_mode", "1" } });
    EXPECT_DOUBLE_EQ(c.get_abs_value("support_line_width"), 0.4);
    EXPECT_DOUBLE_EQ(c.get_abs_value("bridge_flow"), 0.2);
    EXPECT_DOUBLE_EQ(c.get_abs_value("plain_ratio"), 0.5);
    EXPECT_DOUBLE_EQ(c.get_abs_value("infill_overlap"), 0.02); // 10% of 50% of 0.4
    EXPECT_EQ(c.get_abs_value("wall_loops"), 3);
    EXPECT_EQ(c.get_abs_value("spiral_mode"), 1);
    EXPECT_DOUBLE_EQ(c.get_abs_value("bridge_flow", 2.0), 1.0);
    EXPECT_DOUBLE_EQ(c.get_abs_value("line_width", 2.0), 0.4);
    EXPECT_EQ(error_of([&] { c.get_abs_value("layer_height_x"); }), "You can't define an option that need layer_height_x without defining it!");
    EXPECT_EQ(error_of([&] { c.get_abs_value("wall_loops", 1.0); }), "ConfigBase::get_abs_value(): opt_key is not of coFloatOrPercent");
    c.set_deserialize_strict({ { "loop_a", "10%" }, { "loop_b", "10%" } });
    EXPECT_THROW(c.get_abs_value("loop_a"), ConfigurationError); // a cycle of bases ends with an error
}

TEST(ConfigSet, ChildEnvironmentLeavesSecretsAndOwnEnvironmentAlone)
{
    TestConfig c;
    c.set_deserialize_strict({ { "layer_height", "0.2" }, { "printhost_apikey", "s3cret" }, { "cloud_token", "t0ken" }, { "notes", "hi" } });
    ::unsetenv("KERFA_LAYER_HEIGHT");
    const ConfigEnvironment env = c.child_environment();
    EXPECT_EQ(env.at("KERFA_LAYER_HEIGHT"), "0.2");
    EXPECT_EQ(env.at("KERFA_NOTES"), "hi");
    EXPECT_EQ(env.count("KERFA_PRINTHOST_APIKEY"), 0u);
    EXPECT_EQ(env.count("KERFA_CLOUD_TOKEN"), 0u);
    EXPECT_EQ(std::getenv("KERFA_LAYER_HEIGHT"), nullptr);
}

TEST(ConfigSet, ChildEnvironmentCarriesNoUrlCredentials)
{
    struct Case
    {
        const char *key, *value, *expected;
    };
    for (const Case &c : { Case{ "print_host", "http://user:pa55@192.168.1.5:7125/api", "http://192.168.1.5:7125/api" },
                           { "print_host", "https://t0ken@printer.local", "https://printer.local" },
                           { "print_host", "user:pa55@printer.local/x", "printer.local/x" },
                           { "print_host", "printer.local:80", "printer.local:80" },
                           { "print_host", "http://printer.local/upload?to=a@b", "http://printer.local/upload?to=a@b" },
                           { "print_host_webui", "http://a:b@c:d@web/ui", "http://web/ui" },
                           // Any option: addresses with a scheme lose their user part...
                           { "notes", "see http://u:p@host/x and ftp://anon@files", "see http://host/x and ftp://files" },
                           // ... while other text with an '@' stays as it is.
                           { "notes", "ask me@home, or ://x@y", "ask me@home, or ://x@y" } }) {
        SCOPED_TRACE(c.value);
        DynamicPrintConfig config;
        config.set_deserialize_strict({ { c.key, c.value }, { "printhost_user", "user" }, { "printhost_password", "pa55" } });
        const ConfigEnvironment env = config.child_environment();
        std::string name = std::string("KERFA_") + c.key;
        std::transform(name.begin(), name.end(), name.begin(), [](char ch) { return char(std::toupper(ch)); });
        EXPECT_EQ(env.at(name), c.expected);
        EXPECT_EQ(env.count("KERFA_PRINTHOST_USER"), 0u);
        EXPECT_EQ(env.count("KERFA_PRINTHOST_PASSWORD"), 0u);
    }
}

TEST(ConfigSet, LoadStringMapSkipsUnknownKeysAndNullsNullables)
{
    TestConfig c;
    c.load_string_map({ { "aaa_unknown", "1" }, { "layer_height", "0.28" }, { "zzz_unknown", "2" } }, Rule::Disable);
    EXPECT_EQ(c.opt_float("layer_height"), 0.28);
    EXPECT_THROW(c.load_string_map({ { "wall_loops", "x" } }, Rule::Disable), BadOptionValueException);

    c.set_deserialize_strict({ { "filament_retraction_length", "1,2" }, { "retraction_length", "3" } });
    c.null_nullables();
    EXPECT_EQ(c.opt_serialize("filament_retraction_length"), "nil");
    EXPECT_EQ(c.opt_serialize("retraction_length"), "3");
}

TEST(DynamicConfigTest, OwnershipComparisonAndNilRemoval)
{
    TestConfig a;
    EXPECT_EQ(a.optptr("unknown_key", true), nullptr);
    EXPECT_TRUE(a.empty());
    EXPECT_NE(a.optptr("layer_height", true), nullptr);
    EXPECT_EQ(a.opt_float("layer_height"), 0.2);
    EXPECT_TRUE(a.set_key_value("notes", new ConfigOptionString("x")));
    EXPECT_FALSE(a.set_key_value("notes", new ConfigOptionString("y")));
    EXPECT_EQ(a.opt_string("notes"), "y");

    TestConfig b;
    b.set_key_value("layer_height", new ConfigOptionFloat(0.2));
    b.set_key_value("notes", new ConfigOptionString("y"));
    EXPECT_TRUE(a == b);
    b.set_key_value("wall_loops", new ConfigOptionInt(2));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a.equals(b));
    b.opt_float("layer_height") = 0.3;
    EXPECT_FALSE(a.equals(b));
    const std::set<std::string> ignore{ "layer_height" };
    EXPECT_TRUE(a.equals(b, &ignore));
    EXPECT_EQ(a.diff(b), std::vector<std::string>{ "layer_height" });
    EXPECT_EQ(a.equal(b), std::vector<std::string>{ "notes" });
    EXPECT_EQ(static_cast<const ConfigBase &>(a).diff(b), std::vector<std::string>{ "layer_height" });
    TestConfig other;
    other.set_key_value("spiral_mode", new ConfigOptionBool(true));
    EXPECT_TRUE(a.diff(other).empty());

    DynamicConfig copy(b);
    EXPECT_EQ(copy.keys(), b.keys());
    EXPECT_NE(copy.optptr("notes"), b.optptr("notes"));
    DynamicConfig subset(b, { "notes" });
    EXPECT_EQ(subset.keys(), std::vector<std::string>{ "notes" });
    EXPECT_THROW(DynamicConfig(b, { "absent" }), UnknownOptionException);

    TestConfig nils;
    nils.set_key_value("all_nil", new ConfigOptionFloatsNullable{ NAN, NAN });
    nils.set_key_value("one_value", new ConfigOptionFloatsNullable{ NAN, 1 });
    nils.set_key_value("scalar", new ConfigOptionFloat(1));
    EXPECT_EQ(nils.remove_nil_options(), 1u);
    EXPECT_EQ(nils.keys(), (std::vector<std::string>{ "one_value", "scalar" }));

    TestConfig sum;
    sum.set_key_value("notes", new ConfigOptionString("old"));
    TestConfig add;
    add.set_key_value("notes", new ConfigOptionString("new"));
    add.set_key_value("wall_loops", new ConfigOptionInt(9));
    sum += std::move(add);
    EXPECT_EQ(sum.opt_string("notes"), "new");
    EXPECT_EQ(sum.opt_int("wall_loops"), 9);
    EXPECT_TRUE(add.empty());
    EXPECT_TRUE(sum.erase("notes"));
    EXPECT_FALSE(sum.erase("notes"));
}

TEST(DynamicConfigTest, TypedListAccess)
{
    TestConfig c;
    c.set_deserialize_strict({ { "retraction_length", "1,2" }, { "filament_settings_id", "a;b" }, { "wipe", "0,1" } });
    EXPECT_EQ(c.opt_float("retraction_length", 1), 2);
    EXPECT_EQ(c.opt_float("retraction_length", 9), 1);
    EXPECT_EQ(c.opt_string("filament_settings_id", 1), "b");
    EXPECT_TRUE(c.opt_bool("wipe", 1));
    EXPECT_THROW(c.opt_float("filament_settings_id"), BadOptionTypeException);
    EXPECT_THROW(c.opt_float("absent"), UnknownOptionException);
}

namespace {
// A fixed group of three options of the test table.
class TestStaticConfig : public StaticConfig
{
public:
    TestStaticConfig() { this->set_defaults(); }
    ConfigOptionFloat layer_height;
    ConfigOptionInt wall_loops;
    ConfigOptionEnumGeneric gcode_flavor{ &flavor_map() };

    const ConfigDef *def() const override { return &test_config_def(); }
    const ConfigOption *optptr(const t_config_option_key &key) const override
    {
        if (key == "layer_height")
            return &layer_height;
        if (key == "wall_loops")
            return &wall_loops;
        if (key == "gcode_flavor")
            return &gcode_flavor;
        return nullptr;
    }
    ConfigOption *optptr(const t_config_option_key &key, bool = false) override
    {
        return const_cast<ConfigOption *>(std::as_const(*this).optptr(key));
    }
};
} // namespace

TEST(StaticConfigTest, KeysInTableOrderAndDefaults)
{
    TestStaticConfig s;
    EXPECT_EQ(s.keys(), (std::vector<std::string>{ "gcode_flavor", "layer_height", "wall_loops" }));
    EXPECT_EQ(s.layer_height.value, 0.2);
    EXPECT_EQ(s.wall_loops.value, 3);
    TestConfig dyn;
    dyn.set_deserialize_strict({ { "layer_height", "0.1" }, { "notes", "x" } });
    s.apply(dyn, true);
    EXPECT_EQ(s.layer_height.value, 0.1);
    EXPECT_THROW(s.apply(dyn), UnknownOptionException);
}

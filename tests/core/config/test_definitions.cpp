#include "ConfigTestDef.hpp"

#include <gtest/gtest.h>

#include <cereal/archives/binary.hpp>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Kerfa;
using namespace Kerfa::test;

namespace {
enum class TestColor { red = 0, green = 1, blue = 2 };
} // namespace

namespace Kerfa {
template<>
const t_config_enum_values &ConfigOptionEnum<TestColor>::get_enum_values()
{
    static const t_config_enum_values map{ { "blue", 2 }, { "green", 1 }, { "red", 0 } };
    return map;
}
template<>
const t_config_enum_names &ConfigOptionEnum<TestColor>::get_enum_names()
{
    static const t_config_enum_names names{ "red", "green", "blue" };
    return names;
}
} // namespace Kerfa

TEST(ConfigEnum, TypedEnumReadsExactNamesAndMeetsGenericOptions)
{
    ConfigOptionEnum<TestColor> c(TestColor::green);
    EXPECT_EQ(c.serialize(), "green");
    EXPECT_FALSE(c.deserialize("Blue"));
    EXPECT_EQ(c.value, TestColor::green);
    EXPECT_TRUE(c.deserialize("blue"));
    EXPECT_EQ(c.value, TestColor::blue);
    c.setInt(7);
    EXPECT_EQ(c.serialize(), ""); // no name, no out-of-bounds read
    const t_config_enum_values other{ { "x", 1 } };
    ConfigOptionEnumGeneric g(&other, 1);
    c.set(&g);
    EXPECT_EQ(c.value, TestColor::green);
    EXPECT_TRUE(static_cast<const ConfigOption &>(c) == g);
    ConfigOptionInt i(1);
    EXPECT_THROW(c.set(&i), ConfigurationError);
}

TEST(ConfigDefinitions, AddKeepsFieldsAndDrawsFreshOrdinals)
{
    ConfigDef table;
    const size_t before = ConfigDef::serialization_key_ordinal_last;
    ConfigOptionDef *a = table.add("a", coFloat);
    EXPECT_EQ(a->serialization_key_ordinal, before + 1);
    a->label = "A";
    a->set_default_value(new ConfigOptionFloat(1.5));
    ConfigDef second;
    EXPECT_EQ(second.add("b", coInt)->serialization_key_ordinal, before + 2);

    ConfigOptionDef *again = table.add("a", coInt);
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->label, "A");
    EXPECT_EQ(again->type, coInt);
    ASSERT_TRUE(again->default_value);
    EXPECT_EQ(again->serialization_key_ordinal, before + 3);
    EXPECT_EQ(table.by_serialization_key_ordinal.at(before + 1), a);
    EXPECT_EQ(table.by_serialization_key_ordinal.at(before + 3), a);
    EXPECT_EQ(table.get("missing"), nullptr);
    EXPECT_TRUE(table.add_nullable("n", coFloats)->nullable);

    // A copied table points into its own definitions.
    ConfigDef copy = table;
    EXPECT_EQ(copy.by_serialization_key_ordinal.at(before + 1), copy.get("a"));
    EXPECT_EQ(copy.get("a")->get_default_value<ConfigOptionFloat>()->value, 1.5);
    EXPECT_NE(copy.get("a")->default_value.get(), a->default_value.get());
}

// Tables built on first use may be built on several threads at once: every
// definition still gets its own ordinal, rising in the order of its table.
TEST(ConfigDefinitions, OrdinalsStayUniqueWhenTablesAreBuiltInParallel)
{
    constexpr int threads = 4, per_table = 500;
    std::vector<ConfigDef> tables(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&tables, t] {
            for (int k = 0; k < per_table; ++k)
                tables[size_t(t)].add("key" + std::to_string(k), coInt);
        });
    for (std::thread &w : workers)
        w.join();
    std::set<size_t> all;
    for (const ConfigDef &table : tables) {
        size_t last = 0;
        for (int k = 0; k < per_table; ++k) {
            const size_t ordinal = table.get("key" + std::to_string(k))->serialization_key_ordinal;
            EXPECT_GT(ordinal, last);
            last = ordinal;
            all.insert(ordinal);
        }
    }
    EXPECT_EQ(all.size(), size_t(threads * per_table));
}

TEST(ConfigDefinitions, CliNames)
{
    ConfigOptionDef def;
    EXPECT_EQ(def.cli_args("first_layer_height"), std::vector<std::string>{ "first-layer-height" });
    def.cli = "help|h";
    EXPECT_EQ(def.cli_args("help"), (std::vector<std::string>{ "help", "h" }));
    def.cli = "a||b";
    EXPECT_EQ(def.cli_args("x"), (std::vector<std::string>{ "a", "", "b" }));
    def.cli = ConfigOptionDef::nocli;
    EXPECT_TRUE(def.cli_args("x").empty());
}

TEST(ConfigDefinitions, EmptyOptionsPerTypeAndNullability)
{
    struct Case { ConfigOptionType type; bool nullable; };
    const Case ok[] = { { coFloat, false }, { coInt, false }, { coString, false }, { coPercent, false }, { coFloatOrPercent, false },
                        { coPoint, false }, { coPoint3, false }, { coBool, false }, { coEnum, false }, { coFloats, false },
                        { coInts, false }, { coStrings, false }, { coPercents, false }, { coFloatsOrPercents, false },
                        { coPoints, false }, { coBools, false }, { coEnums, false }, { coFloats, true }, { coInts, true },
                        { coPercents, true }, { coFloatsOrPercents, true }, { coBools, true } };
    for (const Case &c : ok) {
        ConfigOptionDef def;
        def.type = c.type;
        def.nullable = c.nullable;
        std::unique_ptr<ConfigOption> opt(def.create_empty_option());
        EXPECT_EQ(opt->type(), c.type);
        EXPECT_EQ(opt->nullable(), c.nullable);
        if (opt->is_vector()) {
            EXPECT_TRUE(static_cast<ConfigOptionVectorBase *>(opt.get())->empty());
        }
    }
    ConfigOptionDef def;
    def.label = "Extruder kinds";
    def.type = coEnums;
    def.nullable = true;
    try {
        std::unique_ptr<ConfigOption>(def.create_empty_option());
        FAIL();
    } catch (const ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "Unknown option type for nullable option Extruder kinds");
    }
    def.nullable = false;
    def.type = ConfigOptionType(coPoint3 + coVectorFlag);
    try {
        std::unique_ptr<ConfigOption>(def.create_empty_option());
        FAIL();
    } catch (const ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "Unknown option type for option Extruder kinds");
    }
}

TEST(ConfigDefinitions, DefaultOptionsBindEnumMaps)
{
    const t_config_enum_values map{ { "red", 0 }, { "green", 1 } };
    ConfigOptionDef def;
    def.type = coEnum;
    def.enum_keys_map = &map;
    def.set_default_value(new ConfigOptionEnum<TestColor>(TestColor::green));
    std::unique_ptr<ConfigOption> opt(def.create_default_option());
    auto *generic = dynamic_cast<ConfigOptionEnumGeneric *>(opt.get());
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->value, 1);
    EXPECT_EQ(generic->names_map, &map);
    EXPECT_EQ(generic->serialize(), "green");

    def.type = coEnums;
    def.set_default_value(new ConfigOptionEnumsGeneric{ 0, 1 });
    std::unique_ptr<ConfigOption> list(def.create_default_option());
    EXPECT_EQ(list->serialize(), "red,green");

    ConfigOptionDef plain;
    plain.type = coFloats;
    std::unique_ptr<ConfigOption> empty(plain.create_default_option());
    EXPECT_EQ(empty->serialize(), "");
}

TEST(ConfigDefinitions, ArchiveRoundTrips)
{
    const TestConfigDef &table = test_config_def();
    TestConfig config;
    ConfigSubstitutionContext ctx(ForwardCompatibilitySubstitutionRule::Disable);
    config.set_deserialize({ { "layer_height", "0.3" }, { "bridge_flow", "60%" }, { "wall_loops", "5" }, { "notes", "a\\nb" },
                             { "filament_settings_id", "x;\"y z\"" }, { "bed_shape", "0x0,10x0,10x10" }, { "offset", "1,2" },
                             { "origin3", "1,2,3" }, { "spiral_mode", "1" }, { "retraction_length", "1,2" }, { "temperatures", "210,215" },
                             { "filament_retraction_length", "nil,2" }, { "wipe", "1,0" }, { "gcode_flavor", "klipper" },
                             { "extruder_flavors", "reprap,marlin" }, { "widths", "50%,0.4" }, { "infill_overlap", "15%" },
                             { "line_width", "110%" } },
                           ctx);
    std::stringstream ss;
    {
        cereal::BinaryOutputArchive out(ss);
        for (const std::string &key : config.keys())
            table.get(key)->save_option_to_archive(out, config.optptr(key));
    }
    cereal::BinaryInputArchive in(ss);
    for (const std::string &key : config.keys()) {
        std::unique_ptr<ConfigOption> back(table.get(key)->load_option_from_archive(in));
        EXPECT_TRUE(*back == *config.optptr(key)) << key;
        EXPECT_EQ(back->serialize(), config.optptr(key)->serialize()) << key;
    }
}

TEST(ConfigDefinitions, CliHelp)
{
    ConfigDef table;
    auto add = [&](const char *key, ConfigOptionType type, const char *category, const char *tooltip, ConfigOption *dflt) {
        ConfigOptionDef *d = table.add(key, type);
        d->category = category;
        d->tooltip = tooltip;
        d->set_default_value(dflt);
        return d;
    };
    add("help", coBool, "", "Show this help.", new ConfigOptionBool(false))->cli = "help|h";
    add("output", coString, "", "Output file.", new ConfigOptionString(""))->cli_params = "file";
    add("config_compatibility", coEnum, "", "Compatibility.", new ConfigOptionEnumGeneric(nullptr, 0))->enum_values = { "disable", "enable" };
    add("hidden", coInt, "", "Never shown.", new ConfigOptionInt(1))->cli = ConfigOptionDef::nocli;
    add("abcdefghijklmnopq", coInt, "Quality", "Nineteen wide.", new ConfigOptionInt(2));
    add("abcdefghijklmnopqr", coFloat, "Quality", "Twenty wide.", new ConfigOptionFloat(0.5))->sidetext = "mm";

    std::ostringstream plain;
    table.print_cli_help(plain, false);
    const std::string expected_plain = "Misc options:\n"
                                       " --config-compatibility\n"
                                       "                     Compatibility. (disable, enable; default: )\n"
                                       " --help, -h          Show this help.\n"
                                       " --output file       Output file.\n"
                                       "Quality:\n"
                                       " --abcdefghijklmnopq Nineteen wide.\n"
                                       " --abcdefghijklmnopqr\n"
                                       "                     Twenty wide.\n";
    EXPECT_EQ(plain.str(), expected_plain);

    std::ostringstream with_defaults;
    table.print_cli_help(with_defaults, true, [](const ConfigOptionDef &d) { return d.category == "Quality"; });
    EXPECT_EQ(with_defaults.str(), "Quality:\n"
                                   " --abcdefghijklmnopq Nineteen wide. (default: 2)\n"
                                   " --abcdefghijklmnopqr\n"
                                   "                     Twenty wide. (mm, default: 0.5)\n");

    ConfigDef wrap;
    std::string long_text;
    for (int i = 0; i < 30; ++i)
        long_text += "word" + std::to_string(i) + " ";
    wrap.add("x", coInt)->tooltip = long_text;
    std::ostringstream wrapped;
    wrap.print_cli_help(wrapped, false);
    std::istringstream lines(wrapped.str());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_LE(line.size(), 21u + 80u);
        if (count > 1) {
            EXPECT_EQ(line.substr(0, 21), std::string(21, ' '));
        }
    }
    EXPECT_GE(count, 3);
}

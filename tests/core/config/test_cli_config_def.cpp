#include "core/config/CLIConfigDef.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/config/PrintConfigDef.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace Kerfa;

namespace {

// Keys in the order they were added (by serialization ordinal).
std::vector<std::string> keys_in_adding_order(const ConfigDef &table)
{
    std::vector<const ConfigOptionDef *> defs;
    for (const auto &[key, def] : table.options)
        defs.push_back(&def);
    std::sort(defs.begin(), defs.end(), [](auto *a, auto *b) { return a->serialization_key_ordinal < b->serialization_key_ordinal; });
    std::vector<std::string> keys;
    for (const ConfigOptionDef *def : defs)
        keys.push_back(def->opt_key);
    return keys;
}

size_t max_ordinal(const ConfigDef &table)
{
    size_t m = 0;
    for (const auto &[key, def] : table.options)
        m = std::max(m, def.serialization_key_ordinal);
    return m;
}

size_t min_ordinal(const ConfigDef &table)
{
    size_t m = SIZE_MAX;
    for (const auto &[key, def] : table.options)
        m = std::min(m, def.serialization_key_ordinal);
    return m;
}

struct Entry
{
    const char *key;
    ConfigOptionType type;
    const char *default_text; // nullptr: no default
    const char *cli;
    const char *placeholder;
};

void check_entries(const ConfigDef &table, const std::vector<Entry> &entries)
{
    std::vector<std::string> expected_order;
    for (const Entry &e : entries) {
        expected_order.push_back(e.key);
        const ConfigOptionDef *def = table.get(e.key);
        ASSERT_NE(def, nullptr) << e.key;
        EXPECT_EQ(def->type, e.type) << e.key;
        EXPECT_EQ(def->cli, e.cli) << e.key;
        EXPECT_EQ(def->cli_params, e.placeholder) << e.key;
        EXPECT_EQ(def->mode, comSimple) << e.key;
        EXPECT_EQ(def->printer_technology, 2) << e.key;
        EXPECT_TRUE(def->category.empty()) << e.key;
        EXPECT_FALSE(def->label.empty()) << e.key;
        EXPECT_FALSE(def->tooltip.empty()) << e.key;
        if (e.default_text == nullptr) {
            EXPECT_EQ(def->default_value.get(), nullptr) << e.key;
        } else {
            ASSERT_NE(def->default_value.get(), nullptr) << e.key;
            // Defaults are of the definition's own type, so options created
            // from them never mix a list with a single value.
            EXPECT_EQ(def->default_value->type(), def->type) << e.key;
            EXPECT_EQ(def->default_value->serialize(), e.default_text) << e.key;
        }
    }
    EXPECT_EQ(keys_in_adding_order(table), expected_order);
}

} // namespace

TEST(CliConfigDef, ActionEntries)
{
    check_entries(cli_actions_config_def,
                  {
                      {"export_3mf", coString, "output.3mf", "", "filename.3mf"},
                      {"export_slicedata", coString, "cached_data", "", "slicing_data_directory"},
                      {"load_slicedata", coStrings, "cached_data", "", "slicing_data_directory"},
                      {"export_stl", coBool, "0", "", ""},
                      {"export_stls", coString, "stl_path", "", ""},
                      {"slice", coInt, "0", "slice", "option"},
                      {"help", coBool, "0", "help|h", ""},
                      {"uptodate", coBool, "0", "uptodate", ""},
                      {"downward_check", coStrings, "", "", "\"machine1.json;machine2.json;...\""},
                      {"load_defaultfila", coBool, "0", "", "option"},
                      {"min_save", coBool, "0", "", "option"},
                      {"mtcpp", coInt, "1000000", "mtcpp", "count"},
                      {"mstpp", coInt, "300", "mstpp", "time"},
                      {"no_check", coBool, "0", "", ""},
                      {"normative_check", coBool, "1", "", "option"},
                      {"info", coBool, "0", "", ""},
                      {"export_settings", coString, "output.json", "", "settings.json"},
                      {"pipe", coString, "", "", "pipename"},
                  });
    EXPECT_EQ(cli_actions_config_def.get("slice")->tooltip, "Slice the plates: 0-all plates, i-plate i, others-invalid");
    EXPECT_EQ(cli_actions_config_def.get("uptodate")->label, "UpToDate");
}

TEST(CliConfigDef, TransformEntries)
{
    check_entries(cli_transform_config_def,
                  {
                      {"arrange", coInt, "0", "", "option"},
                      {"repetitions", coInt, "1", "", "count"},
                      {"ensure_on_bed", coBool, "0", "", ""},
                      {"assemble", coBool, "0", "", ""},
                      {"convert_unit", coBool, "0", "", ""},
                      {"orient", coInt, "0", "", ""},
                      {"rotate", coFloat, "0", "", ""},
                      {"rotate_x", coFloat, "0", "", ""},
                      {"rotate_y", coFloat, "0", "", ""},
                      {"scale", coFloat, "1", "", "factor"},
                  });
    EXPECT_EQ(cli_transform_config_def.get("repetitions")->label, "Repetions count");
}

TEST(CliConfigDef, MiscEntries)
{
    check_entries(cli_misc_config_def,
                  {
                      {"load_settings", coStrings, "", "", "\"setting1.json;setting2.json\""},
                      {"load_filaments", coStrings, "", "", "\"filament1.json;filament2.json;...\""},
                      {"skip_objects", coInts, "", "", "\"3,5,10,77\""},
                      {"clone_objects", coInts, "", "", "\"1,3,1,10\""},
                      {"uptodate_settings", coStrings, "", "", "\"setting1.json;setting2.json\""},
                      {"uptodate_filaments", coStrings, "", "", "\"filament1.json;filament2.json;...\""},
                      {"downward_check", coBool, "0", "", ""},
                      {"downward_settings", coStrings, "", "", "\"machine1.json;machine2.json;...\""},
                      {"load_assemble_list", coString, "", "", "assemble_list.json"},
                      {"datadir", coString, nullptr, "", ""},
                      {"outputdir", coString, "", "", "dir"},
                      {"trust_project_scripts", coBool, "0", "", ""},
                      {"debug", coInt, "1", "", "level"},
                      {"enable_timelapse", coBool, "0", "", ""},
                      {"load_custom_gcodes", coString, "", "", "custom_gcode_toolchange.json"},
                      {"load_filament_ids", coInts, "", "", "\"1,2,3,1\""},
                      {"allow_multicolor_oneplate", coBool, "1", "", ""},
                      {"allow_rotations", coBool, "1", "", ""},
                      {"avoid_extrusion_cali_region", coBool, "0", "", ""},
                      {"skip_modified_gcodes", coBool, "0", "", "option"},
                      {"forgeloft_name", coString, "", "", "name"},
                      {"forgeloft_version", coString, "", "", "version"},
                      {"metadata_name", coStrings, "", "", "\"name1;name2;...\""},
                      {"metadata_value", coStrings, "", "", "\"value1;value2;...\""},
                      {"allow_newer_file", coBool, "0", "", "option"},
                  });
    // The debug level is the one bounded entry.
    for (const auto &[key, def] : cli_misc_config_def.options) {
        EXPECT_EQ(def.min, key == "debug" ? 0 : std::numeric_limits<int32_t>::min()) << key;
        EXPECT_EQ(def.max, std::numeric_limits<int32_t>::max()) << key;
    }
    EXPECT_EQ(cli_misc_config_def.get("debug")->tooltip,
              "Sets debug logging level. 0:fatal, 1:error, 2:warning, 3:info, 4:debug, 5:trace\n");
}

TEST(CliConfigDef, OrdinalsFollowThePrintTableInBuildOrder)
{
    const size_t print_last = max_ordinal(print_config_def);
    EXPECT_GT(min_ordinal(cli_actions_config_def), print_last);
    EXPECT_GT(min_ordinal(cli_transform_config_def), max_ordinal(cli_actions_config_def));
    EXPECT_GT(min_ordinal(cli_misc_config_def), max_ordinal(cli_transform_config_def));
}

TEST(CliConfigDef, FlagsOfEntries)
{
    EXPECT_EQ(cli_actions_config_def.get("help")->cli_args("help"), (std::vector<std::string>{"help", "h"}));
    EXPECT_EQ(cli_transform_config_def.get("rotate_x")->cli_args("rotate_x"), std::vector<std::string>{"rotate-x"});
    EXPECT_EQ(cli_actions_config_def.get("export_3mf")->cli_args("export_3mf"), std::vector<std::string>{"export-3mf"});

    std::ostringstream help;
    cli_actions_config_def.print_cli_help(help, false);
    const std::string text = help.str();
    for (const char *expected : {" --help, -h ", " --export-3mf filename.3mf", " --slice option", " --mtcpp count",
                                 " --downward-check \"machine1.json;machine2.json;...\""})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST(PrintAndCliConfigDef, MergedTableKeepsTheFirstDefinition)
{
    const ConfigDef &merged = DynamicPrintAndCLIConfig::s_def;
    const ConfigDef *sources[] = {&print_config_def, &cli_actions_config_def, &cli_transform_config_def, &cli_misc_config_def};
    size_t distinct = print_config_def.options.size();
    for (const ConfigDef *s : {sources[1], sources[2], sources[3]})
        for (const auto &[key, def] : s->options) {
            bool earlier = false;
            for (const ConfigDef *e : sources) {
                if (e == s)
                    break;
                earlier = earlier || e->has(key);
            }
            distinct += earlier ? 0 : 1;
        }
    EXPECT_EQ(merged.options.size(), distinct);
    EXPECT_EQ(merged.by_serialization_key_ordinal.size(), merged.options.size());

    for (const auto &[key, copy] : merged.options) {
        const ConfigOptionDef *first = nullptr;
        for (const ConfigDef *s : sources)
            if ((first = s->get(key)) != nullptr)
                break;
        ASSERT_NE(first, nullptr) << key;
        EXPECT_EQ(copy.type, first->type) << key;
        EXPECT_EQ(copy.label, first->label) << key;
        EXPECT_EQ(copy.serialization_key_ordinal, first->serialization_key_ordinal) << key;
        EXPECT_EQ(merged.by_serialization_key_ordinal.at(copy.serialization_key_ordinal), &copy) << key;
    }
    // Defined by the actions (a list of files) and by misc (a switch).
    EXPECT_EQ(merged.get("downward_check")->type, coStrings);
    EXPECT_EQ(merged.get("downward_check")->tooltip, cli_actions_config_def.get("downward_check")->tooltip);
}

TEST(PrintAndCliConfig, CreatesEntriesFromDefaults)
{
    DynamicPrintAndCLIConfig config;
    // The start-up code creates every command-line key with its default.
    for (const ConfigDef *table : {static_cast<const ConfigDef *>(&cli_actions_config_def), static_cast<const ConfigDef *>(&cli_transform_config_def),
                                   static_cast<const ConfigDef *>(&cli_misc_config_def)})
        for (const auto &[key, def] : table->options)
            ASSERT_NE(config.optptr(key, true), nullptr) << key;
    EXPECT_EQ(config.opt_string("datadir"), "");
    EXPECT_EQ(config.option<ConfigOptionStrings>("load_slicedata")->values, std::vector<std::string>{"cached_data"});
    EXPECT_EQ(config.option<ConfigOptionStrings>("downward_check")->values, std::vector<std::string>{});
    EXPECT_EQ(config.opt_int("debug"), 1);
    EXPECT_EQ(config.opt_float("scale"), 1.);
    EXPECT_TRUE(config.opt_bool("allow_rotations"));
}

TEST(PrintAndCliConfig, LegacyHandlingLeavesCommandLineKeysAlone)
{
    const DynamicPrintAndCLIConfig cli;
    for (const char *key : {"scale", "datadir", "downward_check", "help"}) {
        std::string k = key, v = "any value,1;2";
        cli.handle_legacy(k, v);
        EXPECT_EQ(k, key);
        EXPECT_EQ(v, "any value,1;2");
    }
    // Print keys get the print table's conversion.
    std::string legacy = "enable_wipe_tower", legacy_value = "1";
    cli.handle_legacy(legacy, legacy_value);
    EXPECT_EQ(legacy, "enable_prime_tower");
    const DynamicPrintConfig print;
    for (const char *key : {"layer_height", "wipe_tower_width", "bridge_fan_speed", "no_such_key_anywhere"}) {
        std::string k1 = key, v1 = "0.2", k2 = key, v2 = "0.2";
        cli.handle_legacy(k1, v1);
        print.handle_legacy(k2, v2);
        EXPECT_EQ(k1, k2) << key;
        EXPECT_EQ(v1, v2) << key;
    }
}

TEST(PrintAndCliConfig, ReadsACommandLine)
{
    std::vector<const char *> args = {"kerfa",
                                      "--slice", "2",
                                      "-h",
                                      "--export-3mf", "out.3mf",
                                      "--downward-check", "m1.json;m2.json",
                                      "--normative-check=0",
                                      "--mtcpp=5000",
                                      "--arrange", "1",
                                      "--rotate-x", "90",
                                      "--scale=2.5",
                                      "--ensure-on-bed",
                                      "--load-settings", "machine.json;process.json",
                                      "--load-filaments", "pla.json",
                                      "--load-filaments", "petg.json",
                                      "--skip-objects", "3,5,10",
                                      "--datadir", "/home/u/profiles",
                                      "--debug", "5",
                                      "--layer-height", "0.12",
                                      "model.stl"};
    DynamicPrintAndCLIConfig config;
    std::vector<std::string> extra, keys;
    ASSERT_TRUE(config.read_cli(int(args.size()), args.data(), &extra, &keys));
    EXPECT_EQ(extra, std::vector<std::string>{"model.stl"});
    EXPECT_EQ(config.opt_int("slice"), 2);
    EXPECT_TRUE(config.opt_bool("help"));
    EXPECT_EQ(config.opt_string("export_3mf"), "out.3mf");
    EXPECT_EQ(config.option<ConfigOptionStrings>("downward_check")->values, (std::vector<std::string>{"m1.json", "m2.json"}));
    EXPECT_FALSE(config.opt_bool("normative_check"));
    EXPECT_EQ(config.opt_int("mtcpp"), 5000);
    EXPECT_EQ(config.opt_int("arrange"), 1);
    EXPECT_EQ(config.opt_float("rotate_x"), 90.);
    EXPECT_EQ(config.opt_float("scale"), 2.5);
    EXPECT_TRUE(config.opt_bool("ensure_on_bed"));
    EXPECT_EQ(config.option<ConfigOptionStrings>("load_settings")->values,
              (std::vector<std::string>{"machine.json", "process.json"}));
    EXPECT_EQ(config.option<ConfigOptionStrings>("load_filaments")->values, (std::vector<std::string>{"pla.json", "petg.json"}));
    EXPECT_EQ(config.option<ConfigOptionInts>("skip_objects")->values, (std::vector<int>{3, 5, 10}));
    EXPECT_EQ(config.opt_string("datadir"), "/home/u/profiles");
    EXPECT_EQ(config.opt_int("debug"), 5);
    EXPECT_EQ(config.opt_float("layer_height"), 0.12);
    // Each key once, in the order first seen.
    EXPECT_EQ(keys, (std::vector<std::string>{"slice", "help", "export_3mf", "downward_check", "normative_check", "mtcpp",
                                              "arrange", "rotate_x", "scale", "ensure_on_bed", "load_settings",
                                              "load_filaments", "skip_objects", "datadir", "debug", "layer_height"}));
    // Entries not on the command line stay absent until the start-up code
    // creates them.
    EXPECT_EQ(config.optptr("rotate"), nullptr);
}

TEST(PrintAndCliConfig, RejectsBadCommandLineValues)
{
    const std::vector<std::vector<const char *>> cases = {
        {"kerfa", "--slice", "all"},
        {"kerfa", "--skip-objects", "3,x"},
        {"kerfa", "--scale"},
        {"kerfa", "--help=maybe"},
        {"kerfa", "--no-such-flag"},
    };
    for (const auto &args : cases) {
        DynamicPrintAndCLIConfig config;
        std::vector<std::string> extra;
        testing::internal::CaptureStderr();
        const bool ok = config.read_cli(int(args.size()), args.data(), &extra);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << args[1];
        EXPECT_FALSE(err.empty()) << args[1];
    }
}

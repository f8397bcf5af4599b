#include "core/config/PlaceholderConfigDefs.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/config/PrintConfigDef.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kerfa;

TEST(PrintConfigTables, MergedTableKeepsFirstDefinitionAndSourceOrdinals)
{
    ConfigDef actions;
    ConfigOptionDef *def = actions.add("downward_check", coStrings);
    def->label = "from actions";
    def->set_default_value(new ConfigOptionStrings{"a"});
    def = actions.add("layer_height", coString); // shadowed by the print option
    def->label = "not the print option";
    ConfigDef misc;
    misc.add("downward_check", coStrings)->label = "from misc";
    misc.add("datadir", coString)->set_default_value(new ConfigOptionString("x"));

    const DynamicPrintAndCLIConfig::PrintAndCLIConfigDef merged({&print_config_def, &actions, &misc});
    EXPECT_EQ(merged.options.size(), print_config_def.options.size() + 2);
    EXPECT_EQ(merged.by_serialization_key_ordinal.size(), merged.options.size());
    EXPECT_EQ(merged.get("downward_check")->label, "from actions");
    EXPECT_EQ(merged.get("layer_height")->type, coFloat);
    ASSERT_NE(merged.get("datadir"), nullptr);

    const ConfigDef *sources[] = {&print_config_def, &actions, &misc};
    for (const auto &[key, copy] : merged.options) {
        const ConfigOptionDef *source = nullptr;
        for (const ConfigDef *s : sources)
            if ((source = s->get(key)) != nullptr)
                break;
        ASSERT_NE(source, nullptr) << key;
        EXPECT_NE(source, &copy);
        EXPECT_EQ(copy.serialization_key_ordinal, source->serialization_key_ordinal) << key;
        EXPECT_EQ(merged.by_serialization_key_ordinal.at(copy.serialization_key_ordinal), &copy) << key;
        EXPECT_EQ(copy.enum_keys_map, source->enum_keys_map) << key;
        if (source->default_value.get() != nullptr) {
            ASSERT_NE(copy.default_value.get(), nullptr) << key;
            EXPECT_NE(copy.default_value.get(), source->default_value.get()) << key;
            EXPECT_TRUE(*copy.default_value.get() == *source->default_value.get()) << key;
        }
    }
}

TEST(PrintConfigTables, StartUpTablesArePresent)
{
    for (const auto &[key, def] : print_config_def.options)
        EXPECT_NE(DynamicPrintAndCLIConfig::s_def.get(key), nullptr) << key;
    DynamicPrintAndCLIConfig cli;
    EXPECT_EQ(cli.def(), &DynamicPrintAndCLIConfig::s_def);
    DynamicPrintConfig dyn;
    EXPECT_EQ(dyn.def(), &print_config_def);
    EXPECT_EQ(PrintObjectConfig().def(), &print_config_def);
}

TEST(PrintConfigTables, DynamicConfigFromStaticGroupCopiesEveryKey)
{
    PrintObjectConfig obj;
    obj.layer_height.value = 0.12;
    obj.brim_type.value = btNoBrim;
    const DynamicPrintConfig dyn(obj);
    EXPECT_EQ(dyn.keys(), obj.keys());
    EXPECT_EQ(dyn.opt_serialize("layer_height"), "0.12");
    EXPECT_EQ(dyn.opt_serialize("brim_type"), "no_brim");

    // And back: applying a dynamic configuration to a group by key.
    PrintObjectConfig other;
    other.apply(dyn);
    EXPECT_DOUBLE_EQ(other.layer_height.value, 0.12);
    EXPECT_EQ(other.brim_type.value, btNoBrim);
}

TEST(PrintConfigTables, CustomGcodePlaceholders)
{
    const auto &table = custom_gcode_specific_placeholders();
    EXPECT_EQ(&table, &custom_gcode_specific_placeholders());
    EXPECT_EQ(table.at("change_filament_gcode").size(), 32u);
    EXPECT_EQ(table.at("change_filament_gcode").front(), "layer_num");
    EXPECT_EQ(table.at("change_filament_gcode").back(), "z_after_toolchange");
    for (const char *key : {"machine_start_gcode", "printing_by_object_gcode", "machine_pause_gcode", "template_custom_gcode"}) {
        ASSERT_EQ(table.count(key), 1u) << key;
        EXPECT_TRUE(table.at(key).empty()) << key;
    }
    EXPECT_EQ(table.at("filament_start_gcode"), std::vector<std::string>{"filament_extruder_id"});
    EXPECT_EQ(table.at("timelapse_gcode"), table.at("layer_change_gcode"));
    // Every other block is a custom G-code option of the table.
    for (const auto &[key, names] : table)
        if (key != "timelapse_gcode")
            EXPECT_NE(print_config_def.get(key), nullptr) << key;
}

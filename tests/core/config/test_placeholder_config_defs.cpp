#include "core/config/CLIConfigDef.hpp"
#include "core/config/PlaceholderConfigDefs.hpp"
#include "core/config/PrintConfigDef.hpp"

#include "support/GoldenKeys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace Kerfa;

namespace {

using KeyTypes = std::vector<std::pair<std::string, ConfigOptionType>>;

KeyTypes in_adding_order(const ConfigDef &table)
{
    std::vector<const ConfigOptionDef *> defs;
    for (const auto &[key, def] : table.options)
        defs.push_back(&def);
    std::sort(defs.begin(), defs.end(), [](auto *a, auto *b) { return a->serialization_key_ordinal < b->serialization_key_ordinal; });
    KeyTypes out;
    for (const ConfigOptionDef *def : defs)
        out.emplace_back(def->opt_key, def->type);
    return out;
}

// Entries carry key, type, label and tooltip only.
void expect_bare_records(const ConfigDef &table)
{
    for (const auto &[key, def] : table.options) {
        EXPECT_EQ(def.default_value.get(), nullptr) << key;
        EXPECT_EQ(def.min, std::numeric_limits<int32_t>::min()) << key;
        EXPECT_EQ(def.max, std::numeric_limits<int32_t>::max()) << key;
        EXPECT_EQ(def.mode, comSimple) << key;
        EXPECT_TRUE(def.sidetext.empty()) << key;
        EXPECT_TRUE(def.category.empty()) << key;
        if (key != "fan_speed")
            EXPECT_FALSE(def.label.empty()) << key;
    }
}

} // namespace

TEST(PlaceholderConfigDefs, EditorTablesListTheirVariablesInOrder)
{
    struct Case
    {
        const char *name;
        ConfigDef table;
        KeyTypes expected;
    };
    const Case cases[] = {
        {"read-only", ReadOnlySlicingStatesConfigDef(), {{"zhop", coFloat}}},
        {"read-write",
         ReadWriteSlicingStatesConfigDef(),
         {{"position", coFloats}, {"e_retracted", coFloats}, {"e_restart_extra", coFloats}, {"e_position", coFloats}}},
        {"other states",
         OtherSlicingStatesConfigDef(),
         {{"current_extruder", coInt},
          {"current_object_idx", coInt},
          {"has_wipe_tower", coBool},
          {"initial_extruder", coInt},
          {"initial_tool", coInt},
          {"is_extruder_used", coBools},
          {"has_single_extruder_multi_material_priming", coBool},
          {"initial_no_support_extruder", coInt},
          {"in_head_wrap_detect_zone", coBool}}},
        {"statistics",
         PrintStatisticsConfigDef(),
         {{"extruded_volume", coFloats},
          {"total_toolchanges", coInt},
          {"extruded_volume_total", coFloat},
          {"extruded_weight", coFloats},
          {"extruded_weight_total", coFloat},
          {"total_layer_count", coInt}}},
        {"objects",
         ObjectsInfoConfigDef(),
         {{"num_objects", coInt},
          {"num_instances", coInt},
          {"scale", coStrings},
          {"input_filename_base", coString},
          {"input_filename", coString},
          {"plate_name", coString}}},
        {"dimensions",
         DimensionsConfigDef(),
         {{"first_layer_print_convex_hull", coPoints},
          {"first_layer_print_min", coFloats},
          {"first_layer_print_max", coFloats},
          {"first_layer_print_size", coFloats},
          {"print_bed_min", coFloats},
          {"print_bed_max", coFloats},
          {"print_bed_size", coFloats},
          {"first_layer_center_no_wipe_tower", coFloats},
          {"first_layer_height", coFloat}}},
        {"temperatures",
         TemperaturesConfigDef(),
         {{"bed_temperature", coInts},
          {"bed_temperature_initial_layer", coInts},
          {"bed_temperature_initial_layer_single", coInt},
          {"chamber_temperature", coInts},
          {"overall_chamber_temperature", coInt},
          {"first_layer_bed_temperature", coInts},
          {"first_layer_temperature", coInts}}},
        {"timestamps",
         TimestampsConfigDef(),
         {{"timestamp", coString},
          {"year", coInt},
          {"month", coInt},
          {"day", coInt},
          {"hour", coInt},
          {"minute", coInt},
          {"second", coInt}}},
        {"presets",
         OtherPresetsConfigDef(),
         {{"print_preset", coString},
          {"filament_preset", coString},
          {"printer_preset", coString},
          {"physical_printer_preset", coString},
          {"num_extruders", coInt}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(in_adding_order(c.table), c.expected) << c.name;
        expect_bare_records(c.table);
    }

    const DimensionsConfigDef dims;
    EXPECT_EQ(dims.get("print_bed_max")->tooltip, dims.get("first_layer_print_min")->tooltip);
    EXPECT_EQ(dims.get("print_bed_size")->tooltip,
              "The vector has two elements: x and y dimension of the bounding box. Values in mm.");
    const ObjectsInfoConfigDef objects;
    EXPECT_NE(objects.get("scale")->tooltip.find("(first object has index 0).\nExample: 'x:100% y:50% z:100'."), std::string::npos);
    const TimestampsConfigDef stamps;
    EXPECT_TRUE(stamps.get("year")->tooltip.empty());
    EXPECT_EQ(stamps.get("timestamp")->tooltip, "String containing current time in yyyyMMdd-hhmmss format.");
}

TEST(PlaceholderConfigDefs, EditorInstancesAreIndependentCopies)
{
    // The editor builds fresh tables each time it opens; each addition draws
    // a new ordinal, the tables stay equal otherwise.
    const PrintStatisticsConfigDef a, b;
    ASSERT_EQ(a.options.size(), b.options.size());
    for (const auto &[key, def] : a.options) {
        EXPECT_EQ(b.get(key)->label, def.label);
        EXPECT_NE(b.get(key)->serialization_key_ordinal, def.serialization_key_ordinal);
        EXPECT_EQ(a.by_serialization_key_ordinal.at(def.serialization_key_ordinal), &def);
    }
}

TEST(PlaceholderConfigDefs, BlockSpecificTable)
{
    const ConfigDef &table = custom_gcode_specific_config_def;
    EXPECT_EQ(&table, &custom_gcode_specific_config_def_instance());
    expect_bare_records(table);
    const KeyTypes order = in_adding_order(table);
    std::vector<std::string> block_keys;
    for (const auto &kt : order)
        block_keys.push_back(kt.first);
    EXPECT_TRUE(KerfaTest::MatchesGoldenKeys(block_keys, "config/custom_gcode_block_keys.txt"));
    ASSERT_EQ(order.size(), 34u);
    EXPECT_EQ(order.front(), (std::pair<std::string, ConfigOptionType>{"layer_num", coInt}));
    EXPECT_EQ(order[8], (std::pair<std::string, ConfigOptionType>{"fan_speed", coNone}));
    EXPECT_EQ(order.back(), (std::pair<std::string, ConfigOptionType>{"last_extrusion_role", coString}));

    const ConfigOptionDef *fan = table.get("fan_speed");
    ASSERT_NE(fan, nullptr);
    EXPECT_TRUE(fan->label.empty());
    EXPECT_TRUE(fan->tooltip.empty());
    EXPECT_EQ(table.get("toolchange_z"), nullptr);

    // Built after the command-line tables.
    size_t cli_last = 0, first = SIZE_MAX;
    for (const auto &[key, def] : cli_misc_config_def.options)
        cli_last = std::max(cli_last, def.serialization_key_ordinal);
    for (const auto &[key, def] : table.options)
        first = std::min(first, def.serialization_key_ordinal);
    EXPECT_GT(first, cli_last);

    const std::string roles = "Possible Values:\n[\"Perimeter\", \"ExternalPerimeter\", \"OverhangPerimeter\", "
                              "\"InternalInfill\", \"SolidInfill\", \"TopSolidInfill\", \"BottomSurface\", "
                              "\"BridgeInfill\", \"GapFill\", \"Ironing\", \"Skirt\", \"Brim\", \"SupportMaterial\", "
                              "\"SupportMaterialInterface\", \"SupportTransition\", \"WipeTower\", \"Mixed\"]";
    EXPECT_EQ(table.get("extrusion_role")->tooltip, "The new extrusion role/type that is going to be used\n" + roles);
    const std::string &last = table.get("last_extrusion_role")->tooltip;
    EXPECT_EQ(last, "The previously used extrusion role/type\n" + roles);
    EXPECT_EQ(last.find("Possible Values:"), last.rfind("Possible Values:"));
}

TEST(PlaceholderConfigDefs, PlaceholdersPerBlock)
{
    const auto &blocks = custom_gcode_specific_placeholders();
    EXPECT_EQ(&blocks, &custom_gcode_specific_placeholders());

    const std::vector<std::string> layer = {"layer_num", "layer_z", "max_layer_z"};
    const std::vector<std::string> layer_and_filament = {"layer_num", "layer_z", "max_layer_z", "filament_extruder_id"};
    const std::pair<const char *, std::vector<std::string>> expected[] = {
        {"machine_start_gcode", {}},
        {"machine_end_gcode", layer_and_filament},
        {"before_layer_change_gcode", layer},
        {"layer_change_gcode", layer},
        {"timelapse_gcode", layer},
        {"time_lapse_gcode", layer},
        {"change_extrusion_role_gcode", {"layer_num", "layer_z", "extrusion_role", "last_extrusion_role"}},
        {"printing_by_object_gcode", {}},
        {"machine_pause_gcode", {}},
        {"template_custom_gcode", {}},
        {"filament_start_gcode", {"filament_extruder_id"}},
        {"filament_end_gcode", layer_and_filament},
    };
    for (const auto &[key, names] : expected) {
        ASSERT_EQ(blocks.count(key), 1u) << key;
        EXPECT_EQ(blocks.at(key), names) << key;
    }
    // Keys are exact: another spelling is not a custom block.
    EXPECT_EQ(blocks.count("Machine_End_Gcode"), 0u);
    EXPECT_EQ(blocks.count("layer_height"), 0u);

    const std::vector<std::string> &toolchange = blocks.at("change_filament_gcode");
    ASSERT_TRUE(KerfaTest::MatchesGoldenKeys(toolchange, "config/toolchange_placeholders.txt"));
    EXPECT_EQ(std::vector<std::string>(toolchange.begin(), toolchange.begin() + 6),
              (std::vector<std::string>{"layer_num", "layer_z", "max_layer_z", "next_extruder", "previous_extruder", "fan_speed"}));
    EXPECT_EQ(toolchange[22], "toolchange_z");
    EXPECT_EQ(toolchange.back(), "z_after_toolchange");

    // Every offered placeholder is documented by the block-specific table,
    // except the tool-change height the generator sets itself.
    for (const auto &[block, names] : blocks)
        for (const std::string &name : names)
            if (name != "toolchange_z")
                EXPECT_NE(custom_gcode_specific_config_def.get(name), nullptr) << block << ": " << name;
    // Every block but the historical spelling is a custom G-code option.
    for (const auto &[block, names] : blocks)
        if (block != "timelapse_gcode") {
            const ConfigOptionDef *def = print_config_def.get(block);
            ASSERT_NE(def, nullptr) << block;
            EXPECT_TRUE(def->type == coString || def->type == coStrings) << block;
        }
}

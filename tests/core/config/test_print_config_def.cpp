#include "core/config/PrintConfigDef.hpp"

#include "support/GoldenKeys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Kerfa;

namespace {

const PrintConfigDef &table() { return print_config_def_instance(); }

const ConfigOptionDef &def_of(const std::string &key)
{
    const ConfigOptionDef *def = table().get(key);
    if (def == nullptr)
        throw std::runtime_error("missing definition " + key);
    return *def;
}

uint64_t ordinal(const std::string &key) { return def_of(key).serialization_key_ordinal; }

// Numeric values of a default, whatever its numeric type; empty for others.
std::vector<double> numeric_values(const ConfigOption *opt)
{
    std::vector<double> out;
    if (opt == nullptr)
        return out;
    switch (opt->type()) {
    case coInt: out.push_back(opt->getInt()); break;
    case coFloat: case coPercent: case coFloatOrPercent: out.push_back(opt->getFloat()); break;
    case coFloats: case coPercents:
        for (double v : static_cast<const ConfigOptionVector<double> *>(opt)->values) out.push_back(v);
        break;
    case coInts: for (int v : static_cast<const ConfigOptionVector<int> *>(opt)->values) out.push_back(v); break;
    case coPoint: {
        const auto &p = static_cast<const ConfigOptionPoint *>(opt)->value;
        out = {p.x(), p.y()};
        break;
    }
    default: break;
    }
    return out;
}

struct Block
{
    const char *first;
    const char *last;
    int additions; // calls of add, a key added twice counted twice
};

// The blocks in the order they are added; each starts right after the last
// option of the one before.
const Block blocks[] = {
    {"printer_technology", "preset_name", 32},
    {"reduce_crossing_wall", "extra_perimeters_on_overhangs", 42},
    {"overhang_reverse", "close_fan_the_first_x_layers", 38},
    {"bridge_no_support", "adaptive_pressure_advance_bridges", 40},
    {"line_width", "filament_vendor", 40},
    {"infill_direction", "internal_bridge_fan_speed", 37},
    {"fuzzy_skin", "sparse_infill_speed", 40},
    {"inherits", "nozzle_diameter", 54},
    {"notes", "use_firmware_retraction", 56},
    {"vdl_calib_mark_logo", "spiral_mode_smooth", 38},
    {"spiral_mode_max_xy_smoothing", "tree_support_with_infill", 63},
    {"activate_chamber_temp_control", "min_bead_width", 59},
    {"filament_retraction_length", "detect_narrow_internal_solid_infill", 19},
    {"display_width", "material_print_speed", 76},
};

} // namespace

TEST(PrintConfigDef, BlocksAreAddedInOrderWithConsecutiveOrdinals)
{
    uint64_t previous_last = 0;
    int total = 0;
    for (const Block &b : blocks) {
        SCOPED_TRACE(b.first);
        const uint64_t first = ordinal(b.first), last = ordinal(b.last);
        EXPECT_EQ(last - first + 1, uint64_t(b.additions));
        if (previous_last != 0) {
            EXPECT_EQ(first, previous_last + 1);
        }
        previous_last = last;
        total += b.additions;
    }
    EXPECT_EQ(total, 634);
    // 634 additions, four of them repeat a key: 630 definitions. The ordinal
    // map keeps an entry per addition.
    std::vector<std::string> keys;
    for (const auto &[key, def] : table().options)
        keys.push_back(key);
    EXPECT_TRUE(KerfaTest::MatchesGoldenKeys(keys, "config/print_option_keys.txt"));
    EXPECT_EQ(table().by_serialization_key_ordinal.size(), 634u);
}

TEST(PrintConfigDef, KeysAreUniqueAndOrdinalsPointBackToThem)
{
    std::set<std::string> keys;
    for (const auto &[key, def] : table().options) {
        EXPECT_EQ(key, def.opt_key);
        EXPECT_TRUE(keys.insert(def.opt_key).second) << key;
        auto it = table().by_serialization_key_ordinal.find(def.serialization_key_ordinal);
        ASSERT_NE(it, table().by_serialization_key_ordinal.end()) << key;
        EXPECT_EQ(it->second, &def) << key;
    }
}

TEST(PrintConfigDef, KeysAddedTwiceEndWithTheLaterAddition)
{
    const ConfigOptionDef &names = def_of("preset_names");
    EXPECT_EQ(names.tooltip, "Names of presets related to the physical printer");
    EXPECT_EQ(names.mode, comAdvanced);
    EXPECT_GT(names.serialization_key_ordinal, ordinal("printhost_ssl_ignore_revoke"));

    const ConfigOptionDef &accel = def_of("outer_wall_acceleration");
    EXPECT_EQ(accel.tooltip, "Acceleration of outer wall. Using a lower value can improve quality");
    EXPECT_DOUBLE_EQ(accel.default_value->getFloat(), 500);
    EXPECT_GT(accel.serialization_key_ordinal, ordinal("top_surface_acceleration"));

    for (const char *key : {"retract_lift_above", "retract_lift_below"}) {
        SCOPED_TRACE(key);
        const ConfigOptionDef &lift = def_of(key);
        EXPECT_EQ(lift.min, 0); // set only by the first addition
        EXPECT_EQ(lift.sidetext, "mm");
        EXPECT_EQ(lift.mode, comAdvanced);
        EXPECT_GT(lift.serialization_key_ordinal, ordinal("travel_slope"));
    }
    EXPECT_EQ(def_of("retract_lift_above").label, "Only lift Z above");
    EXPECT_EQ(def_of("retract_lift_below").tooltip,
              "If you set this to a positive value, Z lift will only take place below the specified absolute Z.");
}

TEST(PrintConfigDef, EveryDefinitionHasATechnology)
{
    for (const auto &[key, def] : table().options)
        EXPECT_TRUE(def.printer_technology == ptFFF || def.printer_technology == ptSLA ||
                    def.printer_technology == ptAny) << key;
    for (const char *key : {"printer_technology", "printable_area", "print_host", "preset_name", "preset_names"})
        EXPECT_EQ(def_of(key).printer_technology, ptAny) << key;
    for (const char *key : {"layer_height", "elefant_foot_compensation"})
        EXPECT_EQ(def_of(key).printer_technology, ptAny) << key;
    for (const char *key : {"reduce_crossing_wall", "nozzle_diameter", "filament_wipe", "min_bead_width"})
        EXPECT_EQ(def_of(key).printer_technology, ptFFF) << key;
    int sla = 0;
    for (const auto &[key, def] : table().options)
        sla += def.printer_technology == ptSLA;
    EXPECT_EQ(sla, 76);
    EXPECT_EQ(def_of("material_print_speed").printer_technology, ptSLA);
}

TEST(PrintConfigDef, DefaultsLieWithinTheirLimits)
{
    for (const auto &[key, def] : table().options) {
        for (double v : numeric_values(def.default_value.get())) {
            EXPECT_GE(v, double(def.min)) << key;
            EXPECT_LE(v, double(def.max)) << key;
        }
        // Unset bounds are the extremes of a 32-bit integer.
        EXPECT_LE(def.min, def.max) << key;
    }
    EXPECT_EQ(def_of("brim_width").min, 0);
    EXPECT_EQ(def_of("brim_width").max, 100);
    EXPECT_EQ(def_of("printable_height").max, 214700);
    EXPECT_EQ(def_of("hot_plate_temp_initial_layer").min, INT_MIN);
    EXPECT_EQ(def_of("hot_plate_temp_initial_layer").max, 300);
    EXPECT_EQ(def_of("cool_plate_temp_initial_layer").max, 120);
    EXPECT_EQ(def_of("reduce_crossing_wall").min, INT_MIN);
    EXPECT_EQ(def_of("reduce_crossing_wall").max, INT_MAX);
    EXPECT_EQ(def_of("filament_cooling_moves").min, INT_MIN);
    EXPECT_EQ(def_of("filament_cooling_moves").max, 20);
}

TEST(PrintConfigDef, EnumOptionsHaveValidDefaultsAndNameMaps)
{
    int enums = 0;
    for (const auto &[key, def] : table().options) {
        if (def.type != coEnum && def.type != coEnums)
            continue;
        ++enums;
        SCOPED_TRACE(key);
        ASSERT_NE(def.enum_keys_map, nullptr);
        ASSERT_NE(def.default_value.get(), nullptr);
        std::vector<int> values;
        if (def.type == coEnum)
            values.push_back(def.default_value->getInt());
        else if (def.nullable)
            values = static_cast<const ConfigOptionEnumsGenericNullable *>(def.default_value.get())->values;
        else
            values = static_cast<const ConfigOptionEnumsGeneric *>(def.default_value.get())->values;
        ASSERT_FALSE(values.empty());
        for (int v : values) {
            // The default names a value the option offers and the map knows.
            auto named = std::find_if(def.enum_keys_map->begin(), def.enum_keys_map->end(),
                                      [v](const auto &kv) { return kv.second == v; });
            ASSERT_NE(named, def.enum_keys_map->end());
            EXPECT_NE(std::find(def.enum_values.begin(), def.enum_values.end(), named->first),
                      def.enum_values.end()) << named->first;
        }
        // Every offered value is known to the map.
        for (const std::string &name : def.enum_values)
            EXPECT_EQ(def.enum_keys_map->count(name), 1u) << name;
        if (!def.enum_labels.empty()) {
            EXPECT_EQ(def.enum_labels.size(), def.enum_values.size());
        }
    }
    EXPECT_EQ(enums, 50);
}

// Defaults are written to presets and the command-line help as text, and
// read back from it.
TEST(PrintConfigDef, EveryDefaultRoundTripsThroughText)
{
    for (const auto &[key, def] : table().options) {
        if (def.default_value.get() == nullptr)
            continue;
        SCOPED_TRACE(key);
        std::string text;
        ASSERT_NO_THROW(text = def.default_value->serialize());
        std::unique_ptr<ConfigOption> back(def.create_default_option());
        ASSERT_TRUE(back->deserialize(text, false));
        EXPECT_EQ(back->serialize(), text);
    }
}

TEST(PrintConfigDef, EveryOptionHasALabelButTheBookkeepingOnes)
{
    const std::set<std::string> unlabelled = {
        "preset_name", "compatible_machine_expression_group", "compatible_process_expression_group",
        "different_settings_to_system", "print_compatible_printers", "filament_settings_id", "filament_ids",
        "fan_speedup_time", "inherits_group", "has_scarf_joint_seam", "print_settings_id", "printer_settings_id",
        "enable_long_retraction_when_cut", "enforce_support_layers", "travel_speed_z", "wipe_tower_x",
        "wipe_tower_y", "material_vendor", "material_correction", "material_correction_x",
        "material_correction_y", "material_correction_z", "sla_material_settings_id", "sla_print_settings_id",
    };
    for (const auto &[key, def] : table().options) {
        if (unlabelled.count(key))
            continue;
        // Machine limits carry a full label in place of the label.
        EXPECT_FALSE(def.label.empty() && def.full_label.empty()) << key;
    }
    EXPECT_EQ(def_of("machine_max_jerk_z").full_label, "Maximum jerk Z");
    EXPECT_EQ(def_of("machine_max_jerk_z").tooltip, "Maximum jerk of the Z axis");
    EXPECT_EQ(def_of("machine_max_speed_e").tooltip, "Maximum speed of E axis");

    EXPECT_EQ(def_of("machine_max_speed_e").get_full_label(), "Maximum speed E");
    EXPECT_EQ(def_of("cool_plate_temp").label, "Other layers");
    EXPECT_EQ(def_of("cool_plate_temp").get_full_label(), "Bed temperature");
    EXPECT_EQ(def_of("brim_width").get_full_label(), "Brim width"); // no full label: the label
}

TEST(PrintConfigDef, LookupIsExactAndCaseSensitive)
{
    EXPECT_NE(table().get("layer_height"), nullptr);
    EXPECT_EQ(table().get("Layer_height"), nullptr);
    EXPECT_EQ(table().get("layer_height "), nullptr);
    EXPECT_EQ(table().get("no_such_option"), nullptr);
    EXPECT_EQ(table().get(""), nullptr);
    EXPECT_EQ(def_of("required_nozzle_HRC").type, coInts);
    EXPECT_EQ(&print_config_def, &print_config_def_instance());
}

// A sample of exact texts and values from every block.
TEST(PrintConfigDef, SpotChecksOfTextsAndValues)
{
    const ConfigOptionDef &lh = def_of("layer_height");
    EXPECT_EQ(lh.label, "Layer height");
    EXPECT_EQ(lh.category, "Quality");
    EXPECT_EQ(lh.sidetext, "mm");
    EXPECT_EQ(lh.tooltip, "Slicing height for each layer. Smaller layer height means more accurate and more printing time");
    EXPECT_DOUBLE_EQ(lh.default_value->getFloat(), 0.2);

    EXPECT_EQ(def_of("printhost_authorization_type").enum_labels, (std::vector<std::string>{"API key", "HTTP digest"}));
    EXPECT_EQ(def_of("vdl_use_printhost").cli, "~~~noCLI");
    EXPECT_EQ(def_of("printhost_port").gui_type, ConfigOptionDef::GUIType::select_only);

    const ConfigOptionDef &bed = def_of("curr_bed_type");
    EXPECT_EQ(bed.enum_values, (std::vector<std::string>{"Reda Rudav", "Engineering Plate", "High Temp Plate",
                                                         "Textured PEI Plate", "Textured Reda Rudav", "Deviveviv Plate"}));
    EXPECT_EQ(bed.enum_labels.back(), "Reda Rudav (DevivEviv)");
    EXPECT_EQ(bed.default_value->getInt(), 1);
    EXPECT_EQ(def_of("cool_plate_temp").full_label, "Bed temperature");
    EXPECT_EQ(def_of("deviveviv_plate_temp_initial_layer").tooltip,
              "Bed temperature of the initial layer. Value 0 means the filament does not support to print on the "
              "Reda Rudav DevivEviv");
    EXPECT_DOUBLE_EQ(def_of("max_travel_detour_distance").max_literal, 1000);
    EXPECT_EQ(def_of("min_width_top_surface").ratio_over, "inner_wall_line_width");
    EXPECT_DOUBLE_EQ(def_of("min_width_top_surface").max_literal, 15);
    EXPECT_EQ(def_of("gap_fill_target").tooltip.substr(0, 61), "Enables gap fill for the selected solid surfaces. The minimum");

    EXPECT_EQ(def_of("overhang_2_4_speed").label, "[25%, 50%)");
    EXPECT_EQ(def_of("overhang_2_4_speed").ratio_over, "outer_wall_speed");
    EXPECT_EQ(def_of("brim_type").enum_labels,
              (std::vector<std::string>{"Auto", "Mouse ear", "Painted", "Outer brim only", "Inner brim only",
                                        "Outer and inner brim", "No-brim"}));
    EXPECT_EQ(def_of("compatible_prints").cli, "~~~noCLI");

    EXPECT_EQ(static_cast<const ConfigOptionString *>(def_of("machine_end_gcode").default_value.get())->value,
              "M104 S0 ; turn off temperature\nG28 X0  ; home X axis\nM84     ; disable motors\n");
    EXPECT_EQ(def_of("bottom_surface_pattern").enum_values, def_of("top_surface_pattern").enum_values);
    EXPECT_EQ(def_of("internal_solid_infill_pattern").enum_labels, def_of("top_surface_pattern").enum_labels);
    EXPECT_EQ(def_of("top_surface_pattern").default_value->getInt(), 12);
    EXPECT_EQ(def_of("bottom_surface_pattern").default_value->getInt(), 11);
    EXPECT_EQ(def_of("extruder").default_value.get(), nullptr);
    EXPECT_EQ(def_of("extruder").enum_labels, (std::vector<std::string>{"default", "1", "2", "3", "4"}));
    EXPECT_TRUE(def_of("extruder").enum_values.empty());

    EXPECT_EQ(def_of("filament_type").enum_values.size(), 36u);
    EXPECT_EQ(def_of("filament_type").gui_flags, "show_value");
    EXPECT_EQ(def_of("filament_colour").default_value->serialize(), "#F2754E");
    EXPECT_EQ(def_of("filament_ids").default_value->serialize(), "");

    EXPECT_EQ(def_of("sparse_infill_pattern").enum_values.size(), 21u);
    EXPECT_EQ(def_of("sparse_infill_pattern").default_value->getInt(), 22);
    EXPECT_EQ(def_of("accel_to_decel_factor").tooltip,
              "Klipper's max_accel_to_decel will be adjusted to this %% of acceleration");
    EXPECT_EQ(def_of("infill_anchor_max").enum_labels.front(), "0 (Simple connect)");

    EXPECT_EQ(def_of("gcode_flavor").enum_labels,
              (std::vector<std::string>{"Marlin(legacy)", "Klipper", "RepRapFirmware", "Marlin 2"}));
    EXPECT_EQ(static_cast<const ConfigOptionPoint *>(def_of("best_object_pos").default_value.get())->value,
              ConfigPoint2(0.5, 0.5));

    EXPECT_EQ(def_of("ironing_pattern").enum_values, (std::vector<std::string>{"concentric", "zig-zag"}));
    EXPECT_EQ(def_of("small_area_infill_flow_compensation_model").gui_flags, "serialized");

    EXPECT_EQ(def_of("host_type").default_value->getInt(), 2);
    EXPECT_EQ(def_of("inner_wall_speed").aliases, (std::vector<std::string>{"perimeter_feed_rate"}));
    EXPECT_TRUE(def_of("start_end_points").readonly);

    EXPECT_EQ(def_of("support_style").enum_values[3], "organic");
    EXPECT_EQ(def_of("support_interface_bottom_layers").enum_labels.front(), "Same as top");
    EXPECT_EQ(def_of("tree_support_adaptive_layer_height").tooltip,
              "Enabling this option means the height of  tree support layer except the first will be automatically "
              "calculated ");

    EXPECT_EQ(def_of("thumbnails_format").enum_labels[3], "BTT TT");
    EXPECT_EQ(def_of("nozzle_temperature").full_label, "Nozzle temperature");
    EXPECT_EQ(def_of("idle_temperature").min, 0);

    EXPECT_EQ(def_of("material_type").enum_values,
              (std::vector<std::string>{"Tough", "Flexible", "Casting", "Dental", "Heat-resistant"}));
    EXPECT_EQ(def_of("display_width").label, " ");
    EXPECT_EQ(def_of("material_vendor").tooltip, "");
    EXPECT_EQ(def_of("support_pillar_connection_mode").default_value->getInt(), 2);
}

TEST(PrintConfigDef, FilamentOverridesAreNullableCopiesOfThePrinterOptions)
{
    static const char *const sources[] = {
        "retraction_length", "z_hop", "z_hop_types", "retract_lift_above", "retract_lift_below",
        "retract_lift_enforce", "retraction_speed", "deretraction_speed", "retract_restart_extra",
        "retraction_minimum_travel", "wipe_distance", "retract_when_changing_layer", "retract_on_top_layer",
        "wipe", "retract_before_wipe", "retract_after_wipe", "long_retractions_when_cut",
        "retraction_distances_when_cut",
    };
    const std::set<std::string> simple = {"retraction_length", "z_hop", "long_retractions_when_cut",
                                          "retraction_distances_when_cut"};
    for (const char *key : sources) {
        SCOPED_TRACE(key);
        const ConfigOptionDef &src = def_of(key);
        const ConfigOptionDef &copy = def_of(std::string("filament_") + key);
        EXPECT_TRUE(copy.nullable);
        EXPECT_EQ(copy.type, src.type);
        EXPECT_EQ(copy.label, src.label);
        EXPECT_EQ(copy.full_label, src.full_label);
        EXPECT_EQ(copy.tooltip, src.tooltip);
        EXPECT_EQ(copy.sidetext, src.sidetext);
        EXPECT_EQ(copy.enum_values, src.enum_values);
        EXPECT_EQ(copy.enum_keys_map, src.enum_keys_map);
        EXPECT_EQ(copy.min, src.min);
        EXPECT_EQ(copy.max, src.max);
        EXPECT_TRUE(copy.category.empty());
        EXPECT_TRUE(copy.ratio_over.empty());
        EXPECT_EQ(copy.gui_type, ConfigOptionDef::GUIType::undefined);
        EXPECT_EQ(copy.mode, simple.count(key) ? comSimple : comAdvanced);
        ASSERT_NE(copy.default_value.get(), nullptr);
        EXPECT_TRUE(copy.default_value->nullable());
        EXPECT_EQ(copy.default_value->serialize(), src.default_value->serialize());
    }
    // The enum copies get the name map only when a value is made from the definition.
    std::unique_ptr<ConfigOption> hop(def_of("filament_z_hop_types").create_default_option());
    EXPECT_TRUE(hop->nullable());
    EXPECT_EQ(hop->serialize(), "Slope Lift");
    EXPECT_EQ(def_of("filament_retraction_distances_when_cut").min, 10);
    EXPECT_EQ(def_of("filament_retraction_distances_when_cut").max, 18);
}

TEST(PrintConfigDef, ExtruderKeyListsNameOptionsOfTheTable)
{
    const auto &keys = table().extruder_option_keys();
    ASSERT_TRUE(KerfaTest::MatchesGoldenKeys(keys, "config/extruder_option_keys.txt"));
    EXPECT_EQ(keys.front(), "nozzle_diameter");
    EXPECT_EQ(keys.back(), "long_retractions_when_cut");
    for (const auto &k : keys)
        EXPECT_NE(table().get(k), nullptr) << k;

    const auto &retract = table().extruder_retract_keys();
    ASSERT_TRUE(KerfaTest::MatchesGoldenKeys(retract, "config/extruder_retract_keys.txt"));
    for (size_t i = 1; i < retract.size(); ++i)
        EXPECT_LT(retract[i - 1], retract[i]);
    for (const auto &k : retract) {
        EXPECT_NE(table().get(k), nullptr) << k;
        EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end()) << k;
    }
    EXPECT_TRUE(std::binary_search(retract.begin(), retract.end(), std::string("wipe")));
    EXPECT_FALSE(std::binary_search(retract.begin(), retract.end(), std::string("wipe_speed")));
    EXPECT_TRUE(table().filament_option_keys().empty());
    EXPECT_TRUE(table().filament_retract_keys().empty());
}

TEST(PrintConfigDef, FilamentKeyListsWhenFilled)
{
    PrintConfigDef own;
    own.init_filament_option_keys();
    EXPECT_TRUE(KerfaTest::MatchesGoldenKeys(own.filament_option_keys(), "config/filament_option_keys.txt"));
    const auto &retract = own.filament_retract_keys();
    ASSERT_TRUE(KerfaTest::MatchesGoldenKeys(retract, "config/filament_retract_keys.txt"));
    EXPECT_TRUE(std::is_sorted(retract.begin(), retract.end()));
    EXPECT_FALSE(std::binary_search(retract.begin(), retract.end(), std::string("travel_slope")));
    for (const auto &k : own.filament_option_keys())
        EXPECT_NE(own.get(k), nullptr) << k;
}

TEST(PrintConfigDef, SecretsAreMarked)
{
    std::set<std::string> secret;
    for (const auto &[key, def] : table().options)
        if (def.secret)
            secret.insert(key);
    EXPECT_EQ(secret, (std::set<std::string>{"printhost_apikey", "printhost_password", "printhost_user"}));
}

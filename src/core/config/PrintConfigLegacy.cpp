// Conversion of keys and values written by older versions and related
// programs into the current option table.

#include "core/config/PrintConfig.hpp"
#include "core/config/PrintConfigDef.hpp"
#include "core/config/GCodeThumbnails.hpp"

#include <boost/format.hpp>

#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Kerfa {

namespace {

// Keys that only changed their name.
const std::unordered_map<std::string_view, std::string_view> &renamed_keys()
{
    static const std::unordered_map<std::string_view, std::string_view> renames = {
        {"enable_wipe_tower", "enable_prime_tower"},
        {"wipe_tower_width", "prime_tower_width"},
        {"wiping_volume", "prime_volume"},
        {"wipe_tower_brim_width", "prime_tower_brim_width"},
        {"tool_change_gcode", "change_filament_gcode"},
        {"bridge_fan_speed", "overhang_fan_speed"},
        {"infill_extruder", "sparse_infill_filament"},
        {"solid_infill_extruder", "solid_infill_filament"},
        {"perimeter_extruder", "wall_filament"},
        {"wipe_tower_extruder", "wipe_tower_filament"},
        {"support_material_extruder", "support_filament"},
        {"support_material_interface_extruder", "support_interface_filament"},
        {"support_material_angle", "support_angle"},
        {"support_material_enforce_layers", "enforce_support_layers"},
    };
    return renames;
}

// Keys of settings that no longer exist; their values are dropped.
const std::unordered_set<std::string_view> &obsolete_keys()
{
    static const std::unordered_set<std::string_view> keys = {
        "acceleration", "scale", "rotate", "duplicate", "duplicate_grid", "bed_size", "print_center", "g0",
        "wipe_tower_per_color_wipe", "support_sharp_tails", "support_remove_small_overhangs", "support_with_sheath",
        "tree_support_collision_resolution", "tree_support_with_infill", "max_volumetric_speed", "max_print_speed",
        "support_closing_radius", "remove_freq_sweep", "remove_bed_leveling", "remove_extrusion_calibration",
        "support_transition_line_width", "support_transition_speed", "bed_temperature",
        "bed_temperature_initial_layer", "can_switch_nozzle_type", "can_add_auxiliary_fan", "extra_flush_volume",
        "spaghetti_detector", "adaptive_layer_height", "z_hop_type", "z_lift_type", "bed_temperature_difference",
        "long_retraction_when_cut", "retraction_distance_when_cut", "extruder_type",
        "internal_bridge_support_thickness", "extruder_clearance_max_radius", "top_area_threshold",
        "reduce_wall_solid_infill", "filament_load_time", "filament_unload_time", "smooth_coefficient",
        "overhang_totally_speed", "silent_mode",
    };
    return keys;
}

// A key the table accepts: a definition of its own, or an older name that a
// definition lists among its aliases (the setter resolves those).
bool is_known_key(const std::string &key)
{
    const PrintConfigDef &def = print_config_def_instance();
    if (def.get(key) != nullptr)
        return true;
    static const std::unordered_set<std::string> aliases = [&def] {
        std::unordered_set<std::string> out;
        for (const auto &[name, optdef] : def.options)
            out.insert(optdef.aliases.begin(), optdef.aliases.end());
        return out;
    }();
    return aliases.count(key) > 0;
}

// The option lists named in `different_settings_to_system` follow the keys
// they name. The value is a string list whose elements are ";"-separated key
// lists; an element here is any run between ";", '"', start and end.
void convert_key_lists(std::string &value)
{
    std::string bare;
    bare.reserve(value.size());
    for (char c : value)
        if (c != '"')
            bare += c;

    std::unordered_map<std::string, std::string> changed;
    size_t start = 0;
    for (;;) {
        const size_t end = bare.find(';', start);
        std::string element = bare.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (changed.find(element) == changed.end()) {
            std::string key = element;
            std::string no_value;
            PrintConfigDef::handle_legacy(key, no_value);
            if (key != element)
                changed.emplace(element, key);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (changed.empty())
        return;

    // One pass over the original text, so that replaced text is never
    // matched again.
    std::string out;
    out.reserve(value.size());
    size_t i = 0;
    while (i <= value.size()) {
        size_t j = i;
        while (j < value.size() && value[j] != ';' && value[j] != '"')
            ++j;
        const std::string element = value.substr(i, j - i);
        auto it = changed.find(element);
        out += it == changed.end() ? element : it->second;
        if (j == value.size())
            break;
        out += value[j];
        i = j + 1;
    }
    value = std::move(out);
}

// One rule of the conversion table; at most one applies.
void convert_key_value(std::string &key, std::string &value)
{
    if (auto it = renamed_keys().find(key); it != renamed_keys().end()) {
        key = it->second;
        return;
    }

    static const std::array<std::string_view, 7> no_percent_keys = {
        "initial_layer_print_height", "initial_layer_speed", "internal_solid_infill_speed", "top_surface_speed",
        "support_interface_speed",    "outer_wall_speed",    "support_object_xy_distance",
    };
    for (std::string_view k : no_percent_keys)
        if (key == k && value.find('%') != std::string::npos) {
            key.clear();
            return;
        }

    static const std::array<std::pair<std::string_view, std::string_view>, 5> renames_2 = {{
        {"inherits_cummulative", "inherits_group"},
        {"compatible_printers_condition_cummulative", "compatible_machine_expression_group"},
        {"compatible_prints_condition_cummulative", "compatible_process_expression_group"},
        {"cooling", "slow_down_for_layer_cooling"},
        {"timelapse_no_toolhead", "timelapse_type"},
    }};
    for (const auto &[from, to] : renames_2)
        if (key == from) {
            key = to;
            return;
        }

    if (key == "timelapse_type" && value == "2") {
        value = "0";
        return;
    }
    if (key == "support_type") {
        if (value == "normal") {
            value = "normal(manual)";
            return;
        }
        if (value == "tree") {
            value = "tree(manual)";
            return;
        }
        if (value == "hybrid(auto)") {
            value = "tree(auto)";
            return;
        }
    }
    if (key == "support_base_pattern" && value == "none") {
        value = "hollow";
        return;
    }
    if (key == "different_settings_to_system") {
        convert_key_lists(value);
        return;
    }
    if (key == "overhang_fan_threshold" && value == "5%") {
        value = "10%";
        return;
    }
    if (key == "wall_infill_order") {
        key = "wall_sequence";
        if (value == "inner wall/outer wall/infill" || value == "infill/inner wall/outer wall")
            value = "inner wall/outer wall";
        else if (value == "outer wall/inner wall/infill" || value == "infill/outer wall/inner wall")
            value = "outer wall/inner wall";
        else if (value == "inner-outer-inner wall/infill")
            value = "inner-outer-inner wall";
        return;
    }
    if (key == "ensure_vertical_shell_thickness") {
        if (value == "1") {
            value = "ensure_all";
            return;
        }
        if (value == "0") {
            value = "ensure_moderate";
            return;
        }
    }

    static const std::array<std::pair<std::string_view, std::string_view>, 4> renames_10 = {{
        {"sparse_infill_anchor", "infill_anchor"},
        {"sparse_infill_anchor_max", "infill_anchor_max"},
        {"chamber_temperatures", "chamber_temperature"},
        {"thumbnail_size", "thumbnails"},
    }};
    for (const auto &[from, to] : renames_10)
        if (key == from) {
            key = to;
            return;
        }

    if (key == "top_one_wall_type" && value != "none") {
        key = "only_one_wall_top";
        value = "1";
        return;
    }
    if (key == "prime_tower_rib_wall") {
        if (value == "1") {
            key = "wipe_tower_wall_type";
            value = "rib";
        } else
            key.clear();
        return;
    }

    static const std::array<std::pair<std::string_view, std::string_view>, 5> renames_13 = {{
        {"prime_tower_extra_rib_length", "wipe_tower_extra_rib_length"},
        {"prime_tower_rib_width", "wipe_tower_rib_width"},
        {"initial_layer_flow_ratio", "bottom_solid_infill_flow_ratio"},
        {"ironing_direction", "ironing_angle"},
        {"counterbole_hole_bridging", "counterbore_hole_bridging"},
    }};
    for (const auto &[from, to] : renames_13)
        if (key == from) {
            key = to;
            return;
        }

    if (key == "draft_shield" && value == "limited") {
        value = "disabled";
        return;
    }
    if (key == "overhang_speed_classic") {
        value = "0";
        return;
    }
}

// Rewrites the thumbnail list with an explicit format on every entry; the
// format of entries without one comes from the old separate format option.
void convert_thumbnails(DynamicPrintConfig &config)
{
    const auto *thumbnails = config.option<ConfigOptionString>("thumbnails");
    if (thumbnails == nullptr)
        return;

    std::string default_ext;
    if (const ConfigOption *format = config.option("thumbnails_format"); format != nullptr && format->type() == coEnum) {
        const ConfigOptionDef *def = print_config_def_instance().get("thumbnails_format");
        const int idx = format->getInt();
        if (def != nullptr && idx >= 0 && size_t(idx) < def->enum_values.size())
            default_ext = def->enum_values[size_t(idx)];
    }

    const auto [list, errors] = GCodeThumbnails::make_and_check_thumbnail_list(thumbnails->value, default_ext);
    if (errors.any())
        throw BadOptionValueException(
            "\n" + (boost::format("Invalid value provided for parameter %1%: %2%") % "thumbnails" % thumbnails->value).str() +
            GCodeThumbnails::get_error_string(errors));
    if (list.empty())
        return;

    std::string text;
    for (const auto &[format, size] : list)
        text += (boost::format("%1%x%2%/%3%, ") % size.x() % size.y() % enum_to_name(format)).str();
    text.resize(text.size() - 2);
    config.set_key_value("thumbnails", new ConfigOptionString(text));
}

// Older files carry no flag telling whether the purge matrix was edited: it
// was, when any value off the diagonal differs from the stock 140.
void derive_custom_matrix_flag(DynamicPrintConfig &config)
{
    const auto *matrix = dynamic_cast<const ConfigOptionVector<double> *>(config.option("wiping_volumes_matrix"));
    if (matrix == nullptr || config.option("wiping_volumes_use_custom_matrix") != nullptr)
        return;
    const std::vector<double> &values = matrix->values;
    bool custom = false;
    if (!values.empty()) {
        const size_t side = size_t(std::sqrt(double(values.size())) + 0.5);
        for (size_t i = 0; i < values.size() && !custom; ++i)
            if (i / side != i % side && std::abs(values[i] - 140.) >= 1e-4)
                custom = true;
    }
    config.set_key_value("wiping_volumes_use_custom_matrix", new ConfigOptionBool(custom));
}

} // namespace

void PrintConfigDef::handle_legacy(t_config_option_key &opt_key, std::string &value)
{
    convert_key_value(opt_key, value);
    if (!opt_key.empty() && obsolete_keys().count(opt_key) > 0)
        opt_key.clear();
    if (!opt_key.empty() && !is_known_key(opt_key))
        opt_key.clear();
}

void PrintConfigDef::handle_legacy_composite(DynamicPrintConfig &config)
{
    // The thumbnails first: when they fail, nothing has been changed yet.
    convert_thumbnails(config);
    derive_custom_matrix_flag(config);
}

void handle_legacy_sla(DynamicPrintConfig &config)
{
    for (const char *key : {"relative_correction", "material_correction"}) {
        const auto *correction = config.option<ConfigOptionFloats>(key);
        // A list from a file may be short: one value is a uniform correction,
        // an empty list adds nothing.
        if (correction == nullptr || correction->values.empty())
            continue;
        const std::vector<double> &values = correction->values;
        const double xy = values.front();
        const double z = values.size() >= 2 ? values[1] : values.front();
        const std::string base = key;
        if (config.option(base + "_x") == nullptr)
            config.set_key_value(base + "_x", new ConfigOptionFloat(xy));
        if (config.option(base + "_y") == nullptr)
            config.set_key_value(base + "_y", new ConfigOptionFloat(xy));
        if (config.option(base + "_z") == nullptr)
            config.set_key_value(base + "_z", new ConfigOptionFloat(z));
    }
}

} // namespace Kerfa

#include "core/print/PrintInvalidation.hpp"

#include <unordered_map>

namespace Kerfa {

namespace {

constexpr std::string_view gcode_keys[] = {
    "additional_cooling_fan_speed", "reduce_crossing_wall", "max_travel_detour_distance", "printable_area",
    "bed_exclude_area", "thumbnail_size", "before_layer_change_gcode", "enable_pressure_advance", "pressure_advance",
    "enable_overhang_bridge_fan", "overhang_fan_speed", "overhang_fan_threshold", "slow_down_for_layer_cooling",
    "default_acceleration", "deretraction_speed", "close_fan_the_first_x_layers", "machine_end_gcode",
    "printing_by_object_gcode", "filament_end_gcode", "post_process", "extruder_clearance_height_to_rod",
    "extruder_clearance_height_to_lid", "extruder_clearance_radius", "nozzle_height", "extruder_colour",
    "extruder_offset", "filament_flow_ratio", "reduce_fan_stop_start_freq", "dont_slow_down_outer_wall",
    "fan_cooling_layer_time", "full_fan_speed_layer", "fan_kickstart", "fan_speedup_overhangs", "fan_speedup_time",
    "filament_colour", "default_filament_colour", "filament_diameter", "filament_density", "filament_cost",
    "filament_notes", "outer_wall_acceleration", "inner_wall_acceleration", "initial_layer_acceleration",
    "top_surface_acceleration", "bridge_acceleration", "travel_acceleration", "sparse_infill_acceleration",
    "internal_solid_infill_acceleration", "deviveviv_plate_temp_initial_layer", "cool_plate_temp_initial_layer",
    "textured_cool_plate_temp_initial_layer", "eng_plate_temp_initial_layer", "hot_plate_temp_initial_layer",
    "textured_plate_temp_initial_layer", "gcode_add_line_number", "layer_change_gcode", "time_lapse_gcode",
    "fan_min_speed", "fan_max_speed", "printable_height", "slow_down_min_speed",
    "max_volumetric_extrusion_rate_slope", "max_volumetric_extrusion_rate_slope_segment_length",
    "extrusion_rate_smoothing_external_perimeter_only", "reduce_infill_retraction", "filename_format",
    "retraction_minimum_travel", "retract_before_wipe", "retract_after_wipe", "retract_when_changing_layer",
    "retract_on_top_layer", "retraction_length", "retract_length_toolchange", "z_hop", "travel_slope",
    "retract_lift_above", "retract_lift_below", "retract_lift_enforce", "retract_restart_extra",
    "retract_restart_extra_toolchange", "retraction_speed", "use_firmware_retraction", "slow_down_layer_time",
    "standby_temperature_delta", "preheat_time", "preheat_steps", "machine_start_gcode", "filament_start_gcode",
    "change_filament_gcode", "wipe", "wipe_distance", "curr_bed_type", "nozzle_volume", "nozzle_hrc",
    "required_nozzle_HRC", "upward_compatible_machine", "is_infill_first", "chamber_temperature", "thumbnails",
    "thumbnails_format", "seam_gap", "role_based_wipe_speed", "wipe_speed", "use_relative_e_distances",
    "accel_to_decel_enable", "accel_to_decel_factor", "wipe_on_loops", "gcode_comments", "gcode_label_objects",
    "exclude_object", "support_material_interface_fan_speed", "internal_bridge_fan_speed",
    "single_extruder_multi_material_priming", "activate_air_filtration", "during_print_exhaust_fan_speed",
    "complete_print_exhaust_fan_speed", "activate_chamber_temp_control", "manual_filament_change", "disable_m73",
    "enable_long_retraction_when_cut", "long_retractions_when_cut", "retraction_distances_when_cut",
    "filament_long_retractions_when_cut", "filament_retraction_distances_when_cut",
};
constexpr std::string_view skirt_brim_keys[] = {
    "skirt_type", "skirt_loops", "skirt_speed", "skirt_height", "min_skirt_length", "single_loop_draft_shield",
    "draft_shield", "skirt_distance", "skirt_start_angle", "ooze_prevention", "wipe_tower_x", "wipe_tower_y",
    "wipe_tower_rotation_angle",
};
constexpr std::string_view slice_keys[] = {
    "initial_layer_print_height", "nozzle_diameter", "filament_shrink", "filament_shrinkage_compensation_z",
    "resolution", "precise_z_height", "spiral_mode",
};
constexpr std::string_view wipe_tower_keys[] = {
    "print_sequence", "filament_type", "nozzle_temperature_initial_layer", "filament_minimal_purge_on_wipe_tower",
    "filament_max_volumetric_speed", "filament_loading_speed", "filament_loading_speed_start",
    "filament_unloading_speed", "filament_unloading_speed_start", "filament_toolchange_delay",
    "filament_cooling_moves", "filament_stamping_loading_speed", "filament_stamping_distance",
    "filament_cooling_initial_speed", "filament_cooling_final_speed", "filament_ramming_parameters",
    "filament_multitool_ramming", "filament_multitool_ramming_volume", "filament_multitool_ramming_flow",
    "gcode_flavor", "single_extruder_multi_material", "nozzle_temperature", "hot_bed_divide", "idex_mode",
    "deviveviv_plate_temp", "cool_plate_temp", "textured_cool_plate_temp", "eng_plate_temp", "hot_plate_temp",
    "textured_plate_temp", "enable_prime_tower", "prime_tower_width", "prime_tower_brim_width",
    "first_layer_print_sequence", "other_layers_print_sequence", "print_mode", "render_mode",
    "other_layers_print_sequence_nums", "wipe_tower_bridging", "wipe_tower_extra_flow",
    "wipe_tower_no_sparse_layers", "flush_volumes_matrix", "prime_volume", "uniform_prime_tower_wipe",
    "flush_into_infill", "flush_into_support", "initial_layer_infill_speed", "travel_speed", "travel_speed_z",
    "initial_layer_speed", "initial_layer_travel_speed", "slow_down_layers", "idle_temperature",
    "wipe_tower_cone_angle", "wipe_tower_wall_type", "wipe_tower_extra_rib_length", "wipe_tower_rib_width",
    "wipe_tower_extra_spacing", "wipe_tower_max_purge_speed", "wipe_tower_filament", "wiping_volumes_extruders",
    "enable_filament_ramming", "purge_in_prime_tower", "z_offset", "support_multi_bed_types",
};
constexpr std::string_view support_filament_keys[] = {
    "filament_soluble", "filament_is_support", "independent_support_layer_height",
};
constexpr std::string_view wall_keys[] = {
    "initial_layer_line_width", "min_layer_height", "max_layer_height", "enable_arc_fitting", "print_order",
    "wall_sequence",
};

struct KeyGroup
{
    const std::string_view *begin;
    const std::string_view *end;
    ConfigKeySteps steps;
};

const std::vector<KeyGroup> &key_groups()
{
    using PS = PrintStep;
    using OS = PrintObjectStep;
    static const std::vector<KeyGroup> groups = {
        { std::begin(gcode_keys), std::end(gcode_keys), { { PS::GCodeExport }, {} } },
        { std::begin(skirt_brim_keys), std::end(skirt_brim_keys), { { PS::SkirtBrim }, {} } },
        { std::begin(slice_keys), std::end(slice_keys), { {}, { OS::Slice } } },
        { std::begin(wipe_tower_keys), std::end(wipe_tower_keys), { { PS::WipeTower, PS::SkirtBrim }, {} } },
        { std::begin(support_filament_keys), std::end(support_filament_keys),
          { { PS::WipeTower }, { OS::Support, OS::SimplifySupport } } },
        { std::begin(wall_keys), std::end(wall_keys),
          { { PS::SkirtBrim },
            { OS::Perimeters, OS::CurledExtrusions, OS::Infill, OS::Support, OS::SimplifyWalls, OS::SimplifyInfill,
              OS::SimplifySupport } } },
    };
    return groups;
}

// The lift key has a group of its own.
const ConfigKeySteps &lift_steps()
{
    static const ConfigKeySteps steps { {}, { PrintObjectStep::OverhangsForLift } };
    return steps;
}

const std::unordered_map<std::string_view, const ConfigKeySteps *> &key_index()
{
    static const auto index = []() {
        std::unordered_map<std::string_view, const ConfigKeySteps *> map;
        for (const KeyGroup &g : key_groups())
            for (const std::string_view *k = g.begin; k != g.end; ++k)
                map.emplace(*k, &g.steps);
        map.emplace("z_hop_types", &lift_steps());
        return map;
    }();
    return index;
}

} // namespace

const ConfigKeySteps *print_config_key_steps(std::string_view opt_key)
{
    const auto &index = key_index();
    auto it = index.find(opt_key);
    return it == index.end() ? nullptr : it->second;
}

std::vector<std::string_view> print_config_invalidation_keys()
{
    std::vector<std::string_view> keys;
    for (const KeyGroup &g : key_groups())
        keys.insert(keys.end(), g.begin, g.end);
    keys.emplace_back("z_hop_types");
    return keys;
}

} // namespace Kerfa

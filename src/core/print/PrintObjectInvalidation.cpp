// Which changed option keys make which steps of a print object stale.

#include "core/config/Config.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Kerfa {

namespace {

// What a group of keys does. Groups are tested in table order; a key listed in
// several groups counts only in the first.
enum class KeyRule {
    Support,              // support; "brim_type" to or from outer-only also walls
    Perimeters,
    Slice,
    EnableSupport,        // support, and slicing when the support touches the object
    PrepareInfill,
    Infill,
    InfillDensity,        // fill preparation; walls too when the density reaches 0 or 100 %
    PerimetersPrepareInfill,
    PerimetersSupport,
    BridgeFlow,           // walls, infill and support when the support keeps a gap
    GCodeExport,          // only the print's export
    WipeTowerGCodeExport, // only the print's purge tower and export
};

struct KeyGroup
{
    KeyRule rule;
    std::vector<std::string_view> keys;
};

const std::vector<KeyGroup> &key_groups()
{
    static const std::vector<KeyGroup> groups = {
        { KeyRule::Support,
          { "brim_width", "brim_object_gap", "brim_type", "brim_ears_max_angle", "brim_ears_detection_length", "outer_wall_speed",
            "small_perimeter_speed", "small_perimeter_threshold", "sparse_infill_speed", "inner_wall_speed", "support_speed",
            "internal_solid_infill_speed", "top_surface_speed" } },
        { KeyRule::Perimeters,
          { "wall_loops", "alternate_extra_wall", "top_one_wall_type", "min_width_top_surface", "only_one_wall_first_layer",
            "extra_perimeters_on_overhangs", "detect_overhang_wall", "initial_layer_line_width", "inner_wall_line_width",
            "infill_wall_overlap", "top_bottom_infill_wall_overlap", "seam_gap", "role_based_wipe_speed", "wipe_on_loops",
            "wipe_speed" } },
        { KeyRule::Slice, { "small_area_infill_flow_compensation_model" } },
        { KeyRule::Perimeters, { "gap_infill_speed", "filter_out_gap_fill" } },
        { KeyRule::Slice,
          { "layer_height", "mmu_segmented_region_max_width", "mmu_segmented_region_interlocking_depth", "raft_layers",
            "raft_contact_distance", "slice_closing_radius", "slicing_mode", "slowdown_for_curled_perimeters",
            "make_overhang_printable", "make_overhang_printable_angle", "make_overhang_printable_hole_size", "interlocking_beam",
            "interlocking_orientation", "interlocking_beam_layer_count", "interlocking_depth", "interlocking_boundary_avoidance",
            "interlocking_beam_width" } },
        { KeyRule::Slice,
          { "elefant_foot_compensation", "elefant_foot_compensation_layers", "support_top_z_distance", "support_bottom_z_distance",
            "xy_hole_compensation", "xy_contour_compensation", "support_type", "bridge_no_support", "max_bridge_length",
            "support_interface_top_layers", "support_critical_regions_only", "hole_to_polyhole", "hole_to_polyhole_threshold",
            "hole_to_polyhole_twisted" } },
        { KeyRule::EnableSupport, { "enable_support" } },
        { KeyRule::Support,
          { "support_angle", "support_on_build_plate_only", "support_remove_small_overhang", "enforce_support_layers",
            "support_filament", "support_line_width", "support_interface_bottom_layers", "support_interface_pattern",
            "support_interface_loop_pattern", "support_interface_filament", "support_interface_not_for_body",
            "support_interface_spacing", "support_bottom_interface_spacing", "support_base_pattern", "support_style",
            "support_object_xy_distance", "support_object_first_layer_gap", "support_base_pattern_spacing", "support_expansion",
            "support_threshold_angle", "support_threshold_overlap", "raft_expansion", "raft_first_layer_density",
            "raft_first_layer_expansion", "tree_support_adaptive_layer_height", "tree_support_auto_brim",
            "tree_support_brim_width", "tree_support_top_rate", "tree_support_branch_distance",
            "tree_support_branch_distance_organic", "tree_support_tip_diameter", "tree_support_branch_diameter",
            "tree_support_branch_diameter_organic", "tree_support_branch_diameter_angle", "tree_support_branch_angle",
            "tree_support_branch_angle_organic", "tree_support_angle_slow", "tree_support_wall_count" } },
        { KeyRule::Slice, { "bottom_shell_layers", "top_shell_layers" } },
        { KeyRule::PrepareInfill,
          { "interface_shells", "infill_combination", "infill_combination_max_layer_height", "bottom_shell_thickness",
            "top_shell_thickness", "minimum_sparse_infill_area", "sparse_infill_filament", "solid_infill_filament",
            "sparse_infill_line_width", "infill_direction", "solid_infill_direction", "rotate_solid_infill_direction",
            "ensure_vertical_shell_thickness", "bridge_angle", "internal_bridge_angle", "bridge_density",
            "internal_bridge_density" } },
        { KeyRule::Infill,
          { "top_surface_pattern", "bottom_surface_pattern", "internal_solid_infill_pattern", "external_fill_link_max_length",
            "infill_anchor", "infill_anchor_max", "top_surface_line_width", "small_area_infill_flow_compensation",
            "lattice_angle_1", "lattice_angle_2", "infill_shift_step", "symmetric_infill_y_axis" } },
        { KeyRule::PrepareInfill, { "sparse_infill_pattern" } },
        { KeyRule::InfillDensity, { "sparse_infill_density" } },
        { KeyRule::PerimetersPrepareInfill, { "internal_solid_infill_line_width" } },
        { KeyRule::PerimetersSupport,
          { "outer_wall_line_width", "wall_filament", "fuzzy_skin", "fuzzy_skin_thickness", "fuzzy_skin_point_distance",
            "fuzzy_skin_first_layer", "fuzzy_skin_noise_type", "fuzzy_skin_scale", "fuzzy_skin_octaves",
            "fuzzy_skin_persistence", "overhang_reverse", "overhang_reverse_internal_only", "overhang_reverse_threshold",
            "wall_direction", "enable_overhang_speed", "detect_thin_wall", "precise_outer_wall", "overhang_speed_classic" } },
        { KeyRule::BridgeFlow, { "bridge_flow", "internal_bridge_flow" } },
        { KeyRule::Slice,
          { "wall_generator", "wall_transition_length", "wall_transition_filter_deviation", "wall_transition_angle",
            "wall_distribution_count", "min_feature_size", "min_length_factor", "min_bead_width" } },
        { KeyRule::GCodeExport,
          { "seam_position", "seam_slope_type", "seam_slope_conditional", "scarf_angle_threshold", "scarf_overhang_threshold",
            "scarf_joint_speed", "scarf_joint_flow_ratio", "seam_slope_start_height", "seam_slope_entire_loop",
            "seam_slope_min_length", "seam_slope_steps", "seam_slope_inner_walls", "support_interface_speed",
            "overhang_1_4_speed", "overhang_2_4_speed", "overhang_3_4_speed", "overhang_4_4_speed", "bridge_speed",
            "internal_bridge_speed", "bed_mesh_min", "bed_mesh_max", "adaptive_bed_mesh_margin", "bed_mesh_probe_distance" } },
        { KeyRule::WipeTowerGCodeExport, { "flush_into_infill", "flush_into_objects", "flush_into_support" } },
    };
    return groups;
}

// The rule of a key; null for a key no group lists.
const KeyRule *key_rule(std::string_view key)
{
    static const std::unordered_map<std::string_view, KeyRule> rules = []() {
        std::unordered_map<std::string_view, KeyRule> out;
        for (const KeyGroup &group : key_groups())
            for (std::string_view k : group.keys)
                out.emplace(k, group.rule); // the first group wins
        return out;
    }();
    auto it = rules.find(key);
    return it == rules.end() ? nullptr : &it->second;
}

// The integer value of an enumeration option, or -1 when missing.
int enum_value(const ConfigOptionResolver &config, const t_config_option_key &key)
{
    const ConfigOption *opt = config.optptr(key);
    return opt == nullptr ? -1 : opt->getInt();
}

bool near_density_limit(const ConfigOptionResolver &config, const t_config_option_key &key)
{
    const ConfigOption *opt = config.optptr(key);
    // Without the value we cannot tell: assume the walls depend on it.
    if (opt == nullptr)
        return true;
    const double v = opt->getFloat();
    return std::abs(v) < 1e-4 || std::abs(v - 100.) < 1e-4;
}

} // namespace

bool PrintObject::invalidate_state_by_config_options(const ConfigOptionResolver &old_config,
                                                     const ConfigOptionResolver &new_config,
                                                     const std::vector<t_config_option_key> &opt_keys)
{
    if (opt_keys.empty())
        return false;
    using OS = PrintObjectStep;
    std::vector<OS> steps;
    bool invalidated = false;
    for (const t_config_option_key &key : opt_keys) {
        const KeyRule *rule = key_rule(key);
        if (rule == nullptr) {
            this->invalidate_all_steps();
            invalidated = true;
            continue;
        }
        switch (*rule) {
        case KeyRule::Support:
            steps.push_back(OS::SupportMaterial);
            if (key == "brim_type" && (enum_value(old_config, key) == btOuterOnly || enum_value(new_config, key) == btOuterOnly))
                steps.push_back(OS::Perimeters);
            break;
        case KeyRule::Perimeters: steps.push_back(OS::Perimeters); break;
        case KeyRule::Slice: steps.push_back(OS::Slice); break;
        case KeyRule::EnableSupport:
            steps.push_back(OS::SupportMaterial);
            // Support touching the object changes how overhangs are sliced.
            if (m_config.support_top_z_distance.value == 0.)
                steps.push_back(OS::Slice);
            break;
        case KeyRule::PrepareInfill: steps.push_back(OS::PrepareInfill); break;
        case KeyRule::Infill: steps.push_back(OS::Infill); break;
        case KeyRule::InfillDensity:
            if (near_density_limit(old_config, key) || near_density_limit(new_config, key))
                steps.push_back(OS::Perimeters);
            steps.push_back(OS::PrepareInfill);
            break;
        case KeyRule::PerimetersPrepareInfill:
            steps.push_back(OS::Perimeters);
            steps.push_back(OS::PrepareInfill);
            break;
        case KeyRule::PerimetersSupport:
            steps.push_back(OS::Perimeters);
            steps.push_back(OS::SupportMaterial);
            break;
        case KeyRule::BridgeFlow:
            if (m_config.support_top_z_distance.value > 0.) {
                steps.push_back(OS::Perimeters);
                steps.push_back(OS::Infill);
                steps.push_back(OS::SupportMaterial);
            }
            break;
        case KeyRule::GCodeExport: invalidated |= m_print->invalidate_step(PrintStep::GCodeExport); break;
        case KeyRule::WipeTowerGCodeExport:
            invalidated |= m_print->invalidate_step(PrintStep::WipeTower);
            invalidated |= m_print->invalidate_step(PrintStep::GCodeExport);
            break;
        }
    }
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    for (OS step : steps)
        invalidated |= this->invalidate_step(step);
    return invalidated;
}

} // namespace Kerfa

// What Print::apply sets up on a print object: construction from a group of
// instances sharing one transformation, a new instance list, and the object
// steps made stale by changed settings.

#include "core/print/PrintObject.hpp"

#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace Kerfa {

PrintObject::PrintObject(Print *print, ModelObject *model_object, const Transform3d &trafo, PrintInstances &&instances)
    : PrintObjectBaseWithState(print), m_model_object(model_object)
{
    m_trafo = trafo;
    if (model_object == nullptr || model_object->instances.empty() || instances.empty())
        throw InvalidArgument("A print object needs a model object with instances");
    BoundingBoxf3 box = model_object->raw_bounding_box();
    Vec3d center = box.center();
    // The raw box is taken under the first model instance; an object whose
    // instances are turned about Z against it is centred in its own frame.
    const double angle = Geometry::rotation_diff_z(model_object->instances.front()->get_rotation(),
                                                   instances.front().model_instance->get_rotation());
    if (std::abs(angle) > 1e-4) {
        const Transform3d rotation(Eigen::AngleAxisd(angle, Vec3d::UnitZ()));
        box    = box.transformed(rotation);
        center = rotation * center;
    }
    m_center_offset = Point(coord_t(center.x() / SCALING_FACTOR), coord_t(center.y() / SCALING_FACTOR));
    this->set_instances(std::move(instances));
}

PrintBase::ApplyStatus PrintObject::set_instances(PrintInstances &&instances)
{
    for (PrintInstance &instance : instances)
        instance.shift += m_center_offset;
    const bool same = instances.size() == m_instances.size() &&
                      std::equal(instances.begin(), instances.end(), m_instances.begin(), [](const PrintInstance &a, const PrintInstance &b) {
                          return a.model_instance == b.model_instance && a.shift == b.shift;
                      });
    if (same)
        return PrintBase::APPLY_STATUS_UNCHANGED;
    PrintBase::ApplyStatus status = PrintBase::APPLY_STATUS_CHANGED;
    if (m_print->invalidate_steps({ PrintStep::SkirtBrim, PrintStep::GCodeExport }) ||
        (instances.size() != m_instances.size() && m_print->invalidate_step(PrintStep::WipeTower)))
        status = PrintBase::APPLY_STATUS_INVALIDATED;
    m_instances = std::move(instances);
    for (PrintInstance &instance : m_instances)
        instance.print_object = this;
    return status;
}

namespace {

// What a changed object or region key makes stale. Rows are tested in order;
// a key in several rows counts in the first only.
enum class KeyRule {
    Support,            // support; "brim_type" also walls when outer-only is involved
    Perimeters,
    Slice,
    EnableSupport,      // support, and slicing when the support touches the object
    PrepareInfill,
    Infill,
    Density,            // prepare infill, and walls when solid or empty is involved
    PerimetersPrepare,  // walls and prepare infill
    PerimetersSupport,  // walls and support
    BridgeFlow,         // walls, infill and support, only with a support gap
    GCodeExport,        // no object step: the print's G-code export
    WipeTower,          // no object step: the print's wipe tower and export
};

struct KeyRow
{
    KeyRule rule;
    std::initializer_list<std::string_view> keys;
};

const std::unordered_map<std::string_view, KeyRule> &object_key_rules()
{
    static const auto index = []() {
        const KeyRow rows[] = {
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
                "infill_anchor", "infill_anchor_max", "top_surface_line_width", "small_area_infill_flow_compensation", "lattice_angle_1",
                "lattice_angle_2", "infill_shift_step", "symmetric_infill_y_axis" } },
            { KeyRule::PrepareInfill, { "sparse_infill_pattern" } },
            { KeyRule::Density, { "sparse_infill_density" } },
            { KeyRule::PerimetersPrepare, { "internal_solid_infill_line_width" } },
            { KeyRule::PerimetersSupport,
              { "outer_wall_line_width", "wall_filament", "fuzzy_skin", "fuzzy_skin_thickness", "fuzzy_skin_point_distance",
                "fuzzy_skin_first_layer", "fuzzy_skin_noise_type", "fuzzy_skin_scale", "fuzzy_skin_octaves", "fuzzy_skin_persistence",
                "overhang_reverse", "overhang_reverse_internal_only", "overhang_reverse_threshold", "wall_direction",
                "enable_overhang_speed", "detect_thin_wall", "precise_outer_wall", "overhang_speed_classic" } },
            { KeyRule::BridgeFlow, { "bridge_flow", "internal_bridge_flow" } },
            { KeyRule::Slice,
              { "wall_generator", "wall_transition_length", "wall_transition_filter_deviation", "wall_transition_angle",
                "wall_distribution_count", "min_feature_size", "min_length_factor", "min_bead_width" } },
            { KeyRule::GCodeExport,
              { "seam_position", "seam_slope_type", "seam_slope_conditional", "scarf_angle_threshold", "scarf_overhang_threshold",
                "scarf_joint_speed", "scarf_joint_flow_ratio", "seam_slope_start_height", "seam_slope_entire_loop",
                "seam_slope_min_length", "seam_slope_steps", "seam_slope_inner_walls", "support_interface_speed", "overhang_1_4_speed",
                "overhang_2_4_speed", "overhang_3_4_speed", "overhang_4_4_speed", "bridge_speed", "internal_bridge_speed", "bed_mesh_min",
                "bed_mesh_max", "adaptive_bed_mesh_margin", "bed_mesh_probe_distance" } },
            { KeyRule::WipeTower, { "flush_into_infill", "flush_into_objects", "flush_into_support" } },
        };
        std::unordered_map<std::string_view, KeyRule> map;
        for (const KeyRow &row : rows)
            for (std::string_view key : row.keys)
                map.emplace(key, row.rule); // the first row wins
        return map;
    }();
    return index;
}

bool near(double a, double b)
{
    return std::abs(a - b) < 1e-4;
}

} // namespace

bool PrintObject::invalidate_state_by_config_options(const ConfigOptionResolver &old_config, const ConfigOptionResolver &new_config,
                                                     const std::vector<t_config_option_key> &opt_keys)
{
    using OS = PrintObjectStep;
    if (opt_keys.empty())
        return false;
    std::vector<PrintObjectStep> steps;
    bool invalidated = false;
    const auto &rules = object_key_rules();
    for (const t_config_option_key &key : opt_keys) {
        auto it = rules.find(key);
        if (it == rules.end()) {
            this->invalidate_all_steps();
            invalidated = true;
            continue;
        }
        switch (it->second) {
        case KeyRule::Support:
            steps.push_back(OS::SupportMaterial);
            if (key == "brim_type") {
                const int before = old_config.option_throw(key)->getInt();
                const int after  = new_config.option_throw(key)->getInt();
                if (before == btOuterOnly || after == btOuterOnly)
                    steps.push_back(OS::Perimeters);
            }
            break;
        case KeyRule::Perimeters: steps.push_back(OS::Perimeters); break;
        case KeyRule::Slice: steps.push_back(OS::Slice); break;
        case KeyRule::EnableSupport:
            steps.push_back(OS::SupportMaterial);
            if (m_config.support_top_z_distance.value == 0.)
                steps.push_back(OS::Slice);
            break;
        case KeyRule::PrepareInfill: steps.push_back(OS::PrepareInfill); break;
        case KeyRule::Infill: steps.push_back(OS::Infill); break;
        case KeyRule::Density: {
            const double before = old_config.option_throw<ConfigOptionPercent>(key)->value;
            const double after  = new_config.option_throw<ConfigOptionPercent>(key)->value;
            if (near(before, 0) || near(after, 0) || near(before, 100) || near(after, 100))
                steps.push_back(OS::Perimeters);
            steps.push_back(OS::PrepareInfill);
            break;
        }
        case KeyRule::PerimetersPrepare:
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
        case KeyRule::WipeTower:
            invalidated |= m_print->invalidate_step(PrintStep::WipeTower);
            invalidated |= m_print->invalidate_step(PrintStep::GCodeExport);
            break;
        }
    }
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    for (PrintObjectStep step : steps)
        invalidated |= this->invalidate_step(step);
    return invalidated;
}

} // namespace Kerfa

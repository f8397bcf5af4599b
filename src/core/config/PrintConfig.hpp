#pragma once
// Static option groups: the settings of one print object, one region, the
// machine limits, the G-code output, the whole print and their union (plus
// the resin-printer groups), each option held as a typed member named after
// its key. The slicing code reads them as plain members; generic code reaches
// the same members by key through ConfigBase.
//
// Each group class has one static cache, filled once from the print option
// table: key -> member offset, a defaults instance and the sorted key list.
// The caches are written only by initialize_print_config_tables() (run at
// start-up, and on first use of a default constructor); afterwards any thread
// may construct groups and look keys up without a lock.

#include "core/config/Config.hpp"
#include "core/config/PrintConfigEnums.hpp"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Kerfa {

class PrintConfigDef;

// Builds every process-wide table of the print options in their fixed order:
// enum tables, the option definitions, the caches of the static groups, the
// command-line tables and the tables built from them. Idempotent and
// thread-safe; call it at start-up before any worker thread exists.
void initialize_print_config_tables();

class StaticPrintConfig : public StaticConfig
{
public:
    // The print option table.
    const ConfigDef *def() const override;
    // Rewrites an outdated key or value in place (or empties the key).
    void handle_legacy(t_config_option_key &opt_key, std::string &value) const override;
    void handle_legacy_composite() override {}
    // The legacy rewriting of the print option table, shared by the dynamic
    // print configurations.
    static void forward_legacy(t_config_option_key &opt_key, std::string &value);

    // The key list without a copy, for callers that walk it often.
    virtual const t_config_option_keys &keys_ref() const = 0;

    // Key -> offset of the member's ConfigOption from the start of the object
    // that was registered (for a composed group: the whole composed object).
    class StaticCacheBase
    {
    public:
        constexpr StaticCacheBase() = default;
        // Registers a member; a key registered before takes the new offset.
        void opt_add(const std::string &opt_key, const char *base_ptr, const ConfigOption *opt);
        // The member of `opt_key` inside the object starting at `base`, or null.
        const ConfigOption *optptr(const std::string &opt_key, const char *base) const
        {
            const auto *entry = this->find(opt_key);
            return entry ? reinterpret_cast<const ConfigOption *>(base + entry->second) : nullptr;
        }
        ConfigOption *optptr(const std::string &opt_key, char *base) const
        {
            const auto *entry = this->find(opt_key);
            return entry ? reinterpret_cast<ConfigOption *>(base + entry->second) : nullptr;
        }
        size_t num_registered() const { return m_offsets.size(); }

    protected:
        const std::pair<std::string, std::ptrdiff_t> *find(const std::string &opt_key) const;
        // Sorted by key, byte-wise; one entry per key. A sorted vector rather
        // than a map keeps the cache constant-initialised, so no start-up
        // order can find it unconstructed.
        std::vector<std::pair<std::string, std::ptrdiff_t>> m_offsets;
    };

    template<class T>
    class StaticCache : public StaticCacheBase
    {
    public:
        constexpr StaticCache() = default;
        StaticCache(const StaticCache &) = delete;
        StaticCache &operator=(const StaticCache &) = delete;
        ~StaticCache()
        {
            delete m_defaults;
            m_defaults = nullptr;
        }

        bool initialized() const { return !m_keys.empty(); }
        // Takes ownership of `defaults`, gives each registered member that has a
        // definition in `defs` its default value and lists those keys in table
        // order. Registered keys without a definition keep the tag value and
        // stay out of the key list.
        void finalize(T *defaults, const ConfigDef *defs)
        {
            m_defaults = defaults;
            m_keys.clear();
            m_keys.reserve(m_offsets.size());
            for (const auto &[key, def] : defs->options) {
                ConfigOption *opt = this->optptr(key, reinterpret_cast<char *>(defaults));
                if (opt == nullptr)
                    continue;
                m_keys.emplace_back(key);
                if (def.default_value.get() != nullptr)
                    opt->set(def.default_value.get());
            }
        }

        const T &defaults() const { return *m_defaults; }
        const T *defaults_ptr() const { return m_defaults; }
        const t_config_option_keys &keys() const { return m_keys; }

    private:
        T *m_defaults = nullptr;
        t_config_option_keys m_keys;
    };

protected:
    StaticPrintConfig() = default;
};

// Lookup and key-list overrides shared by every group; answered from the
// cache of the class that declares them, which must be the most derived one.
// Copies, moves and the destructor are defined once in PrintConfig.cpp: with
// hundreds of members, inline versions cost every including unit minutes.
#define KERFA_STATIC_PRINT_CONFIG_CACHE(CLASS)                                                              \
public:                                                                                                     \
    CLASS(const CLASS &);                                                                                   \
    CLASS(CLASS &&);                                                                                        \
    CLASS &operator=(const CLASS &);                                                                        \
    CLASS &operator=(CLASS &&);                                                                             \
    ~CLASS() override;                                                                                      \
    static StaticPrintConfig::StaticCache<CLASS> s_cache_##CLASS;                                          \
    static void initialize_cache();                                                                         \
    static const CLASS &defaults();                                                                         \
    const ConfigOption *optptr(const t_config_option_key &opt_key) const override                          \
    {                                                                                                       \
        return s_cache_##CLASS.optptr(opt_key, reinterpret_cast<const char *>(this));                      \
    }                                                                                                       \
    ConfigOption *optptr(const t_config_option_key &opt_key, bool /* create */ = false) override           \
    {                                                                                                       \
        return s_cache_##CLASS.optptr(opt_key, reinterpret_cast<char *>(this));                            \
    }                                                                                                       \
    t_config_option_keys keys() const override { return s_cache_##CLASS.keys(); }                          \
    const t_config_option_keys &keys_ref() const override { return s_cache_##CLASS.keys(); }

#define KERFA_DECLARE_OPTION_MEMBER(TYPE, KEY) TYPE KEY;

// ---------------------------------------------------------------------------
// Filament-printer groups

// 113 members.
#define KERFA_PRINT_OBJECT_CONFIG_MEMBERS(X) \
    X(ConfigOptionFloat, brim_object_gap) \
    X(ConfigOptionEnum<BrimType>, brim_type) \
    X(ConfigOptionFloat, brim_width) \
    X(ConfigOptionFloat, brim_ears_detection_length) \
    X(ConfigOptionFloat, brim_ears_max_angle) \
    X(ConfigOptionFloat, skirt_start_angle) \
    X(ConfigOptionBool, bridge_no_support) \
    X(ConfigOptionFloat, elefant_foot_compensation) \
    X(ConfigOptionInt, elefant_foot_compensation_layers) \
    X(ConfigOptionFloat, max_bridge_length) \
    X(ConfigOptionFloatOrPercent, line_width) \
    X(ConfigOptionBool, interface_shells) \
    X(ConfigOptionFloat, layer_height) \
    X(ConfigOptionFloat, mmu_segmented_region_max_width) \
    X(ConfigOptionFloat, mmu_segmented_region_interlocking_depth) \
    X(ConfigOptionFloat, raft_contact_distance) \
    X(ConfigOptionFloat, raft_expansion) \
    X(ConfigOptionPercent, raft_first_layer_density) \
    X(ConfigOptionFloat, raft_first_layer_expansion) \
    X(ConfigOptionInt, raft_layers) \
    X(ConfigOptionEnum<SeamPosition>, seam_position) \
    X(ConfigOptionBool, staggered_inner_seams) \
    X(ConfigOptionFloat, slice_closing_radius) \
    X(ConfigOptionEnum<SlicingMode>, slicing_mode) \
    X(ConfigOptionBool, enable_support) \
    X(ConfigOptionEnum<SupportType>, support_type) \
    X(ConfigOptionFloat, support_angle) \
    X(ConfigOptionBool, support_on_build_plate_only) \
    X(ConfigOptionBool, support_critical_regions_only) \
    X(ConfigOptionBool, support_remove_small_overhang) \
    X(ConfigOptionFloat, support_top_z_distance) \
    X(ConfigOptionFloat, support_bottom_z_distance) \
    X(ConfigOptionInt, enforce_support_layers) \
    X(ConfigOptionInt, support_filament) \
    X(ConfigOptionFloatOrPercent, support_line_width) \
    X(ConfigOptionBool, support_interface_not_for_body) \
    X(ConfigOptionBool, support_interface_loop_pattern) \
    X(ConfigOptionInt, support_interface_filament) \
    X(ConfigOptionInt, support_interface_top_layers) \
    X(ConfigOptionInt, support_interface_bottom_layers) \
    X(ConfigOptionFloat, support_interface_spacing) \
    X(ConfigOptionFloat, support_interface_speed) \
    X(ConfigOptionEnum<SupportMaterialPattern>, support_base_pattern) \
    X(ConfigOptionEnum<SupportMaterialInterfacePattern>, support_interface_pattern) \
    X(ConfigOptionFloat, support_base_pattern_spacing) \
    X(ConfigOptionFloat, support_expansion) \
    X(ConfigOptionFloat, support_speed) \
    X(ConfigOptionEnum<SupportMaterialStyle>, support_style) \
    X(ConfigOptionBool, thick_bridges) \
    X(ConfigOptionBool, thick_internal_bridges) \
    X(ConfigOptionEnum<InternalBridgeFilter>, dont_filter_internal_bridges) \
    X(ConfigOptionEnum<EnableExtraBridgeLayer>, enable_extra_bridge_layer) \
    X(ConfigOptionPercent, internal_bridge_density) \
    X(ConfigOptionInt, support_threshold_angle) \
    X(ConfigOptionFloatOrPercent, support_threshold_overlap) \
    X(ConfigOptionFloat, support_object_xy_distance) \
    X(ConfigOptionFloat, support_object_first_layer_gap) \
    X(ConfigOptionFloat, xy_hole_compensation) \
    X(ConfigOptionFloat, xy_contour_compensation) \
    X(ConfigOptionBool, flush_into_objects) \
    X(ConfigOptionBool, flush_into_infill) \
    X(ConfigOptionBool, flush_into_support) \
    X(ConfigOptionFloat, tree_support_branch_distance) \
    X(ConfigOptionFloat, tree_support_tip_diameter) \
    X(ConfigOptionFloat, tree_support_branch_diameter) \
    X(ConfigOptionFloat, tree_support_branch_angle) \
    X(ConfigOptionFloat, tree_support_branch_diameter_angle) \
    X(ConfigOptionFloat, tree_support_angle_slow) \
    X(ConfigOptionInt, tree_support_wall_count) \
    X(ConfigOptionBool, tree_support_adaptive_layer_height) \
    X(ConfigOptionBool, tree_support_auto_brim) \
    X(ConfigOptionFloat, tree_support_brim_width) \
    X(ConfigOptionBool, detect_narrow_internal_solid_infill) \
    X(ConfigOptionFloat, support_bottom_interface_spacing) \
    X(ConfigOptionEnum<PerimeterGeneratorType>, wall_generator) \
    X(ConfigOptionPercent, wall_transition_length) \
    X(ConfigOptionPercent, wall_transition_filter_deviation) \
    X(ConfigOptionFloat, wall_transition_angle) \
    X(ConfigOptionInt, wall_distribution_count) \
    X(ConfigOptionPercent, min_feature_size) \
    X(ConfigOptionPercent, initial_layer_min_bead_width) \
    X(ConfigOptionPercent, min_bead_width) \
    X(ConfigOptionFloat, make_overhang_printable_angle) \
    X(ConfigOptionFloat, make_overhang_printable_hole_size) \
    X(ConfigOptionFloat, tree_support_branch_distance_organic) \
    X(ConfigOptionPercent, tree_support_top_rate) \
    X(ConfigOptionFloat, tree_support_branch_diameter_organic) \
    X(ConfigOptionFloat, tree_support_branch_angle_organic) \
    X(ConfigOptionEnum<GapFillTarget>, gap_fill_target) \
    X(ConfigOptionFloat, min_length_factor) \
    X(ConfigOptionFloat, default_acceleration) \
    X(ConfigOptionFloat, outer_wall_acceleration) \
    X(ConfigOptionFloat, inner_wall_acceleration) \
    X(ConfigOptionFloat, top_surface_acceleration) \
    X(ConfigOptionFloat, initial_layer_acceleration) \
    X(ConfigOptionFloatOrPercent, bridge_acceleration) \
    X(ConfigOptionFloat, travel_acceleration) \
    X(ConfigOptionFloatOrPercent, sparse_infill_acceleration) \
    X(ConfigOptionFloatOrPercent, internal_solid_infill_acceleration) \
    X(ConfigOptionFloat, default_jerk) \
    X(ConfigOptionFloat, outer_wall_jerk) \
    X(ConfigOptionFloat, inner_wall_jerk) \
    X(ConfigOptionFloat, infill_jerk) \
    X(ConfigOptionFloat, top_surface_jerk) \
    X(ConfigOptionFloat, initial_layer_jerk) \
    X(ConfigOptionFloat, travel_jerk) \
    X(ConfigOptionBool, precise_z_height) \
    X(ConfigOptionBool, interlocking_beam) \
    X(ConfigOptionFloat, interlocking_beam_width) \
    X(ConfigOptionFloat, interlocking_orientation) \
    X(ConfigOptionInt, interlocking_beam_layer_count) \
    X(ConfigOptionInt, interlocking_depth) \
    X(ConfigOptionInt, interlocking_boundary_avoidance)

class PrintObjectConfig : public virtual StaticPrintConfig
{
    KERFA_STATIC_PRINT_CONFIG_CACHE(PrintObjectConfig)
public:
    PrintObjectConfig();
    // Tag constructor: every member holds the zero value of its class.
    explicit PrintObjectConfig(int);

    // Registers every member in `cache`, at its distance from `base_ptr`.
    void initialize(StaticCacheBase &cache, const char *base_ptr);

    KERFA_PRINT_OBJECT_CONFIG_MEMBERS(KERFA_DECLARE_OPTION_MEMBER)
};

// 112 members.
#define KERFA_PRINT_REGION_CONFIG_MEMBERS(X) \
    X(ConfigOptionInt, bottom_shell_layers) \
    X(ConfigOptionFloat, bottom_shell_thickness) \
    X(ConfigOptionFloat, bridge_angle) \
    X(ConfigOptionFloat, internal_bridge_angle) \
    X(ConfigOptionFloat, bridge_flow) \
    X(ConfigOptionFloat, internal_bridge_flow) \
    X(ConfigOptionFloat, bridge_speed) \
    X(ConfigOptionFloatOrPercent, internal_bridge_speed) \
    X(ConfigOptionEnum<EnsureVerticalShellThickness>, ensure_vertical_shell_thickness) \
    X(ConfigOptionEnum<InfillPattern>, top_surface_pattern) \
    X(ConfigOptionEnum<InfillPattern>, bottom_surface_pattern) \
    X(ConfigOptionEnum<InfillPattern>, internal_solid_infill_pattern) \
    X(ConfigOptionFloatOrPercent, outer_wall_line_width) \
    X(ConfigOptionFloat, outer_wall_speed) \
    X(ConfigOptionFloat, infill_direction) \
    X(ConfigOptionFloat, solid_infill_direction) \
    X(ConfigOptionBool, rotate_solid_infill_direction) \
    X(ConfigOptionPercent, sparse_infill_density) \
    X(ConfigOptionEnum<InfillPattern>, sparse_infill_pattern) \
    X(ConfigOptionFloat, lattice_angle_1) \
    X(ConfigOptionFloat, lattice_angle_2) \
    X(ConfigOptionEnum<FuzzySkinType>, fuzzy_skin) \
    X(ConfigOptionFloat, fuzzy_skin_thickness) \
    X(ConfigOptionFloat, fuzzy_skin_point_distance) \
    X(ConfigOptionBool, fuzzy_skin_first_layer) \
    X(ConfigOptionEnum<NoiseType>, fuzzy_skin_noise_type) \
    X(ConfigOptionFloat, fuzzy_skin_scale) \
    X(ConfigOptionInt, fuzzy_skin_octaves) \
    X(ConfigOptionFloat, fuzzy_skin_persistence) \
    X(ConfigOptionFloat, gap_infill_speed) \
    X(ConfigOptionInt, sparse_infill_filament) \
    X(ConfigOptionFloatOrPercent, sparse_infill_line_width) \
    X(ConfigOptionPercent, infill_wall_overlap) \
    X(ConfigOptionPercent, top_bottom_infill_wall_overlap) \
    X(ConfigOptionFloat, sparse_infill_speed) \
    X(ConfigOptionBool, infill_combination) \
    X(ConfigOptionFloatOrPercent, infill_combination_max_layer_height) \
    X(ConfigOptionFloat, infill_shift_step) \
    X(ConfigOptionBool, symmetric_infill_y_axis) \
    X(ConfigOptionEnum<IroningType>, ironing_type) \
    X(ConfigOptionEnum<InfillPattern>, ironing_pattern) \
    X(ConfigOptionPercent, ironing_flow) \
    X(ConfigOptionFloat, ironing_spacing) \
    X(ConfigOptionFloat, ironing_inset) \
    X(ConfigOptionFloat, ironing_direction) \
    X(ConfigOptionFloat, ironing_speed) \
    X(ConfigOptionFloat, ironing_angle) \
    X(ConfigOptionBool, detect_overhang_wall) \
    X(ConfigOptionInt, wall_filament) \
    X(ConfigOptionFloatOrPercent, inner_wall_line_width) \
    X(ConfigOptionFloat, inner_wall_speed) \
    X(ConfigOptionInt, wall_loops) \
    X(ConfigOptionBool, alternate_extra_wall) \
    X(ConfigOptionFloat, minimum_sparse_infill_area) \
    X(ConfigOptionInt, solid_infill_filament) \
    X(ConfigOptionFloatOrPercent, internal_solid_infill_line_width) \
    X(ConfigOptionFloat, internal_solid_infill_speed) \
    X(ConfigOptionBool, detect_thin_wall) \
    X(ConfigOptionFloatOrPercent, top_surface_line_width) \
    X(ConfigOptionInt, top_shell_layers) \
    X(ConfigOptionFloat, top_shell_thickness) \
    X(ConfigOptionFloat, top_surface_speed) \
    X(ConfigOptionBool, enable_overhang_speed) \
    X(ConfigOptionFloatOrPercent, overhang_1_4_speed) \
    X(ConfigOptionFloatOrPercent, overhang_2_4_speed) \
    X(ConfigOptionFloatOrPercent, overhang_3_4_speed) \
    X(ConfigOptionFloatOrPercent, overhang_4_4_speed) \
    X(ConfigOptionBool, only_one_wall_top) \
    X(ConfigOptionFloatOrPercent, min_width_top_surface) \
    X(ConfigOptionBool, only_one_wall_first_layer) \
    X(ConfigOptionFloat, print_flow_ratio) \
    X(ConfigOptionFloatOrPercent, seam_gap) \
    X(ConfigOptionBool, role_based_wipe_speed) \
    X(ConfigOptionFloatOrPercent, wipe_speed) \
    X(ConfigOptionBool, wipe_on_loops) \
    X(ConfigOptionBool, wipe_before_external_loop) \
    X(ConfigOptionEnum<WallInfillOrder>, wall_infill_order) \
    X(ConfigOptionBool, precise_outer_wall) \
    X(ConfigOptionBool, overhang_speed_classic) \
    X(ConfigOptionPercent, bridge_density) \
    X(ConfigOptionFloat, filter_out_gap_fill) \
    X(ConfigOptionFloatOrPercent, small_perimeter_speed) \
    X(ConfigOptionFloat, small_perimeter_threshold) \
    X(ConfigOptionFloat, top_solid_infill_flow_ratio) \
    X(ConfigOptionFloat, bottom_solid_infill_flow_ratio) \
    X(ConfigOptionFloatOrPercent, infill_anchor) \
    X(ConfigOptionFloatOrPercent, infill_anchor_max) \
    X(ConfigOptionBool, make_overhang_printable) \
    X(ConfigOptionBool, extra_perimeters_on_overhangs) \
    X(ConfigOptionBool, slowdown_for_curled_perimeters) \
    X(ConfigOptionBool, hole_to_polyhole) \
    X(ConfigOptionFloatOrPercent, hole_to_polyhole_threshold) \
    X(ConfigOptionBool, hole_to_polyhole_twisted) \
    X(ConfigOptionBool, overhang_reverse) \
    X(ConfigOptionBool, overhang_reverse_internal_only) \
    X(ConfigOptionFloatOrPercent, overhang_reverse_threshold) \
    X(ConfigOptionEnum<CounterboreHoleBridgingOption>, counterbore_hole_bridging) \
    X(ConfigOptionEnum<WallSequence>, wall_sequence) \
    X(ConfigOptionBool, is_infill_first) \
    X(ConfigOptionBool, small_area_infill_flow_compensation) \
    X(ConfigOptionEnum<WallDirection>, wall_direction) \
    X(ConfigOptionEnum<SeamScarfType>, seam_slope_type) \
    X(ConfigOptionBool, seam_slope_conditional) \
    X(ConfigOptionInt, scarf_angle_threshold) \
    X(ConfigOptionFloatOrPercent, seam_slope_start_height) \
    X(ConfigOptionBool, seam_slope_entire_loop) \
    X(ConfigOptionFloat, seam_slope_min_length) \
    X(ConfigOptionInt, seam_slope_steps) \
    X(ConfigOptionBool, seam_slope_inner_walls) \
    X(ConfigOptionFloatOrPercent, scarf_joint_speed) \
    X(ConfigOptionFloat, scarf_joint_flow_ratio) \
    X(ConfigOptionPercent, scarf_overhang_threshold)

class PrintRegionConfig : public virtual StaticPrintConfig
{
    KERFA_STATIC_PRINT_CONFIG_CACHE(PrintRegionConfig)
public:
    PrintRegionConfig();
    explicit PrintRegionConfig(int);

    void initialize(StaticCacheBase &cache, const char *base_ptr);

    KERFA_PRINT_REGION_CONFIG_MEMBERS(KERFA_DECLARE_OPTION_MEMBER)
};

// 18 members.
#define KERFA_MACHINE_ENVELOPE_CONFIG_MEMBERS(X) \
    X(ConfigOptionBool, emit_machine_limits_to_gcode) \
    X(ConfigOptionFloats, machine_max_acceleration_x) \
    X(ConfigOptionFloats, machine_max_acceleration_y) \
    X(ConfigOptionFloats, machine_max_acceleration_z) \
    X(ConfigOptionFloats, machine_max_acceleration_e) \
    X(ConfigOptionFloats, machine_max_speed_x) \
    X(ConfigOptionFloats, machine_max_speed_y) \
    X(ConfigOptionFloats, machine_max_speed_z) \
    X(ConfigOptionFloats, machine_max_speed_e) \
    X(ConfigOptionFloats, machine_max_acceleration_extruding) \
    X(ConfigOptionFloats, machine_max_acceleration_retracting) \
    X(ConfigOptionFloats, machine_max_acceleration_travel) \
    X(ConfigOptionFloats, machine_max_jerk_x) \
    X(ConfigOptionFloats, machine_max_jerk_y) \
    X(ConfigOptionFloats, machine_max_jerk_z) \
    X(ConfigOptionFloats, machine_max_jerk_e) \
    X(ConfigOptionFloats, machine_min_travel_rate) \
    X(ConfigOptionFloats, machine_min_extruding_rate)

class MachineEnvelopeConfig : public virtual StaticPrintConfig
{
    KERFA_STATIC_PRINT_CONFIG_CACHE(MachineEnvelopeConfig)
public:
    MachineEnvelopeConfig();
    explicit MachineEnvelopeConfig(int);

    void initialize(StaticCacheBase &cache, const char *base_ptr);

    KERFA_MACHINE_ENVELOPE_CONFIG_MEMBERS(KERFA_DECLARE_OPTION_MEMBER)
};

// 107 members.
#define KERFA_GCODE_CONFIG_MEMBERS(X) \
    X(ConfigOptionString, before_layer_change_gcode) \
    X(ConfigOptionString, printing_by_object_gcode) \
    X(ConfigOptionFloats, deretraction_speed) \
    X(ConfigOptionBool, enable_arc_fitting) \
    X(ConfigOptionString, machine_end_gcode) \
    X(ConfigOptionStrings, filament_end_gcode) \
    X(ConfigOptionFloats, filament_flow_ratio) \
    X(ConfigOptionBools, enable_pressure_advance) \
    X(ConfigOptionFloats, pressure_advance) \
    X(ConfigOptionBools, adaptive_pressure_advance) \
    X(ConfigOptionBools, adaptive_pressure_advance_overhangs) \
    X(ConfigOptionStrings, adaptive_pressure_advance_model) \
    X(ConfigOptionFloats, adaptive_pressure_advance_bridges) \
    X(ConfigOptionFloat, fan_kickstart) \
    X(ConfigOptionBool, fan_speedup_overhangs) \
    X(ConfigOptionFloat, fan_speedup_time) \
    X(ConfigOptionFloats, filament_diameter) \
    X(ConfigOptionFloats, filament_density) \
    X(ConfigOptionStrings, filament_type) \
    X(ConfigOptionBools, filament_soluble) \
    X(ConfigOptionBools, filament_is_support) \
    X(ConfigOptionFloats, filament_cost) \
    X(ConfigOptionStrings, default_filament_colour) \
    X(ConfigOptionInts, temperature_vitrification) \
    X(ConfigOptionFloats, filament_max_volumetric_speed) \
    X(ConfigOptionInts, required_nozzle_HRC) \
    X(ConfigOptionBool, scan_first_layer) \
    X(ConfigOptionPoints, thumbnail_size) \
    X(ConfigOptionBool, gcode_add_line_number) \
    X(ConfigOptionBool, vdl_bed_temperature_gcode) \
    X(ConfigOptionEnum<GCodeFlavor>, gcode_flavor) \
    X(ConfigOptionFloat, time_cost) \
    X(ConfigOptionString, layer_change_gcode) \
    X(ConfigOptionString, time_lapse_gcode) \
    X(ConfigOptionFloat, max_volumetric_extrusion_rate_slope) \
    X(ConfigOptionFloat, max_volumetric_extrusion_rate_slope_segment_length) \
    X(ConfigOptionBool, extrusion_rate_smoothing_external_perimeter_only) \
    X(ConfigOptionPercents, retract_before_wipe) \
    X(ConfigOptionPercents, retract_after_wipe) \
    X(ConfigOptionFloats, retraction_length) \
    X(ConfigOptionFloats, retract_length_toolchange) \
    X(ConfigOptionInt, enable_long_retraction_when_cut) \
    X(ConfigOptionFloats, retraction_distances_when_cut) \
    X(ConfigOptionBools, long_retractions_when_cut) \
    X(ConfigOptionFloats, z_hop) \
    X(ConfigOptionEnumsGeneric, z_hop_types) \
    X(ConfigOptionFloats, travel_slope) \
    X(ConfigOptionFloats, retract_lift_above) \
    X(ConfigOptionFloats, retract_lift_below) \
    X(ConfigOptionEnumsGeneric, retract_lift_enforce) \
    X(ConfigOptionFloats, retract_restart_extra) \
    X(ConfigOptionFloats, retract_restart_extra_toolchange) \
    X(ConfigOptionFloats, retraction_speed) \
    X(ConfigOptionString, machine_start_gcode) \
    X(ConfigOptionStrings, filament_start_gcode) \
    X(ConfigOptionBool, single_extruder_multi_material) \
    X(ConfigOptionBool, manual_filament_change) \
    X(ConfigOptionBool, single_extruder_multi_material_priming) \
    X(ConfigOptionBool, wipe_tower_no_sparse_layers) \
    X(ConfigOptionString, change_filament_gcode) \
    X(ConfigOptionString, change_extrusion_role_gcode) \
    X(ConfigOptionFloat, travel_speed) \
    X(ConfigOptionFloat, travel_speed_z) \
    X(ConfigOptionBool, silent_mode) \
    X(ConfigOptionString, machine_pause_gcode) \
    X(ConfigOptionString, template_custom_gcode) \
    X(ConfigOptionEnum<NozzleType>, nozzle_type) \
    X(ConfigOptionInt, nozzle_hrc) \
    X(ConfigOptionBool, auxiliary_fan) \
    X(ConfigOptionBool, support_air_filtration) \
    X(ConfigOptionEnum<PrinterStructure>, printer_structure) \
    X(ConfigOptionBool, support_chamber_temp_control) \
    X(ConfigOptionBool, use_firmware_retraction) \
    X(ConfigOptionBool, use_relative_e_distances) \
    X(ConfigOptionBool, accel_to_decel_enable) \
    X(ConfigOptionPercent, accel_to_decel_factor) \
    X(ConfigOptionFloatOrPercent, initial_layer_travel_speed) \
    X(ConfigOptionBool, vdl_calib_mark_logo) \
    X(ConfigOptionBool, disable_m73) \
    X(ConfigOptionFloat, cooling_tube_retraction) \
    X(ConfigOptionFloat, cooling_tube_length) \
    X(ConfigOptionBool, high_current_on_filament_swap) \
    X(ConfigOptionFloat, parking_pos_retraction) \
    X(ConfigOptionFloat, extra_loading_move) \
    X(ConfigOptionFloat, machine_load_filament_time) \
    X(ConfigOptionFloat, machine_tool_change_time) \
    X(ConfigOptionFloat, machine_unload_filament_time) \
    X(ConfigOptionFloats, filament_loading_speed) \
    X(ConfigOptionFloats, filament_loading_speed_start) \
    X(ConfigOptionFloats, filament_unloading_speed) \
    X(ConfigOptionFloats, filament_unloading_speed_start) \
    X(ConfigOptionFloats, filament_toolchange_delay) \
    X(ConfigOptionInts, filament_cooling_moves) \
    X(ConfigOptionFloats, filament_cooling_initial_speed) \
    X(ConfigOptionFloats, filament_minimal_purge_on_wipe_tower) \
    X(ConfigOptionFloats, filament_cooling_final_speed) \
    X(ConfigOptionStrings, filament_ramming_parameters) \
    X(ConfigOptionBools, filament_multitool_ramming) \
    X(ConfigOptionFloats, filament_multitool_ramming_volume) \
    X(ConfigOptionFloats, filament_multitool_ramming_flow) \
    X(ConfigOptionFloats, filament_stamping_loading_speed) \
    X(ConfigOptionFloats, filament_stamping_distance) \
    X(ConfigOptionBool, purge_in_prime_tower) \
    X(ConfigOptionBool, enable_filament_ramming) \
    X(ConfigOptionBool, support_multi_bed_types) \
    X(ConfigOptionStrings, small_area_infill_flow_compensation_model) \
    X(ConfigOptionBool, has_scarf_joint_seam)

class GCodeConfig : public virtual StaticPrintConfig
{
    KERFA_STATIC_PRINT_CONFIG_CACHE(GCodeConfig)
public:
    GCodeConfig();
    explicit GCodeConfig(int);

    void initialize(StaticCacheBase &cache, const char *base_ptr);

    KERFA_GCODE_CONFIG_MEMBERS(KERFA_DECLARE_OPTION_MEMBER)
};

// Own members, after those of the two bases.
// 146 members.
#define KERFA_PRINT_CONFIG_MEMBERS(X) \
    X(ConfigOptionInts, additional_cooling_fan_speed) \
    X(ConfigOptionBool, reduce_crossing_wall) \
    X(ConfigOptionFloatOrPercent, max_travel_detour_distance) \
    X(ConfigOptionPoints, printable_area) \
    X(ConfigOptionPoints, bed_exclude_area) \
    X(ConfigOptionPoints, head_wrap_detect_zone) \
    X(ConfigOptionString, bed_custom_texture) \
    X(ConfigOptionString, bed_custom_model) \
    X(ConfigOptionEnum<BedType>, curr_bed_type) \
    X(ConfigOptionInts, cool_plate_temp) \
    X(ConfigOptionInts, textured_cool_plate_temp) \
    X(ConfigOptionInts, deviveviv_plate_temp) \
    X(ConfigOptionInts, eng_plate_temp) \
    X(ConfigOptionInts, hot_plate_temp) \
    X(ConfigOptionInts, textured_plate_temp) \
    X(ConfigOptionInts, deviveviv_plate_temp_initial_layer) \
    X(ConfigOptionInts, cool_plate_temp_initial_layer) \
    X(ConfigOptionInts, textured_cool_plate_temp_initial_layer) \
    X(ConfigOptionInts, eng_plate_temp_initial_layer) \
    X(ConfigOptionInts, hot_plate_temp_initial_layer) \
    X(ConfigOptionInts, textured_plate_temp_initial_layer) \
    X(ConfigOptionBools, enable_overhang_bridge_fan) \
    X(ConfigOptionInts, overhang_fan_speed) \
    X(ConfigOptionEnumsGeneric, overhang_fan_threshold) \
    X(ConfigOptionEnum<PrintSequence>, print_sequence) \
    X(ConfigOptionEnum<PrintOrder>, print_order) \
    X(ConfigOptionInts, first_layer_print_sequence) \
    X(ConfigOptionInts, other_layers_print_sequence) \
    X(ConfigOptionInt, other_layers_print_sequence_nums) \
    X(ConfigOptionBools, slow_down_for_layer_cooling) \
    X(ConfigOptionInts, close_fan_the_first_x_layers) \
    X(ConfigOptionEnum<DraftShield>, draft_shield) \
    X(ConfigOptionFloat, extruder_clearance_height_to_rod) \
    X(ConfigOptionFloat, extruder_clearance_height_to_lid) \
    X(ConfigOptionFloat, extruder_clearance_radius) \
    X(ConfigOptionFloat, nozzle_height) \
    X(ConfigOptionStrings, extruder_colour) \
    X(ConfigOptionPoints, extruder_offset) \
    X(ConfigOptionBools, reduce_fan_stop_start_freq) \
    X(ConfigOptionBools, dont_slow_down_outer_wall) \
    X(ConfigOptionFloats, fan_cooling_layer_time) \
    X(ConfigOptionStrings, filament_colour) \
    X(ConfigOptionBools, activate_air_filtration) \
    X(ConfigOptionInts, during_print_exhaust_fan_speed) \
    X(ConfigOptionInts, complete_print_exhaust_fan_speed) \
    X(ConfigOptionFloatOrPercent, initial_layer_line_width) \
    X(ConfigOptionFloat, initial_layer_print_height) \
    X(ConfigOptionFloat, initial_layer_speed) \
    X(ConfigOptionFloat, initial_layer_infill_speed) \
    X(ConfigOptionInts, nozzle_temperature_initial_layer) \
    X(ConfigOptionInts, full_fan_speed_layer) \
    X(ConfigOptionFloats, fan_max_speed) \
    X(ConfigOptionFloats, max_layer_height) \
    X(ConfigOptionFloats, fan_min_speed) \
    X(ConfigOptionFloats, min_layer_height) \
    X(ConfigOptionFloat, printable_height) \
    X(ConfigOptionBool, enable_idle_nozzle_avoidance) \
    X(ConfigOptionFloat, nozzle_size_x) \
    X(ConfigOptionFloat, nozzle_size_y) \
    X(ConfigOptionFloats, x_nozzle_travel) \
    X(ConfigOptionFloats, y_nozzle_travel) \
    X(ConfigOptionFloats, y_edge_gap) \
    X(ConfigOptionPoint, best_object_pos) \
    X(ConfigOptionFloats, slow_down_min_speed) \
    X(ConfigOptionFloats, nozzle_diameter) \
    X(ConfigOptionBools, enable_extruder) \
    X(ConfigOptionBool, reduce_infill_retraction) \
    X(ConfigOptionBool, ooze_prevention) \
    X(ConfigOptionString, filename_format) \
    X(ConfigOptionStrings, post_process) \
    X(ConfigOptionString, printer_model) \
    X(ConfigOptionFloat, resolution) \
    X(ConfigOptionFloats, retraction_minimum_travel) \
    X(ConfigOptionBools, retract_when_changing_layer) \
    X(ConfigOptionBools, retract_on_top_layer) \
    X(ConfigOptionFloat, skirt_distance) \
    X(ConfigOptionInt, skirt_height) \
    X(ConfigOptionInt, skirt_loops) \
    X(ConfigOptionEnum<SkirtType>, skirt_type) \
    X(ConfigOptionEnum<IdexMode>, idex_mode) \
    X(ConfigOptionEnum<BedDivide>, hot_bed_divide) \
    X(ConfigOptionFloat, skirt_speed) \
    X(ConfigOptionBool, single_loop_draft_shield) \
    X(ConfigOptionFloat, min_skirt_length) \
    X(ConfigOptionFloats, slow_down_layer_time) \
    X(ConfigOptionBool, spiral_mode) \
    X(ConfigOptionBool, spiral_mode_smooth) \
    X(ConfigOptionFloatOrPercent, spiral_mode_max_xy_smoothing) \
    X(ConfigOptionFloat, spiral_finishing_flow_ratio) \
    X(ConfigOptionFloat, spiral_starting_flow_ratio) \
    X(ConfigOptionInt, standby_temperature_delta) \
    X(ConfigOptionFloat, preheat_time) \
    X(ConfigOptionInt, preheat_steps) \
    X(ConfigOptionInts, nozzle_temperature) \
    X(ConfigOptionBools, wipe) \
    X(ConfigOptionInts, nozzle_temperature_range_low) \
    X(ConfigOptionInts, nozzle_temperature_range_high) \
    X(ConfigOptionFloats, wipe_distance) \
    X(ConfigOptionBool, enable_prime_tower) \
    X(ConfigOptionFloats, wipe_tower_x) \
    X(ConfigOptionFloats, wipe_tower_y) \
    X(ConfigOptionFloat, prime_tower_width) \
    X(ConfigOptionFloat, wipe_tower_per_color_wipe) \
    X(ConfigOptionFloat, wipe_tower_rotation_angle) \
    X(ConfigOptionFloat, prime_tower_brim_width) \
    X(ConfigOptionFloat, wipe_tower_bridging) \
    X(ConfigOptionPercent, wipe_tower_extra_flow) \
    X(ConfigOptionFloats, flush_volumes_matrix) \
    X(ConfigOptionFloats, flush_volumes_vector) \
    X(ConfigOptionFloat, wipe_tower_cone_angle) \
    X(ConfigOptionPercent, wipe_tower_extra_spacing) \
    X(ConfigOptionFloat, wipe_tower_max_purge_speed) \
    X(ConfigOptionEnum<WipeTowerWallType>, wipe_tower_wall_type) \
    X(ConfigOptionFloat, wipe_tower_extra_rib_length) \
    X(ConfigOptionFloat, wipe_tower_rib_width) \
    X(ConfigOptionInt, wipe_tower_filament) \
    X(ConfigOptionFloats, wiping_volumes_extruders) \
    X(ConfigOptionInts, idle_temperature) \
    X(ConfigOptionFloat, prime_volume) \
    X(ConfigOptionBool, uniform_prime_tower_wipe) \
    X(ConfigOptionFloat, flush_multiplier) \
    X(ConfigOptionFloat, z_offset) \
    X(ConfigOptionFloats, filament_colour_new) \
    X(ConfigOptionFloat, nozzle_volume) \
    X(ConfigOptionPoints, start_end_points) \
    X(ConfigOptionEnum<TimelapseType>, timelapse_type) \
    X(ConfigOptionString, thumbnails) \
    X(ConfigOptionBool, independent_support_layer_height) \
    X(ConfigOptionPercents, filament_shrink) \
    X(ConfigOptionPercents, filament_shrinkage_compensation_z) \
    X(ConfigOptionBool, gcode_label_objects) \
    X(ConfigOptionBool, exclude_object) \
    X(ConfigOptionBool, gcode_comments) \
    X(ConfigOptionInt, slow_down_layers) \
    X(ConfigOptionInts, support_material_interface_fan_speed) \
    X(ConfigOptionInts, internal_bridge_fan_speed) \
    X(ConfigOptionStrings, filament_notes) \
    X(ConfigOptionString, notes) \
    X(ConfigOptionString, printer_notes) \
    X(ConfigOptionBools, activate_chamber_temp_control) \
    X(ConfigOptionInts, chamber_temperature) \
    X(ConfigOptionFloat, preferred_orientation) \
    X(ConfigOptionPoint, bed_mesh_min) \
    X(ConfigOptionPoint, bed_mesh_max) \
    X(ConfigOptionPoint, bed_mesh_probe_distance) \
    X(ConfigOptionFloat, adaptive_bed_mesh_margin)

class PrintConfig : public MachineEnvelopeConfig, public GCodeConfig
{
    KERFA_STATIC_PRINT_CONFIG_CACHE(PrintConfig)
public:
    PrintConfig();
    explicit PrintConfig(int);

    // Registers the machine limits, the G-code members, then its own.
    void initialize(StaticCacheBase &cache, const char *base_ptr);

    KERFA_PRINT_CONFIG_MEMBERS(KERFA_DECLARE_OPTION_MEMBER)
};

// Every filament-printer setting at once; adds no member of its own.
class FullPrintConfig : public PrintObjectConfig, public PrintRegionConfig, public PrintConfig
{
    KERFA_STATIC_PRINT_CONFIG_CACHE(FullPrintConfig)
public:
    FullPrintConfig();
    explicit FullPrintConfig(int);
};

// ---------------------------------------------------------------------------
// Resin-printer groups

// 25 members.
#define KERFA_SLA_PRINTER_CONFIG_MEMBERS(X) \
    X(ConfigOptionEnum<PrinterTechnology>, printer_technology) \
    X(ConfigOptionPoints, printable_area) \
    X(ConfigOptionFloat, printable_height) \
    X(ConfigOptionFloat, display_width) \
    X(ConfigOptionFloat, display_height) \
    X(ConfigOptionInt, display_pixels_x) \
    X(ConfigOptionInt, display_pixels_y) \
    X(ConfigOptionEnum<SLADisplayOrientation>, display_orientation) \
    X(ConfigOptionBool, display_mirror_x) \
    X(ConfigOptionBool, display_mirror_y) \
    X(ConfigOptionFloats, relative_correction) \
    X(ConfigOptionFloat, relative_correction_x) \
    X(ConfigOptionFloat, relative_correction_y) \
    X(ConfigOptionFloat, relative_correction_z) \
    X(ConfigOptionFloat, absolute_correction) \
    X(ConfigOptionFloat, elefant_foot_compensation) \
    X(ConfigOptionFloat, elefant_foot_min_width) \
    X(ConfigOptionFloat, gamma_correction) \
    X(ConfigOptionFloat, fast_tilt_time) \
    X(ConfigOptionFloat, slow_tilt_time) \
    X(ConfigOptionFloat, area_fill) \
    X(ConfigOptionFloat, min_exposure_time) \
    X(ConfigOptionFloat, max_exposure_time) \
    X(ConfigOptionFloat, min_initial_exposure_time) \
    X(ConfigOptionFloat, max_initial_exposure_time)

class SLAPrinterConfig : public virtual StaticPrintConfig
{
    KERFA_STATIC_PRINT_CONFIG_CACHE(SLAPrinterConfig)
public:
    SLAPrinterConfig();
    explicit SLAPrinterConfig(int);

    void initialize(StaticCacheBase &cache, const char *base_ptr);

    KERFA_SLA_PRINTER_CONFIG_MEMBERS(KERFA_DECLARE_OPTION_MEMBER)
};

// 1 members.
#define KERFA_SLA_PRINT_CONFIG_MEMBERS(X) \
    X(ConfigOptionString, filename_format)

class SLAPrintConfig : public virtual StaticPrintConfig
{
    KERFA_STATIC_PRINT_CONFIG_CACHE(SLAPrintConfig)
public:
    SLAPrintConfig();
    explicit SLAPrintConfig(int);

    void initialize(StaticCacheBase &cache, const char *base_ptr);

    KERFA_SLA_PRINT_CONFIG_MEMBERS(KERFA_DECLARE_OPTION_MEMBER)
};

// 38 members.
#define KERFA_SLA_PRINT_OBJECT_CONFIG_MEMBERS(X) \
    X(ConfigOptionFloat, layer_height) \
    X(ConfigOptionInt, faded_layers) \
    X(ConfigOptionFloat, slice_closing_radius) \
    X(ConfigOptionBool, supports_enable) \
    X(ConfigOptionFloat, support_head_front_diameter) \
    X(ConfigOptionFloat, support_head_penetration) \
    X(ConfigOptionFloat, support_head_width) \
    X(ConfigOptionFloat, support_pillar_diameter) \
    X(ConfigOptionPercent, support_small_pillar_diameter_percent) \
    X(ConfigOptionInt, support_max_bridges_on_pillar) \
    X(ConfigOptionEnum<SLAPillarConnectionMode>, support_pillar_connection_mode) \
    X(ConfigOptionBool, support_buildplate_only) \
    X(ConfigOptionFloat, support_pillar_widening_factor) \
    X(ConfigOptionFloat, support_base_diameter) \
    X(ConfigOptionFloat, support_base_height) \
    X(ConfigOptionFloat, support_base_safety_distance) \
    X(ConfigOptionFloat, support_critical_angle) \
    X(ConfigOptionFloat, support_max_bridge_length) \
    X(ConfigOptionFloat, support_max_pillar_link_distance) \
    X(ConfigOptionFloat, support_object_elevation) \
    X(ConfigOptionInt, support_points_density_relative) \
    X(ConfigOptionFloat, support_points_minimal_distance) \
    X(ConfigOptionBool, pad_enable) \
    X(ConfigOptionFloat, pad_wall_thickness) \
    X(ConfigOptionFloat, pad_wall_height) \
    X(ConfigOptionFloat, pad_brim_size) \
    X(ConfigOptionFloat, pad_max_merge_distance) \
    X(ConfigOptionFloat, pad_wall_slope) \
    X(ConfigOptionBool, pad_around_object) \
    X(ConfigOptionBool, pad_around_object_everywhere) \
    X(ConfigOptionFloat, pad_object_gap) \
    X(ConfigOptionFloat, pad_object_connector_stride) \
    X(ConfigOptionFloat, pad_object_connector_width) \
    X(ConfigOptionFloat, pad_object_connector_penetration) \
    X(ConfigOptionBool, hollowing_enable) \
    X(ConfigOptionFloat, hollowing_min_thickness) \
    X(ConfigOptionFloat, hollowing_quality) \
    X(ConfigOptionFloat, hollowing_closing_distance)

class SLAPrintObjectConfig : public virtual StaticPrintConfig
{
    KERFA_STATIC_PRINT_CONFIG_CACHE(SLAPrintObjectConfig)
public:
    SLAPrintObjectConfig();
    explicit SLAPrintObjectConfig(int);

    void initialize(StaticCacheBase &cache, const char *base_ptr);

    KERFA_SLA_PRINT_OBJECT_CONFIG_MEMBERS(KERFA_DECLARE_OPTION_MEMBER)
};

// 12 members.
#define KERFA_SLA_MATERIAL_CONFIG_MEMBERS(X) \
    X(ConfigOptionFloat, initial_layer_height) \
    X(ConfigOptionFloat, bottle_cost) \
    X(ConfigOptionFloat, bottle_volume) \
    X(ConfigOptionFloat, bottle_weight) \
    X(ConfigOptionFloat, material_density) \
    X(ConfigOptionFloat, exposure_time) \
    X(ConfigOptionFloat, initial_exposure_time) \
    X(ConfigOptionFloats, material_correction) \
    X(ConfigOptionFloat, material_correction_x) \
    X(ConfigOptionFloat, material_correction_y) \
    X(ConfigOptionFloat, material_correction_z) \
    X(ConfigOptionEnum<SLAMaterialSpeed>, material_print_speed)

class SLAMaterialConfig : public virtual StaticPrintConfig
{
    KERFA_STATIC_PRINT_CONFIG_CACHE(SLAMaterialConfig)
public:
    SLAMaterialConfig();
    explicit SLAMaterialConfig(int);

    void initialize(StaticCacheBase &cache, const char *base_ptr);

    KERFA_SLA_MATERIAL_CONFIG_MEMBERS(KERFA_DECLARE_OPTION_MEMBER)
};

class SLAFullPrintConfig : public SLAPrinterConfig, public SLAPrintConfig, public SLAPrintObjectConfig, public SLAMaterialConfig
{
    KERFA_STATIC_PRINT_CONFIG_CACHE(SLAFullPrintConfig)
public:
    SLAFullPrintConfig();
    explicit SLAFullPrintConfig(int);

    // The printer part, `filename_format`, the object part, then the material part.
    void initialize(StaticCacheBase &cache, const char *base_ptr);
};

#undef KERFA_DECLARE_OPTION_MEMBER

// ---------------------------------------------------------------------------
// Dynamic configurations over the print option table

// Any subset of the print options, owned by key: presets, project settings,
// per-object and per-volume settings.
class DynamicPrintConfig : public DynamicConfig
{
public:
    DynamicPrintConfig() = default;
    DynamicPrintConfig(const DynamicPrintConfig &rhs) = default;
    DynamicPrintConfig(DynamicPrintConfig &&rhs) noexcept = default;
    // Copies every key of a static group.
    explicit DynamicPrintConfig(const StaticPrintConfig &rhs) : DynamicConfig(rhs, rhs.keys_ref()) {}
    DynamicPrintConfig &operator=(const DynamicPrintConfig &rhs) = default;
    DynamicPrintConfig &operator=(DynamicPrintConfig &&rhs) noexcept = default;

    const ConfigDef *def() const override;
    void handle_legacy(t_config_option_key &opt_key, std::string &value) const override;
    void handle_legacy_composite() override;

    // Every key of the full filament-printer configuration at its default.
    static DynamicPrintConfig full_print_config();
    // A new configuration (the caller owns it) holding exactly `keys` at their
    // defaults. Throws UnknownOptionException for a key without definition.
    static DynamicPrintConfig *new_from_defaults_keys(const t_config_option_keys &keys);

    // Brings the configuration into a consistent state: the legacy single
    // extruder, the solid infill filament, spiral vase, the resolution floor
    // and, when `used_filaments` > 0, the prime tower. Pass 0 for per-object
    // settings.
    void normalize_fdm(int used_filaments);
    // The steps of normalize_fdm() that do not depend on the filaments used.
    void normalize_fdm_1();
    // The prime-tower rule with the number of objects known; returns the keys
    // whose value it changed, in the order changed.
    t_config_option_keys normalize_fdm_2(int num_objects, int used_filaments);

    // Resizes every per-extruder (per-filament) list held here to `n`,
    // extending with the first value, or the default when the list is empty.
    // Throws ConfigurationError when an empty list has no usable default.
    void set_num_extruders(unsigned int n);
    void set_num_filaments(unsigned int n);

    // The type of filament `id` (the first filament when `id` is past the end
    // of a list); `displayed_type` receives the text shown to the user. Empty,
    // with `displayed_type` untouched, when the type is unknown.
    std::string get_filament_type(std::string &displayed_type, int id = 0) const;
    // True when the configuration is marked as a user-defined printer.
    bool is_custom_defined() const;

    // Checks a filament-printer configuration; the result maps option keys to
    // messages, empty when valid. Other printer technologies are not checked.
    std::map<std::string, std::string> validate(bool from_command_line = false) const;
};

// Every problem of a filament-printer configuration that would make slicing
// meaningless, one message per key (the first found), sorted by key. Never
// throws for bad values.
std::map<std::string, std::string> validate(const FullPrintConfig &config, bool from_command_line = false);

// Minimum distance in mm to keep between objects on the bed.
double min_object_distance(const ConfigBase &config);

// Fills the per-axis resin correction options from their older list forms.
void handle_legacy_sla(DynamicPrintConfig &config);

// A print configuration that also accepts the command-line options.
class DynamicPrintAndCLIConfig : public DynamicPrintConfig
{
public:
    // The print option table merged with the command-line tables. Sources are
    // copied in order, each in key order; on a key present twice the first
    // copy is kept. The copies keep their source's serialization ordinal and
    // the ordinal index points at the copies.
    class PrintAndCLIConfigDef : public ConfigDef
    {
    public:
        // The print option table, then the command-line tables.
        PrintAndCLIConfigDef();
        explicit PrintAndCLIConfigDef(const std::vector<const ConfigDef *> &sources);
    };

    const ConfigDef *def() const override { return &s_def; }
    void handle_legacy(t_config_option_key &opt_key, std::string &value) const override;

    static const PrintAndCLIConfigDef s_def;
};

// Fills the caches of the eleven groups in their fixed order (each only when
// still empty). Part of initialize_print_config_tables(); returns true.
bool print_config_static_initializer();

} // namespace Kerfa

#pragma once
// The purge tower of a multi-material print: plans how deep each tower layer
// is and how much every tool change purges, then writes the priming blocks,
// one list of blocks per tower layer and the last unload. Millimetres in the
// unrotated tower frame (X along the width, Y along the depth). Used by the
// print's wipe-tower step only, on one thread.
//
// The work is split over WipeTower2Plan.cpp (settings and planning),
// WipeTower2Ribs.cpp (outer wall outlines), WipeTower2ToolChange.cpp (the
// phases of one change), WipeTower2Finish.cpp (layer finishing) and
// WipeTower2Generate.cpp (the layer loop, priming and tool-change blocks).

#include "core/gcode/WipeTower.hpp"
#include "core/gcode/WipeTowerWriter2.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Polygon.hpp"

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Kerfa {

class PrintConfig;
class PrintRegionConfig;

class WipeTower2
{
public:
    static constexpr size_t NO_TOOL = size_t(4294967295u);

    struct FilamentParameters
    {
        std::string material = "PLA";
        bool soluble = false;
        int nozzle_temperature = 0;
        int initial_layer_temperature = 0;
        float loading_speed = 0.f;
        float loading_speed_start = 0.f;
        float unloading_speed = 0.f;
        float unloading_speed_start = 0.f;
        float toolchange_delay = 0.f;
        float stamping_loading_speed = 0.f;
        float stamping_distance = 0.f;
        int cooling_moves = 0;
        float cooling_initial_speed = 0.f;
        float cooling_final_speed = 0.f;
        float ramming_width_factor = 1.f;
        float ramming_spacing_factor = 1.f;
        float max_feed_speed = std::numeric_limits<float>::max();
        std::vector<float> ramming_flows;
        float nozzle_diameter = 0.f;
        float cross_section = 0.f;
        bool multitool_ramming = false;
        float ramming_step_time = 0.f;
        float minimal_purge = 0.f;
    };

    struct WipeTowerInfo
    {
        struct ToolChange
        {
            size_t from_tool;
            size_t to_tool;
            float needed_depth;
            float ramming_span;
            float first_line_rest;
            float volume_left;
            float volume_planned;
        };
        float z;
        float height;
        float depth = 0.f;
        std::vector<ToolChange> changes;

        float toolchanges_depth() const
        {
            float d = 0.f;
            for (const ToolChange &c : changes)
                d += c.needed_depth;
            return d;
        }
    };

    // What finish_layer writes: everything, all but the outer wall section,
    // or only the outer wall section.
    enum FinishLayerPart { FinishAll = 0, FinishWithoutWall = 1, FinishWallOnly = 2 };

    enum class OutlinePointKind { BoxCorner, ArcPoint, ArcFirst, ArcLast };

    struct FirstLayerBox
    {
        Vec2d min { Vec2d::Zero() };
        Vec2d max { Vec2d::Zero() };
        bool defined = false;
    };

    WipeTower2(const PrintConfig &config, const PrintRegionConfig &default_region_config, int plate_idx,
               const Vec3d &plate_origin, const std::vector<std::vector<float>> &flush_volumes, size_t initial_tool);

    void set_extruder(size_t idx, const PrintConfig &config);

    // ---- planning
    void plan_toolchange(float z, float layer_height, unsigned int old_tool, unsigned int new_tool,
                         float wipe_volume = 0.f);
    void plan_tower();
    void save_on_last_wipe();
    void apply_uniform_layer_depths(WipeTowerInfo &layer);
    void normalize_uniform_layer_depths(WipeTowerInfo &layer);
    float estimate_finish_layer_extrusion_length() const;
    float uniform_lead_slot_height() const;
    float uniform_tc_slot_height() const;
    void uniform_wipe_slot_bounds(size_t index, float &start, float &end) const;
    void uniform_lead_slot_bounds(float &start, float &end) const;
    bool uniform_lead_slot_enabled(const WipeTowerInfo &layer) const;
    bool uniform_wall_is_first_print(const WipeTowerInfo &layer) const;
    std::optional<size_t> configured_wipe_tower_tool(const WipeTowerInfo &layer) const;
    size_t resolve_wipe_tower_wall_tool(const WipeTowerInfo &layer) const;
    int perimeter_completion_index(const WipeTowerInfo &layer) const;
    int first_toolchange_to_nonsoluble(const std::vector<WipeTowerInfo::ToolChange> &changes) const;
    bool is_extruder_on_wipe_tower_layer(const WipeTowerInfo &layer, size_t extruder) const;
    int toolchange_index_for_extruder(const WipeTowerInfo &layer, size_t extruder) const;
    std::vector<std::pair<float, float>> get_z_and_depth_pairs() const;
    void begin_layer(float print_z, float layer_height);
    bool on_first_tower_layer() const { return m_current_layer == m_first_tower_layer; }

    static std::pair<double, double> get_wipe_tower_cone_base(double width, double height, double depth,
                                                              double angle_deg);
    static std::vector<std::vector<float>> extract_wipe_volumes(const PrintConfig &config);

    // ---- generation
    void generate(std::vector<std::vector<WipeTower::ToolChangeResult>> &result);
    WipeTower::ToolChangeResult tool_change(size_t tool);
    std::vector<WipeTower::ToolChangeResult> prime(float first_layer_height, const std::vector<unsigned int> &tools,
                                                   bool last_wipe_inside_wipe_tower);
    WipeTower::ToolChangeResult finish_layer(FinishLayerPart part = FinishAll);

    // ---- outer wall outlines (scaled)
    Polygon generate_support_rib_wall(WipeTowerWriter2 &writer, const WipeTower::box_coordinates &box,
                                      float feedrate, bool rib_wall, bool extrude_perimeter);
    Polygon generate_rib_polygon(const WipeTower::box_coordinates &box) const;

    // ---- results read by the print
    float width() const { return m_width; }
    float get_depth() const { return m_depth; }
    float get_wipe_tower_height() const { return m_height; }
    float get_brim_width() const { return m_printed_brim_width; }
    const FirstLayerBox &get_first_layer_box() const { return m_first_layer_box; }
    const std::vector<float> &get_used_filament() const { return m_filament_used; }
    int get_number_of_toolchanges() const { return m_toolchange_count; }
    bool layer_finished() const { return m_layer_done; }
    const std::vector<WipeTowerInfo> &plan() const { return m_tower_layers; }
    std::vector<WipeTowerInfo> &plan() { return m_tower_layers; }
    float line_width() const { return m_line_width; }
    float rib_width() const { return m_rib_width; }
    const std::vector<FilamentParameters> &filament_parameters() const { return m_filaments; }
    const std::vector<std::pair<float, std::vector<float>>> &get_used_filament_per_layer() const
    {
        return m_filament_used_per_layer;
    }

private:
    // ---- phases of one tool change
    void toolchange_Unload(WipeTowerWriter2 &writer, const WipeTower::box_coordinates &cleaning_box,
                           int old_temperature, int new_temperature);
    void toolchange_Change(WipeTowerWriter2 &writer, size_t new_tool);
    void toolchange_Load(WipeTowerWriter2 &writer, const WipeTower::box_coordinates &cleaning_box);
    void toolchange_Wipe(WipeTowerWriter2 &writer, const WipeTower::box_coordinates &cleaning_box, float wipe_volume);
    void toolchange_Wipe_uniform(WipeTowerWriter2 &writer, const WipeTower::box_coordinates &cleaning_box,
                                 float slot_start, float slot_end);
    void paced_load_move(WipeTowerWriter2 &writer, float target_x, float e, float e_speed, float max_x_speed);
    void shuttle_load_moves(WipeTowerWriter2 &writer, float target_x, float e, float e_speed, float x_speed);
    // The wall section of a layer finish (outer wall, brim, wipe path), with
    // the switch to and from the wall filament.
    void finish_layer_wall(WipeTowerWriter2 &writer, size_t entry_tool, bool first);
    Polygon extrude_cone_outline(WipeTowerWriter2 &writer, const WipeTower::box_coordinates &wall_box, float feedrate,
                                 bool first);
    WipeTower::ToolChangeResult construct_tcr(WipeTowerWriter2 &writer, bool priming, size_t old_tool) const;
    WipeTowerWriter2 make_writer(float line_width) const;

    // The speed of the next purge line.
    void wipe_line_speed_ramp(float &v, float T) const;

    float volume_to_length(float volume, float line_width, float layer_height) const;
    float purge_depth(float volume, float layer_height) const;
    bool is_first_layer_like() const;
    bool wipe_box_full(const WipeTowerWriter2 &writer, const WipeTower::box_coordinates &box, float lw) const;

    float m_nozzle_width_factor = 1.25f;
    float m_tower_epsilon = 0.001f;

    bool m_single_extruder_mm = false;
    bool m_uniform_wipe = false;
    bool m_enable_filament_ramming = false;
    int m_wall_filament = 0; // 1-based, 0 = automatic
    bool m_model_with_mmu = false;
    int m_wall_type = 0;
    Vec2f m_position { Vec2f::Zero() };
    float m_width = 0.f;
    float m_depth = 0.f;
    float m_height = 0.f;
    float m_cone_angle = 0.f;
    float m_rib_width = 0.f;
    float m_extra_rib_length = 0.f;
    float m_rib_length = 0.f;
    FirstLayerBox m_first_layer_box;
    float m_brim_width = 0.f;
    float m_printed_brim_width = 0.f;
    float m_rotation_angle = 0.f;
    float m_layer_turn = 0.f;
    float m_y_shift = 0.f;
    float m_layer_z = 0.f;
    float m_layer_height = 0.f;
    int m_last_temperature = -1;
    float m_travel_speed = 0.f;
    float m_sparse_infill_speed = 0.f;
    float m_max_purge_speed = 0.f;
    float m_inner_wall_speed = 0.f;
    float m_initial_layer_speed = 0.f;
    size_t m_first_tower_layer = size_t(-1);
    float m_cooling_tube_retraction = 0.f;
    float m_cooling_tube_length = 0.f;
    float m_parking_pos_retraction = 0.f;
    float m_extra_loading_move = 0.f;
    float m_bridging_distance = 0.f;
    bool m_no_sparse_layers = false;
    bool m_high_current = false;
    GCodeFlavor m_gcode_flavor = gcfMarlinLegacy;
    int m_bed_kind = 0;
    float m_bed_size_x = 0.f;
    Vec2f m_bed_origin { Vec2f::Zero() };
    float m_line_width = 0.5f;
    float m_extrusion_flow = 0.038f;
    std::vector<FilamentParameters> m_filaments;
    int m_layer_count = 0;
    int m_toolchange_count = 0;
    int m_layout_sign = 1;
    size_t m_current_tool = 0;
    std::vector<std::vector<float>> m_flush_volumes;
    float m_depth_used = 0.f;
    bool m_layer_done = false;
    bool m_rightward = true;
    float m_extra_flow = 1.f;
    float m_wipe_spacing = 1.f;
    float m_ramming_spacing = 1.f;
    std::vector<WipeTowerInfo> m_tower_layers;
    size_t m_current_layer = 0; // index into m_tower_layers
    float m_printed_height = 0.f;
    std::vector<float> m_filament_used;
    std::vector<std::pair<float, std::vector<float>>> m_filament_used_per_layer;
};

// Polygons of the outer wall (scaled).
Polygon generate_rectange(const Line &line, coord_t half_width);
Polygon generate_rectange_polygon(const Vec2f &lower_left, const Vec2f &upper_right);

} // namespace Kerfa

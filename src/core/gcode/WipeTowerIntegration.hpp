#pragma once
// The generator's cursor over the purge tower's blocks that the print keeps:
// walks them layer by layer, brings the nozzle to the tower and its height,
// turns and moves each block from the tower frame onto the plate, splices the
// tool change into the block and returns to the objects. Used by the thread
// that produces the layers, in layer order; reads the blocks only.

#include "core/gcode/WipeTower.hpp"
#include "core/geometry/primitives/Point.hpp"

#include <string>
#include <vector>

namespace Kerfa {

class GCode;
class PrintConfig;

class WipeTowerIntegration
{
public:
    WipeTowerIntegration(const PrintConfig &print_config, int plate_idx, const Vec3d &plate_origin,
                         const std::vector<WipeTower::ToolChangeResult> &priming,
                         const std::vector<std::vector<WipeTower::ToolChangeResult>> &tool_changes,
                         const WipeTower::ToolChangeResult &final_purge);
    WipeTowerIntegration(const WipeTowerIntegration &) = delete;
    WipeTowerIntegration &operator=(const WipeTowerIntegration &) = delete;

    // All priming blocks that print something.
    std::string prime(GCode &gcodegen);
    // The next block of the current tower layer, or "" (no block asked for,
    // or past the last tower layer). Throws RuntimeError when the layer has
    // fewer blocks than it is asked for.
    std::string tool_change(GCode &gcodegen, int extruder_id, bool finish_layer);
    // Whether tool_change with the same arguments writes nothing.
    bool is_empty_wipe_tower_gcode(GCode &gcodegen, int extruder_id, bool finish_layer);
    std::string finalize(GCode &gcodegen);
    void advance_layer()
    {
        ++m_tower_layer;
        m_change_in_layer = 0;
    }

    Vec2f extruder_offset_for_tool(size_t tool) const;
    // extruder_id -1: no tool change; tower_z -1: the writer's current height.
    std::string append_tcr2(GCode &gcodegen, const WipeTower::ToolChangeResult &tcr, int extruder_id,
                            double tower_z = -1.);
    // The block's text with its moves turned by `angle` (radians) and moved by
    // `translation` (mm), less the tool's extruder offset.
    std::string post_process_wipe_tower_moves(const WipeTower::ToolChangeResult &tcr, const Vec2f &translation,
                                              float angle) const;

    // Set by the layer emission at each layer start.
    bool m_first_block_pending = true;

private:
    Point tower_point_to_object_point(const GCode &gcodegen, const Vec2f &point) const;

    Vec2f m_tower_pos;
    float m_tower_angle;
    std::vector<Vec2d> m_extruder_offsets;
    const std::vector<WipeTower::ToolChangeResult> &m_priming_results;
    const std::vector<std::vector<WipeTower::ToolChangeResult>> &m_layer_results;
    const WipeTower::ToolChangeResult &m_final_purge_result;
    int m_tower_layer = -1;
    int m_change_in_layer = 0;
    double m_last_tower_z = 0.;
    Vec3d m_plate_origin;
    bool m_single_extruder_mm;
    bool m_smooth_timelapse;
};

} // namespace Kerfa

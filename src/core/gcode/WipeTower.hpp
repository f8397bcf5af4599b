#pragma once
// The values that travel between the purge tower, the print that keeps its
// results and the G-code generator that splices them into the layers: one
// block of tower G-code with its geometry, its preview points, a tower
// rectangle, and the minimum tower depth for a tower height. WipeTower is only
// their scope.
//
// Millimetres in single precision. A block that is not a priming block is in
// the tower frame (origin at the tower's lower left corner, the tower's own
// per-layer rotation and shift applied, its placement and configured rotation
// not); a priming block is in plate coordinates.

#include "core/geometry/primitives/Point.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Kerfa {

class WipeTower
{
public:
    // One recorded toolpath point.
    struct Extrusion
    {
        Extrusion(const Vec2f &pos, float w, unsigned int t) : position(pos), width(w), tool(t) {}
        Vec2f position;
        // Width of the segment ending here; 0 marks a point reached without
        // extruding (the start of an extruded run).
        float width;
        unsigned int tool;
    };

    // One block of tower G-code.
    struct ToolChangeResult
    {
        float print_z = 0.f;
        float layer_height = 0.f;
        // Lines end in "\n".
        std::string gcode;
        std::vector<Extrusion> extrusions;
        // Where the tower began the block, and where the nozzle is after it.
        Vec2f start_pos = Vec2f::Zero();
        Vec2f end_pos = Vec2f::Zero();
        float elapsed_time = 0.f; // s
        bool priming = false;
        // Where the nozzle may wipe after the block; same frame as start_pos.
        std::vector<Vec2f> wipe_path;
        int initial_tool = 0;
        int new_tool = 0;

        // Summed length of the extruded segments (mm).
        float purge_length() const;
    };

    // An axis-aligned rectangle by its corners.
    struct box_coordinates
    {
        box_coordinates(float left, float bottom, float width, float height)
            : left_bottom(left, bottom), left_top(left, bottom + height), right_bottom(left + width, bottom),
              right_top(left + width, bottom + height)
        {}
        box_coordinates(const Vec2f &pos, float width, float height) : box_coordinates(pos.x(), pos.y(), width, height) {}
        void translate(const Vec2f &shift)
        {
            left_bottom += shift;
            left_top += shift;
            right_bottom += shift;
            right_top += shift;
        }
        Vec2f left_bottom;
        Vec2f left_top;
        Vec2f right_bottom;
        Vec2f right_top;
    };

    // Tower height -> minimum tower depth (mm).
    static const std::map<float, float> min_depth_per_height;
    // The table read with linear interpolation, clamped at both ends.
    static float get_limit_depth_by_height(float max_height);
};

// A block that performs `first` and then `second`: `second`'s text and points
// appended (after a travel to its start when `first` ends elsewhere), with
// `second`'s end position, wipe path and new tool. Elapsed times are not summed.
WipeTower::ToolChangeResult merge_tcr(const WipeTower::ToolChangeResult &first,
                                      const WipeTower::ToolChangeResult &second);

} // namespace Kerfa

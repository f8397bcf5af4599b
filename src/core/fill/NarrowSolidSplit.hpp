#pragma once
// Splitting narrow parts off internal solid infill: straight solid lines turn
// into many short strokes where an area is narrow in their direction, so those
// parts are handed to the concentric internal filler instead. The decision
// uses only the lines of the current layer. Coordinates scaled.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Line.hpp"

namespace Kerfa {

struct SurfaceFill;

// One infill segment of one scan column (columns are vertical after the area
// is turned so that the infill lines are vertical).
struct LineNode
{
    explicit LineNode(const Line &line) : line(line) {}

    Line line;                          // lower end first
    std::vector<LineNode *> next_nodes; // overlapping segments of the column to the right
    std::vector<LineNode *> prev_nodes; // overlapping segments of the column to the left
    bool is_removed { false };          // declared narrow
    int32_t long_count { 0 };           // long segments on the chain that reached this node
    int32_t short_count { 0 };          // short segments on that chain, the seed included
    bool is_anchored { false };         // the chain started beside a long, kept segment
    bool is_reached { false };          // reached in the current sweep
};

// Segments at least this long (scaled, 4 mm) are never narrow.
int64_t narrow_split_long_line();

// Whether a node may be declared narrow.
bool can_line_note_be_removed(const LineNode &node);
// After `node` was declared narrow, spreads the declaration leftwards through
// its predecessors (writes their is_removed flags).
void propagate_line_node_remove(const LineNode &node);

// Splits the group's area into the normal part (keeps its pattern) and the
// narrow part. Both outputs must come in empty; they stay empty when nothing
// is narrow or the pattern is not one of the straight-line solid patterns
// (zig-zag, monotonic, monotonicline, alignedrectilinear). Otherwise `narrow`
// is non-empty and `normal` holds the rest, possibly nothing.
void split_solid_surface(size_t layer_id, const SurfaceFill &fill, ExPolygons &normal, ExPolygons &narrow);

} // namespace Kerfa

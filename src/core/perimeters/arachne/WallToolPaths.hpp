#pragma once
// Variable-width walls of one set of outlines: the outline is cleaned up for
// the skeleton, the skeleton is cut into beads by the beading-strategy chain,
// and the resulting pieces are stitched, filtered and simplified into one
// list of wall lines per inset, plus the area left inside the innermost walls.
//
// Scaled units except where named as millimetres. One object is used by one
// thread; objects for different outlines run side by side.

#include <cstdint>
#include <vector>

#include "core/geometry/primitives/Polygon.hpp"
#include "core/perimeters/arachne/ExtrusionLine.hpp"
#include "core/perimeters/arachne/RegionOrder.hpp"

namespace Kerfa {

class PrintObjectConfig;
class PrintConfig;

namespace Arachne {

struct WallToolPathsParams
{
    float min_bead_width;              // mm
    float min_feature_size;            // mm
    float min_length_factor;           // odd open lines shorter than this × their narrowest width go
    float wall_transition_length;      // mm
    float wall_transition_angle;       // degrees
    float wall_transition_filter_deviation; // mm
    int wall_distribution_count;
    // The lowest or topmost layer of an object: short odd lines are measured
    // against half their narrowest width instead.
    bool is_top_or_bottom_layer;
};

// The settings of one layer; percentages are of the smallest nozzle. Fields
// whose option is 0 keep 0.
WallToolPathsParams make_paths_params(int layer_id, const PrintObjectConfig &object_config, const PrintConfig &print_config);

class WallToolPaths
{
public:
    // `outline` is not copied and must outlive the object. The bead widths
    // are centre-to-centre spacings.
    WallToolPaths(const Polygons &outline, coord_t outer_wall_width, coord_t inner_wall_width, uint64_t inset_count,
                  coord_t outer_wall_offset, double layer_height, const WallToolPathsParams &params);

    // Runs the whole generation; the walls, one list per inset index.
    const std::vector<VariableWidthLines> &generate();
    const std::vector<VariableWidthLines> &getToolPaths();
    // The outline itself when no wall is asked for.
    const Polygons &getInnerContour();

    static LineOrderPairs getRegionOrder(const std::vector<const ExtrusionLine *> &input, bool outer_to_inner)
    {
        return Arachne::getRegionOrder(input, outer_to_inner);
    }

    // Joins each inset's pieces into open lines followed by closed loops.
    static void stitchToolPaths(std::vector<VariableWidthLines> &toolpaths, coord_t stitch_distance);
    // Drops odd open lines shorter than the limit of `params`.
    void removeSmallLines(std::vector<VariableWidthLines> &toolpaths) const;
    // Moves the zero-width insets into the inner contour.
    void separateOutInnerContour();
    static void simplifyToolPaths(std::vector<VariableWidthLines> &toolpaths);
    // True when no inset is left.
    static bool removeEmptyToolPaths(std::vector<VariableWidthLines> &toolpaths);

    bool generated() const { return toolpaths_generated; }

private:
    // The outline freed of slivers, narrow gaps, self-intersections,
    // degenerate and collinear vertices and small areas.
    static Polygons prepare_outline(const Polygons &outline, double small_area_length);

    const Polygons &outline;
    coord_t outer_wall_width;
    coord_t inner_wall_width;
    uint64_t inset_count;
    coord_t outer_wall_offset;
    double layer_height;
    bool print_thin_walls;
    coord_t min_feature_size;
    coord_t min_bead_width;
    double small_area_length;
    coord_t wall_transition_filter_deviation;
    bool toolpaths_generated;
    std::vector<VariableWidthLines> toolpaths;
    Polygons inner_contour;
    WallToolPathsParams params;
};

} // namespace Arachne
} // namespace Kerfa

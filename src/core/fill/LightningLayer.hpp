#pragma once
// The lightning trees of one layer: growing new trees under the layer's
// overhang, re-grounding the trees carried from above, and the output lines.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/fill/LightningTreeNode.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"

namespace Kerfa {
namespace EdgeGrid { class Grid; }
namespace FillLightning {

// Where a point is connected: a tree node or a point on the outline.
struct GroundingLocation
{
    NodeSPtr node;
    std::optional<Point> boundary_point;
    Point p() const { return node ? node->getLocation() : *boundary_point; }
};

// Grid cell -> nodes, equal cells in insertion order.
class NodeLocator;
class DistanceField;

class Layer
{
public:
    std::vector<NodeSPtr> tree_roots;

    void generateNewTrees(const Polygons &current_overhang, const Polygons &current_outlines,
                          const BoundingBox &outlines_box, const EdgeGrid::Grid &outline_grid,
                          coord_t supporting_radius, coord_t wall_supporting_radius,
                          const std::function<void()> &throw_on_cancel);
    // The same with the overhang's distance field already set up; the field is used up.
    void generateNewTrees(DistanceField &distance_field, const Polygons &current_outlines,
                          const BoundingBox &outlines_box, const EdgeGrid::Grid &outline_grid,
                          coord_t supporting_radius, coord_t wall_supporting_radius,
                          const std::function<void()> &throw_on_cancel);

    GroundingLocation getBestGroundingLocation(const Point &unsupported_location, const Polygons &current_outlines,
                                               const BoundingBox &outlines_box, const EdgeGrid::Grid &outline_grid,
                                               coord_t supporting_radius, coord_t wall_supporting_radius,
                                               const NodeLocator &tree_node_locator,
                                               const NodeSPtr &excluded_tree = nullptr) const;

    bool attach(const Point &unsupported_location, const GroundingLocation &grounding_loc, NodeSPtr &new_child,
                NodeSPtr &new_root);

    void reconnectRoots(std::vector<NodeSPtr> &to_be_reconnected_tree_roots, const Polygons &current_outlines,
                        const BoundingBox &outlines_box, const EdgeGrid::Grid &outline_grid,
                        coord_t supporting_radius, coord_t wall_supporting_radius);

    // The trees as polylines clipped to `limit_to_outline`; safe for concurrent readers.
    Polylines convertToLines(const Polygons &limit_to_outline, coord_t line_overlap) const;

    static coord_t getWeightedDistance(const Point &a, const Point &b);
};

// Bounding box of the node locations of one tree.
BoundingBox get_extents(const NodeSPtr &tree);

// Whether the segment a-b crosses an outline edge (exact integer test).
bool segment_collides_with_outline(const EdgeGrid::Grid &grid, const Point &a, const Point &b);

} // namespace FillLightning
} // namespace Kerfa

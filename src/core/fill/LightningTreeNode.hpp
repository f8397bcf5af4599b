#pragma once
// One node of a lightning infill tree. A tree is owned through its root (held
// by a lightning layer); each node owns its children and knows its parent
// weakly. Locations are scaled integer points.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"

namespace Kerfa {
namespace EdgeGrid { class Grid; }
namespace FillLightning {

class Node;
using NodeSPtr = std::shared_ptr<Node>;

class Node : public std::enable_shared_from_this<Node>
{
public:
    struct JunctionInfo
    {
        coord_t distance;
        Point junction;
    };

    static NodeSPtr create(const Point &location, const std::optional<Point> &last_grounding = std::nullopt)
    {
        return NodeSPtr(new Node(location, last_grounding));
    }

    const Point &getLocation() const { return m_location; }
    void setLocation(const Point &p) { m_location = p; }
    bool isRoot() const { return m_is_root; }
    const std::optional<Point> &getLastGroundingLocation() const { return m_last_grounding; }
    const std::vector<NodeSPtr> &children() const { return m_children; }

    // Distance to a point, four supporting radii less for nodes with one to three connections.
    coord_t getWeightedDistance(const Point &unsupported_location, coord_t supporting_radius) const;
    bool hasOffspring(const NodeSPtr &to_be_checked) const;

    NodeSPtr addChild(const Point &child_loc);
    NodeSPtr addChild(NodeSPtr &new_child);

    // Appends what this tree becomes on the layer below to `next_trees`.
    void propagateToNextLayer(std::vector<NodeSPtr> &next_trees, const Polygons &next_outlines,
                              const EdgeGrid::Grid &outline_grid, coord_t prune_distance, coord_t smooth_magnitude,
                              coord_t max_remove_colinear_dist) const;

    NodeSPtr deepCopy() const;
    coord_t prune(coord_t distance);
    void straighten(coord_t magnitude, coord_t max_remove_colinear_dist);
    JunctionInfo straighten(coord_t magnitude, const Point &junction_above, coord_t accumulated_dist, int64_t max_sq);
    bool realign(const Polygons &outlines, const EdgeGrid::Grid &outline_grid, std::vector<NodeSPtr> &rerooted_parts);

    void visitNodes(const std::function<void(NodeSPtr)> &visitor);
    void reroot(const NodeSPtr &new_parent = nullptr);
    NodeSPtr closestNode(const Point &loc);

    // The tree as polylines from leaves towards the root, each shortened by
    // `line_overlap` at its root-side end. Safe to call from several threads.
    void convertToPolylines(Polylines &output, coord_t line_overlap) const;
    static void removeJunctionOverlap(Polylines &polylines, coord_t line_overlap);

private:
    Node(const Point &location, const std::optional<Point> &last_grounding)
        : m_is_root(true), m_location(location), m_last_grounding(last_grounding) {}
    void convertToPolylines(size_t long_line_idx, Polylines &output) const;

    bool m_is_root;
    Point m_location;
    std::weak_ptr<Node> m_parent;
    std::vector<NodeSPtr> m_children;
    std::optional<Point> m_last_grounding;
};

// Inside any polygon's boundary, or inside an odd number of polygons.
bool inside(const Polygons &polygons, const Point &p);
// The crossing of a-b with the outline nearest to b, when nearer than within_max_dist.
bool lineSegmentPolygonsIntersection(const Point &a, const Point &b, const EdgeGrid::Grid &outline_grid,
                                     Point &result, coord_t within_max_dist);
// Calls fn(p1, p2) -> bool (false stops) for the outline edges near segment a-b.
void visit_edges_near_segment(const EdgeGrid::Grid &grid, const Point &a, const Point &b,
                              const std::function<bool(const Point &, const Point &)> &fn);

} // namespace FillLightning
} // namespace Kerfa

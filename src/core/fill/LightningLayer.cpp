#include "core/fill/LightningLayer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

#include <tbb/blocked_range2d.h>
#include <tbb/parallel_for.h>

#include "core/fill/LightningDistanceField.hpp"
#include "core/fill/LightningOutlineLocator.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/index/EdgeGrid.hpp"

namespace Kerfa {
namespace FillLightning {

namespace {
constexpr coord_t kLocatorCellSize = 4000000; // 4 mm
constexpr coord_t kReconnectMargin = 100;

int sign(int64_t v) { return (v > 0) - (v < 0); }
} // namespace

// Multimap kept as vectors per cell so that equal keys keep insertion order;
// with it the nearest-outline lookup of the layer.
class NodeLocator
{
public:
    NodeLocator(const BoundingBox &box, const Polygons &outlines, const EdgeGrid::Grid &grid)
        : m_origin(box.min), m_outlines(outlines, &grid)
    {
    }
    const OutlineLocator &outlines() const { return m_outlines; }
    Point cell_of(const Point &p) const
    {
        return Point((p.x() - m_origin.x()) / kLocatorCellSize, (p.y() - m_origin.y()) / kLocatorCellSize);
    }
    void insert(const NodeSPtr &node) { m_cells[cell_of(node->getLocation())].push_back(node); }
    const std::vector<std::weak_ptr<Node>> *find(const Point &cell) const
    {
        auto it = m_cells.find(cell);
        return it == m_cells.end() ? nullptr : &it->second;
    }

private:
    Point m_origin;
    OutlineLocator m_outlines;
    std::unordered_map<Point, std::vector<std::weak_ptr<Node>>, PointHash> m_cells;
};

namespace {

void fill_locator(const std::vector<NodeSPtr> &roots, NodeLocator &locator)
{
    for (const NodeSPtr &root : roots)
        root->visitNodes([&locator](NodeSPtr node) { locator.insert(node); });
}

bool edges_intersect(const Point &a, const Point &b, const Point &p1, const Point &p2)
{
    const Vec2i64 e = p2 - p1, s = b - a;
    const int c1 = sign(cross2(e, Vec2i64(a - p1))), c2 = sign(cross2(e, Vec2i64(b - p1)));
    const int c3 = sign(cross2(s, Vec2i64(p1 - a))), c4 = sign(cross2(s, Vec2i64(p2 - a)));
    const int st = c1 * c2, tt = c3 * c4;
    if (st > 0 || tt > 0)
        return false;
    if (st != 0 || tt != 0)
        return true;
    if (c1 != 0 || c2 != 0)
        return false;
    // Collinear: overlap along the edge's longer axis, ends included.
    const int axis = std::abs(e.x()) > std::abs(e.y()) ? 0 : 1;
    const coord_t lo1 = std::min(a[axis], b[axis]), hi1 = std::max(a[axis], b[axis]);
    const coord_t lo2 = std::min(p1[axis], p2[axis]), hi2 = std::max(p1[axis], p2[axis]);
    return lo1 <= hi2 && lo2 <= hi1;
}

} // namespace

bool segment_collides_with_outline(const EdgeGrid::Grid &grid, const Point &a, const Point &b)
{
    bool hit = false;
    visit_edges_near_segment(grid, a, b, [&](const Point &p1, const Point &p2) {
        if (edges_intersect(a, b, p1, p2)) {
            hit = true;
            return false;
        }
        return true;
    });
    return hit;
}

BoundingBox get_extents(const NodeSPtr &tree)
{
    BoundingBox box;
    tree->visitNodes([&box](NodeSPtr node) { box.merge(node->getLocation()); });
    return box;
}

coord_t Layer::getWeightedDistance(const Point &a, const Point &b)
{
    return coord_t((a - b).cast<double>().norm());
}

void Layer::generateNewTrees(const Polygons &current_overhang, const Polygons &current_outlines,
                             const BoundingBox &outlines_box, const EdgeGrid::Grid &outline_grid,
                             coord_t supporting_radius, coord_t wall_supporting_radius,
                             const std::function<void()> &throw_on_cancel)
{
    DistanceField distance_field(supporting_radius, outlines_box, current_overhang);
    generateNewTrees(distance_field, current_outlines, outlines_box, outline_grid, supporting_radius,
                     wall_supporting_radius, throw_on_cancel);
}

void Layer::generateNewTrees(DistanceField &distance_field, const Polygons &current_outlines,
                             const BoundingBox &outlines_box, const EdgeGrid::Grid &outline_grid,
                             coord_t supporting_radius, coord_t wall_supporting_radius,
                             const std::function<void()> &throw_on_cancel)
{
    throw_on_cancel();
    NodeLocator locator(outlines_box, current_outlines, outline_grid);
    fill_locator(tree_roots, locator);

    size_t start = 0;
    while (auto next = distance_field.getNextUnsupportedPoint(start)) {
        // The update below always supports this point; moving past it also
        // guarantees the loop ends.
        start = next->first + 1;
        const Point point = next->second;
        throw_on_cancel();
        const GroundingLocation grounding = getBestGroundingLocation(
            point, current_outlines, outlines_box, outline_grid, supporting_radius, wall_supporting_radius, locator);
        NodeSPtr new_parent, new_child;
        attach(point, grounding, new_child, new_parent);
        locator.insert(new_child);
        if (new_parent)
            locator.insert(new_parent);
        distance_field.update(grounding.p(), point);
    }
}

GroundingLocation Layer::getBestGroundingLocation(const Point &q, const Polygons &current_outlines,
                                                  const BoundingBox &, const EdgeGrid::Grid &outline_grid,
                                                  coord_t supporting_radius, coord_t wall_supporting_radius,
                                                  const NodeLocator &locator, const NodeSPtr &excluded_tree) const
{
    const Point best_point = &locator.outlines().outlines() == &current_outlines
                                 ? locator.outlines().closest(q)
                                 : OutlineLocator(current_outlines, nullptr).closest(q);
    const coord_t d = getWeightedDistance(q, best_point);
    GroundingLocation boundary { nullptr, best_point };
    if (d < wall_supporting_radius)
        return boundary;

    const Point lo = locator.cell_of(Point(q.x() - d, q.y() - d));
    const Point hi = locator.cell_of(Point(q.x() + d + kLocatorCellSize, q.y() + d + kLocatorCellSize));
    if (lo.x() >= hi.x() || lo.y() >= hi.y())
        return boundary;

    std::mutex mutex;
    coord_t best_dist = d;
    NodeSPtr best_node;
    Point best_cell(std::numeric_limits<coord_t>::min(), std::numeric_limits<coord_t>::min());
    tbb::parallel_for(tbb::blocked_range2d<coord_t>(lo.y(), hi.y(), 1, lo.x(), hi.x(), 1),
                      [&](const tbb::blocked_range2d<coord_t> &range) {
                          for (coord_t y = range.rows().begin(); y < range.rows().end(); ++y)
                              for (coord_t x = range.cols().begin(); x < range.cols().end(); ++x) {
                                  const auto *entries = locator.find(Point(x, y));
                                  if (entries == nullptr)
                                      continue;
                                  NodeSPtr local_best;
                                  coord_t local_dist = d;
                                  for (const std::weak_ptr<Node> &weak : *entries) {
                                      NodeSPtr node = weak.lock();
                                      if (!node || node == excluded_tree ||
                                          (excluded_tree && excluded_tree->hasOffspring(node)))
                                          continue;
                                      if (segment_collides_with_outline(outline_grid, q, node->getLocation()))
                                          continue;
                                      const coord_t w = node->getWeightedDistance(q, supporting_radius);
                                      if (w < local_dist) {
                                          local_dist = w;
                                          local_best = node;
                                      }
                                  }
                                  if (!local_best)
                                      continue;
                                  std::lock_guard<std::mutex> lock(mutex);
                                  if (local_dist < best_dist ||
                                      (local_dist == best_dist && best_node &&
                                       (y < best_cell.y() || (y == best_cell.y() && x < best_cell.x())))) {
                                      best_dist = local_dist;
                                      best_node = local_best;
                                      best_cell = Point(x, y);
                                  }
                              }
                      });
    if (best_node)
        return GroundingLocation { best_node, std::nullopt };
    return boundary;
}

bool Layer::attach(const Point &unsupported_location, const GroundingLocation &grounding_loc, NodeSPtr &new_child,
                   NodeSPtr &new_root)
{
    if (!grounding_loc.node) {
        const Point p = grounding_loc.p();
        new_root = Node::create(p, p);
        new_child = new_root->addChild(unsupported_location);
        tree_roots.push_back(new_root);
        return true;
    }
    new_child = grounding_loc.node->addChild(unsupported_location);
    return false;
}

void Layer::reconnectRoots(std::vector<NodeSPtr> &to_be_reconnected_tree_roots, const Polygons &current_outlines,
                           const BoundingBox &outlines_box, const EdgeGrid::Grid &outline_grid,
                           coord_t supporting_radius, coord_t wall_supporting_radius)
{
    NodeLocator locator(outlines_box, current_outlines, outline_grid);
    fill_locator(tree_roots, locator);
    const coord_t within = 2 * outline_grid.resolution();

    for (const NodeSPtr &root : to_be_reconnected_tree_roots) {
        auto it = std::find(tree_roots.begin(), tree_roots.end(), root);
        if (it == tree_roots.end())
            continue;
        const size_t i = size_t(it - tree_roots.begin());
        const auto &last = root->getLastGroundingLocation();
        if (last && *last != root->getLocation()) {
            Point crossing;
            if (lineSegmentPolygonsIntersection(root->getLocation(), *last, outline_grid, crossing, within)) {
                NodeSPtr new_root = Node::create(crossing, crossing);
                root->addChild(new_root);
                new_root->reroot();
                locator.insert(new_root);
                tree_roots[i] = new_root;
                continue;
            }
        }
        const GroundingLocation ground =
            getBestGroundingLocation(root->getLocation(), current_outlines, outlines_box, outline_grid,
                                     supporting_radius, wall_supporting_radius - kReconnectMargin, locator, root);
        if (!ground.node) {
            const Point p = *ground.boundary_point;
            if (p == root->getLocation())
                continue;
            NodeSPtr new_root = Node::create(p, p);
            NodeSPtr closest = root->closestNode(p);
            closest->reroot();
            new_root->addChild(closest);
            locator.insert(new_root);
            tree_roots[i] = new_root;
        } else {
            NodeSPtr closest = root->closestNode(ground.node->getLocation());
            closest->reroot();
            ground.node->addChild(closest);
            tree_roots[i] = tree_roots.back();
            tree_roots.pop_back();
        }
    }
}

Polylines Layer::convertToLines(const Polygons &limit_to_outline, coord_t line_overlap) const
{
    if (tree_roots.empty())
        return {};
    Polylines result;
    for (const NodeSPtr &root : tree_roots)
        root->convertToPolylines(result, line_overlap);
    return intersection_pl(result, limit_to_outline);
}

} // namespace FillLightning
} // namespace Kerfa

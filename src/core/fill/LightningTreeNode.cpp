#include "core/fill/LightningTreeNode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/geometry/index/EdgeGrid.hpp"

namespace Kerfa {
namespace FillLightning {

namespace {

coord_t dist(const Point &a, const Point &b) { return coord_t((a - b).cast<double>().norm()); }

Vec2d unit(const Vec2d &v)
{
    const double n = v.norm();
    return n == 0. ? Vec2d(0., 0.) : Vec2d(v / n);
}

Point trunc_point(const Vec2d &v) { return Point(coord_t(v.x()), coord_t(v.y())); }

double sqr_dist_to_segment(const Point &p, const Point &a, const Point &b)
{
    const Vec2d v = (b - a).cast<double>();
    const double l2 = v.squaredNorm();
    const Vec2d pa = (p - a).cast<double>();
    if (l2 == 0.)
        return pa.squaredNorm();
    const double t = pa.dot(v) / l2;
    if (t <= 0.)
        return pa.squaredNorm();
    if (t >= 1.)
        return (p - b).cast<double>().squaredNorm();
    return (pa - t * v).squaredNorm();
}

} // namespace

void visit_edges_near_segment(const EdgeGrid::Grid &grid, const Point &a, const Point &b,
                              const std::function<bool(const Point &, const Point &)> &fn)
{
    const BoundingBox &box = grid.bbox();
    const bool walkable = grid.resolution() > 0 && box.defined && box.contains(a) && box.contains(b);
    if (!walkable) {
        // Outside the indexed box: every edge is a candidate.
        for (const EdgeGrid::Contour &c : grid.contours())
            for (size_t i = 0; i < c.num_segments(); ++i)
                if (!fn(c.segment_start(i), c.segment_end(i)))
                    return;
        return;
    }
    grid.visit_cells_intersecting_line(a, b, [&](size_t row, size_t col) {
        if (row >= grid.rows() || col >= grid.cols())
            return true;
        auto [begin, end] = grid.cell_edges(row, col);
        for (auto it = begin; it != end; ++it) {
            auto seg = grid.segment(*it);
            if (!fn(seg.first, seg.second))
                return false;
        }
        return true;
    });
}

coord_t Node::getWeightedDistance(const Point &unsupported_location, coord_t supporting_radius) const
{
    const size_t valence = m_children.size() + (m_is_root ? 0 : 1);
    const coord_t d = dist(m_location, unsupported_location);
    return (valence >= 1 && valence <= 3) ? d - 4 * supporting_radius : d;
}

bool Node::hasOffspring(const NodeSPtr &to_be_checked) const
{
    if (to_be_checked.get() == this)
        return true;
    for (const NodeSPtr &child : m_children)
        if (child->hasOffspring(to_be_checked))
            return true;
    return false;
}

NodeSPtr Node::addChild(const Point &child_loc)
{
    NodeSPtr child = Node::create(child_loc);
    return addChild(child);
}

NodeSPtr Node::addChild(NodeSPtr &new_child)
{
    m_children.push_back(new_child);
    new_child->m_parent = shared_from_this();
    new_child->m_is_root = false;
    return new_child;
}

void Node::propagateToNextLayer(std::vector<NodeSPtr> &next_trees, const Polygons &next_outlines,
                                const EdgeGrid::Grid &outline_grid, coord_t prune_distance, coord_t smooth_magnitude,
                                coord_t max_remove_colinear_dist) const
{
    NodeSPtr copy = deepCopy();
    copy->prune(prune_distance);
    copy->straighten(smooth_magnitude, max_remove_colinear_dist);
    if (copy->realign(next_outlines, outline_grid, next_trees))
        next_trees.push_back(copy);
}

NodeSPtr Node::deepCopy() const
{
    std::optional<Point> grounding;
    if (m_is_root)
        grounding = m_last_grounding ? *m_last_grounding : m_location;
    NodeSPtr copy = Node::create(m_location, grounding);
    copy->m_is_root = m_is_root;
    for (const NodeSPtr &child : m_children) {
        NodeSPtr c = child->deepCopy();
        c->m_parent = copy;
        copy->m_children.push_back(c);
    }
    return copy;
}

coord_t Node::prune(coord_t distance)
{
    if (distance <= 0)
        return 0;
    coord_t max_cut = 0;
    for (auto it = m_children.begin(); it != m_children.end();) {
        NodeSPtr &child = *it;
        const coord_t c = child->prune(distance);
        if (c >= distance) {
            max_cut = std::max(max_cut, c);
            ++it;
            continue;
        }
        const coord_t len = dist(m_location, child->m_location);
        if (c + len <= distance) {
            max_cut = std::max(max_cut, c + len);
            it = m_children.erase(it);
        } else {
            const Vec2d dir = unit((m_location - child->m_location).cast<double>());
            child->m_location += trunc_point(dir * double(distance - c));
            max_cut = std::max(max_cut, distance);
            ++it;
        }
    }
    return max_cut;
}

void Node::straighten(coord_t magnitude, coord_t max_remove_colinear_dist)
{
    straighten(magnitude, m_location, 0, int64_t(max_remove_colinear_dist) * int64_t(max_remove_colinear_dist));
}

Node::JunctionInfo Node::straighten(coord_t magnitude, const Point &junction_above, coord_t accumulated_dist,
                                    int64_t max_sq)
{
    const coord_t junction_magnitude = magnitude * 3 / 4;
    if (m_children.size() == 1) {
        NodeSPtr child = m_children.front();
        const coord_t child_dist = dist(m_location, child->m_location);
        const JunctionInfo below = child->straighten(magnitude, junction_above, accumulated_dist + child_dist, max_sq);
        const Point &a = junction_above;
        const Point &b = below.junction;
        if (a != b) {
            const coord_t total = std::max<coord_t>(1, below.distance);
            const Point dest(a.x() + (b.x() - a.x()) * accumulated_dist / total,
                             a.y() + (b.y() - a.y()) * accumulated_dist / total);
            const Vec2i64 diff = dest - m_location;
            const uint64_t d2 = uint64_t(diff.x() * diff.x() + diff.y() * diff.y());
            if (d2 <= uint64_t(magnitude) * uint64_t(magnitude))
                m_location = dest;
            else
                m_location += trunc_point(unit(diff.cast<double>()) * double(magnitude));
        }
        // A nearly straight node between its parent and its child is taken out.
        NodeSPtr first = m_children.front();
        if (NodeSPtr parent = m_parent.lock()) {
            const Vec2i64 pc = first->m_location - parent->m_location;
            if (pc.x() * pc.x() + pc.y() * pc.y() < max_sq &&
                sqr_dist_to_segment(m_location, parent->m_location, first->m_location) < 100.) {
                first->m_parent = parent;
                NodeSPtr self = shared_from_this();
                for (NodeSPtr &entry : parent->m_children)
                    if (entry == self)
                        entry = first;
            }
        }
        return below;
    }

    Point direction = trunc_point(unit((junction_above - m_location).cast<double>()) * 1000.);
    bool may_move = true;
    for (const NodeSPtr &child : m_children) {
        const coord_t child_dist = dist(m_location, child->m_location);
        const JunctionInfo below = child->straighten(magnitude, m_location, child_dist, max_sq);
        direction += trunc_point(unit((below.junction - m_location).cast<double>()) * 1000.);
        if (below.distance < magnitude)
            may_move = false;
    }
    if (direction != Point(0, 0) && !m_children.empty() && !m_is_root && may_move) {
        const coord_t len = coord_t(std::sqrt(double(direction.x() * direction.x() + direction.y() * direction.y())));
        if (len > junction_magnitude) {
            direction = Point(coord_t(std::round(double(junction_magnitude) * double(direction.x()))) / len,
                              coord_t(std::round(double(junction_magnitude) * double(direction.y()))) / len);
        }
        m_location += direction;
    }
    return JunctionInfo { accumulated_dist, m_location };
}

bool Node::realign(const Polygons &outlines, const EdgeGrid::Grid &outline_grid, std::vector<NodeSPtr> &rerooted_parts)
{
    if (outlines.empty())
        return false;
    if (inside(outlines, m_location)) {
        bool lose_grounding = false;
        for (auto it = m_children.begin(); it != m_children.end();) {
            NodeSPtr child = *it;
            const bool keep = child->realign(outlines, outline_grid, rerooted_parts);
            Point ignored;
            if (keep && lineSegmentPolygonsIntersection(child->m_location, m_location, outline_grid, ignored,
                                                        2 * outline_grid.resolution())) {
                child->m_last_grounding.reset();
                child->m_parent.reset();
                child->m_is_root = true;
                rerooted_parts.push_back(child);
                lose_grounding = true;
                it = m_children.erase(it);
            } else if (!keep) {
                it = m_children.erase(it);
            } else {
                ++it;
            }
        }
        if (lose_grounding)
            m_last_grounding.reset();
        return true;
    }
    for (NodeSPtr &child : m_children)
        if (child->realign(outlines, outline_grid, rerooted_parts)) {
            child->m_last_grounding = m_location;
            child->m_parent.reset();
            child->m_is_root = true;
            rerooted_parts.push_back(child);
        }
    m_children.clear();
    return false;
}

void Node::visitNodes(const std::function<void(NodeSPtr)> &visitor)
{
    visitor(shared_from_this());
    for (const NodeSPtr &child : m_children)
        child->visitNodes(visitor);
}

void Node::reroot(const NodeSPtr &new_parent)
{
    if (!m_is_root) {
        NodeSPtr old_parent = m_parent.lock();
        old_parent->reroot(shared_from_this());
        m_children.push_back(old_parent);
    }
    if (new_parent) {
        m_children.erase(std::remove(m_children.begin(), m_children.end(), new_parent), m_children.end());
        m_is_root = false;
        m_parent = new_parent;
    } else {
        m_is_root = true;
        m_parent.reset();
    }
}

NodeSPtr Node::closestNode(const Point &loc)
{
    NodeSPtr best = shared_from_this();
    coord_t best_dist = dist(m_location, loc);
    for (const NodeSPtr &child : m_children) {
        NodeSPtr candidate = child->closestNode(loc);
        const coord_t d = dist(candidate->m_location, loc);
        if (d < best_dist) {
            best_dist = d;
            best = candidate;
        }
    }
    return best;
}

bool inside(const Polygons &polygons, const Point &p)
{
    int count = 0;
    for (const Polygon &poly : polygons) {
        const int r = point_in_polygon(p, poly.points);
        if (r == -1)
            return true;
        count += r;
    }
    return (count % 2) == 1;
}

bool lineSegmentPolygonsIntersection(const Point &a, const Point &b, const EdgeGrid::Grid &outline_grid,
                                     Point &result, coord_t within_max_dist)
{
    double best_d2 = std::numeric_limits<double>::max();
    Vec2d best(0., 0.);
    bool found = false;
    visit_edges_near_segment(outline_grid, a, b, [&](const Point &p1, const Point &p2) {
        const Vec2d u = (p2 - p1).cast<double>(), v = (b - a).cast<double>(), w = (a - p1).cast<double>();
        const double den = u.x() * v.y() - u.y() * v.x();
        if (std::abs(den) < 0.0001)
            return true;
        const double t = (w.x() * v.y() - w.y() * v.x()) / den;
        const double s = (w.x() * u.y() - w.y() * u.x()) / den;
        if (t < 0. || t > 1. || s < 0. || s > 1.)
            return true;
        const Vec2d x = p1.cast<double>() + t * u;
        const double d2 = (x - b.cast<double>()).squaredNorm();
        if (d2 < best_d2) {
            best_d2 = d2;
            best = x;
            found = true;
        }
        return true;
    });
    if (found && best_d2 < double(within_max_dist) * double(within_max_dist)) {
        result = Point(coord_t(std::round(best.x())), coord_t(std::round(best.y())));
        return true;
    }
    return false;
}

void Node::convertToPolylines(Polylines &output, coord_t line_overlap) const
{
    Polylines result;
    result.emplace_back();
    convertToPolylines(0, result);
    removeJunctionOverlap(result, line_overlap);
    output.insert(output.end(), std::make_move_iterator(result.begin()), std::make_move_iterator(result.end()));
}

void Node::convertToPolylines(size_t long_line_idx, Polylines &output) const
{
    if (m_children.empty()) {
        output[long_line_idx].points.push_back(m_location);
        return;
    }
    // The continuing child comes from the node itself, so every run and
    // thread cuts the tree the same way.
    const size_t n = m_children.size();
    const size_t chosen = PointHash {}(m_location) % n;
    m_children[chosen]->convertToPolylines(long_line_idx, output);
    output[long_line_idx].points.push_back(m_location);
    for (size_t k = 1; k < n; ++k) {
        const size_t idx = (chosen + k) % n;
        output.emplace_back();
        const size_t line = output.size() - 1;
        m_children[idx]->convertToPolylines(line, output);
        output[line].points.push_back(m_location);
    }
}

void Node::removeJunctionOverlap(Polylines &polylines, coord_t line_overlap)
{
    for (size_t i = 0; i < polylines.size();) {
        Polyline &pl = polylines[i];
        auto drop = [&polylines, i]() {
            if (i + 1 != polylines.size())
                polylines[i] = std::move(polylines.back());
            polylines.pop_back();
        };
        if (pl.points.size() < 2) {
            drop();
            continue;
        }
        coord_t r = line_overlap;
        Point a = pl.points.back();
        while (pl.points.size() >= 2) {
            const Point b = pl.points[pl.points.size() - 2];
            const coord_t len = dist(a, b);
            if (len >= r) {
                if (len != 0)
                    pl.points.back() = a + trunc_point((b - a).cast<double>() * (double(r) / double(len)));
                break;
            }
            r -= len;
            pl.points.pop_back();
            a = b;
        }
        if (pl.points.size() < 2) {
            drop();
        } else {
            ++i;
        }
    }
}

} // namespace FillLightning
} // namespace Kerfa

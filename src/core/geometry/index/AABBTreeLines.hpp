#pragma once
// Distance, inside and crossing queries over a set of segments, through a
// bounding-box tree over them. Read-only once built; queries may run from
// several threads at once.

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "core/geometry/index/AABBTreeIndirect.hpp"
#include "core/geometry/primitives/Line.hpp"

namespace Kerfa::AABBTreeLines {

template<typename LineType> using Scalar = typename std::decay_t<decltype(std::declval<LineType>().a)>::Scalar;
template<typename LineType> using Vector = Eigen::Matrix<Scalar<LineType>, 2, 1, Eigen::DontAlign>;
template<typename LineType> using TreeType = AABBTreeIndirect::Tree<2, Scalar<LineType>>;

namespace detail {

template<typename S> struct LineInput
{
    using Vec = Eigen::Matrix<S, 2, 1, Eigen::DontAlign>;
    size_t m_idx;
    Eigen::AlignedBox<S, 2> m_bbox;
    Vec m_centroid;
    size_t idx() const { return m_idx; }
    const Eigen::AlignedBox<S, 2> &bbox() const { return m_bbox; }
    const Vec &centroid() const { return m_centroid; }
};

// Squared distance from p to segment [a, b] in double, and the nearest point.
template<typename LineType>
double squared_distance_to_segment(const LineType &line, const Eigen::Vector2d &p, Eigen::Vector2d *nearest = nullptr)
{
    const Eigen::Vector2d a = line.a.template cast<double>();
    const Eigen::Vector2d b = line.b.template cast<double>();
    const Eigen::Vector2d d = b - a;
    const double l2 = d.squaredNorm();
    const double t = l2 == 0. ? 0. : (p - a).dot(d) / l2;
    Eigen::Vector2d c;
    if (l2 == 0. || t <= 0.)
        c = a;
    else if (t >= 1.)
        c = b;
    else {
        // Truncated to the line's scalar, as the segment's own points are.
        const Eigen::Vector2d f = a + d * t;
        c = Eigen::Vector2d(double(Scalar<LineType>(f.x())), double(Scalar<LineType>(f.y())));
    }
    if (nearest != nullptr)
        *nearest = c;
    return (c - p).squaredNorm();
}

template<typename Box> double squared_box_distance(const Box &box, const Eigen::Vector2d &p)
{
    double sum = 0.;
    for (int axis = 0; axis < 2; ++axis) {
        const double lo = double(box.min()(axis)), hi = double(box.max()(axis));
        const double gap = p(axis) < lo ? lo - p(axis) : (p(axis) > hi ? p(axis) - hi : 0.);
        sum += gap * gap;
    }
    return sum;
}

template<typename Box> bool box_contains(const Box &box, const Eigen::Vector2d &p)
{
    return p.x() >= double(box.min().x()) && p.x() <= double(box.max().x()) && p.y() >= double(box.min().y()) &&
           p.y() <= double(box.max().y());
}

template<typename LineType, typename Tree>
void nearest_recursive(const std::vector<LineType> &lines, const Tree &tree, size_t node_idx, const Eigen::Vector2d &p,
                       double &best, size_t &best_idx, Eigen::Vector2d &best_point)
{
    const auto &node = tree.node(node_idx);
    if (node.is_leaf()) {
        Eigen::Vector2d c;
        const double d2 = squared_distance_to_segment(lines[node.idx], p, &c);
        if (d2 < best) {
            best = d2;
            best_idx = node.idx;
            best_point = c;
        }
        return;
    }
    const size_t children[2] = {Tree::left_child_idx(node_idx), Tree::right_child_idx(node_idx)};
    bool searched[2] = {false, false};
    for (int k = 0; k < 2; ++k)
        if (box_contains(tree.node(children[k]).bbox, p)) {
            nearest_recursive(lines, tree, children[k], p, best, best_idx, best_point);
            searched[k] = true;
        }
    const double d[2] = {squared_box_distance(tree.node(children[0]).bbox, p),
                         squared_box_distance(tree.node(children[1]).bbox, p)};
    const int first = d[1] < d[0] ? 1 : 0;
    for (int k : {first, 1 - first})
        if (!searched[k] && d[k] < best)
            nearest_recursive(lines, tree, children[k], p, best, best_idx, best_point);
}

// Crossings of the axis-parallel line through p (axis 0: horizontal) with the
// segments, on the lower and the upper side; (-1, -1) when p lies on a segment.
template<int Axis, typename LineType, typename Tree>
std::pair<int, int> coordinate_aligned_ray_hit_count(size_t node_idx, const Tree &tree, const std::vector<LineType> &lines,
                                                     const Eigen::Vector2d &p)
{
    constexpr int other = 1 - Axis;
    const auto &node = tree.node(node_idx);
    if (node.is_leaf()) {
        const Eigen::Vector2d a = lines[node.idx].a.template cast<double>();
        const Eigen::Vector2d b = lines[node.idx].b.template cast<double>();
        if (!(p(other) >= std::min(a(other), b(other)) && p(other) < std::max(a(other), b(other))))
            return {0, 0};
        if (std::max(a(Axis), b(Axis)) < p(Axis))
            return {1, 0};
        if (std::min(a(Axis), b(Axis)) > p(Axis))
            return {0, 1};
        const double x = a(Axis) + (p(other) - a(other)) / (b(other) - a(other)) * (b(Axis) - a(Axis));
        if (x < p(Axis))
            return {1, 0};
        if (x > p(Axis))
            return {0, 1};
        return {-1, -1};
    }
    std::pair<int, int> sum{0, 0};
    for (size_t child : {Tree::left_child_idx(node_idx), Tree::right_child_idx(node_idx)}) {
        const auto &box = tree.node(child).bbox;
        if (!tree.node(child).is_valid() || p(other) < double(box.min()(other)) || p(other) > double(box.max()(other)))
            continue;
        const auto [lo, hi] = coordinate_aligned_ray_hit_count<Axis>(child, tree, lines, p);
        if (lo < 0)
            return {-1, -1};
        sum.first += lo;
        sum.second += hi;
    }
    return sum;
}

// Crossings of `line` with the segments under node `node_idx` whose boxes meet
// `line_bb` (closed boxes: touching counts), as (point, segment index) in tree
// order, left child first. End points count as crossings; parallel segments and
// segments without length never cross. Differences are taken on the segments'
// own scalar, the test in double; the point is truncated toward zero.
template<typename LineType, typename Tree, typename Box>
std::vector<std::pair<Vector<LineType>, size_t>> get_intersections_with_line(size_t node_idx, const Tree &tree,
                                                                            const std::vector<LineType> &lines,
                                                                            const LineType &line, const Box &line_bb)
{
    using S = Scalar<LineType>;
    std::vector<std::pair<Vector<LineType>, size_t>> out;
    auto overlaps = [&line_bb](const auto &box) {
        for (int axis = 0; axis < 2; ++axis)
            if (box.min()(axis) > line_bb.max()(axis) || box.max()(axis) < line_bb.min()(axis))
                return false;
        return true;
    };
    auto walk = [&](auto &&self, size_t idx) -> void {
        const auto &node = tree.node(idx);
        if (node.is_leaf()) {
            const LineType &other = lines[node.idx];
            const Eigen::Vector2d u = Vector<LineType>(line.b - line.a).template cast<double>();
            const Eigen::Vector2d s = Vector<LineType>(other.b - other.a).template cast<double>();
            const Eigen::Vector2d w = Vector<LineType>(line.a - other.a).template cast<double>();
            const double denom = u.x() * s.y() - u.y() * s.x();
            if (std::abs(denom) < 1e-4)
                return;
            const double t1 = (s.x() * w.y() - s.y() * w.x()) / denom;
            const double t2 = (u.x() * w.y() - u.y() * w.x()) / denom;
            if (t1 >= 0. && t1 <= 1. && t2 >= 0. && t2 <= 1.) {
                const Eigen::Vector2d p = Vector<LineType>(line.a).template cast<double>() + t1 * u;
                out.emplace_back(Vector<LineType>(S(p.x()), S(p.y())), node.idx);
            }
            return;
        }
        for (size_t child : { Tree::left_child_idx(idx), Tree::right_child_idx(idx) }) {
            const auto &child_node = tree.node(child);
            if (child_node.is_valid() && overlaps(child_node.bbox))
                self(self, child);
        }
    };
    if (!tree.empty())
        walk(walk, node_idx);
    return out;
}

} // namespace detail

template<typename LineType>
TreeType<LineType> build_aabb_tree_over_indexed_lines(const std::vector<LineType> &lines)
{
    using S = Scalar<LineType>;
    using Input = detail::LineInput<S>;
    std::vector<Input> input;
    input.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto &a = lines[i].a;
        const auto &b = lines[i].b;
        const typename Input::Vec va(a.x(), a.y()), vb(b.x(), b.y());
        const Eigen::Vector2d c = (va.template cast<double>() + vb.template cast<double>()) * 0.5;
        input.push_back(Input{i, Eigen::AlignedBox<S, 2>(va.cwiseMin(vb), va.cwiseMax(vb)), typename Input::Vec(S(c.x()), S(c.y()))});
    }
    TreeType<LineType> tree;
    tree.build(std::move(input));
    return tree;
}

// Indices of the segments closer to p than sqrt(squared_radius), depth first.
template<typename LineType>
std::vector<size_t> all_lines_in_radius(const std::vector<LineType> &lines, const TreeType<LineType> &tree,
                                        const Eigen::Vector2d &p, double squared_radius)
{
    std::vector<size_t> found;
    if (tree.empty())
        return found;
    auto walk = [&](auto &&self, size_t node_idx) -> void {
        const auto &node = tree.node(node_idx);
        if (node.is_leaf()) {
            if (detail::squared_distance_to_segment(lines[node.idx], p) < squared_radius)
                found.push_back(node.idx);
            return;
        }
        for (size_t child : {TreeType<LineType>::left_child_idx(node_idx), TreeType<LineType>::right_child_idx(node_idx)})
            if (tree.node(child).is_valid() && detail::squared_box_distance(tree.node(child).bbox, p) < squared_radius)
                self(self, child);
    };
    walk(walk, 0);
    return found;
}

// Distance to the nearest segment, its index and the nearest point. With SIGNED
// the distance is negative inside the closed outlines the segments form.
template<bool SIGNED, typename LineType>
std::tuple<double, size_t, Eigen::Vector2d> distance_from_lines_extra(const std::vector<LineType> &lines,
                                                                     const TreeType<LineType> &tree,
                                                                     const Eigen::Vector2d &p)
{
    constexpr size_t none = std::numeric_limits<size_t>::max();
    if (tree.empty())
        return {std::numeric_limits<double>::infinity(), none, Eigen::Vector2d::Zero()};
    double best = std::numeric_limits<double>::infinity();
    size_t best_idx = none;
    Eigen::Vector2d best_point = Eigen::Vector2d::Zero();
    detail::nearest_recursive(lines, tree, 0, p, best, best_idx, best_point);
    if (best_idx == none)
        return {std::numeric_limits<double>::infinity(), none, best_point};
    double dist = std::sqrt(best);
    if constexpr (SIGNED) {
        auto sign_of = [&](std::pair<int, int> c) -> int {
            if (c.first < 0)
                return 0;
            if (c.first % 2 == 0 && c.second % 2 == 0)
                return 1;
            if (c.first % 2 == 1 && c.second % 2 == 1)
                return -1;
            return 2; // ambiguous
        };
        int sign = sign_of(detail::coordinate_aligned_ray_hit_count<0>(0, tree, lines, p));
        if (sign == 2) {
            sign = sign_of(detail::coordinate_aligned_ray_hit_count<1>(0, tree, lines, p));
            if (sign == 2)
                sign = 0;
        }
        dist *= double(sign);
    }
    return {dist, best_idx, best_point};
}

// Crossings of the probe segment with the segments: (point, segment index).
template<bool Sorted, typename LineType>
std::vector<std::pair<Vector<LineType>, size_t>> get_intersections_with_line(const std::vector<LineType> &lines,
                                                                            const TreeType<LineType> &tree,
                                                                            const LineType &probe)
{
    using S = Scalar<LineType>;
    std::vector<std::pair<Vector<LineType>, size_t>> out;
    if (tree.empty())
        return out;
    const Eigen::Vector2d p = probe.a.template cast<double>(), q = probe.b.template cast<double>();
    const Eigen::Vector2d pmin = p.cwiseMin(q), pmax = p.cwiseMax(q);
    auto walk = [&](auto &&self, size_t node_idx) -> void {
        const auto &node = tree.node(node_idx);
        if (!node.is_valid())
            return;
        const auto &box = node.bbox;
        if (double(box.min().x()) > pmax.x() || double(box.max().x()) < pmin.x() || double(box.min().y()) > pmax.y() ||
            double(box.max().y()) < pmin.y())
            return;
        if (node.is_leaf()) {
            const Eigen::Vector2d a = lines[node.idx].a.template cast<double>();
            const Eigen::Vector2d d = lines[node.idx].b.template cast<double>() - a;
            const Eigen::Vector2d e = q - p;
            const double den = e.x() * d.y() - e.y() * d.x();
            if (std::abs(den) < 0.0001)
                return;
            const double t = (d.x() * (p.y() - a.y()) - d.y() * (p.x() - a.x())) / den;
            const double u = (e.x() * (p.y() - a.y()) - e.y() * (p.x() - a.x())) / den;
            if (t >= 0. && t <= 1. && u >= 0. && u <= 1.) {
                const Eigen::Vector2d c = p + e * t;
                out.emplace_back(Vector<LineType>(S(c.x()), S(c.y())), node.idx);
            }
            return;
        }
        self(self, TreeType<LineType>::left_child_idx(node_idx));
        self(self, TreeType<LineType>::right_child_idx(node_idx));
    };
    walk(walk, 0);
    if constexpr (Sorted)
        std::sort(out.begin(), out.end(), [&p](const auto &l, const auto &r) {
            return (l.first.template cast<double>() - p).squaredNorm() < (r.first.template cast<double>() - p).squaredNorm();
        });
    return out;
}

// Owns a list of segments and the tree over them.
template<typename LineType> class LinesDistancer
{
public:
    LinesDistancer() = default;
    explicit LinesDistancer(std::vector<LineType> &&lines) : m_lines(std::move(lines)), m_tree(build_aabb_tree_over_indexed_lines(m_lines)) {}
    explicit LinesDistancer(const std::vector<LineType> &lines) : m_lines(lines), m_tree(build_aabb_tree_over_indexed_lines(m_lines)) {}

    template<bool SIGNED = false>
    std::tuple<double, size_t, Eigen::Vector2d> distance_from_lines_extra(const Eigen::Vector2d &p) const
    {
        return AABBTreeLines::distance_from_lines_extra<SIGNED>(m_lines, m_tree, p);
    }
    template<bool SIGNED = false> double distance_from_lines(const Eigen::Vector2d &p) const
    {
        return std::get<0>(distance_from_lines_extra<SIGNED>(p));
    }
    std::vector<size_t> all_lines_in_radius(const Eigen::Vector2d &p, double radius) const
    {
        return AABBTreeLines::all_lines_in_radius(m_lines, m_tree, p, radius * radius);
    }
    template<bool Sorted = true>
    std::vector<std::pair<Vector<LineType>, size_t>> intersections_with_line(const LineType &probe) const
    {
        return get_intersections_with_line<Sorted>(m_lines, m_tree, probe);
    }
    // Whether p lies inside the closed outlines: -1 inside, 0 on a line, +1 outside.
    int outside(const Eigen::Vector2d &p) const
    {
        const double d = distance_from_lines<true>(p);
        return d < 0. ? -1 : (d > 0. ? 1 : 0);
    }

    const std::vector<LineType> &get_lines() const { return m_lines; }
    const LineType &get_line(size_t idx) const { return m_lines[idx]; }
    const TreeType<LineType> &get_tree() const { return m_tree; }

private:
    std::vector<LineType> m_lines;
    TreeType<LineType> m_tree;
};

} // namespace Kerfa::AABBTreeLines

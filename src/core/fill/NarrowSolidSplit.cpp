#include "core/fill/NarrowSolidSplit.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include "core/fill/FillGroup.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/index/AABBTreeLines.hpp"

namespace Kerfa {

namespace {

int64_t segment_length(const LineNode &node)
{
    return node.line.b.y() - node.line.a.y();
}

bool is_long(const LineNode &node)
{
    return segment_length(node) >= narrow_split_long_line();
}

// Closed ranges overlap when one holds an end of the other.
bool ranges_overlap(const Line &l, const Line &r)
{
    auto holds = [](const Line &s, coord_t y) { return s.a.y() <= y && y <= s.b.y(); };
    return holds(l, r.a.y()) || holds(l, r.b.y()) || holds(r, l.a.y()) || holds(r, l.b.y());
}

bool is_odd(int n)
{
    return n >= 0 && (n & 1) == 1;
}

using Column = std::vector<LineNode>;

// The inside parts of one vertical scan line, longer than one spacing.
Lines column_segments(const AABBTreeLines::LinesDistancer<Line> &tree, const Line &column, coord_t sp)
{
    Lines out;
    const auto hits = tree.intersections_with_line<true>(column);
    if (hits.size() < 2)
        return out;
    for (size_t k = 0; k + 1 < hits.size(); ++k) {
        const Point &p = hits[k].first;
        const Point &q = hits[k + 1].first;
        const Point mid((p.x() + q.x()) / 2, (p.y() + q.y()) / 2);
        const Eigen::Vector2d m = mid.cast<double>();
        const auto hx = AABBTreeLines::detail::coordinate_aligned_ray_hit_count<0>(0, tree.get_tree(), tree.get_lines(), m);
        bool inside = false;
        if (hx.first >= 0 && hx.second >= 0) {
            if (is_odd(hx.first) && is_odd(hx.second))
                inside = true;
            else if (is_odd(hx.first) != is_odd(hx.second)) {
                const auto hy =
                    AABBTreeLines::detail::coordinate_aligned_ray_hit_count<1>(0, tree.get_tree(), tree.get_lines(), m);
                inside = hy.first >= 0 && hy.second >= 0 && is_odd(hy.first) && is_odd(hy.second);
            }
        }
        if (inside && q.y() - p.y() > sp)
            out.emplace_back(p, q);
    }
    return out;
}

void sweep(std::vector<Column> &columns)
{
    const size_t n = columns.size();
    for (size_t i = 0; i < n; ++i) {
        for (LineNode &node : columns[i]) {
            if (node.is_removed || is_long(node))
                continue;
            node.long_count = 0;
            node.short_count = 1;
            node.is_reached = true;
            node.is_anchored = std::any_of(node.prev_nodes.begin(), node.prev_nodes.end(),
                                           [](const LineNode *p) { return !p->is_removed && is_long(*p); });
        }
        for (size_t j = i; j < n; ++j) {
            if (j + 1 < n)
                for (LineNode &node : columns[j + 1]) {
                    node.is_anchored = node.is_reached = false;
                    node.long_count = node.short_count = 0;
                }
            for (LineNode &m : columns[j]) {
                if (m.is_removed || !m.is_reached)
                    continue;
                for (LineNode *r : m.next_nodes) {
                    if (r->is_removed)
                        continue;
                    const bool r_long = is_long(*r);
                    if (r_long && m.long_count > 1)
                        continue;
                    const int32_t lc = m.long_count + (r_long ? 1 : 0);
                    const int32_t sc = m.short_count + (r_long ? 0 : 1);
                    if (!r->is_reached) {
                        r->long_count = lc;
                        r->short_count = sc;
                        r->is_anchored = m.is_anchored;
                        r->is_reached = true;
                    } else {
                        r->long_count = std::min(lc, std::max(r->long_count, sc));
                        if (r->is_anchored)
                            r->is_anchored = m.is_anchored;
                    }
                }
                if (can_line_note_be_removed(m)) {
                    m.is_removed = true;
                    propagate_line_node_remove(m);
                }
            }
        }
    }
}

struct Strip
{
    Points lower;
    Points upper;

    Polygon polygon() const
    {
        Polygon out;
        out.points.reserve(lower.size() + upper.size());
        out.points.insert(out.points.end(), lower.begin(), lower.end());
        out.points.insert(out.points.end(), upper.rbegin(), upper.rend());
        return out;
    }
};

// Traces the kept segments column by column into closed outlines.
void trace_strips(const std::vector<Lines> &kept, coord_t sp, Polygons &out)
{
    const coord_t hs = sp / 2;
    const double join_distance = 2. * double(sp);
    const Point right(hs, 0);
    std::vector<Strip> open;

    auto extend = [&](Points &chain, const Point &end) {
        const Point last = chain.back();
        if ((end - last).cast<double>().norm() < join_distance) {
            chain.push_back(end);
        } else {
            chain.push_back(Point(last + right));
            chain.push_back(Point(end - right));
            chain.push_back(end);
        }
    };

    for (const Lines &segments : kept) {
        std::vector<bool> used(segments.size(), false);
        for (Strip &strip : open) {
            const coord_t low = strip.lower.back().y();
            const coord_t high = strip.upper.back().y();
            // Segments are ordered and disjoint: candidates form one range.
            auto first = std::upper_bound(segments.begin(), segments.end(), low,
                                          [](coord_t y, const Line &s) { return y < s.b.y(); });
            auto last = std::upper_bound(segments.begin(), segments.end(), high,
                                         [](coord_t y, const Line &s) { return y < s.a.y(); });
            bool any_free = false;
            for (auto it = first; it < last; ++it)
                any_free = any_free || !used[size_t(it - segments.begin())];
            if (first < last && any_free) {
                used[size_t(first - segments.begin())] = true;
                extend(strip.lower, first->a);
                extend(strip.upper, first->b);
            } else {
                strip.lower.push_back(Point(strip.lower.back() + right));
                strip.upper.push_back(Point(strip.upper.back() + right));
                out.push_back(strip.polygon());
                strip.lower.clear();
                strip.upper.clear();
            }
        }
        open.erase(std::remove_if(open.begin(), open.end(), [](const Strip &s) { return s.lower.empty(); }), open.end());
        for (size_t k = 0; k < segments.size(); ++k)
            if (!used[k]) {
                const Line &s = segments[k];
                open.push_back(Strip { { Point(s.a - right), s.a }, { Point(s.b - right), s.b } });
            }
    }
    for (const Strip &strip : open)
        out.push_back(strip.polygon());
}

// The normal outlines of one area, in the scan frame.
void scan_area(const ExPolygon &area, double cos_a, double sin_a, coord_t sp, Polygons &out)
{
    Polygons polygons = to_polygons(area);
    for (Polygon &p : polygons)
        p.rotate(cos_a, sin_a);
    const BoundingBox box = get_extents(polygons);
    if (!box.defined)
        return;

    // Parts narrower than about four spacings drop out here.
    const Polygons work = offset(intersection(polygons, opening(polygons, float(2 * sp), float(3 * sp))),
                                 -float(sp / 2.), ClipperLib::jtMiter, 3.);
    Lines edges = to_lines(work);
    if (edges.empty())
        return;
    const AABBTreeLines::LinesDistancer<Line> tree(std::move(edges));

    const int64_t width = box.max.x() - box.min.x();
    const int64_t n = (width + sp - 1) / sp;
    std::vector<Column> columns(size_t(std::max<int64_t>(n, 0)));
    for (int64_t i = 0; i < n; ++i) {
        const auto x = coord_t(double(box.min.x()) + double(i) * double(sp));
        for (const Line &segment : column_segments(tree, Line(Point(x, box.min.y()), Point(x, box.max.y())), sp))
            columns[size_t(i)].emplace_back(segment);
    }
    // Columns keep their size from here on: the pointers below stay valid.
    for (size_t i = 0; i + 1 < columns.size(); ++i)
        for (LineNode &right_node : columns[i + 1])
            for (LineNode &left_node : columns[i])
                if (ranges_overlap(left_node.line, right_node.line))
                    right_node.prev_nodes.push_back(&left_node);
    for (size_t i = 0; i + 1 < columns.size(); ++i)
        for (LineNode &left_node : columns[i])
            for (LineNode &right_node : columns[i + 1])
                if (ranges_overlap(left_node.line, right_node.line))
                    left_node.next_nodes.push_back(&right_node);

    sweep(columns);

    const auto grow = coord_t(std::lround(double(sp) / 2.));
    std::vector<Lines> kept(columns.size());
    for (size_t i = 0; i < columns.size(); ++i)
        for (const LineNode &node : columns[i])
            if (!node.is_removed)
                kept[i].emplace_back(Point(node.line.a - Point(0, grow)), Point(node.line.b + Point(0, grow)));
    trace_strips(kept, sp, out);
}

} // namespace

int64_t narrow_split_long_line()
{
    return int64_t(4. / SCALING_FACTOR);
}

bool can_line_note_be_removed(const LineNode &node)
{
    if (is_long(node))
        return false;
    if (node.short_count > 5)
        return true;
    const bool anchored_before = std::any_of(node.prev_nodes.begin(), node.prev_nodes.end(),
                                             [](const LineNode *p) { return p->is_anchored; });
    const bool all_next_removed = std::all_of(node.next_nodes.begin(), node.next_nodes.end(),
                                              [](const LineNode *p) { return p->is_removed; });
    return !anchored_before && all_next_removed;
}

void propagate_line_node_remove(const LineNode &node)
{
    std::deque<LineNode *> queue;
    for (LineNode *p : node.prev_nodes)
        if (!p->is_removed)
            queue.push_back(p);
    while (!queue.empty()) {
        LineNode *p = queue.front();
        queue.pop_front();
        if (p->is_removed || !can_line_note_be_removed(*p))
            continue;
        p->is_removed = true;
        for (LineNode *q : p->prev_nodes)
            if (!q->is_removed)
                queue.push_back(q);
    }
}

void split_solid_surface(size_t layer_id, const SurfaceFill &fill, ExPolygons &normal, ExPolygons &narrow)
{
    const InfillPattern pattern = fill.params.pattern;
    if (pattern != ipRectilinear && pattern != ipMonotonic && pattern != ipMonotonicLine &&
        pattern != ipAlignedRectilinear)
        return;
    const auto sp = coord_t(fill.params.spacing / SCALING_FACTOR);
    if (sp <= 0 || fill.expolygons.empty())
        return;

    float a = fill.params.angle + float(M_PI / 2.);
    const size_t thickness_layers = std::max<size_t>(fill.surface.thickness_layers, 1);
    if (pattern != ipAlignedRectilinear && (layer_id / thickness_layers) % 2 == 1)
        a += float(M_PI / 2.);
    const double rotation = M_PI - double(a);
    const double cos_a = std::cos(rotation), sin_a = std::sin(rotation);

    Polygons strips;
    for (const ExPolygon &area : fill.expolygons)
        scan_area(area, cos_a, sin_a, sp, strips);
    for (Polygon &p : strips)
        p.rotate(cos_a, -sin_a);

    ExPolygons kept = offset_ex(strips, 10.f, ClipperLib::jtMiter, 3.);
    ExPolygons candidates = diff_ex(fill.expolygons, kept);

    // Slivers next to the normal area join it; whatever survives a half-spacing
    // shrink is wide enough for concentric walls and stays narrow.
    ExPolygons narrow_parts;
    for (ExPolygon &piece : candidates) {
        if (!offset_ex(piece, -float(sp / 2.), ClipperLib::jtMiter, 3.).empty()) {
            narrow_parts.push_back(std::move(piece));
            continue;
        }
        const ExPolygons grown = offset_ex(piece, float(0.3 * double(sp)), ClipperLib::jtMiter, 3.);
        const Polygons nearby = ClipperUtils::clip_clipper_polygons_with_subject_bbox(kept, get_extents(grown));
        if (!grown.empty() && !intersection(grown, nearby).empty())
            kept.push_back(std::move(piece));
        else
            narrow_parts.push_back(std::move(piece));
    }
    if (narrow_parts.empty())
        return;
    normal = intersection_ex(offset_ex(kept, float(0.1 * double(sp)), ClipperLib::jtMiter, 3.), fill.expolygons);
    narrow = std::move(narrow_parts);
}

} // namespace Kerfa

#include "core/fill/FillRectilinearSlicing.hpp"

#include <algorithm>
#include <cmath>

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/Polyline.hpp"

namespace Kerfa {

namespace {

// Floor division of integers (b > 0).
inline int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b) != 0 && a < 0)
        --q;
    return q;
}

bool ccw_at_lowest_vertex(const Points &pts)
{
    if (pts.size() < 3)
        return true;
    size_t ib = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        if (pts[i].x() < pts[ib].x() || (pts[i].x() == pts[ib].x() && pts[i].y() < pts[ib].y()))
            ib = i;
    const Point &a = pts[ib == 0 ? pts.size() - 1 : ib - 1];
    const Point &b = pts[ib];
    const Point &c = pts[ib + 1 == pts.size() ? 0 : ib + 1];
    const int64_t limit = int64_t(1) << 32;
    auto small = [limit](const Point &p) { return std::abs(p.x()) < limit && std::abs(p.y()) < limit; };
    if (small(a) && small(b) && small(c)) {
        const __int128 cross = __int128(b.x() - a.x()) * __int128(c.y() - a.y()) -
                               __int128(b.y() - a.y()) * __int128(c.x() - a.x());
        return cross > 0;
    }
    const double bx = double(b.x() - a.x()), by = double(b.y() - a.y());
    const double cx = double(c.x() - a.x()), cy = double(c.y() - a.y());
    return std::fma(bx, cy, -by * cx) > 0.;
}

// Length of the boundary path from crossing a (on line la) to crossing b (on
// line lb) following the contour of a.
double path_length(const ExPolygonWithOffset &poly, const SegmentedIntersectionLines &lines, size_t la, size_t a,
                   size_t lb, size_t b)
{
    const SegmentIntersection &A = lines[la].crossings[a];
    const SegmentIntersection &B = lines[lb].crossings[b];
    const Polygon &contour = poly.contour_at(A.contour_index);
    const Point pa(lines[la].x, A.y());
    const Point pb(lines[lb].x, B.y());
    auto dist = [](const Point &p, const Point &q) { return (q - p).cast<double>().norm(); };
    if (A.segment_index == B.segment_index)
        return dist(pa, pb);
    const size_t n = contour.points.size();
    double len = 0.;
    Point prev = pa;
    for (size_t i = A.segment_index; i != B.segment_index; i = (i + 1 == n ? 0 : i + 1)) {
        len += dist(prev, contour.points[i]);
        prev = contour.points[i];
    }
    return len + dist(prev, pb);
}

} // namespace

ExPolygonWithOffset::ExPolygonWithOffset(const ExPolygon &region, float angle, int64_t outer_offset,
                                         int64_t inner_offset)
    : source(region)
{
    if (angle != 0.f)
        source.rotate(double(angle));
    remove_sticks(source);
    if (outer_offset == 0)
        outer_contours = to_polygons(source);
    else
        outer_contours = offset(source, float(outer_offset), ClipperLib::jtMiter, 3.);
    if (inner_offset < 0)
        inner_contours = offset(outer_contours, -float(outer_offset - inner_offset), ClipperLib::jtMiter, 3.);
    const double min_area = (double(inner_offset) * 0.01) * double(inner_offset);
    remove_small(outer_contours, min_area);
    remove_small(inner_contours, min_area);
    remove_sticks(outer_contours);
    remove_sticks(inner_contours);
    outer_count = outer_contours.size();
    inner_count = inner_contours.size();
    contour_count = outer_count + inner_count;
    init_flags();
}

ExPolygonWithOffset::ExPolygonWithOffset(const ExPolygonWithOffset &other, float angle) : ExPolygonWithOffset(other)
{
    if (angle != 0.f) {
        const double a = double(angle);
        source.rotate(a);
        for (Polygon &p : outer_contours)
            p.rotate(a);
        for (Polygon &p : inner_contours)
            p.rotate(a);
    }
}

void ExPolygonWithOffset::init_flags()
{
    ccw_flags.assign(contour_count, 0);
    for (size_t i = 0; i < contour_count; ++i) {
        Polygon &contour = contour_at(i);
        contour.remove_duplicate_points();
        ccw_flags[i] = ccw_at_lowest_vertex(contour.points) ? 1 : 0;
    }
}

SegmentedIntersectionLines slice_region_by_vertical_lines(const ExPolygonWithOffset &poly, size_t n, coord_t x0,
                                                          coord_t spacing)
{
    SegmentedIntersectionLines lines(n);
    for (size_t i = 0; i < n; ++i) {
        lines[i].line_index = i;
        lines[i].x = x0 + coord_t(i) * spacing;
    }
    if (n == 0)
        return lines;

    for (size_t c = 0; c < poly.contour_count; ++c) {
        const Points &pts = poly.contour_at(c).points;
        const size_t np = pts.size();
        if (np < 2)
            continue;
        for (size_t k = 0; k < np; ++k) {
            const Point &p1 = pts[k == 0 ? np - 1 : k - 1];
            const Point &p2 = pts[k];
            const coord_t xmin = std::min(p1.x(), p2.x());
            const coord_t xmax = std::max(p1.x(), p2.x());
            int64_t i_low = floor_div(xmin - x0, spacing);
            if (x0 + i_low * spacing < xmin)
                ++i_low;
            int64_t i_high = floor_div(xmax - x0, spacing);
            i_low = std::max<int64_t>(i_low, 0);
            i_high = std::min<int64_t>(i_high, int64_t(n) - 1);
            for (int64_t il = i_low; il <= i_high; ++il) {
                const coord_t x = lines[size_t(il)].x;
                SegmentIntersection is;
                if (p1.x() == x && p2.x() == x)
                    continue;
                if (p1.x() == x) {
                    const Point &p0 = pts[k == 0 ? (np >= 2 ? np - 2 : 0) : (k == 1 ? np - 1 : k - 2)];
                    if (double(p0.x() - x) * double(p2.x() - x) > 0.)
                        continue;
                    is.y_num = p1.y();
                    is.y_den = 1;
                } else if (p2.x() == x) {
                    const Point &p3 = pts[k + 1 == np ? 0 : k + 1];
                    if (double(p3.x() - x) * double(p1.x() - x) > 0.)
                        continue;
                    is.y_num = p2.y();
                    is.y_den = 1;
                } else {
                    const int64_t den = std::abs(p2.x() - p1.x());
                    const int64_t t = p2.x() > p1.x() ? x - p1.x() : p1.x() - x;
                    is.y_den = uint32_t(den);
                    is.y_num = p1.y() * den + (p2.y() - p1.y()) * t;
                }
                is.contour_index = c;
                is.segment_index = k;
                lines[size_t(il)].crossings.push_back(is);
            }
        }
    }

    for (SegmentedIntersectionLine &line : lines) {
        std::vector<SegmentIntersection> &cr = line.crossings;
        std::sort(cr.begin(), cr.end());
        for (SegmentIntersection &is : cr) {
            const Points &pts = poly.contour_at(is.contour_index).points;
            const Point &p = pts[is.segment_index];
            const Point &q = pts[is.segment_index == 0 ? pts.size() - 1 : is.segment_index - 1];
            const bool low = q.x() < p.x();
            const bool outer = poly.is_outer_at(is.contour_index);
            is.kind = outer ? (low ? CrossingKind::OuterBottom : CrossingKind::OuterTop)
                            : (low ? CrossingKind::InnerBottom : CrossingKind::InnerTop);
        }
        // Vertex crossings found from both adjacent segments are kept once.
        size_t kept = 0;
        for (size_t i = 0; i < cr.size(); ++i) {
            const SegmentIntersection &C = cr[i];
            if (kept > 0) {
                SegmentIntersection &L = cr[kept - 1];
                if (L.contour_index == C.contour_index && L.y_den == 1 && C.y_den == 1) {
                    if (L.y_num == C.y_num)
                        continue;
                    if (L.kind == C.kind) {
                        if (C.is_low())
                            continue;
                        L = C;
                        continue;
                    }
                }
            }
            cr[kept++] = C;
        }
        cr.resize(kept);
    }

    for (const SegmentedIntersectionLine &line : lines) {
        const std::vector<SegmentIntersection> &cr = line.crossings;
        if (cr.size() % 2 != 0)
            throw InfillFailedException();
        size_t i = 0;
        while (i < cr.size()) {
            if (cr[i].kind != CrossingKind::OuterBottom)
                throw InfillFailedException();
            size_t j = i + 1;
            if (j >= cr.size() || !(cr[j].kind == CrossingKind::OuterTop || cr[j].kind == CrossingKind::InnerBottom))
                throw InfillFailedException();
            size_t m = 0;
            while (j < cr.size() && cr[j].is_inner()) {
                ++m;
                ++j;
            }
            if (j >= cr.size() || cr[j].kind != CrossingKind::OuterTop || (m % 2) != 0 ||
                (m > 0 && cr[j - 1].kind != CrossingKind::InnerTop))
                throw InfillFailedException();
            i = j + 1;
        }
    }
    return lines;
}

double measure_perimeter_segment_on_vertical_line_length(const ExPolygonWithOffset &poly,
                                                         const SegmentedIntersectionLines &lines, size_t line,
                                                         size_t a, size_t b, bool forward)
{
    return forward ? path_length(poly, lines, line, a, line, b) : path_length(poly, lines, line, b, line, a);
}

double measure_perimeter_horizontal_segment_length(const ExPolygonWithOffset &poly,
                                                   const SegmentedIntersectionLines &lines, size_t line, size_t a,
                                                   size_t b)
{
    return lines[line].crossings[a].is_low() ? path_length(poly, lines, line, a, line + 1, b)
                                              : path_length(poly, lines, line + 1, b, line, a);
}

void polygon_segment_append(Points &out, const Polygon &polygon, size_t from, size_t to)
{
    const size_t n = polygon.points.size();
    for (size_t i = from; i != to; i = (i + 1 == n ? 0 : i + 1))
        out.push_back(polygon.points[i]);
}

void polygon_segment_append_reversed(Points &out, const Polygon &polygon, size_t from, size_t to)
{
    const size_t n = polygon.points.size();
    size_t i = from;
    while (i != to) {
        i = (i == 0 ? n - 1 : i - 1);
        out.push_back(polygon.points[i]);
    }
}

void emit_perimeter_prev_next_segment(const ExPolygonWithOffset &poly, const SegmentedIntersectionLines &lines,
                                      size_t line, size_t contour, size_t a, size_t b, Polyline &polyline,
                                      bool toward_next)
{
    const size_t other = toward_next ? line + 1 : line - 1;
    const SegmentIntersection &A = lines[line].crossings[a];
    const SegmentIntersection &B = lines[other].crossings[b];
    const Polygon &polygon = poly.contour_at(contour);
    if ((A.is_low() && !toward_next) || (A.is_high() && toward_next))
        polygon_segment_append_reversed(polyline.points, polygon, A.segment_index, B.segment_index);
    else
        polygon_segment_append(polyline.points, polygon, A.segment_index, B.segment_index);
    polyline.points.emplace_back(lines[other].x, B.y());
}

} // namespace Kerfa

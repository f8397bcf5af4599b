#include "core/geometry/primitives/ExPolygon.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/RingSimplify.hpp"

namespace Kerfa {

void ExPolygon::scale(double factor)
{
    contour.scale(factor);
    for (Polygon &hole : holes)
        hole.scale(factor);
}

void ExPolygon::scale(double factor_x, double factor_y)
{
    contour.scale(factor_x, factor_y);
    for (Polygon &hole : holes)
        hole.scale(factor_x, factor_y);
}

void ExPolygon::translate(const Point &vector)
{
    contour.translate(vector);
    for (Polygon &hole : holes)
        hole.translate(vector);
}

void ExPolygon::rotate(double angle)
{
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    contour.rotate(c, s);
    for (Polygon &hole : holes)
        hole.rotate(c, s);
}

void ExPolygon::rotate(double angle, const Point &center)
{
    contour.rotate(angle, center);
    for (Polygon &hole : holes)
        hole.rotate(angle, center);
}

void ExPolygon::symmetric_y(coord_t x_axis)
{
    contour.symmetric_y(x_axis);
    for (Polygon &hole : holes)
        hole.symmetric_y(x_axis);
}

void ExPolygon::douglas_peucker(double tolerance)
{
    if (!contour.points.empty())
        contour.douglas_peucker(tolerance);
    for (Polygon &hole : holes)
        if (!hole.points.empty())
            hole.douglas_peucker(tolerance);
}

double ExPolygon::area() const
{
    double a = contour.area();
    for (const Polygon &hole : holes)
        a += hole.area();
    return a;
}

bool ExPolygon::is_valid() const
{
    if (contour.points.size() < 3 || !contour.is_counter_clockwise())
        return false;
    for (const Polygon &hole : holes)
        if (hole.points.size() < 3 || hole.is_counter_clockwise())
            return false;
    return true;
}

bool ExPolygon::contains(const Point &point, bool border_result) const
{
    if (!Kerfa::contains(contour, point, border_result))
        return false;
    for (const Polygon &hole : holes)
        if (Kerfa::contains(hole, point, !border_result))
            return false;
    return true;
}

bool ExPolygon::contains(const Line &line) const { return contains(Polyline(line.a, line.b)); }

bool ExPolygon::contains(const Polyline &polyline) const
{
    const BoundingBox a = get_extents(contour);
    const BoundingBox b = get_extents(polyline);
    if (a.max.x() < b.min.x() || a.min.x() > b.max.x() || a.max.y() < b.min.y() || a.min.y() > b.max.y())
        return false;
    return diff_pl(polyline, *this).empty();
}

bool ExPolygon::contains(const Polylines &polylines) const { return diff_pl(polylines, *this).empty(); }

bool ExPolygon::overlaps(const ExPolygon &other) const
{
    if (contour.points.empty() || other.contour.points.empty())
        return false;
    if (!intersection_pl(to_polylines(other), *this).empty())
        return true;
    return other.contains(contour.points.front(), true);
}

Polygons ExPolygon::simplify_p(double tolerance) const
{
    Polygons pp;
    pp.reserve(holes.size() + 1);
    for (size_t i = 0; i < num_contours(); ++i) {
        const Polygon &poly = contour_or_hole(i);
        // Empty polygons have nothing to simplify.
        if (poly.points.empty())
            continue;
        pp.emplace_back(douglas_peucker_closed(poly.points, tolerance));
    }
    return simplify_polygons(pp, false);
}

void ExPolygon::simplify_p(double tolerance, Polygons *polygons) const { polygons_append(*polygons, simplify_p(tolerance)); }

ExPolygons ExPolygon::simplify(double tolerance) const { return union_ex(simplify_p(tolerance), ClipperLib::pftNonZero); }

void ExPolygon::simplify(double tolerance, ExPolygons *expolygons) const { expolygons_append(*expolygons, simplify(tolerance)); }

bool ExPolygon::on_boundary(const Point &point, double eps) const
{
    const double eps2 = eps * eps;
    for (size_t i = 0; i < num_contours(); ++i) {
        const Point proj = contour_or_hole(i).point_projection(point);
        const Vec2f64 d = Vec2i64(proj - point).cast<double>();
        if (d.squaredNorm() < eps2)
            return true;
    }
    return false;
}

Point ExPolygon::point_projection(const Point &point) const
{
    if (holes.empty())
        return contour.point_projection(point);
    double best = std::numeric_limits<double>::max();
    Point out(0, 0);
    for (size_t i = 0; i < num_contours(); ++i) {
        const Point proj = contour_or_hole(i).point_projection(point);
        const double d2 = Vec2i64(proj - point).cast<double>().squaredNorm();
        if (d2 < best) {
            best = d2;
            out = proj;
        }
    }
    return out;
}

Lines ExPolygon::lines() const
{
    Lines lines = contour.lines();
    for (const Polygon &h : holes) {
        Lines hl = h.lines();
        lines.insert(lines.end(), hl.begin(), hl.end());
    }
    return lines;
}

BoundingBox get_extents(const ExPolygon &expolygon) { return get_extents(expolygon.contour); }

BoundingBox get_extents(const ExPolygons &expolygons)
{
    BoundingBox bbox;
    for (const ExPolygon &e : expolygons)
        if (!e.contour.points.empty())
            bbox.merge(get_extents(e));
    return bbox;
}

BoundingBox get_extents_rotated(const ExPolygon &expolygon, double angle) { return get_extents_rotated(expolygon.contour, angle); }

BoundingBox get_extents_rotated(const ExPolygons &expolygons, double angle)
{
    BoundingBox bbox;
    if (!expolygons.empty()) {
        bbox = get_extents_rotated(expolygons.front().contour, angle);
        for (size_t i = 1; i < expolygons.size(); ++i)
            bbox.merge(get_extents_rotated(expolygons[i].contour, angle));
    }
    return bbox;
}

std::vector<BoundingBox> get_extents_vector(const ExPolygons &polygons)
{
    std::vector<BoundingBox> out;
    out.reserve(polygons.size());
    for (const ExPolygon &e : polygons)
        out.push_back(get_extents(e));
    return out;
}

bool overlaps(const ExPolygons &expolys1, const ExPolygons &expolys2)
{
    if (expolys1.empty() || expolys2.empty())
        return false;
    for (const ExPolygon &a : expolys1)
        for (const ExPolygon &b : expolys2)
            if (a.overlaps(b))
                return true;
    return false;
}

bool overlaps(const ExPolygons &expolys, const ExPolygon &expoly)
{
    for (const ExPolygon &e : expolys)
        if (e.overlaps(expoly))
            return true;
    return false;
}

Point projection_onto(const ExPolygons &expolys, const Point &pt)
{
    Point out(0, 0);
    double best = std::numeric_limits<double>::max();
    for (const ExPolygon &e : expolys)
        for (size_t i = 0; i < e.num_contours(); ++i) {
            const Polygon &poly = e.contour_or_hole(i);
            if (poly.points.empty())
                continue;
            const Point proj = pt.projection_onto(poly);
            const double d2 = Vec2i64(proj - pt).cast<double>().squaredNorm();
            if (d2 < best) {
                best = d2;
                out = proj;
            }
        }
    return out;
}

bool expolygons_match(const ExPolygon &l, const ExPolygon &r)
{
    if (l.holes.size() != r.holes.size() || !polygons_match(l.contour, r.contour))
        return false;
    for (size_t i = 0; i < l.holes.size(); ++i)
        if (!polygons_match(l.holes[i], r.holes[i]))
            return false;
    return true;
}

bool has_duplicate_points(const ExPolygon &expoly) { return has_duplicate_points(to_points(expoly)); }
bool has_duplicate_points(const ExPolygons &expolys) { return has_duplicate_points(to_points(expolys)); }

bool remove_same_neighbor(ExPolygons &expolys)
{
    if (expolys.empty())
        return false;
    bool contour_changed = false;
    bool holes_changed = false;
    for (ExPolygon &e : expolys) {
        contour_changed |= remove_same_neighbor(e.contour);
        holes_changed |= remove_same_neighbor(e.holes);
    }
    if (contour_changed)
        expolys.erase(std::remove_if(expolys.begin(), expolys.end(), [](const ExPolygon &e) { return e.contour.points.size() < 3; }),
                      expolys.end());
    return contour_changed || holes_changed;
}

bool remove_sticks(ExPolygon &poly)
{
    if (remove_sticks(poly.contour))
        return true;
    return remove_sticks(poly.holes);
}

bool remove_small_and_small_holes(ExPolygons &expolygons, double min_area)
{
    size_t write = 0;
    bool modified = false;
    for (size_t i = 0; i < expolygons.size(); ++i) {
        ExPolygon &e = expolygons[i];
        if (std::abs(e.area()) < min_area) {
            modified = true;
            continue;
        }
        modified |= remove_small(e.holes, min_area);
        if (write != i) {
            std::swap(expolygons[write].contour, e.contour);
            std::swap(expolygons[write].holes, e.holes);
        }
        ++write;
    }
    expolygons.resize(write);
    return modified;
}

void keep_largest_contour_only(ExPolygons &polygons)
{
    if (polygons.size() < 2)
        return;
    double best = 0.;
    ExPolygon *largest = nullptr;
    for (ExPolygon &e : polygons) {
        const double a = e.contour.area();
        if (a > best) {
            best = a;
            largest = &e;
        }
    }
    // No contour of positive area: keep the first region rather than guess.
    if (largest == nullptr)
        largest = &polygons.front();
    ExPolygon kept(std::move(*largest));
    polygons.clear();
    polygons.emplace_back(std::move(kept));
}

Polygons to_polygons(const ExPolygon &src)
{
    Polygons out;
    out.reserve(src.num_contours());
    polygons_append(out, src);
    return out;
}

Polygons to_polygons(ExPolygon &&src)
{
    Polygons out;
    out.reserve(src.num_contours());
    polygons_append(out, std::move(src));
    return out;
}

Polygons to_polygons(const ExPolygons &src)
{
    size_t n = 0;
    for (const ExPolygon &e : src)
        n += e.num_contours();
    Polygons out;
    out.reserve(n);
    polygons_append(out, src);
    return out;
}

Polygons to_polygons(ExPolygons &&src)
{
    size_t n = 0;
    for (const ExPolygon &e : src)
        n += e.num_contours();
    Polygons out;
    out.reserve(n);
    polygons_append(out, std::move(src));
    return out;
}

void polygons_append(Polygons &dst, const ExPolygon &src)
{
    dst.push_back(src.contour);
    dst.insert(dst.end(), src.holes.begin(), src.holes.end());
}

void polygons_append(Polygons &dst, ExPolygon &&src)
{
    dst.push_back(std::move(src.contour));
    std::move(src.holes.begin(), src.holes.end(), std::back_inserter(dst));
    src.holes.clear();
}

void polygons_append(Polygons &dst, const ExPolygons &src)
{
    for (const ExPolygon &e : src)
        polygons_append(dst, e);
}

void polygons_append(Polygons &dst, ExPolygons &&src)
{
    for (ExPolygon &e : src)
        polygons_append(dst, std::move(e));
    src.clear();
}

void expolygons_append(ExPolygons &dst, ExPolygons &&src) { append(dst, std::move(src)); }

ExPolygons to_expolygons(const Polygons &polys)
{
    ExPolygons out;
    out.reserve(polys.size());
    for (const Polygon &p : polys)
        out.emplace_back(p);
    return out;
}

ExPolygons to_expolygons(Polygons &&polys)
{
    ExPolygons out;
    out.reserve(polys.size());
    for (Polygon &p : polys)
        out.emplace_back(std::move(p));
    return out;
}

Polylines to_polylines(const ExPolygon &src)
{
    Polylines out;
    out.reserve(src.num_contours());
    for (size_t i = 0; i < src.num_contours(); ++i)
        out.emplace_back(to_polyline(src.contour_or_hole(i)));
    return out;
}

Polylines to_polylines(const ExPolygons &src)
{
    Polylines out;
    for (const ExPolygon &e : src)
        for (size_t i = 0; i < e.num_contours(); ++i)
            out.emplace_back(to_polyline(e.contour_or_hole(i)));
    return out;
}

namespace {
void append_closed_edges(Lines &lines, const Points &pts)
{
    for (size_t i = 1; i < pts.size(); ++i)
        lines.emplace_back(pts[i - 1], pts[i]);
    if (!pts.empty())
        lines.emplace_back(pts.back(), pts.front());
}
size_t count_points(const ExPolygons &src)
{
    size_t n = 0;
    for (const ExPolygon &e : src) {
        n += e.contour.points.size();
        for (const Polygon &h : e.holes)
            n += h.points.size();
    }
    return n;
}
} // namespace

Lines to_lines(const ExPolygon &src)
{
    Lines lines;
    size_t n = 0;
    for (size_t i = 0; i < src.num_contours(); ++i)
        n += src.contour_or_hole(i).points.size();
    lines.reserve(n);
    for (size_t i = 0; i < src.num_contours(); ++i)
        append_closed_edges(lines, src.contour_or_hole(i).points);
    return lines;
}

Lines to_lines(const ExPolygons &src)
{
    Lines lines;
    lines.reserve(count_points(src));
    for (const ExPolygon &e : src)
        for (size_t i = 0; i < e.num_contours(); ++i)
            append_closed_edges(lines, e.contour_or_hole(i).points);
    return lines;
}

Points to_points(const ExPolygon &src)
{
    Points pts;
    for (size_t i = 0; i < src.num_contours(); ++i) {
        const Points &p = src.contour_or_hole(i).points;
        pts.insert(pts.end(), p.begin(), p.end());
    }
    return pts;
}

Points to_points(const ExPolygons &src)
{
    Points pts;
    pts.reserve(count_points(src));
    for (const ExPolygon &e : src)
        for (size_t i = 0; i < e.num_contours(); ++i) {
            const Points &p = e.contour_or_hole(i).points;
            pts.insert(pts.end(), p.begin(), p.end());
        }
    return pts;
}

namespace {
Linesf to_linesf_scaled(const ExPolygons &src, uint32_t count, double f)
{
    Linesf lines;
    lines.reserve(count == 0 ? count_points(src) : count);
    for (const ExPolygon &e : src)
        for (size_t i = 0; i < e.num_contours(); ++i) {
            const Points &pts = e.contour_or_hole(i).points;
            if (pts.size() < 2)
                continue;
            Vec2f64 prev = pts.back().cast<double>() * f;
            for (const Point &p : pts) {
                const Vec2f64 cur = p.cast<double>() * f;
                lines.emplace_back(prev, cur);
                prev = cur;
            }
        }
    return lines;
}
} // namespace

Linesf to_linesf(const ExPolygons &src, uint32_t count) { return to_linesf_scaled(src, count, 1.); }
Linesf to_unscaled_linesf(const ExPolygons &src) { return to_linesf_scaled(src, 0, SCALING_FACTOR); }

ExPolygonsIndices::ExPolygonsIndices(const ExPolygons &shapes)
{
    m_offsets.reserve(shapes.size());
    uint32_t sum = 0;
    for (const ExPolygon &e : shapes) {
        std::vector<uint32_t> offsets;
        offsets.reserve(e.holes.size() + 1);
        offsets.push_back(sum);
        sum += uint32_t(e.contour.points.size());
        for (const Polygon &h : e.holes) {
            offsets.push_back(sum);
            sum += uint32_t(h.points.size());
        }
        m_offsets.push_back(std::move(offsets));
    }
    m_count = sum;
}

uint32_t ExPolygonsIndices::cvt(const ExPolygonsIndex &id) const
{
    return m_offsets[id.expolygons_index][id.polygon_index] + id.point_index;
}

ExPolygonsIndex ExPolygonsIndices::cvt(uint32_t index) const
{
    ExPolygonsIndex result;
    // Region: the last whose first offset is not above index.
    auto it = std::lower_bound(m_offsets.begin() + 1, m_offsets.end(), index,
                               [](const std::vector<uint32_t> &offsets, uint32_t i) { return offsets.front() < i; });
    if (it == m_offsets.end() || it->front() != index)
        --it;
    result.expolygons_index = uint32_t(it - m_offsets.begin());
    const std::vector<uint32_t> &offsets = *it;
    auto it2 = std::lower_bound(offsets.begin() + 1, offsets.end(), index);
    if (it2 == offsets.end() || *it2 != index)
        --it2;
    result.polygon_index = uint32_t(it2 - offsets.begin());
    result.point_index = index - *it2;
    return result;
}

bool ExPolygonsIndices::is_last_point(const ExPolygonsIndex &id) const
{
    const uint32_t n = cvt(id) + 1;
    const std::vector<uint32_t> &offsets = m_offsets[id.expolygons_index];
    if (id.polygon_index + 1 < offsets.size())
        return n == offsets[id.polygon_index + 1];
    if (id.expolygons_index + 1 < m_offsets.size())
        return n == m_offsets[id.expolygons_index + 1].front();
    return n == m_count;
}

} // namespace Kerfa

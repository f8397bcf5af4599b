#include "core/print/BridgeDetector.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kerfa {

namespace {

constexpr double one_degree = 0.017453292519943295;

// About the origin, each coordinate rounded to the nearest integer.
Point rotated(const Point &p, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double x = double(p.x());
    const double y = double(p.y());
    return Point(coord_t(std::llround(x * c - y * s)), coord_t(std::llround(x * s + y * c)));
}

Polygon rotated(const Polygon &polygon, double angle)
{
    Polygon out = polygon;
    out.rotate(angle);
    return out;
}

// Undirected angle of a segment in [0, pi).
double direction_of(const Point &a, const Point &b)
{
    double angle = std::atan2(double(b.y() - a.y()), double(b.x() - a.x()));
    if (std::abs(angle - M_PI) < 1e-4)
        return 0.;
    if (angle < 0.)
        angle += M_PI;
    return angle;
}

bool directions_parallel(double a, double b, double tolerance)
{
    const double d = std::abs(a - b);
    const double t = tolerance + 1e-4;
    return d < t || std::abs(d - M_PI) < t;
}

bool contained_in_any(const ExPolygons &regions, const Point &p)
{
    return std::any_of(regions.begin(), regions.end(), [&p](const ExPolygon &r) { return r.contains(p, true); });
}

Lines clip_lines(const Lines &lines, const Polygons &clip)
{
    return _clipper_ln(ClipperLib::ctIntersection, lines, clip);
}

} // namespace

BridgeDetector::BridgeDetector(ExPolygon area, const ExPolygons &lower_slices, coord_t spacing)
    : m_areas(m_owned_areas), m_lower_slices(lower_slices), m_spacing(spacing)
{
    m_owned_areas.push_back(std::move(area));
    this->initialize();
}

BridgeDetector::BridgeDetector(const ExPolygons &areas, const ExPolygons &lower_slices, coord_t spacing)
    : m_areas(areas), m_lower_slices(lower_slices), m_spacing(spacing)
{
    this->initialize();
}

void BridgeDetector::initialize()
{
    // The test lines advance by the spacing: a non-positive one never ends.
    if (m_spacing <= 0)
        throw InvalidArgument("BridgeDetector: the line spacing must be positive");
    m_resolution = 0.08726646259971647;
    m_angle      = -1.;

    const Polygons grown = offset(m_areas, float(m_spacing));
    Polygons lower_contours;
    lower_contours.reserve(m_lower_slices.size());
    for (const ExPolygon &slice : m_lower_slices)
        lower_contours.push_back(slice.contour);
    m_anchor_edges   = intersection_pl(to_polylines(grown), lower_contours);
    m_anchor_regions = intersection_ex(grown, offset(m_lower_slices, 10.f));
}

std::vector<double> BridgeDetector::bridge_direction_candidates() const
{
    std::vector<double> angles;
    for (size_t i = 0; double(i) <= M_PI / m_resolution; ++i)
        angles.push_back(double(i) * m_resolution);
    for (const ExPolygon &area : m_areas)
        for (const Polygon &polygon : to_polygons(area)) {
            const Points &pts = polygon.points;
            for (size_t i = 0; i < pts.size(); ++i)
                angles.push_back(direction_of(pts[i], pts[(i + 1) % pts.size()]));
        }
    for (const Polyline &edge : m_anchor_edges)
        if (edge.points.size() >= 2 && edge.first_point() != edge.last_point())
            angles.push_back(direction_of(edge.first_point(), edge.last_point()));
    std::sort(angles.begin(), angles.end());
    for (size_t i = 1; i < angles.size();) {
        if (directions_parallel(angles[i], angles[i - 1], one_degree))
            angles.erase(angles.begin() + ptrdiff_t(i));
        else
            ++i;
    }
    if (angles.size() > 1 && directions_parallel(angles.front(), angles.back(), one_degree))
        angles.pop_back();
    return angles;
}

bool BridgeDetector::detect_angle(double bridge_direction)
{
    if (m_anchor_edges.empty() || m_anchor_regions.empty())
        return false;
    std::vector<BridgeDirection> candidates;
    if (bridge_direction != 0.)
        candidates.push_back(BridgeDirection{ bridge_direction });
    else
        for (double angle : this->bridge_direction_candidates())
            candidates.push_back(BridgeDirection{ angle });

    const Polygons clip_area = offset(m_areas, 0.5f * float(m_spacing));
    bool have_coverage = false;
    for (BridgeDirection &candidate : candidates) {
        const double angle = candidate.angle;
        BoundingBox box;
        for (const ExPolygon &region : m_anchor_regions)
            for (const Point &p : region.contour.points)
                box.merge(rotated(p, -angle));
        Lines lines;
        for (coord_t y = box.min.y(); y <= box.max.y(); y += m_spacing)
            lines.emplace_back(rotated(Point(box.min.x(), y), angle), rotated(Point(box.max.x(), y), angle));
        double total = 0.;
        double longest = 0.;
        for (const Line &line : clip_lines(lines, clip_area))
            if (contained_in_any(m_anchor_regions, line.a) && contained_in_any(m_anchor_regions, line.b)) {
                const double length = line.length();
                total += length;
                longest = std::max(longest, length);
            }
        if (total != 0.) {
            candidate.coverage   = total;
            candidate.max_length = longest;
            have_coverage        = true;
        }
    }
    if (!have_coverage)
        return false;

    std::sort(candidates.begin(), candidates.end());
    // Within one spacing of the running choice, the shortest longest span wins.
    size_t best = 0;
    for (size_t i = 1; i < candidates.size(); ++i) {
        if (candidates[best].coverage - candidates[i].coverage >= double(m_spacing))
            break;
        if (candidates[i].max_length < candidates[best].max_length)
            best = i;
    }
    m_angle = candidates[best].angle;
    if (m_angle >= M_PI)
        m_angle -= M_PI;
    return true;
}

void get_trapezoids3_half(const ExPolygon &area, Polygons *out, float spacing)
{
    const Polygons polygons = to_polygons(area);
    BoundingBox box;
    for (const Polygon &polygon : polygons)
        for (const Point &p : polygon.points)
            box.merge(p);
    if (!box.defined)
        return;
    const auto step = coord_t(spacing);
    const auto half = coord_t(spacing * 0.5f);
    std::vector<coord_t> positions;
    for (coord_t x = box.min.x(); x < box.max.x() - half && step > 0; x += step)
        positions.push_back(x);
    positions.push_back(box.max.x());
    const coord_t w = step / 4;
    for (size_t i = 1; i < positions.size(); ++i) {
        const coord_t x0 = positions[i - 1];
        const coord_t x1 = positions[i];
        if (x0 == x1)
            continue;
        Polygon rectangle({ Point(x0 + w, box.min.y()), Point(x1 - w, box.min.y()), Point(x1 - w, box.max.y()),
                            Point(x0 + w, box.max.y()) });
        polygons_append(*out, intersection(rectangle, polygons));
    }
}

Polygons BridgeDetector::coverage(double angle, bool precise) const
{
    if (angle == -1.)
        angle = m_angle;
    if (angle == -1.)
        return {};
    // Bridge lines run along y in this frame.
    const double r = M_PI / 2. - angle;
    Polygons anchors;
    for (const ExPolygon &region : m_anchor_regions)
        for (const Polygon &polygon : to_polygons(region))
            anchors.push_back(rotated(polygon, r));

    Polygons kept;
    for (const ExPolygon &area : m_areas) {
        ExPolygon turned = area;
        turned.rotate(r);
        for (const ExPolygon &piece : offset_ex(turned, 0.5f * float(m_spacing))) {
            Polygons strips;
            if (precise)
                get_trapezoids3_half(piece, &strips, float(m_spacing));
            else {
                const Polygons piece_polygons = to_polygons(piece);
                std::vector<coord_t> xs;
                for (const Polygon &polygon : piece_polygons)
                    for (const Point &p : polygon.points)
                        xs.push_back(p.x());
                std::sort(xs.begin(), xs.end());
                const BoundingBox box = get_extents(piece.contour);
                for (size_t i = 1; i < xs.size(); ++i)
                    if (xs[i - 1] != xs[i]) {
                        Polygon rectangle({ Point(xs[i - 1], box.min.y()), Point(xs[i], box.min.y()), Point(xs[i], box.max.y()),
                                            Point(xs[i - 1], box.max.y()) });
                        polygons_append(strips, intersection(rectangle, piece_polygons));
                    }
            }
            for (Polygon &strip : strips) {
                if (precise) {
                    const Polygons on_anchors = intersection(strip, anchors);
                    if (on_anchors.size() < 2)
                        continue;
                    coord_t y_lo = std::numeric_limits<coord_t>::max();
                    coord_t y_hi = std::numeric_limits<coord_t>::lowest();
                    for (const Polygon &p : on_anchors) {
                        const coord_t cy = get_extents(p).center().y();
                        y_lo = std::min(y_lo, cy);
                        y_hi = std::max(y_hi, cy);
                    }
                    const BoundingBox strip_box = get_extents(strip);
                    const coord_t xmin = strip_box.min.x();
                    const coord_t xmax = strip_box.max.x();
                    const coord_t d    = m_spacing / 4 + 1;
                    const coord_t mid  = (xmin + xmax) / 2;
                    for (Point &p : strip.points) {
                        p.y() = std::clamp<coord_t>(p.y(), y_lo, y_hi);
                        if (p.x() < mid)
                            p.x() = xmin - d;
                        else if (p.x() > mid)
                            p.x() = xmax + d;
                    }
                    kept.push_back(std::move(strip));
                } else {
                    Lines edges = strip.lines();
                    int long_pieces = 0;
                    for (const Line &piece_line : clip_lines(edges, anchors))
                        if (piece_line.length() >= double(m_spacing))
                            ++long_pieces;
                    if (long_pieces >= 2)
                        kept.push_back(std::move(strip));
                }
            }
        }
    }
    Polygons out = union_(kept);
    for (Polygon &polygon : out)
        polygon.rotate(-r);
    return out;
}

void BridgeDetector::unsupported_edges(double angle, Polylines *unsupported) const
{
    if (angle == -1.)
        angle = m_angle;
    if (angle == -1.)
        return;
    const Polygons grown_lower = offset(m_lower_slices, float(m_spacing));
    for (const ExPolygon &area : m_areas)
        for (const Polyline &piece : diff_pl(to_polylines(area), grown_lower))
            for (const Line &segment : to_lines(piece))
                if (!directions_parallel(direction_of(segment.a, segment.b), angle, 0.))
                    unsupported->emplace_back(Points{ segment.a, segment.b });
}

Polylines BridgeDetector::unsupported_edges(double angle) const
{
    Polylines out;
    this->unsupported_edges(angle, &out);
    return out;
}

} // namespace Kerfa

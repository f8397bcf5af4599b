#include "core/fill/LightningDistanceField.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Exception.hpp"
#include "core/fill/FillRectilinear.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/utils/Parallel.hpp"

namespace Kerfa::FillLightning {

namespace {

double sqr_dist_to_edge(const Vec2d &p, const Vec2d &a, const Vec2d &b)
{
    const Vec2d v = b - a;
    const double l2 = v.squaredNorm();
    if (l2 == 0.)
        return (p - a).squaredNorm();
    const double t = (p - a).dot(v) / l2;
    if (t <= 0.)
        return (p - a).squaredNorm();
    if (t >= 1.)
        return (p - b).squaredNorm();
    return (p - (a + t * v)).squaredNorm();
}

double sqr_dist_to_polygon(const Vec2d &p, const Polygon &poly)
{
    double best = std::numeric_limits<double>::max();
    const Points &pts = poly.points;
    if (pts.size() < 3)
        return best;
    for (size_t i = 0; i < pts.size(); ++i)
        best = std::min(best, sqr_dist_to_edge(p, pts[i == 0 ? pts.size() - 1 : i - 1].cast<double>(),
                                               pts[i].cast<double>()));
    return best;
}

} // namespace

namespace {

coord_t checked_cell_size(coord_t radius)
{
    if (radius / 6 <= 0)
        throw InvalidArgument("Lightning infill: the supporting radius (" + std::to_string(radius) +
                              " units) is too small for its sampling grid");
    return radius / 6;
}

} // namespace

DistanceField::DistanceField(const coord_t &radius, const BoundingBox &outlines_box, const Polygons &overhang)
    : DistanceField(radius, outlines_box, union_ex(overhang))
{
}

DistanceField::DistanceField(const coord_t &radius, const BoundingBox &outlines_box, const ExPolygons &overhang_areas)
    : m_cell_size(checked_cell_size(radius)), m_radius(radius), m_radius_sq(int64_t(radius) * int64_t(radius)),
      m_outline_box(outlines_box)
{
    const BoundingBox overhang_box = get_extents(overhang_areas);
    const float half_cell = float(m_cell_size / 2);
    const ExPolygons regions = offset2_ex(overhang_areas, -half_cell, half_cell);
    for (const ExPolygon &region : regions) {
        const Points samples = sample_grid_pattern(region, m_cell_size, overhang_box);
        const size_t first = m_points.size();
        m_points.resize(first + samples.size());
        parallel_for(
            size_t(0), samples.size(),
            [&](size_t i) {
                const Vec2d p = samples[i].cast<double>();
                double best = sqr_dist_to_polygon(p, region.contour);
                for (const Polygon &hole : region.holes)
                    best = std::min(best, sqr_dist_to_polygon(p, hole));
                m_points[first + i] = UnsupportedCell { samples[i], coord_t(std::sqrt(best)) };
            },
            ParallelOptions().with_grain(64));
    }
    // Nearer the boundary first, by bands one radius wide; within a band a
    // fixed pseudo-random order. A strict weak order, so any sort gives the
    // same result.
    auto key = [radius](const UnsupportedCell &c) {
        return std::make_tuple(c.boundary_distance / radius, PointHash {}(c.location) % 191, c.boundary_distance,
                               c.location.x(), c.location.y());
    };
    std::sort(m_points.begin(), m_points.end(),
              [&key](const UnsupportedCell &a, const UnsupportedCell &b) { return key(a) < key(b); });
    m_erased.assign(m_points.size(), false);

    if (m_points.empty())
        return;
    BoundingBox samples_box;
    for (const UnsupportedCell &c : m_points)
        samples_box.merge(c.location);
    m_live_count = m_points.size();
    m_range = BoundingBox(to_grid(samples_box.min), to_grid(samples_box.max));
    m_size = Point(m_range.max.x() - m_range.min.x() + 1, m_range.max.y() - m_range.min.y() + 1);
    const size_t cells = size_t(m_size.x()) * size_t(m_size.y());
    m_cell_point.assign(cells, std::numeric_limits<size_t>::max());
    m_cell_erased.assign(cells, true);
    for (size_t i = 0; i < m_points.size(); ++i) {
        const Point g = to_grid(m_points[i].location);
        const size_t cell = size_t(g.x() - m_range.min.x()) + size_t(g.y() - m_range.min.y()) * size_t(m_size.x());
        m_cell_point[cell] = i;
        m_cell_erased[cell] = false;
    }
}

std::optional<std::pair<size_t, Point>> DistanceField::getNextUnsupportedPoint(size_t start) const
{
    for (size_t i = start; i < m_points.size(); ++i)
        if (!m_erased[i])
            return std::make_pair(i, m_points[i].location);
    return std::nullopt;
}

void DistanceField::update(const Point &to_node, const Point &added_leaf)
{
    if (m_points.empty())
        return;
    const Vec2d v = (added_leaf - to_node).cast<double>();
    const double l2 = v.squaredNorm();
    Vec2d e(0., 0.);
    if (l2 > 0.)
        e = Vec2d(-v.y(), v.x()) * double(m_radius) / std::sqrt(l2);
    const Point ei(coord_t(e.x()), coord_t(e.y()));

    BoundingBox box(added_leaf - Point(m_radius, m_radius), added_leaf + Point(m_radius, m_radius));
    box.merge(to_node - ei);
    box.merge(to_node + ei);
    box.merge(added_leaf - ei);
    box.merge(added_leaf + ei);
    box.min = box.min.cwiseMax(m_outline_box.min);
    box.max = box.max.cwiseMin(m_outline_box.max);
    if (box.min.x() > box.max.x() || box.min.y() > box.max.y())
        return;
    const Point gmin = to_grid(box.min), gmax = to_grid(box.max);
    for (coord_t y = gmin.y(); y <= gmax.y(); ++y)
        for (coord_t x = gmin.x(); x <= gmax.x(); ++x) {
            const Point c = from_grid(Point(x, y));
            const Vec2i64 ca = c - added_leaf;
            bool candidate = ca.x() * ca.x() + ca.y() * ca.y() <= m_radius_sq;
            if (!candidate && l2 == 0.) {
                candidate = true;
            } else if (!candidate) {
                const Vec2d w = (c - to_node).cast<double>();
                const double along = v.dot(w), across = e.dot(w);
                candidate = along >= 0. && along <= l2 && across >= -1. && across <= 1.;
            }
            if (!candidate || x < m_range.min.x() || x > m_range.max.x() || y < m_range.min.y() ||
                y > m_range.max.y())
                continue;
            const size_t cell = size_t(x - m_range.min.x()) + size_t(y - m_range.min.y()) * size_t(m_size.x());
            if (m_cell_erased[cell])
                continue;
            const size_t i = m_cell_point[cell];
            const Vec2i64 pa = m_points[i].location - added_leaf;
            if (pa.x() * pa.x() + pa.y() * pa.y() <= m_radius_sq) {
                m_erased[i] = true;
                m_cell_erased[cell] = true;
                --m_live_count;
            }
        }
}

} // namespace Kerfa::FillLightning

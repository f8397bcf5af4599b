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

namespace {

// The stretch [lo, hi] of the line y = `y` within `reach` of segment p-q;
// false when the line misses it.
bool capsule_slice(const Vec2d &p, const Vec2d &q, double reach, double y, double &lo, double &hi)
{
    lo = std::numeric_limits<double>::max();
    hi = std::numeric_limits<double>::lowest();
    for (const Vec2d &end : { p, q }) {
        const double dy = y - end.y();
        if (std::abs(dy) <= reach) {
            const double dx = std::sqrt(reach * reach - dy * dy);
            lo = std::min(lo, end.x() - dx);
            hi = std::max(hi, end.x() + dx);
        }
    }
    const Vec2d d = q - p;
    const double len = d.norm();
    if (len > 0.) {
        const Vec2d n = Vec2d(-d.y(), d.x()) * (reach / len);
        const Vec2d quad[4] = { p + n, q + n, q - n, p - n };
        for (int k = 0; k < 4; ++k) {
            const Vec2d &a = quad[k], &b = quad[(k + 1) % 4];
            if ((a.y() - y) * (b.y() - y) > 0.)
                continue;
            if (a.y() == b.y()) {
                lo = std::min({ lo, a.x(), b.x() });
                hi = std::max({ hi, a.x(), b.x() });
            } else {
                const double x = a.x() + (y - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
    }
    return lo <= hi;
}

// Square cells of side `c` over `box`. Marks cells near the edges of `area`
// and `covered`, then says whether every cell meeting the part of `area`
// outside `covered` (non-zero rule) is marked. With `reaches` false a cell is
// marked when it holds a piece of an edge (or is one unit from one); with
// `reaches` true when its centre is within the reach of an edge (the reach
// of `area` or of `covered`), which always includes those cells. Either way
// an unmarked cell holds no edge, so it lies wholly inside or wholly outside
// the part, and its centre tells which.
bool part_within_marked_cells(const Polygons &area, const Polygons &covered, const BoundingBox &box, double c,
                              bool reaches, double reach_area, double reach_covered)
{
    const double x0 = double(box.min.x()), y0 = double(box.min.y());
    const int64_t rows = int64_t(double(box.max.y() - box.min.y()) / c) + 1;
    const int64_t cols = int64_t(double(box.max.x() - box.min.x()) / c) + 1;
    struct Crossing
    {
        double x;
        int area_winding;
        int covered_winding;
    };
    std::vector<std::vector<std::pair<int64_t, int64_t>>> marked(static_cast<size_t>(rows));
    std::vector<std::vector<Crossing>> crossings(static_cast<size_t>(rows));
    auto mark = [&](int64_t j, int64_t i0, int64_t i1) {
        i0 = std::max<int64_t>(0, i0);
        i1 = std::min<int64_t>(cols - 1, i1);
        if (i0 > i1)
            return;
        // Neighbouring edges mark much the same cells.
        auto &row = marked[size_t(j)];
        if (!row.empty() && i0 <= row.back().second + 1 && row.back().first <= i1 + 1) {
            row.back().first = std::min(row.back().first, i0);
            row.back().second = std::max(row.back().second, i1);
        } else {
            row.emplace_back(i0, i1);
        }
    };
    auto add_edges = [&](const Polygons &polygons, bool of_area, double reach) {
        if (!reaches)
            reach = 0.;
        for (const Polygon &polygon : polygons) {
            const Points &pts = polygon.points;
            for (size_t k = 0; k < pts.size(); ++k) {
                const Vec2d p = pts[k].cast<double>(), q = pts[k + 1 == pts.size() ? 0 : k + 1].cast<double>();
                const double ylo = std::min(p.y(), q.y()), yhi = std::max(p.y(), q.y());
                if (yhi + reach < double(box.min.y()) || ylo - reach > double(box.max.y()))
                    continue;
                const double slope = p.y() == q.y() ? 0. : (q.x() - p.x()) / (q.y() - p.y());
                const int64_t j0 = std::max<int64_t>(0, int64_t(std::floor((ylo - reach - y0) / c)));
                const int64_t j1 = std::min<int64_t>(rows - 1, int64_t(std::floor((yhi + reach - y0) / c)));
                for (int64_t j = j0; j <= j1; ++j) {
                    const double yc = y0 + (double(j) + 0.5) * c;
                    if (reaches) {
                        double lo, hi;
                        // One unit in from each end against rounding.
                        if (capsule_slice(p, q, reach, yc, lo, hi))
                            mark(j, int64_t(std::ceil((lo + 1. - x0) / c - 0.5)),
                                 int64_t(std::floor((hi - 1. - x0) / c - 0.5)));
                    } else {
                        // The edge's stretch within the row, one unit wider.
                        const double band_lo = std::max(ylo, y0 + double(j) * c);
                        const double band_hi = std::min(yhi, y0 + double(j + 1) * c);
                        double xa = std::min(p.x(), q.x()), xb = std::max(p.x(), q.x());
                        if (p.y() != q.y()) {
                            const double xl = p.x() + (band_lo - p.y()) * slope, xh = p.x() + (band_hi - p.y()) * slope;
                            xa = std::min(xl, xh);
                            xb = std::max(xl, xh);
                        }
                        mark(j, int64_t(std::floor((xa - 1. - x0) / c)), int64_t(std::floor((xb + 1. - x0) / c)));
                    }
                    if (p.y() != q.y() && ((p.y() <= yc && yc < q.y()) || (q.y() <= yc && yc < p.y()))) {
                        const int w = p.y() < q.y() ? 1 : -1;
                        crossings[size_t(j)].push_back({ p.x() + (yc - p.y()) * slope, of_area ? w : 0, of_area ? 0 : w });
                    }
                }
            }
        }
    };
    add_edges(area, true, reach_area);
    add_edges(covered, false, reach_covered);

    for (size_t j = 0; j < size_t(rows); ++j) {
        std::vector<Crossing> &row = crossings[j];
        if (row.empty())
            continue;
        std::sort(row.begin(), row.end(), [](const Crossing &a, const Crossing &b) { return a.x < b.x; });
        std::vector<std::pair<int64_t, int64_t>> &cells = marked[j];
        std::sort(cells.begin(), cells.end());
        size_t m = 0;
        int64_t checked_to = -1; // cells up to here are known to be marked
        int area_w = 0, covered_w = 0;
        for (size_t k = 0; k + 1 < row.size(); ++k) {
            area_w += row[k].area_winding;
            covered_w += row[k].covered_winding;
            if (area_w == 0 || covered_w != 0)
                continue;
            // The cell centres on this stretch of the centre line lie in the part.
            const int64_t first = std::max<int64_t>(0, int64_t(std::ceil((row[k].x - x0) / c - 0.5)));
            const int64_t last = std::min<int64_t>(cols - 1, int64_t(std::floor((row[k + 1].x - x0) / c - 0.5)));
            for (int64_t i = std::max(first, checked_to + 1); i <= last;) {
                while (m < cells.size() && cells[m].second < i)
                    ++m;
                if (m == cells.size() || cells[m].first > i)
                    return false;
                checked_to = std::max(checked_to, cells[m].second);
                i = checked_to + 1;
            }
        }
    }
    return true;
}

} // namespace

bool DistanceField::too_thin_to_sample(coord_t radius, const Polygons &area, coord_t inset, const Polygons &covered)
{
    // Sampled regions are the opening by h, half a cell. A point that survives
    // shrinking the part by h lies at least h + inset from the outside of
    // `area` and at least h from `covered` (up to rounding; miter corners
    // only shrink more). So the part is too thin when every point of it is
    // nearer than that, less a margin, to an edge of `area` or of `covered`.
    // A cheap pass marks the cells holding edges (their points are within a
    // diagonal, 0.71 h, of one); when some cell of the part is left, a wider
    // pass marks the cells within the full reach.
    const double h = double((radius / 6) / 2);
    const double margin = h / 8.;
    const double c = std::floor(0.5 * h);
    const BoundingBox box = get_extents(area);
    if (!box.defined)
        return true;
    if (c < 16. || double(box.max.y() - box.min.y()) / c > 1e6 || double(box.max.x() - box.min.x()) / c > 1e9)
        return false;
    const double reach_area = h + double(std::max<coord_t>(inset, 0)) - margin - c / M_SQRT2;
    const double reach_covered = h - margin - c / M_SQRT2;
    return part_within_marked_cells(area, covered, box, c, false, 0., 0.) ||
           part_within_marked_cells(area, covered, box, c, true, reach_area, reach_covered);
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

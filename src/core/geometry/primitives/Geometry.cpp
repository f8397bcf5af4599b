#include "core/geometry/primitives/Geometry.hpp"

#include <cmath>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/RingSimplify.hpp"

namespace Kerfa::Geometry {

bool directions_parallel(double angle1, double angle2, double max_diff)
{
    const double d = std::abs(angle1 - angle2);
    const double t = max_diff + GEOMETRY_EPSILON;
    return d < t || std::abs(d - M_PI) < t;
}

bool directions_perpendicular(double angle1, double angle2, double max_diff)
{
    const double d = std::abs(angle1 - angle2);
    const double t = max_diff + GEOMETRY_EPSILON;
    return std::abs(d - 0.5 * M_PI) < t || std::abs(d - 1.5 * M_PI) < t;
}

double rad2deg_dir(double angle)
{
    double a = angle < M_PI ? -angle : angle;
    a += M_PI / 2.;
    if (a < 0)
        a += M_PI;
    return a * 180. / M_PI;
}

double linint(double value, double oldmin, double oldmax, double newmin, double newmax)
{
    // An empty source range has no scale to map by.
    if (oldmax == oldmin)
        return newmin;
    return (value - oldmin) * (newmax - newmin) / (oldmax - oldmin) + newmin;
}

void simplify_polygons(const Polygons &polygons, double tolerance, Polygons *retval)
{
    Polygons pp;
    pp.reserve(polygons.size());
    for (const Polygon &poly : polygons) {
        if (poly.points.empty())
            continue;
        pp.emplace_back(douglas_peucker_closed(poly.points, tolerance));
    }
    *retval = Kerfa::simplify_polygons(pp, false);
}

bool arrange(size_t num_parts, const Vec2f64 &part_size, double gap, const BoundingBoxf *bed, std::vector<Vec2f64> &positions)
{
    positions.clear();
    const Vec2f64 cell = part_size + Vec2f64(gap, gap);
    // Without a usable cell there is no grid to place anything on.
    if (!(cell.x() > 0.) || !(cell.y() > 0.))
        return num_parts == 0;
    const bool has_bed = bed != nullptr && bed->defined;
    const Vec2f64 area = has_bed ? Vec2f64(bed->max - bed->min) : Vec2f64(cell * double(num_parts));
    auto to_count = [](double v) { return (std::isnan(v) || v < 0.) ? size_t(0) : size_t(v); };
    const size_t cols = to_count(std::floor((area.x() + gap) / cell.x()));
    const size_t rows = to_count(std::floor((area.y() + gap) / cell.y()));
    if (cols * rows < num_parts)
        return false;
    if (num_parts == 0)
        return true;
    const Vec2f64 cells_size(double(cols) * cell.x(), double(rows) * cell.y());
    const Vec2f64 grid_min = (area - cells_size) / 2.;
    const Vec2f64 center = area / 2.;
    const double h = double(cols / 2);
    std::vector<ArrangeItemIndex> cells;
    cells.reserve(cols * rows);
    for (size_t i = 0; i < cols; ++i)
        for (size_t j = 0; j < rows; ++j) {
            const double cx = grid_min.x() + (double(i) + 0.5) * cells_size.x() / double(cols);
            const double cy = grid_min.y() + (double(j) + 0.5) * cells_size.y() / double(rows);
            const double key = std::pow(center.x() - cx, 2.) + std::pow(center.y() - cy, 2.) - std::abs(h - (double(i) + 0.5));
            size_t low = 0, high = cells.size();
            size_t at = cells.size();
            bool placed = false;
            while (low < high) {
                const size_t mid = low + (high - low) / 2;
                if (cells[mid].index < key) {
                    low = mid + 1;
                } else if (cells[mid].index > key) {
                    high = mid;
                } else {
                    at = mid;
                    placed = true;
                    break;
                }
            }
            if (!placed)
                at = low;
            cells.insert(cells.begin() + std::ptrdiff_t(at), ArrangeItemIndex{ key, Vec2f64(cx, cy), i, j, key });
        }
    size_t lx = cells.front().i, ty = cells.front().j;
    for (size_t k = 0; k < num_parts; ++k) {
        lx = std::min(lx, cells[k].i);
        ty = std::min(ty, cells[k].j);
    }
    positions.reserve(num_parts);
    for (size_t k = 0; k < num_parts; ++k)
        positions.emplace_back(double(cells[k].i - lx) * cell.x(), double(cells[k].j - ty) * cell.y());
    if (has_bed)
        for (Vec2f64 &p : positions)
            p += bed->min;
    return true;
}

bool is_point_inside_polygon_corner(const Point &a, const Point &b, const Point &c, const Point &query)
{
    auto unit = [](const Point &from, const Point &to) {
        Vec2f64 v = Vec2i64(to - from).cast<double>();
        const double n = v.norm();
        return n > 0. ? Vec2f64(v / n) : v;
    };
    const Vec2f64 ba = unit(b, a);
    const Vec2f64 bc = unit(b, c);
    const Vec2f64 bq = unit(b, query);
    const Vec2f64 perp(-bq.y(), bq.x());
    const double sa = ba.dot(perp);
    const double sc = bc.dot(perp);
    if (sa > 0 && sc <= 0)
        return true;
    if (sa <= 0 && sc > 0)
        return false;
    const double da = ba.dot(bq);
    const double dc = bc.dot(bq);
    return sa > 0 ? dc < da : dc >= da;
}

bool liang_barsky_line_clipping_interval(const Vec2f64 &p0, const Vec2f64 &v, const BoundingBoxf &bbox, double &t0, double &t1)
{
    t0 = 0.;
    t1 = 1.;
    const double p[4] = { -v.x(), v.x(), -v.y(), v.y() };
    const double q[4] = { p0.x() - bbox.min.x(), bbox.max.x() - p0.x(), p0.y() - bbox.min.y(), bbox.max.y() - p0.y() };
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.) {
            if (q[i] < 0.)
                return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0.) {
            if (r > t1)
                return false;
            if (r > t0)
                t0 = r;
        } else {
            if (r < t0)
                return false;
            if (r < t1)
                t1 = r;
        }
    }
    return true;
}

} // namespace Kerfa::Geometry

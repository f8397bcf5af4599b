#include "core/geometry/Line.hpp"

#include <cmath>

#include "core/geometry/BoundingBox.hpp"

namespace Kerfa {

namespace {
// Parallel / perpendicular angle tests without extra allowance.
bool angles_parallel(double a1, double a2)
{
    const double d = std::abs(a1 - a2);
    return d < GEOMETRY_EPSILON || std::abs(d - M_PI) < GEOMETRY_EPSILON;
}
bool angles_perpendicular(double a1, double a2)
{
    const double d = std::abs(a1 - a2);
    return std::abs(d - 0.5 * M_PI) < GEOMETRY_EPSILON || std::abs(d - 1.5 * M_PI) < GEOMETRY_EPSILON;
}
} // namespace

bool Line::intersection(const Line &other, Point *intersection) const
{
    const Vec2f64 v = (b - a).cast<double>();
    const Vec2f64 w = (other.b - other.a).cast<double>();
    const double denom = v.x() * w.y() - v.y() * w.x();
    if (std::abs(denom) < GEOMETRY_EPSILON)
        return false;
    const double dy = double(a.y() - other.a.y());
    const double dx = double(a.x() - other.a.x());
    const double t = (w.x() * dy - w.y() * dx) / denom;
    if (t < 0. || t > 1.)
        return false;
    const double u = (v.x() * dy - v.y() * dx) / denom;
    if (u < 0. || u > 1.)
        return false;
    *intersection = Point(coord_t(double(a.x()) + t * v.x()), coord_t(double(a.y()) + t * v.y()));
    return true;
}

bool Line::intersection_infinite(const Line &other, Point *point) const
{
    const Vec2f64 v = (b - a).cast<double>();
    const Vec2f64 w = (other.b - other.a).cast<double>();
    const double denom = v.x() * w.y() - v.y() * w.x();
    if (std::abs(denom) < GEOMETRY_EPSILON)
        return false;
    const double t = (w.x() * double(a.y() - other.a.y()) - w.y() * double(a.x() - other.a.x())) / denom;
    const double px = double(a.x()) + t * v.x();
    const double py = double(a.y()) + t * v.y();
    // 2^63 itself does not fit an int64; stay strictly below it.
    constexpr double lim = 9223372036854775808.;
    auto in_range = [](double c) { return c >= -lim && c < lim; };
    if (!in_range(px) || !in_range(py))
        return false;
    *point = Point(coord_t(px), coord_t(py));
    return true;
}

double Line::perp_distance_to(const Point &point) const
{
    if (a == b)
        return point.distance_to(a);
    const Vec2f64 v = (b - a).cast<double>();
    return std::abs(v.x() * double(point.y() - a.y()) - v.y() * double(point.x() - a.x())) / v.norm();
}

double Line::orientation() const
{
    double angle = std::atan2(double(b.y() - a.y()), double(b.x() - a.x()));
    return angle < 0 ? angle + 2. * M_PI : angle;
}

double Line::direction() const
{
    const double r = std::atan2(double(b.y() - a.y()), double(b.x() - a.x()));
    if (std::abs(r - M_PI) < GEOMETRY_EPSILON)
        return 0.;
    return r < 0 ? r + M_PI : r;
}

bool Line::parallel_to(double angle) const { return angles_parallel(direction(), angle); }
bool Line::perpendicular_to(double angle) const { return angles_perpendicular(direction(), angle); }

bool Line::parallel_to(const Line &line) const
{
    const Vec2f64 v = (b - a).cast<double>();
    const Vec2f64 w = (line.b - line.a).cast<double>();
    const double c = v.x() * w.y() - v.y() * w.x();
    return c * c < v.squaredNorm() * 1e-8 * w.squaredNorm();
}

bool Line::perpendicular_to(const Line &line) const
{
    const Vec2f64 v = (b - a).cast<double>();
    const Vec2f64 w = (line.b - line.a).cast<double>();
    const double d = v.dot(w);
    return d * d < v.squaredNorm() * 1e-8 * w.squaredNorm();
}

namespace {
// Liang-Barsky: clips p0 + t*v, t in [0, 1], to the box (bounds inclusive).
bool liang_barsky(const Vec2f64 &p0, const Vec2f64 &v, const Vec2f64 &bmin, const Vec2f64 &bmax, double &t0, double &t1)
{
    t0 = 0.;
    t1 = 1.;
    const double p[4] = { -v.x(), v.x(), -v.y(), v.y() };
    const double q[4] = { p0.x() - bmin.x(), bmax.x() - p0.x(), p0.y() - bmin.y(), bmax.y() - p0.y() };
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.) {
            if (q[i] < 0.)
                return false;
        } else {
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
    }
    return true;
}
} // namespace

bool Line::clip_with_bbox(const BoundingBox &bbox)
{
    const Vec2f64 p0 = a.cast<double>();
    const Vec2f64 v = (b - a).cast<double>();
    double t0, t1;
    if (!liang_barsky(p0, v, bbox.min.cast<double>(), bbox.max.cast<double>(), t0, t1))
        return false;
    const Point old_a = a;
    a = Point(coord_t(double(old_a.x()) + t0 * v.x()), coord_t(double(old_a.y()) + t0 * v.y()));
    b = Point(coord_t(double(old_a.x()) + t1 * v.x()), coord_t(double(old_a.y()) + t1 * v.y()));
    return true;
}

void Line::extend(double distance)
{
    Vec2f64 u = (b - a).cast<double>();
    if (u.squaredNorm() > 0.)
        u.normalize();
    const Point g(coord_t(u.x() * distance), coord_t(u.y() * distance));
    a -= g;
    b += g;
}

Vec3f64 Linef3::intersect_plane(double z) const
{
    const Vec3f64 v = b - a;
    const double t = (z - a.z()) / v.z();
    return Vec3f64(a.x() + t * v.x(), a.y() + t * v.y(), z);
}

Linef3 transform(const Linef3 &line, const Affine3f64 &t)
{
    return Linef3(t.linear() * line.a + t.translation(), t.linear() * line.b + t.translation());
}

BoundingBox get_extents(const Lines &lines)
{
    BoundingBox bbox;
    for (const Line &l : lines) {
        bbox.merge(l.a);
        bbox.merge(l.b);
    }
    return bbox;
}

} // namespace Kerfa

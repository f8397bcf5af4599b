#include "core/geometry/primitives/Line.hpp"

#include <cmath>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Geometry.hpp"

namespace Kerfa {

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

bool Line::parallel_to(double angle) const { return Geometry::directions_parallel(direction(), angle); }
bool Line::perpendicular_to(double angle) const { return Geometry::directions_perpendicular(direction(), angle); }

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

bool Line::clip_with_bbox(const BoundingBox &bbox)
{
    const Vec2f64 p0 = a.cast<double>();
    const Vec2f64 v = (b - a).cast<double>();
    double t0, t1;
    if (!Geometry::liang_barsky_line_clipping_interval(p0, v, BoundingBoxf(bbox.min.cast<double>(), bbox.max.cast<double>()), t0, t1))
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

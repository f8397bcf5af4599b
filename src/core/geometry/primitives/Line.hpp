#pragma once
// Plane and space segments. `Line` is in scaled units; `Linef3` in millimetres.

#include <vector>

#include "core/geometry/primitives/Point.hpp"

namespace Kerfa {

class BoundingBox;
class Line;
class Linef;
using Lines = std::vector<Line>;
using Linesf = std::vector<Linef>;

// Integer segment a->b. Orientation angles are CCW from +x in [0, 2pi);
// directions ignore the sense and lie in [0, pi).
class Line
{
public:
    using Scalar = coord_t;

    Line() = default;
    Line(const Point &a, const Point &b) : a(a), b(b) {}

    // The two segments cross or touch; the crossing is truncated toward zero.
    // Parallel (and collinear overlapping) segments give false.
    bool intersection(const Line &other, Point *intersection) const;
    // The infinite lines meet at a representable point.
    bool intersection_infinite(const Line &other, Point *point) const;
    // Distance to the infinite line (to a when a == b).
    double perp_distance_to(const Point &point) const;
    double orientation() const;
    double direction() const;
    bool parallel_to(double angle) const;
    bool parallel_to(const Line &line) const;
    bool perpendicular_to(double angle) const;
    bool perpendicular_to(const Line &line) const;
    // Clips in place; false (segment unchanged) when nothing remains.
    bool clip_with_bbox(const BoundingBox &bbox);
    // Moves both ends apart by distance (scaled units) each.
    void extend(double distance);

    Vec2i64 vector() const { return b - a; }
    Point midpoint() const { return Point((a.x() + b.x()) / 2, (a.y() + b.y()) / 2); }
    double length() const { return (b - a).cast<double>().norm(); }
    void reverse() { std::swap(a, b); }
    void translate(const Point &v) { a += v; b += v; }
    void translate(coord_t x, coord_t y) { translate(Point(x, y)); }
    void rotate(double angle, const Point &center) { a.rotate(angle, center); b.rotate(angle, center); }
    // Euclidean distance from the point to the segment.
    double distance_to(const Point &point) const { return point.distance_to(point.projection_onto(*this)); }
    bool operator==(const Line &rhs) const { return a == rhs.a && b == rhs.b; }
    bool operator!=(const Line &rhs) const { return !(*this == rhs); }

    Point a;
    Point b;
};

// A segment with a width at each end (scaled units).
class ThickLine : public Line
{
public:
    ThickLine() = default;
    ThickLine(const Point &a, const Point &b) : Line(a, b) {}
    ThickLine(const Point &a, const Point &b, double wa, double wb) : Line(a, b), a_width(wa), b_width(wb) {}

    double a_width = 0.;
    double b_width = 0.;
};
using ThickLines = std::vector<ThickLine>;

// 3D integer segment in scaled units.
class Line3
{
public:
    Line3() : a(Vec3i64::Zero()), b(Vec3i64::Zero()) {}
    Line3(const Vec3i64 &a, const Vec3i64 &b) : a(a), b(b) {}
    double length() const { return (b - a).cast<double>().norm(); }
    Vec3i64 vector() const { return b - a; }

    Vec3i64 a;
    Vec3i64 b;
};
using Lines3 = std::vector<Line3>;

class Linef
{
public:
    using Scalar = double;
    Linef() : a(Vec2f64::Zero()), b(Vec2f64::Zero()) {}
    Linef(const Vec2f64 &a, const Vec2f64 &b) : a(a), b(b) {}

    Vec2f64 a;
    Vec2f64 b;
};

// 3D segment in millimetres (rays and picking).
class Linef3
{
public:
    Linef3() : a(Vec3f64::Zero()), b(Vec3f64::Zero()) {}
    Linef3(const Vec3f64 &a, const Vec3f64 &b) : a(a), b(b) {}

    // Point of the infinite line at height z; the line must not be horizontal.
    Vec3f64 intersect_plane(double z) const;
    void scale(double factor) { a *= factor; b *= factor; }
    Vec3f64 vector() const { return b - a; }
    Vec3f64 unit_vector() const { return (b - a).normalized(); }
    double length() const { return (b - a).norm(); }

    Vec3f64 a;
    Vec3f64 b;
};

Linef3 transform(const Linef3 &line, const Affine3f64 &t);
// Both ends of every line merged into an initially undefined box.
BoundingBox get_extents(const Lines &lines);

} // namespace Kerfa

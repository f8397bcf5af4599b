#pragma once
// The point list shared by closed polygons and open polylines, and its 3D
// counterpart. Operations that depend on closedness go through `lines()`.

#include <vector>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Point.hpp"

namespace Kerfa {

// Held by value only: the destructor is protected and not virtual.
class MultiPoint
{
public:
    Points points;

    // A polygon returns its first point, a polyline its last.
    virtual const Point &last_point() const = 0;
    // Segments between consecutive points (closing edge for polygons).
    virtual Lines lines() const = 0;

    size_t size() const { return points.size(); }
    bool empty() const { return points.empty(); }
    void clear() { points.clear(); }
    const Point &first_point() const { return points.front(); }
    Point &operator[](size_t idx) { return points[idx]; }
    const Point &operator[](size_t idx) const { return points[idx]; }
    Points::iterator begin() { return points.begin(); }
    Points::iterator end() { return points.end(); }
    Points::const_iterator begin() const { return points.begin(); }
    Points::const_iterator end() const { return points.end(); }

    void append(const Point &point) { points.push_back(point); }
    void append(const Points &src) { points.insert(points.end(), src.begin(), src.end()); }
    void append(Points::const_iterator begin, Points::const_iterator end) { points.insert(points.end(), begin, end); }

    // Coordinates times factor, truncated toward zero.
    void scale(double factor);
    void scale(double factor_x, double factor_y);
    void translate(coord_t x, coord_t y) { translate(Point(x, y)); }
    void translate(const Point &vector);
    // About the origin; rounded to nearest, halves away from zero.
    void rotate(double angle) { rotate(std::cos(angle), std::sin(angle)); }
    void rotate(double cos_angle, double sin_angle);
    void rotate(double angle, const Point &center);
    // Mirror about the vertical line x = x_axis.
    void symmetric_y(coord_t x_axis);
    void reverse() { std::reverse(points.begin(), points.end()); }

    double length() const;
    // Index of the first equal point, -1 if none.
    int find_point(const Point &point) const;
    // With distance > 0: index of the nearest point when strictly closer
    // than distance, else -1.
    int find_point(const Point &point, double distance) const;
    // The sequence must not be empty.
    bool has_boundary_point(const Point &point) const;
    BoundingBox bounding_box() const;
    // Two consecutive points are equal (last and first not compared).
    bool has_duplicate_points() const;
    bool remove_duplicate_points();

    bool intersection(const Line &line, Point *intersection) const;
    bool first_intersection(const Line &line, Point *intersection) const;
    bool intersections(const Line &line, Points *intersections) const;

    // Douglas-Peucker; first and last points always kept; an intermediate
    // point exactly at the tolerance is dropped.
    static Points _douglas_peucker(const Points &points, double tolerance);
    // Visvalingam's effective-area method (tolerance in squared units).
    static Points visivalingam(const Points &points, double tolerance);
    // One pass of hull-like cleaning of a point chain.
    static Points concave_hull_2d(const Points &points, double tolerance);
    static double squaredDistanceToLineSegment(const Point &point, const Point &a, const Point &b);
    // Both lists must be non-empty.
    static double minimumDistanceBetweenLinesDefinedByPoints(const Points &first, const Points &second);

protected:
    MultiPoint() = default;
    explicit MultiPoint(const Points &pts) : points(pts) {}
    explicit MultiPoint(Points &&pts) : points(std::move(pts)) {}
    MultiPoint(std::initializer_list<Point> list) : points(list) {}
    MultiPoint(const MultiPoint &) = default;
    MultiPoint(MultiPoint &&) = default;
    MultiPoint &operator=(const MultiPoint &) = default;
    MultiPoint &operator=(MultiPoint &&) = default;
    ~MultiPoint() = default;
};

inline BoundingBox get_extents(const MultiPoint &mp) { return mp.bounding_box(); }
// Box of the points rotated about the origin; defined for any non-empty list.
BoundingBox get_extents_rotated(const Points &points, double angle);
inline BoundingBox get_extents_rotated(const MultiPoint &mp, double angle) { return get_extents_rotated(mp.points, angle); }

// 3D integer point chain (scaled units).
class MultiPoint3
{
public:
    Points3 points;

    virtual Lines3 lines() const = 0;

    void append(const Vec3i64 &point) { points.push_back(point); }
    // x and y truncated toward zero first.
    void translate(double x, double y);
    void translate(const Point &vector);
    double length() const;
    // Throws InvalidArgument on an empty chain.
    BoundingBox3 bounding_box() const;
    bool remove_duplicate_points();
    size_t size() const { return points.size(); }
    bool empty() const { return points.empty(); }

protected:
    MultiPoint3() = default;
    MultiPoint3(const MultiPoint3 &) = default;
    MultiPoint3(MultiPoint3 &&) = default;
    MultiPoint3 &operator=(const MultiPoint3 &) = default;
    MultiPoint3 &operator=(MultiPoint3 &&) = default;
    ~MultiPoint3() = default;
};

} // namespace Kerfa

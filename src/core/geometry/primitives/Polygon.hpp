#pragma once
// Closed point sequences in scaled units. The closing edge from the last point
// back to the first is implied; the first point is never repeated at the end.
// Contours are counter-clockwise (positive shoelace area), holes clockwise.

#include <vector>

#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/MultiPoint.hpp"
#include "core/geometry/primitives/Polyline.hpp"

namespace Kerfa {

class Polygon;
using Polygons = std::vector<Polygon>;
using PolygonPtrs = std::vector<Polygon *>;
using ConstPolygonPtrs = std::vector<const Polygon *>;

class Polygon : public MultiPoint
{
public:
    Polygon() = default;
    explicit Polygon(const Points &points) : MultiPoint(points) {}
    explicit Polygon(Points &&points) : MultiPoint(std::move(points)) {}
    Polygon(std::initializer_list<Point> points) : MultiPoint(points) {}
    Polygon(const Polygon &) = default;
    Polygon(Polygon &&) = default;
    Polygon &operator=(const Polygon &) = default;
    Polygon &operator=(Polygon &&) = default;
    ~Polygon() = default;

    // Millimetre points divided by SCALING_FACTOR, truncated toward zero.
    static Polygon new_scale(const std::vector<Vec2f64> &points_mm);

    const Point &last_point() const override { return points.front(); }
    Lines lines() const override;

    // Perimeter, closing edge included; 0 for fewer than two points.
    double length() const;
    // Throws InvalidArgument("Point not found") when no vertex equals point.
    Polyline split_at_vertex(const Point &point) const;
    // Polyline from the vertex at index around to it again (n + 1 points).
    Polyline split_at_index(int index) const;
    Polyline split_at_first_point() const { return split_at_index(0); }

    // Signed shoelace area; 0 for fewer than three points.
    static double area(const Points &points);
    double area() const { return area(points); }
    // Zero area counts as counter-clockwise.
    bool is_counter_clockwise() const;
    bool is_clockwise() const { return !is_counter_clockwise(); }
    bool make_counter_clockwise();
    bool make_clockwise();
    bool is_valid() const { return points.size() >= 3; }

    // Douglas-Peucker of the closed ring in place; the polygon must not be
    // empty and its first vertex is kept.
    void douglas_peucker(double tolerance);
    // Douglas-Peucker, then a strictly simple union.
    Polygons simplify(double tolerance) const;
    // Appends the CCW fan triangles from the first vertex.
    void triangulate_convex(Polygons *polygons) const;
    // Area centroid; (0, 0) for fewer than three points. A polygon of zero
    // area returns the mean of its vertices.
    Point centroid() const;

    bool intersection(const Line &line, Point *intersection) const;
    bool first_intersection(const Line &line, Point *intersection) const;
    bool intersections(const Line &line, Points *intersections) const;
    // Shares area with some polygon of the list.
    bool overlaps(const Polygons &other) const;

    // Vertices turning by more than angle (radians); at least two points.
    Points convex_points(double angle = 0.) const;
    Points concave_points(double angle = 0.) const;
    // Nearest boundary point.
    Point point_projection(const Point &point) const;
    // Cumulative length at each vertex, closing length last (n + 1 values).
    std::vector<float> parameter_by_length() const;
    // Inserts vertices so that no edge is longer than min_length.
    void densify(float min_length, std::vector<float> *lengths = nullptr);
    // Each vertex mapped as (x, y, 0), rounded to nearest.
    Polygon transform(const Affine3f64 &t) const;

    using iterator = Points::iterator;
    using const_iterator = Points::const_iterator;
};

inline bool operator==(const Polygon &lhs, const Polygon &rhs) { return lhs.points == rhs.points; }
inline bool operator!=(const Polygon &lhs, const Polygon &rhs) { return lhs.points != rhs.points; }

// Conversions.
Lines to_lines(const Polygon &poly);
// Every polygon's n edges including the closing one; each needs a point.
Lines to_lines(const Polygons &polys);
Points to_points(const Polygons &polys);
Polyline to_polyline(const Polygon &polygon);
Polylines to_polylines(const Polygons &polygons);
Polylines to_polylines(Polygons &&polygons);
Polygons to_polygons(const std::vector<Points> &paths);
Polygons to_polygons(std::vector<Points> &&paths);
// One polygon per non-empty polyline.
Polygons to_polygons(const Polylines &polylines);
Polygons to_polygons(Polylines &&polylines);

inline void polygons_append(Polygons &dst, const Polygons &src) { dst.insert(dst.end(), src.begin(), src.end()); }
void polygons_append(Polygons &dst, Polygons &&src);

// Extents.
BoundingBox get_extents(const Polygon &poly);
BoundingBox get_extents(const Polygons &polygons);
BoundingBox get_extents_rotated(const Polygon &poly, double angle);
BoundingBox get_extents_rotated(const Polygons &polygons, double angle);
std::vector<BoundingBox> get_extents_vector(const Polygons &polygons);

// CCW convex (collinear allowed); false for fewer than three points.
bool polygon_is_convex(const Points &poly);
inline bool polygon_is_convex(const Polygon &poly) { return polygon_is_convex(poly.points); }
// Any point occurs twice anywhere in the list.
bool has_duplicate_points(const Polygons &polys);
// b is a cyclic rotation of a (same orientation).
bool polygons_match(const Polygon &a, const Polygon &b);
bool overlaps(const Polygons &polys1, const Polygons &polys2);

// Point-in-polygon; border_result on the boundary.
bool contains(const Polygon &polygon, const Point &p, bool border_result = true);
// Even-odd over the list; border_result on any boundary.
bool contains(const Polygons &polygons, const Point &p, bool border_result = true);
// Exact point-in-polygon: 1 inside, 0 outside, -1 on the boundary.
int point_in_polygon(const Point &pt, const Points &polygon);

// Circle around the origin within error (scaled units); throws
// InvalidArgument for a zero error (unbounded vertex count).
Polygon make_circle(double radius, double error);
// Throws InvalidArgument for a zero segment count.
Polygon make_circle_num_segments(double radius, size_t num_segments);

// Clean-up of polygons and polygon lists (in place, order kept).
bool remove_same_neighbor(Polygon &polygon);
bool remove_same_neighbor(Polygons &polygons);
bool remove_sticks(Polygon &poly);
bool remove_sticks(Polygons &polys);
bool remove_degenerate(Polygons &polys);
bool remove_small(Polygons &polys, double min_area);
void remove_collinear(Polygon &poly);
void remove_collinear(Polygons &polys);
// Douglas-Peucker of each polygon, then a union of each; holes stay clockwise.
Polygons polygons_simplify(const Polygons &polys, double tolerance, bool strictly_simple = true);

} // namespace Kerfa

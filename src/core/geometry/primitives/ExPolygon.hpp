#pragma once
// A region of the plane: one counter-clockwise contour and clockwise holes,
// in scaled units. Polygons inside a region are numbered 0 (contour) and
// i >= 1 (hole i - 1); ties between polygons go to the lower number.

#include <vector>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"

namespace Kerfa {

class ExPolygon;
using ExPolygons = std::vector<ExPolygon>;

class ExPolygon
{
public:
    Polygon contour;
    Polygons holes;

    ExPolygon() = default;
    ExPolygon(const ExPolygon &) = default;
    ExPolygon(ExPolygon &&) = default;
    explicit ExPolygon(const Polygon &contour) : contour(contour) {}
    explicit ExPolygon(Polygon &&contour) : contour(std::move(contour)) {}
    explicit ExPolygon(const Points &contour) : contour(contour) {}
    explicit ExPolygon(Points &&contour) : contour(std::move(contour)) {}
    ExPolygon(const Polygon &contour, const Polygon &hole) : contour(contour), holes{ hole } {}
    ExPolygon(Polygon &&contour, Polygon &&hole) : contour(std::move(contour)), holes{ std::move(hole) } {}
    ExPolygon(std::initializer_list<Point> contour) : contour(contour) {}
    ExPolygon &operator=(const ExPolygon &) = default;
    ExPolygon &operator=(ExPolygon &&) = default;

    void clear() { contour.points.clear(); holes.clear(); }
    bool empty() const { return contour.points.empty(); }
    // Number of polygons: the contour and the holes.
    size_t num_contours() const { return holes.size() + 1; }
    Polygon &contour_or_hole(size_t idx) { return idx == 0 ? contour : holes[idx - 1]; }
    const Polygon &contour_or_hole(size_t idx) const { return idx == 0 ? contour : holes[idx - 1]; }

    void scale(double factor);
    void scale(double factor_x, double factor_y);
    void translate(double x, double y) { translate(Point(coord_t(x), coord_t(y))); }
    void translate(const Point &vector);
    void rotate(double angle);
    void rotate(double angle, const Point &center);
    void symmetric_y(coord_t x_axis);
    // Each polygon in place; nothing is removed afterwards.
    void douglas_peucker(double tolerance);

    // Contour area plus the signed hole areas.
    double area() const;
    // Point counts and orientations only (not nesting).
    bool is_valid() const;

    bool contains(const Line &line) const;
    bool contains(const Polyline &polyline) const;
    bool contains(const Polylines &polylines) const;
    bool contains(const Point &point, bool border_result = true) const;
    bool on_boundary(const Point &point, double eps) const;
    Point point_projection(const Point &point) const;
    bool overlaps(const ExPolygon &other) const;

    Polygons simplify_p(double tolerance) const;
    void simplify_p(double tolerance, Polygons *polygons) const;
    ExPolygons simplify(double tolerance) const;
    void simplify(double tolerance, ExPolygons *expolygons) const;

    // Closed edges of the contour, then of each hole.
    Lines lines() const;
    // Centre lines of the thin parts whose full width lies in [min_width,
    // max_width] (scaled units), appended to *polylines; free ends are
    // extended to the boundary. Defined with the medial axis.
    void medial_axis(double min_width, double max_width, ThickPolylines *polylines) const;
    void medial_axis(double min_width, double max_width, Polylines *polylines) const;
};

inline bool operator==(const ExPolygon &lhs, const ExPolygon &rhs) { return lhs.contour == rhs.contour && lhs.holes == rhs.holes; }
inline bool operator!=(const ExPolygon &lhs, const ExPolygon &rhs) { return !(lhs == rhs); }

BoundingBox get_extents(const ExPolygon &expolygon);
BoundingBox get_extents(const ExPolygons &expolygons);
BoundingBox get_extents_rotated(const ExPolygon &poly, double angle);
BoundingBox get_extents_rotated(const ExPolygons &polygons, double angle);
std::vector<BoundingBox> get_extents_vector(const ExPolygons &polygons);

bool overlaps(const ExPolygons &expolys1, const ExPolygons &expolys2);
bool overlaps(const ExPolygons &expolys, const ExPolygon &expoly);
Point projection_onto(const ExPolygons &expolys, const Point &pt);
bool expolygons_match(const ExPolygon &l, const ExPolygon &r);
bool has_duplicate_points(const ExPolygon &expoly);
bool has_duplicate_points(const ExPolygons &expolys);
bool remove_same_neighbor(ExPolygons &expolys);
bool remove_sticks(ExPolygon &poly);
bool remove_small_and_small_holes(ExPolygons &expolygons, double min_area);
void keep_largest_contour_only(ExPolygons &polygons);

// Conversions, contour first, then holes; regions in list order.
Polygons to_polygons(const ExPolygon &src);
Polygons to_polygons(ExPolygon &&src);
Polygons to_polygons(const ExPolygons &src);
Polygons to_polygons(ExPolygons &&src);
void polygons_append(Polygons &dst, const ExPolygon &src);
void polygons_append(Polygons &dst, ExPolygon &&src);
void polygons_append(Polygons &dst, const ExPolygons &src);
void polygons_append(Polygons &dst, ExPolygons &&src);
inline void expolygons_append(ExPolygons &dst, const ExPolygons &src) { dst.insert(dst.end(), src.begin(), src.end()); }
void expolygons_append(ExPolygons &dst, ExPolygons &&src);
ExPolygons to_expolygons(const Polygons &polys);
ExPolygons to_expolygons(Polygons &&polys);
Polylines to_polylines(const ExPolygon &src);
Polylines to_polylines(const ExPolygons &src);
Lines to_lines(const ExPolygon &src);
Lines to_lines(const ExPolygons &src);
Points to_points(const ExPolygon &src);
Points to_points(const ExPolygons &src);
// Edges as doubles (not unscaled); count is the capacity to reserve, 0 counts.
Linesf to_linesf(const ExPolygons &src, uint32_t count = 0);
// Edges in millimetres.
Linesf to_unscaled_linesf(const ExPolygons &src);

// One point of a list of regions.
struct ExPolygonsIndex
{
    uint32_t expolygons_index = 0;
    // 0 is the contour, i >= 1 hole i - 1.
    uint32_t polygon_index = 0;
    uint32_t point_index = 0;
};

// Flat numbering of all points of a list of regions. A snapshot: stale once
// the list changes.
class ExPolygonsIndices
{
public:
    ExPolygonsIndices() = default;
    explicit ExPolygonsIndices(const ExPolygons &shapes);

    uint32_t cvt(const ExPolygonsIndex &id) const;
    // The number must be below get_count() and the index non-empty.
    ExPolygonsIndex cvt(uint32_t index) const;
    bool is_last_point(const ExPolygonsIndex &id) const;
    uint32_t get_count() const { return m_count; }

private:
    std::vector<std::vector<uint32_t>> m_offsets;
    uint32_t m_count = 0;
};

} // namespace Kerfa

#pragma once
// Open point chains in scaled units, with the arc-fitting records kept in
// step with the points by every editing operation below.

#include <utility>
#include <vector>

#include "core/geometry/primitives/ArcFitter.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/MultiPoint.hpp"

namespace Kerfa {

class Polyline;
class ThickPolyline;
using Polylines = std::vector<Polyline>;
using ThickPolylines = std::vector<ThickPolyline>;

class Polyline : public MultiPoint
{
public:
    // Empty when never fitted; otherwise a chain of records over `points`.
    std::vector<PathFittingData> fitting_result;

    Polyline() = default;
    Polyline(const Point &p1, const Point &p2) { points = { p1, p2 }; }
    Polyline(std::initializer_list<Point> list) : MultiPoint(list) {}
    explicit Polyline(const Points &pts) : MultiPoint(pts) {}
    explicit Polyline(Points &&pts) : MultiPoint(std::move(pts)) {}
    Polyline(const Polyline &) = default;
    Polyline(Polyline &&) = default;
    Polyline &operator=(const Polyline &) = default;
    Polyline &operator=(Polyline &&) = default;
    ~Polyline() = default;

    static Polyline new_scale(const std::vector<Vec2f64> &points_mm);

    const Point &last_point() const override { return points.back(); }
    Lines lines() const override;

    // Smallest x, first on ties; at least one point.
    const Point &leftmost_point() const;
    void reverse();
    // Shorten by a path length at one end.
    void clip_end(double distance);
    void clip_start(double distance);
    // Lengthen along the end segment (at least two points).
    void extend_end(double distance);
    void extend_start(double distance);

    // No-op when equal to the last point.
    void append(const Point &point);
    void append_before(const Point &point);
    void append(const Points &src);
    void append(Points &&src);
    void append(const Polyline &src);
    void append(Polyline &&src);
    void append_fitting_result_after_append_points();
    void append_fitting_result_after_append_polyline(const Polyline &src);
    void reset_to_linear_move();

    // Douglas-Peucker; records cleared.
    void simplify(double tolerance);
    void simplify_by_fitting_arc(double tolerance);

    // Distance must be positive; at least one point.
    Points equally_spaced_points(double distance) const;
    Polylines equally_spaced_lines(double distance) const;

    // p1 and p2 may be this polyline where stated by the operation.
    void split_at(Point &point, Polyline *p1, Polyline *p2) const;
    bool split_at_index(size_t index, Polyline *p1, Polyline *p2) const;
    bool split_at_length(double length, Polyline *p1, Polyline *p2) const;
    bool split_fitting_result_before_index(size_t index, Point &new_endpoint, std::vector<PathFittingData> &data) const;
    bool split_fitting_result_after_index(size_t index, Point &new_startpoint, std::vector<PathFittingData> &data) const;

    bool is_straight() const;
    bool is_closed() const { return points.size() > 1 && points.front() == points.back(); }
};

inline bool operator==(const Polyline &lhs, const Polyline &rhs) { return lhs.points == rhs.points; }
inline bool operator!=(const Polyline &lhs, const Polyline &rhs) { return lhs.points != rhs.points; }

BoundingBox get_extents(const Polyline &polyline);
BoundingBox get_extents(const Polylines &polylines);
Lines to_lines(const Polyline &poly);
Lines to_lines(const Polylines &polys);
// Keeps the first of every run of equal points; for polylines without records.
bool remove_same_neighbor(Polyline &polyline);
bool remove_same_neighbor(Polylines &polylines);
bool remove_degenerate(Polylines &polylines);
// Throws InvalidArgument on an empty list.
const Point &leftmost_point(const Polylines &polylines);
// (segment index, foot point); (-1, (0, 0)) for fewer than two points.
std::pair<int, Point> foot_pt(const Points &polyline, const Point &pt);

inline void polylines_append(Polylines &dst, const Polylines &src) { dst.insert(dst.end(), src.begin(), src.end()); }
void polylines_append(Polylines &dst, Polylines &&src);

// A polyline with a width at both ends of every segment (scaled units).
class ThickPolyline : public Polyline
{
public:
    // Entry 2i: width at the start of segment i; 2i + 1: at its end.
    std::vector<double> widths;
    // Flags of the first and the last point (medial axis bookkeeping).
    std::pair<bool, bool> end_flags{ false, false };

    ThickPolyline() = default;

    ThickLines thicklines() const;
    void reverse();
    // Rotates a closed chain so that point index comes first.
    void start_at_index(int index);
    void clear()
    {
        Polyline::clear();
        widths.clear();
    }
};

ThickPolylines to_thick_polylines(Polylines &&polylines, double width);

// 3D integer chain.
class Polyline3 : public MultiPoint3
{
public:
    Lines3 lines() const override;
};
using Polylines3 = std::vector<Polyline3>;

} // namespace Kerfa

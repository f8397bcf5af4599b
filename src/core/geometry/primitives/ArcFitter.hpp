#pragma once
// Arc fitting of point runs: circles, arc segments and the fitting records a
// polyline keeps in step with its points. Scaled units, radians CCW from +x.

#include <cstdint>
#include <vector>

#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Point.hpp"

namespace Kerfa {

enum class ArcOrientation : unsigned char
{
    undetermined = 0,
    counter_clockwise = 1,
    clockwise = 2,
};

// Kind of a fitting record; shared with the G-code reader (G2 clockwise,
// G3 counter-clockwise).
enum class EMovePathType : unsigned char
{
    none = 0,
    straight = 1,
    arc_clockwise = 2,
    arc_counter_clockwise = 3,
};

class Circle
{
public:
    Circle() = default;
    Circle(const Point &center, double radius) : center(center), radius(radius) {}

    Point center;
    double radius = 0.;

    // Circle through three points (fails when nearly collinear or when the
    // radius exceeds max_radius).
    static bool try_create_circle(const Point &p1, const Point &p2, const Point &p3, double max_radius, Circle &new_circle);
    // Best circle for a point list within tolerance.
    static bool try_create_circle(const Points &points, double max_radius, double tolerance, Circle &new_circle);
    bool is_over_deviation(const Points &points, double tolerance) const;
    bool get_deviation_sum_squared(const Points &points, double tolerance, double &total_deviation) const;
    // Polar angle around the centre in [0, 2pi).
    double get_polar_radians(const Point &p) const;
    // Foot of the perpendicular from c, strictly inside p1-p2.
    static bool get_closest_perpendicular_point(const Point &p1, const Point &p2, const Point &c, Point &out);
    static Vec3f32 calc_tangential_vector(const Vec3f32 &pos, const Vec3f32 &center, bool is_ccw);
};

class ArcSegment : public Circle
{
public:
    ArcSegment() = default;
    // Valid only for a non-zero radius, end points off the centre and apart.
    ArcSegment(const Point &center, double radius, const Point &start, const Point &end, ArcOrientation dir);

    bool valid = false;
    double length = 0.;
    // Signed: positive counter-clockwise.
    double sweep = 0.;
    double start_polar = 0.;
    double end_polar = 0.;
    Point start_pt;
    Point end_pt;
    ArcOrientation orientation = ArcOrientation::undetermined;

    static bool try_create_arc(const Points &points, ArcSegment &target_arc, double expected_length,
                               double max_radius, double tolerance, double length_tolerance);
    static bool try_create_arc(const Circle &c, const Point &start_point, const Point &mid_point, const Point &end_point,
                               ArcSegment &target_arc, double expected_length, double length_tolerance);
    static bool are_points_within_slice(const ArcSegment &test_arc, const Points &points);
    static bool ray_intersects_segment(const Point &ray_origin, const Vec2f64 &ray_direction, const Line &segment);

    bool is_point_inside(const Point &pt) const;
    void update_angle_and_length();
    bool reverse();
    bool clip_start(const Point &point);
    bool clip_end(const Point &point);
    bool split_at(const Point &point, ArcSegment &first, ArcSegment &second) const;

    static float calc_arc_radian(Vec3f32 start_pos, Vec3f32 end_pos, Vec3f32 center_pos, bool is_ccw);
    static float calc_arc_radius(Vec3f32 start_pos, Vec3f32 center_pos);
    static float calc_arc_length(Vec3f32 start_pos, Vec3f32 end_pos, Vec3f32 center_pos, bool is_ccw);
};

// One record: points first_index..last_index (inclusive) form a straight run
// or one arc. Neighbouring records share their end point.
struct PathFittingData
{
    uint64_t first_index = 0;
    uint64_t last_index = 0;
    EMovePathType kind = EMovePathType::none;
    ArcSegment arc;

    PathFittingData() = default;
    PathFittingData(uint64_t first, uint64_t last, EMovePathType kind, const ArcSegment &arc = ArcSegment())
        : first_index(first), last_index(last), kind(kind), arc(arc) {}

    bool is_arc_move() const { return kind == EMovePathType::arc_clockwise || kind == EMovePathType::arc_counter_clockwise; }
    bool is_linear_move() const { return kind == EMovePathType::straight; }
    void reverse_arc_path();
};

class ArcFitter
{
public:
    static void do_arc_fitting(const Points &points, std::vector<PathFittingData> &result, double tolerance);
    static void do_arc_fitting_and_simplify(Points &points, std::vector<PathFittingData> &result, double tolerance);
};

} // namespace Kerfa

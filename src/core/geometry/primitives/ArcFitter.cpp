#include "core/geometry/primitives/ArcFitter.hpp"

#include <cmath>

#include "core/geometry/primitives/MultiPoint.hpp"

namespace Kerfa {

namespace {
constexpr double TWO_PI = 2. * M_PI;
// Minimum sweep of an arc worth emitting.
constexpr double MIN_ARC_SWEEP = 0.0001;
// A segment foot must be this far (in parameter) from either end.
constexpr double FOOT_PARAM_EPSILON = 5e-6;

double polar(const Point &center, const Point &p)
{
    double a = std::atan2(double(p.y() - center.y()), double(p.x() - center.x()));
    return a < 0 ? a + TWO_PI : a;
}

double deviation(const Circle &c, const Point &p)
{
    return Vec2i64(p - c.center).cast<double>().norm() - c.radius;
}
} // namespace

bool Circle::try_create_circle(const Point &p1, const Point &p2, const Point &p3, double max_radius, Circle &new_circle)
{
    const double x1 = double(p1.x()), y1 = double(p1.y());
    const double x2 = double(p2.x()), y2 = double(p2.y());
    const double x3 = double(p3.x()), y3 = double(p3.y());
    const double d = (y1 - y2) * (x1 - x3) - (y1 - y3) * (x1 - x2);
    if (std::abs(d) <= GEOMETRY_EPSILON / (SCALING_FACTOR * SCALING_FACTOR))
        return false;
    const double a = x1 * (y2 - y3) - y1 * (x2 - x3) + x2 * y3 - x3 * y2;
    const double s1 = x1 * x1 + y1 * y1, s2 = x2 * x2 + y2 * y2, s3 = x3 * x3 + y3 * y3;
    const double cx = -((y1 - y3) * s2 + (y3 - y2) * s1 + (y2 - y1) * s3) / (2. * a);
    const double cy = -((x3 - x1) * s2 + (x2 - x3) * s1 + (x1 - x2) * s3) / (2. * a);
    const double radius = std::hypot(cx - x1, cy - y1);
    if (!(radius <= max_radius))
        return false;
    new_circle.center = Point(std::llround(cx), std::llround(cy));
    new_circle.radius = radius;
    return true;
}

bool Circle::try_create_circle(const Points &points, double max_radius, double tolerance, Circle &new_circle)
{
    const size_t n = points.size();
    if (n < 3)
        return false;
    const size_t m = n / 2;
    Circle c;
    if (n == 3) {
        if (try_create_circle(points[0], points[1], points[2], max_radius, c) && !c.is_over_deviation(points, tolerance)) {
            new_circle = c;
            return true;
        }
        return false;
    }
    const Point &q = (n % 2 == 0) ? points[m] : points[m + 1];
    const Point middle((points[m - 1].x() + q.x()) / 2, (points[m - 1].y() + q.y()) / 2);
    if (try_create_circle(points[0], middle, points[n - 1], max_radius, c) && !c.is_over_deviation(points, tolerance)) {
        new_circle = c;
        return true;
    }
    bool found = false;
    double best = 0.;
    for (size_t i = 1; i + 1 < n; ++i) {
        if (i == m)
            continue;
        Circle t;
        double total = 0.;
        if (try_create_circle(points[0], points[i], points[n - 1], max_radius, t) && t.get_deviation_sum_squared(points, tolerance, total)) {
            if (!found || total < best) {
                found = true;
                best = total;
                c = t;
            }
        }
    }
    if (found)
        new_circle = c;
    return found;
}

bool Circle::is_over_deviation(const Points &points, double tolerance) const
{
    if (points.size() < 2)
        return false;
    Point foot;
    if (get_closest_perpendicular_point(points[0], points[1], center, foot) && std::abs(deviation(*this, foot)) > tolerance)
        return true;
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        if (std::abs(deviation(*this, points[i])) > tolerance)
            return true;
        if (get_closest_perpendicular_point(points[i], points[i + 1], center, foot) && std::abs(deviation(*this, foot)) > tolerance)
            return true;
    }
    return false;
}

bool Circle::get_deviation_sum_squared(const Points &points, double tolerance, double &total_deviation) const
{
    total_deviation = 0.;
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        const double d = deviation(*this, points[i]);
        total_deviation += d * d;
        if (std::abs(d) > tolerance)
            return false;
    }
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        Point foot;
        if (get_closest_perpendicular_point(points[i], points[i + 1], center, foot)) {
            const double d = deviation(*this, foot);
            total_deviation += d * d;
            if (std::abs(d) > tolerance)
                return false;
        }
    }
    return true;
}

double Circle::get_polar_radians(const Point &p) const { return polar(center, p); }

bool Circle::get_closest_perpendicular_point(const Point &p1, const Point &p2, const Point &c, Point &out)
{
    const double ax = double(p1.x()), ay = double(p1.y());
    const double bx = double(p2.x()), by = double(p2.y());
    const double dx = bx - ax, dy = by - ay;
    const double l2 = dx * dx + dy * dy;
    if (l2 == 0.)
        return false;
    const double t = ((double(c.x()) - ax) * dx + (double(c.y()) - ay) * dy) / l2;
    if (t < 0. || std::abs(t) < FOOT_PARAM_EPSILON || t > 1. || std::abs(t - 1.) < FOOT_PARAM_EPSILON)
        return false;
    out = Point(coord_t(ax + t * dx), coord_t(ay + t * dy));
    return true;
}

Vec3f32 Circle::calc_tangential_vector(const Vec3f32 &pos, const Vec3f32 &center, bool is_ccw)
{
    Vec2f32 a(center.x() - pos.x(), center.y() - pos.y());
    if (a.squaredNorm() > 0.f)
        a.normalize();
    return is_ccw ? Vec3f32(a.y(), -a.x(), 0.f) : Vec3f32(-a.y(), a.x(), 0.f);
}

ArcSegment::ArcSegment(const Point &center, double radius, const Point &start, const Point &end, ArcOrientation dir)
    : Circle(center, radius), start_pt(start), end_pt(end), orientation(dir)
{
    if (radius == 0. || start == center || end == center || start == end) {
        valid = false;
        return;
    }
    update_angle_and_length();
}

bool ArcSegment::try_create_arc(const Points &points, ArcSegment &target_arc, double expected_length,
                                double max_radius, double tolerance, double length_tolerance)
{
    Circle c;
    if (!Circle::try_create_circle(points, max_radius, tolerance, c))
        return false;
    ArcSegment arc;
    const size_t n = points.size();
    if (!try_create_arc(c, points[0], points[n / 2], points[n - 1], arc, expected_length, length_tolerance))
        return false;
    if (!are_points_within_slice(arc, points))
        return false;
    target_arc = arc;
    return true;
}

bool ArcSegment::try_create_arc(const Circle &c, const Point &start_point, const Point &mid_point, const Point &end_point,
                                ArcSegment &target_arc, double expected_length, double length_tolerance)
{
    const double ts = c.get_polar_radians(start_point);
    const double tm = c.get_polar_radians(mid_point);
    const double te = c.get_polar_radians(end_point);
    double sweep;
    ArcOrientation dir;
    if (ts < te) {
        if (ts < tm && tm < te) {
            dir = ArcOrientation::counter_clockwise;
            sweep = te - ts;
        } else if (tm < ts || tm > te) {
            dir = ArcOrientation::clockwise;
            sweep = ts + (TWO_PI - te);
        } else {
            return false;
        }
    } else if (ts > te) {
        if (tm > ts || (0 < tm && tm < te)) {
            dir = ArcOrientation::counter_clockwise;
            sweep = (TWO_PI - ts) + te;
        } else if (te < tm && tm < ts) {
            dir = ArcOrientation::clockwise;
            sweep = ts - te;
        } else {
            return false;
        }
    } else {
        return false;
    }
    if (sweep < MIN_ARC_SWEEP)
        return false;
    double length = sweep * c.radius;
    if (!(std::abs(length - expected_length) / expected_length < length_tolerance)) {
        sweep = TWO_PI - sweep;
        length = sweep * c.radius;
        dir = dir == ArcOrientation::counter_clockwise ? ArcOrientation::clockwise : ArcOrientation::counter_clockwise;
        if (!(std::abs(length - expected_length) / expected_length < length_tolerance))
            return false;
    }
    target_arc.valid = true;
    target_arc.orientation = dir;
    target_arc.center = c.center;
    target_arc.radius = c.radius;
    target_arc.start_pt = start_point;
    target_arc.end_pt = end_point;
    target_arc.length = length;
    target_arc.sweep = dir == ArcOrientation::clockwise ? -sweep : sweep;
    target_arc.start_polar = ts;
    target_arc.end_polar = te;
    return true;
}

bool ArcSegment::are_points_within_slice(const ArcSegment &test_arc, const Points &points)
{
    const size_t n = points.size();
    if (n < 3)
        return false;
    const bool ccw = test_arc.orientation == ArcOrientation::counter_clockwise;
    const bool wraps = ccw ? test_arc.start_polar > test_arc.end_polar : test_arc.start_polar < test_arc.end_polar;
    const Vec2f64 us = Vec2i64(test_arc.start_pt - test_arc.center).cast<double>() / test_arc.radius;
    const Vec2f64 ue = Vec2i64(test_arc.end_pt - test_arc.center).cast<double>() / test_arc.radius;
    double previous = test_arc.start_polar;
    bool crossed = false;
    for (size_t index = n - 2; index < n; ++index) {
        const double theta = index == n - 2 ? test_arc.get_polar_radians(points[n - 2]) : test_arc.end_polar;
        if (index == n - 2) {
            bool in_range;
            if (ccw)
                in_range = wraps ? (theta > test_arc.start_polar || theta < test_arc.end_polar)
                                 : (test_arc.start_polar < theta && theta < test_arc.end_polar);
            else
                in_range = wraps ? (theta < test_arc.start_polar || theta > test_arc.end_polar)
                                 : (test_arc.end_polar < theta && theta < test_arc.start_polar);
            if (!in_range)
                return false;
        }
        const bool backwards = ccw ? previous > theta : previous < theta;
        if (backwards) {
            if (!wraps || crossed)
                return false;
            crossed = true;
        }
        previous = theta;
        const Line seg(points[index - 1], points[index]);
        if (index != 1 && ray_intersects_segment(test_arc.center, us, seg))
            return false;
        if (index != n - 1 && ray_intersects_segment(test_arc.center, ue, seg))
            return false;
    }
    return crossed == wraps;
}

bool ArcSegment::ray_intersects_segment(const Point &ray_origin, const Vec2f64 &ray_direction, const Line &segment)
{
    const Vec2f64 d = Vec2i64(segment.b - segment.a).cast<double>();
    const double den = ray_direction.x() * d.y() - ray_direction.y() * d.x();
    if (std::abs(den) < SCALED_GEOMETRY_EPSILON)
        return false;
    const double oy = double(ray_origin.y() - segment.a.y());
    const double ox = double(ray_origin.x() - segment.a.x());
    const double t_seg = (ray_direction.x() * oy - ray_direction.y() * ox) / den;
    const double t_ray = (d.x() * oy - d.y() * ox) / den;
    return t_seg >= 0. && t_seg <= 1. && t_ray >= 0.;
}

bool ArcSegment::is_point_inside(const Point &pt) const
{
    double rel = get_polar_radians(pt) - start_polar;
    if (orientation == ArcOrientation::counter_clockwise) {
        if (rel < 0)
            rel += TWO_PI;
        return 0 < rel && rel < sweep;
    }
    if (orientation == ArcOrientation::clockwise && rel > 0)
        rel -= TWO_PI;
    return sweep < rel && rel < 0;
}

void ArcSegment::update_angle_and_length()
{
    start_polar = get_polar_radians(start_pt);
    end_polar = get_polar_radians(end_pt);
    sweep = end_polar - start_polar;
    if (orientation == ArcOrientation::counter_clockwise && sweep < 0)
        sweep += TWO_PI;
    else if (orientation == ArcOrientation::clockwise && sweep > 0)
        sweep -= TWO_PI;
    length = std::abs(sweep) * radius;
    valid = true;
}

bool ArcSegment::reverse()
{
    if (!valid)
        return false;
    std::swap(start_pt, end_pt);
    std::swap(start_polar, end_polar);
    sweep = -sweep;
    orientation = orientation == ArcOrientation::counter_clockwise ? ArcOrientation::clockwise : ArcOrientation::counter_clockwise;
    return true;
}

namespace {
// The point projected onto the circle, truncated toward zero.
Point project_on_circle(const Circle &c, const Point &p)
{
    Vec2f64 v = Vec2i64(p - c.center).cast<double>();
    v.normalize();
    return Point(coord_t(double(c.center.x()) + v.x() * c.radius), coord_t(double(c.center.y()) + v.y() * c.radius));
}
} // namespace

bool ArcSegment::clip_start(const Point &point)
{
    if (!valid || point == center || !is_point_inside(point))
        return false;
    start_pt = project_on_circle(*this, point);
    update_angle_and_length();
    return true;
}

bool ArcSegment::clip_end(const Point &point)
{
    if (!valid || point == center || !is_point_inside(point))
        return false;
    end_pt = project_on_circle(*this, point);
    update_angle_and_length();
    return true;
}

bool ArcSegment::split_at(const Point &point, ArcSegment &first, ArcSegment &second) const
{
    if (!valid || point == center || !is_point_inside(point))
        return false;
    const Point q = project_on_circle(*this, point);
    first = ArcSegment(center, radius, start_pt, q, orientation);
    second = ArcSegment(center, radius, q, end_pt, orientation);
    return true;
}

float ArcSegment::calc_arc_radian(Vec3f32 start_pos, Vec3f32 end_pos, Vec3f32 center_pos, bool is_ccw)
{
    if (Vec2f32(end_pos.x() - start_pos.x(), end_pos.y() - start_pos.y()).norm() < 1e-6f)
        return float(TWO_PI);
    const Vec2f32 a(center_pos.x() - start_pos.x(), center_pos.y() - start_pos.y());
    const Vec2f32 b(center_pos.x() - end_pos.x(), center_pos.y() - end_pos.y());
    const float phi = std::atan2(a.x() * b.y() - a.y() * b.x(), a.dot(b));
    if (is_ccw)
        return phi < 0 ? phi + float(TWO_PI) : phi;
    return phi < 0 ? -phi : float(TWO_PI) - phi;
}

float ArcSegment::calc_arc_radius(Vec3f32 start_pos, Vec3f32 center_pos)
{
    return Vec2f32(center_pos.x() - start_pos.x(), center_pos.y() - start_pos.y()).norm();
}

float ArcSegment::calc_arc_length(Vec3f32 start_pos, Vec3f32 end_pos, Vec3f32 center_pos, bool is_ccw)
{
    return calc_arc_radian(start_pos, end_pos, center_pos, is_ccw) * calc_arc_radius(start_pos, center_pos);
}

namespace {
EMovePathType kind_of(const ArcSegment &arc)
{
    return arc.orientation == ArcOrientation::counter_clockwise ? EMovePathType::arc_counter_clockwise : EMovePathType::arc_clockwise;
}
} // namespace

void ArcFitter::do_arc_fitting(const Points &points, std::vector<PathFittingData> &result, double tolerance)
{
    result.clear();
    const size_t n = points.size();
    result.reserve(n / 2);
    if (n < 3) {
        result.emplace_back(0, n == 0 ? 0 : n - 1, EMovePathType::straight);
        return;
    }
    // Arcs flatter than 2000 mm stay straight; lengths must agree within 5 %.
    const double max_radius = 2000. / SCALING_FACTOR;
    constexpr double length_tolerance = 0.05;
    size_t front = 0;
    Points run;
    ArcSegment last_arc;
    for (size_t i = 0; i < n; ++i) {
        run.push_back(points[i]);
        if (run.size() < 3)
            continue;
        ArcSegment arc;
        double len = 0.;
        for (size_t k = 1; k < run.size(); ++k)
            len += Vec2i64(run[k] - run[k - 1]).cast<double>().norm();
        if (ArcSegment::try_create_arc(run, arc, len, max_radius, tolerance, length_tolerance)) {
            last_arc = arc;
            if (i == n - 1) {
                result.emplace_back(front, i, kind_of(last_arc), last_arc);
                front = i;
            }
            continue;
        }
        if (run.size() > 3) {
            result.emplace_back(front, i - 1, kind_of(last_arc), last_arc);
        } else if (!result.empty() && result.back().kind == EMovePathType::straight) {
            result.back().last_index = front + 1;
        } else {
            result.emplace_back(front, front + 1, EMovePathType::straight);
        }
        front = i - 1;
        run = { points[i - 1], points[i] };
    }
    if (front != n - 1) {
        if (!result.empty() && result.back().kind == EMovePathType::straight)
            result.back().last_index = n - 1;
        else
            result.emplace_back(front, n - 1, EMovePathType::straight);
    }
    result.shrink_to_fit();
}

void ArcFitter::do_arc_fitting_and_simplify(Points &points, std::vector<PathFittingData> &result, double tolerance)
{
    if (std::abs(tolerance) > SCALED_GEOMETRY_EPSILON) {
        do_arc_fitting(points, result, tolerance);
    } else {
        result.clear();
        result.emplace_back(0, points.empty() ? 0 : points.size() - 1, EMovePathType::straight);
    }
    if (result.size() == 1 && result.front().kind == EMovePathType::straight) {
        points = MultiPoint::_douglas_peucker(points, tolerance);
        result.front().last_index = points.empty() ? 0 : points.size() - 1;
        return;
    }
    Points simplified;
    simplified.reserve(points.size());
    simplified.push_back(points.front());
    uint64_t removed = 0;
    const std::vector<PathFittingData> original = result;
    for (size_t k = 0; k < result.size(); ++k) {
        PathFittingData &d = result[k];
        const PathFittingData &o = original[k];
        const Points part(points.begin() + std::ptrdiff_t(o.first_index), points.begin() + std::ptrdiff_t(o.last_index) + 1);
        const Points s = MultiPoint::_douglas_peucker(part, tolerance);
        simplified.insert(simplified.end(), s.begin() + 1, s.end());
        removed += part.size() - s.size();
        d.last_index -= removed;
        if (k + 1 < result.size())
            result[k + 1].first_index = d.last_index;
    }
    points = std::move(simplified);
}

} // namespace Kerfa

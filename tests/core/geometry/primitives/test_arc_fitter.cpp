#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/primitives/ArcFitter.hpp"

using namespace Kerfa;

namespace {
// Points every `step_deg` degrees along an arc of radius r (mm) around c.
Points arc_points(double r_mm, double from_deg, double to_deg, double step_deg, Point c = Point(0, 0))
{
    Points pts;
    const double r = r_mm / SCALING_FACTOR;
    const int n = int(std::round(std::abs(to_deg - from_deg) / step_deg));
    const double dir = to_deg > from_deg ? 1. : -1.;
    for (int i = 0; i <= n; ++i) {
        const double a = (from_deg + dir * i * step_deg) * M_PI / 180.;
        pts.emplace_back(double(c.x()) + r * std::cos(a), double(c.y()) + r * std::sin(a));
    }
    return pts;
}
} // namespace

TEST(ArcFitter, CirclesFromPoints)
{
    Circle c;
    EXPECT_TRUE(Circle::try_create_circle(Point(10000, 3), Point(0, 10003), Point(-10000, 3), 1e5, c));
    EXPECT_EQ(c.center, Point(0, 3));
    EXPECT_NEAR(c.radius, 10000., 1e-3);
    // Small triangles (|d| <= 1e8 scaled units squared) count as collinear.
    EXPECT_FALSE(Circle::try_create_circle(Point(10, 0), Point(0, 10), Point(-10, 0), 100., c));
    // A radius equal to the limit is accepted, above it rejected.
    EXPECT_TRUE(Circle::try_create_circle(Point(10000, 0), Point(0, 10000), Point(-10000, 0), 10000., c));
    EXPECT_FALSE(Circle::try_create_circle(Point(10000, 0), Point(0, 10000), Point(-10000, 0), 9999., c));
    // Collinear, or nearly so (|d| <= 1e8), gives no circle.
    EXPECT_FALSE(Circle::try_create_circle(Point(0, 0), Point(5, 5), Point(10, 10), 1e12, c));
    EXPECT_FALSE(Circle::try_create_circle(Point(0, 0), Point(10000, 5000), Point(20000, 0), 1e12, c));
    EXPECT_TRUE(Circle::try_create_circle(Point(0, 0), Point(10000, 5001), Point(20000, 0), 1e12, c));

    // Interior points and the feet of the chords are measured; the chord
    // (100, 0)-(0, 100) has its foot (50, 50) about 29.3 inside the circle.
    const Circle unit(Point(0, 0), 100.);
    const Points quarter{ Point(100, 0), Point(0, 100), Point(-100, 0) };
    EXPECT_TRUE(unit.is_over_deviation(quarter, 29.));
    EXPECT_FALSE(unit.is_over_deviation(quarter, 29.3));
    EXPECT_TRUE(unit.is_over_deviation(Points{ Point(100, 0), Point(0, 135), Point(-100, 0) }, 34.));
    double total = 0.;
    EXPECT_TRUE(unit.get_deviation_sum_squared(quarter, 30., total));
    EXPECT_NEAR(total, 2. * std::pow(100. - std::hypot(50., 50.), 2.), 1e-6);
    EXPECT_FALSE(unit.get_deviation_sum_squared(quarter, 29., total));
    EXPECT_NEAR(unit.get_polar_radians(Point(0, -100)), 1.5 * M_PI, 1e-12);
    Point foot;
    EXPECT_TRUE(Circle::get_closest_perpendicular_point(Point(-10, 5), Point(10, 5), Point(0, 0), foot));
    EXPECT_EQ(foot, Point(0, 5));
    EXPECT_FALSE(Circle::get_closest_perpendicular_point(Point(0, 5), Point(10, 5), Point(0, 0), foot));
}

TEST(ArcFitter, FitsArcsAndStraightRuns)
{
    std::vector<PathFittingData> recs;
    for (size_t n : { 0u, 1u, 2u }) {
        Points pts;
        for (size_t i = 0; i < n; ++i)
            pts.emplace_back(coord_t(i) * 1000, 0);
        ArcFitter::do_arc_fitting(pts, recs, 10000.);
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].kind, EMovePathType::straight);
    }
    ArcFitter::do_arc_fitting(Points{ Point(0, 0), Point(1000000, 0), Point(2000000, 0) }, recs, 10000.);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].kind, EMovePathType::straight);
    EXPECT_EQ(recs[0].last_index, 2u);

    // Chords of 5 degrees stay within 0.0095 mm of a 10 mm circle.
    const Points ccw = arc_points(10., 0., 90., 5.);
    ArcFitter::do_arc_fitting(ccw, recs, 0.01 / SCALING_FACTOR);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].kind, EMovePathType::arc_counter_clockwise);
    EXPECT_EQ(recs[0].first_index, 0u);
    EXPECT_EQ(recs[0].last_index, ccw.size() - 1);
    EXPECT_EQ(recs[0].arc.start_pt, ccw.front());
    EXPECT_EQ(recs[0].arc.end_pt, ccw.back());
    EXPECT_NEAR(recs[0].arc.length, 10. / SCALING_FACTOR * M_PI / 2, 1000.);

    Points cw(ccw.rbegin(), ccw.rend());
    ArcFitter::do_arc_fitting(cw, recs, 0.01 / SCALING_FACTOR);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].kind, EMovePathType::arc_clockwise);
    EXPECT_LT(recs[0].arc.sweep, 0.);

    // Arc, straight run, arc: records share their end indices.
    Points mixed = arc_points(10., 180., 90., 5., Point(0, 0));
    const size_t a = mixed.size() - 1;
    for (int i = 1; i <= 5; ++i)
        mixed.emplace_back(coord_t(i) * 2000000, 10000000);
    const size_t b = mixed.size() - 1;
    Points tail = arc_points(10., 90., 0., 5., Point(10000000, 0));
    mixed.insert(mixed.end(), tail.begin() + 1, tail.end());
    ArcFitter::do_arc_fitting(mixed, recs, 0.01 / SCALING_FACTOR);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].kind, EMovePathType::arc_clockwise);
    EXPECT_EQ(recs[0].last_index, a);
    EXPECT_EQ(recs[1].kind, EMovePathType::straight);
    EXPECT_EQ(recs[1].first_index, a);
    EXPECT_EQ(recs[1].last_index, b);
    EXPECT_EQ(recs[2].first_index, b);
    EXPECT_EQ(recs[2].last_index, mixed.size() - 1);

    // Very flat curves (radius above 2000 mm) stay straight.
    ArcFitter::do_arc_fitting(arc_points(3000., 80., 100., 1.), recs, 0.01 / SCALING_FACTOR);
    for (const PathFittingData &d : recs)
        EXPECT_EQ(d.kind, EMovePathType::straight);
}

TEST(ArcFitter, FitAndSimplify)
{
    Points pts{ Point(0, 0), Point(50, 10), Point(100, 0), Point(200, 0) };
    std::vector<PathFittingData> recs;
    ArcFitter::do_arc_fitting_and_simplify(pts, recs, 100.);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].kind, EMovePathType::straight);
    EXPECT_EQ(pts, (Points{ Point(0, 0), Point(200, 0) }));
    EXPECT_EQ(recs[0].last_index, 1u);

    Points arc = arc_points(10., 0., 90., 5.);
    Points straight;
    for (int i = 1; i <= 4; ++i)
        straight.emplace_back(-coord_t(i) * 1000000, 10000000);
    arc.insert(arc.end(), straight.begin(), straight.end());
    ArcFitter::do_arc_fitting_and_simplify(arc, recs, 0.05 / SCALING_FACTOR);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_TRUE(recs[0].is_arc_move());
    EXPECT_EQ(recs[1].first_index, recs[0].last_index);
    EXPECT_EQ(recs[1].last_index, arc.size() - 1);
    // The straight tail collapses to its end points.
    EXPECT_EQ(recs[1].last_index - recs[1].first_index, 1u);
}

TEST(ArcFitter, ArcSegmentEdits)
{
    const double r = 1000.;
    ArcSegment arc(Point(0, 0), r, Point(1000, 0), Point(0, 1000), ArcOrientation::counter_clockwise);
    ASSERT_TRUE(arc.valid);
    EXPECT_NEAR(arc.sweep, M_PI / 2, 1e-12);
    EXPECT_FALSE(arc.is_point_inside(Point(1000, 0)));
    EXPECT_TRUE(arc.is_point_inside(Point(700, 700)));
    EXPECT_FALSE(arc.is_point_inside(Point(-700, -700)));

    ArcSegment clipped = arc;
    // Off the circle: moved to its projection, truncated.
    EXPECT_TRUE(clipped.clip_end(Point(1400, 1400)));
    EXPECT_EQ(clipped.end_pt, Point(707, 707));
    EXPECT_LT(clipped.length, arc.length);
    EXPECT_FALSE(clipped.clip_end(Point(0, 0)));

    ArcSegment rev = arc;
    EXPECT_TRUE(rev.reverse());
    EXPECT_EQ(rev.orientation, ArcOrientation::clockwise);
    EXPECT_EQ(rev.start_pt, Point(0, 1000));
    EXPECT_NEAR(rev.sweep, -M_PI / 2, 1e-12);
    ArcSegment invalid;
    EXPECT_FALSE(invalid.reverse());

    ArcSegment first, second;
    EXPECT_TRUE(arc.split_at(Point(707, 707), first, second));
    EXPECT_TRUE(first.valid);
    EXPECT_EQ(first.end_pt, second.start_pt);
    // A half whose ends coincide after truncation is invalid, but split succeeds.
    ArcSegment quarter(Point(0, 0), r, Point(1000, 0), Point(0, 999), ArcOrientation::counter_clockwise);
    EXPECT_TRUE(quarter.split_at(Point(1, 100000), first, second));
    EXPECT_EQ(second.start_pt, Point(0, 999));
    EXPECT_FALSE(second.valid);

    EXPECT_FLOAT_EQ(ArcSegment::calc_arc_radian(Vec3f32(1, 0, 0), Vec3f32(1, 0, 0), Vec3f32(0, 0, 0), true), float(2 * M_PI));
    EXPECT_FLOAT_EQ(ArcSegment::calc_arc_radian(Vec3f32(1, 0, 0), Vec3f32(1, 0, 0), Vec3f32(0, 0, 0), false), float(2 * M_PI));
    EXPECT_NEAR(ArcSegment::calc_arc_radian(Vec3f32(1, 0, 0), Vec3f32(0, 1, 0), Vec3f32(0, 0, 0), true), M_PI / 2, 1e-6);
    EXPECT_NEAR(ArcSegment::calc_arc_radian(Vec3f32(1, 0, 0), Vec3f32(0, 1, 0), Vec3f32(0, 0, 0), false), 1.5 * M_PI, 1e-6);
    EXPECT_NEAR(ArcSegment::calc_arc_length(Vec3f32(2, 0, 0), Vec3f32(0, 2, 0), Vec3f32(0, 0, 0), true), M_PI, 1e-5);
    const Vec3f32 tan = Circle::calc_tangential_vector(Vec3f32(1, 0, 0), Vec3f32(0, 0, 0), true);
    EXPECT_TRUE(tan.isApprox(Vec3f32(0, 1, 0)));
}

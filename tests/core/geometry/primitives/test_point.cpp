#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"

using namespace Kerfa;

TEST(Point, ConstructorRoundsHalvesAwayButRotateRoundsHalfUp)
{
    EXPECT_EQ(Point(-2.5, 2.5), Point(-3, 3));
    EXPECT_EQ(Point(1.4, -1.4), Point(1, -1));
    EXPECT_EQ(round_half_up(-2.5), -2);
    EXPECT_EQ(round_half_up(2.5), 3);
    EXPECT_EQ(round_half_up(0.49999999999999994), 0);

    Point p(1, 0);
    p.rotate(M_PI / 2, Point(0, 0));
    EXPECT_EQ(p, Point(0, 1));
    Point q(5, 0);
    q.rotate(M_PI, Point(1, 0));
    EXPECT_EQ(q, Point(-3, 0));
}

TEST(Point, OrderAndHash)
{
    EXPECT_TRUE(Point(1, 5) < Point(2, 0));
    EXPECT_TRUE(Point(1, 0) < Point(1, 1));
    EXPECT_FALSE(Point(1, 1) < Point(1, 1));
    EXPECT_EQ(PointHash{}(Point(2, 3)), size_t(89 * 31 * 31 + 31 * 2 + 3));
    EXPECT_EQ(PointHash{}(Point(-1, 0)), size_t(uint64_t(89 * 31 * 31) - 31));
}

TEST(Point, CcwAndAngle)
{
    EXPECT_GT(Point(0, 1).ccw(Point(0, 0), Point(1, 0)), 0.);
    EXPECT_LT(Point(0, -1).ccw(Line(Point(0, 0), Point(1, 0))), 0.);
    EXPECT_DOUBLE_EQ(Point(0, 0).ccw_angle(Point(1, 0), Point(2, 0)), 2. * M_PI);
}

TEST(Point, ProjectionOntoSegment)
{
    const Line l(Point(0, 0), Point(10, 0));
    EXPECT_EQ(Point(5, 5).projection_onto(l), Point(5, 0));
    EXPECT_EQ(Point(20, 3).projection_onto(l), Point(10, 0));
    EXPECT_EQ(Point(-20, 3).projection_onto(l), Point(0, 0));
    EXPECT_EQ(Point(7, 7).projection_onto(Line(Point(3, 3), Point(3, 3))), Point(3, 3));
}

TEST(Point, NearestPointIndex)
{
    const Point o(0, 0);
    EXPECT_EQ(o.nearest_point_index(Points{ Point(10, 0), Point(-10, 0) }), 1);
    EXPECT_EQ(o.nearest_point_index(Points{ Point(5, 5), Point(0, 0), Point(0, 0) }), 1);
    EXPECT_EQ(o.nearest_point_index(Points{}), -1);
    Point out(7, 7);
    EXPECT_FALSE(o.nearest_point(Points{}, &out));
    EXPECT_EQ(out, Point(7, 7));
    EXPECT_TRUE(o.nearest_point(Points{ Point(3, 0), Point(1, 1) }, &out));
    EXPECT_EQ(out, Point(1, 1));
}

TEST(Point, ExtentsOfPointLists)
{
    const Points flat{ Point(0, 0), Point(5, 0) };
    BoundingBox b = get_extents<false>(flat);
    EXPECT_FALSE(b.defined);
    EXPECT_EQ(b.min, Point(0, 0));
    EXPECT_EQ(b.max, Point(5, 0));
    EXPECT_TRUE(get_extents<true>(flat).defined);
    EXPECT_FALSE(get_extents<true>(Points{}).defined);
    const std::vector<Points> lists{ flat, Points{ Point(1, 1), Point(3, 4) } };
    b = get_extents<false>(lists);
    EXPECT_TRUE(b.defined);
    EXPECT_EQ(b.min, Point(1, 1));
    EXPECT_EQ(get_extents<true>(lists).min, Point(0, 0));
}

TEST(Point, Duplicates)
{
    EXPECT_TRUE(has_duplicate_points(Points{ Point(1, 2), Point(3, 4), Point(1, 2) }));
    EXPECT_FALSE(has_duplicate_points(Points{ Point(1, 2), Point(3, 4) }));
    EXPECT_EQ(collect_duplicates(Points{ Point(2, 2), Point(1, 1), Point(2, 2), Point(2, 2), Point(1, 1) }),
              (Points{ Point(1, 1), Point(2, 2) }));
}

TEST(Point, ExactOrientation)
{
    const long long big = 1LL << 62;
    EXPECT_EQ(int128::orient(Vec2i64(0, 0), Vec2i64(big, 1), Vec2i64(big - 1, 1)), 1);
    EXPECT_EQ(int128::orient(Vec2i64(0, 0), Vec2i64(big - 1, 1), Vec2i64(big, 1)), -1);
    EXPECT_EQ(int128::orient(Vec2i64(0, 0), Vec2i64(3, 3), Vec2i64(1 << 30, 1 << 30)), 0);
    EXPECT_EQ(int128::cross(Vec2i64(1, 0), Vec2i64(0, 1)), 1);
}

TEST(Point, ScalingFactorFollowsBedSize)
{
    const double saved = SCALING_FACTOR;
    set_scaling_factor_for_bed(2147.);
    EXPECT_EQ(SCALING_FACTOR, 1e-6);
    EXPECT_DOUBLE_EQ(double(SCALED_GEOMETRY_EPSILON), 100.);
    set_scaling_factor_for_bed(2147.5);
    EXPECT_EQ(SCALING_FACTOR, 1e-5);
    EXPECT_DOUBLE_EQ(double(SCALED_GEOMETRY_EPSILON), 10.);
    SCALING_FACTOR = saved;
}

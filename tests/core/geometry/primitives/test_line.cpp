#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Line.hpp"

using namespace Kerfa;

TEST(Line, SegmentIntersection)
{
    struct Case { Line l1, l2; bool hit; Point at; };
    const Case cases[] = {
        { Line(Point(0, 0), Point(10, 0)), Line(Point(5, -5), Point(5, 5)), true, Point(5, 0) },
        { Line(Point(0, 0), Point(10, 0)), Line(Point(10, 0), Point(10, 10)), true, Point(10, 0) },
        // Collinear overlap is reported as no crossing.
        { Line(Point(0, 0), Point(10, 0)), Line(Point(5, 0), Point(15, 0)), false, Point() },
        // Crossing at (1.5, 0.5), truncated.
        { Line(Point(0, 0), Point(3, 1)), Line(Point(0, 1), Point(3, 0)), true, Point(1, 0) },
        { Line(Point(0, 0), Point(1, 0)), Line(Point(5, -1), Point(5, 1)), false, Point() },
    };
    for (const Case &c : cases) {
        Point out(-7, -7);
        EXPECT_EQ(c.l1.intersection(c.l2, &out), c.hit);
        if (c.hit)
            EXPECT_EQ(out, c.at);
        else
            EXPECT_EQ(out, Point(-7, -7));
    }
    Point out;
    EXPECT_TRUE(Line(Point(0, 0), Point(1, 0)).intersection_infinite(Line(Point(5, -1), Point(5, 1)), &out));
    EXPECT_EQ(out, Point(5, 0));
    EXPECT_FALSE(Line(Point(0, 0), Point(1, 0)).intersection_infinite(Line(Point(0, 1), Point(1, 1)), &out));
}

TEST(Line, AnglesAndDistances)
{
    EXPECT_DOUBLE_EQ(Line(Point(0, 0), Point(0, -1)).orientation(), 1.5 * M_PI);
    EXPECT_DOUBLE_EQ(Line(Point(0, 0), Point(0, -1)).direction(), 0.5 * M_PI);
    EXPECT_DOUBLE_EQ(Line(Point(0, 0), Point(-1, 0)).direction(), 0.);
    EXPECT_DOUBLE_EQ(Line(Point(0, 0), Point(1, 0)).direction(), 0.);
    EXPECT_DOUBLE_EQ(Line(Point(0, 0), Point(10, 0)).perp_distance_to(Point(0, 5)), 5.);
    EXPECT_DOUBLE_EQ(Line(Point(0, 0), Point(0, 0)).perp_distance_to(Point(0, 5)), 5.);

    const Line h(Point(0, 0), Point(10, 0));
    EXPECT_TRUE(h.parallel_to(Line(Point(5, 5), Point(-5, 5))));
    EXPECT_FALSE(h.parallel_to(Line(Point(0, 0), Point(10, 1))));
    EXPECT_TRUE(h.perpendicular_to(Line(Point(3, 3), Point(3, 9))));
    EXPECT_FALSE(h.parallel_to(Line(Point(1, 1), Point(1, 1))));
    EXPECT_FALSE(h.perpendicular_to(Line(Point(1, 1), Point(1, 1))));
    EXPECT_TRUE(h.parallel_to(M_PI));
    EXPECT_TRUE(h.perpendicular_to(1.5 * M_PI));
}

TEST(Line, ClipAndExtend)
{
    Line l(Point(-10, 5), Point(30, 5));
    const BoundingBox box(Point(0, 0), Point(10, 10));
    EXPECT_TRUE(l.clip_with_bbox(box));
    EXPECT_EQ(l, Line(Point(0, 5), Point(10, 5)));
    Line outside(Point(-10, 20), Point(30, 20));
    EXPECT_FALSE(outside.clip_with_bbox(box));
    EXPECT_EQ(outside, Line(Point(-10, 20), Point(30, 20)));

    Line e(Point(0, 0), Point(10, 0));
    e.extend(5);
    EXPECT_EQ(e, Line(Point(-5, 0), Point(15, 0)));
    Line z(Point(3, 3), Point(3, 3));
    z.extend(5);
    EXPECT_EQ(z, Line(Point(3, 3), Point(3, 3)));
}

TEST(Line, SpaceLines)
{
    const Linef3 l(Vec3f64(0, 0, 0), Vec3f64(10, 20, 10));
    EXPECT_TRUE(l.intersect_plane(5).isApprox(Vec3f64(5, 10, 5)));
    Affine3f64 t = Affine3f64::Identity();
    t.translate(Vec3f64(1, 2, 3));
    const Linef3 m = transform(l, t);
    EXPECT_TRUE(m.a.isApprox(Vec3f64(1, 2, 3)));
    EXPECT_TRUE(m.b.isApprox(Vec3f64(11, 22, 13)));
    const BoundingBox bb = get_extents(Lines{ Line(Point(1, 1), Point(1, 1)) });
    EXPECT_TRUE(bb.defined);
    EXPECT_FALSE(get_extents(Lines{}).defined);
}

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Polygon.hpp"

using namespace Kerfa;

TEST(BoundingBox, DefinedRules)
{
    const BoundingBox single(Points{ Point(5, 7) });
    EXPECT_FALSE(single.defined);
    EXPECT_EQ(single.min, Point(5, 7));
    EXPECT_EQ(single.max, Point(5, 7));
    BoundingBox merged;
    merged.merge(Point(5, 7));
    EXPECT_TRUE(merged.defined);
    EXPECT_EQ(merged.min, Point(5, 7));

    BoundingBox box(Points{ Point(0, 0), Point(4, 4) });
    ASSERT_TRUE(box.defined);
    box.merge(Points{ Point(0, 3), Point(10, 3) });
    EXPECT_EQ(box.max, Point(4, 4));
    BoundingBox undefined;
    undefined.merge(Points{});
    EXPECT_FALSE(undefined.defined);
    box.merge(Points{});
    EXPECT_EQ(box.max, Point(4, 4));
    box.merge(BoundingBox(Points{ Point(-1, -1), Point(2, 2) }));
    EXPECT_EQ(box.min, Point(-1, -1));

    EXPECT_THROW(BoundingBoxf3(std::vector<Vec3f64>{}), InvalidArgument);
    try {
        BoundingBoxf3 b3;
        b3.merge(std::vector<Vec3f64>{});
        FAIL();
    } catch (const InvalidArgument &e) {
        EXPECT_STREQ(e.what(), "Empty point set supplied to BoundingBox3Base constructor");
    }
}

TEST(BoundingBox, IntegerMeasures)
{
    BoundingBox b(Point(-3, -3), Point(0, 3));
    EXPECT_EQ(b.center(), Point(-1, 0));
    EXPECT_EQ(BoundingBox(Point(1, 1), Point(4, 4)).center(), Point(2, 2));

    BoundingBox s(Point(-3, -3), Point(3, 3));
    s.scale(0.5);
    EXPECT_EQ(s.min, Point(-1, -1));
    EXPECT_EQ(s.max, Point(1, 1));

    struct OffsetCase { double delta; coord_t grow; };
    for (const OffsetCase c : { OffsetCase{ 0.5, 1 }, { -0.5, -1 }, { 0.4, 0 } }) {
        BoundingBox o(Point(0, 0), Point(10, 10));
        o.offset(c.delta);
        EXPECT_EQ(o.min, Point(-c.grow, -c.grow)) << c.delta;
        EXPECT_EQ(o.max, Point(10 + c.grow, 10 + c.grow)) << c.delta;
    }

    struct GridCase { coord_t in, out; };
    for (const GridCase c : { GridCase{ -1, -10 }, { 15, 10 }, { -10, -10 }, { 0, 0 } }) {
        BoundingBox g(Point(c.in, c.in), Point(100, 100));
        g.align_to_grid(10);
        EXPECT_EQ(g.min.x(), c.out) << c.in;
        EXPECT_EQ(g.max, Point(100, 100));
    }
    EXPECT_DOUBLE_EQ(BoundingBox(Point(0, 0), Point(6, 8)).radius(), 5.);
}

TEST(BoundingBox, Rotations)
{
    BoundingBox undefined(Points{ Point(2, 3) });
    const BoundingBox r = undefined.rotated(0.);
    EXPECT_TRUE(r.defined);
    EXPECT_EQ(r.min, Point(2, 3));
    const BoundingBox q = BoundingBox(Point(0, 0), Point(10, 20)).rotated(M_PI / 2);
    EXPECT_EQ(q.min, Point(-20, 0));
    EXPECT_EQ(q.max, Point(0, 10));
    const BoundingBox c = BoundingBox(Point(0, 0), Point(10, 20)).rotated(M_PI, Point(5, 10));
    EXPECT_EQ(c.min, Point(0, 0));
    EXPECT_EQ(c.max, Point(10, 20));
}

TEST(BoundingBox, SpaceBoxes)
{
    Affine3f64 t = Affine3f64::Identity();
    t.translate(Vec3f64(1, 2, 3));
    const BoundingBoxf3 flat(Vec3f64(0, 0, 0), Vec3f64(1, 1, 0));
    const BoundingBoxf3 moved = flat.transformed(t);
    EXPECT_TRUE(moved.min.isApprox(Vec3f64(1, 2, 3)));
    EXPECT_TRUE(moved.max.isApprox(Vec3f64(2, 3, 3)));
    EXPECT_FALSE(moved.defined);
    EXPECT_DOUBLE_EQ(BoundingBoxf3(Vec3f64(0, 0, 0), Vec3f64(1, 5, 2)).max_size(), 5.);

    const BoundingBoxf3 mm(Vec3f64(1.0000009, 0, 0), Vec3f64(2, 2, 2));
    const Polygon p = mm.polygon(true);
    ASSERT_EQ(p.points.size(), 4u);
    EXPECT_EQ(p.points[0], Point(1000000, 0));
    EXPECT_EQ(p.points[2], Point(2000000, 2000000));
    EXPECT_GT(p.area(), 0.);

    const Polygon bp = BoundingBox(Point(0, 0), Point(2, 3)).polygon();
    EXPECT_EQ(bp.points, (Points{ Point(0, 0), Point(2, 0), Point(2, 3), Point(0, 3) }));

    std::ostringstream ss;
    ss << BoundingBoxf(Vec2f64(1, 2), Vec2f64(4, 6));
    EXPECT_EQ(ss.str(), "[3 x 4] from (1, 2)");
}

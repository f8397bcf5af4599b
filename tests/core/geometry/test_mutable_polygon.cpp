#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/MutablePolygon.hpp"

using namespace Kerfa;

TEST(MutablePolygon, RingEdits)
{
    const Point A(0, 0), B(10, 0), C(10, 10), q(0, 10);
    MutablePolygon mp(Polygon{ A, B, C });
    mp.insert(mp.head(), q);
    EXPECT_EQ(mp.polygon().points, (Points{ A, B, C, q }));
    // A removed node is recycled by the next insertion.
    const int32_t b = mp.node(mp.head()).next;
    mp.remove(b);
    EXPECT_EQ(mp.polygon().points, (Points{ A, C, q }));
    EXPECT_EQ(mp.insert(mp.head(), Point(5, 5)), b);
    mp.remove(mp.head());
    EXPECT_EQ(mp.polygon().points.front(), C);
    MutablePolygon two(Polygon{ A, B });
    EXPECT_TRUE(two.polygon().points.empty());
    MutablePolygon none;
    none.assign_inner(Points().begin(), Points().end(), 0);
    EXPECT_EQ(none.size(), 0u);
}

TEST(MutablePolygon, RemoveDuplicates)
{
    // The head is never compared with the last node.
    MutablePolygon closed(Polygon{ Point(0, 0), Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 0) });
    remove_duplicates(closed);
    EXPECT_EQ(closed.polygon().points, (Points{ Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 0) }));

    MutablePolygon near(Polygon{ Point(0, 0), Point(5, 0), Point(100, 0), Point(100, 100) });
    remove_duplicates(near, 10.);
    EXPECT_EQ(near.polygon().points, (Points{ Point(0, 0), Point(100, 0), Point(100, 100) }));

    // A triangle losing a vertex is cleared entirely.
    MutablePolygon tri(Polygon{ Point(0, 0), Point(1000, 0), Point(1001, 0) });
    remove_duplicates(tri, coord_t(10), M_PI / 6);
    EXPECT_TRUE(tri.empty());
    // A near point goes when the outline keeps its direction without it, and
    // stays when dropping it would turn the outline by more than the angle.
    MutablePolygon straight(Polygon{ Point(0, 0), Point(1000, 0), Point(1000, 5), Point(1000, 1000), Point(0, 1000) });
    remove_duplicates(straight, coord_t(10), M_PI / 6);
    EXPECT_EQ(straight.polygon().points.size(), 4u);
    MutablePolygon corner(Polygon{ Point(0, 0), Point(1000, 0), Point(1005, 0), Point(1000, 1000), Point(0, 1000) });
    remove_duplicates(corner, coord_t(10), M_PI / 6);
    EXPECT_EQ(corner.polygon().points.size(), 5u);

    ExPolygons ex{ ExPolygon(Polygon{ Point(0, 0), Point(1000, 0), Point(1000, 1000), Point(0, 1000) },
                             Polygon{ Point(100, 100), Point(100, 300), Point(100, 305) }),
                   ExPolygon(Polygon{ Point(0, 0), Point(1000, 0), Point(1001, 0) }) };
    ex = remove_duplicates(std::move(ex), coord_t(10), M_PI / 6);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_TRUE(ex.front().holes.empty());
    EXPECT_EQ(ex.front().contour.points.size(), 4u);
}

#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/primitives/MutablePolygon.hpp"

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

TEST(MutablePolygon, SmoothOutward)
{
    // A V-notch in the bottom edge of a 10 mm square: the tip goes and the
    // mouth opens to about 1 mm along the edge.
    const Polygon notched{ Point(0, 0), Point(4900000, 0), Point(5000000, 500000), Point(5100000, 0),
                           Point(10000000, 0), Point(10000000, 10000000), Point(0, 10000000) };
    MutablePolygon mp(notched);
    smooth_outward(mp, 1000000);
    const Polygon out = mp.polygon();
    EXPECT_EQ(out.points, (Points{ Point(0, 0), Point(4500001, 0), Point(5499999, 0), Point(10000000, 0),
                                   Point(10000000, 10000000), Point(0, 10000000) }));

    // Convex outlines are left alone, apart from points closer than 0.01 mm.
    const Polygon convex{ Point(0, 0), Point(10000000, 0), Point(10000000, 5000), Point(10000000, 10000000), Point(0, 10000000) };
    EXPECT_EQ(smooth_outward(Polygons{ convex }, 1000000).front().points,
              (Points{ Point(0, 0), Point(10000000, 0), Point(10000000, 10000000), Point(0, 10000000) }));

    // A wide notch is cut down to the clip width.
    const Polygon wide{ Point(0, 0), Point(3000000, 0), Point(5000000, 2000000), Point(7000000, 0),
                        Point(10000000, 0), Point(10000000, 10000000), Point(0, 10000000) };
    MutablePolygon w(wide);
    smooth_outward(w, 1000000);
    const Polygon cut = w.polygon();
    EXPECT_EQ(cut.find_point(Point(5000000, 2000000)), -1);
    EXPECT_EQ(cut.points.size(), 8u);

    // Degenerate input disappears from the list form.
    const Polygon sliver{ Point(0, 0), Point(10000000, 0), Point(10000000, 5000) };
    EXPECT_TRUE(smooth_outward(Polygons{ sliver }, 1000000).empty());
}

// Polygon trees, strict simplification and outermost outlines.

#include "core/geometry/ClipperFixtures.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace Kerfa::test;
namespace CLK = Kerfa::ClipperLib;

TEST(ClipperTree, NestedSquaresAlternateUnderEvenOdd)
{
    EXPECT_EQ(union_pt(Polygons()).Total(), 0);
    EXPECT_TRUE(top_level_islands(Polygons()).empty());

    // Three counter-clockwise squares A > B > C.
    const Polygons nested { square(0, 0, 300, 300), square(50, 50, 250, 250), square(100, 100, 200, 200) };
    CLK::PolyTree  tree = union_pt(nested);
    ASSERT_EQ(tree.ChildCount(), 1);
    const CLK::PolyNode &a = *tree.Childs.front();
    EXPECT_FALSE(a.IsHole());
    EXPECT_TRUE(same_ring(a.Contour, nested[0].points));
    ASSERT_EQ(a.ChildCount(), 1);
    const CLK::PolyNode &b = *a.Childs.front();
    EXPECT_TRUE(b.IsHole());
    EXPECT_TRUE(same_ring(b.Contour, reversed(nested[1]).points));
    ASSERT_EQ(b.ChildCount(), 1);
    EXPECT_TRUE(same_ring(b.Childs.front()->Contour, nested[2].points));
    EXPECT_EQ(b.Childs.front()->ChildCount(), 0);

    // The same outlines given as regions give the same tree.
    const CLK::PolyTree from_regions = union_pt(ExPolygons { make_expolygon(nested[0], { nested[1] }), make_expolygon(nested[2]) });
    EXPECT_EQ(from_regions.Total(), 3);

    const Polygons top = top_level_islands(nested);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_TRUE(same_ring(top.front(), nested[0]));
    EXPECT_EQ(top_level_islands(Polygons { nested[0], square(500, 0, 600, 100) }).size(), 2u);
}

TEST(ClipperTree, SimplifyResolvesSelfIntersections)
{
    // A bow-tie crossing itself at (50, 50).
    const Polygons bowtie { make_polygon({ Point(0, 0), Point(100, 100), Point(100, 0), Point(0, 100) }) };
    const Polygons simple = simplify_polygons(bowtie);
    ASSERT_EQ(simple.size(), 2u) << describe(simple);
    for (const Polygon &triangle : simple) {
        EXPECT_EQ(triangle.points.size(), 3u);
        EXPECT_NE(std::find(triangle.points.begin(), triangle.points.end(), Point(50, 50)), triangle.points.end());
        EXPECT_DOUBLE_EQ(std::abs(signed_area(triangle.points)), 2500.);
    }
    EXPECT_EQ(simplify_polygons_ex(bowtie).size(), 2u);
    EXPECT_EQ(simplify_polygons_ex(bowtie, true).size(), 2u);

    // An extra vertex in the middle of a side goes unless collinear points are kept.
    const Polygons extra { make_polygon({ Point(0, 0), Point(50, 0), Point(100, 0), Point(100, 100), Point(0, 100) }) };
    ASSERT_EQ(simplify_polygons(extra).size(), 1u);
    EXPECT_EQ(simplify_polygons(extra).front().points.size(), 4u);
    ASSERT_EQ(simplify_polygons(extra, true).size(), 1u);
    EXPECT_EQ(simplify_polygons(extra, true).front().points.size(), 5u);

    // Both forms of the region simplification cover the same area; holes stay attached.
    const Polygons ring { square(0, 0, 100, 100), reversed(square(25, 25, 75, 75)), square(40, 40, 60, 60) };
    const ExPolygons clear = simplify_polygons_ex(ring, false);
    const ExPolygons keep  = simplify_polygons_ex(ring, true);
    EXPECT_EQ(xor_area(clear, keep), 0.);
    EXPECT_EQ(clear.size(), 2u);
    EXPECT_DOUBLE_EQ(signed_area(clear), 100. * 100. - 50. * 50. + 20. * 20.);
    EXPECT_TRUE(simplify_polygons(Polygons()).empty());
    EXPECT_TRUE(simplify_polygons_ex(Polygons(), true).empty());
}

TEST(ClipperTree, ChainedOutsideIn)
{
    EXPECT_TRUE(union_pt_chained_outside_in(Polygons()).empty());

    // A > B > C nested: A, then B turned counter-clockwise, then C.
    const Polygons nested { square(0, 0, 300, 300), square(50, 50, 250, 250), square(100, 100, 200, 200) };
    const Polygons out = union_pt_chained_outside_in(nested);
    ASSERT_EQ(out.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(same_ring(out[i], nested[i])) << i << describe(out);
        EXPECT_GT(signed_area(out[i].points), 0.);
    }

    // Each level is chained: the islands come back in the order of a chain
    // through their first points, whatever their input order.
    const Polygons row { square(2000, 0, 2100, 100), square(0, 0, 100, 100), square(4000, 0, 4100, 100), square(1000, 0, 1100, 100) };
    const Polygons chained = union_pt_chained_outside_in(row);
    ASSERT_EQ(chained.size(), 4u);
    std::vector<coord_t> xs;
    for (const Polygon &p : chained)
        xs.push_back(get_extents(p).min.x());
    if (xs.front() != 0)
        std::reverse(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<coord_t> { 0, 1000, 2000, 4000 }));

    // order_nodes keeps the pointers, only their order changes.
    CLK::PolyTree         tree  = union_pt(row);
    const CLK::PolyNodes  nodes = tree.Childs;
    CLK::PolyNodes        ordered = order_nodes(nodes);
    EXPECT_TRUE(std::is_permutation(ordered.begin(), ordered.end(), nodes.begin(), nodes.end()));
    EXPECT_TRUE(order_nodes(CLK::PolyNodes()).empty());
}

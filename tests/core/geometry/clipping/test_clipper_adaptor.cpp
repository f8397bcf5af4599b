// The clipping adaptor: providers, one-pass drivers, raw/growing/shrinking
// offsets, safety offset and the conversion of results.

#include "core/geometry/ClipperFixtures.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace Kerfa;
using namespace Kerfa::test;
namespace CLK = Kerfa::ClipperLib;

namespace {

std::vector<Points> walk(ClipperUtils::PathsRef paths)
{
    std::vector<Points> out;
    paths.for_each([&](const Points &p) { out.push_back(p); });
    EXPECT_EQ(out.size(), paths.size());
    return out;
}

} // namespace

TEST(ClipperProviders, YieldContoursThenHolesInOrder)
{
    const Polygon   a = square(0, 0, 10, 10), b = square(20, 0, 30, 10);
    const ExPolygon ring = make_expolygon(square(0, 0, 100, 100), { square(10, 10, 20, 20), square(30, 30, 40, 40) });
    const ExPolygon solid = make_expolygon(square(200, 0, 300, 100));

    EXPECT_EQ(walk(ClipperUtils::SinglePathProvider(a.points)), (std::vector<Points> { a.points }));
    EXPECT_EQ(walk(ClipperUtils::PolygonsProvider(Polygons { a, b })), (std::vector<Points> { a.points, b.points }));
    EXPECT_EQ(walk(ClipperUtils::ExPolygonProvider(ring)),
              (std::vector<Points> { ring.contour.points, ring.holes[0].points, ring.holes[1].points }));
    const ExPolygons list { ring, solid, ExPolygon() };
    EXPECT_EQ(walk(ClipperUtils::ExPolygonsProvider(list)),
              (std::vector<Points> { ring.contour.points, ring.holes[0].points, ring.holes[1].points, solid.contour.points, Points() }));

    Surfaces surfaces { Surface(SurfaceType::Top, solid), Surface(SurfaceType::Internal, ring) };
    EXPECT_EQ(walk(ClipperUtils::SurfacesProvider(surfaces)),
              (std::vector<Points> { solid.contour.points, ring.contour.points, ring.holes[0].points, ring.holes[1].points }));
    SurfacesPtr ptrs { &surfaces[1], &surfaces[0] };
    EXPECT_EQ(walk(ClipperUtils::SurfacesPtrProvider(ptrs)),
              (std::vector<Points> { ring.contour.points, ring.holes[0].points, ring.holes[1].points, solid.contour.points }));
    EXPECT_TRUE(walk(ClipperUtils::EmptyPathsProvider()).empty());
    EXPECT_TRUE(walk(ClipperUtils::ExPolygonsProvider(ExPolygons())).empty());
    const CLK::Paths plain { a.points, b.points };
    EXPECT_EQ(walk(plain), plain);
}

TEST(ClipperDrivers, EmptyOperandsAndDegeneratePaths)
{
    const Polygons s { square(0, 0, 100, 100) };
    const Polygons none;

    EXPECT_TRUE(clipper_do(CLK::ctDifference, ClipperUtils::PolygonsProvider(none), ClipperUtils::PolygonsProvider(s), CLK::pftNonZero).empty());
    EXPECT_TRUE(clipper_do_polytree(CLK::ctIntersection, ClipperUtils::PolygonsProvider(none), ClipperUtils::PolygonsProvider(s), CLK::pftNonZero)
                    .Childs.empty());

    // A union with an empty clip normalises the subject: overlapping squares merge.
    const Polygons overlapping { square(0, 0, 100, 100), square(50, 0, 150, 100) };
    CLK::Paths     merged =
        clipper_do(CLK::ctUnion, ClipperUtils::PolygonsProvider(overlapping), ClipperUtils::EmptyPathsProvider(), CLK::pftNonZero);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_TRUE(same_ring(merged.front(), square(0, 0, 150, 100).points)) << describe(merged.front());

    // A closing point that repeats the first is ignored; fewer than three
    // distinct points contribute nothing.
    Polygon closed = square(0, 0, 100, 100);
    closed.points.push_back(closed.points.front());
    const Polygons degenerate { make_polygon({ Point(0, 0), Point(500, 500) }), make_polygon({ Point(7, 7), Point(7, 7), Point(7, 7) }), closed };
    CLK::Paths out = clipper_do(CLK::ctUnion, ClipperUtils::PolygonsProvider(degenerate), ClipperUtils::EmptyPathsProvider(), CLK::pftNonZero);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(same_ring(out.front(), square(0, 0, 100, 100).points)) << describe(out.front());
}

TEST(ClipperDrivers, SafetyOffsetGrowsClipOnly)
{
    const Polygons s { square(0, 0, 100, 100) };
    EXPECT_TRUE(clipper_do(CLK::ctDifference, ClipperUtils::PolygonsProvider(s), ClipperUtils::PolygonsProvider(s), CLK::pftNonZero,
                           ApplySafetyOffset::On)
                    .empty());

    // The safety offset of a counter-clockwise path grows it by 10, of a
    // clockwise one shrinks it; paths are not merged.
    const Polygons both { square(0, 0, 100, 100), reversed(square(30, 30, 70, 70)) };
    CLK::Paths     grown = safety_offset(ClipperUtils::PolygonsProvider(both));
    ASSERT_EQ(grown.size(), 2u);
    EXPECT_TRUE(same_ring(grown[0], square(-10, -10, 110, 110).points)) << describe(grown[0]);
    EXPECT_TRUE(same_ring(grown[1], reversed(square(40, 40, 60, 60)).points)) << describe(grown[1]);

    // So with On, a clockwise clip polygon takes away less.
    const Polygons subject { square(0, 0, 100, 100) };
    const Polygons hole_clip { reversed(square(30, 30, 70, 70)) };
    const CLK::Paths off = clipper_do(CLK::ctIntersection, ClipperUtils::PolygonsProvider(subject), ClipperUtils::PolygonsProvider(hole_clip),
                                      CLK::pftNonZero, ApplySafetyOffset::On);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_TRUE(same_ring(off.front(), square(40, 40, 60, 60).points)) << describe(off.front());
}

TEST(ClipperDrivers, LibraryErrorsReachTheCaller)
{
    const coord_t  huge = coord_t(0x4000000000000000LL);
    const Polygons far { square(0, 0, huge, huge) };
    try {
        union_(far);
        FAIL() << "no exception";
    } catch (const std::exception &e) {
        EXPECT_EQ(std::string(e.what()), "Coordinate outside allowed range");
    }
}

struct RawOffsetCase
{
    const char *name;
    Polygon     input;
    float       delta;
    Polygon     expected;
};

class ClipperRawOffset : public ::testing::TestWithParam<RawOffsetCase>
{};

TEST_P(ClipperRawOffset, KeepsOrientation)
{
    const RawOffsetCase &c   = GetParam();
    CLK::Paths           out = raw_offset(ClipperUtils::SinglePathProvider(c.input.points), c.delta, CLK::jtMiter, 3.);
    if (c.expected.points.empty()) {
        EXPECT_TRUE(out.empty()) << describe(out.front());
        return;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(same_ring(out.front(), c.expected.points)) << describe(out.front());
}

INSTANTIATE_TEST_SUITE_P(Squares, ClipperRawOffset,
                         ::testing::Values(RawOffsetCase { "ccw_grows", square(0, 0, 100, 100), 10.f, square(-10, -10, 110, 110) },
                                           RawOffsetCase { "ccw_shrinks", square(0, 0, 100, 100), -10.f, square(10, 10, 90, 90) },
                                           RawOffsetCase { "cw_shrinks", reversed(square(0, 0, 100, 100)), 10.f, reversed(square(10, 10, 90, 90)) },
                                           RawOffsetCase { "cw_grows", reversed(square(0, 0, 100, 100)), -10.f, reversed(square(-10, -10, 110, 110)) },
                                           RawOffsetCase { "vanishes", square(0, 0, 100, 100), -60.f, Polygon() },
                                           RawOffsetCase { "zero_delta", square(0, 0, 100, 100), 0.f, square(0, 0, 100, 100) }),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ClipperRawOffset, ShortEdgesAreDroppedBeforeOffsetting)
{
    // A vertex 2 units past the first corner: with delta 1000 the shortest
    // edge kept is 5 units, so the offset is that of the plain square.
    Polygon notched = make_polygon({ Point(0, 0), Point(2, 0), Point(1000, 0), Point(1000, 1000), Point(0, 1000) });
    notched.points.insert(notched.points.begin() + 1, Point(1, 1));
    CLK::Paths out = raw_offset(ClipperUtils::SinglePathProvider(notched.points), 1000.f, CLK::jtMiter, 3.);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(same_ring(out.front(), square(-1000, -1000, 2000, 2000).points)) << describe(out.front());

    // Trailing points close to the first point go too.
    Polygon tail = square(0, 0, 1000, 1000);
    tail.points.push_back(Point(1, 3));
    out = raw_offset(ClipperUtils::SinglePathProvider(tail.points), 1000.f, CLK::jtMiter, 3.);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(same_ring(out.front(), square(-1000, -1000, 2000, 2000).points)) << describe(out.front());
}

TEST(ClipperOffsetPasses, RawKeepsOverlapsExpandMerges)
{
    const Polygons   two { square(0, 0, 100, 100), square(50, 0, 150, 100) };
    const CLK::Paths raw = raw_offset(ClipperUtils::PolygonsProvider(two), 10.f, CLK::jtMiter, 3.);
    EXPECT_EQ(raw.size(), 2u);
    const CLK::Paths merged = expand_paths<CLK::Paths>(ClipperUtils::PolygonsProvider(two), 10.f, CLK::jtMiter, 3.);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_TRUE(same_ring(merged.front(), square(-10, -10, 160, 110).points)) << describe(merged.front());

    const CLK::PolyTree tree = expand_paths<CLK::PolyTree>(ClipperUtils::PolygonsProvider(two), 10.f, CLK::jtMiter, 3.);
    ASSERT_EQ(tree.ChildCount(), 1);
    EXPECT_TRUE(same_ring(tree.Childs.front()->Contour, square(-10, -10, 160, 110).points));
}

TEST(ClipperOffsetPasses, ShrinkRemovesFrameAndKeepsOrientation)
{
    const Polygons square100 { square(0, 0, 100, 100) };
    EXPECT_TRUE(shrink_paths<CLK::Paths>(ClipperUtils::PolygonsProvider(square100), 60.f, CLK::jtMiter, 3.).empty());
    EXPECT_TRUE(shrink_paths<CLK::PolyTree>(ClipperUtils::PolygonsProvider(square100), 60.f, CLK::jtMiter, 3.).Childs.empty());

    // A 100 x 100 ring with a 40 x 40 hole shrunk by 10: a contour 80 x 80
    // counter-clockwise with a clockwise hole 60 x 60.
    const Polygons ring { square(0, 0, 100, 100), reversed(square(30, 30, 70, 70)) };
    CLK::Paths     flat = shrink_paths<CLK::Paths>(ClipperUtils::PolygonsProvider(ring), 10.f, CLK::jtMiter, 3.);
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_TRUE(same_ring(flat[0], square(10, 10, 90, 90).points)) << describe(flat[0]);
    EXPECT_TRUE(same_ring(flat[1], reversed(square(20, 20, 80, 80)).points)) << describe(flat[1]);

    CLK::PolyTree tree = shrink_paths<CLK::PolyTree>(ClipperUtils::PolygonsProvider(ring), 10.f, CLK::jtMiter, 3.);
    ASSERT_EQ(tree.ChildCount(), 1);
    const CLK::PolyNode &outer = *tree.Childs.front();
    EXPECT_FALSE(outer.IsHole());
    EXPECT_TRUE(same_ring(outer.Contour, square(10, 10, 90, 90).points));
    ASSERT_EQ(outer.ChildCount(), 1);
    EXPECT_TRUE(outer.Childs.front()->IsHole());
    EXPECT_TRUE(same_ring(outer.Childs.front()->Contour, reversed(square(20, 20, 80, 80)).points));

    // Two islands left after shrinking both come back as roots.
    const Polygons dumbbell { square(0, 0, 100, 100), square(100, 45, 200, 55), square(200, 0, 300, 100) };
    const Polygons united = union_(dumbbell);
    tree                  = shrink_paths<CLK::PolyTree>(ClipperUtils::PolygonsProvider(united), 10.f, CLK::jtMiter, 3.);
    EXPECT_EQ(tree.ChildCount(), 2);
}

TEST(ClipperOffsetPasses, OffsetPathsPicksDirectionBySign)
{
    const Polygons   s { square(0, 0, 100, 100) };
    const CLK::Paths grown = offset_paths<CLK::Paths>(ClipperUtils::PolygonsProvider(s), 10.f, CLK::jtMiter, 3.);
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_TRUE(same_ring(grown.front(), square(-10, -10, 110, 110).points));
    const CLK::Paths shrunk = offset_paths<CLK::Paths>(ClipperUtils::PolygonsProvider(s), -10.f, CLK::jtMiter, 3.);
    ASSERT_EQ(shrunk.size(), 1u);
    EXPECT_TRUE(same_ring(shrunk.front(), square(10, 10, 90, 90).points));
    // Zero takes the shrinking road and returns the square itself.
    const CLK::Paths same = offset_paths<CLK::Paths>(ClipperUtils::PolygonsProvider(s), 0.f, CLK::jtMiter, 3.);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_TRUE(same_ring(same.front(), square(0, 0, 100, 100).points));
}

TEST(ClipperConversion, PathsToExPolygonsByFillRule)
{
    const CLK::Paths two { square(0, 0, 100, 100).points, square(50, 0, 150, 100).points };
    const ExPolygons nonzero = ClipperPaths_to_KerfaExPolygons(two, true);
    ASSERT_EQ(nonzero.size(), 1u);
    EXPECT_DOUBLE_EQ(signed_area(nonzero), 150. * 100.);
    const ExPolygons evenodd = ClipperPaths_to_KerfaExPolygons(two, false);
    EXPECT_EQ(evenodd.size(), 2u);
    EXPECT_DOUBLE_EQ(signed_area(evenodd), 2 * 50. * 100.);

    CLK::Paths moved { square(0, 0, 1, 1).points, Points(), square(5, 5, 6, 6).points };
    Polygons   polys = to_polygons(std::move(moved));
    ASSERT_EQ(polys.size(), 3u);
    EXPECT_TRUE(polys[1].points.empty());
    EXPECT_EQ(polys[2].points, square(5, 5, 6, 6).points);
}

namespace {
// Contour A with holes H1, H2; island B in H1 with a hole holding island D;
// island C in H2.
CLK::PolyTree nested_tree()
{
    CLK::PolyTree  tree;
    CLK::PolyNode &a  = tree.add_child(tree, square(0, 0, 1000, 1000).points);
    CLK::PolyNode &h1 = tree.add_child(a, reversed(square(10, 10, 400, 400)).points);
    CLK::PolyNode &h2 = tree.add_child(a, reversed(square(500, 500, 900, 900)).points);
    CLK::PolyNode &b  = tree.add_child(h1, square(20, 20, 300, 300).points);
    CLK::PolyNode &hb = tree.add_child(b, reversed(square(30, 30, 200, 200)).points);
    tree.add_child(hb, square(40, 40, 100, 100).points);
    tree.add_child(h2, square(600, 600, 800, 800).points);
    return tree;
}
} // namespace

TEST(ClipperConversion, TreeToExPolygonsDepthFirst)
{
    CLK::PolyTree tree = nested_tree();
    EXPECT_EQ(tree.Total(), 7);
    EXPECT_FALSE(has_duplicate_points(tree));

    ExPolygons out = PolyTreeToExPolygons(std::move(tree));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].contour.points, square(0, 0, 1000, 1000).points);
    ASSERT_EQ(out[0].holes.size(), 2u);
    EXPECT_EQ(out[0].holes[0].points, reversed(square(10, 10, 400, 400)).points);
    EXPECT_EQ(out[0].holes[1].points, reversed(square(500, 500, 900, 900)).points);
    EXPECT_EQ(out[1].contour.points, square(20, 20, 300, 300).points); // B
    EXPECT_EQ(out[1].holes.size(), 1u);
    EXPECT_EQ(out[2].contour.points, square(40, 40, 100, 100).points); // D
    EXPECT_EQ(out[3].contour.points, square(600, 600, 800, 800).points); // C
}

TEST(ClipperConversion, TreeWalkMoveAndPolylines)
{
    CLK::PolyTree tree = nested_tree();
    // Moving a tree re-parents its top nodes.
    CLK::PolyTree moved = std::move(tree);
    EXPECT_TRUE(tree.Childs.empty());
    ASSERT_EQ(moved.ChildCount(), 1);
    EXPECT_EQ(moved.Childs.front()->Parent, &moved);
    EXPECT_FALSE(moved.Childs.front()->IsHole());
    EXPECT_TRUE(moved.Childs.front()->Childs.front()->IsHole());

    // Pre-order: A, H1, B, Hb, D, H2, C.
    std::vector<Point> firsts;
    for (const CLK::PolyNode *n = moved.GetFirst(); n != nullptr; n = n->GetNext())
        firsts.push_back(n->Contour.front());
    EXPECT_EQ(firsts, (std::vector<Point> { Point(0, 0), Point(10, 400), Point(20, 20), Point(30, 200), Point(40, 40), Point(500, 900),
                                            Point(600, 600) }));
    Polylines lines = PolyTreeToPolylines(std::move(moved));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2].points, square(20, 20, 300, 300).points);

    CLK::PolyTree dup;
    dup.add_child(dup, make_polygon({ Point(0, 0), Point(10, 0), Point(0, 0), Point(0, 10) }).points);
    EXPECT_TRUE(has_duplicate_points(dup));
}

// Offsets of polygons, regions, surfaces and polylines; two-step offsets and
// morphology.

#include "core/geometry/ClipperFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Kerfa;
using namespace Kerfa::test;
namespace CLK = Kerfa::ClipperLib;

TEST(ClipperOffset, EmptyInputGivesEmptyOutput)
{
    const Polygons   polys;
    const ExPolygons expolys;
    const Surfaces   surfaces;
    const SurfacesPtr surface_ptrs;
    const Polylines  polylines;
    const std::vector<std::pair<const char *, std::function<size_t()>>> calls {
        { "offset Polygon", [] { return offset(Polygon(), 10.f).size(); } },
        { "offset Polygons", [&] { return offset(polys, 10.f).size(); } },
        { "offset Polygons shrink", [&] { return offset(polys, -10.f).size(); } },
        { "offset_ex Polygons", [&] { return offset_ex(polys, 10.f).size(); } },
        { "offset Polyline", [] { return offset(Polyline(), 10.f).size(); } },
        { "offset Polylines", [&] { return offset(polylines, 10.f).size(); } },
        { "contour_to_polygons", [&] { return contour_to_polygons(polys, 10.f, CLK::jtMiter, 3.).size(); } },
        { "offset ExPolygon", [] { return offset(ExPolygon(), 10.f).size(); } },
        { "offset ExPolygons", [&] { return offset(expolys, 10.f).size(); } },
        { "offset Surfaces", [&] { return offset(surfaces, 10.f).size(); } },
        { "offset Surface pointers", [&] { return offset(surface_ptrs, -10.f).size(); } },
        { "offset_ex ExPolygon", [] { return offset_ex(ExPolygon(), 10.f).size(); } },
        { "offset_ex ExPolygons", [&] { return offset_ex(expolys, -10.f).size(); } },
        { "offset_ex Surfaces", [&] { return offset_ex(surfaces, 10.f).size(); } },
        { "offset2", [&] { return offset2(expolys, 10.f, -5.f).size(); } },
        { "offset2_ex", [&] { return offset2_ex(expolys, -10.f, 5.f).size(); } },
        { "closing", [&] { return closing(polys, 10.f, 10.f).size(); } },
        { "closing_ex", [&] { return closing_ex(surfaces, 10.f, 10.f).size(); } },
        { "opening", [&] { return opening(expolys, 10.f, 10.f).size(); } },
    };
    for (const auto &[name, call] : calls)
        EXPECT_EQ(call(), 0u) << name;
}

TEST(ClipperOffset, PolygonsGrowShrinkAndVanish)
{
    const Polygons s { square(0, 0, 100, 100) };
    const struct
    {
        float   delta;
        Polygon expected;
    } cases[] = { { 10.f, square(-10, -10, 110, 110) }, { -10.f, square(10, 10, 90, 90) }, { -60.f, Polygon() } };
    for (const auto &c : cases) {
        const Polygons out = offset(s, c.delta);
        if (c.expected.points.empty()) {
            EXPECT_TRUE(out.empty()) << c.delta;
            continue;
        }
        ASSERT_EQ(out.size(), 1u) << c.delta;
        EXPECT_TRUE(same_ring(out.front(), c.expected)) << c.delta << " " << describe(out);
        const ExPolygons ex = offset_ex(s, c.delta);
        ASSERT_EQ(ex.size(), 1u);
        EXPECT_TRUE(same_ring(ex.front().contour, c.expected));
    }

    // A lone clockwise polygon is a hole: a positive delta shrinks it. In a
    // list it is then united into a filled, counter-clockwise region.
    const Polygons hole = offset(reversed(square(0, 0, 100, 100)), 10.f);
    ASSERT_EQ(hole.size(), 1u);
    EXPECT_TRUE(same_ring(hole.front(), reversed(square(10, 10, 90, 90)))) << describe(hole);
    const Polygons filled = offset(Polygons { reversed(square(0, 0, 100, 100)) }, 10.f);
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_TRUE(same_ring(filled.front(), square(10, 10, 90, 90))) << describe(filled);
}

TEST(ClipperOffset, GrowingOnePathCanCloseAHole)
{
    // A C shape whose mouth (20 wide) closes when grown by 15 while its
    // cavity (100 x 100) stays open: one contour and one hole, the same region
    // as the united raw offset.
    const Polygon c = make_polygon({ Point(0, 0), Point(300, 0), Point(300, 140), Point(200, 140), Point(200, 100), Point(100, 100),
                                     Point(100, 200), Point(200, 200), Point(200, 160), Point(300, 160), Point(300, 300), Point(0, 300) });
    const Polygons grown = offset(Polygons { c }, 15.f);
    ASSERT_EQ(grown.size(), 2u) << describe(grown);
    EXPECT_EQ(std::count_if(grown.begin(), grown.end(), [](const Polygon &p) { return signed_area(p.points) < 0; }), 1);
    const Polygons reference = union_(to_polygons(raw_offset(ClipperUtils::SinglePathProvider(c.points), 15.f, CLK::jtMiter, 3.)));
    EXPECT_EQ(xor_area(grown, reference), 0.);
    const ExPolygons grown_ex = offset_ex(Polygons { c }, 15.f);
    ASSERT_EQ(grown_ex.size(), 1u);
    EXPECT_EQ(grown_ex.front().holes.size(), 1u);
    EXPECT_EQ(xor_area(grown_ex, reference), 0.);
}

TEST(ClipperOffset, ExPolygonWithHole)
{
    const ExPolygon ring = make_expolygon(square(0, 0, 100, 100), { square(40, 40, 60, 60) });

    // Growing closes the 20 x 20 hole.
    ExPolygons grown = offset_ex(ring, 10.f);
    ASSERT_EQ(grown.size(), 1u) << describe(grown);
    EXPECT_TRUE(same_expolygon(grown.front(), make_expolygon(square(-10, -10, 110, 110)))) << describe(grown);

    ExPolygons shrunk = offset_ex(ring, -10.f);
    ASSERT_EQ(shrunk.size(), 1u);
    EXPECT_TRUE(same_expolygon(shrunk.front(), make_expolygon(square(10, 10, 90, 90), { square(30, 30, 70, 70) }))) << describe(shrunk);
    // The list forms agree, and the flat form lists contour and hole.
    EXPECT_TRUE(same_expolygons_any_order(offset_ex(ExPolygons { ring }, -10.f), shrunk));
    const Polygons flat = offset(ring, -10.f);
    EXPECT_TRUE(same_polygons_any_order(flat, { square(10, 10, 90, 90), reversed(square(30, 30, 70, 70)) })) << describe(flat);

    // Growing lists the grown contour and the shrunk hole without clipping them.
    const ExPolygon wide = make_expolygon(square(0, 0, 100, 100), { square(20, 20, 80, 80) });
    const Polygons  listed = to_polygons(expolygon_offset(wide, 10.f));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(same_ring(listed[0], square(-10, -10, 110, 110)));
    EXPECT_TRUE(same_ring(listed[1], reversed(square(30, 30, 70, 70))));
}

TEST(ClipperOffset, GrownHolesCutOrConsumeTheShrunkContour)
{
    // A hole 20 wide leaving 10 above and below: grown by 10 it cuts the
    // contour shrunk by 10 in two.
    const ExPolygon cut = make_expolygon(square(0, 0, 300, 100), { square(140, 10, 160, 90) });
    ExPolygons      halves = offset_ex(cut, -10.f);
    EXPECT_TRUE(same_expolygons_any_order(halves, { make_expolygon(square(10, 10, 130, 90)), make_expolygon(square(170, 10, 290, 90)) }))
        << describe(halves);

    const ExPolygon thin = make_expolygon(square(0, 0, 100, 100), { square(10, 10, 90, 90) });
    EXPECT_TRUE(offset_ex(thin, -10.f).empty());
    EXPECT_TRUE(offset(thin, -10.f).empty());
    EXPECT_TRUE(offset(ExPolygons { thin }, -10.f).empty());
}

TEST(ClipperOffset, ListsUniteOnlyWhenGrowing)
{
    const ExPolygons two { make_expolygon(square(0, 0, 100, 100)), make_expolygon(square(110, 0, 210, 100)) };
    const Polygons   grown = offset(two, 10.f);
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_TRUE(same_ring(grown.front(), square(-10, -10, 220, 110))) << describe(grown);

    const Polygons shrunk = offset(two, -10.f);
    ASSERT_EQ(shrunk.size(), 2u);
    EXPECT_TRUE(same_ring(shrunk[0], square(10, 10, 90, 90)));
    EXPECT_TRUE(same_ring(shrunk[1], square(120, 10, 200, 90)));

    // Surfaces and surface pointers take the same steps.
    const Surfaces    surfaces { Surface(SurfaceType::Top, two[0]), Surface(SurfaceType::Bottom, two[1]) };
    const SurfacesPtr ptrs { &surfaces[0], &surfaces[1] };
    EXPECT_EQ(offset(surfaces, 10.f), grown);
    EXPECT_EQ(offset(ptrs, -10.f), shrunk);
    const ExPolygons ex = offset_ex(two, 10.f);
    EXPECT_EQ(offset_ex(surfaces, 10.f), ex);
    EXPECT_EQ(offset_ex(ptrs, 10.f), ex);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_TRUE(same_ring(ex.front().contour, square(-10, -10, 220, 110)));
}

TEST(ClipperOffset, PolylinesAndStrokedContours)
{
    const Polyline line { Point(0, 0), Point(100, 0) };
    const Polygons band = offset(line, 5.f);
    ASSERT_EQ(band.size(), 1u);
    EXPECT_TRUE(same_ring(band.front(), square(0, -5, 100, 5))) << describe(band);

    // Two crossing polylines are united.
    const Polylines cross { Polyline { Point(0, 0), Point(100, 0) }, Polyline { Point(50, -50), Point(50, 50) } };
    const Polygons  plus = offset(cross, 5.f);
    ASSERT_EQ(plus.size(), 1u);
    EXPECT_DOUBLE_EQ(signed_area(plus), 100. * 10. + 100. * 10. - 10. * 10.);

    const Polygons stroke = contour_to_polygons(square(0, 0, 100, 100), 10.f, CLK::jtMiter, 3.);
    EXPECT_TRUE(same_polygons_any_order(stroke, { square(-5, -5, 105, 105), reversed(square(5, 5, 95, 95)) })) << describe(stroke);
    EXPECT_EQ(contour_to_polygons(Polygons { square(0, 0, 100, 100) }, 10.f, CLK::jtMiter, 3.), stroke);
}

TEST(ClipperOffset, TwoStepAndMorphology)
{
    // Two squares joined by a neck 10 wide: shrinking by 10 cuts the neck,
    // growing back returns two separate regions of about the squares' size.
    const ExPolygons dumbbell = union_ex(Polygons { square(0, 0, 100, 100), square(100, 45, 120, 55), square(120, 0, 220, 100) });
    ASSERT_EQ(dumbbell.size(), 1u);
    const ExPolygons parts = offset2_ex(dumbbell, -10.f, 10.f);
    ASSERT_EQ(parts.size(), 2u) << describe(parts);
    for (const ExPolygon &part : parts)
        EXPECT_NEAR(signed_area(part.contour.points), 100. * 100., 100.);
    EXPECT_EQ(offset2(dumbbell, -10.f, 10.f).size(), 2u);
    const Surfaces surfaces { Surface(SurfaceType::Internal, dumbbell.front()) };
    EXPECT_EQ(offset2_ex(surfaces, -10.f, 10.f), parts);
    EXPECT_EQ(opening(dumbbell, 10.f, 10.f).size(), 2u);
    EXPECT_EQ(opening(to_polygons(dumbbell), 10.f, 10.f).size(), 2u);
    EXPECT_EQ(opening(surfaces, 10.f, 10.f).size(), 2u);

    // Closing bridges a gap of 10 between two squares.
    const Polygons apart { square(0, 0, 100, 100), square(110, 0, 210, 100) };
    const Polygons closed = closing(apart, 6.f, 6.f);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_TRUE(same_ring(closed.front(), square(0, 0, 210, 100))) << describe(closed);
    const ExPolygons closed_ex = closing_ex(apart, 6.f, 6.f);
    ASSERT_EQ(closed_ex.size(), 1u);
    EXPECT_TRUE(same_expolygon(closed_ex.front(), make_expolygon(square(0, 0, 210, 100))));
    const Surfaces apart_surfaces { Surface(SurfaceType::Top, make_expolygon(apart[0])), Surface(SurfaceType::Top, make_expolygon(apart[1])) };
    EXPECT_EQ(closing_ex(apart_surfaces, 6.f, 6.f), closed_ex);

    // The second step sees the holes of the first: a ring grown by 10 then
    // shrunk by 10 keeps its hole.
    const ExPolygons ring { make_expolygon(square(0, 0, 100, 100), { square(30, 30, 70, 70) }) };
    const ExPolygons back = offset2_ex(ring, 10.f, -10.f);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(same_expolygon(back.front(), ring.front())) << describe(back);
}

// Offsets by a distance per vertex.

#include "core/geometry/ClipperFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kerfa;
using namespace Kerfa::test;
namespace CLK = Kerfa::ClipperLib;

namespace {
std::vector<float> all(size_t n, float d) { return std::vector<float>(n, d); }
} // namespace

TEST(MitteredOffset, DegenerateInputGivesNothing)
{
    const Points sq = square(0, 0, 1000, 1000).points;
    EXPECT_TRUE(mittered_offset_path_scaled(sq, all(2, 100.f), 3.).empty());
    EXPECT_TRUE(mittered_offset_path_scaled(Points(), all(3, 100.f), 3.).empty());
    // All points within lmin (0.5 for a distance of 100) of the first one.
    EXPECT_TRUE(mittered_offset_path_scaled({ Point(0, 0), Point(0, 0), Point(0, 0) }, all(3, 100.f), 3.).empty());
    EXPECT_TRUE(fix_after_outer_offset(Points(), CLK::pftPositive, false).empty());
    EXPECT_TRUE(fix_after_inner_offset(Points(), CLK::pftNegative, true).empty());
}

TEST(MitteredOffset, SquareCorners)
{
    const Points sq = square(0, 0, 1000, 1000).points;
    EXPECT_EQ(mittered_offset_path_scaled(sq, all(4, 100.f), 3.),
              (Points { Point(-100, -100), Point(1100, -100), Point(1100, 1100), Point(-100, 1100) }));

    // Inwards every corner keeps itself between the two shifted edge ends.
    const Points inner = mittered_offset_path_scaled(sq, all(4, -100.f), 3.);
    ASSERT_EQ(inner.size(), 12u);
    EXPECT_EQ((Points(inner.begin(), inner.begin() + 3)), (Points { Point(100, 0), Point(0, 0), Point(0, 100) }));
}

TEST(MitteredOffset, MitreLimitDecidesWhereCornersAreCut)
{
    // A triangle turning by 130 degrees at (1000, 0) and by about 115 degrees
    // at the two other corners.
    const Points tri { Point(0, 0), Point(1000, 0), Point(357, 766) };
    const struct
    {
        double limit;
        size_t points;
    } cases[] = { { 1.5, 4 }, { 2., 4 }, { 3., 3 }, { 10., 3 } };
    for (const auto &c : cases)
        EXPECT_EQ(mittered_offset_path_scaled(tri, all(3, 50.f), c.limit).size(), c.points) << c.limit;

    // A right angle always gets a single mitre point, even with a limit below 2.
    EXPECT_EQ(mittered_offset_path_scaled(square(0, 0, 1000, 1000).points, all(4, 50.f), 1.5).size(), 4u);
}

TEST(MitteredOffset, RoundsHalvesAwayFromZero)
{
    // Vertex 0 lies in the middle of a straight edge running along +x, so it
    // moves by (0, -delta).
    const Points contour { Point(0, 0), Point(1000, 0), Point(0, 1000), Point(-1000, 0) };
    const struct
    {
        float   delta;
        coord_t y;
    } cases[] = { { 0.5f, -1 }, { -0.5f, 1 }, { 0.4f, 0 }, { -0.4f, 0 }, { 1.5f, -2 } };
    for (const auto &c : cases) {
        const Points out = mittered_offset_path_scaled(contour, { c.delta, 0.f, 0.f, 0.f }, 3.);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.front(), Point(0, c.y)) << c.delta;
    }
}

TEST(VariableOffset, RegionsInAndOut)
{
    const ExPolygon solid = make_expolygon(square(0, 0, 1000, 1000));
    const Polygons  outer = variable_offset_outer(solid, { all(4, 100.f) });
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_TRUE(same_ring(outer.front(), square(-100, -100, 1100, 1100))) << describe(outer);
    const Polygons inner = variable_offset_inner(solid, { all(4, -100.f) });
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_TRUE(same_ring(inner.front(), square(100, 100, 900, 900))) << describe(inner);

    const ExPolygons outer_ex = variable_offset_outer_ex(solid, { all(4, 100.f) });
    ASSERT_EQ(outer_ex.size(), 1u);
    EXPECT_TRUE(same_expolygon(outer_ex.front(), make_expolygon(square(-100, -100, 1100, 1100))));

    // With a hole: growing shrinks the hole, shrinking grows it.
    const ExPolygon ring = make_expolygon(square(0, 0, 1000, 1000), { square(400, 400, 600, 600) });
    const std::vector<std::vector<float>> out_d { all(4, 50.f), all(4, 50.f) };
    const ExPolygons grown = variable_offset_outer_ex(ring, out_d);
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_TRUE(same_expolygon(grown.front(), make_expolygon(square(-50, -50, 1050, 1050), { square(450, 450, 550, 550) }))) << describe(grown);
    EXPECT_TRUE(same_polygons_any_order(variable_offset_outer(ring, out_d), { square(-50, -50, 1050, 1050), reversed(square(450, 450, 550, 550)) }));

    const std::vector<std::vector<float>> in_d { all(4, -50.f), all(4, -50.f) };
    const ExPolygons shrunk = variable_offset_inner_ex(ring, in_d);
    ASSERT_EQ(shrunk.size(), 1u);
    EXPECT_TRUE(same_expolygon(shrunk.front(), make_expolygon(square(50, 50, 950, 950), { square(350, 350, 650, 650) }))) << describe(shrunk);
    EXPECT_DOUBLE_EQ(signed_area(variable_offset_inner(ring, in_d)), 900. * 900. - 300. * 300.);

    // Distances per vertex tilt the edges: pulling one corner in by more cuts a
    // bigger piece there.
    const Polygons tilted = variable_offset_inner(solid, { { -100.f, -100.f, -300.f, -100.f } });
    ASSERT_EQ(tilted.size(), 1u);
    EXPECT_LT(signed_area(tilted), 800. * 800.);
    EXPECT_GT(signed_area(tilted), 600. * 600.);
}

TEST(VariableOffset, MissingDistancesNeverReadOutOfBounds)
{
    const ExPolygon ring = make_expolygon(square(0, 0, 1000, 1000), { square(400, 400, 600, 600) });
    // No list for the hole: the hole's outline vanishes from the offset.
    EXPECT_EQ(variable_offset_outer_ex(ring, { all(4, 50.f) }).size(), 1u);
    // A short list: the missing values count as 0.
    EXPECT_FALSE(variable_offset_inner(ring, { all(3, -50.f), all(4, -50.f) }).empty());
    EXPECT_TRUE(variable_offset_inner(ring, {}).empty());
}

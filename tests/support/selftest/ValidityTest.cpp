#include "support/GoldenKeys.hpp"
#include "support/Validate.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/MeshPrimitives.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace Kerfa;
using ::testing::HasSubstr;

namespace {

Polygon ring(std::initializer_list<Point> pts) { return Polygon(Points(pts)); }
Polygon square(coord_t x0, coord_t y0, coord_t size) { return ring({ { x0, y0 }, { x0 + size, y0 }, { x0 + size, y0 + size }, { x0, y0 + size } }); }
Polygon hole(coord_t x0, coord_t y0, coord_t size)
{
    Polygon p = square(x0, y0, size);
    p.reverse();
    return p;
}
ExPolygon region(Polygon contour, std::vector<Polygon> holes = {})
{
    ExPolygon r(std::move(contour));
    r.holes = std::move(holes);
    return r;
}

struct RegionCase
{
    const char *name;
    ExPolygon region;
    const char *fault; // empty: valid
};

} // namespace

TEST(Validity, RegionFaultsAreFoundAndNamed)
{
    const coord_t big = coord_t(1) << 40;
    const RegionCase cases[] = {
        { "square", region(square(0, 0, 10)), "" },
        { "square with hole", region(square(0, 0, 10), { hole(2, 2, 3) }), "" },
        { "two holes", region(square(0, 0, 10), { hole(1, 1, 3), hole(5, 5, 3) }), "" },
        { "hole touching the contour at a point", region(square(0, 0, 10), { ring({ { 5, 0 }, { 3, 3 }, { 7, 3 } }) }), "" },
        { "contour pinched at a point", region(ring({ { 0, 0 }, { 4, 0 }, { 2, 2 }, { 4, 4 }, { 0, 4 }, { 2, 2 } })), "" },
        { "far from the origin", region(square(big, -big, big), { hole(big + 1, -big + 1, big / 2) }), "" },
        { "two points", region(ring({ { 0, 0 }, { 10, 0 } })), "contour has 2 points, fewer than three" },
        { "repeated point", region(ring({ { 0, 0 }, { 10, 0 }, { 10, 0 }, { 10, 10 } })), "contour point 2 repeats point 1" },
        { "closing point written out", region(ring({ { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 0 } })), "contour point 0 repeats point 3" },
        { "collinear", region(ring({ { 0, 0 }, { 5, 5 }, { 10, 10 } })), "contour has zero area" },
        { "clockwise contour", region(hole(0, 0, 10)), "contour runs clockwise" },
        { "counter-clockwise hole", region(square(0, 0, 10), { square(2, 2, 3) }), "hole 0 runs counter-clockwise" },
        { "contour crossing itself", region(ring({ { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 }, { 5, -5 } })),
          "contour edge 0 crosses contour edge 3" },
        { "spike folding back", region(ring({ { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 }, { 0, 5 }, { -5, 5 } , { 0, 5 } })),
          "contour edge 4 overlaps contour edge 5" },
        { "hole crossing the contour", region(square(0, 0, 10), { hole(8, 2, 4) }), "crosses hole 0 edge" },
        { "hole outside", region(square(0, 0, 10), { hole(20, 20, 3) }), "hole 0 lies outside the contour" },
        { "hole in a hole", region(square(0, 0, 10), { hole(1, 1, 8), hole(3, 3, 2) }), "hole 1 lies inside hole 0" },
        { "holes sharing an edge", region(square(0, 0, 10), { hole(1, 1, 3), hole(4, 1, 3) }), "hole 0 edge 1 overlaps hole 1 edge 3" },
    };
    for (const RegionCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fault = KerfaTest::region_fault(c.region);
        if (*c.fault == '\0')
            EXPECT_EQ(fault, "");
        else
            EXPECT_THAT(fault, HasSubstr(c.fault));
    }
}

TEST(Validity, RegionListNamesTheFaultyRegion)
{
    EXPECT_EQ(KerfaTest::regions_fault({ region(square(0, 0, 10)), region(square(20, 0, 10)) }), "");
    EXPECT_EQ(KerfaTest::regions_fault({ region(square(0, 0, 10)), region(hole(20, 0, 10)) }), "region 1: contour runs clockwise");
    EXPECT_FALSE(KerfaTest::IsValidRegions({ region(square(0, 0, 10), { hole(20, 20, 3) }) }));
}

// What clipping produces passes: the checks must not fail sound results.
TEST(Validity, ClippingResultsAreValid)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<coord_t> pos(0, 1000), size(20, 300);
    Polygons squares;
    for (int i = 0; i < 60; ++i)
        squares.push_back(square(pos(rng), pos(rng), size(rng)));
    const ExPolygons merged = union_ex(squares);
    ASSERT_FALSE(merged.empty());
    EXPECT_TRUE(KerfaTest::IsValidRegions(merged));
    EXPECT_TRUE(KerfaTest::IsValidRegions(offset_ex(merged, -15.f)));
    EXPECT_TRUE(KerfaTest::IsValidRegions(offset_ex(merged, 25.f, ClipperLib::jtRound, 2.)));
}

TEST(Validity, MeshFaultsAreFoundAndNamed)
{
    const indexed_triangle_set cube = its_make_cube(1, 1, 1);
    EXPECT_TRUE(KerfaTest::IsValidMesh(cube));
    EXPECT_TRUE(KerfaTest::IsValidMesh(indexed_triangle_set()));

    struct Case
    {
        const char *name;
        void (*spoil)(indexed_triangle_set &);
        const char *fault;
    };
    const Case cases[] = {
        { "index past the end", [](indexed_triangle_set &m) { m.indices[3][1] = int(m.vertices.size()); }, "face 3 corner 1 names vertex 8 of 8" },
        { "negative index", [](indexed_triangle_set &m) { m.indices[0][2] = -1; }, "face 0 corner 2 names vertex -1 of 8" },
        { "no vertices", [](indexed_triangle_set &m) { m.vertices.clear(); }, "face 0 corner 0 names vertex" },
        { "nan", [](indexed_triangle_set &m) { m.vertices[5].y() = std::numeric_limits<float>::quiet_NaN(); }, "vertex 5 coordinate y is nan" },
        { "infinity", [](indexed_triangle_set &m) { m.vertices[2].z() = -std::numeric_limits<float>::infinity(); }, "vertex 2 coordinate z is -inf" },
        { "more properties than faces", [](indexed_triangle_set &m) { m.properties.resize(m.indices.size() + 1); }, "13 face properties for 12 faces" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        indexed_triangle_set mesh = cube;
        c.spoil(mesh);
        EXPECT_THAT(KerfaTest::mesh_fault(mesh), HasSubstr(c.fault));
    }
}

TEST(GoldenKeys, NamesEveryKeyThatAppearedOrVanished)
{
    EXPECT_TRUE(KerfaTest::MatchesGoldenKeys({ "gamma", "alpha", "beta" }, "support/golden_sample.txt"));

    const ::testing::AssertionResult changed = KerfaTest::MatchesGoldenKeys({ "alpha", "delta", "epsilon" }, "support/golden_sample.txt");
    ASSERT_FALSE(changed);
    const std::string msg = changed.message();
    EXPECT_THAT(msg, HasSubstr("appeared (2):\n    delta\n    epsilon"));
    EXPECT_THAT(msg, HasSubstr("vanished (2):\n    beta\n    gamma"));

    struct Case
    {
        std::vector<std::string> keys;
        const char *golden;
        const char *fault;
    };
    const Case cases[] = {
        { { "alpha", "beta", "beta", "gamma" }, "support/golden_sample.txt", "keys listed more than once:\n    beta" },
        { { "alpha" }, "support/no_such_file.txt", "cannot read" },
        { { "alpha", "beta" }, "support/golden_unsorted.txt", "is not sorted or repeats a key" },
    };
    for (const Case &c : cases) {
        const ::testing::AssertionResult r = KerfaTest::MatchesGoldenKeys(c.keys, c.golden);
        EXPECT_FALSE(r) << c.golden;
        EXPECT_THAT(r.message(), HasSubstr(c.fault));
    }
}

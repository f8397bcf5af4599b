#include "core/geometry/clipping/RegionExpansion.hpp"

#include "core/Exception.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"

#include "core/geometry/ClipperFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace Kerfa;
using namespace Kerfa::Algorithm;
using Kerfa::test::make_expolygon;
using Kerfa::test::signed_area;
using Kerfa::test::square;

namespace {

constexpr coord_t mm = 1000000; // scaled units per millimetre

bool inside_or_on(const ExPolygons &regions, const Point &p)
{
    for (const ExPolygon &e : regions)
        if (e.contains(p, true))
            return true;
    return false;
}

double area(const std::vector<RegionExpansion> &expansions)
{
    double a = 0;
    for (const RegionExpansion &e : expansions)
        a += signed_area(e.polygon.points);
    return a;
}

} // namespace

TEST(RegionExpansionParameters, StepPlans)
{
    struct Case
    {
        float    expansion, step;
        size_t   max_steps;
        float    seed_offset, first_step;
        uint64_t later_steps;
        float    max_reach;
    };
    const Case cases[] = {
        { 1e6f, 1e5f, 5, 50000.f, 237500.f, 3, 1100000.f },
        { 2e6f, 1e5f, 5, 50000.f, 390000.f, 4, 2200000.f },
        { 3e5f, 1e5f, 5, 60000.f, 240000.f, 0, 330000.f },
        { 1e5f, 1e5f, 5, 20000.f, 80000.f, 0, 110000.f },
        { 5e6f, 1e5f, 0, 50000.f, 206250.f, 23, 5500000.f },
        // A step larger than the expansion: one step.
        { 3e5f, 1e6f, 5, 60000.f, 240000.f, 0, 330000.f },
    };
    for (const Case &c : cases) {
        const RegionExpansionParameters p = RegionExpansionParameters::build(c.expansion, c.step, c.max_steps);
        EXPECT_FLOAT_EQ(p.seed_offset, c.seed_offset) << c.expansion;
        EXPECT_FLOAT_EQ(p.first_step, c.first_step) << c.expansion;
        EXPECT_FLOAT_EQ(p.later_step, c.first_step) << c.expansion;
        EXPECT_EQ(p.num_later_steps, c.later_steps) << c.expansion;
        EXPECT_NEAR(p.max_reach, c.max_reach, 1.) << c.expansion;
        EXPECT_DOUBLE_EQ(p.arc_tolerance, 100000.) << c.expansion;
        EXPECT_DOUBLE_EQ(p.min_edge_length, double(p.later_step) * 0.005) << c.expansion;
    }
    EXPECT_DOUBLE_EQ(RegionExpansionParameters::build(1e6f, 1e5f, 5).min_edge_length, 1187.5);
}

TEST(RegionExpansionParameters, NonPositiveLengthsRejected)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto [e, s] : { std::pair { 0.f, 1e5f }, { -1e5f, 1e5f }, { 1e6f, 0.f }, { 1e6f, -1.f }, { nan, 1e5f }, { 1e6f, nan } })
        EXPECT_THROW(RegionExpansionParameters::build(e, s, 5), InvalidArgument) << e << " " << s;
    // The convenience forms grow nothing by nothing.
    const ExPolygons src { make_expolygon(square(0, 0, mm, mm)) };
    const ExPolygons bnd { make_expolygon(square(mm, 0, 3 * mm, mm)) };
    EXPECT_TRUE(propagate_waves(src, bnd, 0.f, 1e5f, 5).empty());
    EXPECT_EQ(expand_expolygons(src, bnd, 0.f, 1e5f, 5), std::vector<Polygons>(1));
}

TEST(WaveSeeds, NothingToSeed)
{
    const ExPolygons src { make_expolygon(square(0, 0, 1000, 1000)) };
    const ExPolygons far { make_expolygon(square(5000, 0, 6000, 1000)) };
    EXPECT_TRUE(wave_seeds({}, far, 10.f, true).empty());
    EXPECT_TRUE(wave_seeds(src, {}, 10.f, true).empty());
    EXPECT_TRUE(wave_seeds(src, far, 10.f, true).empty());
}

TEST(WaveSeeds, WholeLoopInsideOneBoundary)
{
    const ExPolygons src { make_expolygon(square(4000, 4000, 5000, 5000)) };
    const ExPolygons bnd { make_expolygon(square(0, 0, 1000, 1000)), make_expolygon(square(3000, 3000, 6000, 6000)) };
    const WaveSeeds  seeds = wave_seeds(src, bnd, 10.f, true);
    ASSERT_EQ(seeds.size(), 1u);
    EXPECT_EQ(seeds[0].src, 0u);
    EXPECT_EQ(seeds[0].boundary, 1u);
    ASSERT_GE(seeds[0].path.size(), 5u);
    EXPECT_EQ(seeds[0].path.front(), seeds[0].path.back());
    const BoundingBox box(seeds[0].path);
    EXPECT_EQ(box.min, Point(3990, 3990));
    EXPECT_EQ(box.max, Point(5010, 5010));
}

TEST(WaveSeeds, PiecesAcrossBoundaryEdges)
{
    // Four boundaries over the four corners of a square source, and two more
    // sources elsewhere; the corner holding the offset outline's seam still
    // gives one polyline, with the seam point twice in a row.
    const ExPolygons src { make_expolygon(square(20000, 0, 21000, 1000)), make_expolygon(square(0, 0, 1000, 1000)),
                           make_expolygon(square(40000, 0, 41000, 1000)) };
    ExPolygons       bnd;
    for (Point c : { Point(0, 0), Point(1000, 0), Point(1000, 1000), Point(0, 1000) })
        bnd.push_back(make_expolygon(square(c.x() - 300, c.y() - 300, c.x() + 300, c.y() + 300)));
    // Unsorted order is the clipping's; sorted puts them by boundary.
    const WaveSeeds seeds = wave_seeds(src, bnd, 10.f, true);
    ASSERT_EQ(seeds.size(), 4u);
    int doubled = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const WaveSeed &s = seeds[i];
        EXPECT_EQ(s.boundary, i);
        EXPECT_EQ(s.src, 1u);
        EXPECT_NE(s.path.front(), s.path.back());
        for (const Point &p : s.path)
            EXPECT_TRUE(bnd[i].contains(p, true));
        // Both ends on the boundary's outline, the corner of the outline between.
        const BoundingBox box(s.path);
        EXPECT_EQ(box.size().x(), 310);
        EXPECT_EQ(box.size().y(), 310);
        for (size_t k = 1; k < s.path.size(); ++k)
            doubled += s.path[k] == s.path[k - 1];
    }
    EXPECT_EQ(doubled, 1);
}

TEST(WaveSeeds, SourceHoleShrinksIntoBoundary)
{
    // A boundary inside the source's hole, against the hole's left side.
    const ExPolygons src { make_expolygon(square(0, 0, 1000, 1000), { square(300, 300, 700, 700) }) };
    const ExPolygons bnd { make_expolygon(square(300, 400, 400, 600)) };
    const WaveSeeds  seeds = wave_seeds(src, bnd, 10.f, true);
    ASSERT_EQ(seeds.size(), 1u);
    EXPECT_EQ(seeds[0].src, 0u);
    EXPECT_EQ(seeds[0].boundary, 0u);
    for (const Point &p : seeds[0].path)
        EXPECT_EQ(p.x(), 310);
    const BoundingBox box(seeds[0].path);
    EXPECT_EQ(box.min.y(), 400);
    EXPECT_EQ(box.max.y(), 600);
}

TEST(PropagateWaves, SquareGrowsIntoNeighbour)
{
    // A 1 mm square grown by 0.5 mm into the region on its right, which is
    // also higher and lower than the square: growth leaves the square's side
    // and spreads round its corners, but never out of the region.
    const ExPolygons src { make_expolygon(square(0, 0, mm, mm)) };
    const ExPolygons bnd { make_expolygon(square(mm, -2 * mm, 5 * mm, 3 * mm)), make_expolygon(square(-5 * mm, 5 * mm, 0, 6 * mm)) };
    const float      expansion = 0.5f * float(mm);

    const std::vector<RegionExpansion> grown = propagate_waves(src, bnd, expansion, 0.1f * float(mm), 5);
    ASSERT_FALSE(grown.empty());
    for (const RegionExpansion &e : grown) {
        EXPECT_EQ(e.src_id, 0u);
        EXPECT_EQ(e.boundary_id, 0u);
        EXPECT_GT(signed_area(e.polygon.points), 0.);
        for (const Point &p : e.polygon.points) {
            EXPECT_TRUE(bnd[0].contains(p, true));
            // Within the expansion of the source (a little over for the
            // polygonised round joins).
            const double dx = std::max<double>(0., double(p.x() - mm)), dy = std::max({ 0., double(-p.y()), double(p.y() - mm) });
            EXPECT_LE(std::hypot(dx, dy), expansion * 1.01);
        }
    }
    // Nearly the half-disc-capped band: the 0.5 x 1 mm strip plus two
    // quarter discs of 0.5 mm.
    const double expected = 0.5 * 1.0 + M_PI * 0.25 * 0.5;
    EXPECT_NEAR(area(grown) / double(mm) / double(mm), expected, expected * 0.03);

    // Merged back into the source: one region, source and growth.
    const ExPolygons merged = expand_merge_expolygons(ExPolygons(src), bnd, RegionExpansionParameters::build(expansion, 0.1f * float(mm), 5));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_NEAR(signed_area(merged) / double(mm) / double(mm), 1. + expected, expected * 0.03);

    // Per source lists, the ex form.
    const std::vector<Polygons> per_source = expand_expolygons(src, bnd, expansion, 0.1f * float(mm), 5);
    ASSERT_EQ(per_source.size(), 1u);
    EXPECT_EQ(per_source[0].size(), grown.size());
    const std::vector<RegionExpansionEx> ex = propagate_waves_ex(src, bnd, expansion, 0.1f * float(mm), 5);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_NEAR(signed_area(ExPolygons { ex[0].expolygon }), area(grown), 1e-6 * area(grown));
}

TEST(PropagateWaves, WavesFollowTheBoundaryShape)
{
    // A boundary region with a hole right in front of the source: the waves
    // flow round it and the hole stays a hole.
    const ExPolygons src { make_expolygon(square(0, 0, mm, mm)) };
    const ExPolygons bnd { make_expolygon(square(mm, 0, 4 * mm, mm), { square(mm + mm / 5, mm / 4, mm + mm / 2, 3 * mm / 4) }) };
    const RegionExpansionParameters params = RegionExpansionParameters::build(float(mm), 0.1f * float(mm), 5);

    const std::vector<RegionExpansion> grown = propagate_waves(src, bnd, params);
    int holes = 0;
    for (const RegionExpansion &e : grown)
        holes += signed_area(e.polygon.points) < 0;
    EXPECT_EQ(holes, 1);
    const std::vector<RegionExpansionEx> ex = propagate_waves_ex(wave_seeds(src, bnd, params.seed_offset, true), bnd, params);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].expolygon.holes.size(), 1u);

    // Without the later waves only the first one is taken: less growth.
    RegionExpansionParameters first_only = params;
    first_only.num_later_steps           = 0;
    const std::vector<RegionExpansion> one_wave = propagate_waves(src, bnd, first_only);
    ASSERT_FALSE(one_wave.empty());
    EXPECT_LT(area(one_wave), area(grown) * 0.6);
    for (const RegionExpansion &e : one_wave)
        for (const Point &p : e.polygon.points)
            EXPECT_LE(p.x(), mm + coord_t(params.seed_offset + params.first_step) + 10);
}

TEST(PropagateWaves, SeedsWithoutRoomGiveNothing)
{
    const RegionExpansionParameters params = RegionExpansionParameters::build(1e5f, 1e5f, 5);
    EXPECT_TRUE(propagate_waves(WaveSeeds {}, {}, params).empty());
    EXPECT_TRUE(propagate_waves_ex(WaveSeeds {}, {}, params).empty());
    // A seed far from its boundary region: the region cropped to the seed's
    // reach is empty.
    const ExPolygons bnd { make_expolygon(square(10 * mm, 0, 11 * mm, mm)) };
    const WaveSeeds  seeds { WaveSeed { 0, 0, { Point(0, 0), Point(0, 1000) } } };
    EXPECT_TRUE(propagate_waves(seeds, bnd, params).empty());
    // No boundaries at all: one empty list per source.
    const ExPolygons src { make_expolygon(square(0, 0, mm, mm)), make_expolygon(square(2 * mm, 0, 3 * mm, mm)) };
    EXPECT_EQ(expand_expolygons(src, {}, 1e5f, 1e5f, 5), std::vector<Polygons>(2));
}

TEST(MergeExpansions, KeepsOrderAndTouchingPieces)
{
    const ExPolygons src { make_expolygon(square(0, 0, 1000, 1000)), make_expolygon(square(5000, 0, 6000, 1000)),
                           make_expolygon(square(9000, 0, 10000, 1000)) };
    // Nothing to merge: unchanged.
    {
        const ExPolygons out = merge_expansions_into_expolygons(ExPolygons(src), {});
        ASSERT_EQ(out.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(out[i].contour.points, src[i].contour.points);
    }
    // The middle source gets a piece touching it and a detached one; an
    // expansion naming no source is ignored.
    std::vector<RegionExpansion> expansions { { square(6000, 0, 7000, 1000), 1, 0 },
                                              { square(8000, 5000, 8500, 5500), 1, 0 },
                                              { square(0, 0, 10, 10), 7, 0 } };
    const ExPolygons             out = merge_expansions_into_expolygons(ExPolygons(src), std::move(expansions));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].contour.points, src[0].contour.points);
    EXPECT_EQ(out[2].contour.points, src[2].contour.points);
    const BoundingBox box = get_extents(out[1]);
    EXPECT_EQ(box.min, Point(4990, -10));
    EXPECT_EQ(box.max, Point(7010, 1010));
    EXPECT_NEAR(signed_area(out[1].contour.points), 2020. * 1020., 1.);
}

TEST(MergeExpansions, HolesOfSourceAndGrowth)
{
    // A source with a hole, grown into a region inside the hole: the hole
    // shrinks by the growth, the remaining hole stays.
    const ExPolygons src { make_expolygon(square(0, 0, 1000, 1000), { square(200, 200, 800, 800) }) };
    std::vector<RegionExpansion> expansions { { square(200, 200, 400, 800), 0, 0 } };
    const ExPolygons             out = merge_expansions_into_expolygons(ExPolygons(src), std::move(expansions));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].holes.size(), 1u);
    const BoundingBox hole(out[0].holes[0].points);
    EXPECT_EQ(hole.min, Point(410, 210));
    EXPECT_EQ(hole.max, Point(790, 790));
}

// Random sources beside random boundary regions: every seed and expansion
// names a valid source and boundary, and the growth stays inside its boundary
// region and within the expansion's reach of its source.
TEST(PropagateWaves, RandomRegionsStayInTheirBoundary)
{
    std::mt19937_64                        rng(121);
    std::uniform_int_distribution<coord_t> coord(0, 20 * mm);
    std::uniform_int_distribution<coord_t> size(mm / 2, 4 * mm);
    size_t                                 checked = 0;
    for (int round = 0; round < 12; ++round) {
        Polygons src_polys, bnd_polys;
        for (int k = 0; k < 6; ++k) {
            const coord_t x = coord(rng), y = coord(rng);
            src_polys.push_back(square(x, y, x + size(rng), y + size(rng)));
        }
        for (int k = 0; k < 6; ++k) {
            const coord_t x = coord(rng), y = coord(rng);
            bnd_polys.push_back(square(x, y, x + 2 * size(rng), y + 2 * size(rng)));
        }
        const ExPolygons src       = union_ex(src_polys);
        const ExPolygons bnd       = diff_ex(union_ex(bnd_polys), src);
        const float      expansion = float(mm) * (0.2f + 0.2f * float(round % 4));
        const auto       params    = RegionExpansionParameters::build(expansion, 0.1f * float(mm), 5);

        for (const WaveSeed &s : wave_seeds(src, bnd, params.seed_offset, true)) {
            ASSERT_LT(s.src, src.size());
            ASSERT_LT(s.boundary, bnd.size());
        }
        const std::vector<RegionExpansion> grown = propagate_waves(src, bnd, params);
        for (const RegionExpansion &e : grown) {
            ASSERT_LT(e.src_id, src.size());
            ASSERT_LT(e.boundary_id, bnd.size());
            // Crossings are rounded to whole units: allow a few.
            const ExPolygons within = offset_ex(bnd[e.boundary_id], 5.f);
            const ExPolygons reach  = offset_ex(src[e.src_id], expansion * 1.05f + 5.f);
            for (const Point &p : e.polygon.points) {
                EXPECT_TRUE(inside_or_on(within, p)) << round;
                EXPECT_TRUE(inside_or_on(reach, p)) << round;
                ++checked;
            }
        }
        const ExPolygons merged = merge_expansions_into_expolygons(ExPolygons(src), std::vector<RegionExpansion>(grown));
        ASSERT_EQ(merged.size(), src.size());
        for (size_t i = 0; i < src.size(); ++i)
            EXPECT_GE(signed_area(ExPolygons { merged[i] }), signed_area(ExPolygons { src[i] }) * 0.999) << round;
    }
    EXPECT_GT(checked, 100u);
}

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/perimeters/FuzzySkin.hpp"
#include "core/perimeters/arachne/ExtrusionLine.hpp"
#include "WallsFixture.hpp"

using namespace Kerfa;
using namespace KerfaTest;

namespace {

FuzzySkinConfig fuzzy(NoiseType noise, double scale_mm, double thickness_mm, double distance_mm = 0.3)
{
    FuzzySkinConfig c;
    c.type = fstExternal;
    c.thickness = coord_t(thickness_mm / SCALING_FACTOR);
    c.point_distance = coord_t(distance_mm / SCALING_FACTOR);
    c.noise_type = noise;
    c.noise_scale = scale_mm;
    return c;
}

double distance_to_outline(const Point &p, const Points &outline)
{
    double best = std::numeric_limits<double>::infinity();
    const Vec2f64 q = p.cast<double>();
    for (size_t i = 0; i < outline.size(); ++i) {
        const Vec2f64 a = outline[i].cast<double>(), b = outline[(i + 1) % outline.size()].cast<double>();
        const Vec2f64 d = b - a;
        const double t = std::clamp((q - a).dot(d) / d.squaredNorm(), 0., 1.);
        best = std::min(best, (a + d * t - q).norm());
    }
    return best;
}

} // namespace

TEST(FuzzySkin, EveryPointStaysWithinTheThicknessForEveryNoise)
{
    const Points outline = rectangle(0., 0., 10., 10.).points;
    for (NoiseType noise : { fntClassic, fntPerlin, fntBillow, fntRidgedMulti, fntVoronoi })
        for (double scale : { 0., 0.01, 1., 500. })
            for (double thickness : { 0., 0.2, 1. }) {
                const FuzzySkinConfig config = fuzzy(noise, scale, thickness);
                Points points = outline;
                fuzzy_polyline(points, true, 0.3, config);
                // Resampled at about the point distance around 40 mm.
                EXPECT_GT(points.size(), 80u) << noise << " " << scale;
                for (const Point &p : points) {
                    const double d = distance_to_outline(p, outline);
                    ASSERT_TRUE(std::isfinite(d));
                    ASSERT_LE(d, double(config.thickness) + 2.) << "noise " << noise << " scale " << scale;
                }
            }
}

TEST(FuzzySkin, SeededRunsRepeatAndCoherentNoiseIsAFunctionOfPosition)
{
    const Points outline = rectangle(0., 0., 10., 10.).points;
    for (NoiseType noise : { fntClassic, fntPerlin }) {
        const FuzzySkinConfig config = fuzzy(noise, 1., 0.3);
        Points a = outline, b = outline, c = outline;
        fuzzy_skin_seed_for_tests(7);
        fuzzy_polyline(a, true, 0.3, config);
        fuzzy_skin_seed_for_tests(7);
        fuzzy_polyline(b, true, 0.3, config);
        fuzzy_skin_seed_for_tests(8);
        fuzzy_polyline(c, true, 0.3, config);
        EXPECT_EQ(a, b) << noise;
        EXPECT_NE(a, c) << noise;
    }
    // Zero thickness resamples without displacement.
    Points flat = outline;
    fuzzy_polyline(flat, true, 0.3, fuzzy(fntPerlin, 1., 0.));
    EXPECT_GT(flat.size(), outline.size());
    for (const Point &p : flat)
        EXPECT_LE(distance_to_outline(p, outline), 1.);
}

TEST(FuzzySkin, DegenerateWallsStayAsTheyAre)
{
    // Shorter than the first step: no new points, so the wall stays.
    Points tiny{ Point(0, 0), Point(10, 0) };
    fuzzy_polyline(tiny, false, 0.3, fuzzy(fntClassic, 1., 0.2));
    EXPECT_EQ(tiny, (Points{ Point(0, 0), Point(10, 0) }));
    Points single{ Point(5, 5) };
    fuzzy_polyline(single, true, 0.3, fuzzy(fntClassic, 1., 0.2));
    EXPECT_EQ(single.size(), 1u);
    // A zero point distance would never move along the wall.
    Points square = rectangle(0., 0., 10., 10.).points;
    fuzzy_polyline(square, true, 0.3, fuzzy(fntClassic, 1., 0.2, 0.));
    EXPECT_EQ(square, rectangle(0., 0., 10., 10.).points);
}

TEST(FuzzySkin, WhichWallsEachTypeFuzzes)
{
    struct Case
    {
        FuzzySkinType type;
        bool contour0, hole0, contour1, hole1;
    };
    const Case cases[] = {
        { fstNone, false, false, false, false },
        { fstExternal, true, false, false, false },
        { fstAll, true, true, false, false },
        { fstAllWalls, true, true, true, true },
    };
    for (const Case &c : cases) {
        FuzzySkinConfig config;
        config.type = c.type;
        EXPECT_EQ(config.applies(true, 0, 3), c.contour0);
        EXPECT_EQ(config.applies(false, 0, 3), c.hole0);
        EXPECT_EQ(config.applies(true, 1, 3), c.contour1);
        EXPECT_EQ(config.applies(false, 2, 3), c.hole1);
        // The first layer only when asked.
        EXPECT_FALSE(config.applies(true, 0, 0));
        config.first_layer = true;
        EXPECT_EQ(config.applies(true, 0, 0), c.contour0);
    }
    FuzzySkinConfig a, b;
    b.noise_scale = -0.;
    EXPECT_EQ(FuzzySkinConfigHash()(a), FuzzySkinConfigHash()(a));
    b.noise_scale = 2.;
    EXPECT_FALSE(a == b);
}

TEST(FuzzySkin, OnlyTheStretchInsideAFuzzyRegionMoves)
{
    FuzzyRegions regions;
    regions.emplace(fuzzy(fntClassic, 1., 0.3), ExPolygons{ ExPolygon(rectangle(-1., -1., 5., 11.)) });
    FuzzySkinConfig none;
    regions.emplace(none, ExPolygons{ ExPolygon(rectangle(5., -1., 11., 11.)) });

    const Points outline = rectangle(0., 0., 10., 10.).points;
    Points wall = outline;
    ASSERT_TRUE(fuzzy_skin_wall(wall, true, 0, 2, 0.3, regions));
    EXPECT_GT(wall.size(), outline.size());
    bool moved_left = false;
    for (const Point &p : wall) {
        const double d = distance_to_outline(p, outline);
        if (p.x() > mm(5.3))
            EXPECT_LE(d, 1.) << p.x() << "," << p.y();
        else if (p.x() < mm(4.7))
            moved_left = moved_left || d > 1000.;
        EXPECT_LE(d, scale_(0.3) + 2.);
    }
    EXPECT_TRUE(moved_left);
    // The right-hand corners of the outline are still there.
    EXPECT_NE(std::find(wall.begin(), wall.end(), Point(mm(10), mm(10))), wall.end());
    EXPECT_NE(std::find(wall.begin(), wall.end(), Point(mm(10), 0)), wall.end());

    // A hole wall: "external" never applies.
    Points hole = outline;
    EXPECT_FALSE(fuzzy_skin_wall(hole, false, 0, 2, 0.3, regions));
    EXPECT_EQ(hole, outline);
}

TEST(FuzzySkin, ClosedJunctionLineStaysClosed)
{
    std::vector<Arachne::ExtrusionJunction> junctions;
    for (const Point &p : rectangle(0., 0., 10., 10.).points)
        junctions.emplace_back(p, 400000, 1);
    junctions.emplace_back(junctions.front());
    fuzzy_extrusion_line(junctions, 0.3, fuzzy(fntPerlin, 1., 0.3));
    ASSERT_GT(junctions.size(), 5u);
    EXPECT_EQ(junctions.front().position, junctions.back().position);
    for (const auto &j : junctions) {
        EXPECT_EQ(j.width, 400000);
        EXPECT_EQ(j.inset_index, 1u);
    }
}

TEST(FuzzySkin, GeneratorFuzzesOnlyTheOuterContourAndKeepsTheTree)
{
    auto run = [](FuzzySkinType type, int layer) {
        auto f = std::make_unique<WallsFixture>();
        f->region.fuzzy_skin.value = type;
        f->region.fuzzy_skin_thickness.value = 0.3;
        f->region.fuzzy_skin_point_distance.value = 0.3;
        f->layer_id = layer;
        f->add(square_with_hole(0., 0., 20., 6.));
        f->run();
        return f;
    };
    const auto plain = run(fstNone, 2);
    const auto fuzzed = run(fstExternal, 2);
    const auto first_layer = run(fstExternal, 0);
    const auto a = plain->wall_loops(), b = fuzzed->wall_loops(), c = first_layer->wall_loops();
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), c.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]->inset_idx, b[i]->inset_idx);
        const bool outer_contour = b[i]->inset_idx == 0 && b[i]->loop_role() != elrHole;
        EXPECT_EQ(a[i]->polygon() != b[i]->polygon(), outer_contour) << i;
        EXPECT_EQ(a[i]->polygon(), c[i]->polygon()) << i;
        EXPECT_TRUE(b[i]->polygon().is_counter_clockwise());
    }
    // The infill area does not follow the fuzz.
    EXPECT_EQ(plain->fill_areas().size(), fuzzed->fill_areas().size());
}

TEST(FuzzySkin, JunctionLinesAreFuzzedOnlyInsideTheirRegion)
{
    FuzzyRegions regions;
    regions.emplace(fuzzy(fntClassic, 1., 0.3), ExPolygons{ ExPolygon(rectangle(-1., -1., 5., 1.)) });
    regions.emplace(FuzzySkinConfig(), ExPolygons{ ExPolygon(rectangle(5., -1., 11., 1.)) });
    std::vector<Arachne::ExtrusionJunction> line{ Arachne::ExtrusionJunction(Point(0, 0), 400000, 0),
                                                  Arachne::ExtrusionJunction(Point(mm(10), 0), 500000, 0) };
    ASSERT_TRUE(fuzzy_skin_wall(line, true, 0, 2, 0.3, regions));
    ASSERT_GT(line.size(), 4u);
    EXPECT_EQ(line.front().position, Point(0, 0));
    EXPECT_EQ(line.back().position, Point(mm(10), 0));
    bool moved = false;
    for (const auto &j : line) {
        if (j.position.x() > mm(5.3)) {
            EXPECT_EQ(j.position.y(), 0);
        }
        moved = moved || std::abs(j.position.y()) > 1000;
        EXPECT_LE(std::abs(j.position.y()), mm(0.3) + 2);
    }
    EXPECT_TRUE(moved);
}

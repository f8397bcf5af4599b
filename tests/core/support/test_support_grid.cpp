// The support grid: raster kernels, island samples and the regularised
// region it extracts.

#include "SupportFixture.hpp"

#include "core/support/SupportGridPattern.hpp"

#include <gtest/gtest.h>

#include <numbers>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

SupportGridParams params(double spacing = 2.5 + 0.4, double width = 0.4)
{
    SupportGridParams p;
    p.style                  = smsGrid;
    p.grid_resolution        = spacing;
    p.extrusion_width        = width;
    p.expansion_to_slice     = coord_t(width / SCALING_FACTOR) / 2 + 5;
    p.expansion_to_propagate = -3;
    return p;
}

Polygons square(double x, double y, double sx, double sy = -1) { return to_polygons(ExPolygons{ square_mm(x, y, sx, sy) }); }

bool axis_aligned(const Polygons &polygons)
{
    for (const Polygon &p : polygons)
        for (size_t i = 0; i < p.points.size(); ++i) {
            const Point &a = p.points[i], &b = p.points[(i + 1) % p.points.size()];
            if (a.x() != b.x() && a.y() != b.y())
                return false;
        }
    return true;
}

std::vector<uint8_t> raster(int w, int h, std::initializer_list<std::pair<int, int>> set)
{
    std::vector<uint8_t> g(size_t(w * h), 0);
    for (auto [c, r] : set)
        g[size_t(r * w + c)] = 200;
    return g;
}

} // namespace

TEST(SupportGridKernels, DilationKeepsOnlyFullyCoveredNeighbourhoods)
{
    // 5 x 5 all set: the 3 x 3 interior survives, the border never does.
    std::vector<uint8_t> full(25, 255);
    std::vector<uint8_t> out = SupportGridPattern::dilate_trimming_region(full, Vec2i32(5, 5));
    int set = 0;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            if (out[size_t(r * 5 + c)]) {
                ++set;
                EXPECT_TRUE(r >= 1 && r <= 3 && c >= 1 && c <= 3);
            }
    EXPECT_EQ(set, 9);
    // One empty pixel clears its whole neighbourhood (all nine must be set).
    full[12] = 0;
    out = SupportGridPattern::dilate_trimming_region(full, Vec2i32(5, 5));
    EXPECT_EQ(std::count(out.begin(), out.end(), 1), 0);
    // Too small to have an interior.
    const std::vector<uint8_t> small = SupportGridPattern::dilate_trimming_region(std::vector<uint8_t>(4, 255), Vec2i32(2, 2));
    EXPECT_EQ(std::count(small.begin(), small.end(), 1), 0);
}

TEST(SupportGridKernels, SeedFillStaysInsideBlocksAndStopsAtObstacles)
{
    // Two blocks of 3 x 3 side by side in a 8 x 5 raster (border one pixel).
    const Vec2i32 size(8, 5), blocks(2, 1);
    std::vector<uint8_t> grid = raster(8, 5, { { 3, 3 } }); // one covered pixel in block 0
    const std::vector<uint8_t> none(grid.size(), 0);
    SupportGridPattern::seed_fill_block(grid, size, none, blocks, 3);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 8; ++c) {
            const bool in_block0 = r >= 1 && r <= 3 && c >= 1 && c <= 3;
            EXPECT_EQ(grid[size_t(r * 8 + c)] != 0, in_block0) << c << "," << r;
        }

    // An obstacle column splits block 0: the left part stays empty.
    grid = raster(8, 5, { { 3, 3 } });
    std::vector<uint8_t> wall = raster(8, 5, { { 2, 1 }, { 2, 2 }, { 2, 3 } });
    SupportGridPattern::seed_fill_block(grid, size, wall, blocks, 3);
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(grid[size_t(r * 8 + 1)], 0) << r;
        EXPECT_NE(grid[size_t(r * 8 + 3)], 0) << r;
    }

    // Block size 1: nothing spreads.
    grid = raster(8, 5, { { 3, 3 } });
    SupportGridPattern::seed_fill_block(grid, size, none, Vec2i32(6, 3), 1);
    EXPECT_EQ(std::count_if(grid.begin(), grid.end(), [](uint8_t v) { return v != 0; }), 1);
}

TEST(SupportGridKernels, IslandSamples)
{
    ExPolygon triangle;
    triangle.contour.points = { Point::new_scale(0, 0), Point::new_scale(4, 0), Point::new_scale(0, 4) };
    ExPolygon two_points;
    two_points.contour.points = { Point::new_scale(0, 0), Point::new_scale(4, 0) };
    const ExPolygon sq = square_mm(10, 10, 2);
    ExPolygon tiny = square_mm(20, 20, 0.00001); // vanishes when shrunk
    const Points samples = SupportGridPattern::island_samples({ sq, triangle, two_points, tiny });
    ASSERT_EQ(samples.size(), 7u); // 3 of the triangle, 4 of the square
    EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end(),
                               [](const Point &a, const Point &b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); }));
    for (const Point &p : samples)
        EXPECT_TRUE(sq.contains(p) || triangle.contains(p));
}

TEST(SupportGridPattern, RegularisedRegionCoversSupportOnTheLatticeAndAvoidsTrimming)
{
    const Polygons support = square(3.3, 3.3, 4.1, 2.2);
    const Polygons trimming = square(10, 0, 5);
    for (coord_t expansion : { coord_t(0), coord_t(-3), coord_t(205) }) {
        SCOPED_TRACE(expansion);
        const SupportGridPattern pattern(&support, &trimming, params());
        const Polygons out = pattern.extract_support(expansion, true);
        ASSERT_FALSE(out.empty());
        EXPECT_TRUE(axis_aligned(out));
        // Covers the support (up to the offset) and stays within a lattice cell of it.
        const Polygons inner = offset(support, float(std::min<coord_t>(expansion, 0) - 10));
        EXPECT_NEAR(area_mm2(diff(inner, out)), 0., 1e-9);
        EXPECT_NEAR(area_mm2(diff(out, offset(support, float(scale_(2.9))))), 0., 1e-6);
        EXPECT_NEAR(area_mm2(intersection(out, trimming)), 0., 1e-9);
    }
}

TEST(SupportGridPattern, LatticeIsAnchoredToObjectCoordinates)
{
    const Polygons trimming;
    const coord_t step = coord_t(2.9 / SCALING_FACTOR);
    for (double x : { 3.3, 7.0, -4.2 }) {
        const Polygons support = square(x, x, 1.);
        const SupportGridPattern pattern(&support, &trimming, params());
        const BoundingBox box = get_extents(pattern.extract_support(0, true));
        ASSERT_TRUE(box.defined);
        for (coord_t c : { box.min.x(), box.min.y(), box.max.x(), box.max.y() }) {
            const coord_t rest = ((c % step) + step) % step;
            EXPECT_LE(std::min(rest, step - rest), 2) << x;
        }
    }
}

TEST(SupportGridPattern, RotatedSnugAndEmptyInputs)
{
    const Polygons support = square(0, 0, 6, 3);
    const Polygons trimming;
    // A rotated lattice still covers the support; the output is in the input frame.
    SupportGridParams rotated = params();
    rotated.support_angle = std::numbers::pi / 6.;
    const Polygons out = SupportGridPattern(&support, &trimming, rotated).extract_support(0, true);
    EXPECT_NEAR(area_mm2(diff(offset(support, -10.f), out)), 0., 1e-9);
    EXPECT_FALSE(axis_aligned(out));

    // Snug closes and smooths whatever the offset.
    SupportGridParams snug = params();
    snug.style = smsSnug;
    const Polygons notched = diff(support, square(2.9, 0, 0.2, 2));
    const SupportGridPattern snug_pattern(&notched, &trimming, snug);
    const Polygons a = snug_pattern.extract_support(0, true), b = snug_pattern.extract_support(500000, false);
    EXPECT_NEAR(area_mm2(a), area_mm2(b), 1e-9);
    EXPECT_GT(area_mm2(a), area_mm2(notched) + 0.3); // the notch is closed

    // Tree styles behave as grid; no support gives nothing.
    SupportGridParams tree = params();
    tree.style = smsTreeHybrid;
    EXPECT_NEAR(area_mm2(SupportGridPattern(&support, &trimming, tree).extract_support(0, true)),
                area_mm2(SupportGridPattern(&support, &trimming, params()).extract_support(0, true)), 1e-9);
    const Polygons empty;
    EXPECT_TRUE(SupportGridPattern(&empty, &trimming, params()).extract_support(0, true).empty());
}

TEST(SupportGridPattern, RegionWithoutSupportSamplesIsDropped)
{
    // A wall thinner than the obstacle raster resolves: the block fills
    // across it, the trimming then cuts the block in two, and the part right
    // of the wall, which holds no support, is dropped.
    const Polygons support = square(3.0, 3.0, 0.8);
    const Polygons trimming = square(4.5, 0, 0.2, 12);
    const SupportGridPattern pattern(&support, &trimming, params());
    const int c = int((scale_(5.5) - double(pattern.bbox().min.x())) / pattern.pixel_size());
    const int r = int((scale_(3.4) - double(pattern.bbox().min.y())) / pattern.pixel_size());
    ASSERT_NE(pattern.grid()[size_t(r * pattern.grid_size().x() + c)], 0); // the fill crossed the wall
    const Polygons out = pattern.extract_support(0, true);
    ASSERT_FALSE(out.empty());
    EXPECT_LE(get_extents(out).max.x(), coord_t(scale_(4.5)) + 1);
    EXPECT_NEAR(area_mm2(intersection(out, trimming)), 0., 1e-9);
}

TEST(SupportGridRaster, CoverageFollowsPolygonsAndHoles)
{
    // 10 x 10 pixels of 1 mm; a 6 x 6 square with a 2 x 2 hole.
    Polygons ring = square(2, 2, 6);
    Polygon hole = square(4, 4, 2).front();
    hole.reverse();
    ring.push_back(hole);
    const std::vector<uint8_t> r = rasterize_polygons(Vec2i32(10, 10), scale_(1.), Point(0, 0), ring);
    auto at = [&](int c, int row) { return r[size_t(row * 10 + c)]; };
    EXPECT_EQ(at(2, 2), 255);
    EXPECT_EQ(at(7, 7), 255);
    EXPECT_EQ(at(4, 4), 0);
    EXPECT_EQ(at(5, 5), 0);
    EXPECT_EQ(at(1, 1), 0);
    EXPECT_EQ(at(8, 8), 0);
    // Half a pixel covered: partial coverage.
    const std::vector<uint8_t> half = rasterize_polygons(Vec2i32(4, 4), scale_(1.), Point(0, 0), square(1, 1, 0.5, 1));
    EXPECT_GT(half[5], 100);
    EXPECT_LT(half[5], 155);
}

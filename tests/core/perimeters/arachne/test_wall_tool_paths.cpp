// Variable-width walls of whole outlines, and the clean-up steps around the
// skeleton: settings from the configuration, stitching, short odd lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/perimeters/arachne/WallToolPaths.hpp"

using namespace Kerfa;
using namespace Kerfa::Arachne;

namespace {

coord_t mm(double v) { return coord_t(std::llround(v / SCALING_FACTOR)); }

Polygon rectangle(double x0, double y0, double x1, double y1)
{
    return Polygon({ Point(mm(x0), mm(y0)), Point(mm(x1), mm(y0)), Point(mm(x1), mm(y1)), Point(mm(x0), mm(y1)) });
}

// The settings of a plain middle layer with a 0.4 mm nozzle and the default
// options.
WallToolPathsParams default_params(int layer_id = 1)
{
    PrintObjectConfig object;
    PrintConfig print;
    print.nozzle_diameter.values = { 0.4 };
    return make_paths_params(layer_id, object, print);
}

constexpr double kSpacing = 0.42;

struct Walls
{
    Polygons outline;
    WallToolPathsParams params = default_params();
    std::vector<VariableWidthLines> insets;
    Polygons inner;

    Walls(Polygons outline, uint64_t count) : outline(std::move(outline))
    {
        WallToolPaths walls(this->outline, mm(kSpacing), mm(kSpacing), count, 0, 0.2, params);
        insets = walls.getToolPaths();
        inner = walls.getInnerContour();
    }
};

// Every junction of every line lies inside the (slightly grown) area.
void expect_inside(const std::vector<VariableWidthLines> &insets, const Polygons &area)
{
    const Polygons grown = offset(area, float(mm(0.01)));
    for (const VariableWidthLines &inset : insets)
        for (const ExtrusionLine &line : inset)
            for (const ExtrusionJunction &j : line.junctions) {
                bool in = false;
                for (const ExPolygon &e : union_ex(grown))
                    in = in || e.contains(j.position);
                ASSERT_TRUE(in) << "junction at " << j.position.x() << "," << j.position.y();
            }
}

ExtrusionLine line_of(size_t inset, bool odd, std::vector<std::pair<double, double>> pts, double width)
{
    ExtrusionLine line(inset, odd);
    for (const auto &[x, y] : pts)
        line.junctions.emplace_back(Point(mm(x), mm(y)), mm(width), inset);
    return line;
}

} // namespace

TEST(WallToolPaths, SettingsComeFromTheSmallestNozzleAndTheLayer)
{
    PrintObjectConfig object;
    PrintConfig print;
    print.nozzle_diameter.values = { 0.6, 0.4, 0.8 };
    object.min_feature_size.value = 25.;
    object.min_bead_width.value = 85.;
    object.initial_layer_min_bead_width.value = 100.;
    object.wall_transition_length.value = 100.;
    object.wall_transition_filter_deviation.value = 0.;
    object.wall_transition_angle.value = 10.;
    object.wall_distribution_count.value = 2;
    object.min_length_factor.value = 0.;

    const WallToolPathsParams p = make_paths_params(3, object, print);
    EXPECT_FLOAT_EQ(p.min_feature_size, 0.1f);
    EXPECT_FLOAT_EQ(p.min_bead_width, 0.34f);
    EXPECT_FLOAT_EQ(p.wall_transition_length, 0.4f);
    EXPECT_EQ(p.wall_transition_filter_deviation, 0.f) << "an option of 0 leaves the field at 0";
    EXPECT_FLOAT_EQ(p.wall_transition_angle, 10.f);
    EXPECT_EQ(p.wall_distribution_count, 2);
    EXPECT_FLOAT_EQ(p.min_length_factor, 0.5f) << "a factor of 0 acts as 0.5";
    EXPECT_FALSE(p.is_top_or_bottom_layer);

    EXPECT_FLOAT_EQ(make_paths_params(0, object, print).min_bead_width, 0.4f) << "the first layer's own minimum";
    object.min_length_factor.value = 1.5;
    EXPECT_FLOAT_EQ(make_paths_params(3, object, print).min_length_factor, 1.5f);
}

TEST(WallToolPaths, NoWallsAskedLeavesTheOutlineAsInnerContour)
{
    const Polygons outline{ rectangle(0, 0, 10, 10) };
    WallToolPaths walls(outline, mm(kSpacing), mm(kSpacing), 0, 0, 0.2, default_params());
    EXPECT_TRUE(walls.getToolPaths().empty());
    EXPECT_EQ(&walls.getInnerContour(), &outline);
}

TEST(WallToolPaths, SquaresAndRingsGetOneClosedLoopPerInsetAndSide)
{
    Polygon hole = rectangle(7, 7, 13, 13);
    hole.reverse();
    struct Case
    {
        const char *name;
        Polygons outline;
        uint64_t count;
        size_t loops_per_inset;
    };
    const std::vector<Case> cases{
        { "square, 1 wall", { rectangle(0, 0, 20, 20) }, 1, 1 },
        { "square, 3 walls", { rectangle(0, 0, 20, 20) }, 3, 1 },
        { "ring, 2 walls", { rectangle(0, 0, 20, 20), hole }, 2, 2 },
        { "two squares, 2 walls", { rectangle(0, 0, 8, 8), rectangle(20, 0, 28, 8) }, 2, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Walls w(c.outline, c.count);
        ASSERT_EQ(w.insets.size(), c.count);
        for (size_t i = 0; i < w.insets.size(); ++i) {
            ASSERT_EQ(w.insets[i].size(), c.loops_per_inset) << "inset " << i;
            for (const ExtrusionLine &line : w.insets[i]) {
                EXPECT_TRUE(line.closed);
                EXPECT_FALSE(line.odd);
                EXPECT_EQ(line.inset_index, i);
                for (const ExtrusionJunction &j : line.junctions) {
                    EXPECT_NEAR(double(j.width) * SCALING_FACTOR, kSpacing, 0.05);
                    EXPECT_EQ(j.inset_index, i);
                }
            }
        }
        expect_inside(w.insets, c.outline);

        // The inner contour lies inside the innermost walls: shrunk by half a
        // wall it stays clear of every junction, and it covers the middle.
        ASSERT_FALSE(w.inner.empty());
        const double area_outline = std::abs(std::accumulate(c.outline.begin(), c.outline.end(), 0.,
                                                             [](double a, const Polygon &p) { return a + p.area(); }));
        double area_inner = 0.;
        for (const ExPolygon &e : union_ex(w.inner))
            area_inner += e.area();
        EXPECT_GT(area_inner, 0.);
        EXPECT_LT(area_inner, area_outline);
        const ExPolygons clear = offset_ex(union_ex(w.inner), -float(mm(kSpacing / 2 - 0.02)));
        for (const VariableWidthLines &inset : w.insets)
            for (const ExtrusionLine &line : inset)
                for (const ExtrusionJunction &j : line.junctions)
                    for (const ExPolygon &e : clear)
                        EXPECT_FALSE(e.contains(j.position));
    }
}

TEST(WallToolPaths, ThinStripsGetOneMiddleLineOrNothing)
{
    // 0.3 mm wide: one odd line along the strip, no inner contour.
    {
        const Walls w({ rectangle(0, 0, 10, 0.3) }, 3);
        size_t lines = 0;
        for (const VariableWidthLines &inset : w.insets)
            for (const ExtrusionLine &line : inset) {
                ++lines;
                EXPECT_TRUE(line.odd);
                EXPECT_FALSE(line.closed);
                EXPECT_GT(line.getLength(), mm(8.));
                for (const ExtrusionJunction &j : line.junctions)
                    EXPECT_NEAR(std::abs(double(j.position.y()) * SCALING_FACTOR - 0.15), 0., 0.05);
            }
        EXPECT_EQ(lines, 1u);
        EXPECT_TRUE(w.inner.empty());
    }
    // Thinner than the preparation keeps: nothing at all.
    for (const double width : { 0.01, 0.02 }) {
        const Walls w({ rectangle(0, 0, 10, width) }, 3);
        EXPECT_TRUE(w.insets.empty()) << width;
        EXPECT_TRUE(w.inner.empty()) << width;
    }
}

TEST(WallToolPaths, WedgeWallsGrowInCountAndStayWithinTheirWidths)
{
    // From a point to 4 mm wide over 20 mm.
    const Polygons wedge{ Polygon({ Point(0, 0), Point(mm(20), mm(-2)), Point(mm(20), mm(2)) }) };
    const Walls w(wedge, 4);
    ASSERT_FALSE(w.insets.empty());
    const WallToolPathsParams p = default_params();
    const double min_w = double(p.min_bead_width) * 0.5, max_w = 2. * kSpacing;
    for (const VariableWidthLines &inset : w.insets)
        for (const ExtrusionLine &line : inset)
            for (const ExtrusionJunction &j : line.junctions) {
                EXPECT_GE(double(j.width) * SCALING_FACTOR, min_w);
                EXPECT_LE(double(j.width) * SCALING_FACTOR, max_w);
            }
    // More lines cross the wide end than the narrow one: count the lines
    // with a junction near x = 3 mm and near x = 19 mm.
    auto lines_near = [&](double x) {
        size_t n = 0;
        for (const VariableWidthLines &inset : w.insets)
            for (const ExtrusionLine &line : inset)
                n += std::any_of(line.junctions.begin(), line.junctions.end(), [&](const ExtrusionJunction &j) {
                    return std::abs(double(j.position.x()) * SCALING_FACTOR - x) < 1.;
                });
        return n;
    };
    EXPECT_LT(lines_near(3.), lines_near(19.));
    expect_inside(w.insets, wedge);
}

TEST(WallToolPaths, OutlinesWithNearCollinearAndTouchingPointsStillGetWalls)
{
    // A square with extra vertices a hair off its edges, and two squares
    // meeting at one corner.
    const Polygons noisy{ Polygon({ Point(0, 0), Point(mm(5), 3), Point(mm(10), 0), Point(mm(10), mm(5)),
                                    Point(mm(10) - 2, mm(5) + 1), Point(mm(10), mm(10)), Point(0, mm(10)) }) };
    const Polygons touching{ rectangle(0, 0, 5, 5), rectangle(5, 5, 10, 10) };
    for (const Polygons *outline : { &noisy, &touching }) {
        const Walls w(*outline, 2);
        EXPECT_FALSE(w.insets.empty());
        expect_inside(w.insets, *outline);
    }
}

TEST(WallToolPaths, ShortOddLinesAreDroppedByTheirRingLength)
{
    const Polygons outline{ rectangle(0, 0, 10, 10) };
    struct Case
    {
        const char *name;
        ExtrusionLine line;
        bool top_or_bottom;
        bool stays;
    };
    // Factor 0.5 and narrowest width 0.4 mm: the limit is 0.2 mm (0.2 mm on
    // top or bottom layers too, as half the width).
    const std::vector<Case> cases{
        { "0.3 mm apart measures 0.6 mm", line_of(1, true, { { 0, 0 }, { 0.3, 0 } }, 0.4), false, true },
        { "0.09 mm apart measures 0.18 mm", line_of(1, true, { { 0, 0 }, { 0.09, 0 } }, 0.4), false, false },
        { "0.09 mm apart on a top layer", line_of(1, true, { { 0, 0 }, { 0.09, 0 } }, 0.4), true, false },
        { "0.11 mm apart on a top layer", line_of(1, true, { { 0, 0 }, { 0.11, 0 } }, 0.4), true, true },
        { "a single junction", line_of(1, true, { { 0, 0 } }, 0.4), false, false },
        { "no junctions", ExtrusionLine(1, true), false, false },
        { "an even line is never a candidate", line_of(1, false, { { 0, 0 }, { 0.01, 0 } }, 0.4), false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WallToolPathsParams p = default_params();
        p.min_length_factor = 0.5f;
        p.is_top_or_bottom_layer = c.top_or_bottom;
        const WallToolPaths walls(outline, mm(kSpacing), mm(kSpacing), 2, 0, 0.2, p);
        std::vector<VariableWidthLines> insets{ { line_of(1, true, { { 5, 0 }, { 6, 0 } }, 0.4), c.line,
                                                  line_of(1, false, { { 7, 0 }, { 8, 0 } }, 0.4) } };
        walls.removeSmallLines(insets);
        EXPECT_EQ(insets[0].size(), c.stays ? 3u : 2u);
        // The survivors keep their contents; a removed line's place is
        // taken by the last line.
        EXPECT_EQ(insets[0][0].junctions.front().position, Point(mm(5), 0));
        if (!c.stays) {
            EXPECT_EQ(insets[0][1].junctions.front().position, Point(mm(7), 0));
        }
    }
    // A closed odd loop stays whatever its size.
    WallToolPaths walls(outline, mm(kSpacing), mm(kSpacing), 2, 0, 0.2, default_params());
    ExtrusionLine tiny = line_of(0, true, { { 0, 0 }, { 0.01, 0 } }, 0.4);
    tiny.closed = true;
    std::vector<VariableWidthLines> insets{ { tiny } };
    walls.removeSmallLines(insets);
    EXPECT_EQ(insets[0].size(), 1u);
}

TEST(WallToolPaths, StitchingClosesLoopsAndKeepsOpenLinesFirst)
{
    // One even line round a 5 mm square whose end stops 0.1 mm short of its
    // start, one that returns exactly to it, and an open line.
    const std::vector<std::pair<double, double>> around{ { 0, 0 }, { 5, 0 }, { 5, 5 }, { 0, 5 } };
    std::vector<std::pair<double, double>> gap = around, exact = around;
    gap.emplace_back(0, 0.1);
    exact.emplace_back(0, 0);
    for (auto &pt : exact)
        pt.first += 10;
    std::vector<VariableWidthLines> insets{
        { line_of(0, false, gap, 0.4), line_of(0, false, exact, 0.4), line_of(0, false, { { 30, 0 }, { 40, 0 } }, 0.4) },
        {},
    };
    WallToolPaths::stitchToolPaths(insets, mm(0.45));
    ASSERT_EQ(insets.size(), 2u);
    EXPECT_TRUE(insets[1].empty());
    ASSERT_EQ(insets[0].size(), 3u);
    EXPECT_FALSE(insets[0][0].closed) << "open lines first";
    for (size_t k : { 1u, 2u })
        EXPECT_TRUE(insets[0][k].closed);
    // The gapped loop got a closing junction, the exact one none.
    std::vector<size_t> sizes{ insets[0][1].size(), insets[0][2].size() };
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<size_t>{ 5u, 6u }));
    for (size_t k : { 1u, 2u })
        EXPECT_EQ(insets[0][k].junctions.front().position, insets[0][k].junctions.back().position);

    EXPECT_FALSE(WallToolPaths::removeEmptyToolPaths(insets));
    EXPECT_EQ(insets.size(), 1u);
    insets[0].clear();
    EXPECT_TRUE(WallToolPaths::removeEmptyToolPaths(insets));
}

TEST(WallToolPaths, SameOutlineSameWalls)
{
    Polygon hole = rectangle(3, 3, 6, 9);
    hole.reverse();
    const Polygons outline{ Polygon({ Point(0, 0), Point(mm(12), mm(1)), Point(mm(11), mm(12)), Point(mm(1), mm(10)) }),
                            hole };
    const Walls a(outline, 3), b(outline, 3);
    ASSERT_EQ(a.insets.size(), b.insets.size());
    for (size_t i = 0; i < a.insets.size(); ++i) {
        ASSERT_EQ(a.insets[i].size(), b.insets[i].size());
        for (size_t k = 0; k < a.insets[i].size(); ++k)
            EXPECT_EQ(a.insets[i][k].junctions, b.insets[i][k].junctions);
    }
}

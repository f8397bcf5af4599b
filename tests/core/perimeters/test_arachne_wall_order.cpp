// Print order of variable-width wall lines: the region-order constraints and
// nearest-next choice, and the inner-outer-inner rearrangement.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/perimeters/ArachneWallOrder.hpp"
#include "core/perimeters/arachne/ExtrusionLine.hpp"
#include "WallsFixture.hpp"

using namespace Kerfa;
using namespace KerfaTest;
using Arachne::ExtrusionLine;
using Arachne::VariableWidthLines;

namespace {

// A closed square wall line of 0.45 mm, centred on (cx, cy), with the first
// junction repeated at the end; clockwise as outer walls of islands run.
ExtrusionLine square_loop(size_t inset, double cx, double cy, double half, bool clockwise = false)
{
    ExtrusionLine line(inset, false);
    line.closed = true;
    std::vector<Point> pts{ Point(mm(cx - half), mm(cy - half)), Point(mm(cx + half), mm(cy - half)),
                            Point(mm(cx + half), mm(cy + half)), Point(mm(cx - half), mm(cy + half)) };
    if (clockwise)
        std::reverse(pts.begin(), pts.end());
    for (const Point &p : pts)
        line.junctions.emplace_back(p, mm(0.45), inset);
    line.junctions.push_back(line.junctions.front());
    return line;
}

ExtrusionLine open_line(size_t inset, bool odd, double x0, double y0, double x1, double y1)
{
    ExtrusionLine line(inset, odd);
    line.junctions.emplace_back(Point(mm(x0), mm(y0)), mm(0.45), inset);
    line.junctions.emplace_back(Point(mm(x1), mm(y1)), mm(0.45), inset);
    return line;
}

// Three nested loops 0.45 mm apart around (cx, cy): insets 0, 1, 2.
std::vector<VariableWidthLines> nested_square(double cx, double cy)
{
    return { { square_loop(0, cx, cy, 5., true) }, { square_loop(1, cx, cy, 4.55) }, { square_loop(2, cx, cy, 4.1) } };
}

std::vector<size_t> insets_of(const PerimeterGeneratorArachneExtrusions &ordered)
{
    std::vector<size_t> out;
    for (const PerimeterGeneratorArachneExtrusion &e : ordered)
        out.push_back(e.extrusion->inset_index);
    return out;
}

} // namespace

TEST(ArachneWallOrder, NestedLoopsFollowTheWallSequenceAndEveryLineComesOnce)
{
    for (const bool outer_to_inner : { true, false }) {
        SCOPED_TRACE(outer_to_inner);
        std::vector<VariableWidthLines> insets = nested_square(0., 0.);
        const PerimeterGeneratorArachneExtrusions ordered = order_arachne_walls(insets, outer_to_inner);
        const std::vector<size_t> expected = outer_to_inner ? std::vector<size_t>{ 0, 1, 2 } : std::vector<size_t>{ 2, 1, 0 };
        EXPECT_EQ(insets_of(ordered), expected);
        // The records point into the inset lists and carry the line's contour flag.
        EXPECT_EQ(ordered.front().extrusion, outer_to_inner ? &insets[0][0] : &insets[2][0]);
        for (const PerimeterGeneratorArachneExtrusion &e : ordered)
            EXPECT_EQ(e.is_contour, e.extrusion->is_contour());
    }
}

TEST(ArachneWallOrder, ConstraintsHoldEvenWhenAnotherLineIsNearer)
{
    // Two islands, the table holding B's outer wall, A's outer wall, A's
    // inner wall, B's inner wall: each inner wall after its own outer wall.
    std::vector<VariableWidthLines> insets{ { square_loop(0, 30., 0., 5., true), square_loop(0, 0., 0., 5., true) },
                                            { square_loop(1, 0., 0., 4.55), square_loop(1, 30., 0., 4.55) } };
    const PerimeterGeneratorArachneExtrusions ordered = order_arachne_walls(insets, true);
    ASSERT_EQ(ordered.size(), 4u);
    auto position = [&](const ExtrusionLine *line) {
        return std::find_if(ordered.begin(), ordered.end(), [&](const auto &e) { return e.extrusion == line; }) -
               ordered.begin();
    };
    EXPECT_LT(position(&insets[0][0]), position(&insets[1][1]));
    EXPECT_LT(position(&insets[0][1]), position(&insets[1][0]));
    // The nearest free line follows: after island B's outer wall comes its own inner wall.
    EXPECT_EQ(ordered[0].extrusion, &insets[0][0]);
    EXPECT_EQ(ordered[1].extrusion, &insets[1][1]);
}

TEST(ArachneWallOrder, OddLineFollowsTheWallItTouchesAndOpenLinesComeFirst)
{
    // Inner to outer: the odd middle line still waits for the even wall of
    // the inset below it that it touches.
    std::vector<VariableWidthLines> insets{ { square_loop(0, 0., 0., 5., true) },
                                            { open_line(1, true, -4.55, -4.55, 4.55, -4.55) } };
    PerimeterGeneratorArachneExtrusions ordered = order_arachne_walls(insets, false);
    EXPECT_EQ(insets_of(ordered), (std::vector<size_t>{ 0, 1 }));

    // Free lines: the nearest start wins; at equal distance an open line goes
    // before a loop, whatever the table order.
    std::vector<VariableWidthLines> apart{ { square_loop(0, 0., 0., 1., true), open_line(0, false, -1., 1., -20., 1.) } };
    ordered = order_arachne_walls(apart, true);
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_FALSE(ordered[0].extrusion->closed);
}

TEST(ArachneWallOrder, LinesWithoutJunctionsAndEmptyInsetsAreHarmless)
{
    std::vector<VariableWidthLines> none;
    EXPECT_TRUE(order_arachne_walls(none, true).empty());

    std::vector<VariableWidthLines> insets{ {}, { ExtrusionLine(1, false), square_loop(1, 0., 0., 3.) }, {} };
    const PerimeterGeneratorArachneExtrusions ordered = order_arachne_walls(insets, true);
    EXPECT_EQ(ordered.size(), 2u);
}

TEST(ArachneWallOrder, InnerOuterInnerRewriteOfEachRun)
{
    struct Case
    {
        std::vector<size_t> in, out;
    };
    const std::vector<Case> cases{
        { { 0, 1, 2 }, { 2, 0, 1 } },
        { { 0, 1, 2, 3 }, { 3, 2, 0, 1 } },
        { { 0, 1 }, { 0, 1 } },                      // no second inset: untouched
        { { 0, 1, 2, 0, 1, 2 }, { 2, 0, 1, 2, 0, 1 } }, // each island on its own
        { { 0, 1, 0, 1, 2 }, { 0, 1, 2, 0, 1 } },
        { { 1, 2, 0, 1, 2 }, { 2, 1, 2, 0, 1 } },    // the run starts at the first line
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        std::vector<ExtrusionLine> lines;
        for (size_t i = 0; i < c.in.size(); ++i)
            lines.push_back(square_loop(c.in[i], 0., 0., 5. - 0.45 * double(c.in[i])));
        PerimeterGeneratorArachneExtrusions ordered;
        for (ExtrusionLine &l : lines)
            ordered.push_back({ &l, false });
        rewrite_inner_outer_inner(ordered);
        EXPECT_EQ(insets_of(ordered), c.out);
        // Nothing lost or doubled.
        std::vector<const ExtrusionLine *> seen;
        for (const auto &e : ordered)
            seen.push_back(e.extrusion);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    }
}

TEST(ArachneWallOrder, ProximityGroupsEachOuterWallWithItsOwnInnerWalls)
{
    // Two islands 30 mm apart, their lines interleaved.
    std::vector<ExtrusionLine> lines{ square_loop(0, 0., 0., 5., true),  square_loop(0, 30., 0., 5., true),
                                      square_loop(1, 30., 0., 4.55),     square_loop(1, 0., 0., 4.55),
                                      square_loop(2, 0., 0., 4.1),       square_loop(2, 30., 0., 4.1) };
    PerimeterGeneratorArachneExtrusions in;
    for (ExtrusionLine &l : lines)
        in.push_back({ &l, l.is_contour() });
    const PerimeterGeneratorArachneExtrusions out = reorderPerimetersByProximity(in, mm(0.7), mm(0.45));
    const std::vector<const ExtrusionLine *> expected{ &lines[0], &lines[3], &lines[4], &lines[1], &lines[2], &lines[5] };
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i].extrusion, expected[i]) << i;

    // Out of reach of every threshold: nothing is grouped, all come back in order.
    const PerimeterGeneratorArachneExtrusions apart = reorderPerimetersByProximity(in, 10, 10);
    ASSERT_EQ(apart.size(), in.size());
    EXPECT_EQ(apart[0].extrusion, &lines[0]);
    EXPECT_EQ(apart[1].extrusion, &lines[1]);
}

TEST(ArachneWallOrder, LongestFirstInsetWallEndsItsGroup)
{
    // Two first-inset lines beside one outer wall: the longer one goes last.
    std::vector<ExtrusionLine> lines{ square_loop(0, 0., 0., 5., true), open_line(1, false, -4.55, -4.55, 4.55, -4.55),
                                      open_line(1, false, -4.55, 4.55, 0., 4.55) };
    PerimeterGeneratorArachneExtrusions in;
    for (ExtrusionLine &l : lines)
        in.push_back({ &l, l.is_contour() });
    const PerimeterGeneratorArachneExtrusions out = reorderPerimetersByProximity(in, mm(0.7), mm(0.45));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].extrusion, &lines[0]);
    EXPECT_EQ(out[2].extrusion, &lines[1]);
}

TEST(ArachneWallOrder, TouchingSearchUsesTheThresholdOfTheSearchingLine)
{
    std::vector<ExtrusionLine> lines{ square_loop(0, 0., 0., 5., true), square_loop(1, 0., 0., 4.4),
                                      ExtrusionLine(1, false), square_loop(2, 0., 0., 3.9), square_loop(1, 0., 0., 3.4) };
    PerimeterGeneratorArachneExtrusions in;
    for (ExtrusionLine &l : lines)
        in.push_back({ &l, l.is_contour() });
    // The outer wall searches with the external threshold (0.6 mm reaches the
    // loop 0.6 mm in, not the one 1.6 mm in); the empty line never counts.
    EXPECT_EQ(findAllTouchingPerimeters(in, { 0 }, mm(0.6), mm(0.1), 1), (std::vector<int>{ 1 }));
    EXPECT_TRUE(findAllTouchingPerimeters(in, { 0 }, mm(0.5), mm(5.), 1).empty());
    // An inner wall searches with the internal threshold; its own set is excluded.
    EXPECT_EQ(findAllTouchingPerimeters(in, { 3 }, mm(0.1), mm(0.5), 1), (std::vector<int>{ 1, 4 }));
    EXPECT_TRUE(findAllTouchingPerimeters(in, { 1, 4 }, mm(5.), mm(5.), 0).empty()) << "inset 0 is never collected";
    EXPECT_TRUE(findAllTouchingPerimeters(in, { 2 }, mm(5.), mm(5.), 1).empty());
}

TEST(ArachneWallOrder, ContoursOfOuterWallsComeToTheFrontInOrder)
{
    std::vector<ExtrusionLine> lines{ square_loop(1, 0., 0., 4.), square_loop(0, 0., 0., 1., false) /* a hole */,
                                      square_loop(0, 0., 0., 5., true), square_loop(2, 0., 0., 3.),
                                      square_loop(0, 20., 0., 5., true) };
    PerimeterGeneratorArachneExtrusions ordered;
    for (ExtrusionLine &l : lines)
        ordered.push_back({ &l, l.is_contour() });
    bringContoursToFront(ordered);
    const std::vector<const ExtrusionLine *> expected{ &lines[2], &lines[4], &lines[0], &lines[1], &lines[3] };
    for (size_t i = 0; i < ordered.size(); ++i)
        EXPECT_EQ(ordered[i].extrusion, expected[i]) << i;
    EXPECT_EQ(Arachne::to_points(lines[0]).size(), lines[0].junctions.size());
    EXPECT_EQ(Arachne::to_points(lines[0]).back(), lines[0].junctions.back().position);
}

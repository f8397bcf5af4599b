#include <gtest/gtest.h>

#include <vector>

#include "core/perimeters/arachne/PolylineStitcher.hpp"
#include "core/perimeters/arachne/RegionOrder.hpp"

using namespace Kerfa;
using namespace Kerfa::Arachne;

namespace {

constexpr coord_t mm = 1000000;
constexpr coord_t max_stitch = 100000;
constexpr coord_t snap = 10000;

ExtrusionLine piece(const Points &points, bool odd = false, size_t inset = 0, coord_t width = 400000)
{
    ExtrusionLine line(inset, odd);
    for (const Point &p : points)
        line.junctions.emplace_back(p, width, inset);
    return line;
}

Points positions(const ExtrusionLine &line)
{
    Points out;
    for (const ExtrusionJunction &j : line.junctions)
        out.push_back(j.position);
    return out;
}

struct Stitched
{
    VariableWidthLines lines, loops;
};

Stitched stitch(const VariableWidthLines &input)
{
    Stitched out;
    ExtrusionLineStitcher::stitch(input, out.lines, out.loops, max_stitch, snap);
    return out;
}

} // namespace

TEST(PolylineStitcher, EvenPiecesJoinInTheirOwnDirection)
{
    const ExtrusionLine a = piece({{0, 0}, {mm, 0}}), b = piece({{mm, 0}, {2 * mm, 0}}), c = piece({{2 * mm, 0}, {3 * mm, 0}});
    const Points whole{{0, 0}, {mm, 0}, {2 * mm, 0}, {3 * mm, 0}};
    for (const VariableWidthLines &input : {VariableWidthLines{a, b, c}, VariableWidthLines{b, c, a}, VariableWidthLines{c, a, b}}) {
        const Stitched s = stitch(input);
        ASSERT_EQ(s.lines.size(), 1u);
        EXPECT_TRUE(s.loops.empty());
        EXPECT_EQ(positions(s.lines[0]), whole);
    }

    // An even piece meeting the chain end to end would have to run backwards.
    const Stitched s = stitch({a, piece({{2 * mm, 0}, {mm, 0}})});
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(positions(s.lines[0]), Points({{0, 0}, {mm, 0}}));
    EXPECT_EQ(positions(s.lines[1]), Points({{2 * mm, 0}, {mm, 0}}));
}

TEST(PolylineStitcher, OddPiecesMayRunBackward)
{
    const Stitched s = stitch({piece({{0, 0}, {mm, 0}}, true), piece({{2 * mm, 0}, {mm, 0}}, true)});
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_TRUE(s.lines[0].odd);
    // The chain keeps the order of its last (reverse) pass.
    EXPECT_EQ(positions(s.lines[0]), Points({{2 * mm, 0}, {mm, 0}, {0, 0}}));

    // Even and odd pieces never join.
    const Stitched mixed = stitch({piece({{0, 0}, {mm, 0}}), piece({{mm, 0}, {2 * mm, 0}}, true)});
    EXPECT_EQ(mixed.lines.size(), 2u);
}

TEST(PolylineStitcher, LoopsCloseOnlyWhenLongEnough)
{
    auto square = [](coord_t side) {
        return VariableWidthLines{piece({{0, 0}, {side, 0}}), piece({{side, 0}, {side, side}}),
                                  piece({{side, side}, {0, side}}), piece({{0, side}, {0, 0}})};
    };
    const Stitched big = stitch(square(mm));
    EXPECT_TRUE(big.lines.empty());
    ASSERT_EQ(big.loops.size(), 1u);
    EXPECT_EQ(positions(big.loops[0]), Points({{0, 0}, {mm, 0}, {mm, mm}, {0, mm}, {0, 0}}));

    // 4 x 20 um is below three stitch distances: the loop stays open.
    const Stitched small = stitch(square(20000));
    EXPECT_TRUE(small.loops.empty());
    ASSERT_EQ(small.lines.size(), 1u);
    EXPECT_EQ(small.lines[0].size(), 5u);
}

TEST(PolylineStitcher, SnapsCloseEndsAndSkipsEmptyPieces)
{
    struct Case
    {
        const char *what;
        coord_t gap;
        size_t junctions;
    };
    for (const Case &c : {Case{"ends within the snap distance share a junction", 5000, 3},
                          Case{"ends farther apart keep both junctions", 50000, 4},
                          Case{"ends beyond the stitch distance stay apart", 200000, 2}}) {
        const Stitched s = stitch({piece({{0, 0}, {mm, 0}}), ExtrusionLine(0, false), piece({{mm + c.gap, 0}, {2 * mm, 0}})});
        EXPECT_TRUE(s.loops.empty()) << c.what;
        ASSERT_FALSE(s.lines.empty()) << c.what;
        EXPECT_EQ(s.lines[0].size(), c.junctions) << c.what;
        for (const ExtrusionLine &line : s.lines)
            EXPECT_FALSE(line.empty()) << c.what;
    }
    Stitched none = stitch({});
    EXPECT_TRUE(none.lines.empty() && none.loops.empty());
}

TEST(PolylineStitcher, Polygons)
{
    Polygons lines{Polygon(Points{{mm, 0}, {2 * mm, 0}}), Polygon(Points{{0, 0}, {mm, 0}})}, open, closed;
    PolygonStitcher::stitch(lines, open, closed, max_stitch, snap);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(open[0].points.size(), 3u);
}

TEST(RegionOrder, TouchingWallsOfNeighbouringInsets)
{
    auto wall = [](size_t inset, coord_t y, bool odd = false, coord_t width = 450000) {
        return piece({{0, y}, {mm, y}, {2 * mm, y}, {3 * mm, y}}, odd, inset, width);
    };
    const ExtrusionLine outer = wall(0, 0), inner = wall(1, 400000), far_inner = wall(2, 800000);
    const ExtrusionLine odd_inner = wall(1, 400000, true), away = wall(1, 5 * mm);

    struct Case
    {
        const char *what;
        std::vector<const ExtrusionLine *> input;
        bool outer_to_inner;
        std::vector<LineOrderPair> expected;
    };
    const std::vector<Case> cases = {
        {"outer first", {&outer, &inner}, true, {{&outer, &inner}}},
        {"inner first", {&outer, &inner}, false, {{&inner, &outer}}},
        {"insets two apart", {&outer, &far_inner}, true, {}},
        {"too far apart", {&outer, &away}, true, {}},
        {"an odd line follows the outer wall either way", {&outer, &odd_inner}, false, {{&outer, &odd_inner}}},
        {"an odd line next to a higher inset gives nothing", {&odd_inner, &far_inner}, true, {}},
        {"three insets chain", {&far_inner, &inner, &outer}, true, {{&inner, &far_inner}, {&outer, &inner}}},
    };
    for (const Case &c : cases) {
        const LineOrderPairs order = getRegionOrder(c.input, c.outer_to_inner);
        EXPECT_EQ(std::vector<LineOrderPair>(order.begin(), order.end()), c.expected) << c.what;
    }

    const ExtrusionLine zero_a = wall(0, 0, false, 0), zero_b = wall(1, 0, false, 0);
    EXPECT_TRUE(getRegionOrder({&zero_a, &zero_b}, true).empty());
    EXPECT_TRUE(getRegionOrder({}, true).empty());
}

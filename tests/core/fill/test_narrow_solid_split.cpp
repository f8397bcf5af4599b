#include "FillTestShapes.hpp"

#include "core/fill/FillGroup.hpp"
#include "core/fill/NarrowSolidSplit.hpp"

#include <gtest/gtest.h>

using namespace FillTest;

namespace {

constexpr double SPACING = 0.45; // mm

ExPolygon box_mm(double x, double y, double w, double h)
{
    return ExPolygon(rect(x, y, x + w, y + h));
}

// An internal solid group whose lines run along x on even layers.
SurfaceFill solid_group(ExPolygons areas, InfillPattern pattern = ipRectilinear)
{
    SurfaceFillParams params;
    params.pattern = pattern;
    params.spacing = SPACING;
    params.angle = 0.f;
    params.density = 100.f;
    SurfaceFill fill(params);
    fill.surface = Surface(SurfaceType::InternalSolid, areas.front());
    fill.expolygons = std::move(areas);
    return fill;
}

double mm2(const ExPolygons &areas)
{
    double a = 0.;
    for (const ExPolygon &e : areas)
        a += e.area();
    return a * SCALING_FACTOR * SCALING_FACTOR;
}

struct Split
{
    ExPolygons normal;
    ExPolygons narrow;
};

Split split(size_t layer_id, const SurfaceFill &fill)
{
    Split out;
    split_solid_surface(layer_id, fill, out.normal, out.narrow);
    return out;
}

// A strip 2.5 mm wide and 30 mm long, across the lines of even layers.
ExPolygon strip_along_y()
{
    return box_mm(0, 0, 2.5, 30);
}

} // namespace

TEST(NarrowSolidSplit, OnlyStraightLinePatternsAreSplit)
{
    for (InfillPattern pattern : { ipConcentric, ipGyroid, ipGrid, ipHilbertCurve, ipCrossZag }) {
        SCOPED_TRACE(int(pattern));
        const Split s = split(0, solid_group({ strip_along_y() }, pattern));
        EXPECT_TRUE(s.normal.empty());
        EXPECT_TRUE(s.narrow.empty());
    }
}

TEST(NarrowSolidSplit, ScanDirectionFollowsLayerBlocks)
{
    struct Case
    {
        InfillPattern pattern;
        size_t layer_id;
        uint16_t thickness_layers;
        bool along_y;
        bool narrow;
    };
    const Case cases[] = {
        // Across the lines: narrow everywhere; along them: long lines, nothing narrow.
        { ipRectilinear, 0, 1, true, true },
        { ipRectilinear, 0, 1, false, false },
        // Odd layer blocks turn the lines by 90 degrees...
        { ipRectilinear, 1, 1, true, false },
        { ipRectilinear, 1, 1, false, true },
        { ipMonotonic, 1, 1, true, false },
        { ipMonotonicLine, 3, 1, true, false },
        // ...counted in blocks of the surface's thickness in layers...
        { ipRectilinear, 1, 2, true, true },
        { ipRectilinear, 2, 2, true, false },
        // ...except for aligned rectilinear, which never turns.
        { ipAlignedRectilinear, 1, 1, true, true },
        { ipAlignedRectilinear, 0, 1, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << int(c.pattern) << " layer " << c.layer_id << " along y "
                                        << c.along_y);
        const ExPolygon strip = c.along_y ? strip_along_y() : box_mm(0, 0, 30, 2.5);
        SurfaceFill fill = solid_group({ strip }, c.pattern);
        fill.surface.thickness_layers = c.thickness_layers;
        // The group's own alternate flag takes no part.
        fill.params.alternate_direction = false;
        const Split s = split(c.layer_id, fill);
        if (c.narrow) {
            EXPECT_TRUE(s.normal.empty());
            EXPECT_NEAR(mm2(s.narrow), 75., 0.01);
        } else {
            EXPECT_TRUE(s.normal.empty());
            EXPECT_TRUE(s.narrow.empty());
        }
    }
}

TEST(NarrowSolidSplit, ShortBandsBetweenLongLinesStayNormal)
{
    // Two 12 mm blocks joined by a neck 2.5 mm wide (short lines); the neck is
    // crossed by few lines when short, by many when long.
    struct Case
    {
        double neck_length;
        bool narrow;
    };
    for (const Case &c : { Case { 1.5, false }, Case { 12., true } }) {
        SCOPED_TRACE(c.neck_length);
        const ExPolygons shape = union_ex(ExPolygons { box_mm(0, 0, 12, 12), box_mm(5, 12, 2.5, c.neck_length),
                                                        box_mm(0, 12 + c.neck_length, 12, 12) });
        ASSERT_EQ(shape.size(), 1u);
        const Split s = split(0, solid_group(shape));
        if (!c.narrow) {
            EXPECT_TRUE(s.narrow.empty());
            EXPECT_TRUE(s.normal.empty());
            continue;
        }
        ASSERT_FALSE(s.narrow.empty());
        EXPECT_NEAR(mm2(s.narrow), 2.5 * c.neck_length, 4.);
        // Long lines are never narrow: both blocks stay normal, whole.
        EXPECT_NEAR(mm2(s.normal), 2 * 144., 4.);
        EXPECT_NEAR(mm2(s.normal) + mm2(s.narrow), mm2(shape), 1.);
        const Point neck_middle = P(6.25, 12 + c.neck_length / 2);
        EXPECT_TRUE(std::any_of(s.narrow.begin(), s.narrow.end(), [&](const ExPolygon &e) { return e.contains(neck_middle); }));
        for (const Point &p : { P(6, 6), P(6, 18 + c.neck_length) })
            EXPECT_TRUE(std::any_of(s.normal.begin(), s.normal.end(), [&](const ExPolygon &e) { return e.contains(p); }));
    }
}

TEST(NarrowSolidSplit, ThinPartsAndSlivers)
{
    // A 20 mm block with a fin thinner than one spacing, a sliver of the same
    // width far from it, and a strip about three spacings wide.
    const ExPolygon block = union_ex(ExPolygons { box_mm(0, 0, 20, 20), box_mm(20, 5, 3, 0.3) }).front();
    const ExPolygon sliver = box_mm(40, 5, 3, 0.3);
    const ExPolygon thin_strip = box_mm(60, 0, 20, 1.2);
    const Split s = split(0, solid_group({ block, sliver, thin_strip }));

    // The fin joins the block; the lone sliver and the thin strip are narrow.
    EXPECT_NEAR(mm2(s.narrow), 0.9 + 24., 0.05);
    EXPECT_TRUE(std::any_of(s.normal.begin(), s.normal.end(), [](const ExPolygon &e) { return e.contains(P(21.5, 5.15)); }));
    EXPECT_TRUE(std::any_of(s.narrow.begin(), s.narrow.end(), [](const ExPolygon &e) { return e.contains(P(41.5, 5.15)); }));
    EXPECT_TRUE(std::any_of(s.narrow.begin(), s.narrow.end(), [](const ExPolygon &e) { return e.contains(P(70, 0.6)); }));
    EXPECT_NEAR(mm2(s.normal), 400. + 0.9, 0.5);
}

TEST(NarrowSolidSplit, RemovalRules)
{
    const auto long_line = Line(Point(0, 0), Point(0, coord_t(narrow_split_long_line())));
    const auto short_line = Line(Point(0, 0), Point(0, coord_t(narrow_split_long_line()) - 1));
    LineNode anchored_prev(short_line), plain_prev(short_line), kept_next(short_line), removed_next(short_line);
    anchored_prev.is_anchored = true;
    removed_next.is_removed = true;

    struct Case
    {
        const char *what;
        bool is_long;
        int32_t short_count;
        std::vector<LineNode *> prev;
        std::vector<LineNode *> next;
        bool removable;
    };
    const Case cases[] = {
        { "long line, long chain", true, 9, {}, {}, false },
        { "chain of six short lines", false, 6, { &anchored_prev }, { &kept_next }, true },
        { "five short lines, next kept", false, 5, {}, { &kept_next }, false },
        { "isolated end", false, 1, {}, {}, true },
        { "end after plain node", false, 2, { &plain_prev }, { &removed_next }, true },
        { "end after anchored node", false, 2, { &plain_prev, &anchored_prev }, { &removed_next }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LineNode node(c.is_long ? long_line : short_line);
        node.short_count = c.short_count;
        node.prev_nodes = c.prev;
        node.next_nodes = c.next;
        EXPECT_EQ(can_line_note_be_removed(node), c.removable);
    }
}

TEST(NarrowSolidSplit, RemovalSpreadsLeftUntilAnchoredOrLong)
{
    // Chain a <- b <- c <- d (d removed): c and b follow; a has an anchored
    // node before it, so it and everything before stay. A long node never goes.
    const auto short_line = Line(Point(0, 0), Point(0, 1000));
    const auto long_line = Line(Point(0, 0), Point(0, coord_t(narrow_split_long_line()) + 1));
    LineNode anchor(short_line), a(short_line), b(short_line), c(short_line), d(short_line), l(long_line);
    anchor.is_anchored = true;
    auto link = [](LineNode &left, LineNode &right) {
        left.next_nodes.push_back(&right);
        right.prev_nodes.push_back(&left);
    };
    link(anchor, b);
    link(a, b);
    link(b, c);
    link(l, c);
    link(c, d);
    d.is_removed = true;
    propagate_line_node_remove(d);
    EXPECT_TRUE(c.is_removed);
    EXPECT_FALSE(b.is_removed); // anchored neighbour before it
    EXPECT_FALSE(a.is_removed);
    EXPECT_FALSE(anchor.is_removed);
    EXPECT_FALSE(l.is_removed);
}

TEST(NarrowSolidSplit, SquareAcrossTheLinesLosesOnlyBitsOfItsRim)
{
    // Lines at 45 degrees over a 10 mm square stay half a spacing off the
    // outline and cannot reach into the corner tips: a little of the rim is
    // narrow, the square itself keeps its lines.
    SurfaceFill fill = solid_group({ box_mm(0, 0, 10, 10) });
    fill.params.angle = float(M_PI / 4.);
    const Split s = split(0, fill);
    ASSERT_FALSE(s.narrow.empty());
    EXPECT_LT(mm2(s.narrow), 3.);
    EXPECT_GT(mm2(s.normal), 95.);
    EXPECT_TRUE(intersection_ex(s.narrow, offset_ex(box_mm(0, 0, 10, 10), -float(scale_(2.)))).empty());
    EXPECT_TRUE(std::any_of(s.normal.begin(), s.normal.end(), [](const ExPolygon &e) { return e.contains(P(5, 5)); }));
}

// Mitred offsets of whole regions: the same regions as the outline-by-outline
// offsets, on curved, scalloped, holed, thin and spiky shapes, with fewer
// raw points at corners that turn against the offset.

#include "core/geometry/ClipperFixtures.hpp"
#include "core/geometry/clipping/OutlineOffset.hpp"
#include "support/Validity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

using namespace Kerfa;
using namespace Kerfa::test;

namespace {

constexpr coord_t mm = 1000000;

Polygon circle(double cx, double cy, double r, int n)
{
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 2. * std::numbers::pi * i / n;
        p.points.emplace_back(coord_t(std::lround(cx + r * std::cos(a))), coord_t(std::lround(cy + r * std::sin(a))));
    }
    return p;
}

// A star of `n` sharp spikes: mitres past the limit get squared off.
Polygon star(double cx, double cy, double r_out, double r_in, int n)
{
    Polygon p;
    for (int i = 0; i < 2 * n; ++i) {
        const double a = std::numbers::pi * i / n;
        const double r = i % 2 == 0 ? r_out : r_in;
        p.points.emplace_back(coord_t(std::lround(cx + r * std::cos(a))), coord_t(std::lround(cy + r * std::sin(a))));
    }
    return p;
}

// A comb: a bar with narrow teeth and slits, whose reflex corners have edges
// too short for a meeting point when growing.
Polygon comb(int teeth, coord_t tooth, coord_t slit, coord_t depth)
{
    Polygon p;
    const coord_t pitch = tooth + slit;
    const coord_t width = teeth * pitch - slit;
    p.points.emplace_back(0, 0);
    p.points.emplace_back(width, 0);
    for (int i = teeth - 1; i >= 0; --i) {
        const coord_t x1 = i * pitch + tooth, x0 = i * pitch;
        p.points.emplace_back(x1, depth + mm);
        p.points.emplace_back(x0, depth + mm);
        if (i > 0) {
            p.points.emplace_back(x0, mm);
            p.points.emplace_back(x0 - slit, mm);
        }
    }
    return p;
}

struct Shape
{
    std::string name;
    ExPolygons  regions;
};

std::vector<Shape> shapes()
{
    std::vector<Shape> out;
    out.push_back({ "circle", { ExPolygon(circle(0, 0, 3. * mm, 100)) } });
    // Overlapping many-sided circles, as tree branches are drawn.
    Polygons circles;
    for (int i = 0; i < 6; ++i)
        circles.push_back(circle(1.7 * mm * i, 0.6 * mm * (i % 3), 1.5 * mm, 100));
    out.push_back({ "branches", union_ex(circles) });
    ExPolygon holed(square(0, 0, 10 * mm));
    holed.holes.push_back(hole(2 * mm, 2 * mm, 3 * mm));
    Polygon round_hole = circle(7.5 * mm, 7.5 * mm, 1.2 * mm, 60);
    round_hole.make_clockwise();
    holed.holes.push_back(round_hole);
    out.push_back({ "square with holes", { holed } });
    // A thin bar that vanishes when shrunk, joining two blocks.
    out.push_back({ "dumbbell", union_ex(Polygons { square(0, 0, 4 * mm), square(4 * mm, 1900000, 8 * mm, 2100000), square(8 * mm, 0, 4 * mm) }) });
    out.push_back({ "star", { ExPolygon(star(0, 0, 4. * mm, 1. * mm, 7)) } });
    out.push_back({ "comb", { ExPolygon(comb(12, 300000, 150000, 2 * mm)) } });
    return out;
}

double area(const ExPolygons &e)
{
    double a = 0;
    for (const ExPolygon &x : e)
        a += x.area();
    return a;
}

double perimeter(const ExPolygons &e)
{
    double l = 0;
    for (const ExPolygon &x : e) {
        l += x.contour.length();
        for (const Polygon &h : x.holes)
            l += h.length();
    }
    return l;
}

// Same regions up to a few units of rounding along the outline.
void expect_same_regions(const ExPolygons &got, const ExPolygons &want, const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    EXPECT_EQ(KerfaTest::regions_fault(got), "") << what;
    size_t holes_got = 0, holes_want = 0;
    for (const ExPolygon &e : got)
        holes_got += e.holes.size();
    for (const ExPolygon &e : want)
        holes_want += e.holes.size();
    EXPECT_EQ(holes_got, holes_want) << what;
    const double apart = area(diff_ex(got, want)) + area(diff_ex(want, got));
    EXPECT_LE(apart, 4. * perimeter(want) + 1.) << what;
}

} // namespace

TEST(OutlineOffset, SameRegionsAsOutlineByOutlineOffsets)
{
    const float w = 400000.f;
    struct Op
    {
        const char *name;
        std::function<ExPolygons(const ExPolygons &)> fast, reference;
    };
    const std::vector<Op> ops {
        { "grow", [&](const ExPolygons &e) { return offset_regions_ex(e, 0.5f * w); },
          [&](const ExPolygons &e) { return offset_ex(e, 0.5f * w, ClipperLib::jtMiter, 3.); } },
        { "shrink", [&](const ExPolygons &e) { return offset_regions_ex(e, -1.5f * w); },
          [&](const ExPolygons &e) { return offset_ex(e, -1.5f * w, ClipperLib::jtMiter, 3.); } },
        { "shrink then grow", [&](const ExPolygons &e) { return offset2_regions_ex(e, -1.5f * w, 0.5f * w); },
          [&](const ExPolygons &e) { return offset2_ex(e, -1.5f * w, 0.5f * w, ClipperLib::jtMiter, 3.); } },
        { "grow then shrink", [&](const ExPolygons &e) { return offset2_regions_ex(e, 0.3f * w, -0.8f * w); },
          [&](const ExPolygons &e) { return offset2_ex(e, 0.3f * w, -0.8f * w, ClipperLib::jtMiter, 3.); } },
        { "closing", [&](const ExPolygons &e) { return closing_regions_ex(to_polygons(e), 100.f, 100.f + 0.5f * w); },
          [&](const ExPolygons &e) { return closing_ex(to_polygons(e), 100.f, 100.f + 0.5f * w, ClipperLib::jtMiter, 3.); } },
        { "outlines", [&](const ExPolygons &e) { return union_ex(offset_outlines(to_polygons(e), -w, 1.2)); },
          [&](const ExPolygons &e) { return offset_ex(e, -w, ClipperLib::jtMiter, 1.2); } },
    };
    for (const Shape &shape : shapes())
        for (const Op &op : ops)
            expect_same_regions(op.fast(shape.regions), op.reference(shape.regions), shape.name + ", " + op.name);
}

TEST(OutlineOffset, ShrunkToNothingOrNothingGiven)
{
    EXPECT_TRUE(offset_regions_ex({ ExPolygon(square(0, 0, mm)) }, -0.6f * float(mm)).empty());
    EXPECT_TRUE(offset2_regions_ex({ ExPolygon(square(0, 0, mm)) }, -0.6f * float(mm), 0.5f * float(mm)).empty());
    EXPECT_TRUE(closing_regions_ex({}, 100.f, 200.f).empty());
    EXPECT_TRUE(offset_outlines({}, 100.f).empty());
    Points out, scratch;
    for (const Points &degenerate : { Points {}, Points { Point(0, 0), Point(5, 5) }, Points { Point(0, 0), Point(0, 0), Point(9, 9), Point(0, 0) } }) {
        offset_outline_mitred(degenerate, 100., 3., out, scratch);
        EXPECT_TRUE(out.empty());
    }
}

TEST(OutlineOffset, OnePointPerCornerWhereShiftedEdgesMeet)
{
    // Shrinking a many-sided circle turns every corner against the offset:
    // one meeting point each, where the library's offsetter makes three.
    const Polygon c = circle(0, 0, 3. * mm, 100);
    Points out, scratch;
    offset_outline_mitred(c.points, -0.6 * mm, 3., out, scratch);
    ASSERT_EQ(out.size(), c.points.size());
    for (const Point &p : out)
        EXPECT_NEAR(p.cast<double>().norm(), 2.4 * mm, 0.002 * mm);
    // The same corner with edges too short for the meeting point keeps the
    // three points (out, back to the corner, out again).
    const Points notch { Point(0, 0), Point(10 * mm, 0), Point(10 * mm, 10 * mm), Point(5 * mm + 1000, 10 * mm), Point(5 * mm, 10 * mm - 1000),
                         Point(5 * mm - 1000, 10 * mm), Point(0, 10 * mm) };
    offset_outline_mitred(notch, -0.5 * mm, 3., out, scratch);
    EXPECT_NE(std::find(out.begin(), out.end(), Point(5 * mm + 1000, 10 * mm)), out.end());
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/perimeters/arachne/OutlineCleanup.hpp"

using namespace Kerfa;
using namespace Kerfa::Arachne;

namespace {

constexpr coord_t mm = 1000000;

Polygon rect(coord_t x0, coord_t y0, coord_t x1, coord_t y1) { return Polygon(Points{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}); }
Polygon reversed(Polygon p)
{
    std::reverse(p.points.begin(), p.points.end());
    return p;
}

using i128 = __int128;
int orient(const Point &a, const Point &b, const Point &c)
{
    const i128 v = i128(b.x() - a.x()) * (c.y() - a.y()) - i128(b.y() - a.y()) * (c.x() - a.x());
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}
bool on_segment(const Point &a, const Point &b, const Point &p)
{
    return orient(a, b, p) == 0 && std::min(a.x(), b.x()) <= p.x() && p.x() <= std::max(a.x(), b.x()) &&
           std::min(a.y(), b.y()) <= p.y() && p.y() <= std::max(a.y(), b.y());
}

// What the skeleton needs of cleaned outlines: closed rings of at least three
// distinct consecutive points with an area, no two edges crossing or running
// along each other (touching at a shared vertex is allowed), and every hole
// (clockwise) inside some outline (counter-clockwise).
::testing::AssertionResult IsCleanOutline(const Polygons &polygons)
{
    struct Edge { Point a, b; size_t poly, idx; };
    std::vector<Edge> edges;
    for (size_t i = 0; i < polygons.size(); ++i) {
        const Points &p = polygons[i].points;
        if (p.size() < 3)
            return ::testing::AssertionFailure() << "polygon " << i << " has " << p.size() << " points";
        if (polygons[i].area() == 0)
            return ::testing::AssertionFailure() << "polygon " << i << " has no area";
        for (size_t k = 0; k < p.size(); ++k) {
            if (p[k] == p[(k + 1) % p.size()])
                return ::testing::AssertionFailure() << "polygon " << i << " repeats point " << k;
            edges.push_back({p[k], p[(k + 1) % p.size()], i, k});
        }
        if (polygons[i].area() < 0) {
            bool inside = false;
            for (const Polygon &outer : polygons)
                inside |= outer.area() > 0 && contains(outer, p.front(), true);
            if (!inside)
                return ::testing::AssertionFailure() << "hole " << i << " lies in no outline";
        }
    }
    for (size_t e = 0; e < edges.size(); ++e)
        for (size_t f = e + 1; f < edges.size(); ++f) {
            const Edge &E = edges[e], &F = edges[f];
            const int o1 = orient(E.a, E.b, F.a), o2 = orient(E.a, E.b, F.b);
            const int o3 = orient(F.a, F.b, E.a), o4 = orient(F.a, F.b, E.b);
            if (o1 * o2 < 0 && o3 * o4 < 0)
                return ::testing::AssertionFailure() << "edge " << E.idx << " of polygon " << E.poly << " crosses edge "
                                                     << F.idx << " of polygon " << F.poly;
            // An end lying on the other edge away from its ends: touching or overlapping.
            for (const Point &p : {F.a, F.b})
                if (p != E.a && p != E.b && on_segment(E.a, E.b, p))
                    return ::testing::AssertionFailure() << "a vertex of polygon " << F.poly << " lies on edge " << E.idx
                                                         << " of polygon " << E.poly;
            for (const Point &p : {E.a, E.b})
                if (p != F.a && p != F.b && on_segment(F.a, F.b, p))
                    return ::testing::AssertionFailure() << "a vertex of polygon " << E.poly << " lies on edge " << F.idx
                                                         << " of polygon " << F.poly;
        }
    return ::testing::AssertionSuccess();
}

double total_area(const Polygons &polygons)
{
    double a = 0;
    for (const Polygon &p : polygons)
        a += p.area();
    return a;
}

// The clean-up sequence the wall generator runs before building the skeleton.
void clean_as_walls(Polygons &polygons)
{
    polygons = offset(offset(offset(polygons, -12499.f), 24998.f), -12499.f);
    simplify(polygons, 500000, 25000);
    fixSelfIntersections(12499, polygons);
    removeDegenerateVerts(polygons);
    removeColinearEdges(polygons, 0.005);
    fixSelfIntersections(12499, polygons);
    removeDegenerateVerts(polygons);
    removeSmallAreas(polygons, double(400000) * 400000, false);
}

} // namespace

TEST(OutlineCleanup, SimplifyDropsPointsThatAddLittle)
{
    struct Case
    {
        const char *what;
        Points input;
        Points expected;
    };
    const std::vector<Case> cases = {
        {"two points are emptied", {{0, 0}, {mm, 0}}, {}},
        {"a triangle stays even with a short side", {{0, 0}, {mm, 0}, {mm, 1000}}, {{0, 0}, {mm, 0}, {mm, 1000}}},
        {"a point on a side goes", {{0, 0}, {5 * mm, 0}, {10 * mm, 0}, {10 * mm, 10 * mm}, {0, 10 * mm}},
         {{0, 0}, {10 * mm, 0}, {10 * mm, 10 * mm}, {0, 10 * mm}}},
        {"a point 3 um off a side goes", {{0, 0}, {5 * mm, 3000}, {10 * mm, 0}, {10 * mm, 10 * mm}, {0, 10 * mm}},
         {{0, 0}, {10 * mm, 0}, {10 * mm, 10 * mm}, {0, 10 * mm}}},
        {"a repeated point goes", {{0, 0}, {10 * mm, 0}, {10 * mm, 0}, {10 * mm, 10 * mm}, {0, 10 * mm}},
         {{0, 0}, {10 * mm, 0}, {10 * mm, 10 * mm}, {0, 10 * mm}}},
        {"a point 1 mm off a side stays", {{0, 0}, {5 * mm, mm}, {10 * mm, 0}, {10 * mm, 10 * mm}, {0, 10 * mm}},
         {{0, 0}, {5 * mm, mm}, {10 * mm, 0}, {10 * mm, 10 * mm}, {0, 10 * mm}}},
        {"a short bump 20 um high within a long side goes",
         {{0, 0}, {5 * mm, 0}, {5 * mm + 100000, 20000}, {5 * mm + 200000, 0}, {10 * mm, 0}, {10 * mm, 10 * mm}, {0, 10 * mm}},
         {{0, 0}, {5 * mm, 0}, {10 * mm, 0}, {10 * mm, 10 * mm}, {0, 10 * mm}}},
    };
    for (const Case &c : cases) {
        Polygon p(c.input);
        simplify(p, int64_t(500000) * 500000, int64_t(25000) * 25000);
        EXPECT_EQ(p.points, c.expected) << c.what;
    }

    // The list form erases what was emptied and keeps the order of the rest.
    Polygons list{rect(0, 0, mm, mm), Polygon(Points{{0, 0}, {mm, 0}}), rect(2 * mm, 0, 3 * mm, mm)};
    simplify(list, 500000, 25000);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].points, rect(0, 0, mm, mm).points);
    EXPECT_EQ(list[1].points, rect(2 * mm, 0, 3 * mm, mm).points);
}

TEST(OutlineCleanup, RemoveColinearEdges)
{
    struct Case
    {
        const char *what;
        Points input;
        size_t expected_size;
    };
    const std::vector<Case> cases = {
        {"a point in the middle of a side", {{0, 0}, {5 * mm, 0}, {10 * mm, 0}, {10 * mm, 10 * mm}, {0, 10 * mm}}, 4},
        {"a bend of 1 mrad", {{0, 0}, {5 * mm, 5000}, {10 * mm, 0}, {10 * mm, 10 * mm}, {0, 10 * mm}}, 4},
        {"a bend of 0.1 rad stays", {{0, 0}, {5 * mm, 500000}, {10 * mm, 0}, {10 * mm, 10 * mm}, {0, 10 * mm}}, 5},
        {"a spike straight back", {{0, 0}, {10 * mm, 0}, {10 * mm, 5 * mm}, {15 * mm, 5 * mm}, {10 * mm, 5 * mm + 1},
                                   {10 * mm, 10 * mm}, {0, 10 * mm}}, 4},
        {"a triangle is left alone", {{0, 0}, {10 * mm, 0}, {20 * mm, 0}}, 3},
        {"several points along one side", {{0, 0}, {mm, 0}, {2 * mm, 0}, {3 * mm, 0}, {4 * mm, 0}, {4 * mm, 4 * mm}, {0, 4 * mm}}, 4},
    };
    for (const Case &c : cases) {
        Polygon p(c.input);
        removeColinearEdges(p, 0.005);
        EXPECT_EQ(p.points.size(), c.expected_size) << c.what;
        if (c.expected_size == 4) {
            EXPECT_TRUE(IsCleanOutline({p})) << c.what;
        }
    }

    // A polygon whose points all lie on one line is erased by the list form.
    Polygons list{Polygon(Points{{0, 0}, {mm, 0}, {2 * mm, 0}, {3 * mm, 0}}), rect(0, 0, mm, mm)};
    removeColinearEdges(list, 0.005);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].points, rect(0, 0, mm, mm).points);
}

TEST(OutlineCleanup, RemoveDegenerateVerts)
{
    struct Case
    {
        const char *what;
        Points input;
        Points expected;
    };
    const Points square{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    const std::vector<Case> cases = {
        {"a spike out along x and straight back",
         {{0, 0}, {1000, 0}, {1000, 500}, {2000, 500}, {1000, 500}, {1000, 1000}, {0, 1000}},
         {{0, 0}, {1000, 0}, {1000, 500}, {1000, 1000}, {0, 1000}}},
        {"a repeated point", {{0, 0}, {1000, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, square},
        {"a repeated first and last point: the first goes", {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}},
         {{1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}}},
        {"a diagonal spike whose length is no whole number stays",
         {{0, 0}, {1000, 0}, {1000, 500}, {1005, 505}, {1000, 500}, {1000, 1000}, {0, 1000}},
         {{0, 0}, {1000, 0}, {1000, 500}, {1005, 505}, {1000, 500}, {1000, 1000}, {0, 1000}}},
        {"a clean square is untouched", square, square},
    };
    for (const Case &c : cases) {
        Polygons list{Polygon(c.input)};
        removeDegenerateVerts(list);
        ASSERT_EQ(list.size(), 1u) << c.what;
        EXPECT_EQ(list[0].points, c.expected) << c.what;
    }

    // Polygons folded onto a line are erased, the others keep their order.
    Polygons list{Polygon(Points{{0, 0}, {100, 0}, {50, 0}}), Polygon(square), Polygon(Points{{5, 5}, {5, 5}, {5, 5}}),
                  Polygon(Points{{0, 0}, {100, 100}}), rect(2000, 0, 3000, 1000)};
    removeDegenerateVerts(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].points, square);
    EXPECT_EQ(list[1].points, Points({{0, 0}, {100, 100}})) << "unchanged polygons stay even when short";
    EXPECT_EQ(list[2].points, rect(2000, 0, 3000, 1000).points);
}

TEST(OutlineCleanup, RemoveSmallAreas)
{
    const Polygon big = rect(0, 0, 10 * mm, 10 * mm);
    const Polygon hole_in_big = reversed(rect(mm, mm, 2 * mm, 2 * mm));
    const Polygon small = rect(20 * mm, 0, 21 * mm, mm);
    const Polygon hole_in_small = reversed(rect(20 * mm + 100000, 100000, 20 * mm + 200000, 200000));
    const Polygon big2 = rect(30 * mm, 0, 40 * mm, 10 * mm);
    const double min_area = 2. * mm * mm;

    Polygons keep_holes{big, hole_in_big, small, hole_in_small, big2};
    removeSmallAreas(keep_holes, min_area, false);
    ASSERT_EQ(keep_holes.size(), 3u);
    EXPECT_EQ(keep_holes[0].points, big.points);
    EXPECT_EQ(keep_holes[1].points, hole_in_big.points) << "a small hole in a large outline stays";
    EXPECT_EQ(keep_holes[2].points, big2.points);

    Polygons all{big, hole_in_big, small, hole_in_small, big2};
    removeSmallAreas(all, min_area, true);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].points, big.points);
    EXPECT_EQ(all[1].points, big2.points);

    // A small outline at the end of the list, and an outline with no area.
    Polygons tail{big, Polygon(Points{{0, 0}, {mm, 0}, {2 * mm, 0}}), small};
    removeSmallAreas(tail, min_area, false);
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail[0].points, big.points);

    Polygons none;
    removeSmallAreas(none, min_area, false);
    EXPECT_TRUE(none.empty());
}

TEST(OutlineCleanup, LineGridFindsSegmentsNearAPoint)
{
    const Polygons polygons{rect(0, 0, 10 * mm, 10 * mm), rect(20 * mm, 0, 21 * mm, mm)};
    const auto grid = createLocToLineGrid(polygons, 2 * mm);
    // Near the middle of the bottom side only that side's segment is close.
    std::vector<PolygonsPointIndex> near = grid->getNearby(Point(5 * mm, 1000), 12499);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0].path_index, 0u);
    EXPECT_EQ(near[0].point_index, 0u);
    EXPECT_EQ(near[0].p(), Point(0, 0));
    EXPECT_EQ(near[0].next(), Point(10 * mm, 0));
    // Every segment of the small square sits in one cell and is found there.
    near = grid->getNearby(Point(20 * mm + 500000, 500000), 1000);
    EXPECT_EQ(near.size(), 4u);
    for (const PolygonsPointIndex &index : near)
        EXPECT_EQ(index.path_index, 1u);
    EXPECT_TRUE(grid->getNearby(Point(50 * mm, 50 * mm), 1000).empty());
}

TEST(OutlineCleanup, FixSelfIntersections)
{
    // Epsilon 0 only makes the polygons strictly simple: two overlapping
    // squares become their even-odd union.
    Polygons overlap{rect(0, 0, 2 * mm, 2 * mm), rect(mm, mm, 3 * mm, 3 * mm)};
    fixSelfIntersections(0, overlap);
    EXPECT_TRUE(IsCleanOutline(overlap));
    EXPECT_NEAR(total_area(overlap), 6. * mm * mm, 1.);

    // With epsilon 12,499 a point within 6,250 units of another polygon's side
    // moves 6,248 further out, perpendicular to the side, towards the side its
    // successor lies on: from 1,000 to 7,248 units away.
    Polygons close{rect(0, 0, 10 * mm, 10 * mm), Polygon(Points{{5 * mm, -1000}, {4 * mm, -2 * mm}, {6 * mm, -2 * mm}})};
    fixSelfIntersections(12499, close);
    ASSERT_EQ(close.size(), 2u);
    EXPECT_TRUE(IsCleanOutline(close));
    bool moved = false;
    for (const Polygon &p : close)
        for (const Point &pt : p.points)
            moved |= pt == Point(5 * mm, -7248);
    EXPECT_TRUE(moved);

    // A bow-tie crossing itself comes out as two triangles meeting at a point.
    Polygons bowtie{Polygon(Points{{0, 0}, {10 * mm, 10 * mm}, {10 * mm, 0}, {0, 10 * mm}})};
    ASSERT_FALSE(IsCleanOutline(bowtie));
    fixSelfIntersections(12499, bowtie);
    EXPECT_TRUE(IsCleanOutline(bowtie));
    EXPECT_EQ(bowtie.size(), 2u);
}

// Outlines with near-collinear, touching and tiny features come out of the
// whole clean-up sequence valid for the skeleton.
TEST(OutlineCleanup, CleanUpSequenceLeavesValidOutlines)
{
    struct Case
    {
        const char *what;
        Polygons input;
    };
    const std::vector<Case> cases = {
        {"square with near-collinear points",
         {Polygon(Points{{0, 0}, {3 * mm, 2}, {6 * mm, -3}, {10 * mm, 0}, {10 * mm, 5 * mm}, {10 * mm + 4, 7 * mm},
                         {10 * mm, 10 * mm}, {0, 10 * mm}})}},
        {"ring", {rect(0, 0, 10 * mm, 10 * mm), reversed(rect(2 * mm, 2 * mm, 8 * mm, 8 * mm))}},
        {"hole touching the outline at a corner", {rect(0, 0, 10 * mm, 10 * mm), reversed(rect(0, 0, 5 * mm, 5 * mm))}},
        {"two squares touching at a corner", {rect(0, 0, 5 * mm, 5 * mm), rect(5 * mm, 5 * mm, 10 * mm, 10 * mm)}},
        {"U whose arm nearly touches its base",
         {Polygon(Points{{0, 0}, {10 * mm, 0}, {10 * mm, 10 * mm}, {2 * mm, 10 * mm}, {2 * mm, 2 * mm + 3000}, {8 * mm, 2 * mm + 3000},
                         {8 * mm, 8 * mm}, {4 * mm, 8 * mm}, {4 * mm, 2 * mm + 1000}, {0, 2 * mm}})}},
        {"self-touching outline: a notch whose tip touches the far side",
         {Polygon(Points{{0, 0}, {10 * mm, 0}, {10 * mm, 10 * mm}, {6 * mm, 10 * mm}, {5 * mm, 0 + 0}, {4 * mm, 10 * mm}, {0, 10 * mm}})}},
        {"tiny polygons next to a real one",
         {rect(0, 0, 10 * mm, 10 * mm), rect(20 * mm, 0, 20 * mm + 10, 10), rect(30 * mm, 0, 30 * mm + 100000, 100000)}},
        {"zig-zag with short segments",
         {Polygon(Points{{0, 0}, {mm, 0}, {mm + 10000, 5000}, {mm + 20000, 0}, {mm + 30000, 5000}, {mm + 40000, 0},
                         {5 * mm, 0}, {5 * mm, 5 * mm}, {0, 5 * mm}})}},
    };
    for (const Case &c : cases) {
        Polygons polygons = c.input;
        clean_as_walls(polygons);
        EXPECT_FALSE(polygons.empty()) << c.what;
        EXPECT_TRUE(IsCleanOutline(polygons)) << c.what;
        // The clean-up moves the outline by hundredths of a millimetre at most.
        const double before = std::abs(total_area(union_(c.input)));
        EXPECT_NEAR(total_area(polygons), before, 0.02 * before) << c.what;
    }
}

// Random outlines, fixed seed: stars with jittered radii and near-duplicate
// points, and polygons crossing themselves.
TEST(OutlineCleanup, RandomOutlinesComeOutValid)
{
    std::mt19937_64 rng(20261217);
    std::uniform_int_distribution<int> count(5, 40);
    std::uniform_real_distribution<double> unit(0., 1.);
    for (int round = 0; round < 300; ++round) {
        Polygons input;
        const int n = count(rng);
        Polygon p;
        if (round % 2 == 0) {
            for (int i = 0; i < n; ++i) {
                const double a = 2. * M_PI * i / n, r = (1. + 4. * unit(rng)) * mm;
                p.points.emplace_back(coord_t(r * std::cos(a)), coord_t(r * std::sin(a)));
                if (unit(rng) < 0.2) // a near-duplicate point
                    p.points.emplace_back(p.points.back() + Point(coord_t(unit(rng) * 3000), coord_t(unit(rng) * 3000)));
            }
        } else {
            for (int i = 0; i < n; ++i)
                p.points.emplace_back(coord_t(unit(rng) * 5 * mm), coord_t(unit(rng) * 5 * mm));
        }
        input.push_back(p);
        Polygons polygons = input;
        clean_as_walls(polygons);
        EXPECT_TRUE(IsCleanOutline(polygons)) << "round " << round;
    }
}

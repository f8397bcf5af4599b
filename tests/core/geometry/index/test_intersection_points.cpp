#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "core/geometry/index/IntersectionPoints.hpp"

using namespace Kerfa;

namespace {

using Record = std::tuple<uint32_t, uint32_t, double, double>;

Record as_tuple(const IntersectionLines &r) { return { r.first_line_index, r.second_line_index, r.point.x(), r.point.y() }; }

std::vector<Record> as_tuples(const IntersectionsLines &v)
{
    std::vector<Record> out;
    for (const IntersectionLines &r : v)
        out.push_back(as_tuple(r));
    return out;
}

// Every pair (i, k >= i + 2) without a shared end point, tested directly.
std::vector<Record> brute_force(const Lines &lines)
{
    std::vector<Record> out;
    if (lines.size() < 3)
        return out;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        for (size_t k = i + 2; k < lines.size(); ++k) {
            const Line &l = lines[i], &o = lines[k];
            if (l.a == o.a || l.a == o.b || l.b == o.a || l.b == o.b)
                continue;
            // Exact orientation tests on integers decide the crossing.
            auto orient = [](const Point &p, const Point &q, const Point &r) {
                const __int128 v = __int128(q.x() - p.x()) * (r.y() - p.y()) - __int128(q.y() - p.y()) * (r.x() - p.x());
                return v > 0 ? 1 : (v < 0 ? -1 : 0);
            };
            const int d1 = orient(o.a, o.b, l.a), d2 = orient(o.a, o.b, l.b);
            const int d3 = orient(l.a, l.b, o.a), d4 = orient(l.a, l.b, o.b);
            if (d1 == 0 && d2 == 0)
                continue; // collinear: never a crossing
            if (d1 * d2 > 0 || d3 * d4 > 0)
                continue;
            const Eigen::Vector2d u = (l.b - l.a).cast<double>(), s = (o.b - o.a).cast<double>();
            const Eigen::Vector2d w = (l.a - o.a).cast<double>();
            const double t = (s.x() * w.y() - s.y() * w.x()) / (u.x() * s.y() - u.y() * s.x());
            const Eigen::Vector2d p = l.a.cast<double>() + t * u;
            out.emplace_back(uint32_t(i), uint32_t(k), double(coord_t(p.x())), double(coord_t(p.y())));
        }
    return out;
}

} // namespace

TEST(IntersectionPoints, SquareAndBowTie)
{
    const Polygon square({ { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } });
    EXPECT_TRUE(get_intersections(square).empty());

    const Polygon bow_tie({ { 0, 0 }, { 10, 0 }, { 0, 10 }, { 10, 10 } });
    EXPECT_EQ(as_tuples(get_intersections(bow_tie)), (std::vector<Record>{ { 1, 3, 5., 5. } }));
    // The same through every polygon form.
    EXPECT_EQ(as_tuples(get_intersections(Polygons{ bow_tie })), (std::vector<Record>{ { 1, 3, 5., 5. } }));
    EXPECT_EQ(as_tuples(get_intersections(ExPolygon(bow_tie))), (std::vector<Record>{ { 1, 3, 5., 5. } }));
    EXPECT_EQ(as_tuples(get_intersections(ExPolygons{ ExPolygon(bow_tie) })), (std::vector<Record>{ { 1, 3, 5., 5. } }));

    // Too few points or lines.
    EXPECT_TRUE(get_intersections(Polygon({ { 0, 0 }, { 10, 10 } })).empty());
    EXPECT_TRUE(get_intersections(Lines{ Line({ 0, 0 }, { 10, 10 }), Line({ 0, 10 }, { 10, 0 }) }).empty());
    EXPECT_TRUE(get_intersections(Lines{}).empty());
}

TEST(IntersectionPoints, LineCases)
{
    const Line far({ 100, 100 }, { 200, 100 });
    struct Case
    {
        const char *name;
        Lines lines;
        std::vector<Record> expected;
    };
    const std::vector<Case> cases = {
        { "truncated toward zero", { Line({ 0, 5 }, { 5, 10 }), far, Line({ 0, 10 }, { 5, 5 }) }, { { 0, 2, 2., 7. } } },
        { "negative truncated toward zero", { Line({ -5, -1 }, { 0, 4 }), far, Line({ -5, 4 }, { 0, -1 }) }, { { 0, 2, -2., 1. } } },
        { "T junction", { Line({ 0, 0 }, { 10, 0 }), far, Line({ 5, 0 }, { 5, 7 }) }, { { 0, 2, 5., 0. } } },
        { "touching at a shared end point", { Line({ 0, 0 }, { 10, 0 }), far, Line({ 10, 0 }, { 5, 7 }), Line({ 0, 0 }, { 3, 5 }) }, {} },
        { "collinear overlap", { Line({ 0, 0 }, { 10, 0 }), far, Line({ 5, 0 }, { 15, 0 }) }, {} },
        { "neighbours in the list", { Line({ 0, 0 }, { 10, 10 }), Line({ 0, 10 }, { 10, 0 }), far }, {} },
        { "zero length", { Line({ 5, 5 }, { 5, 5 }), far, Line({ 0, 0 }, { 10, 10 }) }, {} },
        { "one pair once, from the smaller index",
          { Line({ 0, 0 }, { 10, 10 }), far, Line({ 0, 10 }, { 10, 0 }), Line({ 300, 0 }, { 300, 1 }), Line({ 0, 4 }, { 10, 4 }) },
          { { 0, 2, 5., 5. }, { 0, 4, 4., 4. }, { 2, 4, 6., 4. } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Record> got = as_tuples(get_intersections(c.lines));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected);
    }
}

TEST(IntersectionPoints, ExPolygonEdgesAndHoles)
{
    ExPolygon shape;
    shape.contour = Polygon({ { 0, 0 }, { 100, 0 }, { 0, 100 } });
    shape.holes.push_back(Polygon({ { 10, 10 }, { 10, 20 }, { 20, 10 } }));
    const Lines lines = to_lines(shape);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], Line({ 0, 100 }, { 0, 0 }));
    EXPECT_EQ(lines[3], Line({ 10, 10 }, { 10, 20 }));
    EXPECT_EQ(lines[5], Line({ 20, 10 }, { 10, 10 }));
    EXPECT_TRUE(get_intersections(shape).empty());

    // Short outlines: a lone polygon needs three points, the list forms give
    // every point its edge (a single point one edge onto itself).
    EXPECT_TRUE(to_lines(Polygon({ { 0, 0 }, { 5, 5 } })).empty());
    EXPECT_EQ(to_lines(Polygons{ Polygon({ { 0, 0 }, { 5, 5 } }) }), (Lines{ Line({ 0, 0 }, { 5, 5 }), Line({ 5, 5 }, { 0, 0 }) }));
    EXPECT_EQ(to_lines(Polygons{ Polygon({ { 3, 4 } }) }), (Lines{ Line({ 3, 4 }, { 3, 4 }) }));
    EXPECT_EQ(to_lines(ExPolygon(Polygon({ { 3, 4 } }))), (Lines{ Line({ 3, 4 }, { 3, 4 }) }));
    EXPECT_TRUE(to_lines(ExPolygons{ ExPolygon() }).empty());

    // A hole whose first edge crosses the contour's closing edge: the two are
    // neighbours in the edge list, so only the hole's later edges count.
    ExPolygon crossing;
    crossing.contour = Polygon({ { 0, 0 }, { 100, 0 }, { 0, 100 } });
    crossing.holes.push_back(Polygon({ { -10, 50 }, { 10, 50 }, { 10, 60 }, { -10, 60 } }));
    std::vector<Record> got = as_tuples(get_intersections(crossing));
    EXPECT_EQ(got, (std::vector<Record>{ { 2, 5, 0., 60. } }));
    EXPECT_EQ(got, brute_force(to_lines(crossing)));
}

TEST(IntersectionPoints, RandomSegmentsAgainstBruteForce)
{
    std::mt19937 rng(1234);
    std::uniform_int_distribution<coord_t> coord(-50, 50);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Lines lines;
        const int n = 3 + round * 2;
        for (int i = 0; i < n; ++i)
            lines.emplace_back(Point(coord(rng), coord(rng)), Point(coord(rng), coord(rng)));
        const IntersectionsLines result = get_intersections(lines);
        for (size_t j = 1; j < result.size(); ++j)
            EXPECT_LE(result[j - 1].first_line_index, result[j].first_line_index);
        std::vector<Record> got = as_tuples(result);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, brute_force(lines));

        // The polygon forms walk the same edge lists.
        Polygons polygons(2);
        for (int i = 0; i < n; ++i)
            polygons[size_t(i % 2)].points.emplace_back(coord(rng) * 1000, coord(rng) * 1000);
        got = as_tuples(get_intersections(polygons));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, brute_force(to_lines(polygons)));
    }
}

#include "core/geometry/index/AABBTreeLines.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace Kerfa;
using namespace Kerfa::AABBTreeLines;

namespace {

std::vector<Line> square_lines(coord_t side)
{
    const Points p{Point(0, 0), Point(side, 0), Point(side, side), Point(0, side)};
    std::vector<Line> out;
    for (size_t i = 0; i < p.size(); ++i)
        out.emplace_back(p[i], p[(i + 1) % p.size()]);
    return out;
}

} // namespace

TEST(AABBTreeLines, TreeShape)
{
    const std::vector<Line> one{Line(Point(0, 0), Point(10, 0))};
    EXPECT_EQ(build_aabb_tree_over_indexed_lines(one).nodes().size(), 1u);
    const std::vector<Line> three{Line(Point(0, 0), Point(10, 0)), Line(Point(20, 0), Point(30, 0)), Line(Point(40, 0), Point(50, 0))};
    const auto tree = build_aabb_tree_over_indexed_lines(three);
    ASSERT_EQ(tree.nodes().size(), 7u);
    EXPECT_TRUE(tree.node(0).is_inner());
    EXPECT_TRUE(tree.node(1).is_inner());
    EXPECT_TRUE(tree.node(2).is_leaf());
    EXPECT_TRUE(tree.node(3).is_leaf());
    EXPECT_TRUE(tree.node(4).is_leaf());
    EXPECT_FALSE(tree.node(5).is_valid());
    EXPECT_FALSE(tree.node(6).is_valid());
}

TEST(AABBTreeLines, SignedDistanceOfSquare)
{
    const LinesDistancer<Line> square(square_lines(1000));
    const struct { Eigen::Vector2d p; double d; } cases[] = {
        {{500, 500}, -500}, {{1500, 500}, 500}, {{500, 0}, 0}, {{-100, 0}, 100},
        // Level with a vertex: the half-open rule counts it once.
        {{-50, 1000}, 50}, {{500, 1000 - 1}, -1},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(square.distance_from_lines<true>(c.p), c.d) << c.p.transpose();
    const LinesDistancer<Line> empty;
    const auto [d, idx, pt] = empty.distance_from_lines_extra<false>(Eigen::Vector2d(0, 0));
    EXPECT_TRUE(std::isinf(d));
    EXPECT_EQ(idx, std::numeric_limits<size_t>::max());
}

TEST(AABBTreeLines, RadiusAndIntersections)
{
    const LinesDistancer<Line> square(square_lines(1000));
    // Exactly r away: not reported; a zero-length segment acts as a point.
    EXPECT_TRUE(square.all_lines_in_radius(Eigen::Vector2d(500, -100), 100).empty());
    EXPECT_EQ(square.all_lines_in_radius(Eigen::Vector2d(500, -99), 100), std::vector<size_t>{0});
    const LinesDistancer<Line> dot(std::vector<Line>{Line(Point(5, 5), Point(5, 5))});
    EXPECT_DOUBLE_EQ(dot.distance_from_lines<false>(Eigen::Vector2d(8, 9)), 5.);

    const auto hits = square.intersections_with_line<true>(Line(Point(-100, 500), Point(1100, 500)));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].first, Vector<Line>(0, 500));
    EXPECT_EQ(hits[1].first, Vector<Line>(1000, 500));
    // Collinear probe: parallel, nothing; ending on a segment: one crossing.
    EXPECT_TRUE(square.intersections_with_line<true>(Line(Point(100, 0), Point(900, 0))).empty());
    EXPECT_EQ(square.intersections_with_line<true>(Line(Point(500, 500), Point(500, 1000))).size(), 1u);
}

TEST(AABBTreeLines, RandomAgainstBruteForce)
{
    std::mt19937 rng(17);
    std::uniform_int_distribution<coord_t> c(0, 100000);
    std::vector<Line> lines;
    for (int i = 0; i < 300; ++i) {
        const Point a(c(rng), c(rng));
        lines.emplace_back(a, a + Point(c(rng) % 3000, c(rng) % 3000));
    }
    const LinesDistancer<Line> dist(lines);
    for (int i = 0; i < 300; ++i) {
        const Eigen::Vector2d p(c(rng), c(rng));
        double best = 1e300;
        for (const Line &l : lines)
            best = std::min(best, AABBTreeLines::detail::squared_distance_to_segment(l, p));
        EXPECT_NEAR(dist.distance_from_lines<false>(p), std::sqrt(best), 1e-6);
        size_t brute = 0;
        for (const Line &l : lines)
            brute += AABBTreeLines::detail::squared_distance_to_segment(l, p) < 4000. * 4000. ? 1 : 0;
        EXPECT_EQ(dist.all_lines_in_radius(p, 4000.).size(), brute);
    }
}

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "core/mesh/MinimumSpanningTree.hpp"

using namespace Kerfa;

namespace {

Point mm(double x, double y) { return Point(coord_t(scale_(x)), coord_t(scale_(y))); }

std::vector<Point> sorted(std::vector<Point> pts)
{
    std::sort(pts.begin(), pts.end());
    return pts;
}

// Sum of the tree's edge lengths (each stored twice) and its edge count.
std::pair<double, size_t> tree_weight(const MinimumSpanningTree &t)
{
    double sum = 0.;
    size_t count = 0;
    for (const Point &v : t.vertices())
        for (const Point &w : t.adjacent_nodes(v)) {
            sum += (v.cast<double>() - w.cast<double>()).norm();
            ++count;
        }
    return { sum / 2., count / 2 };
}

// Brute-force oracle: Kruskal over all pairs.
double kruskal_weight(const std::vector<Point> &pts)
{
    struct E
    {
        double w;
        size_t a, b;
    };
    std::vector<E> edges;
    for (size_t i = 0; i < pts.size(); ++i)
        for (size_t j = i + 1; j < pts.size(); ++j)
            edges.push_back({ (pts[i].cast<double>() - pts[j].cast<double>()).norm(), i, j });
    std::sort(edges.begin(), edges.end(), [](const E &l, const E &r) { return l.w < r.w; });
    std::vector<size_t> parent(pts.size());
    for (size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    auto find = [&](size_t x) {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    };
    double sum = 0.;
    for (const E &e : edges)
        if (find(e.a) != find(e.b)) {
            parent[find(e.a)] = find(e.b);
            sum += e.w;
        }
    return sum;
}

} // namespace

TEST(MinimumSpanningTree, EmptyAndSinglePoint)
{
    const MinimumSpanningTree empty(std::vector<Point>{});
    EXPECT_TRUE(empty.vertices().empty());
    EXPECT_TRUE(empty.leaves().empty());
    EXPECT_TRUE(empty.adjacent_nodes(Point(0, 0)).empty());

    const MinimumSpanningTree one(std::vector<Point>{ mm(1, 2) });
    EXPECT_EQ(one.vertices(), std::vector<Point>{ mm(1, 2) });
    EXPECT_EQ(one.leaves(), std::vector<Point>{ mm(1, 2) });
    EXPECT_TRUE(one.adjacent_nodes(mm(1, 2)).empty());
}

TEST(MinimumSpanningTree, CollinearPointsChainInOrder)
{
    const Point a = mm(0, 0), b = mm(1, 0), c = mm(3, 0);
    const MinimumSpanningTree tree(std::vector<Point>{ a, c, b });
    EXPECT_EQ(sorted(tree.vertices()), sorted({ a, b, c }));
    EXPECT_EQ(sorted(tree.leaves()), sorted({ a, c }));
    // B is reached from A first, then C from B.
    EXPECT_EQ(tree.adjacent_nodes(b), (std::vector<Point>{ a, c }));
    EXPECT_EQ(tree.adjacent_nodes(a), std::vector<Point>{ b });
    EXPECT_EQ(tree.adjacent_nodes(c), std::vector<Point>{ b });
    EXPECT_TRUE(tree.adjacent_nodes(mm(5, 5)).empty());
}

TEST(MinimumSpanningTree, SquareGetsThreeEdgesAndDuplicatesCollapse)
{
    const std::vector<Point> square = { mm(0, 0), mm(1, 0), mm(1, 1), mm(0, 1) };
    const MinimumSpanningTree tree(square);
    const auto [weight, edges] = tree_weight(tree);
    EXPECT_EQ(edges, 3u);
    EXPECT_NEAR(weight, 3. * scale_(1.), 1.);

    std::vector<Point> twice = square;
    twice.insert(twice.end(), square.begin(), square.end());
    const MinimumSpanningTree dup(twice);
    EXPECT_EQ(dup.vertices().size(), 4u);
    EXPECT_EQ(tree_weight(dup).second, 3u);
    for (const Point &v : dup.vertices())
        for (const Point &w : dup.adjacent_nodes(v))
            EXPECT_NE(v, w);
}

TEST(MinimumSpanningTree, RandomPointsMatchBruteForceWeight)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<coord_t> d(-50000000, 50000000);
    std::vector<Point> pts;
    std::set<Point> seen;
    while (pts.size() < 200) {
        Point p(d(rng), d(rng));
        if (seen.insert(p).second)
            pts.push_back(p);
    }
    const MinimumSpanningTree tree(pts);
    EXPECT_EQ(tree.vertices().size(), pts.size());
    const auto [weight, edges] = tree_weight(tree);
    EXPECT_EQ(edges, pts.size() - 1);
    EXPECT_NEAR(weight, kruskal_weight(pts), 1e-6 * weight);
    // Connected: a walk from one node reaches all of them.
    std::set<Point> reached{ pts.front() };
    std::vector<Point> stack{ pts.front() };
    while (!stack.empty()) {
        const Point v = stack.back();
        stack.pop_back();
        for (const Point &w : tree.adjacent_nodes(v))
            if (reached.insert(w).second)
                stack.push_back(w);
    }
    EXPECT_EQ(reached.size(), pts.size());
    for (const Point &l : tree.leaves())
        EXPECT_EQ(tree.adjacent_nodes(l).size(), 1u);
}

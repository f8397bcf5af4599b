#include "core/geometry/primitives/ShortestPath.hpp"
#include "core/geometry/index/KDTreeIndirect.hpp"
#include "core/utils/MutablePriorityQueue.hpp"

#include <gtest/gtest.h>
#include "core/utils/Parallel.hpp"

#include <algorithm>
#include <random>
#include <set>

using namespace Kerfa;

namespace {

// Travel between consecutive polylines of a result.
double travel(const Polylines &pls)
{
    double len = 0;
    for (size_t i = 1; i < pls.size(); ++i)
        len += (pls[i].first_point() - pls[i - 1].last_point()).cast<double>().norm();
    return len;
}

// A stand-in toolpath entity with the operations chaining reads.
struct FakeEntity
{
    Point a, b;
    bool loop = false;
    bool reversible = true;
    const Point &first_point() const { return a; }
    const Point &last_point() const { return loop ? a : b; }
    bool is_loop() const { return loop; }
    bool can_reverse() const { return reversible && !loop; }
    void reverse() { if (!loop) std::swap(a, b); }
};

struct FakeInstance { Point shift; };
struct FakeObject
{
    std::vector<FakeInstance> m_instances;
    const std::vector<FakeInstance> &instances() const { return m_instances; }
};

bool is_permutation_of_indices(const std::vector<size_t> &order, size_t n)
{
    std::vector<size_t> sorted(order);
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i)
        if (sorted[i] != i)
            return false;
    return sorted.size() == n;
}

} // namespace

TEST(KDTree, NearestMatchesBruteForce)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> c(-1000, 1000);
    std::vector<Vec2f64> pts(500);
    for (auto &p : pts)
        p = Vec2f64(c(rng), c(rng));
    auto coord = [&pts](size_t idx, size_t axis) { return pts[idx](axis); };
    KDTreeIndirect<2, double, decltype(coord)> tree(coord, pts.size());
    EXPECT_EQ(tree.nodes().size(), 512u);
    for (int i = 0; i < 300; ++i) {
        const Vec2f64 q(c(rng), c(rng));
        // Only even indices, to exercise the filter.
        const size_t found = find_closest_point(tree, q, [](size_t idx) { return idx % 2 == 0; });
        double best = 1e300;
        for (size_t k = 0; k < pts.size(); k += 2)
            best = std::min(best, (pts[k] - q).squaredNorm());
        ASSERT_NE(found, tree.npos);
        EXPECT_DOUBLE_EQ((pts[found] - q).squaredNorm(), best);
    }
    // Slot count: the power of two strictly above the point count.
    std::vector<Vec2f64> four(4, Vec2f64(0, 0));
    auto coord4 = [&four](size_t idx, size_t axis) { return four[idx](axis); };
    KDTreeIndirect<2, double, decltype(coord4)> tree4(coord4, 4);
    EXPECT_EQ(tree4.nodes().size(), 8u);
}

TEST(MutablePriorityQueue, KeepsPositionsAndOrder)
{
    struct Item { double key; size_t pos; };
    std::vector<Item> items = {{5, 0}, {1, 0}, {4, 0}, {3, 0}, {2, 0}};
    auto q = make_mutable_priority_queue<Item *>([](Item *it, size_t pos) { it->pos = pos; },
                                                 [](const Item *l, const Item *r) { return l->key < r->key; });
    for (auto &it : items)
        q.push(&it);
    for (size_t i = 0; i < q.size(); ++i)
        EXPECT_EQ(q[i]->pos, i);
    // Re-key the largest to the smallest; remove one from the middle.
    items[0].key = 0;
    q.update(items[0].pos);
    q.remove(items[2].pos);
    EXPECT_EQ(items[2].pos, q.invalid_id);
    std::vector<double> popped;
    while (!q.empty()) {
        popped.push_back(q.top()->key);
        q.pop();
    }
    EXPECT_EQ(popped, (std::vector<double>{0, 1, 2, 3}));
}

TEST(ChainPoints, OrdersAndEdgeCases)
{
    EXPECT_TRUE(chain_points({}).empty());
    const Point start(-5, 0);
    EXPECT_EQ(chain_points({Point(7, 7)}, &start), std::vector<size_t>{0});
    // Points on the x axis at 0, 10, 30 and 60, given shuffled, from x = -5.
    const Points pts{Point(30, 0), Point(0, 0), Point(60, 0), Point(10, 0)};
    EXPECT_EQ(chain_points(pts, &start), (std::vector<size_t>{1, 3, 0, 2}));
    // Without a start point the chain still visits them in line, from one end.
    const auto order = chain_points(pts);
    EXPECT_TRUE(order == (std::vector<size_t>{1, 3, 0, 2}) || order == (std::vector<size_t>{2, 0, 3, 1}));
}

TEST(ChainSegments, SingleAndStartPoint)
{
    const std::vector<std::pair<Point, Point>> segs = {
        {Point(0, 0), Point(100, 0)}, {Point(0, 50), Point(100, 50)}, {Point(0, 100), Point(100, 100)},
        {Point(0, 150), Point(100, 150)}, {Point(0, 200), Point(100, 200)}};
    auto end_point = [&segs](size_t i, bool first) -> const Point & { return first ? segs[i].first : segs[i].second; };

    // One segment: reversed only when strictly nearer its last point; ties stay forward.
    const Point near_last(90, 0), middle(50, 10);
    EXPECT_EQ(chain_segments_greedy(end_point, 1, &near_last), (ChainOrder{{0, true}}));
    EXPECT_EQ(chain_segments_greedy(end_point, 1, &middle), (ChainOrder{{0, false}}));

    // Start exactly on the last point of segment 3: the chain starts there, reversed.
    const Point on_last3 = segs[3].second;
    const ChainOrder order = chain_segments_greedy(end_point, segs.size(), &on_last3);
    ASSERT_EQ(order.size(), segs.size());
    EXPECT_EQ(order.front(), std::make_pair(size_t(3), true));
    std::set<size_t> seen;
    for (auto &[idx, rev] : order)
        seen.insert(idx);
    EXPECT_EQ(seen.size(), segs.size());
}

TEST(ChainSegments, RandomInputsVisitEverySegmentOnce)
{
    std::mt19937 rng(2024);
    std::uniform_int_distribution<coord_t> c(0, 1000000);
    for (int round = 0; round < 30; ++round) {
        const size_t n = 2 + round * 7;
        std::vector<std::pair<Point, Point>> segs(n);
        for (auto &s : segs) {
            s.first = Point(c(rng), c(rng));
            // Short segments: the nearest point is often the own other end.
            s.second = s.first + Point(c(rng) % 50, c(rng) % 50);
        }
        auto end_point = [&segs](size_t i, bool first) -> const Point & { return first ? segs[i].first : segs[i].second; };
        const Point start(c(rng), c(rng));
        for (const Point *s : {(const Point *)nullptr, &start}) {
            const ChainOrder order = chain_segments_greedy(end_point, n, s);
            std::vector<size_t> idx;
            for (auto &[i, rev] : order)
                idx.push_back(i);
            EXPECT_TRUE(is_permutation_of_indices(idx, n));
        }
    }
}

TEST(ChainExtrusions, NonReversibleEntitiesAndLoops)
{
    // Two non-reversible paths; the greedy walk would enter A backwards, so the
    // nearest-entry fallback gives B then A, both forward.
    FakeEntity a{Point(0, 0), Point(100, 0), false, false};
    FakeEntity b{Point(0, 10), Point(100, 10), false, false};
    std::vector<FakeEntity *> entities{&a, &b};
    const Point start(100, 12);
    EXPECT_EQ(chain_extrusion_entities(entities, &start), (ChainOrder{{1, false}, {0, false}}));

    // A single non-reversible path nearest to its last point stays forward.
    std::vector<FakeEntity *> single{&a};
    const Point near_end(101, 0);
    EXPECT_EQ(chain_extrusion_entities(single, &near_end), (ChainOrder{{0, false}}));

    // Reordering calls reverse() on entities entered backwards.
    FakeEntity c{Point(0, 0), Point(100, 0)};
    FakeEntity d{Point(200, 0), Point(110, 0)};
    std::vector<FakeEntity *> two{&c, &d};
    const Point origin(-1, 0);
    reorder_extrusion_entities(two, chain_extrusion_entities(two, &origin));
    EXPECT_EQ(two[0], &c);
    EXPECT_EQ(two[1], &d);
    EXPECT_EQ(d.first_point(), Point(110, 0));

    // Empty containers are dropped before chaining.
    FakeEntity empty_container{Point(5, 5), Point(5, 5)};
    std::vector<FakeEntity *> with_empty{&c, &empty_container, &d};
    chain_and_reorder_extrusion_entities(with_empty, nullptr,
                                         [&](FakeEntity *e) { return e == &empty_container; });
    EXPECT_EQ(with_empty.size(), 2u);

    // Paths are reversed by path chaining even when they say they can't be.
    std::vector<FakeEntity> paths{{Point(0, 0), Point(100, 0), false, false}, {Point(300, 0), Point(110, 0), false, false}};
    chain_and_reorder_extrusion_paths(paths, &origin);
    EXPECT_EQ(paths[1].first_point(), Point(110, 0));
}

TEST(ChainInstances, ByShift)
{
    FakeObject o1{{{Point(0, 0)}, {Point(1000, 0)}}};
    FakeObject o2{{{Point(500, 0)}, {Point(1500, 0)}}};
    std::vector<const FakeObject *> objects{&o1, &o2};
    const Point start(-10, 0);
    const auto order = chain_print_object_instances(objects, &start);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], &o1.instances()[0]);
    EXPECT_EQ(order[1], &o2.instances()[0]);
    EXPECT_EQ(order[2], &o1.instances()[1]);
    EXPECT_EQ(order[3], &o2.instances()[1]);
}

TEST(ChainPolylines, ZigzagFlipsAndNoLoss)
{
    // Two parallel lines drawn the same way come back as a zigzag.
    Polylines pls{Polyline(Point(0, 0), Point(1000, 0)), Polyline(Point(0, 100), Point(1000, 100))};
    Polylines out = chain_polylines(std::move(pls));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].last_point().x(), out[1].first_point().x());

    // Many parallel lines all drawn left to right: a zigzag with short travel.
    Polylines many;
    for (int i = 0; i < 20; ++i)
        many.emplace_back(Point(0, i * 100), Point(10000, i * 100));
    std::shuffle(many.begin(), many.end(), std::mt19937(3));
    Polylines chained = chain_polylines(std::move(many));
    ASSERT_EQ(chained.size(), 20u);
    EXPECT_LE(travel(chained), 19 * 100 + 1e-6);

    // Random polylines: all come back once, and the result is no worse than the input order.
    std::mt19937 rng(99);
    std::uniform_int_distribution<coord_t> c(0, 100000);
    for (int round = 0; round < 20; ++round) {
        Polylines input;
        const int n = 2 + round * 5;
        for (int i = 0; i < n; ++i)
            input.emplace_back(Point(c(rng), c(rng)), Point(c(rng), c(rng)));
        const Polylines copy = input;
        Polylines result = chain_polylines(std::move(input));
        ASSERT_EQ(result.size(), copy.size());
        std::multiset<std::pair<coord_t, coord_t>> a, b;
        for (auto &p : copy)
            a.insert({p.first_point().x() + p.last_point().x(), p.first_point().y() + p.last_point().y()});
        for (auto &p : result)
            b.insert({p.first_point().x() + p.last_point().x(), p.first_point().y() + p.last_point().y()});
        EXPECT_EQ(a, b);
        EXPECT_LE(travel(result), travel(copy) + 1e-6);
    }

    // A single polyline is reversed only with a start point strictly nearer its end.
    Polylines one{Polyline(Point(0, 0), Point(100, 0))};
    const Point near_end(100, 1);
    EXPECT_EQ(chain_polylines(std::move(one), &near_end).front().first_point(), Point(100, 0));
}

TEST(ChainPolylines, TwoExchangeImprovesCrossedOrder)
{
    // Edges in a bad order: 0 -> 2 -> 1 along a line; the exchange restores 0, 1, 2.
    std::vector<FlipEdge> edges{{Vec2f64(0, 0), Vec2f64(10, 0), 0},
                                {Vec2f64(40, 0), Vec2f64(50, 0), 1},
                                {Vec2f64(20, 0), Vec2f64(30, 0), 2}};
    reorder_by_two_exchanges_with_segment_flipping(edges);
    std::vector<size_t> order;
    for (auto &e : edges)
        order.push_back(e.source);
    EXPECT_EQ(order, (std::vector<size_t>{0, 2, 1}));
    // An optimal chain stays as it is.
    reorder_by_two_exchanges_with_segment_flipping(edges);
    order.clear();
    for (auto &e : edges)
        order.push_back(e.source);
    EXPECT_EQ(order, (std::vector<size_t>{0, 2, 1}));
}

TEST(ChainPoints, ParallelCallsAgree)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<coord_t> c(0, 1000000);
    std::vector<Points> sets(32);
    for (auto &s : sets)
        for (int i = 0; i < 200; ++i)
            s.emplace_back(c(rng), c(rng));
    std::vector<std::vector<size_t>> serial(sets.size()), parallel(sets.size());
    for (size_t i = 0; i < sets.size(); ++i)
        serial[i] = chain_points(sets[i]);
    parallel_for(size_t(0), sets.size(), [&](size_t i) { parallel[i] = chain_points(sets[i]); });
    EXPECT_EQ(serial, parallel);
}

#include "core/geometry/index/ClosestPointInRadiusLookup.hpp"

TEST(ChainLines, JoinsNearEnds)
{
    EXPECT_TRUE(chain_lines({}, 5).empty());
    const struct {
        std::vector<Line> lines;
        double tolerance;
        std::vector<Points> expected;
    } cases[] = {
        // Gap of 2 below the tolerance: joined at the midpoint.
        {{Line(Point(0, 0), Point(100, 0)), Line(Point(102, 0), Point(200, 0))}, 5,
         {{Point(0, 0), Point(101, 0), Point(200, 0)}}},
        // Touching ends keep their joint point.
        {{Line(Point(0, 0), Point(100, 0)), Line(Point(100, 0), Point(100, 100))}, 5,
         {{Point(0, 0), Point(100, 0), Point(100, 100)}}},
        // Midpoints truncate toward zero: -1 and -2 meet at -1.
        {{Line(Point(-100, 0), Point(-1, 0)), Line(Point(-2, 0), Point(50, 0))}, 5,
         {{Point(-100, 0), Point(-1, 0), Point(50, 0)}}},
        // A tolerance below one unit joins nothing.
        {{Line(Point(0, 0), Point(100, 0)), Line(Point(100, 0), Point(200, 0))}, 0.5,
         {{Point(0, 0), Point(100, 0)}, {Point(100, 0), Point(200, 0)}}},
        // Extended at both ends, keeping the first line's orientation.
        {{Line(Point(100, 0), Point(200, 0)), Line(Point(0, 0), Point(99, 0)), Line(Point(201, 0), Point(300, 0))}, 5,
         {{Point(0, 0), Point(99, 0), Point(200, 0), Point(300, 0)}}},
    };
    for (const auto &c : cases) {
        const Polylines out = chain_lines(c.lines, c.tolerance);
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i].points, c.expected[i]);
    }
}

TEST(ClosestPointInRadiusLookup, CellSizeAndRadius)
{
    struct PtAccessor { const Point *operator()(const Point &p) const { return &p; } };
    ClosestPointInRadiusLookup<Point, PtAccessor> lookup(100.7);
    EXPECT_EQ(lookup.search_radius(), 100);
    EXPECT_EQ(lookup.grid_resolution(), 256);
    lookup.insert(Point(1000, 1000));
    lookup.insert(Point(1050, 1000));
    EXPECT_EQ(*lookup.find(Point(1020, 1000)).first, Point(1000, 1000));
    EXPECT_EQ(*lookup.find(Point(1030, 1000)).first, Point(1050, 1000));
    EXPECT_EQ(lookup.find(Point(1000, 1100)).first, nullptr); // exactly the radius: not found
    lookup.erase(Point(1000, 1000));
    EXPECT_EQ(*lookup.find(Point(1000, 1000)).first, Point(1050, 1000));
}

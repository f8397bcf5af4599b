#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/mesh/MutableSkipHeapPriorityQueue.hpp"

using namespace Kerfa;

namespace {

struct Item
{
    int key = -1;   // -1: filler
    int id = -1;
};

// Queue over Items whose positions are recorded in `pos[id]`.
auto make_queue(std::vector<size_t> &pos)
{
    return make_mutable_skip_heap_priority_queue<Item>([](const Item &a, const Item &b) { return a.key < b.key; },
                                                      [&pos](const Item &it, size_t idx) { pos[size_t(it.id)] = idx; });
}

using Queue = decltype(make_queue(std::declval<std::vector<size_t> &>()));

// Heap order along every parent link, fillers at every block start, and every
// element's recorded position true.
void check_invariants(const Queue &q, const std::vector<size_t> &pos)
{
    for (size_t i = 0; i < q.slots(); ++i) {
        if (i % 32 == 0) {
            ASSERT_EQ(q[i].id, -1) << i;
            continue;
        }
        ASSERT_EQ(pos[size_t(q[i].id)], i) << i;
        const size_t p = Queue::parent(i);
        if (p != 0) {
            ASSERT_LE(q[p].key, q[i].key) << i;
        }
    }
    if (q.slots() > 0) {
        ASSERT_NE((q.slots() - 1) % 32, 0u) << "the list ends with a filler";
    }
}

} // namespace

TEST(MutableSkipHeapPriorityQueue, PositionArithmetic)
{
    using Q = Queue;
    struct Case
    {
        size_t pos, first, second;
    };
    const Case cases[] = {
        { 1, 2, 3 }, { 2, 4, 5 }, { 15, 30, 31 }, { 16, 33, 65 }, { 17, 97, 129 }, { 31, 993, 1025 },
        { 33, 34, 35 }, { 48, 1057, 1089 }, { 63, 2017, 2049 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Q::first_child(c.pos), c.first) << c.pos;
        EXPECT_EQ(Q::second_child(c.pos), c.second) << c.pos;
        EXPECT_EQ(Q::parent(c.first), c.pos) << c.pos;
        EXPECT_EQ(Q::parent(c.second), c.pos) << c.pos;
    }
    EXPECT_EQ(Q::parent(1), 0u);
}

TEST(MutableSkipHeapPriorityQueue, FillersComeAndGoWithTheirBlocks)
{
    std::vector<size_t> pos(100, Queue::invalid_id);
    Queue q = make_queue(pos);
    EXPECT_TRUE(q.empty());
    q.push({ 50, 0 });
    EXPECT_EQ(q.slots(), 2u);
    EXPECT_EQ(pos[0], 1u);
    // 31 elements fill block 0; the 32nd opens block 1 behind a filler.
    for (int i = 1; i < 31; ++i)
        q.push({ 100 + i, i });
    EXPECT_EQ(q.slots(), 32u);
    q.push({ 1000, 31 });
    EXPECT_EQ(q.slots(), 34u);
    EXPECT_EQ(pos[31], 33u);
    EXPECT_EQ(Queue::parent(33), 16u);
    check_invariants(q, pos);
    // Removing the only element of block 1 drops its filler as well.
    q.remove(pos[31]);
    EXPECT_EQ(q.slots(), 31u + 1u);
    EXPECT_EQ(q.size(), 31u);
    check_invariants(q, pos);
    // An element equal to the root moves to the root.
    q.push({ 50, 40 });
    EXPECT_EQ(q.top().id, 40);
    check_invariants(q, pos);
    while (q.size() > 1)
        q.pop();
    q.pop();
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.slots(), 0u);
    EXPECT_THROW(q.pop(), std::out_of_range);
    EXPECT_THROW(q.remove(1), std::out_of_range);
}

TEST(MutableSkipHeapPriorityQueue, RandomOperationsMatchSortedOracle)
{
    std::mt19937 rng(12345);
    const int n = 3000;
    std::vector<size_t> pos(static_cast<size_t>(n), Queue::invalid_id);
    std::vector<int> keys(static_cast<size_t>(n));
    std::vector<bool> queued(static_cast<size_t>(n), false);
    Queue q = make_queue(pos);
    q.reserve(static_cast<size_t>(n) + (static_cast<size_t>(n) + 31) / 31);
    std::vector<int> oracle;
    int next_id = 0;
    for (int step = 0; step < 20000; ++step) {
        const int op = int(rng() % 4);
        if ((op <= 1 && next_id < n) || oracle.empty()) {
            if (next_id == n)
                break;
            const int key = int(rng() % 500);
            keys[size_t(next_id)] = key;
            queued[size_t(next_id)] = true;
            q.push({ key, next_id++ });
            oracle.push_back(key);
        } else if (op == 2) {
            const int top = q.top().key;
            ASSERT_EQ(top, *std::min_element(oracle.begin(), oracle.end()));
            queued[size_t(q.top().id)] = false;
            q.pop();
            oracle.erase(std::find(oracle.begin(), oracle.end(), top));
        } else {
            // Replace a random queued element: write a new key, remove, push.
            int id = int(rng() % unsigned(next_id));
            while (!queued[size_t(id)])
                id = (id + 1) % next_id;
            const int old_key = keys[size_t(id)];
            const int new_key = int(rng() % 500);
            q[pos[size_t(id)]].key = new_key;
            q.remove(pos[size_t(id)]);
            q.push({ new_key, id });
            keys[size_t(id)] = new_key;
            *std::find(oracle.begin(), oracle.end(), old_key) = new_key;
        }
        if (step % 97 == 0)
            check_invariants(q, pos);
        ASSERT_EQ(q.size(), oracle.size());
    }
    check_invariants(q, pos);
    // Draining yields the keys in order.
    std::sort(oracle.begin(), oracle.end());
    for (int key : oracle) {
        ASSERT_EQ(q.top().key, key);
        q.pop();
    }
    EXPECT_TRUE(q.empty());
}

TEST(MutableSkipHeapPriorityQueue, ResetFlagInvalidatesLeavingElements)
{
    std::vector<size_t> pos(4, 0);
    auto q = make_mutable_skip_heap_priority_queue<Item, 32, true>([](const Item &a, const Item &b) { return a.key < b.key; },
                                                                   [&pos](const Item &it, size_t idx) { pos[size_t(it.id)] = idx; });
    for (int i = 0; i < 4; ++i)
        q.push({ i, i });
    q.pop();
    EXPECT_EQ(pos[0], decltype(q)::invalid_id);
    q.remove(pos[2]);
    EXPECT_EQ(pos[2], decltype(q)::invalid_id);
    EXPECT_EQ(q.top().id, 1);
    EXPECT_EQ(pos[3], 2u);
}

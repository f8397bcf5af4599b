#include "core/model/ObjectID.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace Kerfa {
namespace {

struct Element : ObjectBase
{
    Element() = default;
    Element(const Element &) = default;
    using ObjectBase::renew_id;
};

struct Stamped : ObjectWithTimestamp
{
};

TEST(ObjectId, CopiesKeepIdsAndRenewalGivesANewerOne)
{
    Element a;
    Element b;
    EXPECT_LT(a.id(), b.id());
    EXPECT_TRUE(a.id().valid());

    Element copy(a);
    EXPECT_EQ(copy.id(), a.id());

    copy.renew_id();
    EXPECT_GT(copy.id(), b.id());
    EXPECT_EQ(a.timestamp(), 0u);
}

TEST(ObjectId, WipeTowerIdsAreFixedAndDistinct)
{
    Element before;
    const ObjectID object = wipe_tower_object_id();
    const ObjectID instance = wipe_tower_instance_id();
    EXPECT_NE(object, instance);
    EXPECT_GT(object, before.id());
    EXPECT_EQ(wipe_tower_object_id(), object);
    EXPECT_EQ(wipe_tower_instance_id(), instance);
    Element after;
    EXPECT_NE(after.id(), object);
    EXPECT_NE(after.id(), instance);
}

TEST(ObjectId, TimestampsStartAtOneAndBumpsAreUnique)
{
    Stamped fresh;
    EXPECT_EQ(fresh.timestamp(), 1u);
    Stamped a, b;
    a.bump_timestamp();
    b.bump_timestamp();
    EXPECT_GE(a.timestamp(), 2u);
    EXPECT_NE(a.timestamp(), b.timestamp());
    Stamped copy(a);
    EXPECT_EQ(copy.timestamp(), a.timestamp());
    EXPECT_EQ(copy.id(), a.id());
}

TEST(ObjectId, ParallelCreationGivesUniqueIds)
{
    constexpr int threads = 8, per_thread = 2000;
    std::vector<std::vector<uint64_t>> ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                Element e;
                ids[t].push_back(e.id().id);
                if (i == per_thread / 2)
                    wipe_tower_object_id();
            }
        });
    for (std::thread &w : workers)
        w.join();
    std::set<uint64_t> all;
    for (const auto &v : ids) {
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
        all.insert(v.begin(), v.end());
    }
    EXPECT_EQ(all.size(), size_t(threads * per_thread));
    EXPECT_FALSE(all.count(wipe_tower_object_id().id));
}

} // namespace
} // namespace Kerfa

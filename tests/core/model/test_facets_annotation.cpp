#include "SelectorFixtures.hpp"

#include "core/model/FacetsAnnotation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Kerfa {
namespace {

using namespace SelectorTest;
using EBT = EnforcerBlockerType;

// Another element's fresh timestamp: the largest handed out so far.
uint64_t latest_timestamp()
{
    FacetsAnnotation probe;
    probe.reset();
    return probe.timestamp();
}

TEST(FacetsAnnotation, SetMovesTheTimestampOnlyOnChange)
{
    const TriangleMesh mesh = cube_mesh();
    FacetsAnnotation ann;
    EXPECT_EQ(ann.timestamp(), 1u);
    EXPECT_TRUE(ann.empty());

    TestSelector sel(mesh);
    EXPECT_FALSE(ann.set(sel)); // unpainted equals default data
    EXPECT_EQ(ann.timestamp(), 1u);

    sel.set_facet(4, EBT::ENFORCER);
    const uint64_t before = latest_timestamp();
    EXPECT_TRUE(ann.set(sel));
    EXPECT_GT(ann.timestamp(), before);
    const uint64_t stamped = ann.timestamp();
    EXPECT_FALSE(ann.set(sel));
    EXPECT_EQ(ann.timestamp(), stamped);

    sel.set_facet(4, EBT::BLOCKER); // one leaf state differs
    EXPECT_TRUE(ann.set(sel));
    EXPECT_GT(ann.timestamp(), stamped);
}

TEST(FacetsAnnotation, CopiesKeepIdTimestampAndData)
{
    const TriangleMesh mesh = cube_mesh();
    TestSelector sel(mesh);
    sel.set_facet(1, EBT::BLOCKER);
    FacetsAnnotation ann;
    ann.set(sel);
    const FacetsAnnotation copy(ann);
    EXPECT_EQ(copy.id(), ann.id());
    EXPECT_EQ(copy.timestamp(), ann.timestamp());
    EXPECT_TRUE(copy.equals(ann));

    // Equality looks at data only.
    FacetsAnnotation other;
    other.set(sel);
    EXPECT_NE(other.id(), ann.id());
    EXPECT_TRUE(other.equals(ann));

    FacetsAnnotation renewed(ann);
    renewed.assign_new_unique_ids_recursive();
    EXPECT_GT(renewed.id(), ann.id());
}

TEST(FacetsAnnotation, ResetDropsPaintingButKeepsUsedStates)
{
    const TriangleMesh mesh = cube_mesh();
    FacetsAnnotation never_painted;
    never_painted.reset();
    EXPECT_GT(never_painted.timestamp(), 1u);

    TestSelector sel(mesh);
    paint_random(sel, 3, 3, 2, 1.0);
    FacetsAnnotation ann;
    ann.set(sel);
    const auto used = ann.get_data().used_states;
    const uint64_t stamped = ann.timestamp();
    ann.reset();
    EXPECT_GT(ann.timestamp(), stamped);
    EXPECT_TRUE(ann.empty());
    EXPECT_EQ(ann.get_data().used_states, used);
    for (size_t k = 0; k < EnforcerBlockerStateCount; ++k) {
        EXPECT_FALSE(TriangleSelector::has_facets(ann.get_data(), EBT(k)));
        const auto facets = ann.get_facets(mesh, EBT(k));
        EXPECT_EQ(facets.indices.size(), k == 0 ? mesh.its.indices.size() : 0u) << k;
    }
}

TEST(FacetsAnnotation, LimitsRemapStatesAndTouchOnlyOnChange)
{
    const TriangleMesh mesh = cube_mesh();
    TestSelector sel(mesh);
    for (int i = 0; i < 4; ++i)
        sel.set_facet(i, EBT(i + 1));
    FacetsAnnotation colours;
    colours.set(sel);

    uint64_t stamped = colours.timestamp();
    colours.set_enforcer_block_type_limit(mesh, EBT::BLOCKER);
    EXPECT_GT(colours.timestamp(), stamped);
    EXPECT_EQ(colours.get_facets(mesh, EBT::ENFORCER).indices.size(), 1u);
    EXPECT_EQ(colours.get_facets(mesh, EBT::BLOCKER).indices.size(), 1u);
    EXPECT_EQ(colours.get_facets(mesh, EBT(3)).indices.size(), 0u);
    EXPECT_EQ(colours.get_facets(mesh, EBT::NONE).indices.size(), 10u);

    // Nothing above the limit: nothing changes, no new timestamp.
    stamped = colours.timestamp();
    colours.set_enforcer_block_type_limit(mesh, EBT::BLOCKER);
    EXPECT_EQ(colours.timestamp(), stamped);

    // A deleted filament: 1 takes the replacement, 2 moves down to 1.
    colours.set_enforcer_block_type_limit(mesh, EBT::ExtruderMax, EBT::ENFORCER, EBT::NONE);
    EXPECT_EQ(colours.get_facets(mesh, EBT::ENFORCER).indices.size(), 1u);
    EXPECT_EQ(colours.get_facets(mesh, EBT::BLOCKER).indices.size(), 0u);
    EXPECT_EQ(colours.get_facets(mesh, EBT::NONE).indices.size(), 11u);
}

TEST(FacetsAnnotation, HexStringsOfSingleFacets)
{
    const TriangleMesh mesh = cube_mesh();
    struct Case
    {
        std::string text;
        int state;               // state of the single leaf, or -1 for the split example
        std::string written_back;
    };
    const Case cases[] = {
        {"4", 1, "4"},   {"8", 2, "8"},   {"0C", 3, "0C"}, {"DC", 16, "DC"},
        {"c", 0, "0"},   // lower case reads as 0: an unpainted leaf
        {"Z4", 1, "04"}, // any other character reads as 0
        {"041", -1, "041"},
    };
    for (const Case &c : cases) {
        FacetsAnnotation ann;
        const uint64_t stamp = ann.timestamp();
        ann.set_triangle_from_string(2, c.text);
        EXPECT_EQ(ann.timestamp(), stamp) << c.text;
        EXPECT_EQ(ann.get_triangle_as_string(2), c.written_back) << c.text;
        EXPECT_EQ(ann.get_triangle_as_string(1), "");
        EXPECT_EQ(ann.get_triangle_as_string(3), "");
        if (c.state >= 0) {
            EXPECT_TRUE(ann.get_data().used_states[size_t(c.state)]) << c.text;
            const auto facets = ann.get_facets(mesh, EBT(c.state));
            EXPECT_EQ(facets.indices.size(), c.state == 0 ? 12u : 1u) << c.text;
        } else {
            // Split along one side, special side 0: child 1 state 1, child 0 state 0.
            TestSelector sel(mesh);
            sel.deserialize(ann.get_data());
            const auto &root = sel.triangles()[2];
            ASSERT_EQ(root.split_sides, 1);
            EXPECT_EQ(root.special_side, 0);
            EXPECT_EQ(sel.triangles()[size_t(root.children[1])].state, EBT::ENFORCER);
            EXPECT_EQ(sel.triangles()[size_t(root.children[0])].state, EBT::NONE);
            EXPECT_TRUE(ann.get_data().used_states[0]);
            EXPECT_TRUE(ann.get_data().used_states[1]);
        }
    }
    // A single leaf in state 1 from a selector writes "4".
    TestSelector sel(mesh);
    sel.set_facet(7, EBT::ENFORCER);
    FacetsAnnotation ann;
    ann.set(sel);
    EXPECT_EQ(ann.get_triangle_as_string(7), "4");
}

TEST(FacetsAnnotation, StringsRebuildEqualData)
{
    for (unsigned seed : {31u, 32u}) {
        const TriangleMesh mesh(its_make_sphere(10., 0.5));
        TestSelector sel(mesh);
        paint_random(sel, seed, 6, 16);
        FacetsAnnotation ann;
        ann.set(sel);

        FacetsAnnotation loaded;
        for (int f = 0; f < int(mesh.its.indices.size()); ++f) {
            const std::string text = ann.get_triangle_as_string(f);
            if (!text.empty())
                loaded.set_triangle_from_string(f, text);
        }
        EXPECT_TRUE(loaded.equals(ann)) << "seed " << seed;
        EXPECT_EQ(loaded.timestamp(), 1u);
    }
}

TEST(FacetsAnnotation, DataNamingAMissingFacetReadsAsUnpainted)
{
    const TriangleMesh mesh = cube_mesh();
    FacetsAnnotation ann;
    ann.set_triangle_from_string(1, "4");
    ann.set_triangle_from_string(12, "4"); // the cube has facets 0..11
    EXPECT_TRUE(ann.get_facets(mesh, EBT::ENFORCER).indices.empty());
    EXPECT_EQ(ann.get_facets(mesh, EBT::NONE).indices.size(), 12u);
    EXPECT_TRUE(ann.get_facets_strict(mesh, EBT::ENFORCER).indices.empty());
    const uint64_t stamp = ann.timestamp();
    ann.set_enforcer_block_type_limit(mesh, EBT::ExtruderMax);
    EXPECT_TRUE(ann.empty());
    EXPECT_GT(ann.timestamp(), stamp);
}

TEST(FacetsAnnotation, OffsetsPastTheEndOfTheBitsReadNothing)
{
    FacetsAnnotation broken;
    broken.set_triangle_from_string(0, "4");
    broken.set_triangle_from_string(3, "8");
    broken.set_triangle_from_string(5, "8");
    // Stored data may arrive damaged (undo, loaders): point offsets outside.
    auto &entries = const_cast<TriangleSplittingData &>(broken.get_data()).triangles_to_split;
    entries[1].bitstream_start_idx = 1000;
    entries[2].bitstream_start_idx = -7;
    EXPECT_EQ(broken.get_triangle_as_string(3), "");
    EXPECT_EQ(broken.get_triangle_as_string(5), "");
    // The first facet now runs to the end of the stream.
    EXPECT_EQ(broken.get_triangle_as_string(0), "884");
    const TriangleMesh mesh = cube_mesh();
    EXPECT_EQ(broken.get_facets(mesh, EBT::ENFORCER).indices.size(), 1u);
}

TEST(FacetsAnnotation, ConcurrentReadersAgree)
{
    const TriangleMesh mesh(its_make_sphere(10., 0.4));
    TestSelector sel(mesh);
    paint_random(sel, 41, 5, 4);
    FacetsAnnotation ann;
    ann.set(sel);

    std::vector<indexed_triangle_set> expected;
    ann.get_facets(mesh, expected);
    const auto expected_strict = ann.get_facets_strict(mesh, EBT(2));

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                const auto state = EBT((t + round) % 5);
                if (!(ann.get_facets(mesh, state) == expected[size_t(state)]))
                    ++mismatches;
                if (!(ann.get_facets_strict(mesh, EBT(2)) == expected_strict))
                    ++mismatches;
                if (TriangleSelector::has_facets(ann.get_data(), state) != !expected[size_t(state)].indices.empty() &&
                    state != EBT::NONE)
                    ++mismatches;
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace Kerfa

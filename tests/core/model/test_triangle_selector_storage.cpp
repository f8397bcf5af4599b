#include "SelectorFixtures.hpp"

#include "core/utils/LogCapture.hpp"

#include <gtest/gtest.h>

namespace Kerfa {
namespace {

using namespace SelectorTest;
using EBT = EnforcerBlockerType;

TEST(TriangleSelectorStorage, NothingPaintedStoresNothing)
{
    const TriangleMesh mesh = cube_mesh();
    TestSelector sel(mesh);
    const auto data = sel.serialize();
    EXPECT_TRUE(data.triangles_to_split.empty());
    EXPECT_TRUE(data.bitstream.empty());
    EXPECT_EQ(data, TriangleSplittingData());
    sel.deserialize(data, false);
    EXPECT_EQ(sel.triangles().size(), 12u);
    EXPECT_EQ(sel.num_facets(EBT::NONE), 12);
}

TEST(TriangleSelectorStorage, RecordsAreWrittenLeastSignificantBitFirst)
{
    const TriangleMesh mesh = cube_mesh();
    TestSelector sel(mesh);
    sel.set_facet(3, EBT::ENFORCER);
    sel.set_facet(5, EBT(16));
    const auto data = sel.serialize();
    ASSERT_EQ(data.triangles_to_split.size(), 2u);
    EXPECT_EQ(data.triangles_to_split[0], (TriangleBitStreamMapping{3, 0}));
    EXPECT_EQ(data.triangles_to_split[1], (TriangleBitStreamMapping{5, 4}));
    // 0,0 | 1,0 then 0,0 | 1,1 | 16 - 3 = 13 = 1,0,1,1
    EXPECT_EQ(data.bitstream, (std::vector<bool>{0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1}));
    for (size_t k = 0; k < EnforcerBlockerStateCount; ++k)
        EXPECT_EQ(data.used_states[k], k == 1 || k == 16) << k;

    // A split root: split sides and special side, then children last first.
    TestSelector split(mesh);
    split.set_edge_limit(11.f); // only the cube face's diagonal is longer
    split.split_triangle(0, split.neighbors()[0]);
    ASSERT_EQ(split.triangles()[0].split_sides, 1);
    const int special = split.triangles()[0].special_side;
    split.tri(split.triangles()[0].children[1]).state = EBT::ENFORCER;
    const auto d = split.serialize();
    std::vector<bool> expected{1, 0, bool(special & 1), bool(special & 2), 0, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(d.bitstream, expected);
    EXPECT_TRUE(d.used_states[0]);
    EXPECT_TRUE(d.used_states[1]);
}

TEST(TriangleSelectorStorage, RandomPaintingsRoundTrip)
{
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        for (int max_state : {2, 16}) {
            const TriangleMesh mesh(its_make_sphere(10., 0.5));
            TestSelector sel(mesh);
            paint_random(sel, seed, 6, max_state);
            const auto data = sel.serialize();
            ASSERT_FALSE(data.triangles_to_split.empty());

            TestSelector restored(mesh);
            restored.deserialize(data);
            expect_consistent(restored);
            EXPECT_EQ(restored.serialize(), data) << "seed " << seed;
            for (int k = 0; k <= max_state; ++k) {
                EXPECT_EQ(restored.num_facets(EBT(k)), sel.num_facets(EBT(k)));
                EXPECT_NEAR(its_area(restored.get_facets(EBT(k))), its_area(sel.get_facets(EBT(k))), 1e-9 * its_area(mesh.its));
                // The stored form answers like the selector for painted states.
                if (k != 0)
                    EXPECT_EQ(TriangleSelector::has_facets(data, EBT(k)), sel.has_facets(EBT(k))) << k;
            }
            // Used-state flags rebuilt from the bits match the writer's.
            TriangleSplittingData recount = data;
            recount.used_states = {};
            recount.update_used_states(0);
            EXPECT_EQ(recount.used_states, data.used_states);

            // Restoring over an existing painting with reset gives the same.
            restored.deserialize(data, true);
            EXPECT_EQ(restored.serialize(), data);
        }
    }
}

TEST(TriangleSelectorStorage, StoredFormTestOfUnpaintedLeaves)
{
    const TriangleMesh mesh = cube_mesh();
    TestSelector sel(mesh);
    sel.set_facet(0, EBT::BLOCKER);
    EXPECT_FALSE(TriangleSelector::has_facets(sel.serialize(), EBT::NONE));
    EXPECT_TRUE(TriangleSelector::has_facets(sel.serialize(), EBT::BLOCKER));
    EXPECT_FALSE(TriangleSelector::has_facets(sel.serialize(), EBT::ENFORCER));
    sel.set_edge_limit(1.f);
    sel.split_triangle(1, sel.neighbors()[1]);
    EXPECT_TRUE(TriangleSelector::has_facets(sel.serialize(), EBT::NONE));
}

TEST(TriangleSelectorStorage, StatesAreRemappedOnRestore)
{
    // Roots 0..10 painted 1..11, root 11 left unpainted.
    const TriangleMesh mesh = cube_mesh();
    TestSelector source(mesh);
    for (int i = 0; i < 11; ++i)
        source.set_facet(i, EBT(i + 1));
    const auto data = source.serialize();

    struct Row
    {
        int max_state, state_to_delete, replace_state;
        std::array<int, 11> expected; // resulting state of 1..11
    };
    const Row rows[] = {
        {16, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {2, 0, 0, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},   // fewer extruders
        {16, 2, 1, {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, // deleted filament 2
        {3, 2, 1, {1, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0}},
        {16, 2, 5, {1, 5, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {16, 1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {2, 3, 4, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},   // replacement above the limit
    };
    for (const Row &row : rows) {
        TestSelector sel(mesh);
        sel.deserialize(data, false, EBT(row.max_state), EBT(row.state_to_delete), EBT(row.replace_state));
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(int(sel.triangles()[size_t(i)].state), row.expected[size_t(i)])
                << "max " << row.max_state << " delete " << row.state_to_delete << " replace " << row.replace_state
                << " state " << i + 1;
        EXPECT_EQ(sel.triangles()[11].state, EBT::NONE);
    }
}

TEST(TriangleSelectorStorage, ForeignFacetIndexIsLoggedAndNothingRestored)
{
    const TriangleMesh mesh = cube_mesh();
    TestSelector painted(mesh);
    painted.set_facet(2, EBT::ENFORCER);
    for (int bad : {12, -1, 1000}) {
        TriangleSplittingData data = painted.serialize();
        data.triangles_to_split.push_back({bad, 0});
        TestSelector sel(mesh);
        sel.set_facet(7, EBT::BLOCKER);
        const auto before = sel.serialize();
        KerfaTest::LogCapture log;
        sel.deserialize(data, false);
        EXPECT_EQ(sel.serialize(), before) << bad;
        EXPECT_EQ(log.count(boost::log::trivial::info,
                            "deserializearray bound:error:triangle_id >= int(m_triangles.size())"),
                  1);
        // With reset the selector ends up unpainted.
        sel.deserialize(data, true);
        EXPECT_EQ(sel.serialize(), TriangleSplittingData());
    }
}

TEST(TriangleSelectorStorage, TruncatedOrOutOfRangeBitsAreNotReadPastTheEnd)
{
    const TriangleMesh mesh = cube_mesh();
    TestSelector painted(mesh);
    paint_random(painted, 9, 4, 16, 1.0);
    const auto full = painted.serialize();
    ASSERT_GE(full.bitstream.size(), 8u);
    for (size_t cut : {size_t(1), full.bitstream.size() / 2, full.bitstream.size() - 1}) {
        TriangleSplittingData data = full;
        data.bitstream.resize(cut);
        data.triangles_to_split.push_back({11, int(full.bitstream.size()) + 100});
        TestSelector sel(mesh);
        sel.deserialize(data);
        expect_consistent(sel);
        TriangleSelector::has_facets(data, EBT::NONE);
        data.update_used_states(full.bitstream.size() + 50);
    }
}

TEST(TriangleSelectorFacets, PlainFacetsUseOnlyTheirVerticesAndAlwaysSeventeenSets)
{
    const TriangleMesh mesh = cube_mesh();
    TestSelector sel(mesh);
    sel.set_facet(0, EBT::ENFORCER);
    const auto its = sel.get_facets(EBT::ENFORCER);
    EXPECT_EQ(its.indices.size(), 1u);
    EXPECT_EQ(its.vertices.size(), 3u);
    EXPECT_EQ(its_area(sel.get_facets(EBT::NONE)) + its_area(its), its_area(mesh.its));
    std::vector<indexed_triangle_set> all(3);
    sel.get_facets(all);
    ASSERT_EQ(all.size(), EnforcerBlockerStateCount);
    EXPECT_EQ(all[1].indices.size(), 1u);
    EXPECT_TRUE(all[5].indices.empty());
}

TEST(TriangleSelectorFacets, StrictFacetsSplitAtTJoints)
{
    const TriangleMesh mesh = square_mesh(4.f);
    TestSelector sel(mesh);
    sel.set_edge_limit(4.5f);
    sel.split_triangle(0, sel.neighbors()[0]); // halves the shared diagonal
    for (int i = 0; i < 4; ++i)
        if (sel.triangles()[size_t(i)].valid)
            sel.tri(i).state = EBT::ENFORCER;
    EXPECT_EQ(sel.get_facets(EBT::ENFORCER).indices.size(), 3u);
    const auto strict = sel.get_facets_strict(EBT::ENFORCER);
    EXPECT_EQ(strict.indices.size(), 4u);
    EXPECT_EQ(strict.vertices.size(), 5u);
    EXPECT_EQ(its_area(strict), 16.);
    // Every referenced vertex is output, used or not.
    EXPECT_EQ(sel.get_facets_strict(EBT::BLOCKER).vertices.size(), 5u);
    EXPECT_TRUE(sel.get_facets_strict(EBT::BLOCKER).indices.empty());
}

TEST(TriangleSelectorFacets, StrictFacetsOfAFullyPaintedClosedMeshHaveNoOpenEdges)
{
    for (unsigned seed : {21u, 22u, 23u}) {
        const TriangleMesh mesh(its_make_sphere(10., 0.6));
        ASSERT_EQ(its_num_open_edges(mesh.its), 0u);
        TestSelector sel(mesh);
        paint_random(sel, seed, 5, 2, 0.7);
        for (size_t t = 0; t < sel.triangles().size(); ++t)
            if (sel.triangles()[t].valid && !sel.triangles()[t].is_split())
                sel.tri(int(t)).state = EBT::BLOCKER;

        const auto strict = sel.get_facets_strict(EBT::BLOCKER);
        EXPECT_EQ(its_num_open_edges(strict), 0u) << "seed " << seed;
        EXPECT_NEAR(its_area(strict), its_area(mesh.its), 1e-3 * its_area(mesh.its));
        // The plain output has T-joints, so it is open: the check above bites.
        EXPECT_GT(its_num_open_edges(sel.get_facets(EBT::BLOCKER)), 0u);
    }
}

} // namespace
} // namespace Kerfa

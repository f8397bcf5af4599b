// The edge ids a mesh owner keeps: numbered once per mesh, the flipped
// numbering apart, and dropped with the meshes the owner lets go.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/Exception.hpp"
#include "core/mesh/MeshEdgeIdsCache.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Kerfa;

TEST(MeshEdgeIdsCache, NumberedOncePerMeshAndOrientation)
{
    auto sphere = std::make_shared<const TriangleMesh>(its_make_sphere(10., 2. * M_PI / 60.));
    auto cube = std::make_shared<const TriangleMesh>(its_make_cube(5., 5., 5.));
    MeshEdgeIdsCache cache;
    EXPECT_EQ(cache.get(nullptr, false), nullptr);

    const MeshEdgeIdsCache::EdgeIds ids = cache.get(sphere, false);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(*ids, its_face_edge_ids(sphere->its));
    EXPECT_EQ(cache.get(sphere, false), ids) << "the second call shares the first numbering";

    // Flipped faces number their edges in another order.
    indexed_triangle_set flipped = sphere->its;
    its_flip_triangles(flipped);
    const MeshEdgeIdsCache::EdgeIds flipped_ids = cache.get(sphere, true);
    EXPECT_EQ(*flipped_ids, its_face_edge_ids(flipped));
    EXPECT_NE(*flipped_ids, *ids);
    EXPECT_EQ(cache.get(sphere, true), flipped_ids);

    // An equal copy is another mesh: keyed by the shared mesh, not its content.
    auto copy = std::make_shared<const TriangleMesh>(*sphere);
    EXPECT_NE(cache.get(copy, false), ids);
    cache.get(cube, false);
    EXPECT_EQ(cache.size(), 4u);

    // Meshes the owner no longer uses go, with both orientations.
    cache.retain({ cube, copy });
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_NE(cache.get(sphere, false), ids) << "numbered again after it was dropped";
    EXPECT_EQ(*cache.get(sphere, false), *ids);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);

    // A cancelled numbering stores nothing.
    EXPECT_THROW(cache.get(sphere, false, [] { throw CanceledException(); }), CanceledException);
    EXPECT_EQ(cache.size(), 0u);
}

TEST(MeshEdgeIdsCache, ThreadsAskingTogetherShareOneEntry)
{
    auto sphere = std::make_shared<const TriangleMesh>(its_make_sphere(10., 2. * M_PI / 120.));
    MeshEdgeIdsCache cache;
    std::vector<MeshEdgeIdsCache::EdgeIds> got(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = cache.get(sphere, i % 2 == 1); });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(cache.size(), 2u);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], cache.get(sphere, i % 2 == 1)) << i;
}

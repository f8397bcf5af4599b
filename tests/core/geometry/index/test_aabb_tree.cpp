#include "core/geometry/index/AABBTreeIndirect.hpp"

#include <gtest/gtest.h>
#include "core/utils/Parallel.hpp"

#include <random>

using namespace Kerfa;
using namespace Kerfa::AABBTreeIndirect;

namespace {

using V3f = Eigen::Matrix<float, 3, 1, Eigen::DontAlign>;
using F3i = Eigen::Matrix<int, 3, 1, Eigen::DontAlign>;

struct Mesh
{
    std::vector<V3f> vertices;
    std::vector<F3i> faces;
};

// Axis-aligned cube [0, size]^3, faces wound outwards.
Mesh cube(float size = 1.f)
{
    Mesh m;
    for (int i = 0; i < 8; ++i)
        m.vertices.emplace_back((i & 1) ? size : 0.f, (i & 2) ? size : 0.f, (i & 4) ? size : 0.f);
    m.faces = {F3i(0, 2, 1), F3i(1, 2, 3), F3i(4, 5, 6), F3i(5, 7, 6), F3i(0, 1, 4), F3i(1, 5, 4),
               F3i(2, 6, 3), F3i(3, 6, 7), F3i(0, 4, 2), F3i(2, 4, 6), F3i(1, 3, 5), F3i(3, 7, 5)};
    return m;
}

// Brute force over every face, for comparison with the tree walks.
double brute_force_sqr_distance(const Mesh &m, const Eigen::Vector3d &p)
{
    using Tree = Tree<3, float>;
    Tree dummy;
    detail::IndexedTriangleSetDistancer<V3f, F3i, Tree, Eigen::Vector3d> d{m.vertices, m.faces, dummy, p};
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < m.faces.size(); ++i) {
        double sd;
        d.closest_point_to_origin(i, sd);
        best = std::min(best, sd);
    }
    return best;
}

} // namespace

TEST(AABBTree, LayoutFollowsPrimitiveCount)
{
    // n primitives take 2P-1 slots, P the power of two >= n; unreached slots stay vacant.
    const struct { size_t faces; size_t slots; } cases[] = {{1, 1}, {2, 3}, {3, 7}, {4, 7}, {5, 15}, {8, 15}, {12, 31}};
    Mesh m = cube();
    for (const auto &c : cases) {
        std::vector<F3i> faces(m.faces.begin(), m.faces.begin() + c.faces);
        auto tree = build_aabb_tree_over_indexed_triangle_set(m.vertices, faces);
        EXPECT_EQ(tree.nodes().size(), c.slots) << c.faces;
    }
    std::vector<F3i> three(m.faces.begin(), m.faces.begin() + 3);
    auto tree = build_aabb_tree_over_indexed_triangle_set(m.vertices, three);
    EXPECT_FALSE(tree.node(5).is_valid());
    EXPECT_FALSE(tree.node(6).is_valid());
    EXPECT_TRUE(tree.node(5).bbox.isEmpty());
    EXPECT_TRUE(tree.node(0).is_inner());
    // The left half gets ceil(3/2) items: slot 1 is inner, slot 2 a leaf.
    EXPECT_TRUE(tree.node(1).is_inner());
    EXPECT_TRUE(tree.node(2).is_leaf());
}

TEST(AABBTree, RootSplitsOnLongestAxisLowerFirstOnTie)
{
    // Two flat triangles spread along x and y equally, thin in z: split on x.
    Mesh m;
    m.vertices = {V3f(0, 0, 0), V3f(1, 0, 0), V3f(0, 1, 0), V3f(3, 3, 0.1f), V3f(4, 3, 0.1f), V3f(3, 4, 0.1f)};
    m.faces = {F3i(3, 4, 5), F3i(0, 1, 2)};
    auto tree = build_aabb_tree_over_indexed_triangle_set(m.vertices, m.faces);
    ASSERT_EQ(tree.nodes().size(), 3u);
    // Partitioned along x: the face near the origin goes left.
    EXPECT_EQ(tree.node(1).idx, 1u);
    EXPECT_EQ(tree.node(2).idx, 0u);
}

TEST(AABBTree, RayCastsOnCube)
{
    Mesh m = cube();
    auto tree = build_aabb_tree_over_indexed_triangle_set(m.vertices, m.faces);
    const Eigen::Vector3d dir(0, 0, 1);

    RayHit hit;
    // From below through the middle of the bottom face: nearest is z = 0 at t = 1.
    ASSERT_TRUE(intersect_ray_first_hit(m.vertices, m.faces, tree, Eigen::Vector3d(0.3, 0.6, -1), dir, hit));
    EXPECT_FLOAT_EQ(hit.t, 1.f);
    EXPECT_EQ(hit.gid, -1);
    EXPECT_LT(hit.id, 2); // one of the two bottom faces

    std::vector<RayHit> hits;
    ASSERT_TRUE(intersect_ray_all_hits(m.vertices, m.faces, tree, Eigen::Vector3d(0.3, 0.6, -1), dir, hits));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_FLOAT_EQ(hits[0].t, 1.f);
    EXPECT_FLOAT_EQ(hits[1].t, 2.f);

    // Pointing away: nothing.
    EXPECT_FALSE(intersect_ray_first_hit(m.vertices, m.faces, tree, Eigen::Vector3d(0.3, 0.6, -1),
                                         Eigen::Vector3d(0, 0, -1), hit));
    // Starting exactly on the bottom face (t = 0): only the top face is reported.
    ASSERT_TRUE(intersect_ray_all_hits(m.vertices, m.faces, tree, Eigen::Vector3d(0.3, 0.6, 0), dir, hits));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].t, 1.f);
    // Through the shared diagonal of the bottom face: one entry per adjacent face.
    ASSERT_TRUE(intersect_ray_all_hits(m.vertices, m.faces, tree, Eigen::Vector3d(0.5, 0.5, -1), dir, hits));
    EXPECT_EQ(hits.size(), 4u);
    ASSERT_TRUE(intersect_ray_first_hit(m.vertices, m.faces, tree, Eigen::Vector3d(0.5, 0.5, -1), dir, hit));
    EXPECT_FLOAT_EQ(hit.t, 1.f);
    // Parallel to a face inside its plane: the side faces are missed, the cube is hit end-on.
    EXPECT_FALSE(intersect_ray_first_hit(m.vertices, m.faces, tree, Eigen::Vector3d(-1, 0.5, 0),
                                         Eigen::Vector3d(0, 1, 0), hit));
}

TEST(AABBTree, EmptyMeshAnswersNothing)
{
    Mesh m;
    auto tree = build_aabb_tree_over_indexed_triangle_set(m.vertices, m.faces);
    EXPECT_TRUE(tree.empty());
    RayHit hit;
    hit.id = 42;
    EXPECT_FALSE(intersect_ray_first_hit(m.vertices, m.faces, tree, Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0, 0, 1), hit));
    EXPECT_EQ(hit.id, 42);
    std::vector<RayHit> hits(3);
    EXPECT_FALSE(intersect_ray_all_hits(m.vertices, m.faces, tree, Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0, 0, 1), hits));
    EXPECT_TRUE(hits.empty());
    size_t idx = 7;
    Eigen::Vector3d closest(1, 2, 3);
    EXPECT_EQ(squared_distance_to_indexed_triangle_set(m.vertices, m.faces, tree, Eigen::Vector3d(0, 0, 0), idx, closest), -1.);
    EXPECT_EQ(idx, 7u);
    EXPECT_EQ(closest, Eigen::Vector3d(1, 2, 3));
}

TEST(AABBTree, FaceNamingMissingVertexIsRejected)
{
    Mesh m = cube();
    m.faces.push_back(F3i(0, 1, 8));
    EXPECT_THROW(build_aabb_tree_over_indexed_triangle_set(m.vertices, m.faces), InvalidArgument);
    m.faces.back() = F3i(-1, 1, 2);
    EXPECT_THROW(build_aabb_tree_over_indexed_triangle_set(m.vertices, m.faces), InvalidArgument);
}

TEST(AABBTree, DistanceMatchesBruteForce)
{
    Mesh m = cube(2.f);
    auto tree = build_aabb_tree_over_indexed_triangle_set(m.vertices, m.faces);

    // Inside a closed mesh the distance is to the nearest face, not 0.
    size_t idx;
    Eigen::Vector3d closest;
    EXPECT_DOUBLE_EQ(squared_distance_to_indexed_triangle_set(m.vertices, m.faces, tree, Eigen::Vector3d(0.5, 1, 1), idx, closest), 0.25);
    EXPECT_NEAR(closest.x(), 0., 1e-12);

    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> coord(-3., 5.);
    for (int i = 0; i < 500; ++i) {
        const Eigen::Vector3d p(coord(rng), coord(rng), coord(rng));
        const double d = squared_distance_to_indexed_triangle_set(m.vertices, m.faces, tree, p, idx, closest);
        EXPECT_NEAR(d, brute_force_sqr_distance(m, p), 1e-9);
        EXPECT_NEAR((closest - p).squaredNorm(), d, 1e-9);
    }
}

TEST(AABBTree, ConcurrentQueriesAgreeWithSerial)
{
    // A bumpy sheet of many triangles, queried from a parallel loop.
    Mesh m;
    const int n = 60;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            m.vertices.emplace_back(float(x), float(y), float(std::sin(x * 0.3) * std::cos(y * 0.2)));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x;
            m.faces.emplace_back(a, a + 1, a + n + 2);
            m.faces.emplace_back(a, a + n + 2, a + n + 1);
        }
    auto tree = build_aabb_tree_over_indexed_triangle_set(m.vertices, m.faces);

    std::vector<Eigen::Vector3d> origins;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> xy(0.5, n - 0.5);
    for (int i = 0; i < 2000; ++i)
        origins.emplace_back(xy(rng), xy(rng), 5.);
    std::vector<float> serial(origins.size()), parallel(origins.size());
    const Eigen::Vector3d down(0, 0, -1);
    for (size_t i = 0; i < origins.size(); ++i) {
        RayHit hit;
        serial[i] = intersect_ray_first_hit(m.vertices, m.faces, tree, origins[i], down, hit) ? hit.t : -1.f;
    }
    parallel_for(size_t(0), origins.size(), [&](size_t i) {
        RayHit hit;
        parallel[i] = intersect_ray_first_hit(m.vertices, m.faces, tree, origins[i], down, hit) ? hit.t : -1.f;
    });
    EXPECT_EQ(serial, parallel);
    for (float t : serial)
        EXPECT_GT(t, 0.f);
}

TEST(AABBTree, TraverseAndRangeQuery)
{
    Mesh m = cube();
    auto tree = build_aabb_tree_over_indexed_triangle_set(m.vertices, m.faces);
    using TreeT = decltype(tree);
    // Faces whose boxes contain a corner point: the six faces touching corner 0 (x = y = z = 0).
    std::vector<size_t> visited;
    const Eigen::Vector3f corner(0, 0, 0);
    traverse(tree, [&](const TreeT::Node &node) { return detail::box_contains(node.bbox, corner); },
             [&](const TreeT::Node &node) { visited.push_back(node.idx); return true; });
    EXPECT_EQ(visited.size(), 6u);
    // Stopping early.
    visited.clear();
    traverse(tree, [&](const TreeT::Node &node) { return detail::box_contains(node.bbox, corner); },
             [&](const TreeT::Node &node) { visited.push_back(node.idx); return false; });
    EXPECT_EQ(visited.size(), 1u);

    detail::IndexedTriangleSetDistancer<V3f, F3i, TreeT, Eigen::Vector3d> distancer{m.vertices, m.faces, tree, Eigen::Vector3d(0.5, 0.5, -0.1)};
    auto near = all_indexed_primitives_within_distance_squared(distancer, 0.02);
    std::sort(near.begin(), near.end());
    EXPECT_EQ(near, (std::vector<size_t>{0, 1}));
}

TEST(AABBTree, BoxTreeOverRegions)
{
    // Boxes grown by the scaled epsilon (100 units): touching within it counts.
    std::vector<BoundingBoxWrapper> items{{0, BoundingBox(Point(0, 0), Point(1000, 1000))},
                                          {1, BoundingBox(Point(1150, 0), Point(2000, 1000))},
                                          {2, BoundingBox(Point(5000, 5000), Point(6000, 6000))}};
    EXPECT_EQ(items[0].bbox().min(), BoundingBoxWrapper::Vector(-100, -100));
    Tree<2, int64_t> tree;
    tree.build(std::move(items));
    EXPECT_TRUE(items.empty());
    std::vector<size_t> hits;
    const BoundingBoxWrapper::Vector q(1075, 500);
    traverse(tree, [&](const Tree<2, int64_t>::Node &n) { return detail::box_contains(n.bbox, q); },
             [&](const Tree<2, int64_t>::Node &n) { hits.push_back(n.idx); return true; });
    std::sort(hits.begin(), hits.end());
    EXPECT_EQ(hits, (std::vector<size_t>{0, 1}));
}

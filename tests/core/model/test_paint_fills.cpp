// Painting under a brush, seed and bucket fills, applying their marks and the
// outline of the marked area.

#include "SelectorFixtures.hpp"

#include "core/model/TriangleSelectorCursors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace Kerfa::SelectorTest {
namespace {

using EBT = EnforcerBlockerType;
using TS = TriangleSelector;

const Transform3d identity = Transform3d::Identity();
const Vec3f above(0.f, 0.f, 100.f);

// Square [0, size]^2 in z = 0 as n x n cells, two facets each.
TriangleMesh grid_mesh(float size, int n)
{
    indexed_triangle_set its;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            its.vertices.emplace_back(size * float(i) / float(n), size * float(j) / float(n), 0.f);
    auto v = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            its.indices.emplace_back(v(i, j), v(i + 1, j), v(i + 1, j + 1));
            its.indices.emplace_back(v(i, j), v(i + 1, j + 1), v(i, j + 1));
        }
    return TriangleMesh(its);
}

std::unique_ptr<TS::Cursor> sphere_at(const Vec3f &c, float r, const Transform3d &trafo = identity)
{
    return std::make_unique<TS::Sphere>(c, c + above, r, trafo, TS::ClippingPlane());
}

int facet_with_normal(const TS &sel, const Vec3f &n)
{
    for (int i = 0; i < sel.orig_triangle_count(); ++i)
        if (sel.face_normals()[size_t(i)].isApprox(n, 1e-4f))
            return i;
    return -1;
}

Vec3f centroid(const TS &sel, int idx)
{
    const auto &t = sel.triangles()[size_t(idx)];
    return (sel.vertices()[size_t(t.vertex_indices[0])].position + sel.vertices()[size_t(t.vertex_indices[1])].position +
            sel.vertices()[size_t(t.vertex_indices[2])].position) / 3.f;
}

int marked_leaves(const TS &sel)
{
    int n = 0;
    for (const auto &t : sel.triangles())
        n += t.valid && !t.is_split() && t.seed_fill_selected;
    return n;
}

double painted_area(const TS &sel, EBT state) { return its_area(sel.get_facets(state)); }

TEST(PaintSelect, EdgeLimitFollowsTheBrush)
{
    const TriangleMesh mesh = square_mesh(1.f);
    TestSelector sel(mesh);
    struct Step
    {
        const char *name;
        std::unique_ptr<TS::Cursor> cursor;
        float old_radius_sqr, edge_limit_sqr;
    };
    Step steps[] = {
        {"radius 0.2", sphere_at(Vec3f(0.5f, 0.5f, 0.f), 0.2f), 0.04f, 0.0016f},
        {"radius 0.25", sphere_at(Vec3f(0.5f, 0.5f, 0.f), 0.25f), 0.0625f, 0.0025f},
        {"radius 3", sphere_at(Vec3f(0.5f, 0.5f, 0.f), 3.f), 9.f, 0.0025f},
        {"height band", std::make_unique<TS::HeightRange>(Vec3f(0.f, 0.f, 0.f), above, 1.f, identity,
                                                          TS::ClippingPlane()),
         0.1f, 0.010000001f},
        {"radius 0.2 again", sphere_at(Vec3f(0.5f, 0.5f, 0.f), 0.2f), 0.04f, 0.0016f},
    };
    for (Step &s : steps) {
        sel.select_patch(0, std::move(s.cursor), EBT::ENFORCER, identity, false);
        EXPECT_FLOAT_EQ(sel.old_cursor_radius_sqr(), s.old_radius_sqr) << s.name;
        EXPECT_FLOAT_EQ(sel.edge_limit_sqr(), s.edge_limit_sqr) << s.name;
    }
    // The same radius again leaves a limit set in between alone.
    sel.set_edge_limit(0.5f);
    sel.select_patch(0, sphere_at(Vec3f(0.5f, 0.5f, 0.f), 0.2f), EBT::ENFORCER, identity, false);
    EXPECT_FLOAT_EQ(sel.edge_limit_sqr(), 0.25f);
}

// A leaf fully inside takes the state whole; one partly inside is split down
// to the edge limit, except when it is too small or already in that state.
TEST(PaintSelect, SplittingAndUndividing)
{
    const TriangleMesh mesh = grid_mesh(10.f, 1);
    {
        TestSelector sel(mesh);
        sel.set_edge_limit(1.f);
        sel.split_triangle(0, sel.neighbors()[0]);
        ASSERT_TRUE(sel.triangles()[0].is_split());
        sel.select_patch(0, sphere_at(Vec3f(5.f, 5.f, 0.f), 20.f), EBT::BLOCKER, identity, true);
        EXPECT_FALSE(sel.triangles()[0].is_split());
        EXPECT_EQ(sel.triangles()[0].state, EBT::BLOCKER);
        EXPECT_EQ(sel.num_facets(EBT::BLOCKER), 2);
        expect_consistent(sel);
    }
    {
        // Partly covered: split, and the painted area approaches the disc.
        TestSelector sel(mesh);
        sel.select_patch(0, sphere_at(Vec3f(5.f, 5.f, 0.f), 2.f), EBT::BLOCKER, identity, true);
        EXPECT_TRUE(sel.triangles()[0].is_split());
        // Leaves crossing the rim are left as they were.
        EXPECT_LE(painted_area(sel, EBT::BLOCKER), M_PI * 4.);
        EXPECT_GE(painted_area(sel, EBT::BLOCKER), M_PI * 4. - 0.6);
        expect_consistent(sel);
        // Without splitting a touched leaf takes the state whole.
        TestSelector coarse(mesh);
        coarse.select_patch(0, sphere_at(Vec3f(5.f, 5.f, 0.f), 2.f), EBT::BLOCKER, identity, false);
        EXPECT_EQ(coarse.num_facets(EBT::BLOCKER), 2);
        EXPECT_FALSE(coarse.triangles()[0].is_split());
    }
    {
        // Sides within the edge limit: touched, but the state stays.
        const TriangleMesh tiny = grid_mesh(0.02f, 1);
        TestSelector sel(tiny);
        auto brush = sphere_at(Vec3f(1.01f, 0.f, 0.f), 1.f);
        const int inside = brush->vertices_inside(sel.triangles()[0], sel.vertices());
        ASSERT_TRUE(inside == 1 || inside == 2) << inside;
        sel.set_cursor(std::move(brush));
        sel.set_edge_limit(0.05f);
        EXPECT_TRUE(sel.select_triangle(0, EBT::BLOCKER, true));
        EXPECT_EQ(sel.num_facets(EBT::BLOCKER), 0);
        EXPECT_FALSE(sel.triangles()[0].is_split());
    }
    {
        // Already in the target state: no split.
        TestSelector sel(mesh);
        sel.set_facet(0, EBT::BLOCKER);
        sel.set_facet(1, EBT::BLOCKER);
        sel.select_patch(0, sphere_at(Vec3f(5.f, 5.f, 0.f), 2.f), EBT::BLOCKER, identity, true);
        EXPECT_FALSE(sel.triangles()[0].is_split());
        EXPECT_FALSE(sel.triangles()[1].is_split());
    }
}

TEST(PaintSelect, HighlightAngleKeepsToFacetsFacingDown)
{
    const TriangleMesh cube = cube_mesh();
    for (bool flipped : {false, true}) {
        // Turned upside down, the mesh's top faces down in the world.
        const Transform3d trafo = flipped ? Transform3d(Eigen::AngleAxisd(M_PI, Vec3d::UnitX())) : identity;
        const Vec3f down_in_world = flipped ? Vec3f(0.f, 0.f, 1.f) : Vec3f(0.f, 0.f, -1.f); // mesh normal
        for (float angle : {0.f, 45.f}) {
            TestSelector sel(cube);
            const int start = facet_with_normal(sel, down_in_world);
            ASSERT_GE(start, 0);
            sel.select_patch(start, sphere_at(Vec3f(5.f, 5.f, 5.f), 100.f, trafo), EBT::ENFORCER, trafo, false, angle);
            if (angle == 0.f) {
                EXPECT_EQ(sel.num_facets(EBT::ENFORCER), 12);
                continue;
            }
            EXPECT_EQ(sel.num_facets(EBT::ENFORCER), 2) << "flipped " << flipped;
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(sel.triangles()[size_t(i)].state == EBT::ENFORCER,
                          sel.face_normals()[size_t(i)].isApprox(down_in_world, 1e-4f));
        }
    }
}

TEST(PaintSelect, HeightBandPaintsEveryFacetItCrosses)
{
    const TriangleMesh cube = cube_mesh();
    // World heights 7 to 9: lifted by 3, and in the second frame stretched
    // twofold in z, which makes them mesh heights 4 to 6 and 2 to 3.
    struct Case
    {
        double z_scale;
        float mesh_lo, mesh_hi;
    };
    for (const Case &c : {Case{1., 4.f, 6.f}, Case{2., 2.f, 3.f}}) {
        Transform3d trafo = Transform3d::Identity();
        trafo.translate(Vec3d(0., 0., 3.));
        trafo.scale(Vec3d(1., 1., c.z_scale));
        TestSelector sel(cube);
        const Vec3f hit(2.f, 0.f, c.mesh_lo);
        sel.select_patch(-1, std::make_unique<TS::HeightRange>(hit, above, 2.f, trafo, TS::ClippingPlane()),
                         EBT::BLOCKER, trafo, true);
        SCOPED_TRACE(c.z_scale);
        // Side faces only, 10 mm wide: 4 x 10 x 2 mm^2 in the world.
        EXPECT_NEAR(painted_area(sel, EBT::BLOCKER) * c.z_scale, 4. * 10. * 2., 8.);
        const float margin = float(0.15 / c.z_scale);
        for (const auto &t : sel.triangles())
            if (t.valid && !t.is_split() && t.state == EBT::BLOCKER)
                for (int v : t.vertex_indices) {
                    EXPECT_GE(sel.vertices()[size_t(v)].position.z(), c.mesh_lo - margin);
                    EXPECT_LE(sel.vertices()[size_t(v)].position.z(), c.mesh_hi + margin);
                }
        expect_consistent(sel);
    }
}

TEST(PaintSelect, StartOutsideTheMeshPaintsNothing)
{
    const TriangleMesh mesh = grid_mesh(10.f, 2);
    TestSelector sel(mesh);
    for (int start : {-1, 8, 1000})
        sel.select_patch(start, sphere_at(Vec3f(5.f, 5.f, 0.f), 3.f), EBT::BLOCKER, identity, true);
    EXPECT_EQ(sel.num_facets(EBT::BLOCKER), 0);
    sel.bucket_fill_select_triangles(Vec3f::Zero(), 99, TS::ClippingPlane(), -1.f, true);
    sel.seed_fill_select_triangles(Vec3f::Zero(), -3, identity, TS::ClippingPlane(), 30.f);
    EXPECT_EQ(marked_leaves(sel), 0);
}

// Fills ---------------------------------------------------------------------------

std::vector<int> facets_with_normal(const TS &sel, const Vec3f &n)
{
    std::vector<int> out;
    for (int i = 0; i < sel.orig_triangle_count(); ++i)
        if (sel.face_normals()[size_t(i)].isApprox(n, 1e-4f))
            out.push_back(i);
    return out;
}

// The root whose tree holds hit, or -1; the hit lies on the facet's plane.
int root_under(const TS &sel, const Vec3f &hit)
{
    for (int i = 0; i < sel.orig_triangle_count(); ++i) {
        const Vec3f &corner = sel.vertices()[size_t(sel.triangles()[size_t(i)].vertex_indices[0])].position;
        if (std::abs((hit - corner).dot(sel.face_normals()[size_t(i)])) < 1e-4f && sel.select_unsplit_triangle(hit, i) >= 0)
            return i;
    }
    return -1;
}

TEST(PaintFill, BucketFillOnACubeStopsAtAnglesStatesAndTheClippingPlane)
{
    const TriangleMesh cube = cube_mesh();
    const Vec3f top_hit(3.f, 6.f, 10.f), bottom_hit(3.f, 6.f, 0.f);
    // Clips every facet with a vertex above z = 5, which leaves the bottom.
    TS::ClippingPlane clip_above_5;
    clip_above_5.normal = Vec3f(0.f, 0.f, 1.f);
    clip_above_5.offset = 5.f;
    struct Case
    {
        const char *name;
        Vec3f hit;
        float angle;
        bool paint_side;
        TS::ClippingPlane clp;
        int marked;
    };
    const Case cases[] = {
        {"30 degrees keeps to the top", top_hit, 30.f, false, {}, 2},
        {"95 degrees crosses the edges", top_hit, 95.f, false, {}, 12},
        {"no limit", top_hit, -1.f, false, {}, 12},
        {"another state stops it", top_hit, -1.f, true, {}, 10},
        {"clipped triangles stop it", bottom_hit, -1.f, false, clip_above_5, 2},
        {"a clipped start is marked alone", top_hit, -1.f, false, clip_above_5, 1},
    };
    for (const Case &c : cases) {
        TestSelector sel(cube);
        if (c.paint_side)
            for (int f : facets_with_normal(sel, Vec3f(1.f, 0.f, 0.f)))
                sel.set_facet(f, EBT::BLOCKER);
        const int start = root_under(sel, c.hit);
        ASSERT_GE(start, 0);
        sel.bucket_fill_select_triangles(c.hit, start, c.clp, c.angle, true);
        EXPECT_EQ(marked_leaves(sel), c.marked) << c.name;
        for (const auto &t : sel.triangles())
            if (t.seed_fill_selected) {
                EXPECT_EQ(t.state, EBT::NONE) << c.name;
            }
    }
}

TEST(PaintFill, BucketFillWithoutPropagationMarksTheLeafUnderTheHit)
{
    const TriangleMesh mesh = grid_mesh(10.f, 2);
    TestSelector sel(mesh);
    sel.select_patch(root_under(sel, Vec3f(2.f, 2.f, 0.f)), sphere_at(Vec3f(2.f, 2.f, 0.f), 1.5f), EBT::ENFORCER,
                     identity, true);
    const Vec3f hit(2.1f, 1.7f, 0.f);
    const int root = root_under(sel, hit);
    const int leaf = sel.select_unsplit_triangle(hit, root);
    ASSERT_GE(leaf, sel.orig_triangle_count()) << "the hit lies in a split facet";
    sel.bucket_fill_select_triangles(hit, root, TS::ClippingPlane(), -1.f, false, true);
    EXPECT_EQ(marked_leaves(sel), 1);
    EXPECT_TRUE(sel.triangles()[size_t(leaf)].seed_fill_selected);

    // A propagating fill of the whole grid, then a click on a marked leaf
    // without forced reselection keeps the marks.
    sel.bucket_fill_select_triangles(Vec3f(9.f, 9.f, 0.f), root_under(sel, Vec3f(9.f, 9.f, 0.f)),
                                     TS::ClippingPlane(), -1.f, true, true);
    const int all_none = sel.num_facets(EBT::NONE);
    EXPECT_EQ(marked_leaves(sel), all_none);
    sel.bucket_fill_select_triangles(Vec3f(9.f, 9.f, 0.f), root_under(sel, Vec3f(9.f, 9.f, 0.f)),
                                     TS::ClippingPlane(), -1.f, false);
    EXPECT_EQ(marked_leaves(sel), all_none);
    // Forced, it starts over.
    sel.bucket_fill_select_triangles(Vec3f(9.f, 9.f, 0.f), root_under(sel, Vec3f(9.f, 9.f, 0.f)),
                                     TS::ClippingPlane(), -1.f, false, true);
    EXPECT_EQ(marked_leaves(sel), 1);
}

// A painted spot splits the grid; filling around it walks leaves of every
// level and leaves the spot alone, filling the spot marks exactly the spot.
TEST(PaintFill, BucketFillCrossesSplitLevelsAndOutlinesTheSpot)
{
    const TriangleMesh mesh = grid_mesh(10.f, 4);
    TestSelector sel(mesh);
    const Vec3f center(5.f, 5.f, 0.f);
    sel.select_patch(root_under(sel, center), sphere_at(center, 2.f), EBT::ENFORCER, identity, true);
    const double spot = painted_area(sel, EBT::ENFORCER);
    ASSERT_NEAR(spot, M_PI * 4., 0.6);

    sel.bucket_fill_select_triangles(Vec3f(0.5f, 0.2f, 0.f), root_under(sel, Vec3f(0.5f, 0.2f, 0.f)),
                                     TS::ClippingPlane(), -1.f, true);
    EXPECT_EQ(marked_leaves(sel), sel.num_facets(EBT::NONE));
    sel.seed_fill_apply_on_triangles(EBT::BLOCKER);
    EXPECT_EQ(sel.num_facets(EBT::NONE), 0);
    EXPECT_NEAR(painted_area(sel, EBT::ENFORCER), spot, 1e-3);
    EXPECT_NEAR(painted_area(sel, EBT::BLOCKER), 100. - spot, 1e-3);
    expect_consistent(sel);

    // The outline of the spot: closed loops around the centre at the radius.
    sel.bucket_fill_select_triangles(center, root_under(sel, center), TS::ClippingPlane(), -1.f, true, true);
    EXPECT_EQ(marked_leaves(sel), sel.num_facets(EBT::ENFORCER));
    const std::vector<Vec2i> contour = sel.get_seed_fill_contour();
    ASSERT_GT(contour.size(), 20u);
    std::map<int, int> degree;
    std::set<std::pair<int, int>> seen;
    double length = 0.;
    for (const Vec2i &e : contour) {
        ++degree[e.x()];
        ++degree[e.y()];
        EXPECT_TRUE(seen.insert({std::min(e.x(), e.y()), std::max(e.x(), e.y())}).second) << "edge twice";
        const Vec3f a = sel.vertices()[size_t(e.x())].position, b = sel.vertices()[size_t(e.y())].position;
        length += (b - a).norm();
        for (const Vec3f &p : {a, b})
            EXPECT_NEAR((p - center).norm(), 2.f, 0.1f);
    }
    for (const auto &[v, d] : degree)
        EXPECT_EQ(d % 2, 0) << "vertex " << v;
    // A staircase of leaf edges round the circle: a little longer than it.
    EXPECT_GT(length, 0.95 * 2. * M_PI * 2.);
    EXPECT_LT(length, 1.4 * 2. * M_PI * 2.);
}

TEST(PaintFill, ContourOfOneMarkedFacet)
{
    const TriangleMesh mesh = grid_mesh(10.f, 3);
    TestSelector sel(mesh);
    EXPECT_TRUE(sel.get_seed_fill_contour().empty());
    const int middle = root_under(sel, Vec3f(4.f, 5.f, 0.f));
    sel.bucket_fill_select_triangles(centroid(sel, middle), middle, TS::ClippingPlane(), -1.f, false);
    std::vector<Vec2i> contour = sel.get_seed_fill_contour();
    std::multiset<std::pair<int, int>> got, expected;
    for (const Vec2i &e : contour)
        got.insert({e.x(), e.y()});
    const auto &v = sel.triangles()[size_t(middle)].vertex_indices;
    for (int k = 0; k < 3; ++k)
        expected.insert({v[size_t(k)], v[size_t((k + 1) % 3)]});
    EXPECT_EQ(got, expected);
}

// Seed fill -------------------------------------------------------------------

TEST(PaintFill, SeedFillSpreadsOverRootsWithinTheAngle)
{
    const TriangleMesh cube = cube_mesh();
    const Vec3f top_hit(3.f, 6.f, 10.f);
    {
        TestSelector sel(cube);
        // A painted, split spot on the top: a seed fill takes all its leaves.
        sel.select_patch(root_under(sel, top_hit), sphere_at(top_hit, 1.f), EBT::ENFORCER, identity, true);
        const int leaves_on_top = [&] {
            int n = 0;
            for (const auto &t : sel.triangles())
                n += t.valid && !t.is_split() && sel.face_normals()[size_t(t.source_triangle)].z() > 0.5f;
            return n;
        }();
        ASSERT_GT(leaves_on_top, 2);
        sel.seed_fill_select_triangles(top_hit, root_under(sel, top_hit), identity, TS::ClippingPlane(), 30.f);
        EXPECT_EQ(marked_leaves(sel), leaves_on_top);

        // Marked already: a second click changes nothing, a forced one does.
        sel.seed_fill_select_triangles(top_hit, root_under(sel, top_hit), identity, TS::ClippingPlane(), 95.f);
        EXPECT_EQ(marked_leaves(sel), leaves_on_top);
        sel.seed_fill_select_triangles(top_hit, root_under(sel, top_hit), identity, TS::ClippingPlane(), 95.f, 0.f,
                                       true);
        EXPECT_EQ(marked_leaves(sel), sel.num_facets(EBT::NONE) + sel.num_facets(EBT::ENFORCER));

        // Applying paints the roots whole again and keeps the marks; twice
        // gives the same.
        sel.seed_fill_apply_on_triangles(EBT::BLOCKER);
        EXPECT_EQ(sel.num_facets(EBT::BLOCKER), 12);
        const auto once = sel.serialize();
        const int marks = marked_leaves(sel);
        EXPECT_EQ(marks, 12);
        sel.seed_fill_apply_on_triangles(EBT::BLOCKER);
        EXPECT_EQ(sel.serialize(), once);
        EXPECT_EQ(marked_leaves(sel), marks);
        expect_consistent(sel);
        sel.seed_fill_unselect_all_triangles();
        EXPECT_EQ(marked_leaves(sel), 0);
    }
    {
        // Facing down only: from the bottom, nothing else is reached.
        TestSelector sel(cube);
        const Vec3f bottom_hit(3.f, 6.f, 0.f);
        sel.seed_fill_select_triangles(bottom_hit, root_under(sel, bottom_hit), identity, TS::ClippingPlane(), 95.f,
                                       45.f);
        EXPECT_EQ(marked_leaves(sel), 2);
        for (const auto &t : sel.triangles())
            if (t.seed_fill_selected) {
                EXPECT_LT(sel.face_normals()[size_t(t.source_triangle)].z(), -0.9f);
            }
    }
}

// Painting stored and restored comes back leaf for leaf.
TEST(PaintFill, PaintStoreRestore)
{
    const TriangleMesh mesh = grid_mesh(10.f, 4);
    TestSelector sel(mesh);
    const Vec3f a(3.f, 3.f, 0.f), b(7.f, 6.f, 0.f);
    sel.select_patch(root_under(sel, a), std::make_unique<TS::Capsule3D>(a, b, a + above, 1.f, identity,
                                                                         TS::ClippingPlane()),
                     EBT::ENFORCER, identity, true);
    sel.bucket_fill_select_triangles(Vec3f(0.2f, 9.f, 0.f), root_under(sel, Vec3f(0.2f, 9.f, 0.f)),
                                     TS::ClippingPlane(), -1.f, true);
    sel.seed_fill_apply_on_triangles(EBT::BLOCKER);
    const TriangleSplittingData stored = sel.serialize();

    TestSelector restored(mesh);
    restored.deserialize(stored);
    EXPECT_EQ(restored.serialize(), stored);
    for (EBT state : {EBT::NONE, EBT::ENFORCER, EBT::BLOCKER}) {
        EXPECT_EQ(restored.num_facets(state), sel.num_facets(state));
        EXPECT_NEAR(painted_area(restored, state), painted_area(sel, state), 1e-4);
    }
    EXPECT_GT(painted_area(sel, EBT::ENFORCER), 4. * 2.);
    EXPECT_EQ(sel.num_facets(EBT::NONE), 0);
}

} // namespace
} // namespace Kerfa::SelectorTest

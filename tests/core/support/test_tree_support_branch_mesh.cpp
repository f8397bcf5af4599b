// Organic branches as meshes: circle and strip primitives, closed tubes for a
// straight and a bent branch, slicing back into layers with object and bed
// clipping, and the support layers made from the slices. Also the final
// placement of elements and the bed clipping of support layers.

#include "SupportFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"
#include "core/print/BuildVolume.hpp"
#include "core/support/TreeModelVolumes.hpp"
#include "core/support/TreeSupport3DBranchMesh.hpp"
#include "core/support/TreeSupport3DPlacement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>

using namespace Kerfa;
using namespace Kerfa::TreeSupport3D;
using KerfaTest::area_mm2;
using KerfaTest::square_mm;
using KerfaTest::SupportFixture;

namespace {

coord_t mm(double v) { return coord_t(v / SCALING_FACTOR); }

struct BranchFixture : SupportFixture
{
    std::unique_ptr<BuildVolume> build_volume;

    explicit BranchFixture(double bed_size = 200)
    {
        PrintObjectConfig &c = config();
        c.support_type.value                         = stTreeAuto;
        c.support_style.value                        = smsTreeOrganic;
        c.tree_support_branch_angle_organic.value    = 40;
        c.tree_support_branch_diameter_angle.value   = 5;
        c.tree_support_angle_slow.value              = 25;
        c.tree_support_branch_diameter_organic.value = 2;
        c.tree_support_tip_diameter.value            = 0.8;
        c.support_line_width.value                   = 0.4;
        c.support_line_width.percent                 = false;
        build_volume = std::make_unique<BuildVolume>(
            std::vector<std::vector<Vec2d>>{ { Vec2d(0, 0), Vec2d(bed_size, 0), Vec2d(bed_size, bed_size), Vec2d(0, bed_size) } },
            100.);
    }
    TreeSupportSettings settings() const
    {
        return TreeSupportSettings(TreeSupportMeshGroupSettings(*object), object->slicing_parameters());
    }
    std::unique_ptr<TreeModelVolumes> volumes() const
    {
        const TreeSupportSettings s = settings();
        return std::make_unique<TreeModelVolumes>(*object, *build_volume, s.max_move, s.max_move_slow, 0,
                                                  std::vector<Polygons>());
    }
};

// An element of full branch radius at (x, y) mm on `layer`.
SupportElement element(const TreeSupportSettings &s, int layer, double x, double y)
{
    SupportElementState state;
    state.layer_idx               = layer;
    state.result_on_layer         = Point(mm(x), mm(y));
    state.effective_radius_height = uint32_t(s.tip_layers);
    state.distance_to_top         = uint32_t(s.tip_layers);
    return SupportElement(state, Polygons());
}

// Every edge is used once in each direction: a closed, consistently oriented surface.
bool closed_and_oriented(const indexed_triangle_set &its)
{
    std::map<std::pair<int, int>, int> edges;
    for (const auto &f : its.indices)
        for (int i = 0; i < 3; ++i)
            ++edges[{ f[i], f[(i + 1) % 3] }];
    for (const auto &[edge, count] : edges) {
        if (count != 1)
            return false;
        auto it = edges.find({ edge.second, edge.first });
        if (it == edges.end() || it->second != 1)
            return false;
    }
    return !its.indices.empty();
}

bool inside_any(const Polygons &polygons, const Point &p)
{
    for (const ExPolygon &e : union_ex(polygons))
        if (e.contains(p))
            return true;
    return false;
}

} // namespace

// ---- Primitives -----------------------------------------------------------------

TEST(TreeSupportBranchMesh, CircleSegmentsFollowTheRadius)
{
    struct Case { float radius; int vertices; };
    for (const Case &c : { Case{ 1.f, 19 }, Case{ 0.1f, 6 }, Case{ 5.f, 41 }, Case{ 0.005f, 0 }, Case{ 0.f, 0 } }) {
        std::vector<stl_vertex> v;
        const auto range = discretize_circle(Vec3f(1, 2, 3), Vec3f(0, 0, 1), 0.015f, c.radius, v);
        EXPECT_EQ(range.first, 0);
        EXPECT_EQ(range.second, c.vertices) << c.radius;
        for (const stl_vertex &p : v) {
            EXPECT_NEAR((p - Vec3f(1, 2, 3)).norm(), c.radius, 1e-5);
            EXPECT_NEAR(p.z(), 3.f, 1e-6);
        }
    }
    // A tilted normal gives a circle in the plane orthogonal to it.
    std::vector<stl_vertex> v;
    const Vec3f n = Vec3f(1, 0, 1).normalized();
    discretize_circle(Vec3f::Zero(), n, 0.015f, 1.f, v);
    for (const stl_vertex &p : v)
        EXPECT_NEAR(p.dot(n), 0.f, 1e-5);
}

TEST(TreeSupportBranchMesh, StripJoinsRingsOfDifferentSizes)
{
    indexed_triangle_set its;
    const auto a = discretize_circle(Vec3f(0, 0, 0), Vec3f(0, 0, 1), 0.015f, 0.1f, its.vertices);  // 6
    const auto b = discretize_circle(Vec3f(0, 0, 1), Vec3f(0, 0, 1), 0.015f, 1.0f, its.vertices);  // 19
    triangulate_strip(its, a.first, a.second, b.first, b.second);
    EXPECT_EQ(its.indices.size(), size_t(6 + 19));
    // Every ring edge appears exactly once in the band.
    std::map<std::pair<int, int>, int> edges;
    for (const auto &f : its.indices)
        for (int i = 0; i < 3; ++i)
            ++edges[{ std::min(f[i], f[(i + 1) % 3]), std::max(f[i], f[(i + 1) % 3]) }];
    for (int i = a.first; i < a.second; ++i) {
        const int j = i + 1 == a.second ? a.first : i + 1;
        EXPECT_EQ((edges[{ std::min(i, j), std::max(i, j) }]), 1);
    }
    for (int i = b.first; i < b.second; ++i) {
        const int j = i + 1 == b.second ? b.first : i + 1;
        EXPECT_EQ((edges[{ std::min(i, j), std::max(i, j) }]), 1);
    }
    // An empty first ring makes a fan around its first index.
    indexed_triangle_set fan;
    fan.vertices.emplace_back(0, 0, 0);
    const auto r = discretize_circle(Vec3f(0, 0, 1), Vec3f(0, 0, 1), 0.015f, 1.f, fan.vertices);
    triangulate_strip(fan, 0, 0, r.first, r.second);
    EXPECT_EQ(fan.indices.size(), size_t(19));
    for (const auto &f : fan.indices)
        EXPECT_EQ(f[0], 0);
}

// ---- Tubes ------------------------------------------------------------------------

TEST(TreeSupportBranchMesh, StraightAndBentBranchesAreClosedTubesSlicedIntoDiscs)
{
    BranchFixture f;
    f.build(30, [](int) { return ExPolygons{ square_mm(150, 150, 5) }; });
    const TreeSupportSettings s = f.settings();
    const double r_mm = double(s.branch_radius) * SCALING_FACTOR;
    const double disc = std::numbers::pi * r_mm * r_mm;

    struct Case { const char *name; std::function<double(int)> x; double max_stretch; };
    const Case cases[] = {
        { "straight", [](int) { return 50.; }, 1.0 },
        { "bent", [](int l) { return l < 5 ? 50. : 50. + 0.12 * (l - 5); }, 1.25 },
    };
    for (const Case &c : cases) {
        std::deque<SupportElement> elements;
        std::vector<SupportElement *> path;
        for (int l = 0; l < 12; ++l) {
            elements.push_back(element(s, l, c.x(l), 60.));
            path.push_back(&elements.back());
        }
        indexed_triangle_set mesh;
        const auto [bottom, top] = extrude_branch(path, s, f.object->slicing_parameters(), mesh);
        EXPECT_TRUE(closed_and_oriented(mesh)) << c.name;
        EXPECT_NEAR(bottom, 0.2 - r_mm, 0.01) << c.name;
        EXPECT_GT(top, float(layer_z(f.object->slicing_parameters(), s, 11))) << c.name;

        const MeshSlicingParams params = branch_mesh_slicing_params();
        for (int l = 1; l < 11; ++l) {
            const float z = float((layer_z(f.object->slicing_parameters(), s, l) +
                                   layer_z(f.object->slicing_parameters(), s, l - 1)) * 0.5);
            // Where the tube bends faster than its radius, the inner side folds
            // and adds an overlapping loop; the union is still one disc.
            const Polygons slice = slice_mesh(mesh, z, params);
            ASSERT_EQ(union_ex(slice).size(), 1u) << c.name << " layer " << l;
            const double a = area_mm2(slice);
            EXPECT_GT(a, 0.96 * disc) << c.name << " layer " << l;
            EXPECT_LT(a, c.max_stretch * disc * 1.001) << c.name << " layer " << l;
            EXPECT_TRUE(inside_any(slice, Point(mm(c.x(l)), mm(60)))) << c.name << " layer " << l;
        }
    }
    // A single element is no branch.
    std::deque<SupportElement> one { element(s, 3, 50, 50) };
    indexed_triangle_set mesh;
    extrude_branch({ &one.front() }, s, f.object->slicing_parameters(), mesh);
    EXPECT_TRUE(mesh.indices.empty());
}

TEST(TreeSupportBranchMesh, TreeOnTheBedIsSlicedClippedToTheBedAndBecomesBaseLayers)
{
    // A bed ending at the branch axis cuts its discs in half.
    BranchFixture f(50);
    f.build(20, [](int) { return ExPolygons{ square_mm(10, 10, 5) }; });
    const TreeSupportSettings s = f.settings();
    auto v = f.volumes();
    std::deque<SupportElement> elements;
    Tree tree;
    tree.branches.emplace_back();
    for (int l = 0; l < 10; ++l) {
        elements.push_back(element(s, l, 50, 30));
        tree.branches.back().path.push_back(&elements.back());
    }
    tree.branches.back().starts_at_root = true;
    tree.branches.back().ends_at_tip    = true;
    std::vector<Tree> trees { tree };
    slice_tree_branches(trees, *v, s, f.object->slicing_parameters(), branch_mesh_slicing_params(), {});
    union_tree_slices(trees, {});
    ASSERT_EQ(trees[0].first_layer_index, 0);
    ASSERT_EQ(trees[0].slices.size(), 10u);
    const double disc = std::numbers::pi * std::pow(double(s.branch_radius) * SCALING_FACTOR, 2);
    for (int l = 1; l < 9; ++l) {
        const Slice &slice = trees[0].slices[size_t(l)];
        EXPECT_EQ(slice.branch_count, 1u);
        EXPECT_GT(area_mm2(slice.polygons), 0.4 * disc);
        EXPECT_LT(area_mm2(slice.polygons), 0.6 * disc) << "clipped to the bed";
        EXPECT_TRUE(slice.bottom_contacts.empty());
    }

    SupportGeneratorLayerStorage storage;
    SupportGeneratorLayersPtr    bottom(10, nullptr), base(10, nullptr);
    slices_to_support_layers(f.object->slicing_parameters(), s, trees[0].slices, 10, {}, bottom, base, storage, {});
    for (int l = 0; l < 10; ++l) {
        EXPECT_EQ(bottom[size_t(l)], nullptr);
        ASSERT_NE(base[size_t(l)], nullptr) << l;
        EXPECT_NEAR(base[size_t(l)]->print_z, 0.2 * (l + 1), 1e-9);
        EXPECT_NEAR(base[size_t(l)]->height, 0.2, 1e-9);
        EXPECT_FALSE(base[size_t(l)]->polygons.empty());
    }
}

TEST(TreeSupportBranchMesh, RootsOnTheObjectAreExtendedDownOrGetBottomContacts)
{
    BranchFixture f;
    // A 20 mm block of 10 layers; the branches stand above its middle.
    f.build(25, [](int i) { return i < 10 ? ExPolygons{ square_mm(40, 40, 20) } : ExPolygons{ square_mm(150, 150, 2) }; });
    const TreeSupportSettings s = f.settings();
    auto v = f.volumes();
    const int zb = int(s.z_distance_bottom_layers);

    auto make_tree = [&](std::deque<SupportElement> &elements, int root, bool gracious) {
        Tree tree;
        tree.branches.emplace_back();
        for (int l = root; l < root + 6; ++l) {
            elements.push_back(element(s, l, 50, 50));
            elements.back().state.to_model_gracious = gracious;
            tree.branches.back().path.push_back(&elements.back());
        }
        tree.branches.back().starts_at_root = true;
        tree.branches.back().ends_at_tip    = true;
        return tree;
    };
    std::deque<SupportElement> e1, e2;
    std::vector<Tree> trees { make_tree(e1, 16, false), make_tree(e2, 10 + zb, true) };
    slice_tree_branches(trees, *v, s, f.object->slicing_parameters(), branch_mesh_slicing_params(), {});

    // The plain root reaches down towards the block but never into its collision.
    EXPECT_LT(trees[0].first_layer_index, 16);
    EXPECT_GT(trees[0].first_layer_index, 9);
    for (size_t i = 0; i < trees[0].slices.size(); ++i) {
        const LayerIndex layer = trees[0].first_layer_index + LayerIndex(i);
        EXPECT_LT(area_mm2(intersection(trees[0].slices[i].polygons, v->getCollision(0, layer, true))), 0.01);
    }
    // The gracious root rests on the block's top with a bottom contact.
    ASSERT_EQ(trees[1].first_layer_index, 10 + zb);
    EXPECT_GT(area_mm2(trees[1].slices.front().bottom_contacts), 1.);

    SupportGeneratorLayerStorage storage;
    SupportGeneratorLayersPtr    bottom(25, nullptr), base(25, nullptr);
    std::vector<Slice> merged(size_t(trees[1].first_layer_index));
    for (Slice &slice : trees[1].slices)
        merged.push_back(std::move(slice));
    slices_to_support_layers(f.object->slicing_parameters(), s, merged, 25, {}, bottom, base, storage, {});
    ASSERT_NE(bottom[size_t(10 + zb)], nullptr);
    EXPECT_EQ(bottom[size_t(10 + zb)]->layer_type, SupporLayerType::BottomContact);
    EXPECT_LT(area_mm2(intersection(bottom[size_t(10 + zb)]->polygons, base[size_t(10 + zb)] ? base[size_t(10 + zb)]->polygons : Polygons())), 0.01)
        << "contacts are cut out of the base";
}

// ---- Placement --------------------------------------------------------------------

TEST(TreeSupportPlacement, ParentsArePlacedNextToTheirChild)
{
    const Polygons area = to_polygons(ExPolygons{ square_mm(0, 0, 10) });
    struct Case { const char *name; Polygons influence; bool preset; Point expected; };
    const Point child(mm(5), mm(5));
    const Case cases[] = {
        { "inside", area, false, child },
        { "empty area", {}, false, child },
        { "outside", to_polygons(ExPolygons{ square_mm(7, 0, 3, 10) }), false, Point(mm(7), mm(5)) },
        { "on the border", to_polygons(ExPolygons{ square_mm(5, 0, 3, 10) }), false, child },
        { "already placed", area, true, Point(mm(1), mm(1)) },
    };
    for (const Case &c : cases) {
        SupportElementState s;
        s.result_on_layer = child;
        SupportElement e(s, ParentIndices{ 1 }, Polygons());
        SupportElements above;
        above.emplace_back(SupportElementState(), Polygons());
        above.emplace_back(SupportElementState(), Polygons(c.influence));
        if (c.preset)
            above[1].state.result_on_layer = Point(mm(1), mm(1));
        EXPECT_TRUE(set_points_on_areas(e, &above)) << c.name;
        EXPECT_EQ(above[1].state.result_on_layer, c.expected) << c.name;
        EXPECT_TRUE(above[1].state.marked) << c.name;
        EXPECT_FALSE(above[0].state.marked) << c.name;
    }
}

TEST(TreeSupportPlacement, UnplacedElementIsReportedAndSkipped)
{
    SupportElement e(SupportElementState(), ParentIndices{ 0 }, Polygons());
    SupportElements above;
    above.emplace_back(SupportElementState(), Polygons());
    std::vector<std::string> warnings;
    EXPECT_FALSE(set_points_on_areas(e, &above, [&](const std::string &w) { warnings.push_back(w); }));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Uninitialized support element. A branch may be missing.");
    EXPECT_FALSE(above[0].state.result_on_layer_is_set());
    EXPECT_FALSE(above[0].state.marked);

    // No layer above, or no parents: nothing changes.
    SupportElementState placed;
    placed.result_on_layer = Point(1, 1);
    EXPECT_TRUE(set_points_on_areas(SupportElement(placed, ParentIndices{ 0 }, Polygons()), nullptr));
    EXPECT_TRUE(set_points_on_areas(SupportElement(placed, Polygons()), &above));
    EXPECT_FALSE(above[0].state.marked);
}

TEST(TreeSupportPlacement, ModelContactMovesIntoInfluenceAreaAndMoveAssignEmptiesSource)
{
    SupportElementState s;
    s.next_position = Point(mm(20), mm(5));
    SupportElement e(s, to_polygons(ExPolygons{ square_mm(0, 0, 10) }));
    set_to_model_contact_simple(e);
    EXPECT_EQ(e.state.result_on_layer, Point(mm(10), mm(5)));

    SupportElement src(s, ParentIndices{ 1, 2, 3, 4, 5 }, to_polygons(ExPolygons{ square_mm(0, 0, 1) }));
    SupportElement dst(SupportElementState(), ParentIndices{ 9 }, Polygons());
    dst = std::move(src);
    EXPECT_EQ(dst.parents.size(), 5u);
    EXPECT_EQ(dst.influence_area.size(), 1u);
    EXPECT_EQ(dst.state.next_position, s.next_position);
    EXPECT_TRUE(src.parents.empty());
    EXPECT_TRUE(src.influence_area.empty());
    SupportElement small(s, ParentIndices{ 7 }, Polygons());
    dst = std::move(small);
    EXPECT_EQ(dst.parents.size(), 1u);
    EXPECT_TRUE(small.parents.empty());
}

TEST(TreeSupportPlacement, LayersAreClippedToTheBed)
{
    BranchFixture f(20);
    f.build(3, [](int) { return ExPolygons{ square_mm(5, 5, 2) }; });
    auto v = f.volumes();
    SupportGeneratorLayerStorage storage;
    SupportGeneratorLayer &inside = storage.allocate(SupporLayerType::Base);
    inside.polygons = to_polygons(ExPolygons{ square_mm(2, 2, 5) });
    SupportGeneratorLayer &across = storage.allocate(SupporLayerType::Base);
    across.polygons = to_polygons(ExPolygons{ square_mm(15, 15, 10) });
    SupportGeneratorLayer &outside = storage.allocate(SupporLayerType::Base);
    outside.polygons = to_polygons(ExPolygons{ square_mm(30, 30, 5) });
    SupportGeneratorLayersPtr layers { &inside, nullptr, &across, &outside };
    clip_layers_to_bed(layers, *v);
    EXPECT_NEAR(area_mm2(inside.polygons), 25., 1e-6);
    EXPECT_NEAR(area_mm2(across.polygons), 25., 1e-6);
    EXPECT_TRUE(outside.polygons.empty());
    EXPECT_EQ(layers.size(), 4u);
}

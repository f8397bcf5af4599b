// Organic tree supports on hand-made elements: growing influence areas by one
// layer, merging them, the layer loop, placing the elements from the bed up
// and smoothing the branches away from the model.

#include "SupportFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/BuildVolume.hpp"
#include "core/support/TreeModelVolumes.hpp"
#include "core/support/TreeSupport3DGrowth.hpp"
#include "core/support/TreeSupport3DSafeOffset.hpp"
#include "core/support/TreeSupport3DSettings.hpp"
#include "core/support/TreeSupport3DSmooth.hpp"

#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace Kerfa;
using namespace Kerfa::TreeSupport3D;
using KerfaTest::area_mm2;
using KerfaTest::square_mm;
using KerfaTest::SupportFixture;

namespace {

coord_t mm(double v) { return coord_t(v / SCALING_FACTOR); }

Polygon circle_mm(double x, double y, double r)
{
    Polygon p;
    for (int i = 0; i < 64; ++i) {
        const double a = 2. * M_PI * i / 64.;
        p.points.emplace_back(mm(x + r * std::cos(a)), mm(y + r * std::sin(a)));
    }
    return p;
}

struct GrowthFixture : SupportFixture
{
    BuildVolume build_volume { { { Vec2d(0, 0), Vec2d(200, 0), Vec2d(200, 200), Vec2d(0, 200) } }, 100. };
    std::unique_ptr<TreeModelVolumes> volumes;
    TreeSupportSettings config;

    explicit GrowthFixture(double xy_distance = 0.35)
    {
        PrintObjectConfig &c = this->config_();
        c.support_type.value = stTreeAuto;
        c.support_style.value = smsTreeOrganic;
        c.tree_support_branch_angle_organic.value = 40;
        c.tree_support_branch_diameter_angle.value = 5;
        c.tree_support_angle_slow.value = 25;
        c.tree_support_branch_diameter_organic.value = 2;
        c.tree_support_tip_diameter.value = 0.8;
        c.support_line_width.value = 0.4;
        c.support_line_width.percent = false;
        c.support_object_xy_distance.value = xy_distance;
    }
    PrintObjectConfig &config_() { return SupportFixture::config(); }

    // `islands(i)` per layer; volumes and settings are made afterwards.
    void make(int layers, const std::function<ExPolygons(int)> &islands)
    {
        build(layers, islands);
        config = TreeSupportSettings(TreeSupportMeshGroupSettings(*object), object->slicing_parameters());
        volumes = std::make_unique<TreeModelVolumes>(*object, build_volume, config.max_move, config.max_move_slow, 0,
                                                     std::vector<Polygons>());
    }

    // A branch tip at (x, y) mm on `layer`, going to the bed.
    SupportElement tip(double x, double y, int layer, double radius = 0.4) const
    {
        SupportElementState s;
        s.to_buildplate = true;
        s.to_model_gracious = config.rests_on_model;
        s.can_use_safe_radius = true;
        s.target_height = layer;
        s.target_position = Point(mm(x), mm(y));
        s.next_position = s.target_position;
        s.layer_idx = layer;
        return SupportElement(s, Polygons{ circle_mm(x, y, radius) });
    }
};

// A 10 mm block at (40, 40) standing on the bed for 20 layers.
ExPolygons block(int) { return ExPolygons{ square_mm(40, 40, 10) }; }

std::vector<SupportElementMerging> records_for(const SupportElements &layer)
{
    std::vector<SupportElementMerging> records;
    for (size_t i = 0; i < layer.size(); ++i) {
        records.emplace_back(layer[i].state, ParentIndices{ int32_t(i) });
        records.back().bbox_data.setEmpty();
    }
    return records;
}

bool inside_any(const Polygons &polygons, const Point &p)
{
    for (const ExPolygon &e : union_ex(polygons))
        if (e.contains(p))
            return true;
    return false;
}

} // namespace

// ---- Growth -------------------------------------------------------------------

TEST(TreeSupport3DGrowth, AreaGrowsInTheOpenAndShrinksAroundTheModel)
{
    for (double xy : { 0.35, 0. }) {
        SCOPED_TRACE(xy);
        GrowthFixture f(xy);
        f.make(20, block);
        SupportElements upper;
        upper.push_back(f.tip(20, 20, 10));   // in the open
        upper.push_back(f.tip(51.5, 45, 10)); // next to the block's east face at x = 50
        std::vector<SupportElementMerging> records = records_for(upper);
        increase_areas_one_layer(*f.volumes, f.config, records, 10, upper, true, {});

        for (size_t i = 0; i < 2; ++i) {
            const SupportElementMerging &r = records[i];
            ASSERT_FALSE(r.areas.influence_areas.empty()) << i;
            EXPECT_EQ(r.state.layer_idx, 9);
            EXPECT_EQ(r.state.distance_to_top, 1u);
            EXPECT_FALSE(r.areas.to_bp_areas.empty()) << i;
            // Never farther than the fast move plus the radius growth from the tip.
            const Polygons reach = offset(upper[i].influence_area, float(f.config.max_move + mm(0.5)));
            EXPECT_LT(area_mm2(diff(r.areas.influence_areas, reach)), 1e-3) << i;
            // Out of the block grown by the radius and the xy distance.
            const coord_t radius = support_element_collision_radius(f.config, r.state);
            const Polygons &collision = f.volumes->getCollision(radius, 9, r.state.use_min_xy_dist);
            EXPECT_LT(area_mm2(intersection(r.areas.influence_areas, collision)), 1e-3) << i;
        }
        EXPECT_GT(area_mm2(records[0].areas.influence_areas), area_mm2(upper[0].influence_area));
        EXPECT_LT(area_mm2(records[1].areas.influence_areas), area_mm2(records[0].areas.influence_areas))
            << "the model takes its share near it";
    }
}

TEST(TreeSupport3DGrowth, BranchThatCannotGoOnFailsItsParent)
{
    GrowthFixture f;
    f.make(20, block);
    // Deep inside the block: nowhere to go, not to the bed and not onto the model.
    SupportElements upper;
    upper.push_back(f.tip(45, 45, 10, 0.2));
    upper.front().state.to_buildplate = false;
    upper.front().state.to_model_gracious = false;
    upper.front().state.result_on_layer = Point(mm(45), mm(45));
    std::vector<SupportElementMerging> records = records_for(upper);
    increase_areas_one_layer(*f.volumes, f.config, records, 10, upper, false, {});
    EXPECT_TRUE(records.front().areas.influence_areas.empty());
    EXPECT_TRUE(upper.front().state.growth_failed);
    EXPECT_FALSE(upper.front().state.result_on_layer_is_set());
}

TEST(TreeSupport3DGrowth, SafeMovementDistanceIsNeverZero)
{
    GrowthFixture f(0.);
    f.make(3, block);
    SupportElementState s;
    EXPECT_GT(safe_movement_distance(f.config, s), 0);
    s.use_min_xy_dist = true;
    EXPECT_GT(safe_movement_distance(f.config, s), 0);
}

// ---- Merging ------------------------------------------------------------------

TEST(TreeSupport3DMerge, BucketsDependOnTheCountOnly)
{
    struct Case { size_t count; MergeBuckets expected; };
    const Case cases[] = {
        { 2, { { 0, 2 } } },
        { 3, { { 0, 2 }, { 2, 3 } } },
        { 5, { { 0, 2 }, { 2, 4 }, { 4, 5 } } },
        { 40, [] { MergeBuckets b; for (size_t i = 0; i < 10; ++i) b.emplace_back(4 * i, 4 * i + 4); return b; }() },
        { 42, [] { MergeBuckets b; for (size_t i = 0; i < 11; ++i) b.emplace_back(4 * i, std::min<size_t>(4 * i + 4, 42)); return b; }() },
    };
    for (const Case &c : cases)
        EXPECT_EQ(merge_buckets(c.count), c.expected) << c.count;
}

TEST(TreeSupport3DMerge, TwoRecordsMergeOnlyWhenTheyCanJoin)
{
    GrowthFixture f;
    f.make(20, block);
    auto grown_pair = [&](double x1, double x2) {
        SupportElements upper;
        upper.push_back(f.tip(x1, 20, 10));
        upper.push_back(f.tip(x2, 20, 10));
        upper[0].state.distance_to_top = upper[1].state.distance_to_top = uint32_t(f.config.to_model_min_layers + 1);
        std::vector<SupportElementMerging> records = records_for(upper);
        increase_areas_one_layer(*f.volumes, f.config, records, 10, upper, true, {});
        return records;
    };

    {
        auto r = grown_pair(20, 21);
        ASSERT_TRUE(merge_influence_areas_two_elements(*f.volumes, f.config, 10, r[0], r[1]));
        EXPECT_EQ(r[0].parents, (ParentIndices{ 0, 1 })) << "own parents, then the source's";
        EXPECT_TRUE(r[1].parents.empty());
        EXPECT_TRUE(r[1].areas.influence_areas.empty());
        EXPECT_TRUE(r[0].state.to_buildplate);
        EXPECT_TRUE(inside_any(r[0].areas.influence_areas, r[0].state.next_position));
    }
    {
        auto r = grown_pair(20, 21);
        r[1].state.use_min_xy_dist = !r[0].state.use_min_xy_dist;
        EXPECT_FALSE(merge_influence_areas_two_elements(*f.volumes, f.config, 10, r[0], r[1]))
            << "different xy distances never merge";
        EXPECT_EQ(r[0].parents.size(), 1u);
    }
    {
        auto r = grown_pair(20, 30);
        EXPECT_FALSE(merge_influence_areas_two_elements(*f.volumes, f.config, 10, r[0], r[1])) << "too far apart";
        EXPECT_FALSE(r[1].areas.influence_areas.empty());
    }
    {
        // Areas that touch in a strip 0.02 mm wide only.
        auto r = grown_pair(20, 21);
        for (SupportElementMerging *m : { &r[0], &r[1] }) {
            const double x0 = m == &r[0] ? 10 : 19.98;
            const Polygons area = to_polygons(ExPolygons{ square_mm(x0, 15, 10) });
            m->areas.influence_areas = m->areas.to_bp_areas = area;
            m->areas.to_model_areas.clear();
            m->set_bbox(get_extents(area));
        }
        EXPECT_FALSE(merge_influence_areas_two_elements(*f.volumes, f.config, 10, r[0], r[1]));
    }
}

TEST(TreeSupport3DMerge, LayerOfManyTipsMergesTheSameOnOneAndManyThreads)
{
    GrowthFixture f;
    f.make(20, block);
    auto run = [&](int threads) {
        SupportElements upper;
        for (int i = 0; i < 12; ++i)
            upper.push_back(f.tip(15 + 0.6 * (i % 4), 15 + 0.6 * (i / 4), 10));
        for (SupportElement &e : upper)
            e.state.distance_to_top = uint32_t(f.config.to_model_min_layers + 1);
        std::vector<SupportElementMerging> records = records_for(upper);
        tbb::task_arena arena(threads);
        arena.execute([&] {
            increase_areas_one_layer(*f.volumes, f.config, records, 10, upper, true, {});
            merge_influence_areas(*f.volumes, f.config, 10, records, {});
        });
        return records;
    };
    const auto one = run(1);
    const auto many = run(8);
    ASSERT_EQ(one.size(), many.size());
    size_t kept = 0;
    size_t parents = 0;
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].parents, many[i].parents) << i;
        EXPECT_EQ(one[i].areas.influence_areas, many[i].areas.influence_areas) << i;
        if (!one[i].areas.influence_areas.empty()) {
            ++kept;
            parents += one[i].parents.size();
        }
    }
    EXPECT_LE(kept, 6u) << "tips this close merge";
    EXPECT_EQ(parents, 12u) << "every tip is carried by a merged record";
}

// ---- The layer loop -------------------------------------------------------------

TEST(TreeSupport3DPropagate, TipsAreCarriedDownToTheBedAndJoin)
{
    GrowthFixture f;
    f.make(20, block);
    std::vector<SupportElements> move_bounds(15);
    move_bounds[14].push_back(f.tip(20, 20, 14));
    move_bounds[14].push_back(f.tip(21, 20, 14));
    move_bounds[10].push_back(f.tip(52, 45, 10)); // next to the block

    create_layer_pathing(*f.volumes, f.config, move_bounds, {});

    for (size_t l = 0; l < 14; ++l)
        ASSERT_FALSE(move_bounds[l].empty()) << "layer " << l;
    EXPECT_LE(move_bounds[0].size(), 2u) << "the two close tips join on the way down";
    size_t carried = 0;
    for (const SupportElement &e : move_bounds[0]) {
        carried += e.parents.size();
        EXPECT_EQ(e.state.layer_idx, 0);
        // Nothing inside the block grown by the xy distance.
        EXPECT_TRUE(intersection(e.influence_area, offset(to_polygons(block(0)), float(f.config.xy_distance))).empty());
    }
    EXPECT_EQ(carried, move_bounds[1].size());
    for (size_t l = 0; l + 1 < move_bounds.size(); ++l)
        for (const SupportElement &e : move_bounds[l])
            for (int32_t p : e.parents)
                ASSERT_LT(size_t(p), move_bounds[l + 1].size());
}

// ---- Placement ------------------------------------------------------------------

TEST(TreeSupport3DPlace, PlacedFromTheBedUpAndUnsupportedDropped)
{
    GrowthFixture f;
    f.make(20, block);
    std::vector<SupportElements> mb(3);
    auto element = [&](double x, int layer, bool to_bp, ParentIndices parents) {
        SupportElement e = f.tip(x, 20, layer, 1.);
        e.state.to_buildplate = to_bp;
        e.state.to_model_gracious = false;
        e.state.target_height = 2;
        e.state.distance_to_top = uint32_t(2 - layer);
        e.state.next_position = Point(mm(x + 5), mm(20)); // outside its area
        e.parents = std::move(parents);
        return e;
    };
    mb[2].push_back(element(20, 2, true, {}));   // carried
    mb[2].push_back(element(60, 2, true, {}));   // unreached branch to the bed: dropped
    mb[2].push_back(element(80, 2, true, {}));   // carried
    mb[1].push_back(element(60, 1, true, { 1 })); // unreached too
    mb[1].push_back(element(20, 1, true, { 0, 2 }));
    mb[0].push_back(element(20, 0, true, { 1 }));

    create_nodes_from_area(*f.volumes, f.config, mb, {});

    ASSERT_EQ(mb[0].size(), 1u);
    ASSERT_EQ(mb[1].size(), 1u);
    ASSERT_EQ(mb[2].size(), 2u);
    const SupportElement &root = mb[0][0];
    EXPECT_TRUE(inside_any(root.influence_area, root.state.result_on_layer) ||
                contains(root.influence_area, root.state.result_on_layer, true));
    EXPECT_EQ(root.parents, (ParentIndices{ 0 })) << "renumbered after the removal";
    EXPECT_EQ(mb[1][0].parents.size(), 2u);
    for (int32_t p : mb[1][0].parents) {
        const SupportElement &tip = mb[2][size_t(p)];
        EXPECT_TRUE(tip.state.result_on_layer_is_set());
        EXPECT_NE(tip.state.target_position.x(), mm(60));
    }
}

TEST(TreeSupport3DPlace, ShortUnreachedBranchWithoutRoofIsRemoved)
{
    GrowthFixture f;
    f.make(20, block);
    std::vector<SupportElements> mb(3);
    SupportElement top = f.tip(45, 45, 2);
    top.state.to_buildplate = false;
    top.state.distance_to_top = 0;
    SupportElement mid = top;
    mid.state.layer_idx = 1;
    mid.state.distance_to_top = 1;
    mid.parents = { 0 };
    mb[2].push_back(top);
    mb[1].push_back(mid);
    create_nodes_from_area(*f.volumes, f.config, mb, {});
    EXPECT_TRUE(mb[1].empty());
    EXPECT_TRUE(mb[2].empty());
}

// ---- Smoothing ------------------------------------------------------------------

TEST(TreeSupport3DSmooth, UnlockedCentresMoveAwayFromTheModelLockedOnesStay)
{
    GrowthFixture f;
    f.make(20, block);
    std::vector<SupportElements> mb(3);
    auto element = [&](double x, int layer, ParentIndices parents) {
        SupportElement e = f.tip(x, 45, layer, 1.5);
        e.state.result_on_layer = Point(mm(x), mm(45));
        e.state.distance_to_top = uint32_t(10 + 2 - layer);
        e.state.effective_radius_height = e.state.distance_to_top;
        e.parents = std::move(parents);
        return e;
    };
    // A vertical chain right against the block's east face at x = 50.
    mb[2].push_back(element(50.4, 2, {}));
    mb[1].push_back(element(50.4, 1, { 0 }));
    mb[0].push_back(element(50.4, 0, { 0 }));
    // Fill the collision cache the smoothing reads.
    for (int l = 0; l < 3; ++l)
        (void)f.volumes->getCollision(0, l, true);

    LinearElements linear;
    std::vector<size_t> starts;
    linearize_elements(mb, linear, starts);
    EXPECT_EQ(starts, (std::vector<size_t>{ 0, 1, 2, 3 }));
    EXPECT_EQ(linear[1].second, 0);
    EXPECT_EQ(linear[0].second, -1);
    organic_smooth_branches_avoid_collisions(*f.object, *f.volumes, f.config, mb, linear, starts, {});

    EXPECT_GT(mb[1][0].state.result_on_layer.x(), mm(50.6)) << "pushed out of the block";
    EXPECT_GT(mb[0][0].state.result_on_layer.x(), mm(50.6)) << "layer 0 without an element below moves too";
    EXPECT_NEAR(double(mb[2][0].state.result_on_layer.x()), double(mm(50.4)), 10.) << "tips stay";
}

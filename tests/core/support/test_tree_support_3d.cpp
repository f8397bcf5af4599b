// Organic tree-support settings, element states and the safe offset.

#include "SupportFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/support/TreeSupport3DElements.hpp"
#include "core/support/TreeSupport3DSafeOffset.hpp"
#include "core/support/TreeSupport3DSettings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Kerfa;
using namespace Kerfa::TreeSupport3D;
using KerfaTest::SupportFixture;

namespace {

coord_t mm(double v) { return coord_t(v / SCALING_FACTOR); }
double deg(double d) { return d * std::numbers::pi / 180.; }

struct OrganicFixture : SupportFixture
{
    OrganicFixture()
    {
        PrintObjectConfig &c = config();
        c.support_type.value = stTreeAuto;
        c.support_style.value = smsTreeOrganic;
        c.tree_support_branch_angle_organic.value = 40;
        c.tree_support_branch_diameter_angle.value = 5;
        c.tree_support_angle_slow.value = 25;
        c.tree_support_branch_diameter_organic.value = 2;
        c.tree_support_tip_diameter.value = 0.8;
        c.tree_support_branch_distance_organic.value = 1;
        c.tree_support_wall_count.value = 0;
        c.min_feature_size.value = 25;
        c.support_line_width.value = 0.4;
        c.support_line_width.percent = false;
    }
    TreeSupportMeshGroupSettings mesh() const { return TreeSupportMeshGroupSettings(*object); }
    TreeSupportSettings derived(bool soluble = false) const
    {
        return TreeSupportSettings(mesh(), object->slicing_parameters(), soluble);
    }
};

} // namespace

// ---- Settings ---------------------------------------------------------------

TEST(TreeSupport3DSettings, OptionsConvertToScaledUnitsAndRadians)
{
    OrganicFixture f;
    const TreeSupportMeshGroupSettings m = f.mesh();
    EXPECT_EQ(m.layer_height, mm(0.2));
    EXPECT_NEAR(m.branch_angle, deg(40), 1e-12);
    EXPECT_NEAR(m.branch_angle_slow, deg(25), 1e-12);
    EXPECT_EQ(m.branch_diameter, mm(2));
    EXPECT_EQ(m.tip_diameter, mm(0.8));
    EXPECT_EQ(m.support_xy_distance, mm(0.35));
    EXPECT_EQ(m.support_top_distance, mm(0.2));
    EXPECT_EQ(m.support_wall_count, 1) << "at least one wall";
    EXPECT_TRUE(m.support_roof_enable);
    EXPECT_EQ(m.support_roof_layers, 2);
    // The percentage is of the nozzle diameter (0.4 mm), not millimetres.
    EXPECT_EQ(m.min_feature_size, mm(0.1));

    const TreeSupportSettings s = f.derived();
    EXPECT_EQ(s.branch_radius, mm(1));
    EXPECT_EQ(s.min_radius, mm(0.4));
    EXPECT_EQ(s.max_move, coord_t(std::tan(deg(40)) * double(mm(0.2))));
    EXPECT_EQ(s.max_move_slow, coord_t(std::tan(deg(25)) * double(mm(0.2))));
    // max((1 - 0.4) / (0.4 / 3), 1 / 0.2) in integer steps.
    EXPECT_EQ(s.tip_layers, size_t(std::max(mm(0.6) / (mm(0.4) / 3), mm(1) / mm(0.2))));
    EXPECT_EQ(s.z_distance_top_layers, 1u);
    EXPECT_EQ(s.min_feature_size, mm(0.1));
    EXPECT_TRUE(s.rests_on_model);
    EXPECT_TRUE(s.raft_z.empty());
}

TEST(TreeSupport3DSettings, AnglesAreClampedAndOrdered)
{
    struct Case { double branch, slow, diameter_angle, want_branch, want_slow, want_diameter; };
    const double top = std::numbers::pi / 2 - 0.0001;
    const Case cases[] = {
        { 90, 30, 5, top, deg(30), deg(5) },
        { 120, 200, 95, top, top - 0.0001, top },
        { -10, -5, -1, 0, 0, 0 },
        { 40, 60, 5, deg(40), deg(40) - 0.0001, deg(5) },
    };
    for (const Case &c : cases) {
        OrganicFixture f;
        f.config().tree_support_branch_angle_organic.value = c.branch;
        f.config().tree_support_angle_slow.value = c.slow;
        f.config().tree_support_branch_diameter_angle.value = c.diameter_angle;
        const TreeSupportSettings s = f.derived();
        SCOPED_TRACE(c.branch);
        EXPECT_NEAR(s.settings.branch_angle, c.want_branch, 1e-12);
        EXPECT_NEAR(s.settings.branch_angle_slow, c.want_slow, 1e-12);
        EXPECT_NEAR(s.settings.branch_diameter_angle, c.want_diameter, 1e-12);
        EXPECT_LT(s.max_move, std::numeric_limits<coord_t>::max()) << "a clamped angle moves a finite distance";
        EXPECT_GE(s.max_move, 0);
    }
}

TEST(TreeSupport3DSettings, SupportAngleFromThreshold)
{
    struct Case { int threshold; double want; };
    const Case cases[] = { { 0, deg(89) }, { 30, deg(59) }, { 89, 0 }, { 120, 0 }, { -5, std::numbers::pi / 2 } };
    for (const Case &c : cases) {
        OrganicFixture f;
        f.config().support_threshold_angle.value = c.threshold;
        EXPECT_NEAR(f.mesh().support_angle, c.want, 1e-12) << c.threshold;
    }
}

TEST(TreeSupport3DSettings, InterfaceLayerCounts)
{
    struct Case { int top, bottom; bool bottom_enable, floor_enable; size_t bottom_layers; };
    const Case cases[] = {
        { 3, -1, true, false, 3 },  // -1: bottom follows the top count
        { 2, 4, true, true, 4 },
        { 0, 4, false, true, 0 },
        { 2, 0, false, false, 0 },
    };
    for (const Case &c : cases) {
        OrganicFixture f;
        f.config().support_interface_top_layers.value = c.top;
        f.config().support_interface_bottom_layers.value = c.bottom;
        const TreeSupportSettings s = f.derived();
        SCOPED_TRACE(testing::Message() << c.top << "/" << c.bottom);
        EXPECT_EQ(s.settings.support_bottom_enable, c.bottom_enable);
        EXPECT_EQ(s.settings.support_floor_enable, c.floor_enable);
        EXPECT_EQ(s.bottom_interface_layers, c.bottom_layers);
        EXPECT_EQ(s.settings.support_bottom_height, c.bottom_enable ? mm(0.2) * coord_t(c.bottom_layers) : 0);
    }
}

TEST(TreeSupport3DSettings, TipDiameterBoundedByBranchDiameter)
{
    OrganicFixture f;
    f.config().tree_support_tip_diameter.value = 5;
    TreeSupportSettings s = f.derived();
    EXPECT_EQ(s.min_radius, s.branch_radius);
    EXPECT_EQ(s.tip_layers, size_t(s.branch_radius / s.layer_height));

    f.config().tree_support_tip_diameter.value = -1;
    s = f.derived();
    EXPECT_EQ(s.min_radius, 0);
}

TEST(TreeSupport3DSettings, OverhangDistanceIsHalfTheWidestOuterWall)
{
    OrganicFixture f;
    f.add_region([](PrintRegionConfig &c) {
        c.outer_wall_line_width.value   = 0.5;
        c.outer_wall_line_width.percent = false;
    });
    // Widest wall 0.5 mm: half is 0.25, below the 0.35 mm xy distance.
    EXPECT_EQ(f.mesh().support_xy_distance_overhang, mm(0.25));
    f.config().support_object_xy_distance.value = 0.1;
    EXPECT_EQ(f.mesh().support_xy_distance_overhang, mm(0.1));
    const TreeSupportSettings s = f.derived();
    EXPECT_EQ(s.xy_min_distance, mm(0.1));
}

TEST(TreeSupport3DSettings, SolubleRaisesDistancesForThatRunOnly)
{
    OrganicFixture f;
    f.config().support_object_xy_distance.value = 0.05;
    const TreeSupportSettings soluble = f.derived(true);
    EXPECT_EQ(soluble.xy_min_distance, mm(0.1));
    EXPECT_EQ(soluble.xy_distance, mm(0.1));
    // A later run without a zero top distance is not affected.
    const TreeSupportSettings plain = f.derived(false);
    EXPECT_EQ(plain.xy_min_distance, mm(0.05));
    EXPECT_EQ(plain.xy_distance, mm(0.05));

    OrganicFixture other;
    other.config().support_top_z_distance.value = 0;
    EXPECT_TRUE(tree_support_run_is_soluble({ f.object, other.object }));
    EXPECT_FALSE(tree_support_run_is_soluble({ f.object }));
}

TEST(TreeSupport3DSettings, RaftHeights)
{
    struct Case
    {
        size_t base, iface;
        std::vector<double> want;
    };
    // First layer 0.3, base 0.3, interface 0.25, contact top 0.85, object
    // 0.2 mm above it, gap layers at most 0.16 mm high.
    const Case cases[] = {
        { 0, 0, {} },
        { 1, 0, { 0.3, 0.45, 0.6 } }, // one raft layer: the gap up to the object
        { 2, 2, { 0.3, 0.6, 0.85, 0.85, 0.95, 1.05 } },
    };
    for (const Case &c : cases) {
        SlicingParameters p;
        p.raft_base_layers = c.base;
        p.raft_interface_layers = c.iface;
        p.print_first_layer_height = 0.3;
        p.raft_base_layer_height = 0.3;
        p.raft_interface_layer_height = 0.25;
        const size_t layers = c.base + c.iface;
        p.raft_contact_top = layers == 0 ? 0. : layers == 1 ? 0.3 : 0.85;
        p.raft_object_gap = layers == 0 ? 0. : layers == 1 ? 0.3 : 0.2;
        p.object_bottom_z = p.raft_contact_top + p.raft_object_gap;
        p.max_support_layer_height = 0.16;
        p.layer_height = 0.2;
        p.object_first_layer_height = 0.2;
        const TreeSupportSettings s(TreeSupportMeshGroupSettings(), p);
        SCOPED_TRACE(c.base * 10 + c.iface);
        ASSERT_EQ(s.raft_z.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_NEAR(s.raft_z[i], c.want[i], 1e-9) << i;

        // Past the raft the object's layer grid goes on, even above the object.
        SupportGeneratorLayerStorage storage;
        const size_t n = c.want.size();
        SupportGeneratorLayer *first = layer_allocate_unguarded(storage, SupporLayerType::TopContact, p, s, 0);
        SupportGeneratorLayer *past  = layer_allocate_unguarded(storage, SupporLayerType::TopInterface, p, s, n + 50);
        const double object_z = p.raft_contact_top + p.raft_object_gap;
        EXPECT_NEAR(first->bottom_z, 0, 1e-12);
        EXPECT_NEAR(first->print_z, n > 0 ? c.want[0] : object_z + 0.2, 1e-9);
        EXPECT_NEAR(past->print_z, object_z + 0.2 + 50 * 0.2, 1e-9);
        EXPECT_NEAR(past->height, 0.2, 1e-9);
        EXPECT_EQ(past->layer_type, SupporLayerType::TopInterface);
        EXPECT_EQ(past->object_layer_above, SupportGeneratorLayer::NoIndex);
        EXPECT_EQ(past->object_layer_below, SupportGeneratorLayer::NoIndex);
        EXPECT_EQ(storage.size(), 2u);
    }
}

TEST(TreeSupport3DSettings, RadiusGrowsFromTipToBranchAndBeyond)
{
    TreeSupportSettings s;
    s.min_radius = mm(0.2);
    s.branch_radius = mm(1);
    s.tip_layers = 8;
    s.radius_increase_per_layer = 1000;
    s.base_radius_increase_per_layer = 5000;
    EXPECT_EQ(s.get_radius(0, 0), mm(0.2));
    EXPECT_EQ(s.get_radius(4, 0), mm(0.6));
    EXPECT_EQ(s.get_radius(8, 0), mm(1));
    EXPECT_EQ(s.get_radius(10, 0), mm(1) + 2000);
    EXPECT_EQ(s.get_radius(10, 1.5), mm(1) + 2000 + 6000) << "widening adds the base excess per increase";

    s.base_radius_increase_per_layer = 500; // below the normal growth: no widening
    EXPECT_EQ(s.get_radius(10, 3), mm(1) + 2000);
    s.tip_layers = 0;
    EXPECT_EQ(s.get_radius(0, 0), s.min_radius) << "an empty tip starts at the tip radius";
}

// ---- Element states -----------------------------------------------------------

namespace {

TreeSupportSettings element_settings()
{
    TreeSupportSettings s;
    s.min_radius = mm(0.2);
    s.branch_radius = mm(1);
    s.tip_layers = 8;
    s.grow_radius_until_layer = 8;
    s.radius_increase_per_layer = 1000;
    s.base_radius_increase_per_layer = 5000;
    return s;
}

} // namespace

TEST(TreeSupport3DElements, PropagatingDownMovesOneLayerAndForgetsThePosition)
{
    SupportElementState s;
    s.layer_idx = 10;
    s.distance_to_top = 3;
    s.target_height = 12;
    s.result_on_layer = Point(5, 6);
    s.supports_roof = true;
    const SupportElementState down = s.propagate_down().propagate_down();
    EXPECT_EQ(down.layer_idx, 8);
    EXPECT_EQ(down.distance_to_top, 5u);
    EXPECT_FALSE(down.result_on_layer_is_set());
    EXPECT_EQ(down.target_height, 12);
    EXPECT_TRUE(down.supports_roof);
}

TEST(TreeSupport3DElements, CollisionAndRealRadius)
{
    const TreeSupportSettings cfg = element_settings();
    SupportElementState s;
    s.effective_radius_height = 2; // fell behind: could not grow for a while
    s.distance_to_top = 6;
    EXPECT_EQ(support_element_collision_radius(cfg, s), cfg.get_radius(2, 0));
    EXPECT_EQ(support_element_radius(cfg, s), cfg.get_radius(6, 0)) << "catches up to its height";
    s.distance_to_top = 20;
    EXPECT_EQ(support_element_radius(cfg, s), cfg.get_radius(8, 0)) << "catch-up stops at grow_radius_until_layer";
    s.effective_radius_height = 12;
    EXPECT_EQ(support_element_radius(cfg, s), cfg.get_radius(12, 0));
}

TEST(TreeSupport3DElements, MergingTwoStates)
{
    const TreeSupportSettings cfg = element_settings();
    SupportElementState a, b;
    a.to_buildplate = true;
    a.to_model_gracious = true;
    a.use_min_xy_dist = true;
    a.target_height = 10;
    a.target_position = Point(1, 1);
    a.effective_radius_height = 4;
    a.distance_to_top = 9;
    a.dont_move_until = 3;
    a.missing_roof_layers = 2;
    a.elephant_foot_increases = 100; // a wide base: wider than b's taller branch
    a.marked = true;
    a.last_area_increase = AreaIncreaseSettings(AvoidanceType::Fast, 300, false, true, true, false);
    b.to_buildplate = false;
    b.to_model_gracious = true;
    b.target_height = 10;
    b.target_position = Point(2, 2);
    b.effective_radius_height = 7;
    b.distance_to_top = 7;
    b.missing_roof_layers = 1;
    b.last_area_increase = AreaIncreaseSettings(AvoidanceType::Slow, 500, true, false, false, true);

    const SupportElementState m = merge_support_element_states(a, b, Point(7, 8), 5, cfg);
    EXPECT_EQ(m.next_position, Point(7, 8));
    EXPECT_EQ(m.layer_idx, 5);
    EXPECT_FALSE(m.result_on_layer_is_set());
    EXPECT_FALSE(m.to_buildplate) << "one branch rests on the model";
    EXPECT_TRUE(m.to_model_gracious);
    EXPECT_TRUE(m.use_min_xy_dist);
    EXPECT_FALSE(m.marked);
    EXPECT_EQ(m.target_position, Point(2, 2)) << "a tie takes the second target";
    EXPECT_EQ(m.effective_radius_height, 7u);
    EXPECT_EQ(m.distance_to_top, 9u);
    EXPECT_EQ(m.dont_move_until, 3u);
    EXPECT_EQ(m.missing_roof_layers, 1u);
    EXPECT_EQ(m.last_area_increase, AreaIncreaseSettings(AvoidanceType::Slow, 300, true, true, false, true));
    // The merged branch is as wide as the wider parent: a's widened base.
    ASSERT_GT(support_element_collision_radius(cfg, a), support_element_collision_radius(cfg, b));
    EXPECT_DOUBLE_EQ(m.elephant_foot_increases, 25.); // (1.0 mm - 0.9 mm) / 4 um per widening
    EXPECT_EQ(support_element_collision_radius(cfg, m), support_element_collision_radius(cfg, a));

    a.target_height = 11;
    EXPECT_EQ(merge_support_element_states(a, b, Point(), 5, cfg).target_position, Point(1, 1));

    TreeSupportSettings no_widening = cfg;
    no_widening.base_radius_increase_per_layer = cfg.radius_increase_per_layer;
    EXPECT_EQ(merge_support_element_states(a, b, Point(), 5, no_widening).elephant_foot_increases, 0.);
}

TEST(TreeSupport3DElements, MergingBoxIsGrownAndCentred)
{
    SupportElementMerging e(SupportElementState(), ParentIndices { 1, 2 });
    e.set_bbox(BoundingBox(Point(-10, 0), Point(20, 11)));
    const coord_t grow = mm(0.0001);
    EXPECT_EQ(e.bbox().min(), Vec2i64(-10 - grow, -grow));
    EXPECT_EQ(e.bbox().max(), Vec2i64(20 + grow, 11 + grow));
    EXPECT_EQ(e.centroid(), Point(5, 5)) << "division rounds toward zero";
}

// ---- Safe offset, union, move inside ---------------------------------------------

namespace {

Polygon rect(double x0, double y0, double x1, double y1)
{
    return Polygon({ Point(mm(x0), mm(y0)), Point(mm(x1), mm(y0)), Point(mm(x1), mm(y1)), Point(mm(x0), mm(y1)) });
}

double area_of(const Polygons &p)
{
    double a = 0;
    for (const Polygon &q : p)
        a += q.area();
    return a * SCALING_FACTOR * SCALING_FACTOR;
}

} // namespace

TEST(TreeSupport3DSafeOffset, UnionKeepsSlivers)
{
    EXPECT_TRUE(safe_union({}, {}).empty());
    const Polygons square { rect(0, 0, 1, 1) };
    EXPECT_NEAR(area_of(safe_union(square, { rect(0.5, 0, 2, 1) })), 2., 1e-9);

    // A zero-area sliver: a plain union drops it, the safe union keeps a thin band.
    const Polygon sliver({ Point(0, 0), Point(mm(2), 0), Point(mm(1), 0) });
    ASSERT_TRUE(union_(Polygons { sliver }).empty());
    const Polygons band = safe_union({ sliver });
    ASSERT_FALSE(band.empty());
    const BoundingBox bb = get_extents(band);
    EXPECT_NEAR(double(bb.size().y()) * SCALING_FACTOR, 0.004, 0.0005);
    EXPECT_GE(double(bb.size().x()) * SCALING_FACTOR, 1.99);
}

TEST(TreeSupport3DSafeOffset, FlowsAroundAThinWall)
{
    // An area left of a 0.2 mm wall that is 10 mm tall; the far side lies 2 mm
    // away straight through the wall, but more than 4 mm around its end.
    const Polygons area { rect(-1, -0.5, 0, 0.5) };
    const Polygons wall { rect(1, -5, 1.2, 5) };
    const Point across(mm(2), 0);

    ASSERT_TRUE(contains(diff(offset(area, float(mm(3))), wall), across, true)) << "a single offset jumps the wall";
    const Polygons grown = safe_offset_inc(area, mm(3), wall, mm(0.1), 0, 1);
    EXPECT_FALSE(contains(grown, across, true));
    EXPECT_TRUE(contains(grown, Point(mm(0.9), 0), true)) << "grows up to the wall";
    EXPECT_TRUE(contains(grown, Point(mm(-3.5), 0), true)) << "grows freely away from it";
    EXPECT_TRUE(intersection(grown, wall).empty());

    // The unchecked last step may cross up to its length, the collision is
    // still removed at the end; a step larger than the wall jumps it.
    EXPECT_TRUE(contains(safe_offset_inc(area, mm(3), wall, mm(1), 0, 1), across, true));
    EXPECT_TRUE(intersection(safe_offset_inc(area, mm(3), wall, mm(1), 0, 1), wall).empty());
}

TEST(TreeSupport3DSafeOffset, DegenerateParameters)
{
    const Polygons area { rect(0, 0, 2, 2) };
    const Polygons collision { rect(1, 1, 3, 3) };
    struct Case { coord_t distance, safe_step, last_step; double want_area; };
    const Case cases[] = {
        { 0, mm(0.3), 0, 3. },           // no growth: minus the collision
        { 0, mm(0.3), mm(0.1), 4. },     // no growth, no final subtraction
        { mm(1), -1, 0, 3. },            // invalid step: unchanged, minus the collision
        { mm(1), mm(0.3), -1, 4. },      // invalid last step, no final subtraction planned
    };
    for (const Case &c : cases)
        EXPECT_NEAR(area_of(safe_offset_inc(area, c.distance, collision, c.safe_step, c.last_step, 1)), c.want_area, 1e-6)
            << c.distance << " " << c.safe_step << " " << c.last_step;

    // A zero safe step grows the whole distance at once (no division by zero)
    // and still keeps out of the collision.
    const Polygons whole = safe_offset_inc(area, mm(1), collision, 0, 0, 3);
    EXPECT_TRUE(contains(whole, Point(mm(-0.9), mm(0.5)), true));
    EXPECT_TRUE(intersection(whole, collision).empty());
    EXPECT_GT(area_of(whole), 3.);

    // A negative distance takes no step.
    EXPECT_NEAR(area_of(safe_offset_inc(area, -mm(1), {}, mm(0.3), 0, 1)), 4., 1e-6);
}

TEST(TreeSupport3DSafeOffset, StepsAddUpToTheDistance)
{
    // Whatever the split into steps and remainder, an unobstructed square
    // grows by the whole distance (round corners, so check the sides).
    const Polygons square { rect(0, 0, 1, 1) };
    struct Case { double distance, step; size_t min_steps; };
    const Case cases[] = { { 1, 0.3, 1 }, { 0.4, 0.3, 2 }, { 1, 0.3, 5 }, { 0.9, 0.3, 1 }, { 0.05, 0.3, 3 } };
    for (const Case &c : cases) {
        const BoundingBox bb = get_extents(safe_offset_inc(square, mm(c.distance), {}, mm(c.step), 0, c.min_steps));
        SCOPED_TRACE(testing::Message() << c.distance << " by " << c.step << " min " << c.min_steps);
        EXPECT_NEAR(double(bb.size().x()) * SCALING_FACTOR, 1 + 2 * c.distance, 0.02);
    }
}

TEST(TreeSupport3DSafeOffset, MoveInsideIfOutside)
{
    const Polygons squares { rect(0, 0, 2, 2), rect(5, 0, 6, 1) };
    struct Case { Point from, want; };
    const Case cases[] = {
        { Point(mm(1), mm(1)), Point(mm(1), mm(1)) },     // inside
        { Point(mm(2), mm(1)), Point(mm(2), mm(1)) },     // on the border
        { Point(mm(3), mm(1)), Point(mm(2), mm(1)) },     // nearest edge
        { Point(mm(-1), mm(-1)), Point(0, 0) },           // nearest corner
        { Point(mm(4.5), mm(0.5)), Point(mm(5), mm(0.5)) }, // the other square is nearer
        { Point(mm(1), mm(5)), Point(mm(1), mm(2)) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(move_inside_if_outside(squares, c.from), c.want) << c.from.x() << "," << c.from.y();
    EXPECT_EQ(move_inside_if_outside({}, Point(7, 7)), Point(7, 7));
}

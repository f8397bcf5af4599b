// Overhang detection of the tree supports on generated objects: islands,
// spikes, cantilevers, slopes, clusters and the piece guard.

#include "SupportFixture.hpp"

#include "core/print/SupportLayer.hpp"
#include "core/support/TreeSupport.hpp"

#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

using namespace Kerfa;
using KerfaTest::square_mm;
using KerfaTest::SupportFixture;

namespace {

struct TreeFixture : SupportFixture
{
    TreeFixture()
    {
        config().support_type.value  = stTreeAuto;
        config().support_style.value = smsTreeSlim;
        config().max_bridge_length.value = 0;
    }
    TreeSupport generator() { return TreeSupport(*object, object->slicing_parameters()); }
    const Layer &layer(size_t i) const { return *object->layers()[i]; }
};

// A 10 mm column on layers [0, 20) plus `extra(i)`.
ExPolygons column_with(int i, const std::function<ExPolygons(int)> &extra)
{
    ExPolygons out { square_mm(0, 0, 10) };
    for (ExPolygon &e : extra(i))
        out.push_back(std::move(e));
    return out;
}

} // namespace

TEST(TreeSupportOverhangs, FloatingIslandIsASharpTail)
{
    TreeFixture f;
    f.config().enable_support.value = false;
    // A 2 mm island appears in mid-air at layer 12.
    f.build(20, [](int i) { return column_with(i, [](int l) { return l >= 12 ? ExPolygons { square_mm(20, 20, 2) } : ExPolygons {}; }); });

    TreeSupport necessity = f.generator();
    necessity.m_support_type = stTreeAuto;
    necessity.detect_overhangs(true);
    EXPECT_TRUE(necessity.has_sharp_tails);
    ASSERT_EQ(f.layer(12).sharp_tails.size(), 1u);
    EXPECT_FLOAT_EQ(f.layer(12).sharp_tails_height[0], 0.f);
    EXPECT_TRUE(f.layer(11).sharp_tails.empty());
    EXPECT_TRUE(necessity.overhang_areas[12].empty()) << "the necessity check stops after the per-layer pass";

    // The whole detection turns the island into a contact, marked as a tail.
    // The layers' own overhang list belongs to the travel lift: untouched.
    const ExPolygons lift { square_mm(1, 1, 1) };
    f.object->layers()[12]->overhang_polygons = lift;
    TreeSupport full = f.generator();
    f.config().enable_support.value = true;
    full.detect_overhangs(false);
    EXPECT_EQ(f.layer(12).overhang_polygons, lift);
    ASSERT_FALSE(full.overhang_areas[12].empty());
    bool tail_contact = false;
    for (const ExPolygon &o : full.overhang_areas[12]) {
        EXPECT_TRUE(o.contains(Point::new_scale(21, 21), true));
        tail_contact |= full.m_overhang_types.at(&o) == OverhangType::SharpTail;
    }
    EXPECT_TRUE(tail_contact);
    EXPECT_EQ(full.m_highest_overhang_layer, 12u);
    for (size_t i = 0; i < 20; ++i)
        if (i != 12)
            EXPECT_TRUE(full.overhang_areas[i].empty()) << "layer " << i;
}

TEST(TreeSupportOverhangs, FirstLayerIslandsBySize)
{
    struct Case { double x, y; bool tail; };
    const Case cases[] = { { 3, 20, true }, { 7, 7, false }, { 6, 30, true } };
    for (const Case &c : cases) {
        TreeFixture f;
        f.build(3, [&](int) { return ExPolygons { square_mm(0, 0, c.x, c.y) }; });
        TreeSupport g = f.generator();
        g.detect_overhangs(true);
        EXPECT_EQ(!f.layer(0).sharp_tails.empty(), c.tail) << c.x << " x " << c.y;
        EXPECT_FALSE(g.has_sharp_tails) << "an island on the bed is not floating";
    }
}

TEST(TreeSupportOverhangs, SpikeStaysATailForSixteenMillimetres)
{
    TreeFixture f;
    // A 1 mm spike starts floating at layer 5 and rises 30 mm.
    f.build(160, [](int i) { return column_with(i, [](int l) { return l >= 5 ? ExPolygons { square_mm(20, 0, 1) } : ExPolygons {}; }); });
    TreeSupport g = f.generator();
    g.detect_overhangs(false);
    auto spike_tail = [&](size_t i) {
        const Layer &l = f.layer(i);
        for (size_t k = 0; k < l.sharp_tails.size(); ++k)
            if (l.sharp_tails[k].contains(Point::new_scale(20.5, 0.5), true))
                return true;
        return false;
    };
    EXPECT_TRUE(spike_tail(5));
    EXPECT_TRUE(spike_tail(40));
    EXPECT_TRUE(spike_tail(80)) << "15 mm above its start";
    EXPECT_FALSE(spike_tail(90)) << "17 mm above its start";
    EXPECT_FALSE(spike_tail(150));
    EXPECT_TRUE(g.has_sharp_tails);
}

TEST(TreeSupportOverhangs, CantileversByLength)
{
    struct Case { double reach; bool cantilever; SupportNecessaryType necessity; };
    // A slab on layers [10, 15) reaching sideways from the 10 mm column.
    const Case cases[] = {
        { 2, false, SupportNecessaryType::NotNeeded },
        { 5, true, SupportNecessaryType::NotNeeded }, // a cantilever, but not longer than 6 mm
        { 12, true, SupportNecessaryType::Cantilever },
    };
    for (const Case &c : cases) {
        TreeFixture f;
        f.config().enable_support.value = false;
        f.build(15, [&](int i) { return ExPolygons { square_mm(0, 0, i >= 10 ? 10 + c.reach : 10, 10) }; });
        TreeSupport g = f.generator();
        g.detect_overhangs(true);
        SCOPED_TRACE(c.reach);
        EXPECT_EQ(g.has_cantilever, c.cantilever);
        EXPECT_FALSE(g.has_sharp_tails);
        EXPECT_EQ(!f.layer(10).cantilevers.empty(), c.cantilever);
        if (c.cantilever)
            // From the far corner to the anchored strip along the column.
            EXPECT_NEAR(g.max_cantilever_dist * SCALING_FACTOR, c.reach - 0.55, 0.1);
        else
            EXPECT_EQ(g.max_cantilever_dist, 0.);
        EXPECT_EQ(f.object->is_support_necessary(), c.necessity);
        EXPECT_EQ(f.object->support_layer_count(), 0u);
    }
}

TEST(TreeSupportOverhangs, SlopesAgainstTheThresholdAngle)
{
    struct Case { int threshold; double step_mm; bool overhang; };
    // Each layer reaches `step_mm` further than the one below; 0.2 mm layers.
    const Case cases[] = {
        { 30, 0.2, false },  // 31 degrees allow 0.33 mm per layer
        { 30, 0.5, true },
        { 0, 0.3, false },   // 0 means 30 degrees: 0.35 mm per layer
        { 80, 0.1, true },   // steep threshold: even a gentle slope needs support
    };
    for (const Case &c : cases) {
        TreeFixture f;
        f.config().support_threshold_angle.value = c.threshold;
        f.build(12, [&](int i) { return ExPolygons { square_mm(0, 0, 10 + c.step_mm * i, 10) }; });
        TreeSupport g = f.generator();
        g.detect_overhangs(false);
        SCOPED_TRACE(testing::Message() << c.threshold << " deg, " << c.step_mm << " mm");
        size_t layers_with = 0;
        for (size_t i = 1; i < 12; ++i)
            layers_with += g.overhang_areas[i].empty() ? 0 : 1;
        EXPECT_EQ(layers_with > 0, c.overhang);
    }
}

TEST(TreeSupportOverhangs, OnlyCriticalRegionsKeepsCantilevers)
{
    TreeFixture f;
    f.config().support_critical_regions_only.value = true;
    // Layer 10 gets a 12 mm cantilever on one side and a 1 mm ledge on the other.
    f.build(14, [](int i) { return ExPolygons { i >= 10 ? square_mm(-1, 0, 23, 10) : square_mm(0, 0, 10) }; });
    TreeSupport g = f.generator();
    g.detect_overhangs(false);
    const ExPolygons &o = g.overhang_areas[10];
    ASSERT_FALSE(o.empty());
    for (const ExPolygon &e : o)
        EXPECT_FALSE(e.contains(Point::new_scale(-0.5, 5), true)) << "the short ledge is not critical";
    EXPECT_TRUE(std::any_of(o.begin(), o.end(), [](const ExPolygon &e) { return e.contains(Point::new_scale(20, 5), true); }));
}

TEST(TreeSupportOverhangs, SmallClustersAreDropped)
{
    // A 0.6 mm wide ledge is too thin to keep; a 6 mm overhang is kept.
    struct Case { double ledge; bool kept; };
    const Case cases[] = { { 0.6, false }, { 6, true } };
    for (const Case &c : cases) {
        TreeFixture f;
        f.config().support_remove_small_overhang.value = true;
        f.build(8, [&](int i) { return ExPolygons { square_mm(0, 0, i >= 5 ? 10 + c.ledge : 10, 10) }; });
        TreeSupport g = f.generator();
        g.detect_overhangs(false);
        EXPECT_EQ(!g.overhang_areas[5].empty(), c.kept) << c.ledge;
    }
}

TEST(TreeSupportOverhangs, ManyPiecesSwitchTheTailTestsOff)
{
    TreeFixture f;
    // Layer 2 holds 121 floating pieces next to the column.
    f.build(4, [](int i) {
        ExPolygons out { square_mm(0, 0, 10) };
        if (i == 2)
            for (int x = 0; x < 11; ++x)
                for (int y = 0; y < 11; ++y)
                    out.push_back(square_mm(20 + 2 * x, 2 * y, 1));
        return out;
    });
    TreeSupport g = f.generator();
    g.set_detect_time_budget(std::nullopt);
    g.detect_overhangs(true);
    EXPECT_TRUE(g.detect_guard_fired());
    EXPECT_TRUE(f.layer(2).sharp_tails.empty());
    EXPECT_FALSE(g.has_sharp_tails);
}

TEST(TreeSupportOverhangs, SameResultOnOneAndManyThreads)
{
    auto run = [](int threads) {
        TreeFixture f;
        f.build(30, [](int i) {
            return column_with(i, [](int l) {
                ExPolygons e;
                if (l >= 8)
                    e.push_back(square_mm(15, 0, 1.5));
                if (l >= 15)
                    e.push_back(square_mm(-8, 0, 18, 3));
                return e;
            });
        });
        TreeSupport g = f.generator();
        tbb::task_arena arena(threads);
        arena.execute([&] { g.detect_overhangs(false); });
        std::vector<ExPolygons> out;
        for (size_t i = 0; i < f.object->layer_count(); ++i) {
            const Layer *l = f.object->layers()[i];
            out.push_back(g.overhang_areas[i]);
            out.push_back(l->sharp_tails);
            out.push_back(l->cantilevers);
        }
        return std::make_pair(out, g.max_cantilever_dist);
    };
    const auto one = run(1);
    const auto many = run(4);
    EXPECT_EQ(one.second, many.second);
    ASSERT_EQ(one.first.size(), many.first.size());
    for (size_t i = 0; i < one.first.size(); ++i)
        EXPECT_EQ(one.first[i], many.first[i]) << i;
    bool any = false;
    for (const ExPolygons &e : one.first)
        any |= !e.empty();
    EXPECT_TRUE(any);
}

TEST(TreeSupportOverhangs, DisabledOrNormalTypeDetectsNothing)
{
    TreeFixture f;
    f.build(20, [](int i) { return column_with(i, [](int l) { return l >= 12 ? ExPolygons { square_mm(20, 20, 2) } : ExPolygons {}; }); });
    f.object->add_support_layer(0, 0.2, 0.2);

    f.config().enable_support.value = false;
    TreeSupport off = f.generator();
    off.detect_overhangs(false);
    EXPECT_FALSE(off.has_sharp_tails);
    EXPECT_EQ(f.object->support_layer_count(), 1u) << "left alone when support is off";

    TreeSupport normal = f.generator();
    normal.m_support_type = stNormalAuto;
    normal.detect_overhangs(true);
    EXPECT_FALSE(normal.has_sharp_tails);
    EXPECT_EQ(f.object->support_layer_count(), 0u) << "cleared, then nothing to detect";
}

TEST(TreeSupportGenerator, SettingsFromTheObject)
{
    struct Case { SupportType type; SupportMaterialStyle style; SupportMaterialPattern base; bool slim, strong, infill; SupportMaterialStyle resolved; };
    const Case cases[] = {
        { stTree, smsTreeSlim, smpDefault, true, false, false, smsTreeSlim },
        { stTreeAuto, smsTreeStrong, smpHollow, false, true, false, smsTreeStrong },
        { stTreeAuto, smsTreeHybrid, smpDefault, false, false, true, smsTreeHybrid }, // default base acts as rectilinear
        { stTreeAuto, smsDefault, smpRectilinear, false, false, true, smsTreeOrganic },
        { stNormalAuto, smsTreeSlim, smpDefault, false, false, false, smsGrid },
    };
    for (const Case &c : cases) {
        TreeFixture f;
        f.config().support_type.value = c.type;
        f.config().support_style.value = c.style;
        f.config().support_base_pattern.value = c.base;
        const TreeSupport g = f.generator();
        SCOPED_TRACE(int(c.style));
        EXPECT_EQ(g.is_slim, c.slim);
        EXPECT_EQ(g.is_strong, c.strong);
        EXPECT_EQ(g.with_infill, c.infill);
        EXPECT_EQ(g.resolved_style, c.resolved);
    }

    struct Angle { double deg, factor; };
    for (const Angle &a : { Angle { 0, 0 }, Angle { 95, 1.5706963267948966 }, Angle { 45, std::numbers::pi / 4 } }) {
        TreeFixture f;
        f.config().tree_support_branch_diameter_angle.value = a.deg;
        EXPECT_NEAR(f.generator().diameter_angle_scale_factor, a.factor, 1e-12) << a.deg;
    }

    struct TopZ { double gap, want; };
    for (const TopZ &t : { TopZ { 0, 0 }, TopZ { 0.03, 0.07 }, TopZ { 0.2, 0.2 } }) {
        TreeFixture f;
        f.config().support_top_z_distance.value = t.gap;
        EXPECT_NEAR(f.generator().top_z_distance, t.want, 1e-6) << t.gap;
    }
}

TEST(TreeSupportGenerator, RaftAndGapLayers)
{
    TreeFixture f;
    TreeSupport none = f.generator();
    none.create_tree_support_layers();
    EXPECT_EQ(f.object->support_layer_count(), 0u);

    SlicingParameters &p = f.object->m_slicing_params;
    p.raft_base_layers = 1;
    p.raft_interface_layers = 0;
    p.print_first_layer_height = 0.3;
    p.raft_contact_top = 0.3;
    p.raft_object_gap = 0.25;
    p.max_support_layer_height = 0.2;
    TreeSupport one = f.generator();
    one.create_tree_support_layers();
    ASSERT_EQ(f.object->support_layer_count(), 3u) << "the raft layer and two gap layers";
    EXPECT_EQ(one.m_raft_layers, 3u);
    const auto &sl = f.object->support_layers();
    EXPECT_NEAR(sl[0]->print_z, 0.3, 1e-9);
    EXPECT_NEAR(sl[1]->height, 0.125, 1e-9);
    EXPECT_NEAR(sl[2]->print_z, 0.55, 1e-9);
    EXPECT_NEAR(sl[2]->slice_z, 0.55 - 0.0625, 1e-9);
    EXPECT_EQ(sl[2]->support_type, 1);
}

TEST(TreeSupportGenerator, NormalTypesAreLeftAlone)
{
    TreeFixture f;
    f.build(5, [](int) { return ExPolygons { square_mm(0, 0, 10) }; });
    f.config().support_type.value = stNormalAuto;
    TreeSupport normal = f.generator();
    EXPECT_NO_THROW(normal.generate()) << "a normal type is not the tree generator's business";
    EXPECT_EQ(f.object->support_layer_count(), 0u);
}

TEST(TreeSupportGenerator, ProfilerReport)
{
    TreeSupportProfiler p;
    p.add(TreeSupportProfiler::GetCollision, 5);
    p.add(TreeSupportProfiler::GetCollision, 7);
    const std::string r = p.report();
    EXPECT_EQ(r.rfind("total overhange cost: 0; STAGE_DETECT_OVERHANGS: 0", 0), 0u);
    EXPECT_NE(r.find("; STAGE_get_collision: 12;"), std::string::npos);
    EXPECT_NE(r.find("; STAGE_intersection_ln: 0"), std::string::npos);
}

// ---- Nodes and the collision / avoidance cache ----------------------------------

#include "core/support/TreeSupportData.hpp"

#include <oneapi/tbb/parallel_for.h>

TEST(TreeSupportData, NodesLinkToTheirParents)
{
    TreeFixture f;
    f.build(3, [](int) { return ExPolygons { square_mm(0, 0, 10) }; });
    TreeSupportData data(*f.object, 0.35, 0.2, 0.1);

    SupportNode *top = data.create_node(Point(0, 0), -1, 2, 2, true, nullptr, 0.6, 0.2);
    EXPECT_EQ(top->dist_mm_to_top, 0.);
    EXPECT_EQ(top->radius, 0.);
    EXPECT_TRUE(top->parents.empty());
    EXPECT_TRUE(top->valid);

    SupportNode *a = data.create_node(Point(100, 0), 0, 2, 2, true, nullptr, 0.6, 0.2, 0., 1.0);
    SupportNode *b = data.create_node(Point(0, 100), 0, 2, 2, true, nullptr, 0.6, 0.2, 0., 1.0);
    SupportNode *c = data.create_node(Point(50, 50), 0, 2, 2, true, nullptr, 0.6, 0.2, 0., 1.0);
    a->merged_neighbours = { b, c };
    a->overhang = square_mm(0, 0, 1);
    a->is_sharp_tail = true;
    SupportNode *below = data.create_node(Point(110, 20), 1, 1, 1, true, a, 0.4, 0.2);
    EXPECT_EQ(below->parents, (std::vector<SupportNode *> { a, b, c }));
    for (SupportNode *p : { a, b, c })
        EXPECT_EQ(p->child, below);
    EXPECT_EQ(below->movement, Point(10, 20));
    EXPECT_NEAR(below->dist_mm_to_top, 0.2, 1e-12);
    EXPECT_NEAR(below->radius, 1.0 + 0.2 * 0.1, 1e-12) << "widened by the run's factor";
    EXPECT_EQ(below->overhang, a->overhang);
    EXPECT_TRUE(below->is_sharp_tail);
    EXPECT_EQ(data.node_count(), 5u);
    data.clear_nodes();
    EXPECT_EQ(data.node_count(), 0u);
}

TEST(TreeSupportData, CeilRadius)
{
    TreeFixture f;
    TreeSupportData data(*f.object, 0.35, 0.2);
    struct Case { double r, want; };
    for (const Case &c : { Case { 0.41, 0.6 }, Case { 0.4, 0.4 }, Case { 0.40005, 0.40005 }, Case { 0, 0 }, Case { 1.01, 1.2 } })
        EXPECT_NEAR(data.ceil_radius(c.r), c.want, 1e-9) << c.r;
}

TEST(TreeSupportData, AvoidanceShrinksAboveTheModel)
{
    TreeFixture f;
    f.config().tree_support_branch_angle.value = 45; // 0.2 mm per 0.2 mm layer
    // A 10 mm column up to layer 9, nothing above.
    f.build(20, [](int i) { return i < 10 ? ExPolygons { square_mm(0, 0, 10) } : ExPolygons {}; });
    TreeSupportData data(*f.object, 0.35, 0.2);

    EXPECT_EQ(data.get_avoidance(0.4, 0), data.get_collision(0.4, 0));
    const ExPolygons &collision = data.get_collision(0.4, 5);
    EXPECT_TRUE(overlaps(collision, square_mm(10.6, 5, 0.1))) << "grown by radius and xy distance";
    EXPECT_FALSE(overlaps(collision, square_mm(10.8, 5, 0.1)));
    EXPECT_TRUE(data.get_collision(0.4, 12).empty());

    // Three layers above the top the column's shadow has shrunk by 0.6 mm.
    const ExPolygons &avoid = data.get_avoidance(0.4, 12);
    EXPECT_TRUE(overlaps(avoid, square_mm(5, 5, 0.1)));
    EXPECT_FALSE(overlaps(avoid, square_mm(10.3, 5, 0.1)));
    EXPECT_TRUE(overlaps(avoid, square_mm(10.05, 5, 0.05)));
    EXPECT_EQ(&data.get_avoidance(0.4, 12), &avoid) << "computed once";
}

TEST(TreeSupportData, DeepAvoidanceIsBuiltInSteps)
{
    TreeFixture f;
    f.build(260, [](int) { return ExPolygons { square_mm(0, 0, 5) }; });
    TreeSupportData data(*f.object, 0.35, 0.2);
    data.get_avoidance(0.4, 250);
    for (size_t layer : { 0, 50, 149, 150, 249, 250 })
        EXPECT_TRUE(data.avoidance_cached(0.4, layer)) << layer;
    EXPECT_FALSE(data.avoidance_cached(0.4, 251));

    // Concurrent look-ups share one stored list per key.
    std::vector<const ExPolygons *> seen(64);
    tbb::parallel_for(size_t(0), seen.size(), [&](size_t i) { seen[i] = &data.get_collision(0.8, 100 + i % 4); });
    for (size_t i = 4; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], seen[i % 4]);
}

// The node stages of the layer-based tree supports on generated objects:
// contact points, the support layer plan, dropping and smoothing.

#include "SupportFixture.hpp"

#include "core/print/ExtrusionEntity.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/support/TreeSupport.hpp"
#include "core/support/TreeSupportData.hpp"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <optional>
#include <set>
#include <tuple>

using namespace Kerfa;
using KerfaTest::square_mm;
using KerfaTest::SupportFixture;

namespace {

struct NodeFixture : SupportFixture
{
    NodeFixture()
    {
        config().support_type.value  = stTreeAuto;
        config().support_style.value = smsTreeSlim;
        config().max_bridge_length.value = 0;
        config().tree_support_branch_distance.value = 5;
        config().tree_support_branch_diameter.value = 2;
        config().tree_support_branch_angle.value = 40;
        config().support_line_width.value = 0.45;
        config().support_line_width.percent = false;
    }
    TreeSupport generator() { return TreeSupport(*object, object->slicing_parameters()); }

    // The stages of one run up to the smoothing, as the generator runs them.
    void run(TreeSupport &g, bool smooth = false)
    {
        g.detect_overhangs(false);
        g.create_tree_support_layers();
        g.m_tree_data = object->alloc_tree_support_preview_cache();
        g.m_tree_data->is_slim = g.is_slim;
        g.generate_contact_points();
        g.m_tree_data->layer_heights = g.plan_layer_heights();
        g.drop_nodes();
        if (smooth)
            g.smooth_nodes();
    }
};

// A 4 mm column on layers [0, 15) carrying a 20 mm slab on [15, 20): the
// slab overhangs the bed on every side.
ExPolygons t_shape(int i) { return ExPolygons { i < 15 ? square_mm(8, 8, 4) : square_mm(0, 0, 20) }; }

size_t count_nodes(const std::vector<std::vector<SupportNode *>> &lists)
{
    size_t n = 0;
    for (const auto &l : lists)
        n += l.size();
    return n;
}

} // namespace

// ---- Contact points and the branch radius ----------------------------------------

TEST(TreeSupportContacts, NodesCoverEveryOverhang)
{
    NodeFixture f;
    f.build(20, t_shape);
    TreeSupport g = f.generator();
    g.detect_overhangs(false);
    g.m_tree_data = f.object->alloc_tree_support_preview_cache();
    g.generate_contact_points();

    ASSERT_EQ(g.contact_nodes.size(), 20u);
    for (size_t i = 0; i < 20; ++i)
        if (i != 14) {
            EXPECT_TRUE(g.contact_nodes[i].empty()) << "layer " << i;
        }
    const std::vector<SupportNode *> &nodes = g.contact_nodes[14];
    ASSERT_FALSE(nodes.empty());

    const ExPolygons &overhang = g.overhang_areas[15];
    std::set<std::pair<coord_t, coord_t>> corners;
    for (const SupportNode *n : nodes) {
        EXPECT_TRUE(overlaps(overhang, ExPolygons { square_mm(n->position.x() * SCALING_FACTOR - 0.01, n->position.y() * SCALING_FACTOR - 0.01, 0.02) }))
            << "node outside the overhang at " << n->position.transpose();
        EXPECT_NEAR(n->print_z, 3.0, 1e-9);
        EXPECT_NEAR(n->height, 0.2, 1e-6) << "the top z gap";
        EXPECT_EQ(n->distance_to_top, -1);
        EXPECT_EQ(n->support_roof_layers_below, 4) << "two interface layers, plus one, plus the contact";
        EXPECT_EQ(n->obj_layer_nr, 14);
        EXPECT_TRUE(n->to_buildplate);
        EXPECT_FALSE(n->is_sharp_tail);
        EXPECT_DOUBLE_EQ(n->radius, 1.0) << "the branch radius caps the piece's size";
        if (n->is_corner)
            corners.emplace(n->position.x(), n->position.y());
    }
    for (const auto &[x, y] : { std::pair { 0., 0. }, { 20., 0. }, { 0., 20. }, { 20., 20. } })
        EXPECT_EQ(corners.count({ coord_t(scale_(x)), coord_t(scale_(y)) }), 1u) << x << "," << y;

    // Every point of the overhang has a node within the branch distance.
    for (double x = 0.5; x < 20; x += 1)
        for (double y = 0.5; y < 20; y += 1) {
            const Point p = Point::new_scale(x, y);
            if (!overlaps(overhang, ExPolygons { square_mm(x - 0.01, y - 0.01, 0.02) }))
                continue;
            double nearest = 1e9;
            for (const SupportNode *n : nodes)
                nearest = std::min(nearest, n->position.distance_to(p) * SCALING_FACTOR);
            EXPECT_LT(nearest, 5.) << x << "," << y;
        }
    EXPECT_EQ(g.avg_node_per_layer, int(nodes.size()));
}

TEST(TreeSupportContacts, SharpTailGetsOutlineNodesOnly)
{
    NodeFixture f;
    // A 6 mm island floats in mid-air from layer 12 on, beside a column.
    f.build(20, [](int i) {
        ExPolygons out { square_mm(0, 0, 5) };
        if (i >= 12)
            out.push_back(square_mm(20, 20, 6));
        return out;
    });
    TreeSupport g = f.generator();
    g.detect_overhangs(false);
    // The island as a tail contact only, without its plain overhang.
    g.overhang_areas.assign(20, ExPolygons());
    g.overhang_areas[12] = { square_mm(20, 20, 6) };
    g.m_overhang_types = { { &g.overhang_areas[12][0], OverhangType::SharpTail } };
    g.m_tree_data = f.object->alloc_tree_support_preview_cache();
    g.generate_contact_points();
    const std::vector<SupportNode *> &nodes = g.contact_nodes[11];
    ASSERT_FALSE(nodes.empty());
    for (const SupportNode *n : nodes) {
        EXPECT_TRUE(n->is_sharp_tail);
        EXPECT_EQ(n->support_roof_layers_below, 1) << "a tail gets no interface";
        const Vec2d p = n->position.cast<double>() * SCALING_FACTOR;
        const bool on_outline = std::abs(p.x() - 20) < 1e-3 || std::abs(p.x() - 26) < 1e-3 || std::abs(p.y() - 20) < 1e-3 ||
                                std::abs(p.y() - 26) < 1e-3;
        EXPECT_TRUE(on_outline) << "no grid node inside a tail: " << p.transpose();
    }
}

TEST(TreeSupportContacts, TooFewLayersOrZeroStep)
{
    NodeFixture f;
    f.build(2, [](int i) { return ExPolygons { i == 0 ? square_mm(0, 0, 2) : square_mm(0, 0, 10) }; });
    TreeSupport g = f.generator();
    g.detect_overhangs(false);
    g.m_tree_data = f.object->alloc_tree_support_preview_cache();
    g.generate_contact_points();
    EXPECT_EQ(count_nodes(g.contact_nodes), 0u);
    EXPECT_EQ(g.avg_node_per_layer, 0);
    EXPECT_EQ(g.nodes_angle, 0.f);

    NodeFixture z;
    z.config().tree_support_branch_distance.value = 0;
    z.build(20, t_shape);
    TreeSupport zero = z.generator();
    zero.detect_overhangs(false);
    zero.m_tree_data = z.object->alloc_tree_support_preview_cache();
    EXPECT_THROW(zero.generate_contact_points(), SlicingError) << "a zero sampling step would never end";
}

TEST(TreeSupportContacts, BranchRadius)
{
    NodeFixture f;
    f.config().tree_support_branch_diameter.value = 2; // base radius 1
    f.config().tree_support_branch_diameter_angle.value = 5;
    struct Case { int top_interfaces; double depth, want; };
    const double k = 5 * std::numbers::pi / 180;
    const Case cases[] = {
        { 0, 0.2, 0.4 },   // below the minimum
        { 2, 0.2, 1.0 },   // raised to the tip radius under an interface
        { 0, 0.7, 0.7 },
        { 0, 11., 1 + 10 * k },
        { 0, 1000., 10. }, // the largest branch
    };
    for (const Case &c : cases) {
        f.config().support_interface_top_layers.value = c.top_interfaces;
        const TreeSupport g = f.generator();
        EXPECT_NEAR(g.calc_radius(c.depth), c.want, 1e-9) << c.depth << " " << c.top_interfaces;
    }
    f.config().support_interface_top_layers.value = 0;
    TreeSupport g = f.generator();
    EXPECT_NEAR(g.calc_branch_radius(1., size_t(3), size_t(10), 0.1), 0.4, 1e-12);
    EXPECT_NEAR(g.calc_branch_radius(1., size_t(30), size_t(10), 0.1), 31 * 0.1 + 1, 1e-12);
    EXPECT_NEAR(g.calc_branch_radius(1., size_t(5), size_t(0), 0.1), 6 * 0.1 + 1, 1e-12) << "no tip layers: no division";
    g.is_slim = true;
    EXPECT_NEAR(g.calc_branch_radius(1., size_t(3), size_t(10), 0.1), 0.4, 1e-12);
    EXPECT_NEAR(g.calc_branch_radius(1., size_t(15), size_t(10), 0.1), 0.8, 1e-12) << "16 / 20";
}

// ---- Support layer plan ------------------------------------------------------------

TEST(TreeSupportLayerHeights, PlainModeFollowsTheObject)
{
    NodeFixture f;
    f.build(50, [](int) { return ExPolygons { square_mm(0, 0, 5) }; });
    f.object->m_slicing_params.raft_base_layers = 2;
    f.object->m_slicing_params.raft_base_layer_height = 0.2;
    f.object->m_slicing_params.raft_contact_top = 0.4;
    f.object->m_slicing_params.raft_object_gap = 0;
    TreeSupport g = f.generator();
    g.create_tree_support_layers();
    ASSERT_EQ(g.m_raft_layers, 2u);
    g.m_tree_data = f.object->alloc_tree_support_preview_cache();
    g.contact_nodes.assign(50, {});
    SupportNode *n = g.m_tree_data->create_node(Point(0, 0), -1, 30, 3, true, nullptr, 6.2, 0.2);
    g.contact_nodes[30].push_back(n);

    const std::vector<LayerHeightData> plan = g.plan_layer_heights();
    ASSERT_EQ(plan.size(), 50u);
    for (size_t i = 0; i < 50; ++i) {
        EXPECT_NEAR(plan[i].print_z, 0.2 * (i + 1), 1e-9);
        EXPECT_NEAR(plan[i].height, 0.2, 1e-12);
        EXPECT_EQ(plan[i].obj_layer_nr, i);
    }
    const auto &sl = f.object->support_layers();
    ASSERT_EQ(sl.size(), 52u);
    EXPECT_EQ(sl[2]->id(), 2u);
    EXPECT_EQ(sl[2]->lower_layer, nullptr) << "the first planned layer is not linked to the raft";
    EXPECT_EQ(sl[3]->lower_layer, sl[2]);
    EXPECT_EQ(sl[2]->upper_layer, sl[3]);
    EXPECT_EQ(sl[51]->support_type, 1);
    ASSERT_EQ(g.contact_nodes.size(), 52u);
    ASSERT_EQ(g.contact_nodes[30].size(), 1u) << "layer 30 ends at 6.2";
    EXPECT_EQ(g.contact_nodes[30].front(), n);
}

TEST(TreeSupportLayerHeights, IndependentHeights)
{
    struct Case { double max_h; size_t entries; double gap_step; double node_height; int distance; int roofs; };
    const Case cases[] = {
        // Boundaries 0.2, 4.8 and 5.0: 4.6 mm in 16 layers, then the contact layer.
        { 0.3, 18, 0.2875, 0.2, -1, 3 },
        // Thinner layers than the node's gap: it spans two planned layers.
        { 0.15, 34, 4.6 / 31, 0.1, -2, 4 },
    };
    for (const Case &c : cases) {
        NodeFixture f;
        f.print.m_config.independent_support_layer_height.value = true;
        f.build(30, [](int) { return ExPolygons { square_mm(0, 0, 5) }; });
        f.object->m_slicing_params.min_layer_height = 0.08;
        f.object->m_slicing_params.max_support_layer_height = c.max_h;
        TreeSupport g = f.generator();
        g.m_tree_data = f.object->alloc_tree_support_preview_cache();
        g.contact_nodes.assign(30, {});
        SupportNode *n = g.m_tree_data->create_node(Point(0, 0), -1, 24, 3, true, nullptr, 5.0, 0.2);
        g.contact_nodes[24].push_back(n);

        const std::vector<LayerHeightData> plan = g.plan_layer_heights();
        SCOPED_TRACE(c.max_h);
        ASSERT_EQ(plan.size(), c.entries);
        EXPECT_NEAR(plan[0].print_z, 0.2, 1e-9);
        EXPECT_NEAR(plan[1].height, c.gap_step, 1e-9);
        EXPECT_NEAR(plan.back().print_z, 5.0, 1e-9);
        for (size_t i = 1; i < plan.size(); ++i) {
            EXPECT_GT(plan[i].print_z, plan[i - 1].print_z);
            EXPECT_LE(plan[i].height, c.max_h + 1e-9);
            EXPECT_GE(plan[i].obj_layer_nr, plan[i - 1].obj_layer_nr);
        }
        EXPECT_EQ(plan.back().obj_layer_nr, 24u) << "the object layer ending at 5.0";
        EXPECT_EQ(f.object->support_layer_count(), c.entries);
        ASSERT_EQ(g.contact_nodes[plan.size() - 1].size(), 1u);
        EXPECT_NEAR(n->height, c.node_height, 1e-9);
        EXPECT_EQ(n->distance_to_top, c.distance);
        EXPECT_EQ(n->support_roof_layers_below, c.roofs);
    }
}

// ---- Dropping --------------------------------------------------------------------------

TEST(TreeSupportDrop, MoveOutOfPolygons)
{
    Point p = Point::new_scale(5, 5);
    EXPECT_TRUE(TreeSupport::move_out_expolys({}, p, 0.2, 1.));
    EXPECT_EQ(p, Point::new_scale(5, 5));

    const ExPolygons big { square_mm(0, 0, 10) };
    EXPECT_FALSE(TreeSupport::move_out_expolys(big, p, 0.2, 1.)) << "1 mm from the middle is still inside";
    EXPECT_EQ(p, Point::new_scale(5, 5));

    // Near the edge: moved by the full distance, out of the polygon.
    Point q = Point::new_scale(9.8, 5);
    EXPECT_TRUE(TreeSupport::move_out_expolys(big, q, 0.2, 1.));
    EXPECT_NEAR(q.x() * SCALING_FACTOR, 10.8, 1e-3);
    EXPECT_NEAR(q.y() * SCALING_FACTOR, 5, 1e-3);

    // Outside, within the grown band: pushed to the band's edge.
    Point r = Point::new_scale(10.1, 5);
    EXPECT_TRUE(TreeSupport::move_out_expolys(big, r, 0.2, 1.));
    EXPECT_NEAR(r.x() * SCALING_FACTOR, 10.2, 1e-3);
}

TEST(TreeSupportDrop, TwoCloseNodesMergeAtTheirMiddle)
{
    NodeFixture f;
    f.build(6, [](int) { return ExPolygons { square_mm(-40, -40, 2) }; });
    TreeSupport g = f.generator();
    g.m_tree_data = f.object->alloc_tree_support_preview_cache();
    g.contact_nodes.assign(6, {});
    TreeSupportData &data = *g.m_tree_data;
    SupportNode *top = data.create_node(Point::new_scale(10, 10), -1, 5, 3, true, nullptr, 1.2, 0.2, 0, 1.);
    SupportNode *a = data.create_node(Point::new_scale(10, 10), 0, 4, 2, true, top, 1.0, 0.2);
    SupportNode *b = data.create_node(Point::new_scale(10.3, 10), -1, 4, 3, true, nullptr, 1.0, 0.2, 0, 1.);
    a->max_move_dist = b->max_move_dist = 0.5;
    g.contact_nodes[5] = { top };
    g.contact_nodes[4] = { a, b };
    g.m_tree_data->layer_heights = g.plan_layer_heights();
    // The top node is already continued by `a`; start the drop below it.
    g.contact_nodes[5].clear();
    g.drop_nodes();

    EXPECT_FALSE(a->valid);
    EXPECT_FALSE(b->valid);
    ASSERT_EQ(g.contact_nodes[3].size(), 1u);
    const SupportNode *m = g.contact_nodes[3].front();
    EXPECT_EQ(m->position, Point::new_scale(10.15, 10));
    EXPECT_EQ(m->parent, a) << "the node with a parent is kept";
    EXPECT_EQ(m->parents, (std::vector<SupportNode *> { a, b }));
    EXPECT_EQ(a->child, m);
    EXPECT_EQ(b->child, m);
    EXPECT_EQ(m->distance_to_top, 1);
    // The merged branch goes on down to the bed.
    EXPECT_EQ(g.contact_nodes[0].size(), 1u);
}

TEST(TreeSupportDrop, BranchesReachTheBedBesideTheColumn)
{
    NodeFixture f;
    f.build(20, t_shape);
    TreeSupport g = f.generator();
    f.run(g);

    ASSERT_FALSE(g.contact_nodes[0].empty()) << "branches reach the bed";
    const ExPolygons column { square_mm(8, 8, 4) };
    const ExPolygons column_with_gap = offset_ex(column, float(scale_(0.35)));
    for (size_t l = 0; l < 14; ++l)
        for (const SupportNode *n : g.contact_nodes[l]) {
            EXPECT_FALSE(column.front().contains(n->position, true)) << "node in the column on layer " << l;
            if (14 - l >= 10) {
                EXPECT_FALSE(column_with_gap.front().contains(n->position, true))
                    << "2 mm below the contacts every branch keeps the xy distance, layer " << l;
            }
            if (l > 0 && n->valid) {
                EXPECT_NE(n->child, nullptr) << "a live node above the bed is continued";
            }
            EXPECT_EQ(n->obj_layer_nr, int(l));
            EXPECT_NEAR(n->print_z, 0.2 * (l + 1), 1e-9);
        }
    // Every contact node's chain ends on the bed: the trees carry every tip.
    for (const SupportNode *tip : g.contact_nodes[14]) {
        const SupportNode *n = tip;
        while (n->child != nullptr)
            n = n->child;
        EXPECT_EQ(n->obj_layer_nr, 0);
    }
    EXPECT_LT(g.contact_nodes[0].size(), g.contact_nodes[14].size()) << "branches gather on the way down";
}

TEST(TreeSupportDrop, BranchesRestOnTheModelOrAreRemovedInBuildPlateOnlyMode)
{
    // A 30 mm step on layers [0, 5), a 4 mm column on it, and a 20 mm slab
    // from layer 20: the slab's overhang lies well inside the step.
    auto stepped = [](int i) {
        return ExPolygons { i < 5 ? square_mm(0, 0, 30) : i >= 20 ? square_mm(5, 5, 20) : square_mm(13, 13, 4) };
    };
    for (bool plate_only : { false, true }) {
        NodeFixture f;
        f.config().support_on_build_plate_only.value = plate_only;
        f.build(25, stepped);
        TreeSupport g = f.generator();
        f.run(g);
        SCOPED_TRACE(plate_only);
        size_t ended_on_model = 0;
        for (size_t l = 1; l < 19; ++l)
            for (const SupportNode *n : g.contact_nodes[l]) {
                if (plate_only) {
                    EXPECT_TRUE(n->to_buildplate) << "a branch that cannot reach the bed is removed, layer " << l;
                }
                if (!n->valid && n->child == nullptr && n->merged_neighbours.empty()) {
                    ++ended_on_model;
                    EXPECT_LT(l, 8u) << "branches end on the step, not in mid-air";
                }
            }
        if (plate_only) {
            EXPECT_EQ(count_nodes(g.contact_nodes), 0u) << "no part of the slab's overhang can reach the bed";
        } else {
            ASSERT_FALSE(g.contact_nodes[19].empty());
            EXPECT_GT(ended_on_model, 0u);
            for (size_t l = 0; l < 4; ++l)
                EXPECT_TRUE(g.contact_nodes[l].empty()) << "nothing grows inside the step, layer " << l;
        }
    }
}

TEST(TreeSupportDrop, SameNodesOnOneAndManyThreads)
{
    auto run = [](int threads) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
        NodeFixture f;
        f.config().support_style.value = smsTreeStrong;
        f.build(30, [](int i) {
            ExPolygons out { i < 15 ? square_mm(8, 8, 4) : square_mm(0, 0, 20) };
            if (i >= 22)
                out.push_back(square_mm(30, 0, 3, 12));
            return out;
        });
        TreeSupport g = f.generator();
        f.run(g, true);
        std::vector<std::tuple<size_t, coord_t, coord_t, double, bool, bool>> out;
        for (size_t l = 0; l < g.contact_nodes.size(); ++l)
            for (const SupportNode *n : g.contact_nodes[l])
                out.emplace_back(l, n->position.x(), n->position.y(), n->radius, n->valid, n->need_extra_wall);
        return out;
    };
    const auto one = run(1);
    const auto many = run(8);
    EXPECT_GT(one.size(), 50u);
    EXPECT_EQ(one, many);
}

// ---- Smoothing ---------------------------------------------------------------------------

namespace {

// A chain of nodes, the first at the top, one per layer going down.
struct Chain
{
    NodeFixture f;
    std::optional<TreeSupport> generator;
    std::vector<SupportNode *> nodes;

    explicit Chain(const std::vector<Point> &positions, double line_width = 0.45)
    {
        f.config().support_line_width.value = line_width;
        f.build(3, [](int) { return ExPolygons { square_mm(0, 0, 1) }; });
        generator.emplace(*f.object, f.object->slicing_parameters());
        TreeSupport &g = *generator;
        g.m_tree_data = f.object->alloc_tree_support_preview_cache();
        g.contact_nodes.assign(positions.size(), {});
        SupportNode *parent = nullptr;
        for (size_t k = 0; k < positions.size(); ++k) {
            const size_t layer = positions.size() - 1 - k;
            parent = g.m_tree_data->create_node(positions[k], int(k), int(layer), 0, true, parent, 0.2 * double(layer + 1), 0.2,
                                                0.2 * double(k), 1. + 0.1 * double(k));
            nodes.push_back(parent);
            g.contact_nodes[layer].push_back(parent);
        }
    }
};

} // namespace

TEST(TreeSupportSmooth, ZigzagBecomesStraight)
{
    Chain c({ Point(0, 0), Point(3, 0), Point(0, 0) });
    c.generator->smooth_nodes();
    EXPECT_EQ(c.nodes[1]->position, Point(0, 0)) << "integer averaging: 1 after one pass, then 0";
    EXPECT_EQ(c.nodes[1]->movement, Point(0, 0));
    EXPECT_NEAR(c.nodes[1]->radius, 1.1, 1e-9);
    EXPECT_TRUE(c.nodes[1]->is_processed);
    EXPECT_FALSE(c.nodes[0]->is_processed) << "the ends stay as they are";
    EXPECT_FALSE(c.nodes[1]->need_extra_wall);

    // One node alone is left alone.
    Chain single({ Point(5, 5) });
    single.generator->smooth_nodes();
    EXPECT_EQ(single.nodes[0]->position, Point(5, 5));
    EXPECT_FALSE(single.nodes[0]->is_processed);
}

TEST(TreeSupportSmooth, ExtraWallsWhereBranchesMoveFast)
{
    const coord_t mm = coord_t(scale_(1.));
    // Straight down: nothing moves.
    Chain straight({ Point(0, 0), Point(0, 0), Point(0, 0), Point(0, 0) });
    straight.generator->smooth_nodes();
    for (const SupportNode *n : straight.nodes) {
        EXPECT_EQ(n->position, Point(0, 0));
        EXPECT_FALSE(n->need_extra_wall);
    }

    // Slanted chains: from the bottom up, 1 mm per layer in +x, or in -x.
    std::vector<Point> up, down;
    for (int k = 0; k < 6; ++k) {
        up.emplace_back(-k * mm, 0);
        down.emplace_back(k * mm, 0);
    }
    Chain pos(up), neg(down), zero(down, 0.);
    pos.generator->smooth_nodes();
    neg.generator->smooth_nodes();
    zero.generator->smooth_nodes();
    for (size_t k = 1; k + 1 < up.size(); ++k) {
        EXPECT_TRUE(pos.nodes[k]->need_extra_wall) << k;
        EXPECT_EQ(pos.nodes[k]->movement, Point(mm, 0)) << "a straight slant keeps its positions";
        EXPECT_FALSE(neg.nodes[k]->need_extra_wall) << "the movement test is signed";
        EXPECT_FALSE(zero.nodes[k]->need_extra_wall) << "a negative movement is not above a zero width";
    }

    // With a zero line width any positive movement counts.
    std::vector<Point> tiny;
    for (int k = 0; k < 4; ++k)
        tiny.emplace_back(-k * 10, 0);
    Chain zero_width(tiny, 0.);
    zero_width.generator->smooth_nodes();
    EXPECT_TRUE(zero_width.nodes[1]->need_extra_wall);
}

TEST(TreeSupportSmooth, JoinsGetExtraWallsAndMarkTheNodesBetween)
{
    Chain c({ Point(0, 0), Point(0, 0), Point(0, 0), Point(0, 0), Point(0, 0) });
    // Nodes 1 and 3 carry merged branches; node 2 lies between them.
    c.nodes[1]->parents.push_back(c.nodes[0]);
    c.nodes[3]->parents.push_back(c.nodes[0]);
    c.generator->smooth_nodes();
    EXPECT_TRUE(c.nodes[1]->need_extra_wall);
    EXPECT_TRUE(c.nodes[3]->need_extra_wall);
    EXPECT_TRUE(c.nodes[2]->need_extra_wall) << "between two marked nodes";
}

// ---- The whole run ------------------------------------------------------------------

namespace {

void collect_points(const ExtrusionEntitiesPtr &entities, Points &out)
{
    for (const ExtrusionEntity *e : entities) {
        if (auto *c = dynamic_cast<const ExtrusionEntityCollection *>(e))
            collect_points(c->entities, out);
        else
            e->collect_points(out);
    }
}

} // namespace

TEST(TreeSupportGenerator, EveryLayerBasedStyleBuildsTreesUnderTheSlab)
{
    for (SupportMaterialStyle style : { smsTreeSlim, smsTreeStrong, smsTreeHybrid }) {
        SCOPED_TRACE(int(style));
        NodeFixture f;
        f.config().support_style.value = style;
        f.build(20, t_shape);
        TreeSupport g = f.generator();
        g.generate();

        const auto &layers = f.object->support_layers();
        ASSERT_EQ(layers.size(), 20u) << "one support layer per object layer";
        const ExPolygon column = square_mm(8, 8, 4);
        size_t points = 0;
        for (size_t l = 0; l < layers.size(); ++l) {
            Points pts;
            collect_points(layers[l]->support_fills.entities, pts);
            points += pts.size();
            if (l >= 15) {
                EXPECT_TRUE(pts.empty()) << "no support inside the slab, layer " << l;
                continue;
            }
            for (const Point &p : pts) {
                const Vec2d mm = p.cast<double>() * SCALING_FACTOR;
                // Off the column by the xy gap less half a line, under the
                // slab widened by the first layer's brim.
                EXPECT_FALSE(offset_ex(column, float(scale_(0.1))).front().contains(p, true))
                    << "support in the column at " << mm.transpose() << ", layer " << l;
                // The first layer's brim, elsewhere the radius of a branch
                // at the slab's edge.
                const double reach = l == 0 ? 5. : 2.;
                EXPECT_TRUE(mm.x() > -reach && mm.x() < 20 + reach && mm.y() > -reach && mm.y() < 20 + reach)
                    << "support away from the slab at " << mm.transpose() << ", layer " << l;
            }
        }
        EXPECT_GT(points, 100u);
        Points first;
        collect_points(layers[0]->support_fills.entities, first);
        EXPECT_FALSE(first.empty()) << "the trees stand on the bed";
        Points top;
        collect_points(layers[13]->support_fills.entities, top);
        EXPECT_FALSE(top.empty()) << "and reach one z gap below the slab";
    }
}

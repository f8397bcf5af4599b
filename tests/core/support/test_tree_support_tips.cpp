// Organic tree-support tips: tip lines and their resampling, the interface
// placer, and the tip stage of whole generated objects (overhangs over the
// bed and over the model, roofs, raft contact, tiny tips, thread counts,
// cancellation and coordinates out of range).

#include "SupportFixture.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/BuildVolume.hpp"
#include "core/support/SupportParameters.hpp"
#include "core/support/TreeModelVolumes.hpp"
#include "core/support/TreeSupport3DTips.hpp"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

using namespace Kerfa;
using namespace Kerfa::TreeSupport3D;
using KerfaTest::area_mm2;
using KerfaTest::square_mm;
using KerfaTest::SupportFixture;

namespace {

coord_t mm(double v) { return coord_t(std::llround(v / SCALING_FACTOR)); }
double to_mm(double v) { return v * SCALING_FACTOR; }

BuildVolume square_bed(double size)
{
    return BuildVolume({ { Vec2d(0, 0), Vec2d(size, 0), Vec2d(size, size), Vec2d(0, size) } }, 100.);
}

struct TipsFixture : SupportFixture
{
    BuildVolume build_volume;

    explicit TipsFixture(double bed = 200) : build_volume(square_bed(bed))
    {
        PrintObjectConfig &c = config();
        c.support_type.value                         = stTreeAuto;
        c.support_style.value                        = smsTreeOrganic;
        c.tree_support_branch_angle_organic.value    = 40;
        c.tree_support_branch_diameter_angle.value   = 5;
        c.tree_support_angle_slow.value              = 25;
        c.tree_support_branch_diameter_organic.value = 2;
        c.tree_support_tip_diameter.value            = 0.8;
        c.tree_support_branch_distance_organic.value = 1;
        c.support_line_width.value                   = 0.4;
        c.support_line_width.percent                 = false;
        c.support_interface_top_layers.value         = 0;
        c.support_interface_bottom_layers.value      = 0;
    }

    void roofs(int layers) { config().support_interface_top_layers.value = layers; }
};

// A 4 mm stem for 20 layers under a 20 mm arm of 5 layers: the arm overhangs the bed.
void build_t(TipsFixture &f)
{
    f.build(25, [](int i) { return ExPolygons{ i < 20 ? square_mm(48, 48, 4) : square_mm(40, 40, 20) }; });
}

// A 28 mm block of 10 layers, a 4 mm stem up to layer 20 and a 20 mm arm: the
// arm overhangs the top of the block, well inside its edges.
void build_over_model(TipsFixture &f)
{
    f.build(25, [](int i) {
        return ExPolygons{ i < 10 ? square_mm(36, 36, 28) : i < 20 ? square_mm(48, 48, 4) : square_mm(40, 40, 20) };
    });
}

// A stem with a ramp growing 0.5 mm per layer: an overhang on every layer.
void build_ramp(TipsFixture &f)
{
    f.build(24, [](int i) {
        if (i < 12)
            return ExPolygons{ square_mm(48, 48, 4) };
        return ExPolygons{ square_mm(48, 48, 4 + 0.5 * (i - 11), 4) };
    });
}

// A 6 mm stem under an upside-down pyramid widening 0.4 mm per layer on every
// side: a ring of overhang on every layer, whose roofs share layers.
void build_funnel(TipsFixture &f)
{
    f.build(30, [](int i) {
        if (i < 8)
            return ExPolygons{ square_mm(47, 47, 6) };
        const double grow = 0.4 * (i - 7);
        return ExPolygons{ square_mm(47 - grow, 47 - grow, 6 + 2 * grow) };
    });
}

// What each object layer holds beyond the layer below, per support layer.
std::vector<Polygons> overhangs_of(const PrintObject &object, size_t raft_layers)
{
    std::vector<Polygons> out(raft_layers + object.layer_count());
    for (size_t i = 1; i < object.layer_count(); ++i)
        out[raft_layers + i] =
            diff(to_polygons(object.get_layer(i)->sliced_polygons), to_polygons(object.get_layer(i - 1)->sliced_polygons));
    return out;
}

// One run of the tip stage: settings, volumes, layer lists and element queues.
struct TipRun
{
    TipsFixture &f;
    TreeSupportSettings config;
    std::unique_ptr<TreeModelVolumes> volumes;
    SupportParameters support_params;
    SupportGeneratorLayerStorage storage;
    SupportGeneratorLayersPtr top_contacts, top_interfaces, top_base_interfaces;
    std::vector<SupportElements> move_bounds;
    std::unique_ptr<InterfacePlacer> placer;

    explicit TipRun(TipsFixture &f)
        : f(f), config(TreeSupportMeshGroupSettings(*f.object), f.object->slicing_parameters()),
          support_params(*f.object)
    {
        volumes = std::make_unique<TreeModelVolumes>(*f.object, f.build_volume, config.max_move, config.max_move_slow, 0,
                                                     std::vector<Polygons>());
        const size_t n = config.raft_z.size() + f.object->layer_count();
        top_contacts.assign(n, nullptr);
        top_interfaces.assign(n, nullptr);
        top_base_interfaces.assign(n, nullptr);
        move_bounds.resize(n);
        placer = std::make_unique<InterfacePlacer>(f.object->slicing_parameters(), support_params, config, storage,
                                                   top_contacts, top_interfaces, top_base_interfaces);
    }

    std::unique_ptr<RichInterfacePlacer> rich(bool tips_to_roof = false)
    {
        return std::make_unique<RichInterfacePlacer>(*placer, *volumes, tips_to_roof, move_bounds.size(), move_bounds);
    }

    void run(const std::vector<Polygons> &overhangs, const std::function<void()> &cancel = {})
    {
        size_t highest = 0;
        for (size_t i = 0; i < overhangs.size(); ++i)
            if (!overhangs[i].empty())
                highest = i;
        const size_t max_layer = highest > config.z_distance_top_layers ? highest - config.z_distance_top_layers : 0;
        if (max_layer >= 1)
            volumes->precalculate(*f.object, coord_t(max_layer), {});
        generate_initial_areas(*f.object, *volumes, config, overhangs, move_bounds, *placer, cancel);
    }
    void run() { run(overhangs_of(*f.object, config.raft_z.size())); }

    size_t tip_count() const
    {
        size_t n = 0;
        for (const SupportElements &layer : move_bounds)
            n += layer.size();
        return n;
    }
    // Layers holding tips.
    std::vector<size_t> tip_layers() const
    {
        std::vector<size_t> out;
        for (size_t i = 0; i < move_bounds.size(); ++i)
            if (!move_bounds[i].empty())
                out.push_back(i);
        return out;
    }
};

double distance_mm(const Point &a, const Point &b) { return to_mm((a - b).cast<double>().norm()); }

bool near_any(const Polygons &polygons, const Point &p, double tolerance_mm)
{
    return contains(offset(polygons, float(mm(tolerance_mm))), p, true);
}

Polyline line_mm(std::initializer_list<std::pair<double, double>> points)
{
    Polyline out;
    for (const auto &[x, y] : points)
        out.points.emplace_back(mm(x), mm(y));
    return out;
}

} // namespace

// ---- Tip lines ------------------------------------------------------------------

TEST(TreeSupport3DTipLines, ResamplingSpacesPointsAndKeepsEnds)
{
    // Empty input gives nothing.
    EXPECT_TRUE(ensure_maximum_distance_polyline({ Polyline() }, double(mm(1)), 1).empty());

    const Polyline four = line_mm({ { 0, 0 }, { 4, 0 } });
    {
        // Shorter than twice the distance with one point wanted: its middle.
        const Polylines out = ensure_maximum_distance_polyline({ four }, double(mm(3)), 1);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].points.size(), 1u);
        EXPECT_NEAR(to_mm(double(out[0].points[0].x())), 2., 1e-6);
    }
    {
        const Polylines out = ensure_maximum_distance_polyline({ four }, double(mm(3)), 2);
        ASSERT_EQ(out.size(), 1u);
        const Points &p = out[0].points;
        EXPECT_GE(p.size(), 2u);
        EXPECT_NE(std::find(p.begin(), p.end(), four.points.front()), p.end());
        EXPECT_NE(std::find(p.begin(), p.end(), four.points.back()), p.end());
    }

    struct Case { double length, distance; };
    for (const Case c : { Case { 10, 1 }, Case { 10, 2.5 }, Case { 1, 0.05 } }) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " distance " << c.distance);
        const Polylines out =
            ensure_maximum_distance_polyline({ line_mm({ { 0, 0 }, { c.length / 2, 0 }, { c.length, 0 } }) },
                                             double(mm(c.distance)), 1);
        ASSERT_EQ(out.size(), 1u);
        std::vector<double> xs;
        for (const Point &p : out[0].points) {
            EXPECT_EQ(p.y(), 0);
            xs.push_back(to_mm(double(p.x())));
        }
        std::sort(xs.begin(), xs.end());
        const double step = std::max(c.distance, 0.1);
        EXPECT_NEAR(xs.front(), 0., 1e-6);
        EXPECT_GE(xs.size(), size_t(c.length / step * 0.8));
        for (size_t i = 1; i < xs.size(); ++i) {
            EXPECT_GE(xs[i] - xs[i - 1], step * 0.89) << "points too close at " << xs[i];
            EXPECT_LE(xs[i] - xs[i - 1], step * 1.2) << "gap too wide at " << xs[i];
        }
    }

    // A closed outline starts at one end of its longest diagonal; the other end
    // is always kept when two points are wanted.
    Polyline square = line_mm({ { 0, 0 }, { 10, 0 }, { 10, 4 }, { 0, 4 }, { 0, 0 } });
    const Polylines out = ensure_maximum_distance_polyline({ square }, double(mm(3)), 2);
    ASSERT_EQ(out.size(), 1u);
    const Point a = out[0].points[0], b = out[0].points[1];
    EXPECT_NEAR(distance_mm(a, b), std::hypot(10., 4.), 1e-6);
}

TEST(TreeSupport3DTipLines, SplitKeepsRunsInOrder)
{
    auto tip = [](double x) { return std::make_pair(Point(mm(x), 0), LineStatus::ToBuildPlate); };
    const TipLines lines { { tip(0), tip(1), tip(2), tip(3) } };
    const auto [kept, freed] = split_tip_lines(lines, [](const std::pair<Point, LineStatus> &t) { return t.first.x() != mm(2); });
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].size(), 2u);
    EXPECT_EQ(kept[1].size(), 1u);
    EXPECT_EQ(kept[1][0].first.x(), mm(3));
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0][0].first.x(), mm(2));
}

TEST(TreeSupport3DTipLines, CoordinatesBeyondTheClipperRangeGiveAClearError)
{
    const coord_t limit = coord_t(1) << 30;
    struct Case { coord_t x, y; bool throws; };
    for (const Case c : { Case { limit, 0, false }, Case { -limit, limit, false }, Case { limit + 1, 0, true },
                          Case { 0, -limit - 1, true } }) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const TipLines tips { { { Point(c.x, c.y), LineStatus::ToBuildPlate } } };
        const Polylines lines { Polyline(Point(0, 0), Point(c.x, c.y)) };
        if (!c.throws) {
            EXPECT_NO_THROW(check_coordinate_range(tips));
            EXPECT_NO_THROW(check_coordinate_range(lines));
            continue;
        }
        try {
            check_coordinate_range(tips);
            FAIL() << "no error";
        } catch (const SlicingError &e) {
            EXPECT_STREQ(e.what(), "Coordinate outside allowed range");
        }
        EXPECT_THROW(check_coordinate_range(lines), SlicingError);
        EXPECT_THROW(split_tip_lines(tips, [](const auto &) { return true; }), SlicingError);
        EXPECT_THROW(ensure_maximum_distance_polyline(lines, 1e12, 2), SlicingError);
    }
}

TEST(TreeSupport3DTipLines, StatusFollowsTheModel)
{
    for (bool buildplate_only : { false, true }) {
        SCOPED_TRACE(buildplate_only ? "build plate only" : "may rest on the model");
        TipsFixture f;
        f.config().support_on_build_plate_only.value = buildplate_only;
        build_over_model(f);
        TipRun run(f);
        const int32_t layer = 18;
        const coord_t r = run.config.min_radius;
        // Beside the block, over the bed.
        EXPECT_GE(get_avoidance_status(Point(mm(30), mm(50)), r, layer, *run.volumes, run.config), LineStatus::ToBuildPlate);
        // Inside the stem: nothing can start there.
        EXPECT_EQ(get_avoidance_status(Point(mm(50), mm(50)), r, layer, *run.volumes, run.config), LineStatus::Invalid);
        // Over the block, away from the stem: only the model can carry it.
        const LineStatus over_block = get_avoidance_status(Point(mm(42), mm(42)), r, layer, *run.volumes, run.config);
        if (buildplate_only)
            EXPECT_EQ(over_block, LineStatus::Invalid);
        else {
            EXPECT_GE(over_block, LineStatus::ToModel);
            EXPECT_LE(over_block, LineStatus::ToModelGraciousSafe);
        }

        // A line through the stem splits into the runs before and after it.
        const TipLines runs = convert_lines_to_internal(
            *run.volumes, run.config, { line_mm({ { 30, 50 }, { 35, 50 }, { 50, 50 }, { 65, 50 }, { 70, 50 } }) }, layer);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].size(), 2u);
        EXPECT_EQ(runs[1].size(), 2u);
    }
}

TEST(TreeSupport3DTipLines, RoofLinesTurnEveryLayerBaseLinesDoNot)
{
    TipsFixture f;
    build_t(f);
    const SupportParameters params(*f.object);
    const Polygons area = to_polygons(square_mm(10, 10, 10));
    auto direction = [](const Polylines &lines) {
        // Direction of the longest segment, folded into [0, pi).
        double best = 0, angle = 0;
        for (const Polyline &l : lines)
            for (size_t i = 1; i < l.points.size(); ++i) {
                const Vec2d v = (l.points[i] - l.points[i - 1]).cast<double>();
                if (v.norm() > best) {
                    best  = v.norm();
                    angle = std::fmod(std::atan2(v.y(), v.x()) + 2 * M_PI, M_PI);
                }
            }
        return angle;
    };
    const Polylines roof4 = generate_support_infill_lines(area, params, true, 4, mm(0.4));
    const Polylines roof5 = generate_support_infill_lines(area, params, true, 5, mm(0.4));
    ASSERT_FALSE(roof4.empty());
    ASSERT_FALSE(roof5.empty());
    EXPECT_NEAR(std::abs(direction(roof4) - direction(roof5)), M_PI / 2, 1e-3);

    const Polylines base4 = generate_support_infill_lines(area, params, false, 4, mm(1));
    const Polylines base5 = generate_support_infill_lines(area, params, false, 5, mm(1));
    ASSERT_FALSE(base4.empty());
    EXPECT_NEAR(direction(base4), direction(base5), 1e-3);
    // Lines about 1 mm plus one line width apart cover the area.
    double length = 0;
    for (const Polyline &l : base4)
        length += to_mm(l.length());
    EXPECT_GT(length, 100. / 1.6);
    EXPECT_LT(length, 100. / 1.2 + 20.);
}

// ---- Interface placer -------------------------------------------------------------

TEST(TreeSupport3DInterfacePlacer, RoofsGoToTheListOfTheirDepth)
{
    TipsFixture f;
    build_t(f);
    TipRun run(f);
    run.support_params.top_interface_layer_count      = 3;
    run.support_params.top_base_interface_layer_count = 1;
    const Polygons sq = to_polygons(square_mm(40, 40, 5));

    run.placer->add_roofs({ sq, sq, sq, sq }, 10);
    ASSERT_NE(run.top_contacts[10], nullptr);
    EXPECT_EQ(run.top_contacts[10]->layer_type, SupporLayerType::TopContact);
    ASSERT_NE(run.top_interfaces[9], nullptr);
    ASSERT_NE(run.top_interfaces[8], nullptr);
    EXPECT_EQ(run.top_interfaces[8]->layer_type, SupporLayerType::TopInterface);
    EXPECT_EQ(run.top_interfaces[7], nullptr);
    ASSERT_NE(run.top_base_interfaces[7], nullptr);
    EXPECT_EQ(run.top_base_interfaces[7]->layer_type, SupporLayerType::TopInterface);
    EXPECT_NEAR(run.top_contacts[10]->print_z, 0.2 * 11, 1e-9);
    EXPECT_NEAR(run.top_contacts[10]->height, 0.2, 1e-9);

    // An empty middle entry creates no layer; appending keeps what is there.
    run.placer->add_roofs({ sq, {}, sq }, 20);
    EXPECT_EQ(run.top_interfaces[19], nullptr);
    ASSERT_NE(run.top_interfaces[18], nullptr);
    run.placer->add_roof(Polygons(sq), 10, 0);
    EXPECT_EQ(run.top_contacts[10]->polygons.size(), 2u);
    run.placer->add_roof({}, 15, 1);
    EXPECT_NE(run.top_interfaces[15], nullptr) << "an empty roof still creates its layer";

    // A roof on the bed deeper than the interface layers uses the deepest one.
    run.placer->add_roof_build_plate(Polygons(sq), 5);
    ASSERT_NE(run.top_base_interfaces[0], nullptr);
    EXPECT_NEAR(run.top_base_interfaces[0]->bottom_z, 0., 1e-12);
    EXPECT_NEAR(run.top_base_interfaces[0]->height, run.top_base_interfaces[0]->print_z, 1e-12);
}

TEST(TreeSupport3DInterfacePlacer, OneTipPerCellAndLayer)
{
    for (bool buildplate_only : { false, true }) {
        SCOPED_TRACE(buildplate_only ? "build plate only" : "may rest on the model");
        TipsFixture f;
        f.config().support_on_build_plate_only.value = buildplate_only;
        build_t(f);
        TipRun run(f);
        auto rich = run.rich(true);
        // min_radius 0.4 mm: cells 40000 units wide.
        EXPECT_EQ(rich->tip_cell_size(), 40000);
        const Point p(mm(30), mm(30));
        rich->add_point_as_influence_area({ p, LineStatus::ToBuildPlateSafe }, 5, 3, true);
        rich->add_point_as_influence_area({ p + Point(10, 10), LineStatus::ToBuildPlate }, 5, 3, true);
        rich->add_point_as_influence_area({ p, LineStatus::ToBuildPlate }, 6, 0, false);
        rich->add_point_as_influence_area({ p + Point(mm(1), 0), LineStatus::ToModel }, 5, 0, false);
        EXPECT_EQ(run.move_bounds[5].size(), buildplate_only ? 1u : 2u);
        ASSERT_EQ(run.move_bounds[6].size(), 1u);

        const SupportElementState &s = run.move_bounds[5].front().state;
        EXPECT_TRUE(s.to_buildplate);
        EXPECT_TRUE(s.to_model_gracious);
        EXPECT_TRUE(s.can_use_safe_radius);
        EXPECT_TRUE(s.supports_roof);
        EXPECT_EQ(s.target_height, 5);
        EXPECT_EQ(s.layer_idx, 5);
        EXPECT_EQ(s.result_on_layer, p);
        EXPECT_EQ(s.next_position, p);
        EXPECT_EQ(s.dont_move_until, 3u);
        EXPECT_EQ(s.missing_roof_layers, 3u) << "tips carry roofs";
        EXPECT_EQ(s.distance_to_top, 0u);
        // The tip area is a tiny circle around the point.
        ASSERT_EQ(run.move_bounds[5].front().influence_area.size(), 1u);
        EXPECT_TRUE(contains(run.move_bounds[5].front().influence_area, p, true));
        if (!buildplate_only) {
            const SupportElementState &m = run.move_bounds[5].back().state;
            EXPECT_FALSE(m.to_buildplate);
            EXPECT_FALSE(m.to_model_gracious);
        }
    }
}

TEST(TreeSupport3DInterfacePlacer, TinyTipRadiusStillGivesTips)
{
    TipsFixture f;
    f.config().tree_support_tip_diameter.value = 0.00001; // 5 units of radius
    build_t(f);
    TipRun run(f);
    ASSERT_LT(run.config.min_radius, 9);
    auto rich = run.rich();
    EXPECT_EQ(rich->tip_cell_size(), 1);
    rich->add_point_as_influence_area({ Point(mm(30), mm(30)), LineStatus::ToBuildPlate }, 5, 0, false);
    rich->add_point_as_influence_area({ Point(mm(30) + 2, mm(30)), LineStatus::ToBuildPlate }, 5, 0, false);
    EXPECT_EQ(run.move_bounds[5].size(), 2u);

    // The whole stage too.
    TipsFixture g;
    g.config().tree_support_tip_diameter.value = 0.00001;
    build_t(g);
    TipRun stage(g);
    stage.run();
    EXPECT_GT(stage.tip_count(), 0u);
}

TEST(TreeSupport3DInterfacePlacer, RoofTipsWhileTheLineCanGoLower)
{
    TipsFixture f;
    build_t(f);
    TipRun run(f);
    run.support_params.top_interface_layer_count = 2;
    auto rich = run.rich(true);
    // Far from the model: valid on every layer below.
    const TipLines lines { { { Point(mm(20), mm(20)), LineStatus::ToBuildPlate },
                             { Point(mm(22), mm(20)), LineStatus::ToBuildPlate } } };
    rich->add_points_along_lines(lines, 10, 2, 0, 5);
    ASSERT_NE(run.top_contacts[10], nullptr);
    ASSERT_NE(run.top_interfaces[9], nullptr);
    EXPECT_EQ(run.top_contacts[10]->polygons.size(), 2u);
    EXPECT_EQ(run.top_interfaces[9]->polygons.size(), 2u);
    // Roof circles have the tip radius, in steps of 0.01 mm.
    const BoundingBox box = get_extents(run.top_contacts[10]->polygons.front());
    EXPECT_NEAR(to_mm(double(box.size().x())), 0.8, 0.01);
    EXPECT_TRUE(run.move_bounds[10].empty());
    EXPECT_TRUE(run.move_bounds[9].empty());
    ASSERT_EQ(run.move_bounds[8].size(), 2u);
    EXPECT_EQ(run.move_bounds[8][0].state.dont_move_until, 3u);
    EXPECT_TRUE(run.move_bounds[8][0].state.supports_roof);
}

// ---- The tip stage of whole objects -------------------------------------------------

TEST(TreeSupport3DTips, TipsUnderAnOverhangOverTheBed)
{
    TipsFixture f;
    build_t(f);
    TipRun run(f);
    run.run();
    const Polygons overhang = overhangs_of(*f.object, 0)[20];
    // One layer of top gap, so tips sit two layers below the overhang.
    ASSERT_EQ(run.tip_layers(), std::vector<size_t>{ 18 });
    const SupportElements &tips = run.move_bounds[18];
    const TreeSupportMeshGroupSettings mesh(*f.object);
    const coord_t spacing = tip_placement_values(run.config, mesh, run.support_params).tip_spacing;
    EXPECT_NEAR(to_mm(double(spacing)), 0.4 * 100 / mesh.top_rate, 0.001);
    for (const SupportElement &e : tips) {
        EXPECT_TRUE(e.state.to_buildplate);
        EXPECT_FALSE(e.state.supports_roof);
        EXPECT_TRUE(near_any(overhang, e.state.result_on_layer, 0.05)) << "tip outside the overhang";
        EXPECT_FALSE(contains(to_polygons(square_mm(48, 48, 4)), e.state.result_on_layer, true)) << "tip in the stem";
    }
    // Every part of the overhang has a tip within the sampling distance.
    size_t far = 0, samples = 0;
    for (double x = 40.5; x < 60; x += 0.5)
        for (double y = 40.5; y < 60; y += 0.5) {
            const Point p(mm(x), mm(y));
            if (!contains(overhang, p, true) || near_any(to_polygons(square_mm(48, 48, 4)), p, 1.))
                continue;
            ++samples;
            double nearest = 1e9;
            for (const SupportElement &e : tips)
                nearest = std::min(nearest, distance_mm(p, e.state.result_on_layer));
            if (nearest > to_mm(double(spacing)))
                ++far;
        }
    EXPECT_GT(samples, 1000u);
    EXPECT_EQ(far, 0u);
    // ... and not much denser than the line distance and tip spacing ask for.
    const double per_tip = area_mm2(overhang) / double(tips.size());
    EXPECT_GT(per_tip, 1.);
    EXPECT_LT(per_tip, 1.4 * to_mm(double(spacing)) * 1.5);
    // No roof was asked for.
    for (const SupportGeneratorLayer *l : run.top_contacts)
        EXPECT_EQ(l, nullptr);
}

TEST(TreeSupport3DTips, RoofsUnderAnOverhang)
{
    TipsFixture f;
    f.roofs(2);
    build_t(f);
    TipRun run(f);
    run.run();
    const Polygons overhang = overhangs_of(*f.object, 0)[20];
    // Contact on the tip layer, one interface below, tips under the roof.
    ASSERT_NE(run.top_contacts[18], nullptr);
    EXPECT_NEAR(area_mm2(run.top_contacts[18]->polygons), area_mm2(overhang), 0.1 * area_mm2(overhang));
    ASSERT_NE(run.top_interfaces[17], nullptr);
    EXPECT_GT(area_mm2(run.top_interfaces[17]->polygons), 0.8 * area_mm2(overhang));
    EXPECT_TRUE(area_mm2(diff(run.top_contacts[18]->polygons, offset(overhang, float(mm(0.01))))) < 0.01);
    ASSERT_EQ(run.tip_layers(), std::vector<size_t>{ 16 });
    for (const SupportElement &e : run.move_bounds[16]) {
        EXPECT_TRUE(e.state.supports_roof);
        EXPECT_TRUE(e.state.to_buildplate);
        EXPECT_EQ(e.state.dont_move_until, 0u);
        EXPECT_TRUE(near_any(overhang, e.state.result_on_layer, 0.05));
    }
    EXPECT_GT(run.move_bounds[16].size(), 20u);
}

TEST(TreeSupport3DTips, TipsOverTheModel)
{
    for (bool buildplate_only : { false, true }) {
        SCOPED_TRACE(buildplate_only ? "build plate only" : "may rest on the model");
        TipsFixture f;
        f.config().support_on_build_plate_only.value = buildplate_only;
        build_over_model(f);
        TipRun run(f);
        run.run();
        if (buildplate_only) {
            EXPECT_EQ(run.tip_count(), 0u) << "nothing may rest on the model";
            continue;
        }
        ASSERT_EQ(run.tip_layers(), std::vector<size_t>{ 18 });
        size_t to_model = 0;
        for (const SupportElement &e : run.move_bounds[18]) {
            const Point p = e.state.result_on_layer;
            // All of the arm lies above the block: no tip can reach the bed.
            EXPECT_FALSE(e.state.to_buildplate) << to_mm(double(p.x())) << "," << to_mm(double(p.y()));
            to_model += !e.state.to_buildplate;
        }
        EXPECT_GT(to_model, 20u);
    }
}

TEST(TreeSupport3DTips, RaftContact)
{
    TipsFixture f;
    f.config().raft_layers.value    = 2;
    f.config().raft_expansion.value = 1.5;
    SlicingParameters &p = f.object->m_slicing_params;
    p.raft_base_layers            = 1;
    p.raft_interface_layers       = 1;
    p.raft_base_layer_height      = 0.2;
    p.raft_interface_layer_height = 0.2;
    p.raft_contact_layer_height   = 0.2;
    p.raft_base_top               = 0.2;
    p.raft_interface_top          = 0.4;
    p.raft_contact_top            = 0.4;
    p.raft_object_gap             = 0.2;
    p.object_bottom_z             = 0.6;
    build_t(f);
    TipRun run(f);
    ASSERT_EQ(run.config.raft_z.size(), 3u);

    // An overhang on the first object layer (support layer 3): its tips land on
    // raft layer 1, where the expanded raft already carries those under the object.
    std::vector<Polygons> overhangs = overhangs_of(*f.object, 3);
    overhangs[3] = to_polygons(ExPolygons{ square_mm(49, 49, 2), square_mm(20, 20, 2) });
    run.run(overhangs);

    EXPECT_EQ(run.top_contacts[0], nullptr);
    ASSERT_NE(run.top_contacts[1], nullptr);
    const Polygons raft_contact = run.top_contacts[1]->polygons;
    EXPECT_NEAR(area_mm2(raft_contact), 7. * 7., 1.);
    EXPECT_NEAR(run.top_contacts[1]->print_z, 0.4, 1e-9);
    EXPECT_TRUE(run.move_bounds[0].empty());
    size_t far_tips = 0;
    for (const SupportElement &e : run.move_bounds[1]) {
        EXPECT_FALSE(contains(raft_contact, e.state.result_on_layer, true)) << "tip on the raft contact";
        far_tips += contains(to_polygons(square_mm(20, 20, 2)), e.state.result_on_layer, true);
    }
    EXPECT_GT(far_tips, 0u) << "tips away from the raft stay";
    // The stem's arm still gets its tips above.
    EXPECT_FALSE(run.move_bounds[run.config.raft_z.size() + 18].empty());

    // Tips on the raft contact near its edge go (the contact spans 46.5 to 53.5
    // mm; only edges within twice the expansion are looked at), tips beside it
    // stay, nothing stays below the raft's top.
    TipRun manual(f);
    ASSERT_EQ(generate_raft_contact(*f.object, manual.config, *manual.placer), 1);
    {
        auto rich = manual.rich();
        for (const Point &q : { Point(mm(52.5), mm(50)), Point(mm(20), mm(20)), Point(mm(54.5), mm(50)) }) {
            rich->add_point_as_influence_area({ q, LineStatus::ToBuildPlate }, 1, 0, false);
            rich->add_point_as_influence_area({ q, LineStatus::ToBuildPlate }, 0, 0, false);
        }
    }
    manual.top_contacts[0] = manual.top_contacts[1];
    finalize_raft_contact(*f.object, 1, manual.top_contacts, manual.move_bounds);
    EXPECT_EQ(manual.top_contacts[0], nullptr);
    EXPECT_NE(manual.top_contacts[1], nullptr);
    EXPECT_TRUE(manual.move_bounds[0].empty());
    ASSERT_EQ(manual.move_bounds[1].size(), 2u);
    EXPECT_EQ(manual.move_bounds[1][0].state.result_on_layer, Point(mm(20), mm(20)));
    EXPECT_EQ(manual.move_bounds[1][1].state.result_on_layer, Point(mm(54.5), mm(50)));

    // Without a raft nothing is added.
    TipsFixture g;
    build_t(g);
    TipRun plain(g);
    EXPECT_EQ(generate_raft_contact(*g.object, plain.config, *plain.placer), -1);
    finalize_raft_contact(*g.object, -1, plain.top_contacts, plain.move_bounds);
    for (const SupportGeneratorLayer *l : plain.top_contacts)
        EXPECT_EQ(l, nullptr);
}

namespace {

using TipRecord = std::tuple<size_t, coord_t, coord_t, bool, bool, bool, uint32_t>;

std::vector<TipRecord> tip_records(const TipRun &run)
{
    std::vector<TipRecord> out;
    for (size_t i = 0; i < run.move_bounds.size(); ++i)
        for (const SupportElement &e : run.move_bounds[i])
            out.emplace_back(i, e.state.result_on_layer.x(), e.state.result_on_layer.y(), e.state.to_buildplate,
                             e.state.supports_roof, e.state.can_use_safe_radius, e.state.dont_move_until);
    return out;
}

std::vector<std::vector<Polygons>> roof_records(const TipRun &run)
{
    std::vector<std::vector<Polygons>> out;
    for (const SupportGeneratorLayersPtr *list : { &run.top_contacts, &run.top_interfaces, &run.top_base_interfaces }) {
        std::vector<Polygons> layers;
        for (const SupportGeneratorLayer *l : *list)
            layers.push_back(l ? l->polygons : Polygons { Polygon() });
        out.push_back(std::move(layers));
    }
    return out;
}

} // namespace

TEST(TreeSupport3DTips, SameTipsAndRoofsOnOneAndManyThreads)
{
    std::vector<TipRecord> tips[2];
    std::vector<std::vector<Polygons>> roofs[2];
    for (int pass = 0; pass < 2; ++pass) {
        std::unique_ptr<tbb::global_control> one;
        if (pass == 0)
            one = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
        TipsFixture f;
        f.roofs(3);
        build_funnel(f);
        TipRun run(f);
        run.run();
        tips[pass]  = tip_records(run);
        roofs[pass] = roof_records(run);
    }
    EXPECT_GT(tips[0].size(), 100u);
    EXPECT_EQ(tips[0], tips[1]);
    EXPECT_TRUE(roofs[0] == roofs[1]);
}

TEST(TreeSupport3DTips, CancellationStopsTheStageWithoutWriting)
{
    TipsFixture f;
    f.roofs(2);
    build_ramp(f);
    TipRun run(f);
    int calls = 0;
    EXPECT_THROW(run.run(overhangs_of(*f.object, 0),
                         [&] {
                             if (++calls > 3)
                                 throw CanceledException();
                         }),
                 CanceledException);
    EXPECT_EQ(run.tip_count(), 0u);
    for (const SupportGeneratorLayer *l : run.top_contacts)
        EXPECT_EQ(l, nullptr);
}

TEST(TreeSupport3DTips, OverhangBeyondTheCoordinateRangeGivesAClearError)
{
    // A bed large enough to hold an overhang past 2^30 units (about 1074 mm).
    TipsFixture f(1200);
    f.build(6, [](int i) {
        return ExPolygons{ i < 3 ? square_mm(1090, 10, 4) : square_mm(1085, 5, 14) };
    });
    TipRun run(f);
    try {
        run.run();
        FAIL() << "no error";
    } catch (const SlicingError &e) {
        EXPECT_STREQ(e.what(), "Coordinate outside allowed range");
    }
}

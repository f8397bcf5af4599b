#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Flow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/Exception.hpp"
#include "core/config/Config.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"

using namespace Kerfa;

namespace {

ExtrusionPath make_path(Points pts, ExtrusionRole role = ExtrusionRole::InnerWall, float width = 0.4f, float height = 0.2f)
{
    ExtrusionPath p(role, 0.08, width, height);
    p.polyline = Polyline(std::move(pts));
    return p;
}

double area_of(const Polygons &polys)
{
    double a = 0;
    for (const Polygon &p : polys)
        a += p.area();
    return a;
}

// A square loop of side `side` (scaled), counter-clockwise, as one path.
ExtrusionLoop square_loop(coord_t side, ExtrusionRole role = ExtrusionRole::OuterWall)
{
    return ExtrusionLoop(make_path({Point(0, 0), Point(side, 0), Point(side, side), Point(0, side), Point(0, 0)}, role));
}

} // namespace

TEST(ExtrusionRole, NamesRoundTripAndRejectNearMisses)
{
    for (int v = 0; v <= 19; ++v)
        EXPECT_EQ(int(ExtrusionEntity::string_to_role(ExtrusionEntity::role_to_string(ExtrusionRole(v)))), v);
    EXPECT_EQ(ExtrusionEntity::role_to_string(ExtrusionRole::InternalBridge), "Internal Bridge");
    EXPECT_EQ(ExtrusionEntity::role_to_string(ExtrusionRole(20)), "");
    EXPECT_EQ(ExtrusionEntity::role_to_string(ExtrusionRole(255)), "");
    for (const char *bad : {"inner wall", "Internal bridge", "Skirt ", ""})
        EXPECT_EQ(ExtrusionEntity::string_to_role(bad), ExtrusionRole::Undefined) << bad;
}

TEST(ExtrusionPath, CoverageVolumeAndKinds)
{
    const ExtrusionPath path = make_path({Point(0, 0), Point(10000000, 0)});
    // Width 0.4: a 10 mm x 0.4 mm band with flat ends.
    EXPECT_NEAR(area_of(path.polygons_covered_by_width()), 10e6 * 0.4e6, 1e6);
    // Spacing: rounded rectangle for walls, bridge spacing (width + 0.05) for bridges whatever the height.
    const double rr = Flow::rounded_rectangle_extrusion_spacing(0.4f, 0.2f);
    // Half an odd scaled spacing rounds up by half a unit on each side.
    EXPECT_NEAR(area_of(path.polygons_covered_by_spacing()), 10e6 * double(int64_t(rr / SCALING_FACTOR)), 2e7);
    ExtrusionPath bridge = make_path({Point(0, 0), Point(10000000, 0)}, ExtrusionRole::Bridge, 0.4f, 5.f);
    EXPECT_NEAR(area_of(bridge.polygons_covered_by_spacing()), 10e6 * 0.45e6, 1e6);
    EXPECT_NEAR(path.total_volume(), 0.08 * 10., 1e-9);

    ExtrusionPath empty(ExtrusionRole::InnerWall);
    Polylines pls;
    empty.collect_polylines(pls);
    EXPECT_TRUE(pls.empty());
    EXPECT_EQ(empty.length(), 0.);

    // Sloped paths clone to plain paths; oriented paths stay oriented and never reverse.
    ExtrusionPathSloped sloped(path.polyline, path, {0.5, 0.5}, {1., 1.});
    std::unique_ptr<ExtrusionEntity> c(sloped.clone());
    EXPECT_EQ(typeid(*c), typeid(ExtrusionPath));
    ExtrusionPathOriented oriented(path);
    EXPECT_FALSE(oriented.can_reverse());
    std::unique_ptr<ExtrusionEntity> o(oriented.clone());
    EXPECT_EQ(typeid(*o), typeid(ExtrusionPathOriented));
    ExtrusionPath p2 = path;
    p2.set_reverse();
    EXPECT_FALSE(p2.can_reverse());
    p2.reverse();
    EXPECT_EQ(p2.first_point(), Point(10000000, 0));
}

TEST(ExtrusionPath, SubtractRegions)
{
    const ExtrusionPath path = make_path({Point(0, 0), Point(1000, 0)}, ExtrusionRole::SparseInfill);
    const ExPolygons middle{ExPolygon(Polygon({Point(400, -100), Point(600, -100), Point(600, 100), Point(400, 100)}))};
    ExtrusionEntityCollection out;
    path.subtract_expolygons(middle, &out);
    ASSERT_EQ(out.entities.size(), 2u);
    for (const ExtrusionEntity *e : out.entities)
        EXPECT_EQ(e->role(), ExtrusionRole::SparseInfill);
    ExtrusionEntityCollection none;
    const ExPolygons all{ExPolygon(Polygon({Point(-10, -10), Point(2000, -10), Point(2000, 10), Point(-10, 10)}))};
    path.subtract_expolygons(all, &none);
    EXPECT_TRUE(none.entities.empty());
}

TEST(ExtrusionMultiPath, ChainOfPaths)
{
    ExtrusionMultiPath mp({make_path({Point(0, 0), Point(10, 0)}), make_path({Point(10, 0), Point(20, 0)})});
    EXPECT_EQ(mp.as_polyline().points, (Points{Point(0, 0), Point(10, 0), Point(20, 0)}));
    Points pts;
    mp.collect_points(pts);
    EXPECT_EQ(pts, (Points{Point(0, 0), Point(10, 0), Point(10, 0), Point(20, 0)}));
    mp.reverse();
    EXPECT_EQ(mp.paths[0].polyline.points, (Points{Point(20, 0), Point(10, 0)}));
    EXPECT_EQ(mp.paths[1].polyline.points, (Points{Point(10, 0), Point(0, 0)}));
    ExtrusionMultiPath empty;
    EXPECT_EQ(empty.min_mm3_per_mm(), std::numeric_limits<double>::max());
    EXPECT_EQ(empty.role(), ExtrusionRole::Undefined);
}

TEST(ExtrusionLoop, SplitClipAndOrientation)
{
    // One path cut mid-segment: starts and ends at the foot point, attributes kept.
    ExtrusionLoop loop = square_loop(1000);
    loop.split_at(Point(500, -50), false, 0.);
    ASSERT_EQ(loop.paths.size(), 1u);
    EXPECT_EQ(loop.first_point(), Point(500, 0));
    EXPECT_EQ(loop.paths[0].polyline.points.back(), Point(500, 0));
    EXPECT_EQ(loop.role(), ExtrusionRole::OuterWall);
    EXPECT_FLOAT_EQ(loop.paths[0].width, 0.4f);

    // Snapping to a near vertex adds no vertex.
    ExtrusionLoop snap = square_loop(1000);
    snap.split_at(Point(990, 10), false, 50.);
    EXPECT_EQ(snap.first_point(), Point(1000, 0));
    EXPECT_EQ(snap.paths[0].polyline.points.size(), 5u);

    // Several paths: split inside the second (millimetre-sized, beyond the vertex tolerance).
    const coord_t mm = 1000000;
    ExtrusionLoop multi({make_path({Point(0, 0), Point(mm, 0)}), make_path({Point(mm, 0), Point(mm, mm), Point(0, mm)}),
                         make_path({Point(0, mm), Point(0, 0)})});
    multi.split_at(Point(mm + 50, mm / 2), false, 0.);
    ASSERT_EQ(multi.paths.size(), 4u);
    EXPECT_EQ(multi.paths[0].first_point(), Point(mm, mm / 2));
    EXPECT_EQ(multi.paths[1].first_point(), Point(0, mm));
    EXPECT_EQ(multi.paths[2].first_point(), Point(0, 0));
    EXPECT_EQ(multi.paths[3].last_point(), Point(mm, mm / 2));

    // clip_end by exactly the last path's length drops it whole.
    ExtrusionLoop three({make_path({Point(0, 0), Point(1000, 0)}), make_path({Point(1000, 0), Point(1000, 1000)}),
                         make_path({Point(1000, 1000), Point(0, 0)})});
    ExtrusionPaths clipped;
    three.clip_end(three.paths.back().length(), &clipped);
    ASSERT_EQ(clipped.size(), 2u);
    EXPECT_EQ(clipped[1].polyline.points.size(), 2u);

    // Orientation.
    ExtrusionLoop cw = square_loop(1000);
    cw.reverse();
    EXPECT_TRUE(cw.make_counter_clockwise());
    EXPECT_FALSE(cw.make_counter_clockwise());
}

TEST(ExtrusionLoop, OverhangsAndSmoothness)
{
    ExtrusionLoop loop({make_path({Point(0, 0), Point(500, 0), Point(1000, 0)}, ExtrusionRole::OverhangWall),
                        make_path({Point(1000, 0), Point(1000, 500), Point(1000, 1000), Point(0, 1000), Point(0, 0)})});
    EXPECT_FALSE(loop.has_overhang_point(Point(0, 0)));
    EXPECT_TRUE(loop.has_overhang_point(Point(500, 0)));
    EXPECT_FALSE(loop.has_overhang_point(Point(1000, 500)));
    // Avoiding overhangs picks the wall path; only bridges: the nearest one anyway.
    EXPECT_EQ(loop.get_closest_path_and_point(Point(500, -10), true).path_index, 1u);
    ExtrusionLoop bridges(make_path({Point(0, 0), Point(1000, 0), Point(1000, 1000), Point(0, 0)}, ExtrusionRole::Bridge));
    EXPECT_EQ(bridges.get_closest_path_and_point(Point(500, -10), true).foot, Point(500, 0));

    // A 10 mm square: corners of pi/2.
    const coord_t side = coord_t(10. / SCALING_FACTOR);
    const ExtrusionLoop sq = square_loop(side);
    EXPECT_TRUE(sq.is_smooth(std::numbers::pi / 4, 1.0));
    EXPECT_FALSE(sq.is_smooth(3 * std::numbers::pi / 4, 1.0));
}

TEST(ExtrusionEntityCollection, RolesOrderAndOwnership)
{
    const struct { std::vector<ExtrusionRole> roles; bool empty_loop_first; ExtrusionRole expected; } cases[] = {
        {{ExtrusionRole::InnerWall, ExtrusionRole::InnerWall}, false, ExtrusionRole::InnerWall},
        {{ExtrusionRole::InnerWall, ExtrusionRole::OuterWall}, false, ExtrusionRole::Multiple},
        {{ExtrusionRole::InnerWall}, true, ExtrusionRole::InnerWall},
    };
    for (const auto &c : cases) {
        ExtrusionEntityCollection coll;
        if (c.empty_loop_first)
            coll.append(ExtrusionLoop());
        for (ExtrusionRole r : c.roles)
            coll.append(make_path({Point(0, 0), Point(10, 0)}, r));
        EXPECT_EQ(coll.role(), c.expected);
    }
    ExtrusionEntityCollection trailing_empty;
    trailing_empty.append(make_path({Point(0, 0), Point(10, 0)}));
    trailing_empty.append(ExtrusionLoop());
    EXPECT_EQ(trailing_empty.role(), ExtrusionRole::Multiple);

    // Reverse: paths reversed, loops kept, order reversed.
    ExtrusionEntityCollection rc;
    rc.append(make_path({Point(0, 0), Point(10, 0)}));
    rc.append(square_loop(100));
    rc.append(make_path({Point(20, 0), Point(30, 0)}));
    rc.reverse();
    EXPECT_EQ(rc.entities[0]->first_point(), Point(30, 0));
    EXPECT_TRUE(rc.entities[1]->is_loop());
    EXPECT_EQ(rc.entities[1]->first_point(), Point(0, 0));
    EXPECT_EQ(rc.entities[2]->first_point(), Point(10, 0));

    // no_sort blocks sorting and reversal; nested counts; flatten.
    ExtrusionEntityCollection nested;
    nested.append(ExtrusionPaths(3, make_path({Point(0, 0), Point(10, 0)})));
    nested.no_sort = true;
    EXPECT_FALSE(nested.can_sort());
    EXPECT_FALSE(nested.can_reverse());
    ExtrusionEntityCollection outer;
    outer.append(make_path({Point(0, 0), Point(10, 0)}));
    outer.append(nested);
    EXPECT_EQ(outer.items_count(), 4u);
    EXPECT_EQ(outer.flatten(false).entities.size(), 4u);
    EXPECT_EQ(outer.flatten(true).entities.size(), 2u);
    EXPECT_THROW(outer.length(), RuntimeError);
    try {
        ExtrusionEntityCollection().length();
    } catch (const RuntimeError &e) {
        EXPECT_STREQ(e.what(), "Calling length() on a ExtrusionEntityCollection");
    }

    // Assignment keeps the own reversible flag; self-assignment changes nothing.
    ExtrusionEntityCollection src;
    src.append(make_path({Point(0, 0), Point(10, 0)}));
    src.set_reverse();
    src.no_sort = true;
    ExtrusionEntityCollection dst;
    dst = src;
    EXPECT_TRUE(dst.no_sort);
    dst.no_sort = false;
    EXPECT_TRUE(dst.can_reverse());
    dst = dst;
    EXPECT_EQ(dst.entities.size(), 1u);

    // Conversion to paths skips loops but keeps sloped paths as plain ones.
    ExtrusionEntityCollection mix;
    mix.append(make_path({Point(0, 0), Point(10, 0)}));
    mix.append(square_loop(100));
    mix.entities.push_back(new ExtrusionPathSloped(Polyline(Point(0, 0), Point(5, 5)), make_path({}), {0.5, 1}, {1, 1}));
    EXPECT_EQ(ExtrusionPaths(mix).size(), 2u);
}

TEST(ExtrusionEntityCollection, ChainingAndFilters)
{
    ExtrusionEntityCollection coll;
    coll.append(make_path({Point(100, 0), Point(200, 0)}, ExtrusionRole::Bridge));
    coll.append(make_path({Point(0, 0), Point(90, 0)}, ExtrusionRole::InnerWall));
    coll.append(ExtrusionLoop());
    const ExtrusionEntityCollection all = ExtrusionEntityCollection::chained_path_from(coll.entities, Point(-10, 0));
    ASSERT_EQ(all.entities.size(), 2u);
    EXPECT_EQ(all.entities[0]->first_point(), Point(0, 0));
    EXPECT_EQ(ExtrusionEntityCollection::chained_path_from(coll.entities, Point(0, 0), ExtrusionRole::Bridge).entities.size(), 1u);
    EXPECT_EQ(coll.entities.size(), 3u);

    ExtrusionEntitiesPtr ptrs = coll.entities;
    filter_by_extrusion_role_in_place(ptrs, ExtrusionRole::Multiple);
    EXPECT_EQ(ptrs.size(), 3u);
    filter_by_extrusion_role_in_place(ptrs, ExtrusionRole::Skirt);
    EXPECT_TRUE(ptrs.empty());
    EXPECT_EQ(coll.entities.size(), 3u);
}

TEST(Flow, FormulasAndErrors)
{
    const Flow wall = Flow::new_from_config_width(frInnerWall, ConfigOptionFloatOrPercent(0, false), 0.4f, 0.2f);
    EXPECT_FLOAT_EQ(wall.width(), 0.45000002f);
    EXPECT_FLOAT_EQ(wall.spacing(), 0.40707964f);
    EXPECT_FLOAT_EQ(float(wall.mm3_per_mm()), 0.08141593f);
    for (FlowRole r : {frTopSurface, frSupport})
        EXPECT_FLOAT_EQ(Flow::new_from_config_width(r, ConfigOptionFloatOrPercent(0, false), 0.4f, 0.2f).width(), 0.4f);
    EXPECT_FLOAT_EQ(Flow::new_from_config_width(frInnerWall, ConfigOptionFloatOrPercent(150, true), 0.4f, 0.2f).width(), 0.6f);
    EXPECT_THROW(Flow::new_from_config_width(frInnerWall, ConfigOptionFloatOrPercent(0, true), 0.4f, 0.2f), FlowErrorNegativeSpacing);
    EXPECT_THROW(Flow::new_from_config_width(frInnerWall, ConfigOptionFloatOrPercent(0.4, false), 0.4f, 0.f), InvalidArgument);
    EXPECT_THROW(Flow::rounded_rectangle_extrusion_spacing(0.1f, 0.5f), FlowErrorNegativeSpacing);

    const Flow bridge(0.4f, 0.4f, Flow::bridge_extrusion_spacing(0.4f), 0.4f, true);
    EXPECT_FLOAT_EQ(bridge.spacing(), 0.45f);
    EXPECT_FLOAT_EQ(float(bridge.mm3_per_mm()), 0.12566371f);
    const Flow b2 = bridge.with_spacing(0.55f);
    EXPECT_FLOAT_EQ(b2.width(), 0.5f);
    EXPECT_FLOAT_EQ(b2.height(), 0.5f);
    EXPECT_THROW(wall.with_spacing(0.1f), InvalidArgument);

    EXPECT_EQ(wall.with_cross_section(float(wall.mm3_per_mm()) + 0.00005f), wall);
    const Flow half = wall.with_cross_section(float(wall.mm3_per_mm() / 2));
    EXPECT_FLOAT_EQ(half.height(), 0.2f);
    EXPECT_NEAR(half.width(), 0.45 - 0.0407 / 0.2, 1e-3);
    const Flow tiny = wall.with_cross_section(0.01f);
    EXPECT_FLOAT_EQ(tiny.width(), float(std::sqrt(0.01 / std::numbers::pi)));
    EXPECT_FLOAT_EQ(tiny.spacing(), wall.spacing());
}

TEST(Flow, ExtrusionWidthFromConfig)
{
    DynamicConfig cfg;
    cfg.set_key_value("line_width", new ConfigOptionFloatOrPercent(0, false));
    cfg.set_key_value("top_surface_line_width", new ConfigOptionFloatOrPercent(0, false));
    cfg.set_key_value("nozzle_diameter", new ConfigOptionFloats({0.4, 0.6}));
    EXPECT_DOUBLE_EQ(Flow::extrusion_width("top_surface_line_width", cfg), double(0.4f));
    cfg.set_key_value("line_width", new ConfigOptionFloatOrPercent(0.5, false));
    EXPECT_DOUBLE_EQ(Flow::extrusion_width("top_surface_line_width", cfg), 0.5);
    cfg.set_key_value("line_width", new ConfigOptionFloatOrPercent(50, true));
    EXPECT_DOUBLE_EQ(Flow::extrusion_width("top_surface_line_width", cfg, 7), double(0.4f) * 50 / 100);
    EXPECT_DOUBLE_EQ(Flow::extrusion_width("top_surface_line_width", cfg, 1), double(0.6f) * 50 / 100);

    cfg.set_key_value("line_width", new ConfigOptionFloatOrPercent(0, false));
    cfg.set_key_value("travel_speed_line_width", new ConfigOptionFloatOrPercent(0, false));
    try {
        Flow::extrusion_width("travel_speed_line_width", cfg);
        FAIL();
    } catch (const RuntimeError &e) {
        EXPECT_STREQ(e.what(), "opt_key_to_flow_role: invalid argument");
    }
    DynamicConfig no_nozzle;
    no_nozzle.set_key_value("line_width", new ConfigOptionFloatOrPercent(0.5, false));
    try {
        Flow::extrusion_width("line_width", no_nozzle);
        FAIL();
    } catch (const FlowErrorMissingVariable &e) {
        EXPECT_STREQ(e.what(), "Failed to calculate line width of line_width. Can not get value of \"nozzle_diameter\" ");
    }
}

#include "core/print/ExtrusionLoopSloped.hpp"

TEST(ExtrusionLoopSloped, RampBodyAndClosing)
{
    // A 100 mm loop: a 25 mm square.
    const coord_t s = coord_t(25. / SCALING_FACTOR);
    const ExtrusionPaths source{make_path({Point(0, 0), Point(s, 0), Point(s, s), Point(0, s), Point(0, 0)}, ExtrusionRole::OuterWall)};

    const ExtrusionLoopSloped flat(source, 0., 0., 1e6, 0.5);
    EXPECT_TRUE(flat.ramp_paths.empty());
    EXPECT_TRUE(flat.closing_paths.empty());
    ASSERT_EQ(flat.get_all_paths().size(), 1u);

    const double max_seg = 1. / SCALING_FACTOR;
    const ExtrusionLoopSloped loop(source, 0., 10., max_seg, 0.5);
    ASSERT_EQ(loop.ramp_paths.size(), 1u);
    ASSERT_EQ(loop.closing_paths.size(), 1u);
    EXPECT_NEAR(loop.slope_path_length(), 10., 1e-6);
    EXPECT_NEAR(loop.length() * SCALING_FACTOR, 90., 1e-6);
    const auto &ramp = loop.ramp_paths[0];
    EXPECT_DOUBLE_EQ(ramp.start_slope.height_ratio, 0.5);
    EXPECT_DOUBLE_EQ(ramp.end_slope.flow_ratio, 1.);
    for (size_t i = 1; i < ramp.polyline.points.size(); ++i)
        EXPECT_LE((ramp.polyline.points[i] - ramp.polyline.points[i - 1]).cast<double>().norm(), max_seg);
    const auto &closing = loop.closing_paths[0];
    EXPECT_DOUBLE_EQ(closing.start_slope.flow_ratio, 0.5);
    EXPECT_DOUBLE_EQ(closing.end_slope.flow_ratio, 0.);
    EXPECT_DOUBLE_EQ(closing.start_slope.height_ratio, 1.);

    // A seam gap longer than the last ramp piece leaves it without a closing pass.
    const ExtrusionLoopSloped gapped(source, 11. / SCALING_FACTOR, 10., max_seg, 0.5);
    EXPECT_TRUE(gapped.closing_paths.empty());

    // Cloning keeps the body only.
    std::unique_ptr<ExtrusionEntity> c(loop.clone());
    EXPECT_EQ(typeid(*c), typeid(ExtrusionLoop));
    EXPECT_NEAR(c->length() * SCALING_FACTOR, 90., 1e-6);

    // Inner walls lose 40 % of the ramp at the front whatever the distance.
    const ExtrusionPaths inner{make_path({Point(0, 0), Point(s, 0), Point(s, s), Point(0, s), Point(0, 0)}, ExtrusionRole::InnerWall)};
    ExtrusionLoopSloped inner_loop(inner, 0., 10., max_seg, 0.5);
    inner_loop.clip_front(1.);
    EXPECT_NEAR(inner_loop.slope_path_length(), 6., 1e-3);
}

// Brim areas of whole first layers and the print speed tables behind the
// automatic brim width.

#include "BrimFixture.hpp"
#include "PrintFixture.hpp"

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Brim.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/SupportLayer.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

double area_of(const ExPolygons &e) { return total_area(e); }

// Restores Model's process-wide tables after a test wrote them.
struct ModelTablesGuard
{
    GlobalSpeedMap speeds = Model::printSpeedMap;
    ExtruderParamsMap extruders = Model::extruderParamsMap;
    ~ModelTablesGuard()
    {
        Model::printSpeedMap = speeds;
        Model::extruderParamsMap = extruders;
    }
};

} // namespace

TEST(BrimAreas, OuterInnerAndEarTypes)
{
    ExPolygon framed = square_mm(0, 0, 30);
    Polygon hole = square_mm(10, 10, 10).contour;
    hole.reverse();
    framed.holes.push_back(hole);
    struct Case
    {
        BrimType type;
        bool outside, inside;
    };
    const Case cases[] = {
        { btOuterOnly, true, false }, { btInnerOnly, false, true }, { btOuterAndInner, true, true },
        { btNoBrim, false, false },
        // A square hole has no corner sharp enough for an inner ear.
        { btBrimEars, true, false },
    };
    for (const Case &c : cases) {
        BrimPrint p;
        p.add_object(framed, 10, { Vec2d(50, 50) }, c.type, 3.);
        const BrimAreaMap map = p.areas();
        const ExPolygons area = map.empty() ? ExPolygons {} : map.begin()->second;
        const Polygons hole_in_plate = { square_mm(60, 60, 10).contour };
        const double inside = area_of(intersection_ex(area, hole_in_plate));
        const double outside = area_of(diff_ex(area, Polygons { square_mm(50, 50, 30).contour }));
        EXPECT_EQ(inside > 0, c.inside) << int(c.type);
        EXPECT_EQ(outside > 0, c.outside) << int(c.type);
        // Never on the object itself.
        ExPolygon placed = framed;
        placed.translate(Point(sc(50), sc(50)));
        EXPECT_NEAR(area_of(intersection_ex(area, ExPolygons { placed })), 0., 1.) << int(c.type);
    }
}

TEST(BrimAreas, BrimsOfDifferentObjectsNeverOverlap)
{
    BrimPrint p;
    // Two squares 6 mm apart with 5 mm brims: their rings would overlap.
    FixtureObject *a = p.add_object(square_mm(0, 0, 10), 10, { Vec2d(20, 20) });
    FixtureObject *b = p.add_object(square_mm(0, 0, 10), 10, { Vec2d(36, 20), Vec2d(20, 50) });
    ExPolygons all;
    const BrimAreaMap map = p.areas(&all);
    ASSERT_EQ(map.size(), 2u);
    const ExPolygons &area_a = map.at(a->id());
    const ExPolygons &area_b = map.at(b->id());
    EXPECT_NEAR(area_of(intersection_ex(area_a, area_b)), 0., 1.);
    // Both rings reach into the 6 mm between the two; the object placed
    // first keeps the contested strip.
    const Polygons strip = { square_mm(31.5, 20, 3, 10).contour };
    EXPECT_NEAR(area_of(intersection_ex(area_a, strip)), scale_(3) * scale_(10), 1e9);
    EXPECT_NEAR(area_of(intersection_ex(area_b, strip)), 0., 1.);
    EXPECT_GT(area_of(intersection_ex(area_b, Polygons { square_mm(35.5, 20, 0.4, 10).contour })), 0.);
    // No brim covers another object.
    EXPECT_NEAR(area_of(intersection_ex(area_a, ExPolygons { square_mm(36, 20, 10) })), 0., 1.);
    EXPECT_NEAR(area_of(intersection_ex(area_b, ExPolygons { square_mm(20, 20, 10) })), 0., 1.);
    // The returned list holds exactly the areas of the map.
    EXPECT_NEAR(area_of(all), area_of(area_a) + area_of(area_b), 1.);

    // The loops too stay apart: no loop of b crosses a's brim area.
    Polygons islands;
    BrimToolpathMap brim_map, support_map;
    make_brim(p.print, p.print.make_try_cancel(), islands, brim_map, support_map, p.print_list(), { 0u });
    ASSERT_EQ(brim_map.size(), 2u);
    const Polylines lines_b = brim_map.at(b->id()).as_polylines();
    EXPECT_TRUE(intersection_pl(lines_b, offset(area_a, -float(sc(0.3)))).empty());
    EXPECT_TRUE(a->first_layer_brim_box.defined);
    EXPECT_LE(a->first_layer_brim_box.min.x(), sc(15.2));
}

TEST(BrimAreas, FirstLayerToolOrderDecidesWhoKeepsTheOverlap)
{
    BrimPrint p;
    FixtureObject *a = p.add_object(square_mm(0, 0, 10), 10, { Vec2d(20, 20) });
    FixtureObject *b = p.add_object(square_mm(0, 0, 10), 10, { Vec2d(36, 20) });
    FixtureObject *c = p.add_object(square_mm(0, 0, 10), 10, { Vec2d(80, 80) });
    const Polygons strip = { square_mm(31.5, 20, 3, 10).contour };
    BrimAreaMap map, support_map;
    const float s = float(std::trunc(scale_(p.print.brim_flow().spacing())));
    // a prints with extruder 2, b with 1; the first layer starts with
    // extruder 1 (index 0): b's brim is laid first and keeps the strip. c's
    // extruder 3 is not used on the first layer: no brim at all.
    const ObjectPrintList list = { { a->id(), 2u }, { b->id(), 1u }, { c->id(), 3u } };
    outer_inner_brim_area(p.print, s, map, support_map, list, { 0u, 1u });
    ASSERT_EQ(map.count(a->id()) + map.count(b->id()), 2u);
    EXPECT_EQ(map.count(c->id()), 0u);
    EXPECT_NEAR(area_of(intersection_ex(map.at(a->id()), strip)), 0., 1.);
    EXPECT_GT(area_of(intersection_ex(map.at(b->id()), strip)), 0.9 * scale_(3) * scale_(10));
    EXPECT_TRUE(support_map.empty());
}

TEST(BrimAreas, ObjectsWithoutBrimKeepABandFree)
{
    BrimPrint p;
    // b has no brim: a's ring stops one spacing before b's outline, also
    // inside b's hole.
    ExPolygon framed = square_mm(0, 0, 30);
    Polygon hole = square_mm(10, 10, 10).contour;
    hole.reverse();
    framed.holes.push_back(hole);
    FixtureObject *a = p.add_object(square_mm(0, 0, 4), 10, { Vec2d(63, 63) }, btOuterOnly, 5.);
    p.add_object(framed, 10, { Vec2d(50, 50) }, btNoBrim);
    const BrimAreaMap map = p.areas();
    ASSERT_EQ(map.count(a->id()), 1u);
    const double s = p.print.brim_flow().spacing();
    // Inside the hole (60..70), a's ring (58..72) is cut back to 60 + s .. 70 - s.
    const BoundingBox box = get_extents(map.at(a->id()));
    EXPECT_NEAR(unscale(double(box.min.x())), 60. + s, 0.02);
    EXPECT_NEAR(unscale(double(box.max.x())), 70. - s, 0.02);
}

TEST(BrimAreas, NoBrimLeavesTheBed)
{
    BrimPrint p;
    p.print.m_config.printable_area.values = { Vec2d(0, 0), Vec2d(100, 0), Vec2d(100, 100), Vec2d(0, 100) };
    p.add_object(square_mm(0, 0, 10), 10, { Vec2d(2, 2), Vec2d(88, 88) });
    const BrimAreaMap map = p.areas();
    ASSERT_EQ(map.size(), 1u);
    const Polygons bed = { square_mm(0, 0, 100).contour };
    EXPECT_NEAR(area_of(diff_ex(map.begin()->second, bed)), 0., 1.);
    // The part of the brim inside the bed is still there.
    EXPECT_GT(area_of(map.begin()->second), 2. * scale_(20) * scale_(2));

    Polygons islands;
    BrimToolpathMap brim_map, support_map;
    make_brim(p.print, p.print.make_try_cancel(), islands, brim_map, support_map, p.print_list(), { 0u });
    ASSERT_EQ(brim_map.size(), 1u);
    for (const Polyline &line : brim_map.begin()->second.as_polylines())
        for (const Point &pt : line.points)
            EXPECT_TRUE(contains(bed.front(), pt, true));
}

TEST(BrimAreas, StrayPiecesAreDropped)
{
    BrimPrint p;
    // a, far away and without a brim of its own, has a support bar across
    // the right side of b's brim ring: the sliver beyond the bar touches
    // neither b nor the rest of b's brim and is dropped.
    FixtureObject *a = p.add_object(square_mm(0, 0, 5), 10, { Vec2d(5, 5) }, btNoBrim);
    a->m_config.enable_support.value = true;
    a->m_config.support_filament.value = 0;
    SupportLayer *support = a->add_support_layer(0, 0.2, 0.2);
    ExtrusionPath bar(ExtrusionRole::Support, 0.4, 2.f, 0.2f);
    // Object coordinates of a (placed at 5, 5): x = 62 on the plate.
    bar.polyline.points = { Point(sc(57), sc(30)), Point(sc(57), sc(70)) };
    support->support_fills.append(bar);
    FixtureObject *b = p.add_object(square_mm(0, 0, 10), 10, { Vec2d(50, 50) }, btOuterOnly, 5.);

    const BrimAreaMap map = p.areas();
    EXPECT_EQ(map.count(a->id()), 0u);
    ASSERT_EQ(map.count(b->id()), 1u);
    const ExPolygons &area = map.at(b->id());
    ASSERT_FALSE(area.empty());
    EXPECT_LT(get_extents(area).max.x(), sc(62));
    // Left of the bar the ring is whole.
    EXPECT_LT(get_extents(area).min.x(), sc(45.2));

    // Without the bar the ring reaches its full width.
    support->support_fills.clear();
    EXPECT_GT(get_extents(p.areas().at(b->id())).max.x(), sc(64.8));
}

TEST(BrimAreas, SupportFootprintsAreKeptFree)
{
    // Normal supports reserve what their first layer covers, tree supports
    // their islands; either cuts into another object's brim.
    for (const int support_type : { 0, 1 }) {
        BrimPrint p;
        FixtureObject *a = p.add_object(square_mm(0, 0, 5), 10, { Vec2d(5, 5) }, btNoBrim);
        a->m_config.enable_support.value = true;
        a->m_config.support_filament.value = 0;
        SupportLayer *support = a->add_support_layer(0, 0.2, 0.2);
        support->support_type = support_type;
        if (support_type == 0) {
            ExtrusionPath bar(ExtrusionRole::Support, 0.4, 2.f, 0.2f);
            bar.polyline.points = { Point(sc(57), sc(50)), Point(sc(57), sc(55)) };
            support->support_fills.append(bar);
        } else
            support->sliced_polygons = { square_mm(56, 50, 2, 5) };
        FixtureObject *b = p.add_object(square_mm(0, 0, 10), 10, { Vec2d(50, 50) }, btOuterOnly, 5.);
        const BrimAreaMap map = p.areas();
        ASSERT_EQ(map.count(b->id()), 1u) << support_type;
        // The footprint sits at x 61..63, y 55..60 on the plate.
        EXPECT_NEAR(area_of(intersection_ex(map.at(b->id()), Polygons { square_mm(61.2, 55.2, 1.6, 4.6).contour })), 0., 1.)
            << support_type;
        EXPECT_GT(area_of(map.at(b->id())), scale_(10) * scale_(10)) << support_type;
    }
}

TEST(BrimAreas, PaintedEarsOnlyWherePainted)
{
    BrimPrint p;
    FixtureObject *object = p.add_object(square_mm(0, 0, 10), 10, { Vec2d(50, 50) }, btPainted, 0.);
    BrimPoint corner;
    corner.pos = Vec3f(10, 10, 0);
    corner.head_front_radius = 3;
    object->model_object()->brim_points = { corner };
    const BrimAreaMap map = p.areas();
    ASSERT_EQ(map.count(object->id()), 1u);
    const ExPolygons &ears = map.at(object->id());
    ASSERT_EQ(ears.size(), 1u);
    // Three quarters of a disc around the painted corner (60, 60).
    const BoundingBox box = get_extents(ears.front().contour);
    EXPECT_NEAR(unscale(double(box.min.x() + box.max.x())) / 2., 60., 0.01);
    EXPECT_NEAR(unscale(double(box.min.y() + box.max.y())) / 2., 60., 0.01);
}

TEST(BrimAreas, EarsSitAtSharpCorners)
{
    BrimPrint p;
    p.add_object(square_mm(0, 0, 20), 10, { Vec2d(50, 50) }, btBrimEars, 5.);
    const BrimAreaMap map = p.areas();
    ASSERT_EQ(map.size(), 1u);
    const ExPolygons &ears = map.begin()->second;
    ASSERT_EQ(ears.size(), 4u);
    for (const ExPolygon &ear : ears) {
        const BoundingBox box = get_extents(ear.contour);
        const Vec2d centre = unscale(Point((box.min + box.max) / 2));
        const bool near_corner = (std::abs(centre.x() - 50) < 3 || std::abs(centre.x() - 70) < 3) &&
                                 (std::abs(centre.y() - 50) < 3 || std::abs(centre.y() - 70) < 3);
        EXPECT_TRUE(near_corner) << centre.transpose();
    }
}

TEST(BrimAreas, AutomaticWidthIgnoresModelTablesAndArrange)
{
    ModelTablesGuard guard;
    // Start from the tables a fresh process has.
    Model::printSpeedMap = GlobalSpeedMap {};
    Model::extruderParamsMap = initial_extruder_params();

    BrimPrint p;
    // Tall and thin: the print's 100 mm/s give a brim of about 6 mm.
    p.add_object(square_mm(0, 0, 10), 100, { Vec2d(50, 50) }, btAutoBrim, 0.);
    const BrimAreaMap before = p.areas();
    ASSERT_EQ(before.size(), 1u);
    const BoundingBox box = get_extents(before.begin()->second);
    const double s = std::trunc(scale_(p.print.brim_flow().spacing())) * SCALING_FACTOR;
    EXPECT_NEAR(unscale(double(box.max.x())) - 60., 2 * s * std::floor(6.25 / s / 2), 0.05);

    // An arrangement prepared with another preset fills the model's tables:
    // fast speeds, TPU, a tiny bed.
    DynamicPrintConfig other;
    other.set_key_value("inner_wall_speed", new ConfigOptionFloat(300));
    other.set_key_value("outer_wall_speed", new ConfigOptionFloat(300));
    other.set_key_value("filament_type", new ConfigOptionStrings { "PETG" });
    other.set_key_value("printable_area", new ConfigOptionPoints { Vec2d(0, 0), Vec2d(10, 0), Vec2d(10, 10), Vec2d(0, 10) });
    PrintConfig other_print;
    Model::setPrintSpeedTable(other, other_print);
    Model::setExtruderParams(other, 1);
    EXPECT_EQ(Model::printSpeedMap.maxSpeed, 300);

    EXPECT_EQ(p.areas(), before);

    // The print's own configuration does count.
    p.print.m_default_region_config.inner_wall_speed.value = 200;
    EXPECT_NE(p.areas(), before);
}

TEST(BrimAreas, ThinTallIslandGetsTheMinimumWidth)
{
    BrimPrint p;
    // A 20 x 0.8 mm wall 40 mm tall printed at 1 mm/s: computed width 0,
    // but area / perimeter is below 1.1 mm.
    p.print.m_default_region_config.inner_wall_speed.value = 1;
    p.print.m_default_region_config.outer_wall_speed.value = 1;
    p.print.m_default_region_config.sparse_infill_speed.value = 1;
    p.print.m_default_region_config.internal_solid_infill_speed.value = 1;
    p.print.m_default_region_config.top_surface_speed.value = 1;
    p.print.m_default_object_config.support_speed.value = 1;
    p.add_object(square_mm(0, 0, 20, 0.8), 40, { Vec2d(50, 50) }, btAutoBrim, 0.);
    const BrimAreaMap map = p.areas();
    ASSERT_EQ(map.size(), 1u);
    const BoundingBox box = get_extents(map.begin()->second);
    const double s = std::trunc(scale_(p.print.brim_flow().spacing())) * SCALING_FACTOR;
    const double five = 2 * s * std::floor(5 / s / 2);
    EXPECT_NEAR(unscale(double(box.max.x())) - 70., five, 0.1);
}

// ---- tables -------------------------------------------------------------------------

TEST(PrintSpeedTables, FillAndQueries)
{
    GlobalSpeedMap table;
    DynamicPrintConfig first;
    first.set_key_value("inner_wall_speed", new ConfigOptionFloat(200));
    first.set_key_value("outer_wall_speed", new ConfigOptionFloat(120));
    first.set_key_value("support_speed", new ConfigOptionFloat(150));
    first.set_key_value("printable_area",
                        new ConfigOptionPoints { Vec2d(0, 0), Vec2d(100, 0), Vec2d(100, 100), Vec2d(0, 100) });
    PrintConfig print_config;
    // Six points: one excluded rectangle, the last two points ignored.
    print_config.bed_exclude_area.values = { Vec2d(0, 0), Vec2d(20, 0), Vec2d(20, 20), Vec2d(0, 20), Vec2d(50, 50),
                                             Vec2d(60, 60) };
    fill_print_speed_table(table, first, print_config);
    EXPECT_EQ(table.maxSpeed, 200);
    EXPECT_NEAR(table.bedPolygon.area(), scale_(100) * scale_(100) - scale_(20) * scale_(20), 1e6);

    DynamicPrintConfig second;
    second.set_key_value("inner_wall_speed", new ConfigOptionFloat(100));
    fill_print_speed_table(table, second, PrintConfig());
    EXPECT_EQ(table.supportSpeed, 150); // kept from the first fill
    EXPECT_EQ(table.maxSpeed, 100);     // only the present keys
    EXPECT_TRUE(table.bedPolygon.points.empty());

    ExtruderParamsMap extruders;
    DynamicPrintConfig filaments;
    filaments.set_key_value("filament_type", new ConfigOptionStrings { "PLA", "TPU" });
    filaments.set_key_value("nozzle_temperature", new ConfigOptionInts { 210, 230 });
    fill_extruder_params(extruders, filaments, 2);
    ASSERT_EQ(extruders.size(), 3u);
    EXPECT_EQ(extruders.at(0).materialName, "PLA");
    EXPECT_EQ(extruders.at(1).materialName, "PLA");
    EXPECT_EQ(extruders.at(2).materialName, "TPU");
    EXPECT_EQ(extruders.at(2).nozzleTemp, 230);
    EXPECT_EQ(extruders.at(2).bedTemp, 35);

    Model model;
    ModelObject *object = model.add_object("o", "", TriangleMesh(its_make_cube(10, 10, 10)));
    object->add_instance();
    // A loaded object carries some settings of its own ("extruder"): those
    // are not speeds, so the table's speeds decide.
    object->config.set("extruder", 1);
    GlobalSpeedMap speeds;
    speeds.innerWallSpeed = 200;
    speeds.outerWallSpeed = 120;
    speeds.maxSpeed = 0;
    EXPECT_EQ(find_max_speed(speeds, object), 200);
    // No own settings: the table's maximum, even 0.
    object->config.reset();
    EXPECT_EQ(find_max_speed(speeds, object), 0);
    object->config.set("inner_wall_speed", 100.);
    EXPECT_EQ(find_max_speed(speeds, object), 100);
    object->config.set("inner_wall_speed", 10.);
    EXPECT_EQ(find_max_speed(speeds, object), 10);
    speeds.topSurfaceSpeed = 90;
    EXPECT_EQ(find_max_speed(speeds, object), 90);
    GlobalSpeedMap empty;
    EXPECT_EQ(find_max_speed(empty, object), 10);
    object->config.set("inner_wall_speed", 0.);
    EXPECT_EQ(find_max_speed(empty, object), 250); // nothing positive

    ModelVolume *volume = object->volumes.front().get();
    EXPECT_EQ(thermal_length(extruders, volume), 200); // PLA
    extruders[1].materialName = "ABS";
    EXPECT_EQ(thermal_length(extruders, volume), 100);
    EXPECT_EQ(thermal_length(ExtruderParamsMap {}, volume), 200);
    EXPECT_EQ(thermal_length(extruders, std::vector<ModelVolume *> {}), 1250);
    extruders[1].materialName = "PCTG";
    EXPECT_EQ(adhesion_coefficient(extruders, { volume }), 2);
    EXPECT_EQ(temperature_from_extruders(extruders, { volume }), 35);
}

TEST(PrintSpeedTables, AutoBrimWidthOfInstances)
{
    Model model;
    GlobalSpeedMap speeds;
    speeds.maxSpeed = 300;
    const ExtruderParamsMap extruders { { 0, { "PLA", 35, 200 } }, { 1, { "PLA", 35, 200 } } };

    ModelObject *tall = model.add_object("tall", "", TriangleMesh(its_make_cube(10, 10, 100)));
    EXPECT_NEAR(auto_brim_width(*tall->add_instance(), speeds, extruders, 1.), 20., 1e-9);
    ModelObject *flat = model.add_object("flat", "", TriangleMesh(its_make_cube(100, 100, 2)));
    EXPECT_EQ(auto_brim_width(*flat->add_instance(), speeds, extruders, 1.), 0.);
    EXPECT_EQ(flat->instances.front()->get_auto_brim_width(), 0.);
}

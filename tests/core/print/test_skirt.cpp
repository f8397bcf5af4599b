// Skirt loops, the skirt hull and the first-layer hull on hand-built layers.

#include "PrintFixture.hpp"

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

coord_t sc(double mm) { return coord_t(scale_(mm)); }

struct SkirtPrint
{
    FixturePrint print;
    std::vector<std::unique_ptr<PrintRegion>> regions;

    SkirtPrint()
    {
        PrintConfig &c = print.m_config;
        c.nozzle_diameter.values           = { 0.4 };
        c.filament_diameter.values         = { 1.75 };
        c.filament_flow_ratio.values       = { 1. };
        c.initial_layer_line_width.value   = 0.5;
        c.initial_layer_line_width.percent = false;
        c.initial_layer_print_height.value = 0.2;
        c.skirt_height.value   = 1;
        c.skirt_loops.value    = 2;
        c.skirt_distance.value = 3;
        c.skirt_type.value     = sktCombined;
        c.draft_shield.value   = dsDisabled;
        c.min_skirt_length.value = 0;
    }

    // A square object of `size` mm with `layers` layers of 0.2 mm, one
    // instance per shift.
    FixtureObject *add_object(double size, std::vector<Vec2d> shifts_mm, int layers = 3)
    {
        ModelObject *model_object =
            print.m_model.add_object("part", "", TriangleMesh(its_make_cube(size, size, 0.2 * layers)));
        auto *object = new FixtureObject(&print, model_object);
        print.m_objects.push_back(object);
        PrintRegionConfig config;
        config.wall_filament.value = 1;
        config.sparse_infill_filament.value = 1;
        config.solid_infill_filament.value = 1;
        regions.push_back(std::make_unique<PrintRegion>(config));
        object->m_all_regions.push_back(regions.back().get());
        object->m_config.line_width.value = 0.45;
        object->m_config.brim_type.value = btNoBrim;
        for (const Vec2d &shift : shifts_mm)
            object->m_instances.push_back(
                PrintInstance { object, model_object->add_instance(), Point(sc(shift.x()), sc(shift.y())) });
        for (int i = 0; i < layers; ++i) {
            Layer *layer = object->add_layer(i, 0.2, 0.2 * (i + 1), 0.2 * i + 0.1);
            layer->sliced_polygons = { square_mm(0, 0, size) };
        }
        return object;
    }
};

std::vector<const ExtrusionLoop *> loops_of(const ExtrusionEntityCollection &collection)
{
    std::vector<const ExtrusionLoop *> out;
    for (const ExtrusionEntity *entity : collection.entities)
        out.push_back(dynamic_cast<const ExtrusionLoop *>(entity));
    return out;
}

BoundingBox box_of(const ExtrusionLoop &loop) { return get_extents(loop.paths.front().polyline.points); }

} // namespace

TEST(Skirt, CombinedLoopsGoAroundEveryObject)
{
    SkirtPrint p;
    p.add_object(10, { Vec2d(20, 20) });
    p.add_object(10, { Vec2d(50, 20), Vec2d(50, 60) });
    p.print._make_skirt();

    const auto loops = loops_of(p.print.skirt());
    ASSERT_EQ(loops.size(), 2u);
    const double s = p.print.skirt_flow().spacing();
    // Outermost first: the loops lie skirt_distance + s/2 and one more
    // spacing outside the hull of everything (20..60 x 20..70).
    for (size_t i = 0; i < loops.size(); ++i) {
        ASSERT_NE(loops[i], nullptr);
        EXPECT_EQ(loops[i]->paths.front().role(), ExtrusionRole::Skirt);
        EXPECT_EQ(int(loops[i]->loop_role()), 4);
        const Points &pts = loops[i]->paths.front().polyline.points;
        EXPECT_EQ(pts.front(), pts.back());
        const double d = 3. + s / 2. + (loops.size() - 1 - i) * s;
        const BoundingBox box = box_of(*loops[i]);
        EXPECT_NEAR(unscale(double(box.min.x())), 20. - d, 0.06) << i;
        EXPECT_NEAR(unscale(double(box.max.x())), 60. + d, 0.06) << i;
        EXPECT_NEAR(unscale(double(box.max.y())), 70. + d, 0.06) << i;
    }
    // The skirt hull lies half a spacing outside the outermost loop.
    const BoundingBox hull = get_extents(p.print.skirt_convex_hull());
    EXPECT_NEAR(unscale(double(hull.max.x())), 60. + 3. + 2. * s, 0.06);
    // Nothing per object.
    for (const PrintObject *object : p.print.objects())
        EXPECT_TRUE(object->skirt().empty());

    // The first-layer hull takes the skirt hull in.
    p.print.finalize_first_layer_convex_hull();
    EXPECT_NEAR(unscale(double(get_extents(p.print.first_layer_convex_hull()).max.x())), 60. + 3. + 2. * s, 0.06);
}

TEST(Skirt, PerObjectLoopsAroundEachObjectOnly)
{
    SkirtPrint p;
    p.print.m_config.skirt_type.value = sktPerObject;
    FixtureObject *small = p.add_object(10, { Vec2d(20, 20) });
    FixtureObject *large = p.add_object(30, { Vec2d(60, 20) });
    p.print._make_skirt();

    EXPECT_TRUE(p.print.skirt().empty());
    const double s = p.print.skirt_flow().spacing();
    for (const auto &[object, size] : { std::pair { small, 10. }, std::pair { large, 30. } }) {
        const auto loops = loops_of(object->skirt());
        ASSERT_EQ(loops.size(), 2u);
        // Object coordinates: around 0..size, not moved by the instance.
        const BoundingBox box = box_of(*loops.front());
        EXPECT_NEAR(unscale(double(box.min.x())), -(3. + 1.5 * s), 0.06);
        EXPECT_NEAR(unscale(double(box.max.x())), size + 3. + 1.5 * s, 0.06);
    }
    // The skirt hull is still around everything, at the starting distance.
    const BoundingBox hull = get_extents(p.print.skirt_convex_hull());
    EXPECT_NEAR(unscale(double(hull.min.x())), 20. - 3., 0.06);
    EXPECT_NEAR(unscale(double(hull.max.x())), 90. + 3., 0.06);
}

TEST(Skirt, MinimumLengthAddsLoops)
{
    SkirtPrint p;
    p.add_object(5, { Vec2d(20, 20) });
    p.print.m_config.min_skirt_length.value = 0;
    p.print._make_skirt();
    ASSERT_EQ(p.print.skirt().entities.size(), 2u);

    // Filament per mm of skirt: volume per mm over the filament's cross-section.
    const Flow flow = p.print.skirt_flow();
    const double filament_per_mm = double(float(flow.mm3_per_mm())) / (M_PI * 0.875 * 0.875);
    p.print.m_config.min_skirt_length.value = 10;
    p.print._make_skirt();
    const auto loops = loops_of(p.print.skirt());
    ASSERT_GT(loops.size(), 2u);
    double filament = 0;
    for (const ExtrusionLoop *loop : loops)
        filament += unscale(loop->paths.front().polyline.length()) * filament_per_mm;
    EXPECT_GE(filament, 10. * 0.999);
    // One loop fewer would not have been enough.
    const double innermost = unscale(loops.back()->paths.front().polyline.length()) * filament_per_mm;
    const double outermost = unscale(loops.front()->paths.front().polyline.length()) * filament_per_mm;
    EXPECT_LT(filament - outermost, 10.);
    EXPECT_LT(innermost, outermost);
}

TEST(Skirt, HeightFollowsSkirtLayersOrTheDraftShield)
{
    SkirtPrint p;
    // Two layers: a 10 mm square, then a 30 mm one above it.
    FixtureObject *object = p.add_object(10, { Vec2d(50, 50) }, 2);
    object->get_layer(1)->sliced_polygons = { square_mm(-10, -10, 30) };
    p.print._make_skirt();
    EXPECT_NEAR(unscale(double(get_extents(p.print.skirt_convex_hull()).max.x())), 60. + 3. + 2. * p.print.skirt_flow().spacing(), 0.06);

    p.print.m_config.draft_shield.value = dsEnabled;
    EXPECT_TRUE(p.print.has_infinite_skirt());
    p.print._make_skirt();
    EXPECT_NEAR(unscale(double(get_extents(p.print.skirt().entities.front()->as_polyline().points).max.x())),
                70. + 3. + 1.5 * p.print.skirt_flow().spacing(), 0.06);
}

TEST(Skirt, TooFewPointsMakeNoSkirt)
{
    SkirtPrint p;
    FixtureObject *object = p.add_object(10, { Vec2d(50, 50) }, 1);
    object->get_layer(0)->sliced_polygons.clear();
    p.print._make_skirt();
    EXPECT_TRUE(p.print.skirt().empty());
    EXPECT_TRUE(p.print.skirt_convex_hull().empty());
    // The first-layer hull falls back on the islands (none here).
    p.print.finalize_first_layer_convex_hull();
    EXPECT_TRUE(p.print.first_layer_convex_hull().points.empty());
}

TEST(Skirt, QueriesAndFlows)
{
    SkirtPrint p;
    p.add_object(10, { Vec2d(50, 50), Vec2d(80, 50) });
    EXPECT_TRUE(p.print.has_skirt());
    EXPECT_FALSE(p.print.has_infinite_skirt());
    EXPECT_EQ(p.print.skirt_first_layer_height(), 0.2);
    EXPECT_FLOAT_EQ(p.print.skirt_flow().width(), 0.5f);
    // Without a first-layer width the objects' line width is used.
    p.print.m_config.initial_layer_line_width.value = 0;
    EXPECT_FLOAT_EQ(p.print.skirt_flow().width(), 0.45f);
    EXPECT_EQ(p.print.object_skirt_offset(), 0.f); // combined type

    const Polygons islands = p.print.first_layer_islands();
    ASSERT_EQ(islands.size(), 2u);
    EXPECT_EQ(get_extents(islands[1]).min, Point(sc(80), sc(50)));

    p.print.m_config.skirt_height.value = 0;
    EXPECT_FALSE(p.print.has_skirt());
}

#include "core/model/ModelInstanceArrange.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "ModelFixtures.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"

namespace Kerfa {
namespace {

using namespace ModelTest;

TEST(InstanceArrange, DefaultItem)
{
    const arrangement::ArrangePolygon item;
    EXPECT_EQ(item.bed_idx, -1);
    EXPECT_EQ(item.locked_plate, -1);
    EXPECT_EQ(item.filament_temp_type, -1);
    EXPECT_TRUE(item.extruder_ids.empty());
    EXPECT_FALSE(item.setter);
    EXPECT_EQ(item.translation, Point(0, 0));
    EXPECT_EQ(item.priority, 0);
    EXPECT_FALSE(item.virtual_object);
}

TEST(InstanceArrange, OutlineTranslationAndRotation)
{
    Model model;
    ModelObject *o = add_box_object(model, 20, 10, 5);
    ModelInstance &inst = *o->instances[0];
    inst.set_offset(Vec3d(100.0000009, -3.5, 0.));
    inst.set_rotation(Vec3d(10. * M_PI / 180., 0., 30. * M_PI / 180.));

    arrangement::ArrangePolygon item;
    item.priority = 7; // left alone
    get_arrange_polygon(inst, item, DynamicPrintConfig());
    EXPECT_EQ(item.translation, Point(100000000, -3500000));
    EXPECT_NEAR(item.rotation, 30. * M_PI / 180., 1e-12);
    EXPECT_EQ(item.priority, 7);
    EXPECT_EQ(item.extruder_ids, std::vector<int32_t>{ 1 });

    // The outline has the tilt about x but neither the z turn nor the offset:
    // 20 wide, and the depth of a 10 x 5 section tilted by 10 degrees.
    const BoundingBox bb = get_extents(item.outline.contour);
    const double a = 10. * M_PI / 180.;
    EXPECT_NEAR(unscale(double(bb.max.x() - bb.min.x())), 20., 1e-4);
    EXPECT_NEAR(unscale(double(bb.max.y() - bb.min.y())), 10. * std::cos(a) + 5. * std::sin(a), 1e-4);
    EXPECT_LT(std::abs(unscale(double(bb.center().x()))), 10.5);

    // The instance's own hull has all of it and is cached.
    const Polygon hull = convex_hull_2d(inst);
    EXPECT_EQ(inst.convex_hull_cache, hull);
    EXPECT_NEAR(unscale(double(get_extents(hull).center().x())), o->instance_bounding_box(0).center().x(), 1e-3);
    invalidate_convex_hull_2d(inst);
    EXPECT_TRUE(inst.convex_hull_cache.points.empty());
}

TEST(InstanceArrange, ExtruderLists)
{
    struct Case
    {
        const char *name;
        std::vector<int> part_extruders; // 0: a modifier
        bool global_support;
        int object_support; // -1: unset, else 0/1
        std::vector<int32_t> expected;
    } cases[] = {
        { "two parts", { 2, 2 }, false, -1, { 2, 2 } },
        { "supports on", { 2, 2 }, true, -1, { 2, 2, 3 } },
        { "object turns supports off", { 2, 2 }, true, 0, { 2, 2 } },
        { "object turns supports on", { 4 }, false, 1, { 4, 3 } },
        { "only a modifier", { 0 }, false, -1, { 1 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        ModelObject *o = model.add_object();
        o->add_instance();
        for (int e : c.part_extruders) {
            ModelVolume *v = o->add_volume(box(5, 5, 5), e == 0 ? ModelVolumeType::ModifierPart
                                                               : ModelVolumeType::NormalPart);
            if (e != 0)
                v->config.set("extruder", e);
        }
        if (c.object_support >= 0)
            o->config.set("enable_support", c.object_support == 1);
        DynamicPrintConfig config;
        config.set_key_value("enable_support", new ConfigOptionBool(c.global_support));
        config.set_key_value("support_filament", new ConfigOptionInt(3));
        config.set_key_value("support_interface_filament", new ConfigOptionInt(0));

        arrangement::ArrangePolygon item;
        get_arrange_polygon(*o->instances[0], item, config);
        EXPECT_EQ(item.extruder_ids, c.expected);
    }
}

TEST(InstanceArrange, TransformsAndIdexParams)
{
    Model model;
    ModelObject *o = add_box_object(model, 1, 1, 1);
    ModelInstance &inst = *o->instances[0];
    inst.set_offset(Vec3d(10, 20, 0));
    EXPECT_EQ(transform_vector(inst, Vec3d(1, 0, 0)), Vec3d(11, 20, 0));
    EXPECT_EQ(transform_vector(inst, Vec3d(1, 0, 0), true), Vec3d(1, 0, 0));

    // Turned by 90 degrees about z, then scaled 2 in x.
    inst.set_rotation(Vec3d(0.3, 0, M_PI / 2));
    inst.set_scaling_factor(Vec3d(2, 3, 1));
    Polygon p({ Point(1000, 0), Point(0, 1000), Point(-1000, 0) });
    transform_polygon(inst, &p);
    EXPECT_NEAR(double(p.points[0].x()), 0., 1.);
    EXPECT_NEAR(double(p.points[0].y()), 3000., 1.);
    EXPECT_NEAR(double(p.points[1].x()), -2000., 1.);

    set_idex_params(inst, Vec2d(1, 2), Vec2d(3, 4), Vec2d(5, 6), true, 7);
    Vec2d origin, size, offset;
    bool set = false;
    int plate = 0;
    get_idex_params(inst, origin, size, offset, set, plate);
    EXPECT_EQ(origin, Vec2d(1, 2));
    EXPECT_EQ(size, Vec2d(3, 4));
    EXPECT_EQ(offset, Vec2d(5, 6));
    EXPECT_TRUE(set);
    EXPECT_EQ(plate, 7);
}

} // namespace
} // namespace Kerfa

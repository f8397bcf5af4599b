#include "core/model/Model.hpp"

#include <gtest/gtest.h>

#include "ModelFixtures.hpp"

namespace Kerfa {
namespace {

using namespace ModelTest;

TEST(ModelBoolean, ResultReplacesTheSinglePart)
{
    Model m;
    ModelObject *o = add_box_object(m, 10, 10, 10, "block");
    o->instances[0]->set_offset(Vec3d(100, 0, 0));
    ModelObject *cutter = add_box_object(m, 10, 10, 10, "cutter");
    // Overlaps the block's upper half in world space.
    cutter->instances[0]->set_offset(Vec3d(100, 0, 5));
    const BoundingBoxf3 before = o->instance_bounding_box(0);

    const struct
    {
        const char *operation;
        float volume;
        double top;
    } cases[] = { { "A_NOT_B", 500.f, 5. }, { "INTERSECTION", 500.f, 10. }, { "UNION", 1500.f, 15. } };
    for (const auto &c : cases) {
        Model copy(m);
        ModelObject *block = copy.objects[0].get();
        ASSERT_TRUE(block->make_boolean(copy.objects[1].get(), c.operation)) << c.operation;
        ASSERT_EQ(block->volumes.size(), 1u);
        EXPECT_EQ(block->volumes[0]->name, "block_1");
        EXPECT_NEAR(block->get_object_stl_stats().volume, c.volume, 1e-2) << c.operation;
        const BoundingBoxf3 after = block->instance_bounding_box(0);
        EXPECT_NEAR(after.min.x(), before.min.x(), 1e-4) << c.operation;
        EXPECT_NEAR(after.max.z(), c.top, 1e-4) << c.operation;
    }
}

TEST(ModelBoolean, EmptyResultOrSeveralPartsLeaveTheObjectAlone)
{
    Model m;
    ModelObject *o = add_box_object(m, 10, 10, 10, "block");
    ModelObject *far = add_box_object(m, 1, 1, 1, "far");
    far->instances[0]->set_offset(Vec3d(50, 0, 0));
    const ObjectID part = o->volumes[0]->id();
    EXPECT_FALSE(o->make_boolean(far, "INTERSECTION"));
    ASSERT_EQ(o->volumes.size(), 1u);
    EXPECT_EQ(o->volumes[0]->id(), part);

    EXPECT_FALSE(o->make_boolean(far, "XOR"));
    EXPECT_EQ(o->volumes[0]->id(), part);

    o->add_volume(box(1, 1, 1));
    EXPECT_FALSE(o->make_boolean(far, "UNION"));
    EXPECT_EQ(o->volumes.size(), 2u);

    // An open mesh is refused, not half-processed.
    Model open;
    ModelObject *flat = open.add_object("flat", "", triangle());
    flat->add_instance();
    EXPECT_FALSE(flat->make_boolean(far, "UNION"));
    EXPECT_EQ(flat->volumes.size(), 1u);
}

} // namespace
} // namespace Kerfa

#include "core/model/Model.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "ModelFixtures.hpp"

namespace Kerfa {
namespace {

using namespace ModelTest;
using T = ModelVolumeType;

TEST(ModelObject, CopyKeepsIdsAndRelinks)
{
    Model m;
    ModelObject *o = add_box_object(m, 10, 10, 10);
    o->add_volume(box(1, 1, 1), T::ModifierPart);
    o->layer_height_profile.set({ 0., 0.2, 10., 0.2 });
    o->brim_points.push_back(BrimPoint{ Vec3f(1, 2, 3), 0.5f });
    const ModelObject copy(*o);
    EXPECT_EQ(copy.id(), o->id());
    EXPECT_EQ(copy.config.id(), o->config.id());
    EXPECT_EQ(copy.layer_height_profile.id(), o->layer_height_profile.id());
    EXPECT_EQ(copy.layer_height_profile.timestamp(), o->layer_height_profile.timestamp());
    EXPECT_EQ(copy.brim_points, o->brim_points);
    ASSERT_EQ(copy.volumes.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(copy.volumes[i]->id(), o->volumes[i]->id());
        EXPECT_EQ(copy.volumes[i]->get_object(), &copy);
    }
    EXPECT_EQ(copy.instances[0]->id(), o->instances[0]->id());
    EXPECT_EQ(copy.instances[0]->get_object(), &copy);
}

TEST(ModelObject, DeletingDownToOneVolumeMovesItsPlacementIntoInstances)
{
    Model m;
    ModelObject *o = add_box_object(m, 10, 10, 10);
    o->add_instance()->set_offset(Vec3d(100, 0, 0));
    o->add_volume(box(2, 2, 2, Vec3f(20, 0, 0)));
    ModelVolume *kept = o->volumes[1].get();
    kept->set_rotation(Vec3d(0, 0, 0.5));
    const Transform3d volume = kept->get_matrix();
    const std::vector<Transform3d> before{ o->instances[0]->get_matrix(), o->instances[1]->get_matrix() };
    const ObjectID old_id = kept->id();
    const ObjectID old_config = kept->config.id();
    const ObjectID old_colour = kept->color_facets.id();

    o->delete_volume(0);
    ASSERT_EQ(o->volumes.size(), 1u);
    EXPECT_TRUE(kept->get_matrix().isApprox(Transform3d::Identity()));
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(o->instances[i]->get_matrix().isApprox(before[i] * volume));
    EXPECT_NE(kept->id(), old_id);
    EXPECT_NE(kept->config.id(), old_config);
    EXPECT_NE(kept->color_facets.id(), old_colour);
}

TEST(ModelObject, SortVolumesByType)
{
    const std::vector<T> input{ T::SupportEnforcer, T::NormalPart, T::ModifierPart, T::SupportBlocker, T::NegativePart };
    const struct
    {
        bool full;
        std::vector<T> expected;
    } cases[] = {
        { false, { T::NormalPart, T::ModifierPart, T::NegativePart, T::SupportBlocker, T::SupportEnforcer } },
        { true, { T::NormalPart, T::NegativePart, T::ModifierPart, T::SupportBlocker, T::SupportEnforcer } },
    };
    for (const auto &c : cases) {
        Model m;
        ModelObject *o = m.add_object();
        for (T t : input)
            o->add_volume(box(1, 1, 1), t);
        o->sort_volumes(c.full);
        std::vector<T> got;
        for (const auto &v : o->volumes)
            got.push_back(v->type());
        EXPECT_EQ(got, c.expected) << "full sort " << c.full;
    }
}

TEST(ModelObject, MaterialsCountAndRegistration)
{
    Model m;
    ModelObject *o = m.add_object();
    const char *ids[] = { "", "1", "1" };
    for (const char *id : ids)
        o->add_volume(box(1, 1, 1))->set_material_id(id);
    EXPECT_EQ(o->materials_count(), 2u);
    EXPECT_EQ(m.materials.size(), 1u);
    ASSERT_NE(o->volumes[1]->material(), nullptr);

    // A volume copied into an object of another model registers its material there.
    Model other;
    ModelObject *target = other.add_object();
    ModelVolume *copy = target->add_volume(*o->volumes[1]);
    EXPECT_EQ(copy->id(), o->volumes[1]->id());
    EXPECT_EQ(copy->get_object(), target);
    EXPECT_NE(other.get_material("1"), nullptr);
}

TEST(ModelObject, HeightsWithAndWithoutInstances)
{
    Model m;
    ModelObject *o = m.add_object();
    o->add_volume(box(2, 2, 8));
    EXPECT_EQ(o->max_z(), 0.);
    o->add_instance()->set_offset(Vec3d(0, 0, 1));
    o->invalidate_boxes();
    EXPECT_NEAR(o->max_z(), 9., 1e-6);
    EXPECT_NEAR(o->min_z(), 1., 1e-6);
    // A second instance does not take part in min and max z.
    o->add_instance()->set_offset(Vec3d(0, 0, 50));
    EXPECT_NEAR(o->max_z(), 9., 1e-6);
    EXPECT_NEAR(o->bounding_box_exact().max.z(), 58., 1e-6);
}

TEST(ModelVolume, TypeKeywords)
{
    const struct
    {
        T type;
        const char *keyword;
    } table[] = { { T::NormalPart, "normal_part" },         { T::NegativePart, "negative_part" },
                  { T::ModifierPart, "modifier_part" },     { T::SupportBlocker, "support_blocker" },
                  { T::SupportEnforcer, "support_enforcer" } };
    for (const auto &row : table) {
        EXPECT_EQ(type_to_string(row.type), row.keyword);
        EXPECT_EQ(type_from_string(row.keyword), row.type);
    }
    EXPECT_EQ(type_to_string(ModelVolumeType(7)), "normal_part");
    EXPECT_EQ(type_to_string(T::Invalid), "normal_part");
    EXPECT_EQ(type_from_string("Support_blocker"), T::NormalPart);
    EXPECT_EQ(type_from_string(""), T::NormalPart);
}

TEST(ModelVolume, HullOnlyFromTwoFacetsOnAndCentring)
{
    Model m;
    ModelObject *o = m.add_object();
    EXPECT_EQ(o->add_volume(triangle())->get_convex_hull_shared_ptr(), nullptr);
    ModelVolume *v = o->add_volume(box(2, 4, 6, Vec3f(10, 0, 0)));
    ASSERT_NE(v->get_convex_hull_shared_ptr(), nullptr);
    // Mesh and hull centred on the origin, the shift recorded and kept in the offset.
    EXPECT_TRUE(v->mesh().bounding_box().center().isZero(1e-6));
    EXPECT_TRUE(v->get_convex_hull().bounding_box().center().isZero(1e-6));
    EXPECT_TRUE(v->source.mesh_offset.isApprox(Vec3d(11, 2, 3)));
    EXPECT_TRUE(v->get_offset().isApprox(Vec3d(11, 2, 3)));

    // Already centred: not moved, offset recorded as zero.
    TriangleMesh centred = box(2, 2, 2, Vec3f(-1, -1, -1));
    ModelVolume *c = o->add_volume(std::move(centred));
    EXPECT_EQ(c->get_offset(), Vec3d::Zero());
    EXPECT_EQ(c->source.mesh_offset, Vec3d::Zero());
}

TEST(ModelVolume, FromAnotherVolumeWithNewMeshTakesSettingsNotIds)
{
    Model m;
    ModelObject *o = m.add_object();
    ModelVolume *v = o->add_volume(box(1, 1, 1), T::ModifierPart);
    v->config.set("wall_loops", 5);
    v->set_rotation(Vec3d(0.1, 0, 0));
    ModelVolume *w = o->add_volume(*v, box(3, 3, 3));
    EXPECT_NE(w->id(), v->id());
    EXPECT_NE(w->config.id(), v->config.id());
    EXPECT_EQ(w->config.opt_int("wall_loops"), 5);
    EXPECT_EQ(w->type(), T::ModifierPart);
    EXPECT_TRUE(w->get_rotation().isApprox(v->get_rotation()));
    EXPECT_NE(w->mesh_ptr(), v->mesh_ptr());
    EXPECT_TRUE(w->support_facets.empty());
}

TEST(ModelConfig, TimestampRules)
{
    ModelConfig a;
    ModelConfig b;
    EXPECT_EQ(a.timestamp(), 1u);
    b.set("wall_loops", 3);
    EXPECT_GT(b.timestamp(), 1u);
    // Different timestamps: the other's options and timestamp are taken.
    ModelConfig newer = b;
    newer.set("wall_loops", 4);
    ModelConfig target = b;
    target.assign_config(newer);
    EXPECT_EQ(target.opt_int("wall_loops"), 4);
    EXPECT_EQ(target.timestamp(), newer.timestamp());
    // Equal timestamps: nothing to take.
    ModelConfig equal_stamp = newer;
    equal_stamp.assign_config(newer);
    EXPECT_EQ(equal_stamp.timestamp(), newer.timestamp());
    EXPECT_EQ(equal_stamp.opt_int("wall_loops"), 4);

    // apply always moves the timestamp, even with nothing to apply.
    const uint64_t t = a.timestamp();
    a.apply(DynamicPrintConfig());
    EXPECT_GT(a.timestamp(), t);
    // assign_config of equal options keeps the timestamp.
    const uint64_t u = a.timestamp();
    a.assign_config(DynamicPrintConfig());
    EXPECT_EQ(a.timestamp(), u);

    ModelConfigObject obj;
    obj.set("extruder", 2);
    const ModelConfigObject copy = obj;
    EXPECT_EQ(copy.id(), obj.id());
    EXPECT_EQ(copy.timestamp(), obj.timestamp());
    EXPECT_EQ(copy.extruder(), 2);
}

TEST(ModelInstance, NewAndCopiedInstancesStartInside)
{
    Model m;
    ModelObject *o = add_box_object(m, 1, 1, 1);
    ModelInstance *first = o->instances[0].get();
    EXPECT_TRUE(first->printable);
    EXPECT_EQ(first->print_volume_state, ModelInstanceEPrintVolumeState::Inside);
    EXPECT_TRUE(first->get_matrix().isApprox(Transform3d::Identity()));
    first->print_volume_state = ModelInstanceEPrintVolumeState::FullyOutside;
    first->set_offset(Vec3d(3, 4, 5));
    first->loaded_id = 9;
    ModelInstance *second = o->add_instance(*first);
    EXPECT_NE(second->id(), first->id());
    EXPECT_EQ(second->get_offset(), Vec3d(3, 4, 5));
    EXPECT_EQ(second->print_volume_state, ModelInstanceEPrintVolumeState::Inside);
    EXPECT_EQ(second->loaded_id, 0u);
}

} // namespace
} // namespace Kerfa

#include "core/model/Model.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "ModelFixtures.hpp"

namespace Kerfa {
namespace {

using namespace ModelTest;

// Every id a model holds, in a fixed order.
std::vector<ObjectID> all_ids(const Model &m)
{
    std::vector<ObjectID> ids{ m.id() };
    for (const auto &[key, mat] : m.materials)
        ids.insert(ids.end(), { mat->id(), mat->config.id() });
    for (const auto &o : m.objects) {
        ids.insert(ids.end(), { o->id(), o->config.id(), o->layer_height_profile.id() });
        for (const auto &v : o->volumes)
            ids.insert(ids.end(), { v->id(), v->config.id(), v->support_facets.id(), v->seam_facets.id(), v->color_facets.id() });
        for (const auto &i : o->instances)
            ids.push_back(i->id());
    }
    return ids;
}

Model two_object_model()
{
    Model m;
    ModelObject *a = add_box_object(m, 10, 10, 10, "a");
    a->add_volume(box(2, 2, 2), ModelVolumeType::ModifierPart);
    a->add_instance();
    a->add_instance();
    a->volumes[0]->set_material_id("pla");
    add_box_object(m, 5, 5, 5, "b");
    return m;
}

TEST(Model, CopiesKeepEveryIdAndLinkToTheCopy)
{
    const Model src = two_object_model();
    const Model copy(src);
    EXPECT_EQ(all_ids(copy), all_ids(src));
    EXPECT_NE(copy.wipe_tower.id(), src.wipe_tower.id());
    for (const auto &o : copy.objects) {
        EXPECT_EQ(o->get_model(), &copy);
        for (const auto &v : o->volumes)
            EXPECT_EQ(v->get_object(), o.get());
        for (const auto &i : o->instances)
            EXPECT_EQ(i->get_object(), o.get());
    }
    ASSERT_EQ(copy.materials.size(), 1u);
    EXPECT_EQ(copy.materials.at("pla")->get_model(), &copy);
    // Meshes are shared, not duplicated.
    EXPECT_EQ(copy.objects[0]->volumes[0]->mesh_ptr(), src.objects[0]->volumes[0]->mesh_ptr());

    Model assigned;
    add_box_object(assigned, 1, 1, 1);
    assigned = src;
    EXPECT_EQ(all_ids(assigned), all_ids(src));
}

TEST(Model, RenewedIdsAreAllNewExceptWipeTowerAndMaterialSettings)
{
    Model m = two_object_model();
    const std::vector<ObjectID> before = all_ids(m);
    const ObjectID tower = m.wipe_tower.id();
    const ObjectID material_config = m.materials.at("pla")->config.id();
    m.assign_new_unique_ids_recursive();
    const std::vector<ObjectID> after = all_ids(m);
    ASSERT_EQ(before.size(), after.size());
    const std::set<ObjectID> old_ids(before.begin(), before.end());
    const ObjectID newest_before = *std::max_element(before.begin(), before.end());
    for (ObjectID id : after) {
        if (id == material_config)
            continue;
        EXPECT_EQ(old_ids.count(id), 0u);
        EXPECT_GT(id, newest_before);
    }
    EXPECT_EQ(std::set<ObjectID>(after.begin(), after.end()).size(), after.size());
    EXPECT_EQ(m.wipe_tower.id(), tower);
    EXPECT_EQ(m.materials.at("pla")->config.id(), material_config);
}

TEST(Model, CloneRenewsEveryIdAndAddObjectSetsExtruder)
{
    Model m = two_object_model();
    const ModelObject &src = *m.objects[0];
    std::unique_ptr<ModelObject> clone = ModelObject::new_clone(src);
    EXPECT_EQ(clone->get_model(), nullptr);
    std::set<ObjectID> src_ids{ src.id(), src.config.id(), src.layer_height_profile.id() };
    for (const auto &v : src.volumes)
        src_ids.insert({ v->id(), v->config.id(), v->support_facets.id(), v->seam_facets.id(), v->color_facets.id() });
    for (const auto &i : src.instances)
        src_ids.insert(i->id());
    std::set<ObjectID> clone_ids{ clone->id(), clone->config.id(), clone->layer_height_profile.id() };
    for (const auto &v : clone->volumes)
        clone_ids.insert({ v->id(), v->config.id(), v->support_facets.id(), v->seam_facets.id(), v->color_facets.id() });
    for (const auto &i : clone->instances)
        clone_ids.insert(i->id());
    EXPECT_EQ(clone_ids.size(), src_ids.size());
    for (ObjectID id : clone_ids)
        EXPECT_EQ(src_ids.count(id), 0u);

    ModelObject *added = m.add_object(src);
    EXPECT_EQ(added->get_model(), &m);
    EXPECT_EQ(added->config.extruder(), 1);
    EXPECT_EQ(m.objects.size(), 3u);
}

TEST(Model, CopyLeavesBackupBookkeepingAndMoveTakesIt)
{
    Model src = two_object_model();
    src.set_object_backup_id(*src.objects[0], 7);
    EXPECT_EQ(src.get_object_backup_id(*src.objects[1]), 8);

    const Model copy(src);
    EXPECT_EQ(std::as_const(copy).get_object_backup_id(*copy.objects[0]), -1);

    const std::string path = src.get_backup_path();
    Model moved(std::move(src));
    EXPECT_TRUE(src.objects.empty());
    EXPECT_EQ(std::as_const(moved).get_object_backup_id(*moved.objects[0]), 7);
    // The source no longer owns the folder: destroying it must keep the folder.
    { Model gone(std::move(src)); }
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(moved.get_backup_path(), path);
}

TEST(Model, BackupIdsCountOnFromTheHighestSeen)
{
    Model m = two_object_model();
    EXPECT_EQ(m.get_object_backup_id(*m.objects[0]), 1);
    EXPECT_EQ(m.get_object_backup_id(*m.objects[0]), 1);
    EXPECT_EQ(m.get_object_backup_id(*m.objects[1]), 2);
    m.clear_objects();
    ModelObject *o = add_box_object(m, 1, 1, 1);
    EXPECT_EQ(o->get_backup_id(), -1);
    m.set_object_backup_id(*o, 7);
    EXPECT_EQ(o->get_backup_id(), 7);
    ModelObject *p = add_box_object(m, 1, 1, 1);
    EXPECT_EQ(m.get_object_backup_id(*p), 8);
}

TEST(Model, DeleteObjectByIndexIdAndPointer)
{
    Model m = two_object_model();
    add_box_object(m, 1, 1, 1, "c");
    const ObjectID b = m.objects[1]->id();
    EXPECT_TRUE(m.delete_object(b));
    EXPECT_FALSE(m.delete_object(b));
    EXPECT_FALSE(m.delete_object(static_cast<ModelObject *>(nullptr)));
    EXPECT_TRUE(m.delete_object(m.objects[1].get()));
    m.delete_object(size_t(0));
    EXPECT_TRUE(m.objects.empty());
}

TEST(Model, MaxZIsNeverBelowZeroAndGridDuplication)
{
    Model m;
    ModelObject *o = add_box_object(m, 4, 6, 2);
    o->instances[0]->set_offset(Vec3d(0, 0, -10));
    o->invalidate_boxes();
    EXPECT_EQ(m.max_z(), 0.);

    m.duplicate_objects_grid(2, 3, 1.);
    ASSERT_EQ(o->instances.size(), 6u);
    EXPECT_EQ(o->instances[5]->get_offset(), Vec3d(5, 14, 0));
    m.duplicate_objects_grid(0, 3, 1.);
    EXPECT_TRUE(o->instances.empty());

    add_box_object(m, 1, 1, 1);
    EXPECT_THROW(m.duplicate_objects_grid(1, 1, 1.), RuntimeError);
    m.clear_objects();
    EXPECT_THROW(m.duplicate_objects_grid(1, 1, 1.), RuntimeError);
}

TEST(Model, CenterInstancesAroundPoint)
{
    Model m;
    ModelObject *o = add_box_object(m, 10, 10, 10);
    // The box spans (0, 0, 0) to (10, 10, 10): its centre is (5, 5).
    EXPECT_FALSE(m.center_instances_around_point(Vec2d(5.00005, 5)));
    EXPECT_EQ(o->instances[0]->get_offset(), Vec3d::Zero());
    EXPECT_TRUE(o->bounding_box_exact().defined);
    EXPECT_TRUE(m.center_instances_around_point(Vec2d(100, 50)));
    EXPECT_EQ(o->instances[0]->get_offset(), Vec3d(95, 45, 0));
    EXPECT_NEAR(o->bounding_box_exact().center().x(), 100., 1e-9);
}

TEST(Model, AdjustMinZLiftsOnlyObjectsBelowTheBed)
{
    Model m;
    ModelObject *low = add_box_object(m, 2, 2, 2);
    ModelObject *high = add_box_object(m, 2, 2, 2);
    low->instances[0]->set_offset(Vec3d(0, 0, -3));
    high->instances[0]->set_offset(Vec3d(0, 0, 5));
    low->invalidate_boxes();
    high->invalidate_boxes();
    m.adjust_min_z();
    EXPECT_NEAR(low->min_z(), 0., 1e-6);
    EXPECT_NEAR(high->min_z(), 5., 1e-6);
}

TEST(Model, MaterialsAreRegisteredAndReplaced)
{
    Model m;
    ModelMaterial *a = m.add_material("a");
    EXPECT_EQ(m.add_material("a"), a);
    a->attributes["name"] = "red";
    Model other;
    ModelMaterial *b = other.add_material("b");
    b->attributes["name"] = "blue";
    ModelMaterial *replaced = m.add_material("a", *b);
    EXPECT_EQ(replaced->id(), b->id());
    EXPECT_EQ(replaced->get_model(), &m);
    EXPECT_EQ(m.get_material("a")->attributes.at("name"), "blue");
    m.delete_material("missing");
    m.delete_material("a");
    EXPECT_EQ(m.get_material("a"), nullptr);
}

TEST(Model, CollectReusableObjectsHandsOverObjectsAndVolumes)
{
    Model m = two_object_model();
    const ObjectID v0 = m.objects[0]->volumes[0]->id();
    std::vector<std::unique_ptr<ObjectBase>> out;
    m.collect_reusable_objects(out);
    EXPECT_TRUE(m.objects.empty());
    // Object a, its two volumes, object b, its volume.
    ASSERT_EQ(out.size(), 5u);
    auto *a = dynamic_cast<ModelObject *>(out[0].get());
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->volumes.empty());
    EXPECT_EQ(a->instances.size(), 3u);
    ASSERT_EQ(a->collected_volume_ids.size(), 2u);
    EXPECT_EQ(a->collected_volume_ids[0], v0);
    EXPECT_EQ(out[1]->id(), v0);
}

TEST(CustomGCode, ModeAndToolChanges)
{
    using namespace CustomGCode;
    struct Case
    {
        Mode start;
        std::vector<Item> items;
        Mode expected;
    };
    const Item cc1{ 1., ColorChange, 1, "", "" };
    const Item cc2{ 2., ColorChange, 2, "", "" };
    const Item pause{ 3., PausePrint, 0, "", "" };
    const Item tc{ 4., ToolChange, 2, "", "" };
    const Case cases[] = {
        { MultiExtruder, { cc1 }, MultiExtruder },
        { Undef, { cc1, pause, cc2 }, MultiExtruder },
        { Undef, { cc2, tc }, MultiAsSingle },
        { Undef, { cc1, pause }, SingleExtruder },
        { Undef, {}, SingleExtruder },
    };
    for (const Case &c : cases) {
        Info info{ c.start, c.items };
        check_mode_for_custom_gcode_per_print_z(info);
        EXPECT_EQ(info.mode, c.expected);
    }
    const Info tools{ Undef, { Item{ 1., ToolChange, 2, "", "" }, cc2, Item{ 2., ToolChange, 5, "", "" },
                               Item{ 3., ToolChange, 4, "", "" }, Item{ 4., ToolChange, -1, "", "" } } };
    const std::vector<std::pair<double, unsigned int>> expected{ { 1., 2u }, { 2., 1u }, { 3., 4u }, { 4., 1u } };
    EXPECT_EQ(custom_tool_changes(tools, 4), expected);
}

} // namespace
} // namespace Kerfa

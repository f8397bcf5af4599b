#include "core/model/ModelChanges.hpp"

#include <gtest/gtest.h>

#include "ModelFixtures.hpp"

namespace Kerfa {
namespace {

using namespace ModelTest;
using T = ModelVolumeType;

TEST(ModelChanges, ObjectLists)
{
    Model empty;
    Model one;
    add_box_object(one, 1, 1, 1);
    Model two(one);
    add_box_object(two, 1, 1, 1);
    Model swapped(two);
    std::swap(swapped.objects[0], swapped.objects[1]);
    Model renewed(one);
    renewed.objects[0]->assign_new_unique_ids_recursive();

    const struct
    {
        const Model &old_m;
        const Model &new_m;
        bool equal;
        bool extended;
        const char *what;
    } cases[] = {
        { empty, empty, true, false, "two empty models" },
        { empty, one, false, true, "object appended to empty" },
        { one, Model(one), true, false, "copy" },
        { one, two, false, true, "object appended" },
        { two, one, false, false, "object removed" },
        { two, swapped, false, false, "same ids reordered" },
        { one, renewed, false, false, "object replaced" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(model_object_list_equal(c.old_m, c.new_m), c.equal) << c.what;
        EXPECT_EQ(model_object_list_extended(c.old_m, c.new_m), c.extended) << c.what;
    }
}

// An object with volumes of the given types, each a small box.
ModelObject *object_with(Model &m, std::initializer_list<T> types)
{
    ModelObject *o = m.add_object();
    for (T t : types)
        o->add_volume(box(1, 1, 1), t);
    o->add_instance();
    return o;
}

TEST(ModelChanges, VolumeListsOfOneType)
{
    Model m;
    ModelObject *o = object_with(m, { T::NormalPart, T::ModifierPart, T::NormalPart });
    o->volumes[0]->set_offset(Vec3d(1, 100, 1));

    // The same parts interleaved differently with a modifier: no change.
    Model interleaved(m);
    std::swap(interleaved.objects[0]->volumes[1], interleaved.objects[0]->volumes[2]);
    EXPECT_FALSE(model_volume_list_changed(*o, *interleaved.objects[0], T::NormalPart));
    EXPECT_FALSE(model_volume_list_changed(*o, *interleaved.objects[0], T::ModifierPart));

    // Moves below the relative precision (1e-12 of the matrix norm, here
    // about 100) do not count, larger ones do.
    Model tiny(m);
    tiny.objects[0]->volumes[0]->translate(Vec3d(1e-11, 0, 0));
    EXPECT_FALSE(model_volume_list_changed(*o, *tiny.objects[0], T::NormalPart));
    Model moved(m);
    moved.objects[0]->volumes[0]->translate(Vec3d(1e-3, 0, 0));
    EXPECT_TRUE(model_volume_list_changed(*o, *moved.objects[0], T::NormalPart));
    EXPECT_FALSE(model_volume_list_changed(*o, *moved.objects[0], T::ModifierPart));

    // Another type appended: no change for parts; a part appended: change.
    Model other_type(m);
    other_type.objects[0]->add_volume(box(1, 1, 1), T::SupportBlocker);
    EXPECT_FALSE(model_volume_list_changed(*o, *other_type.objects[0], T::NormalPart));
    EXPECT_TRUE(model_volume_list_changed(*o, *other_type.objects[0], T::SupportBlocker));
    Model added(m);
    added.objects[0]->add_volume(box(1, 1, 1));
    EXPECT_TRUE(model_volume_list_changed(*o, *added.objects[0], T::NormalPart));
    EXPECT_TRUE(model_volume_list_changed(*added.objects[0], *o, T::NormalPart));

    // Same position, new volume.
    Model replaced(m);
    replaced.objects[0]->volumes[2]->assign_new_unique_ids_recursive();
    EXPECT_TRUE(model_volume_list_changed(*o, *replaced.objects[0], T::NormalPart));
}

TEST(ModelChanges, VolumeListsOfSeveralTypes)
{
    Model m;
    ModelObject *o = object_with(m, { T::NormalPart, T::SupportEnforcer });
    Model retyped(m);
    retyped.objects[0]->volumes[1]->set_type(T::SupportBlocker);
    const ModelObject &n = *retyped.objects[0];
    EXPECT_TRUE(model_volume_list_changed(*o, n, { T::SupportBlocker, T::SupportEnforcer }));
    EXPECT_TRUE(model_volume_list_changed(*o, n, T::SupportBlocker));
    EXPECT_TRUE(model_volume_list_changed(*o, n, T::SupportEnforcer));
    EXPECT_FALSE(model_volume_list_changed(*o, n, {}));
    EXPECT_FALSE(model_volume_list_changed(*o, Model(m).objects[0].operator*(), { T::SupportBlocker, T::SupportEnforcer }));
}

TEST(ModelChanges, PaintingByTimestampOfModelPartsOnly)
{
    Model m;
    ModelObject *o = object_with(m, { T::ModifierPart, T::NormalPart });
    const struct
    {
        FacetsAnnotation ModelVolume::*facets;
        bool (*changed)(const ModelObject &, const ModelObject &);
    } kinds[] = {
        { &ModelVolume::support_facets, model_custom_supports_data_changed },
        { &ModelVolume::seam_facets, model_custom_seam_data_changed },
        { &ModelVolume::color_facets, model_mmu_segmentation_data_changed },
    };
    for (const auto &k : kinds) {
        Model same(m);
        same.objects[0]->add_volume(box(1, 1, 1));
        // A second part with equal timestamps on the first: no change.
        EXPECT_FALSE(k.changed(*o, *same.objects[0]));
        Model painted(m);
        (painted.objects[0]->volumes[1].get()->*k.facets).bump_timestamp();
        EXPECT_TRUE(k.changed(*o, *painted.objects[0]));
        // Painting a modifier does not count.
        Model modifier(m);
        (modifier.objects[0]->volumes[0].get()->*k.facets).bump_timestamp();
        EXPECT_FALSE(k.changed(*o, *modifier.objects[0]));
        // Only the other kinds changed.
        for (const auto &other : kinds) {
            if (other.changed != k.changed) {
                EXPECT_FALSE(other.changed(*o, *painted.objects[0]));
            }
        }
    }
    Model none;
    ModelObject *a = none.add_object();
    ModelObject *b = none.add_object();
    EXPECT_FALSE(model_custom_supports_data_changed(*a, *b));
}

TEST(ModelChanges, BrimEars)
{
    Model m;
    ModelObject *o = object_with(m, { T::NormalPart });
    o->brim_points = { BrimPoint{ Vec3f(1, 2, 3), 0.5f } };
    const float z = 3.f;
    const struct
    {
        std::vector<BrimPoint> points;
        bool changed;
    } cases[] = {
        { { BrimPoint{ Vec3f(1, 2, 3), 0.5f + 5e-5f } }, false },
        { { BrimPoint{ Vec3f(1, 2, 3), 0.5f + 2e-4f } }, true },
        { { BrimPoint{ Vec3f(1, 2, std::nextafter(z, 4.f)), 0.5f } }, true },
        { {}, true },
    };
    for (const auto &c : cases) {
        Model n(m);
        n.objects[0]->brim_points = c.points;
        EXPECT_EQ(model_brim_points_data_changed(*o, *n.objects[0]), c.changed);
    }
    Model e1, e2;
    EXPECT_FALSE(model_brim_points_data_changed(*e1.add_object(), *e2.add_object()));
}

TEST(ModelChanges, MultiPartAndAdvancedFeatures)
{
    const struct
    {
        const char *what;
        void (*edit)(ModelObject &);
        bool multi_part;
        bool advanced;
    } cases[] = {
        { "single part with extruder only", [](ModelObject &) {}, false, false },
        { "one more option", [](ModelObject &o) { o.config.set("wall_loops", 3); }, false, true },
        { "second instance", [](ModelObject &o) { o.add_instance(); }, false, true },
        { "modifier", [](ModelObject &o) { o.add_volume(box(1, 1, 1), T::ModifierPart); }, true, true },
        { "volume settings", [](ModelObject &o) { o.volumes[0]->config.set("wall_loops", 2); }, false, true },
        { "no volumes", [](ModelObject &o) { o.clear_volumes(); }, true, false },
    };
    for (const auto &c : cases) {
        Model m;
        ModelObject *o = add_box_object(m, 1, 1, 1);
        c.edit(*o);
        EXPECT_EQ(model_has_multi_part_objects(m), c.multi_part) << c.what;
        EXPECT_EQ(model_has_advanced_features(m), c.advanced) << c.what;
    }
    Model single_modifier;
    object_with(single_modifier, { T::ModifierPart });
    EXPECT_TRUE(model_has_multi_part_objects(single_modifier));
    EXPECT_TRUE(model_has_advanced_features(single_modifier));
    EXPECT_FALSE(model_has_multi_part_objects(Model()));
}

} // namespace
} // namespace Kerfa

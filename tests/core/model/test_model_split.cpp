#include "core/model/ModelSplit.hpp"

#include <string>

#include <gtest/gtest.h>

#include "ModelFixtures.hpp"

namespace Kerfa {
namespace {

using namespace ModelTest;

// Two 10 mm cubes 10 mm apart in one mesh.
TriangleMesh two_islands()
{
    TriangleMesh m = box(10, 10, 10);
    m.merge(box(10, 10, 10, Vec3f(20, 0, 0)));
    return m;
}

double world_volume(const ModelObject &object)
{
    TriangleMesh m = object.mesh();
    return m.volume();
}

// Two islands become two objects in place and merge back to the original.
TEST(ModelSplit, TwoIslandObjectSplitsAndMergesBack)
{
    Model model;
    ModelObject *src = model.add_object("pair", "/models/pair.stl", two_islands());
    src->add_instance()->set_offset(Vec3d(100, 50, 0));
    src->add_instance()->set_offset(Vec3d(0, -50, 0));
    src->config.set("wall_loops", 3);
    const BoundingBoxf3 before = src->instance_bounding_box(0);

    std::vector<ModelObject *> parts;
    split(*src, &parts);
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_EQ(model.objects.size(), 3u); // the source stays
    EXPECT_EQ(parts[0]->name, "pair_1");
    EXPECT_EQ(parts[1]->name, "pair_2");
    BoundingBoxf3 after;
    for (ModelObject *o : parts) {
        ASSERT_EQ(o->volumes.size(), 1u);
        ASSERT_EQ(o->instances.size(), 2u);
        EXPECT_EQ(o->volumes[0]->get_offset(), Vec3d::Zero());
        EXPECT_TRUE(o->volumes[0]->source.input_file.empty());
        EXPECT_EQ(o->config.opt_int("wall_loops"), 3);
        EXPECT_TRUE(o->instances[0]->assemble_initialized);
        EXPECT_NEAR(world_volume(*o), 2 * 1000., 1e-2); // two instances
        after.merge(o->instance_bounding_box(0));
    }
    // The pieces stand where they stood.
    EXPECT_NEAR((after.min - before.min).norm(), 0., 1e-4);
    EXPECT_NEAR((after.max - before.max).norm(), 0., 1e-4);
    EXPECT_NEAR(parts[1]->instances[0]->get_offset().x(), 125., 1e-4);

    // Merging back: the pieces' parts gathered into one object, then joined.
    ModelObject *joined = model.add_object();
    joined->name = "joined";
    for (ModelObject *o : parts) {
        TriangleMesh m(o->volumes[0]->mesh());
        Transform3d placement = o->instances[0]->get_matrix();
        placement.translation() -= src->instances[0]->get_offset();
        m.transform(placement, true);
        joined->add_volume(std::move(m));
    }
    merge(*joined);
    ASSERT_EQ(joined->volumes.size(), 1u);
    EXPECT_TRUE(joined->volumes[0]->is_model_part());
    EXPECT_EQ(joined->volumes[0]->mesh().facets_count(), src->volumes[0]->mesh().facets_count());
    TriangleMesh merged(joined->volumes[0]->mesh());
    EXPECT_NEAR(merged.volume(), 2000., 1e-2);
    EXPECT_EQ(merged.split().size(), 2u);
}

// The marks the exterior-face detector leaves in the pieces reach the new
// objects' meshes.
TEST(ModelSplit, ExteriorMarksTravelWithThePieces)
{
    Model model;
    ModelObject *src = model.add_object("pair", "", two_islands());
    src->add_instance();
    size_t calls = 0;
    auto marker = [&](std::vector<TriangleMesh> &meshes, const std::vector<Transform3d> &trafos, double step) {
        ++calls;
        EXPECT_EQ(step, 1.0);
        ASSERT_EQ(trafos.size(), meshes.size());
        for (size_t i = 0; i < meshes.size(); ++i) {
            EXPECT_TRUE(trafos[i].isApprox(src->volumes[0]->get_matrix()));
            meshes[i].its.properties.assign(meshes[i].facets_count(), FaceProperty());
            meshes[i].its.properties[i].type = 3;
        }
    };
    std::vector<ModelObject *> parts;
    split(*src, &parts, marker);
    EXPECT_EQ(calls, 1u);
    ASSERT_EQ(parts.size(), 2u);
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto &props = parts[i]->volumes[0]->mesh().its.properties;
        ASSERT_EQ(props.size(), 12u);
        EXPECT_EQ(props[i].type, 3);
        EXPECT_EQ(props[1 - i].type, 0);
    }
}

TEST(ModelSplit, ObjectOfSeveralPartsGivesOneObjectPerPart)
{
    Model model;
    ModelObject *src = model.add_object("multi", "", box(10, 10, 10));
    src->add_instance();
    src->volumes[0]->name = "first";
    src->volumes[0]->config.set("wall_loops", 5);
    ModelVolume *second = src->add_volume(two_islands());
    second->name = "second";
    src->add_volume(box(2, 2, 2), ModelVolumeType::ModifierPart);
    src->add_volume(triangle()); // too small: dropped

    std::vector<ModelObject *> parts;
    split(*src, &parts);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->name, "first");
    EXPECT_EQ(parts[1]->name, "second");
    // The part's settings moved into the object.
    EXPECT_EQ(parts[0]->config.opt_int("wall_loops"), 5);
    EXPECT_TRUE(parts[0]->volumes[0]->config.empty());
    EXPECT_EQ(parts[1]->volumes.size(), 1u); // a whole part stays whole

    // A single part whose pieces are all too small gives nothing.
    ModelObject *tiny = model.add_object("tiny", "", triangle());
    tiny->add_instance();
    std::vector<ModelObject *> none;
    split(*tiny, &none);
    EXPECT_TRUE(none.empty());

    ModelObject orphan(*src);
    orphan.set_model(nullptr);
    EXPECT_THROW(split(orphan, &parts), InvalidArgument);
}

TEST(ModelSplit, VolumeSplitsInPlace)
{
    Model model;
    ModelObject *o = model.add_object("obj", "", box(5, 5, 5));
    o->add_instance();
    ModelVolume *body = o->add_volume(two_islands());
    body->name = "Body";
    o->add_volume(box(3, 3, 3, Vec3f(50, 0, 0)));
    const BoundingBoxf3 before = o->instance_bounding_box(0);
    o->config.set("extruder", 2);

    EXPECT_TRUE(is_splittable(*body));
    EXPECT_EQ(split(*body, 4), 2u);
    ASSERT_EQ(o->volumes.size(), 4u);
    EXPECT_EQ(o->volumes[1]->name, "Body_1");
    EXPECT_EQ(o->volumes[2]->name, "Body_2");
    for (size_t i : { 1, 2 }) {
        EXPECT_EQ(o->volumes[i]->config.opt_int("extruder"), 2);
        EXPECT_FALSE(is_splittable(*o->volumes[i]));
        EXPECT_EQ(o->volumes[i]->mesh().facets_count(), 12u);
    }
    const BoundingBoxf3 after = o->instance_bounding_box(0);
    EXPECT_NEAR((after.min - before.min).norm(), 0., 1e-4);
    EXPECT_NEAR((after.max - before.max).norm(), 0., 1e-4);

    // One piece: nothing happens.
    const ObjectID id = o->volumes[3]->id();
    EXPECT_FALSE(is_splittable(*o->volumes[3]));
    EXPECT_EQ(split(*o->volumes[3], 4), 1u);
    EXPECT_EQ(o->volumes[3]->id(), id);
}

TEST(ModelSplit, MergeVolumes)
{
    Model model;
    ModelObject *o = model.add_object("obj", "", box(5, 5, 5));
    o->add_instance();
    o->volumes[0]->name = "a";
    o->add_volume(box(5, 5, 5, Vec3f(10, 0, 0)))->name = "b";
    ModelVolume *c = o->add_volume(box(5, 5, 5, Vec3f(20, 0, 0)));
    c->name = "c";
    c->config.set("wall_loops", 4);

    std::vector<int> listed{ 2, 0 };
    auto result = merge_volumes(*o, listed);
    ASSERT_EQ(result.size(), 1u);
    const ModelObject &merged = *result[0];
    EXPECT_EQ(merged.get_model(), nullptr);
    ASSERT_EQ(merged.volumes.size(), 2u);
    // Named after the last listed volume in object order.
    EXPECT_EQ(merged.volumes[0]->name, "c_merged");
    EXPECT_EQ(merged.volumes[0]->config.opt_int("wall_loops"), 4);
    EXPECT_EQ(merged.volumes[1]->name, "b");
    TriangleMesh m(merged.volumes[0]->mesh());
    EXPECT_NEAR(m.volume(), 250., 1e-3);
    EXPECT_TRUE(o->volumes[0]->mesh().empty());
    EXPECT_FALSE(o->volumes[1]->mesh().empty());
    EXPECT_TRUE(o->volumes[2]->mesh().empty());

    std::vector<int> bad{ 7 };
    EXPECT_THROW(merge_volumes(*o, bad), InvalidArgument);

    ModelObject *single = model.add_object("one", "", box(1, 1, 1));
    std::vector<int> first{ 0 };
    EXPECT_TRUE(merge_volumes(*single, first).empty());
    merge(*single);
    EXPECT_EQ(single->volumes.size(), 1u);
}

TEST(ModelSplit, Symmetry)
{
    auto asymmetric = [] {
        indexed_triangle_set its;
        its.vertices = { Vec3f(0, 0, 0), Vec3f(3, 0, 0), Vec3f(0, 1, 0), Vec3f(0, 0, 2) };
        its.indices = { Vec3i(0, 2, 1), Vec3i(0, 1, 3), Vec3i(0, 3, 2), Vec3i(1, 2, 3) };
        return TriangleMesh(its);
    };
    // A 200 mm cube (tolerance 0.02) with one corner moved along x.
    auto moved_corner = [](float by) {
        TriangleMesh m = box(200, 200, 200, Vec3f(-37, 5, 11));
        m.its.vertices[1].x() += by;
        return TriangleMesh(m.its);
    };
    struct Case
    {
        const char *name;
        TriangleMesh mesh;
        std::vector<int> axes;
    } cases[] = {
        { "cube", box(7, 3, 5, Vec3f(12, -40, 3)), { 0, 1, 2 } },
        { "pyramid", TriangleMesh(its_make_pyramid(4.f, 3.f)), { 0, 1 } },
        { "cylinder", TriangleMesh(its_make_cylinder(5., 2., 2. * M_PI / 36.)), { 0, 1, 2 } },
        { "tetrahedron", asymmetric(), {} },
        { "triangle", triangle(), {} },
        { "corner within tolerance", moved_corner(0.015f), { 0, 1, 2 } },
        { "corner beyond tolerance", moved_corner(0.05f), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        ModelObject *o = model.add_object(c.name, "", c.mesh);
        ModelVolume &v = *o->volumes[0];
        EXPECT_EQ(get_symmetry_axes(v), c.axes);
        EXPECT_EQ(is_symmetric(v), !c.axes.empty());
    }
}

} // namespace
} // namespace Kerfa

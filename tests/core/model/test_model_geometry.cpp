#include "core/model/Model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "ModelFixtures.hpp"
#include "core/Exception.hpp"

namespace Kerfa {
namespace {

using namespace ModelTest;
using T = ModelVolumeType;

bool same_box(const BoundingBoxf3 &a, const BoundingBoxf3 &b, double eps = 1e-6)
{
    return a.defined == b.defined && (!a.defined || (a.min.isApprox(b.min, eps) && a.max.isApprox(b.max, eps)) ||
                                      ((a.min - b.min).norm() < eps && (a.max - b.max).norm() < eps));
}

// Reads every cache so that a later change must keep them right.
void fill_caches(const ModelObject &o)
{
    o.bounding_box_approx();
    o.bounding_box_exact();
    o.raw_mesh_bounding_box();
    if (!o.instances.empty())
        o.raw_bounding_box();
}

// The cached answers equal those of a copy computing everything afresh.
void expect_caches_fresh(const ModelObject &o, const char *what)
{
    ModelObject fresh(o);
    fresh.invalidate_boxes();
    EXPECT_TRUE(same_box(o.bounding_box_exact(), fresh.bounding_box_exact())) << what;
    EXPECT_TRUE(same_box(o.raw_mesh_bounding_box(), fresh.raw_mesh_bounding_box())) << what;
    if (!o.instances.empty()) {
        EXPECT_TRUE(same_box(o.raw_bounding_box(), fresh.raw_bounding_box())) << what;
        EXPECT_NEAR(o.min_z(), fresh.min_z(), 1e-6) << what;
        EXPECT_NEAR(o.max_z(), fresh.max_z(), 1e-6) << what;
    }
    // The approximate box may be larger than the exact one, never smaller.
    const BoundingBoxf3 approx = o.bounding_box_approx();
    EXPECT_TRUE(same_box(approx, fresh.bounding_box_approx())) << what;
}

TEST(ModelGeometry, CachedBoxesFollowEveryChange)
{
    const struct
    {
        const char *what;
        void (*change)(ModelObject &);
    } changes[] = {
        { "translate", [](ModelObject &o) { o.translate(1, -2, 3); } },
        { "center around origin", [](ModelObject &o) { o.center_around_origin(); } },
        { "center around origin, parts only", [](ModelObject &o) { o.center_around_origin(false); } },
        { "translate instance", [](ModelObject &o) { o.translate_instance(0, Vec3d(5, 0, 1)); } },
        { "translate instances", [](ModelObject &o) { o.translate_instances(Vec3d(0, 5, -1)); } },
        { "scale", [](ModelObject &o) { o.scale(Vec3d(2, 1, 0.5)); } },
        { "scale to fit", [](ModelObject &o) { o.scale_to_fit(Vec3d(5, 5, 5)); } },
        { "rotate about x", [](ModelObject &o) { o.rotate(0.3, X); } },
        { "rotate about a vector", [](ModelObject &o) { o.rotate(0.7, Vec3d(0, 1, 0)); } },
        { "mirror", [](ModelObject &o) { o.mirror(Y); } },
        { "ensure on bed", [](ModelObject &o) { o.ensure_on_bed(); } },
        { "bake", [](ModelObject &o) { o.instances[0]->set_rotation(Vec3d(0.5, 0, 0.2)); o.invalidate_boxes(); o.bake_xy_rotation_into_meshes(0); } },
        { "scale mesh after creation", [](ModelObject &o) { o.scale_mesh_after_creation(2.f); } },
        { "delete volume", [](ModelObject &o) { o.delete_volume(0); } },
        { "add volume", [](ModelObject &o) { o.add_volume(box(3, 3, 3, Vec3f(20, 0, 0))); } },
    };
    for (const auto &c : changes) {
        Model m;
        ModelObject *o = add_box_object(m, 10, 20, 30);
        o->add_volume(box(4, 4, 4, Vec3f(12, 0, 0)));
        o->add_volume(box(50, 1, 1), T::ModifierPart);
        o->instances[0]->set_offset(Vec3d(7, 8, 9));
        o->instances[0]->set_rotation(Vec3d(0, 0, 0.4));
        o->add_instance()->set_offset(Vec3d(-40, 0, 2));
        fill_caches(*o);
        c.change(*o);
        expect_caches_fresh(*o, c.what);
    }
}

TEST(ModelGeometry, RawBoxNeedsAnInstanceEveryTime)
{
    Model m;
    ModelObject *o = m.add_object();
    o->add_volume(box(1, 1, 1));
    EXPECT_THROW(o->raw_bounding_box(), InvalidArgument);
    EXPECT_THROW(o->raw_bounding_box(), InvalidArgument);
    o->add_instance()->set_offset(Vec3d(100, 0, 0));
    EXPECT_TRUE(same_box(o->raw_bounding_box(), BoundingBoxf3(Vec3d(0, 0, 0), Vec3d(1, 1, 1))));
}

TEST(ModelGeometry, JoinedTriangleSetAndMirroredParts)
{
    Model m;
    ModelObject *o = m.add_object();
    o->add_volume(box(1, 1, 1));
    ModelVolume *second = o->add_volume(box(1, 1, 1, Vec3f(5, 0, 0)));
    const size_t nv = o->volumes[0]->mesh().its.vertices.size();
    ASSERT_EQ(nv, 8u);
    indexed_triangle_set its = o->raw_indexed_triangle_set();
    EXPECT_EQ(its.vertices.size(), 16u);
    for (size_t f = its.indices.size() / 2; f < its.indices.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(its.indices[f][k], 8);
            EXPECT_LE(its.indices[f][k], 15);
        }

    second->mirror(X);
    const Vec3i first_face = second->mesh().its.indices.front();
    its = o->raw_indexed_triangle_set();
    const Vec3i in_set = its.indices[12];
    EXPECT_EQ(in_set, Vec3i(first_face[1] + 8, first_face[0] + 8, first_face[2] + 8));
    // The joined mesh keeps the face order, so its volume turns negative.
    TriangleMesh raw = o->raw_mesh();
    EXPECT_EQ(raw.its.indices[12], Vec3i(first_face[0] + 8, first_face[1] + 8, first_face[2] + 8));
}

TEST(ModelGeometry, ObjectsWithoutPartsGiveNeutralAnswers)
{
    Model m;
    ModelObject *o = m.add_object();
    o->add_volume(box(1, 1, 1), T::ModifierPart);
    o->add_instance()->set_offset(Vec3d(0, 0, 4));
    EXPECT_EQ(o->parts_count(), 0u);
    EXPECT_EQ(o->facets_count(), 0u);
    EXPECT_FALSE(o->has_solid_mesh());
    EXPECT_FALSE(o->raw_mesh_bounding_box().defined);
    EXPECT_EQ(o->get_instance_min_z(0), 4.);
    EXPECT_EQ(o->get_instance_max_z(0), std::numeric_limits<double>::lowest() + 4.);
    EXPECT_FALSE(o->volumes[0]->is_the_only_one_part());
    // Nothing to rest on the bed: the instance stays where it is.
    o->ensure_on_bed();
    EXPECT_EQ(o->instances[0]->get_offset(), Vec3d(0, 0, 4));

    ModelVolume *part = o->add_volume(box(1, 1, 1));
    EXPECT_TRUE(part->is_the_only_one_part());
    o->add_volume(box(1, 1, 1));
    EXPECT_FALSE(part->is_the_only_one_part());
}

TEST(ModelGeometry, InstanceHeightsUseTheHull)
{
    Model m;
    ModelObject *o = add_box_object(m, 2, 2, 6);
    o->instances[0]->set_offset(Vec3d(0, 0, 1));
    o->instances[0]->set_rotation(Vec3d(M_PI / 2, 0, 0));
    EXPECT_NEAR(o->get_instance_min_z(0), 1., 1e-6);
    // Turned about x, the box's y extent (0 to 2) stands up.
    EXPECT_NEAR(o->get_instance_max_z(0), 3., 1e-6);
    const BoundingBoxf3 hull_box = o->instance_convex_hull_bounding_box(size_t(0));
    EXPECT_TRUE(same_box(hull_box, o->instance_bounding_box(0)));
}

TEST(ModelGeometry, TwoDimensionalHullIsCachedShiftedOrRecomputed)
{
    Model m;
    ModelObject *o = m.add_object();
    ModelVolume *v = o->add_volume(box(10, 10, 10));
    const Transform3d a = Geometry::translation_transform(Vec3d(1, 2, 0));
    const Polygon &first = v->get_convex_hull_2d(a);
    ASSERT_EQ(first.size(), 4u);
    const Polygon copy = first;
    EXPECT_EQ(&v->get_convex_hull_2d(a), &first);
    EXPECT_EQ(v->get_convex_hull_2d(a), copy);

    const Polygon shifted = v->get_convex_hull_2d(Geometry::translation_transform(Vec3d(11, 2, 0)));
    Polygon expected = copy;
    expected.translate(Point(coord_t(10. / SCALING_FACTOR), 0));
    EXPECT_EQ(shifted, expected);

    const Polygon turned = v->get_convex_hull_2d(Geometry::rotation_transform(Vec3d(0, 0, M_PI / 4)));
    EXPECT_NEAR(BoundingBox(turned.points).size().x() * SCALING_FACTOR, 10. * std::sqrt(2.), 1e-3);

    // A new mesh drops the cached hull even under the same transform.
    v->set_mesh(box(2, 2, 2, Vec3f(-1, -1, -1)));
    const Polygon smaller = v->get_convex_hull_2d(a);
    EXPECT_NEAR(BoundingBox(smaller.points).size().x() * SCALING_FACTOR, 2., 1e-6);

    // Object hull over its parts.
    o->add_volume(box(1, 1, 1, Vec3f(20, 0, 0)));
    const Polygon all = o->convex_hull_2d(Transform3d::Identity());
    // The first part spans x 4..6 (its offset stayed), the second 20..21.
    EXPECT_NEAR(BoundingBox(all.points).size().x() * SCALING_FACTOR, 17., 1e-6);
}

TEST(ModelGeometry, PrintInfoOfAClosedCube)
{
    Model m;
    ModelObject *o = add_box_object(m, 20, 20, 20);
    o->input_file = "/some/where/cube.stl";
    std::ostringstream out;
    o->print_info(out);
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("[cube.stl]\n", 0), 0u);
    EXPECT_NE(text.find("size_x = 20.000000\n"), std::string::npos);
    EXPECT_NE(text.find("manifold = yes\n"), std::string::npos);
    EXPECT_EQ(text.find("open_edges"), std::string::npos);
    EXPECT_EQ(text.find("facets_reversed"), std::string::npos);
    EXPECT_NE(text.find("number_of_parts =  1\n"), std::string::npos);
    // Single precision: the last digits may differ.
    EXPECT_NE(text.find("volume = 8000.0"), std::string::npos) << text;
}

TEST(ModelGeometry, SummedStatisticsCountScaledPartVolumes)
{
    Model m;
    ModelObject *o = add_box_object(m, 2, 2, 2);
    o->add_volume(box(1, 1, 1), T::ModifierPart);
    o->instances[0]->set_scaling_factor(Vec3d(2, 1, 1));
    const TriangleMeshStats s = o->get_object_stl_stats();
    EXPECT_NEAR(s.volume, 16.f, 1e-4);
    EXPECT_EQ(s.number_of_parts, 1);
    EXPECT_EQ(s.number_of_facets, 0u);
}

// ---- transforms -------------------------------------------------------------

TEST(ModelTransforms, EnsureOnBed)
{
    const struct
    {
        const char *what;
        double bottom;
        double height;
        bool two_parts;
        bool sinking;
        double expected_dz;
    } cases[] = {
        { "above the bed", 2., 5., false, false, -2. },
        { "on the bed", 0., 5., false, false, 0. },
        { "barely sunk", -0.0005, 5., false, true, 0.0005 },
        { "sunk", -5., 15., false, true, 0. },
        { "wholly below", -5., 4., false, true, 5. },
        { "two parts, top low", -5., 5.02, true, true, 0.03 },
        { "two parts, top at limit", -5., 5.05, true, true, 0. },
    };
    for (const auto &c : cases) {
        Model m;
        ModelObject *o = m.add_object();
        o->add_volume(box(1, 1, c.height));
        if (c.two_parts)
            o->add_volume(box(1, 1, c.height, Vec3f(3, 0, 0)));
        o->add_instance()->set_offset(Vec3d(0, 0, c.bottom));
        o->invalidate_boxes();
        fill_caches(*o);
        o->ensure_on_bed(c.sinking);
        EXPECT_NEAR(o->instances[0]->get_offset().z(), c.bottom + c.expected_dz, 1e-6) << c.what;
        expect_caches_fresh(*o, c.what);
    }
}

TEST(ModelTransforms, RotateScaleAndFit)
{
    Model m;
    ModelObject *o = add_box_object(m, 10, 20, 40);
    o->instances[0]->set_offset(Vec3d(3, 4, 0));
    o->scale_to_fit(Vec3d(20, 20, 20));
    EXPECT_TRUE(o->volumes[0]->get_scaling_factor().isApprox(Vec3d(0.5, 0.5, 0.5)));

    const Transform3d placement = o->instances[0]->get_matrix();
    o->rotate(M_PI / 2, Z);
    EXPECT_NEAR(o->volumes[0]->get_rotation().z(), M_PI / 2, 1e-9);
    EXPECT_TRUE(o->instances[0]->get_matrix().isApprox(placement));
    EXPECT_TRUE(o->full_raw_mesh_bounding_box().center().isZero(1e-9));

    const Vec3d axis(0, 1, 0);
    o->rotate(0.3, axis);
    const Geometry::Transformation expected(Geometry::rotation_transform(Vec3d(0, -0.3, 0)));
    EXPECT_TRUE(o->instances[0]->assemble_transformation.get_matrix().isApprox(expected.get_matrix()));
}

TEST(ModelTransforms, VolumeCentringLeavesCentredMeshAlone)
{
    Model m;
    ModelObject *o = m.add_object();
    ModelVolume *v = o->add_volume(box(2, 2, 2, Vec3f(-1, -1, -1)));
    v->source.mesh_offset = Vec3d(9, 9, 9);
    v->center_geometry_after_creation(true);
    EXPECT_EQ(v->source.mesh_offset, Vec3d::Zero());
    EXPECT_EQ(v->get_offset(), Vec3d::Zero());
}

// ---- mesh rewrites ------------------------------------------------------------------

TEST(ModelBake, ConvertUnitsMakesAScaledCopy)
{
    Model m;
    ModelObject *o = m.add_object();
    ModelVolume *v0 = o->add_volume(box(1, 1, 1));
    v0->set_offset(Vec3d(1, 2, 3));
    o->add_volume(TriangleMesh());
    ModelVolume *v2 = o->add_volume(box(2, 2, 2));
    v2->set_offset(Vec3d(5, 0, 0));
    o->add_instance();
    const float f = 25.4f;

    std::vector<std::unique_ptr<ModelObject>> out;
    o->convert_units(out, ConversionType::FromInches, {});
    ASSERT_EQ(out.size(), 1u);
    const ModelObject &all = *out[0];
    ASSERT_EQ(all.volumes.size(), 2u);
    EXPECT_EQ(all.get_model(), nullptr);
    EXPECT_TRUE(all.volumes[0]->mesh().bounding_box().size().isApprox(Vec3d(f, f, f), 1e-6));
    EXPECT_TRUE(all.volumes[0]->get_offset().isApprox(Vec3d(1, 2, 3) * double(f)));
    EXPECT_TRUE(all.volumes[0]->source.is_converted_from_inches);
    EXPECT_EQ(all.volumes[1]->source.volume_index, 2);
    // The source is untouched.
    EXPECT_TRUE(v0->mesh().bounding_box().size().isApprox(Vec3d(1, 1, 1)));
    EXPECT_EQ(v0->get_offset(), Vec3d(1, 2, 3));

    // Index 2 counts the skipped empty volume.
    o->convert_units(out, ConversionType::FromInches, { 2 });
    const ModelObject &some = *out[1];
    EXPECT_TRUE(some.volumes[0]->mesh().bounding_box().size().isApprox(Vec3d(1, 1, 1)));
    EXPECT_EQ(some.volumes[0]->get_offset(), Vec3d(1, 2, 3));
    EXPECT_FALSE(some.volumes[0]->source.is_converted_from_inches);
    EXPECT_TRUE(some.volumes[1]->mesh().bounding_box().size().isApprox(Vec3d(2, 2, 2) * double(f), 1e-6));
    EXPECT_EQ(some.volumes[1]->source.object_index, 1);
}

TEST(ModelBake, RotationIntoMeshes)
{
    for (double angle : { M_PI / 2, M_PI / 2 - 0.0008 }) {
        Model m;
        ModelObject *o = add_box_object(m, 1, 2, 3);
        o->instances[0]->set_rotation(Vec3d(0, 0, angle));
        const ObjectID id = o->volumes[0]->id();
        o->bake_xy_rotation_into_meshes(0);
        EXPECT_EQ(o->volumes[0]->id(), id);
    }

    Model m;
    ModelObject *o = add_box_object(m, 1, 2, 3);
    o->add_volume(box(1, 1, 1, Vec3f(4, 0, 0)))->set_rotation(Vec3d(0, 0.2, 0));
    o->instances[0]->set_rotation(Vec3d(M_PI / 6, 0, 0));
    o->instances[0]->set_offset(Vec3d(10, 20, 30));
    o->add_instance()->set_rotation(Vec3d(M_PI / 6, 0, 0.5));
    const BoundingBoxf3 before = o->instance_bounding_box(0);
    o->bake_xy_rotation_into_meshes(0);
    for (const auto &i : o->instances) {
        const Vec3d r = i->get_rotation();
        EXPECT_NEAR(r.x(), 0., 1e-9);
        EXPECT_NEAR(r.y(), 0., 1e-9);
        EXPECT_TRUE(i->get_mirror().isApprox(Vec3d::Ones()));
    }
    EXPECT_NEAR(o->instances[1]->get_rotation().z(), 0.5, 1e-9);
    for (const auto &v : o->volumes) {
        EXPECT_TRUE(v->get_rotation().isZero(1e-9));
        EXPECT_TRUE(v->source.input_file.empty());
        EXPECT_EQ(v->source.volume_index, -1);
    }
    // The baked instance still covers the same space.
    EXPECT_TRUE(same_box(o->instance_bounding_box(0), before, 1e-4));
}

} // namespace
} // namespace Kerfa

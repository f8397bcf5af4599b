#include "core/model/Cut.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "ModelFixtures.hpp"
#include "core/geometry/primitives/Transformation.hpp"

namespace Kerfa {
namespace {

using namespace ModelTest;
using Attr = ModelObjectCutAttribute;

constexpr float kCubeVolume = 20.f * 20.f * 20.f;

Transform3d plane_at(double x, double y, double z) { return Geometry::translation_transform(Vec3d(x, y, z)); }

// Enclosed volume of the parts (or of the volumes of `type`) in object space.
double volume_of(const ModelObject &object, ModelVolumeType type = ModelVolumeType::NormalPart)
{
    double sum = 0.;
    for (const auto &v : object.volumes)
        if (v->type() == type) {
            TriangleMesh m(v->mesh());
            m.transform(v->get_matrix(), true);
            sum += m.volume();
        }
    return sum;
}

// Every volume of the object is a closed mesh.
void expect_closed(const ModelObject &object)
{
    for (const auto &v : object.volumes) {
        EXPECT_FALSE(v->mesh().empty()) << object.name << " / " << v->name;
        EXPECT_EQ(its_num_open_edges(v->mesh().its), 0u) << object.name << " / " << v->name;
    }
}

const ModelVolume *find_volume(const ModelObject &object, ModelVolumeType type)
{
    for (const auto &v : object.volumes)
        if (v->type() == type)
            return v.get();
    return nullptr;
}

// A connector as the cut tool places it: a unit cylinder centred on `at`,
// sized by its scaling.
ModelVolume *add_connector(ModelObject &object, CutConnectorType type, const Vec3d &at, double radius, double height)
{
    ModelVolume *v = object.add_volume(TriangleMesh(its_make_cylinder(1., 1., 2. * M_PI / 48.)),
                                       ModelVolumeType::NegativePart);
    v->set_transformation(Geometry::Transformation());
    v->set_offset(at);
    v->set_scaling_factor(Vec3d(radius, radius, height));
    v->name = "connector";
    v->cut_info.is_connector = true;
    v->cut_info.is_processed = false;
    v->cut_info.connector_type = int(type);
    v->cut_info.radius_tolerance = 0.1f;
    v->cut_info.height_tolerance = 0.2f;
    return v;
}

// Cube and cylinder, each cut at z = 8 with and without a connector: two
// closed halves whose solid volumes add up to the original, placed on either
// side of the plane; connectors give the expected holes and pegs.
TEST(ModelCut, PlaneCutOfCubeAndCylinderWithConnectors)
{
    struct Shape
    {
        const char *name;
        TriangleMesh mesh;
    };
    const Shape shapes[] = {
        { "cube", box(20, 20, 20) },
        { "cylinder", [] {
             TriangleMesh m(its_make_cylinder(10., 20., 2. * M_PI / 64.));
             m.translate(10.f, 10.f, 0.f);
             return m;
         }() },
    };
    const int no_connector = -1;
    for (const Shape &shape : shapes)
        for (int connector : { no_connector, int(CutConnectorType::Plug), int(CutConnectorType::Dowel),
                               int(CutConnectorType::Snap) }) {
            SCOPED_TRACE(std::string(shape.name) + " connector " + std::to_string(connector));
            Model model;
            ModelObject *src = model.add_object(shape.name, "", shape.mesh);
            src->add_instance()->set_offset(Vec3d(60., 40., 0.));
            TriangleMesh original(shape.mesh);
            const double original_volume = original.volume();
            // Plugs and snaps stand on the plane, dowels cross it.
            if (connector != no_connector)
                add_connector(*src, CutConnectorType(connector),
                              Vec3d(10., 10., connector == int(CutConnectorType::Dowel) ? 8. : 10.5), 2., 5.);

            Cut cut(src, 0, plane_at(0., 0., 8.),
                    Attr::KeepUpper | Attr::KeepLower | Attr::CreateDowels);
            const ModelObjectPtrs &result = cut.perform_with_plane();
            const size_t expected = connector == int(CutConnectorType::Dowel) ? 3 : 2;
            ASSERT_EQ(result.size(), expected);
            const ModelObject &upper = *result[0];
            const ModelObject &lower = *result[1];
            expect_closed(upper);
            expect_closed(lower);

            // Solid parts of the halves without the pegs.
            double solid = 0.;
            for (const ModelObject *o : { &upper, &lower })
                for (const auto &v : o->volumes)
                    if (v->is_model_part() && !v->cut_info.is_connector) {
                        TriangleMesh m(v->mesh());
                        m.transform(v->get_matrix(), true);
                        solid += m.volume();
                    }
            EXPECT_NEAR(solid, original_volume, 1e-3 * original_volume);

            const BoundingBoxf3 ub = upper.instance_bounding_box(0);
            const BoundingBoxf3 lb = lower.instance_bounding_box(0);
            EXPECT_NEAR(ub.min.z(), 8., 1e-4);
            EXPECT_NEAR(lb.max.z(), connector == int(CutConnectorType::Plug) ||
                                            connector == int(CutConnectorType::Snap)
                                        ? 13.
                                        : 8.,
                        1e-4);
            EXPECT_NEAR(ub.min.x(), 60., 1e-3);

            const double peg = M_PI * 4. * 5.;
            switch (connector) {
            case int(CutConnectorType::Plug):
            case int(CutConnectorType::Snap): {
                // A hole enlarged by the tolerances above, the peg below.
                const ModelVolume *hole = find_volume(upper, ModelVolumeType::NegativePart);
                ASSERT_NE(hole, nullptr);
                EXPECT_TRUE(hole->cut_info.is_processed);
                EXPECT_NEAR(hole->get_scaling_factor().x(), 2.1, 1e-6);
                EXPECT_NEAR(hole->get_scaling_factor().z(), 5.2, 1e-6);
                EXPECT_NEAR(hole->get_offset().z(), 10.5 + 0.1 - 0.05, 1e-6);
                EXPECT_GT(volume_of(upper, ModelVolumeType::NegativePart), peg);
                EXPECT_EQ(find_volume(lower, ModelVolumeType::NegativePart), nullptr);
                double pegs = 0.;
                for (const auto &v : lower.volumes)
                    if (v->cut_info.is_connector) {
                        EXPECT_TRUE(v->is_model_part());
                        EXPECT_NEAR(v->get_scaling_factor().x(), 2., 1e-6);
                        TriangleMesh m(v->mesh());
                        m.transform(v->get_matrix(), true);
                        pegs += m.volume();
                    }
                EXPECT_NEAR(pegs, peg, 0.01 * peg);
                break;
            }
            case int(CutConnectorType::Dowel): {
                // Both halves get a hole; the dowel is an object of its own.
                const ModelVolume *a = find_volume(upper, ModelVolumeType::NegativePart);
                const ModelVolume *b = find_volume(lower, ModelVolumeType::NegativePart);
                ASSERT_NE(a, nullptr);
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(a->name, "connector_A");
                EXPECT_EQ(b->name, "connector_B");
                // Pushed 0.05 across the cut face.
                EXPECT_NEAR(a->mesh().transformed_bounding_box(a->get_matrix()).min.z(), 8. - 0.05, 1e-4);
                EXPECT_NEAR(b->mesh().transformed_bounding_box(b->get_matrix()).max.z(), 8. + 0.05, 1e-4);
                const ModelObject &dowel = *result[2];
                EXPECT_EQ(dowel.name, std::string(shape.name) + "-Dowel-connector");
                ASSERT_EQ(dowel.volumes.size(), 1u);
                EXPECT_TRUE(dowel.volumes[0]->is_model_part());
                EXPECT_EQ(dowel.volumes[0]->get_offset().z(), 0.);
                EXPECT_NEAR(volume_of(dowel), peg, 0.01 * peg);
                break;
            }
            default:
                EXPECT_EQ(upper.volumes.size(), 1u);
                EXPECT_EQ(lower.volumes.size(), 1u);
                EXPECT_NEAR(volume_of(upper), original_volume * 12. / 20., 1e-3 * original_volume);
            }
        }
}

// A turned, scaled instance cut by a tilted plane: the halves keep their
// place in the world, closed, and their volumes add up to the scaled part.
TEST(ModelCut, TiltedPlaneThroughTurnedInstance)
{
    Model model;
    ModelObject *src = add_box_object(model, 20, 20, 20, "box");
    ModelInstance &inst = *src->instances[0];
    inst.set_offset(Vec3d(80, 60, 0));
    inst.set_rotation(Vec3d(0, 0, 0.5));
    inst.set_scaling_factor(Vec3d(1.5, 1.5, 1.5));
    const BoundingBoxf3 world = src->instance_bounding_box(0);

    // Through the middle of the part (instance frame without the offset).
    const Vec3d middle = world.center() - inst.get_offset();
    const Transform3d plane = Geometry::translation_transform(middle) * Geometry::rotation_transform(Vec3d(0.4, -0.3, 0));
    Cut cut(src, 0, plane);
    const ModelObjectPtrs &r = cut.perform_with_plane();
    ASSERT_EQ(r.size(), 2u);
    BoundingBoxf3 joined;
    double volume = 0.;
    for (const auto &o : r) {
        expect_closed(*o);
        volume += volume_of(*o);
        joined.merge(o->instance_bounding_box(0));
        EXPECT_NEAR(o->instances[0]->get_rotation().norm(), 0., 1e-9);
    }
    EXPECT_NEAR(volume, kCubeVolume * 1.5 * 1.5 * 1.5, 0.5);
    EXPECT_NEAR((joined.min - world.min).norm(), 0., 1e-3);
    EXPECT_NEAR((joined.max - world.max).norm(), 0., 1e-3);
    // The upper half lies on the positive side of the plane.
    const Vec3d normal = plane.linear() * Vec3d::UnitZ();
    const TriangleMesh upper_world = r[0]->mesh();
    for (const Vec3f &p : upper_world.its.vertices)
        EXPECT_GE((p.cast<double>() - inst.get_offset() - middle).dot(normal), -1e-3);
}

TEST(ModelCut, KeptSidesAndParts)
{
    Model model;
    ModelObject *src = add_box_object(model, 20, 20, 20, "box");
    src->volumes[0]->name = "body";

    {   // Only the lower side.
        Cut cut(src, 0, plane_at(0, 0, 5), Attr::KeepLower);
        const ModelObjectPtrs &r = cut.perform_with_plane();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NEAR(volume_of(*r[0]), 20 * 20 * 5, 1e-2);
    }
    {   // A plane above the object leaves the lower object alone.
        Cut cut(src, 0, plane_at(0, 0, 30), Attr::KeepUpper | Attr::KeepLower);
        const ModelObjectPtrs &r = cut.perform_with_plane();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NEAR(volume_of(*r[0]), kCubeVolume, 1e-2);
    }
    {   // Nothing kept, nothing returned.
        Cut cut(src, 0, plane_at(0, 0, 5), ModelObjectCutAttributes());
        EXPECT_TRUE(cut.perform_with_plane().empty());
    }
    {   // As parts: one object with "_A" and "_B" parts.
        Cut cut(src, 0, plane_at(0, 0, 5), Attr::KeepUpper | Attr::KeepLower | Attr::KeepAsParts);
        const ModelObjectPtrs &r = cut.perform_with_plane();
        ASSERT_EQ(r.size(), 1u);
        ASSERT_EQ(r[0]->volumes.size(), 2u);
        EXPECT_EQ(r[0]->volumes[0]->name, "body_A");
        EXPECT_TRUE(r[0]->volumes[0]->cut_info.is_from_upper);
        EXPECT_EQ(r[0]->volumes[1]->name, "body_B");
        EXPECT_FALSE(r[0]->volumes[1]->cut_info.is_from_upper);
        EXPECT_NEAR(volume_of(*r[0]), kCubeVolume, 1e-2);
        expect_closed(*r[0]);
    }
    {   // As parts with the plane above everything: the lower part alone.
        Cut cut(src, 0, plane_at(0, 0, 25), Attr::KeepUpper | Attr::KeepLower | Attr::KeepAsParts);
        const ModelObjectPtrs &r = cut.perform_with_plane();
        ASSERT_EQ(r.size(), 1u);
        ASSERT_EQ(r[0]->volumes.size(), 1u);
        EXPECT_EQ(r[0]->volumes[0]->name, "body_B");
        EXPECT_FALSE(r[0]->volumes[0]->cut_info.is_from_upper);
    }
    {   // As parts keeping only the lower side: the lower halves, in one object.
        Cut cut(src, 0, plane_at(0, 0, 5), Attr::KeepLower | Attr::KeepAsParts);
        const ModelObjectPtrs &r = cut.perform_with_plane();
        ASSERT_EQ(r.size(), 1u);
        ASSERT_EQ(r[0]->volumes.size(), 1u);
        EXPECT_EQ(r[0]->volumes[0]->name, "body_B");
        EXPECT_NEAR(volume_of(*r[0]), 20 * 20 * 5, 1e-2);
    }
    // The source object is never touched.
    ASSERT_EQ(src->volumes.size(), 1u);
    EXPECT_EQ(src->volumes[0]->name, "body");
    EXPECT_NEAR(volume_of(*src), kCubeVolume, 1e-2);
    EXPECT_THROW(Cut(src, 3, plane_at(0, 0, 5)), InvalidArgument);
}

// The editor takes the results into its own model; they outlive the Cut.
TEST(ModelCut, ResultsMoveIntoTheEditorModel)
{
    Model model;
    ModelObject *src = add_box_object(model, 20, 20, 20, "box");
    src->volumes[0]->set_material_id("pla");
    {
        Cut cut(src, 0, plane_at(0, 0, 5));
        const ModelObjectPtrs &r = cut.perform_with_plane();
        for (const auto &o : r)
            model.add_object(*o);
        // The private model kept the material of the source part.
        EXPECT_EQ(r.front()->volumes[0]->material_id(), "pla");
        EXPECT_NE(r.front()->volumes[0]->material(), nullptr);
    }
    ASSERT_EQ(model.objects.size(), 3u);
    for (size_t i : { 1, 2 }) {
        const ModelObject &o = *model.objects[i];
        EXPECT_EQ(o.get_model(), &model);
        EXPECT_EQ(o.volumes[0]->get_object(), &o);
        EXPECT_EQ(o.volumes[0]->material_id(), "pla");
    }
    EXPECT_NEAR(volume_of(*model.objects[1]) + volume_of(*model.objects[2]), kCubeVolume, 1e-2);
}

TEST(ModelCut, ModifiersGoToTheSidesTheyTouch)
{
    Model model;
    ModelObject *src = add_box_object(model, 20, 20, 20, "box");
    auto add_modifier = [&](const char *name, float z0, float z1) {
        ModelVolume *v = src->add_volume(box(4, 4, z1 - z0, Vec3f(8, 8, z0)), ModelVolumeType::ModifierPart);
        v->name = name;
    };
    add_modifier("crossing", 6, 14);
    add_modifier("above", 12, 16);
    add_modifier("touching", 10, 13); // bottom exactly on the plane
    add_modifier("outside", 30, 34);  // beyond the object: pruned

    Cut cut(src, 0, plane_at(0, 0, 10));
    const ModelObjectPtrs &r = cut.perform_with_plane();
    ASSERT_EQ(r.size(), 2u);
    auto names = [](const ModelObject &o) {
        std::string s;
        for (const auto &v : o.volumes)
            if (v->is_modifier())
                s += std::string(s.empty() ? "" : ",") + v->name;
        return s;
    };
    EXPECT_EQ(names(*r[0]), "crossing,above,touching");
    // The touching one reached the lower half, then no longer overlapped it.
    EXPECT_EQ(names(*r[1]), "crossing");
}

TEST(ModelCut, PlaceOnCutAndFlipTurnTheInstances)
{
    Model model;
    ModelObject *src = add_box_object(model, 20, 20, 20, "box");
    src->instances[0]->set_scaling_factor(Vec3d(2, 1, 1));
    src->instances[0]->set_mirror(Vec3d(-1, 1, 1));
    ModelInstance *second = src->add_instance();
    second->set_rotation(Vec3d(0, 0, 0.5));

    Cut cut(src, 0, plane_at(0, 0, 10), Attr::KeepUpper | Attr::KeepLower | Attr::PlaceOnCutLower);
    const ModelObjectPtrs &r = cut.perform_with_plane();
    ASSERT_EQ(r.size(), 2u);
    // Scaling and mirroring went into the meshes.
    EXPECT_NEAR(volume_of(*r[0]) + volume_of(*r[1]), 2 * kCubeVolume, 1e-1);
    for (const auto &o : r)
        for (const auto &i : o->instances) {
            EXPECT_FALSE(i->is_left_handed());
            EXPECT_NEAR((i->get_scaling_factor() - Vec3d::Ones()).norm(), 0., 1e-9);
        }
    EXPECT_NEAR(r[0]->instances[0]->get_rotation().norm(), 0., 1e-9);
    EXPECT_NEAR(r[0]->instances[1]->get_rotation().z(), 0.5, 1e-9);
    // The lower half lies upside down (pi about x) on its cut face.
    const Matrix3d flipped = r[1]->instances[0]->get_matrix().linear();
    EXPECT_NEAR((flipped * Vec3d::UnitZ() + Vec3d::UnitZ()).norm(), 0., 1e-9);
}

TEST(ModelCut, ConnectorBookkeeping)
{
    Model model;
    ModelObject *o = add_box_object(model, 20, 20, 20, "box");
    EXPECT_FALSE(has_connectors(*o));
    for (int i = 0; i < 3; ++i)
        add_connector(*o, CutConnectorType::Plug, Vec3d(5. + 5. * i, 10., 10.), 1., 2.)->cut_info.is_processed = true;
    EXPECT_TRUE(has_connectors(*o));
    o->cut_id.init(ObjectID(77), 5, 3);

    Model copy(model);
    delete_connectors(*copy.objects[0]);
    EXPECT_EQ(copy.objects[0]->volumes.size(), 1u);

    invalidate_cut(*o);
    EXPECT_FALSE(has_connectors(*o));
    EXPECT_FALSE(o->cut_id.valid());
    EXPECT_EQ(o->cut_id.check_sum(), 1u);
    EXPECT_EQ(o->cut_id.connectors_cnt(), 0u);
    delete_connectors(*o);
    EXPECT_EQ(o->volumes.size(), 4u);

    o->input_file = "/models/box.stl";
    std::unique_ptr<ModelObject> clone = clone_for_cut(*o);
    EXPECT_TRUE(clone->volumes.empty());
    EXPECT_TRUE(clone->input_file.empty());
    EXPECT_EQ(clone->get_model(), &model);
    EXPECT_NE(clone->id(), o->id());
    EXPECT_EQ(clone->instances.size(), 1u);
}

// Groove of a 20 mm cube centred on its middle: with no clearances the tongue
// fills the groove and the halves add up; clearances trim only the tongue.
TEST(ModelCut, GrooveHalvesFit)
{
    struct Case
    {
        float flaps_angle;
        float depth_tolerance;
        float width_tolerance;
    };
    const Case cases[] = { { float(M_PI / 2.), 0.f, 0.f }, { float(M_PI / 2.), 0.2f, 0.4f }, { float(M_PI / 3.), 0.f, 0.f } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flaps_angle);
        Model model;
        ModelObject *src = add_box_object(model, 20, 20, 20, "box");
        Cut::Groove groove;
        groove.depth = 4.f;
        groove.width = 6.f;
        groove.flaps_angle = c.flaps_angle;
        groove.depth_tolerance = c.depth_tolerance;
        groove.width_tolerance = c.width_tolerance;

        Cut cut(src, 0, plane_at(10, 10, 10));
        const ModelObjectPtrs &r = cut.perform_with_groove(groove, Transform3d::Identity());
        ASSERT_EQ(r.size(), 2u);
        const ModelObject &upper = *r[0];
        const ModelObject &lower = *r[1];
        EXPECT_EQ(upper.name, "box_A");
        EXPECT_EQ(lower.name, "box_B");
        expect_closed(upper);
        expect_closed(lower);
        // Solid parts merged into one, named after the object.
        ASSERT_EQ(upper.volumes.size(), 1u);
        EXPECT_EQ(upper.volumes[0]->name, "box_A");

        // Tongue: trapezoid of top width w, bottom width w + 2 * depth / tan.
        const double slope = 1. / std::tan(double(c.flaps_angle));
        const double w = 6. - c.width_tolerance;
        const double d = 4. - c.depth_tolerance;
        const double tongue = 20. * d * (w + (w + 2. * d * slope)) / 2.;
        const double groove_volume = 20. * 4. * (6. + (6. + 2. * 4. * slope)) / 2.;
        EXPECT_NEAR(volume_of(upper), 20. * 20. * 8. + tongue, 0.5);
        EXPECT_NEAR(volume_of(lower), 20. * 20. * 12. - groove_volume, 0.5);
        EXPECT_NEAR(upper.instance_bounding_box(0).min.z(), 8. + c.depth_tolerance, 1e-3);
        EXPECT_NEAR(lower.instance_bounding_box(0).max.z(), 12., 1e-3);
    }
}

TEST(ModelCut, GrooveRefusesProfilesWithoutAShape)
{
    Model model;
    ModelObject *src = add_box_object(model, 20, 20, 20, "box");
    const float bad[][3] = { { 4.f, 6.f, 0.f }, { 0.f, 6.f, 1.f }, { 4.f, -1.f, float(M_PI / 2.) } };
    for (const auto &b : bad) {
        Cut::Groove groove;
        groove.depth = b[0];
        groove.width = b[1];
        groove.flaps_angle = b[2];
        Cut cut(src, 0, plane_at(10, 10, 10));
        EXPECT_THROW(cut.perform_with_groove(groove, Transform3d::Identity()), InvalidArgument);
    }
    EXPECT_EQ(src->volumes.size(), 1u);
}

// A plane turned by 90 degrees about z turns the tongue with it.
TEST(ModelCut, GrooveFollowsThePlaneOrientation)
{
    Model model;
    ModelObject *src = add_box_object(model, 20, 20, 20, "box");
    Cut::Groove groove;
    groove.depth = 4.f;
    groove.width = 6.f;
    groove.flaps_angle = float(M_PI / 2.);
    const Transform3d turn = Geometry::rotation_transform(Vec3d(0, 0, M_PI / 2.));
    Cut cut(src, 0, plane_at(10, 10, 10) * turn);
    const ModelObjectPtrs &r = cut.perform_with_groove(groove, turn);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(volume_of(*r[0]) + volume_of(*r[1]), kCubeVolume, 0.5);
    BoundingBoxf3 tongue;
    for (const Vec3f &p : r[0]->mesh().its.vertices)
        if (p.z() < 11.9f)
            tongue.merge(p.cast<double>());
    EXPECT_NEAR(tongue.min.y(), 7., 1e-3);
    EXPECT_NEAR(tongue.max.y(), 13., 1e-3);
    EXPECT_NEAR(tongue.max.x() - tongue.min.x(), 20., 1e-3);
}

TEST(ModelCut, GrooveAsPartsAndModifiers)
{
    Model model;
    ModelObject *src = add_box_object(model, 20, 20, 20, "box");
    ModelVolume *mod = src->add_volume(box(4, 4, 4, Vec3f(2, 2, 15)), ModelVolumeType::ModifierPart);
    mod->name = "top";
    Cut::Groove groove;
    groove.depth = 4.f;
    groove.width = 6.f;
    groove.flaps_angle = float(M_PI / 2.);

    {
        Cut cut(src, 0, plane_at(10, 10, 10));
        const ModelObjectPtrs &r = cut.perform_with_groove(groove, Transform3d::Identity(), true);
        ASSERT_EQ(r.size(), 2u);
        size_t from_lower = 0;
        for (const auto &v : r[0]->volumes)
            from_lower += v->is_model_part() && !v->cut_info.is_from_upper;
        EXPECT_EQ(from_lower, r[1]->volumes.size());
        EXPECT_NE(find_volume(*r[0], ModelVolumeType::ModifierPart), nullptr);
        EXPECT_NEAR(volume_of(*r[0]), kCubeVolume, 0.5);
    }
    {
        Cut cut(src, 0, plane_at(10, 10, 10));
        const ModelObjectPtrs &r = cut.perform_with_groove(groove, Transform3d::Identity(), false);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_NE(find_volume(*r[0], ModelVolumeType::ModifierPart), nullptr);
        EXPECT_EQ(find_volume(*r[1], ModelVolumeType::ModifierPart), nullptr);
    }
}

// Three boxes in a row; the first two go up, the modifier follows its box.
TEST(ModelCut, ContourCutDistributesPartsAndModifiers)
{
    Model model;
    ModelObject *src = model.add_object("row", "", box(10, 10, 10));
    src->add_instance();
    src->add_volume(box(10, 10, 10, Vec3f(20, 0, 0)));
    src->add_volume(box(10, 10, 10, Vec3f(40, 0, 0)));
    ModelVolume *mod = src->add_volume(box(4, 4, 4, Vec3f(43, 3, 3)), ModelVolumeType::ModifierPart);
    mod->name = "on third";

    Cut cut(src, 0, plane_at(0, 0, 5));
    const ModelObjectPtrs &r =
        cut.perform_by_contour({ { true, false }, { true, false }, { false, false }, { false, true } }, 0);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->name, "row_A");
    EXPECT_EQ(r[1]->name, "row_B");
    ASSERT_EQ(r[0]->volumes.size(), 1u);
    EXPECT_EQ(r[0]->volumes[0]->name, "row_A");
    EXPECT_NEAR(volume_of(*r[0]), 2000., 1e-2);
    EXPECT_NEAR(volume_of(*r[1]), 1000., 1e-2);
    EXPECT_EQ(find_volume(*r[0], ModelVolumeType::ModifierPart), nullptr);
    EXPECT_NE(find_volume(*r[1], ModelVolumeType::ModifierPart), nullptr);
    // Parts stay where they were.
    EXPECT_NEAR(r[1]->instance_bounding_box(0).min.x(), 40., 1e-4);

    // A list longer than the object's volumes makes nothing.
    Cut other(src, 0, plane_at(0, 0, 5));
    std::vector<Cut::Part> too_many(6);
    EXPECT_EQ(other.perform_by_contour(too_many, 0).size(), 1u);
}

// Parts moved whole into the results keep their place in the world under a
// turned and scaled instance, as the plane cut's halves do.
TEST(ModelCut, ContourCutKeepsTurnedPartsInPlace)
{
    Model model;
    ModelObject *src = model.add_object("row", "", box(10, 10, 10));
    ModelInstance *inst = src->add_instance();
    src->add_volume(box(10, 10, 10, Vec3f(20, 0, 0)));
    ModelVolume *mod = src->add_volume(box(4, 4, 4, Vec3f(23, 3, 3)), ModelVolumeType::ModifierPart);
    inst->set_offset(Vec3d(50, 50, 0));
    inst->set_rotation(Vec3d(0, 0, 0.7));
    inst->set_scaling_factor(Vec3d(2, 2, 2));
    const BoundingBoxf3 second = src->volumes[1]->mesh().transformed_bounding_box(inst->get_matrix() * src->volumes[1]->get_matrix());
    const BoundingBoxf3 modifier = mod->mesh().transformed_bounding_box(inst->get_matrix() * mod->get_matrix());

    Cut cut(src, 0, plane_at(0, 0, 5));
    const ModelObjectPtrs &r = cut.perform_by_contour({ { true, false }, { false, false }, { false, true } }, 0);
    ASSERT_EQ(r.size(), 2u);
    const ModelObject &lower = *r[1];
    const BoundingBoxf3 moved = lower.instance_bounding_box(0);
    EXPECT_NEAR((moved.min - second.min).norm(), 0., 1e-3);
    EXPECT_NEAR((moved.max - second.max).norm(), 0., 1e-3);
    EXPECT_NEAR(volume_of(lower), 8000., 0.1);
    const ModelVolume *m = find_volume(lower, ModelVolumeType::ModifierPart);
    ASSERT_NE(m, nullptr);
    const BoundingBoxf3 mb = m->mesh().transformed_bounding_box(lower.instances[0]->get_matrix() * m->get_matrix());
    EXPECT_NEAR((mb.min - modifier.min).norm(), 0., 1e-3);
    EXPECT_NEAR((mb.max - modifier.max).norm(), 0., 1e-3);
}

TEST(ModelCut, ContourCutWithConnectorsAndDowels)
{
    Model model;
    ModelObject *src = model.add_object("pair", "", box(10, 10, 10));
    src->add_instance();
    src->add_volume(box(10, 10, 10, Vec3f(0, 0, 10)));
    add_connector(*src, CutConnectorType::Plug, Vec3d(5, 5, 11), 1., 2.);
    add_connector(*src, CutConnectorType::Dowel, Vec3d(3, 3, 10), 1., 4.);

    Cut cut(src, 0, plane_at(0, 0, 10), Attr::KeepUpper | Attr::KeepLower | Attr::CreateDowels);
    const ModelObjectPtrs &r = cut.perform_by_contour({ { false, false }, { true, false } }, 1);
    ASSERT_EQ(r.size(), 3u);
    const ModelObject &upper = *r[0];
    const ModelObject &lower = *r[1];
    EXPECT_NEAR(volume_of(upper), 1000., 1e-2);
    // The lower half carries its part and the plug as a peg.
    EXPECT_NEAR(volume_of(lower), 1000. + M_PI * 2., 0.1);
    size_t holes = 0;
    for (const auto &v : upper.volumes)
        holes += v->is_negative_volume();
    EXPECT_EQ(holes, 2u); // plug hole and dowel half
    EXPECT_NE(r[2]->name.find("-Dowel-"), std::string::npos);
}

} // namespace
} // namespace Kerfa

// The edge numbering a print object keeps for its meshes, through
// Print::apply and Print::process: the steps of one object number each mesh
// once, and after a support volume is moved or a part is changed the object
// slices what the model now holds.

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/MeshEdgeIdsCache.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;

namespace {

DynamicPrintConfig support_config()
{
    DynamicPrintConfig config = DynamicPrintConfig::full_print_config();
    config.option<ConfigOptionBool>("enable_support")->value = true;
    config.set_key_value("support_type", new ConfigOptionEnum<SupportType>(stNormalAuto));
    config.option<ConfigOptionBool>("enable_prime_tower")->value = false;
    config.option<ConfigOptionFloat>("layer_height")->value = 0.2;
    config.option<ConfigOptionFloat>("initial_layer_print_height")->value = 0.2;
    config.option<ConfigOptionInt>("skirt_loops")->value = 0;
    config.set_key_value("brim_type", new ConfigOptionEnum<BrimType>(btNoBrim));
    config.option<ConfigOptionPercent>("sparse_infill_density")->value = 15;
    return config;
}

// Bounding box (mm) of one layer's polygons.
BoundingBoxf box_mm(const Polygons &polygons)
{
    const BoundingBox box = get_extents(polygons);
    return BoundingBoxf(box.min.cast<double>() * SCALING_FACTOR, box.max.cast<double>() * SCALING_FACTOR);
}

size_t layer_at(const PrintObject &object, double z)
{
    for (size_t i = 0; i < object.layer_count(); ++i)
        if (object.get_layer(i)->print_z > z)
            return i;
    return object.layer_count() - 1;
}

} // namespace

TEST(PrintEdgeIds, StepsShareTheNumberingAndChangesDropIt)
{
    Model model;
    ModelObject *mo = model.add_object("box", "", TriangleMesh(its_make_cube(10, 10, 6)));
    mo->add_instance()->set_offset(Vec3d(100, 100, 0));
    // A 4 x 4 x 2 mm enforcer near one corner, 2 mm up.
    ModelVolume *enforcer = mo->add_volume(TriangleMesh(its_make_cube(4, 4, 2)), ModelVolumeType::SupportEnforcer);
    const Vec3d enforcer_at = enforcer->get_offset();
    enforcer->set_offset(enforcer_at + Vec3d(-2, -2, 2));
    const DynamicPrintConfig config = support_config();

    Print print;
    print.apply(model, config);
    print.process();
    ASSERT_EQ(print.objects().size(), 1u);
    PrintObject *object = print.objects().front();
    const MeshEdgeIdsCache &cache = object->edge_ids_cache();
    // The part and the enforcer are numbered once each, however many steps
    // slice them.
    EXPECT_GE(cache.numberings(), 1u);
    const size_t mid = layer_at(*object, 3.);
    const std::vector<Polygons> before = object->slice_support_volumes(ModelVolumeType::SupportEnforcer);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.numberings(), 2u);
    EXPECT_EQ(object->slice_support_volumes(ModelVolumeType::SupportEnforcer), before);
    EXPECT_EQ(cache.numberings(), 2u);
    ASSERT_GT(before.size(), mid);
    const BoundingBoxf was = box_mm(before[mid]);
    EXPECT_NEAR(was.size().x(), 4., 1e-3);

    // Moving the enforcer keeps the object and its layers; the numbering
    // held for the support volumes goes, and the new place is what slices.
    enforcer->set_offset(enforcer_at + Vec3d(1, -2, 2));
    EXPECT_EQ(print.apply(model, config), PrintBase::APPLY_STATUS_INVALIDATED);
    ASSERT_EQ(print.objects().front(), object);
    EXPECT_TRUE(object->is_step_done(PrintObjectStep::Slice));
    EXPECT_FALSE(object->is_step_done(PrintObjectStep::SupportMaterial));
    EXPECT_EQ(cache.size(), 0u);
    print.process();
    const std::vector<Polygons> after = object->slice_support_volumes(ModelVolumeType::SupportEnforcer);
    ASSERT_GT(after.size(), mid);
    const BoundingBoxf now = box_mm(after[mid]);
    EXPECT_NEAR(now.min.x() - was.min.x(), 3., 1e-3);
    EXPECT_NEAR(now.min.y() - was.min.y(), 0., 1e-3);
    EXPECT_TRUE(after[layer_at(*object, 1.)].empty());
    EXPECT_EQ(cache.numberings(), 3u) << "only the enforcer is numbered again";

    // Stretching the part rebuilds the object: its slices follow the new
    // transformation, numbered afresh.
    const size_t old_id = object->id().id;
    mo->volumes.front()->set_scaling_factor(Vec3d(1.5, 1., 1.));
    EXPECT_EQ(print.apply(model, config), PrintBase::APPLY_STATUS_INVALIDATED);
    print.process();
    ASSERT_EQ(print.objects().size(), 1u);
    const PrintObject &rebuilt = *print.objects().front();
    EXPECT_NE(rebuilt.id().id, old_id);
    EXPECT_EQ(rebuilt.edge_ids_cache().numberings(), rebuilt.edge_ids_cache().size());
    const Layer &layer = *rebuilt.get_layer(layer_at(rebuilt, 3.));
    double area = 0;
    for (const ExPolygon &e : layer.sliced_polygons)
        area += e.area();
    EXPECT_NEAR(area * SCALING_FACTOR * SCALING_FACTOR, 150., 0.5);
}

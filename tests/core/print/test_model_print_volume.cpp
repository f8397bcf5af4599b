#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/BuildVolume.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;

namespace {

TriangleMesh cube(double size) { return TriangleMesh(its_make_cube(size, size, size)); }

} // namespace

TEST(ModelPrintVolume, InstancesAreClassifiedByTheirModelParts)
{
    const BuildVolume bed({{Vec2d(0, 0), Vec2d(200, 0), Vec2d(200, 200), Vec2d(0, 200)}}, 100.);
    using S = ModelInstanceEPrintVolumeState;

    Model model;
    ModelObject *object = model.add_object();
    object->add_volume(cube(10));
    // A huge modifier outside the bed does not count: only model parts do.
    object->add_volume(cube(500), ModelVolumeType::ModifierPart);
    object->add_instance()->set_offset(Vec3d(50, 50, 0));  // inside
    object->add_instance()->set_offset(Vec3d(195, 50, 0)); // across the edge
    object->add_instance()->set_offset(Vec3d(300, 50, 0)); // beyond the bed
    object->add_instance()->set_offset(Vec3d(50, 50, -20)); // wholly under the bed

    ModelObject *empty = model.add_object();
    empty->add_instance();

    EXPECT_EQ(model.update_print_volume_state(bed), 1u);
    ASSERT_EQ(object->instances.size(), 4u);
    EXPECT_EQ(object->instances[0]->print_volume_state, S::Inside);
    EXPECT_EQ(object->instances[1]->print_volume_state, S::PartlyOutside);
    EXPECT_EQ(object->instances[2]->print_volume_state, S::FullyOutside);
    // Below the bed is no finding at all, so nothing vouches for it.
    EXPECT_EQ(object->instances[3]->print_volume_state, S::FullyOutside);
    EXPECT_EQ(empty->instances[0]->print_volume_state, S::FullyOutside);

    // An invalid bed (too few points) vouches for nothing.
    const BuildVolume invalid({{Vec2d(0, 0), Vec2d(200, 0)}}, 100.);
    EXPECT_EQ(model.update_print_volume_state(invalid), 0u);
    EXPECT_NE(object->instances[0]->print_volume_state, S::Inside);
}

// Print::apply on generated models: status levels and idempotence, the steps
// each changed key invalidates, reuse of print objects when only instances
// move, object list changes, and configuration handling.

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintObjectRegions.hpp"
#include "core/print/PrintRegion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <thread>
#include <atomic>
#include <algorithm>

using namespace Kerfa;

namespace {

using OS = PrintObjectStep;
using AS = PrintBase::ApplyStatus;

class ApplyPrint : public Print
{
public:
    using Print::set_done;
    using Print::set_started;
};

// Names the protected step operations of print objects made by apply; the
// member pointers belong to the base and apply to any print object.
struct ObjectAccess : PrintObject
{
    using PrintObject::set_done;
    using PrintObject::set_started;
};

TriangleMesh box_mesh(double x, double y, double z, const Vec3f &at = Vec3f::Zero())
{
    TriangleMesh mesh(its_make_cube(x, y, z));
    if (at != Vec3f::Zero())
        mesh.translate(at);
    return mesh;
}

ModelObject *add_box(Model &model, const Vec3d &offset = Vec3d(50, 50, 0), double size = 10)
{
    ModelObject *object = model.add_object("box", "", box_mesh(size, size, size));
    object->add_instance()->set_offset(offset);
    return object;
}

DynamicPrintConfig base_config()
{
    DynamicPrintConfig config = DynamicPrintConfig::full_print_config();
    config.option<ConfigOptionPercent>("sparse_infill_density")->value = 15;
    return config;
}

// The filament count is the length of "filament_diameter".
DynamicPrintConfig with_filaments(size_t n)
{
    DynamicPrintConfig config = base_config();
    config.set_num_extruders(unsigned(n));
    config.option<ConfigOptionFloats>("filament_diameter")->values.assign(n, 1.75);
    return config;
}

void mark_all_done(ApplyPrint &print)
{
    auto started = &ObjectAccess::set_started;
    auto done    = &ObjectAccess::set_done;
    for (PrintObject *object : print.objects())
        for (size_t s = 0; s < PrintObjectStepCount; ++s) {
            (object->*started)(OS(s));
            (object->*done)(OS(s));
        }
    for (size_t s = 0; s < PrintStepCount; ++s) {
        print.set_started(PrintStep(s));
        print.set_done(PrintStep(s));
    }
}

std::set<OS> invalid_steps(const PrintObject &object)
{
    std::set<OS> out;
    for (size_t s = 0; s < PrintObjectStepCount; ++s)
        if (OS(s) != OS::Reserved && !object.is_step_done(OS(s)))
            out.insert(OS(s));
    return out;
}

} // namespace

TEST(PrintApply, SameModelAndConfigurationTwiceIsUnchanged)
{
    Model model;
    add_box(model);
    ApplyPrint print;
    EXPECT_NE(print.apply(model, base_config()), AS::APPLY_STATUS_UNCHANGED);
    EXPECT_EQ(print.modified_count(), 1);
    ASSERT_EQ(print.objects().size(), 1u);
    ASSERT_EQ(print.print_regions().size(), 1u);
    EXPECT_EQ(print.print_regions().front()->print_region_id(), 0);
    EXPECT_EQ(print.objects().front()->all_regions().size(), 1u);
    EXPECT_TRUE(print.full_print_config().has("wall_loops"));
    EXPECT_TRUE(print.placeholder_parser().config().has("print_preset"));
    EXPECT_DOUBLE_EQ(print.default_region_config().sparse_infill_density.value, 15);
    EXPECT_TRUE(print.objects().front()->slicing_parameters().computed);

    EXPECT_EQ(print.apply(model, base_config()), AS::APPLY_STATUS_UNCHANGED);
    EXPECT_EQ(print.modified_count(), 1);

    mark_all_done(print);
    EXPECT_EQ(print.apply(model, base_config()), AS::APPLY_STATUS_UNCHANGED);
    EXPECT_TRUE(invalid_steps(*print.objects().front()).empty());
    EXPECT_TRUE(print.is_step_done(PrintStep::GCodeExport));
}

TEST(PrintApply, ChangedKeysInvalidateTheirSteps)
{
    struct Case
    {
        const char *name;
        std::function<void(DynamicPrintConfig &)> edit;
        std::set<OS> invalid;
    };
    const std::set<OS> infill_on { OS::PrepareInfill, OS::Infill, OS::Ironing, OS::SimplifyWall, OS::SimplifyInfill };
    std::set<OS> walls_on = infill_on;
    walls_on.insert(OS::Perimeters);
    const Case cases[] = {
        { "density", [](DynamicPrintConfig &c) { c.option<ConfigOptionPercent>("sparse_infill_density")->value = 20; }, infill_on },
        { "density to empty", [](DynamicPrintConfig &c) { c.option<ConfigOptionPercent>("sparse_infill_density")->value = 0; },
          walls_on },
        { "walls", [](DynamicPrintConfig &c) { c.option<ConfigOptionInt>("wall_loops")->value = 5; }, walls_on },
        // New slices also make the lift detection stale.
        { "layer height", [](DynamicPrintConfig &c) { c.option<ConfigOptionFloat>("layer_height")->value = 0.3; },
          { OS::Slice, OS::Perimeters, OS::PrepareInfill, OS::Infill, OS::Ironing, OS::SupportMaterial, OS::SimplifyWall,
            OS::DetectOverhangsForLift, OS::SimplifyInfill } },
        { "seam position", [](DynamicPrintConfig &c) { c.option("seam_position")->setInt(c.option("seam_position")->getInt() == 0 ? 1 : 0); },
          {} },
        { "support", [](DynamicPrintConfig &c) { c.option<ConfigOptionBool>("enable_support")->value = true; },
          { OS::SupportMaterial, OS::SimplifySupportPath } },
        { "z hop type",
          [](DynamicPrintConfig &c) {
              // A filament value, when present, overrides the printer's: change both.
              for (const char *key : { "z_hop_types", "filament_z_hop_types" })
                  if (auto *types = dynamic_cast<ConfigOptionVector<int> *>(c.option(key)))
                      types->values.assign(types->values.size(), zhtSpiral);
          },
          { OS::DetectOverhangsForLift } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        add_box(model);
        ApplyPrint print;
        print.apply(model, base_config());
        mark_all_done(print);
        DynamicPrintConfig changed = base_config();
        c.edit(changed);
        EXPECT_EQ(print.apply(model, changed), AS::APPLY_STATUS_INVALIDATED);
        EXPECT_EQ(invalid_steps(*print.objects().front()), c.invalid);
        EXPECT_FALSE(print.is_step_done(PrintStep::GCodeExport));
        EXPECT_EQ(print.apply(model, changed), AS::APPLY_STATUS_UNCHANGED);
    }
}

TEST(PrintApply, MovingAnInstanceKeepsItsPrintObject)
{
    Model model;
    ModelObject *object = add_box(model);
    ApplyPrint print;
    print.apply(model, base_config());
    mark_all_done(print);
    PrintObject *print_object           = print.objects().front();
    const PrintObjectRegions *regions   = print_object->shared_regions();
    const Point shift                   = print_object->instances().front().shift;

    object->instances.front()->set_offset(Vec3d(70, 50, 0));
    EXPECT_EQ(print.apply(model, base_config()), AS::APPLY_STATUS_INVALIDATED); // the skirt and brim were done
    ASSERT_EQ(print.objects().size(), 1u);
    EXPECT_EQ(print.objects().front(), print_object);
    EXPECT_EQ(print_object->instances().front().shift - shift, Point(coord_t(20000000), coord_t(0)));
    EXPECT_TRUE(invalid_steps(*print_object).empty());
    EXPECT_FALSE(print.is_step_done(PrintStep::SkirtBrim));

    // A turn about Z needs a new print object; the region set survives.
    object->instances.front()->set_rotation(Vec3d(0, 0, M_PI / 2));
    print.apply(model, base_config());
    ASSERT_EQ(print.objects().size(), 1u);
    EXPECT_NE(print.objects().front(), print_object);
    EXPECT_EQ(print.objects().front()->shared_regions(), regions);
    EXPECT_EQ(regions->ref_count, 1u);
}

TEST(PrintApply, InstancesWithOneRotationShareAPrintObject)
{
    Model model;
    ModelObject *object = add_box(model);
    object->add_instance()->set_offset(Vec3d(80, 50, 0));
    ApplyPrint print;
    print.apply(model, base_config());
    ASSERT_EQ(print.objects().size(), 1u);
    EXPECT_EQ(print.objects().front()->instances().size(), 2u);
    EXPECT_EQ(print.num_object_instances(), 2u);

    object->instances.back()->set_rotation(Vec3d(0, 0, M_PI / 4));
    print.apply(model, base_config());
    ASSERT_EQ(print.objects().size(), 2u);
    EXPECT_EQ(print.objects()[0]->shared_regions(), print.objects()[1]->shared_regions());
    EXPECT_EQ(print.objects()[0]->shared_regions()->ref_count, 2u);
    EXPECT_EQ(print.print_regions().size(), 1u);
}

TEST(PrintApply, SkippedInstancesGetNoPrintObject)
{
    Model model;
    ModelObject *hidden = add_box(model);
    hidden->instances.front()->printable = false;
    ModelObject *outside = add_box(model, Vec3d(10, 10, 0));
    outside->instances.front()->print_volume_state = ModelInstanceEPrintVolumeState::PartlyOutside;
    ModelObject *shown = add_box(model, Vec3d(100, 100, 0));
    ApplyPrint print;
    print.apply(model, base_config());
    ASSERT_EQ(print.objects().size(), 1u);
    EXPECT_EQ(print.objects().front()->model_object()->id(), shown->id());

    // Once printable, a kept object gets its print object and its regions.
    hidden->instances.front()->printable = true;
    print.apply(model, base_config());
    ASSERT_EQ(print.objects().size(), 2u);
    EXPECT_EQ(print.objects().front()->model_object()->id(), hidden->id());
    EXPECT_EQ(print.objects().front()->all_regions().size(), 1u);
    EXPECT_EQ(print.print_regions().size(), 2u);
}

TEST(PrintApply, DeletingAnObjectKeepsTheOthersAndRenumbersRegions)
{
    Model model;
    for (int i = 0; i < 3; ++i)
        add_box(model, Vec3d(30. + 30. * i, 50, 0))->config.set("wall_loops", 2 + i);
    ApplyPrint print;
    int cancels = 0;
    print.set_cancel_callback([&cancels]() { ++cancels; });
    print.apply(model, base_config());
    ASSERT_EQ(print.objects().size(), 3u);
    ASSERT_EQ(print.print_regions().size(), 3u);
    mark_all_done(print);
    PrintObject *first = print.objects()[0];
    PrintObject *last  = print.objects()[2];

    cancels = 0;
    model.delete_object(size_t(1));
    EXPECT_EQ(print.apply(model, base_config()), AS::APPLY_STATUS_INVALIDATED);
    EXPECT_GE(cancels, 1);
    ASSERT_EQ(print.objects().size(), 2u);
    EXPECT_EQ(print.objects()[0], first);
    EXPECT_EQ(print.objects()[1], last);
    EXPECT_TRUE(invalid_steps(*last).empty());
    ASSERT_EQ(print.print_regions().size(), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(print.print_regions()[size_t(i)]->print_region_id(), i);
    EXPECT_EQ(print.print_regions()[1]->config().wall_loops.value, 4);
}

TEST(PrintApply, AppendedObjectLeavesExistingObjectsComputed)
{
    Model model;
    add_box(model);
    ApplyPrint print;
    print.apply(model, base_config());
    mark_all_done(print);
    PrintObject *first = print.objects().front();

    add_box(model, Vec3d(100, 100, 0));
    EXPECT_NE(print.apply(model, base_config()), AS::APPLY_STATUS_UNCHANGED);
    ASSERT_EQ(print.objects().size(), 2u);
    EXPECT_EQ(print.objects().front(), first);
    EXPECT_TRUE(invalid_steps(*first).empty());
    EXPECT_FALSE(print.is_step_done(PrintStep::GCodeExport));
    EXPECT_EQ(print.print_regions().size(), 2u);
}

TEST(PrintApply, AnotherModelReplacesEverything)
{
    Model model;
    add_box(model);
    ApplyPrint print;
    print.apply(model, base_config());
    PrintObject *first = print.objects().front();
    Model other;
    add_box(other);
    add_box(other, Vec3d(100, 100, 0));
    EXPECT_NE(print.apply(other, base_config()), AS::APPLY_STATUS_UNCHANGED);
    ASSERT_EQ(print.objects().size(), 2u);
    EXPECT_NE(print.objects().front(), first);
    EXPECT_EQ(print.model().id(), other.id());
    EXPECT_EQ(print.model().objects.size(), 2u);
}

TEST(PrintApply, SupportEnforcerChangeOnlyInvalidatesSupport)
{
    Model model;
    ModelObject *object = add_box(model);
    ModelVolume *enforcer = object->add_volume(box_mesh(4, 4, 4), ModelVolumeType::SupportEnforcer);
    ApplyPrint print;
    print.apply(model, base_config());
    mark_all_done(print);
    const PrintObjectRegions *regions   = print.objects().front()->shared_regions();
    const ModelVolume *copy_of_enforcer = print.model().objects.front()->volumes.back().get();

    enforcer->set_type(ModelVolumeType::SupportBlocker);
    EXPECT_EQ(print.apply(model, base_config()), AS::APPLY_STATUS_INVALIDATED);
    ASSERT_EQ(print.objects().size(), 1u);
    EXPECT_EQ(print.objects().front()->shared_regions(), regions);
    EXPECT_EQ(invalid_steps(*print.objects().front()), (std::set<OS> { OS::SupportMaterial, OS::SimplifySupportPath }));
    const ModelVolume *copy_now = print.model().objects.front()->volumes.back().get();
    EXPECT_EQ(copy_now, copy_of_enforcer);
    EXPECT_TRUE(copy_now->is_support_blocker());
}

TEST(PrintApply, ConfigurationDiffNoticesKeysOnlyStored)
{
    Model model;
    add_box(model);
    ApplyPrint print;
    print.apply(model, base_config());
    mark_all_done(print);
    DynamicPrintConfig smaller = base_config();
    ASSERT_TRUE(smaller.erase("machine_start_gcode"));
    EXPECT_EQ(print.apply(model, smaller), AS::APPLY_STATUS_INVALIDATED);
    EXPECT_FALSE(print.full_print_config().has("machine_start_gcode"));
    EXPECT_FALSE(print.is_step_done(PrintStep::GCodeExport));
    EXPECT_TRUE(print.is_step_done(PrintStep::WipeTower));
    EXPECT_EQ(print.apply(model, smaller), AS::APPLY_STATUS_UNCHANGED);
}

TEST(PrintApply, RefusedConfigurationKeepsThePrint)
{
    Model model;
    add_box(model);
    ApplyPrint print;
    print.apply(model, base_config());
    const int modified = print.modified_count();

    model.objects.front()->config.set_key_value("seam_slope_type", new ConfigOptionEnum<SeamScarfType>(SeamScarfType(1)));
    DynamicPrintConfig config = base_config();
    config.option<ConfigOptionBool>("enable_support")->value = true;
    ASSERT_TRUE(config.erase("has_scarf_joint_seam"));
    EXPECT_THROW(print.apply(model, config), UnknownOptionException);
    EXPECT_FALSE(print.is_support_used());
    EXPECT_EQ(print.modified_count(), modified);
    EXPECT_FALSE(print.full_print_config().option<ConfigOptionBool>("enable_support")->value);

    // With the key present the scarf seam is noticed.
    config = base_config();
    print.apply(model, config);
    EXPECT_TRUE(print.full_print_config().option<ConfigOptionBool>("has_scarf_joint_seam")->value);
}

TEST(PrintApply, WipeTowerPositionCountsOnlyAtThePrintsPlate)
{
    Model model;
    add_box(model);
    ApplyPrint print;
    print.set_plate_index(0);
    DynamicPrintConfig config = base_config();
    config.option<ConfigOptionFloats>("wipe_tower_x")->values = { 100., 50. };
    print.apply(model, config);

    config.option<ConfigOptionFloats>("wipe_tower_x")->values = { 100., 60. };
    EXPECT_EQ(print.apply(model, config), AS::APPLY_STATUS_UNCHANGED);
    config.option<ConfigOptionFloats>("wipe_tower_x")->values = { 100.000001, 60. };
    EXPECT_EQ(print.apply(model, config), AS::APPLY_STATUS_UNCHANGED);
    config.option<ConfigOptionFloats>("wipe_tower_x")->values = { 120., 60. };
    EXPECT_NE(print.apply(model, config), AS::APPLY_STATUS_UNCHANGED);
}

TEST(PrintApply, CustomGCodeWithOneFilamentInvalidatesOnlyTheExport)
{
    Model model;
    add_box(model);
    ApplyPrint print;
    print.apply(model, base_config());
    mark_all_done(print);
    CustomGCode::Item pause;
    pause.print_z = 2.;
    pause.type    = CustomGCode::PausePrint;
    model.custom_gcode_per_plate[model.current_plate_index].gcodes.push_back(pause);
    EXPECT_EQ(print.apply(model, base_config()), AS::APPLY_STATUS_INVALIDATED);
    EXPECT_FALSE(print.is_step_done(PrintStep::GCodeExport));
    EXPECT_TRUE(print.is_step_done(PrintStep::WipeTower));
    EXPECT_TRUE(invalid_steps(*print.objects().front()).empty());
    EXPECT_EQ(print.model().custom_gcode_per_plate.at(model.current_plate_index).gcodes.size(), 1u);
}

TEST(PrintApply, RegionFilamentsFollowTheFilamentCount)
{
    Model model;
    add_box(model)->config.set("wall_filament", 3);
    ApplyPrint print;
    print.apply(model, with_filaments(2));
    ASSERT_EQ(print.print_regions().size(), 1u);
    EXPECT_EQ(print.print_regions().front()->config().wall_filament.value, 1); // past the count
    mark_all_done(print);

    print.apply(model, with_filaments(3));
    ASSERT_EQ(print.print_regions().size(), 1u);
    EXPECT_EQ(print.print_regions().front()->config().wall_filament.value, 3);
    EXPECT_TRUE(invalid_steps(*print.objects().front()).count(OS::Perimeters));
}

TEST(PrintApply, ModifierChangeVerifiesRegionsInPlace)
{
    Model model;
    ModelObject *object = add_box(model);
    ModelVolume *modifier = object->add_volume(box_mesh(4, 4, 4), ModelVolumeType::ModifierPart);
    modifier->config.set_key_value("sparse_infill_density", new ConfigOptionPercent(50.));
    ApplyPrint print;
    print.apply(model, base_config());
    ASSERT_EQ(print.print_regions().size(), 2u);
    mark_all_done(print);
    PrintObject *print_object = print.objects().front();
    const PrintRegion *modified_region = print.print_regions()[1];
    const uint64_t hash = modified_region->config_hash();

    modifier->config.set_key_value("sparse_infill_density", new ConfigOptionPercent(60.));
    EXPECT_EQ(print.apply(model, base_config()), AS::APPLY_STATUS_INVALIDATED);
    ASSERT_EQ(print.objects().front(), print_object);
    ASSERT_EQ(print.print_regions().size(), 2u);
    EXPECT_EQ(print.print_regions()[1], modified_region);
    EXPECT_DOUBLE_EQ(modified_region->config().sparse_infill_density.value, 60);
    EXPECT_NE(modified_region->config_hash(), hash);
    EXPECT_FALSE(print_object->is_step_done(OS::PrepareInfill));
    EXPECT_TRUE(print_object->is_step_done(OS::Perimeters));
}

TEST(PrintApply, CancelCallbackOnlySignalsWhileStepsRunElsewhere)
{
    Model model;
    add_box(model);
    add_box(model, Vec3d(100, 100, 0));
    ApplyPrint print;
    std::atomic<int> cancels { 0 };
    print.set_cancel_callback([&cancels]() { cancels.fetch_add(1, std::memory_order_relaxed); });
    DynamicPrintConfig configs[2] = { base_config(), base_config() };
    configs[1].option<ConfigOptionPercent>("sparse_infill_density")->value = 25;
    print.apply(model, configs[0]);
    // Region changes keep the print objects, so the worker's list stays valid.
    const std::vector<PrintObject *> objects = print.objects();
    std::atomic<bool> stop { false };
    std::thread worker([&]() {
        auto started = &ObjectAccess::set_started;
        auto done    = &ObjectAccess::set_done;
        while (!stop.load())
            for (PrintObject *object : objects)
                for (OS step : { OS::PrepareInfill, OS::Infill })
                    if ((object->*started)(step))
                        (object->*done)(step);
    });
    for (int i = 1; i <= 200; ++i)
        EXPECT_NE(print.apply(model, configs[i % 2]), AS::APPLY_STATUS_UNCHANGED);
    stop.store(true);
    worker.join();
    EXPECT_EQ(print.objects(), objects);
    EXPECT_GT(cancels.load(), 0);
}

TEST(PrintRegion, ObjectExtrudersOfARegionClampToTheFilamentCount)
{
    Model model;
    add_box(model)->config.set("sparse_infill_filament", 4);
    ApplyPrint print;
    print.apply(model, with_filaments(3));
    ASSERT_EQ(print.print_regions().size(), 1u);
    const PrintRegion &region = *print.print_regions().front();
    // Past the count: 1 in the region settings, then index 0.
    EXPECT_EQ(region.config().sparse_infill_filament.value, 1);
    PrintRegionConfig raw = region.config();
    raw.sparse_infill_filament.value = 4;
    PrintRegion unclamped(raw);
    std::vector<unsigned int> member, plain;
    unclamped.collect_object_printing_extruders(print, member);
    PrintRegion::collect_object_printing_extruders(print.config(), raw, false, plain);
    EXPECT_NE(std::find(member.begin(), member.end(), 2u), member.end());
    EXPECT_EQ(std::find(plain.begin(), plain.end(), 2u), plain.end());
    EXPECT_EQ(print.objects().front()->object_extruders(), (std::vector<unsigned int> { 0 }));
}

TEST(PrintApply, GeometryChangesRebuildPrintObjectsOnTheSameRegionSet)
{
    Model model;
    ModelObject *object = add_box(model);
    object->layer_config_ranges[{ 2., 5. }].set("layer_height", 0.1);
    ApplyPrint print;
    print.apply(model, base_config());
    PrintObject *first                = print.objects().front();
    const PrintObjectRegions *regions = first->shared_regions();
    ASSERT_EQ(regions->layer_ranges.size(), 3u);

    // Range bounds within 1e-4 count as the same ranges.
    t_layer_config_ranges moved_ranges;
    moved_ranges[{ 2.00005, 5. }].set("layer_height", 0.1);
    object->layer_config_ranges = moved_ranges;
    print.apply(model, base_config());
    EXPECT_EQ(print.objects().front(), first);

    // A new layer height profile rebuilds the print object; the region set
    // instance and its ranges stay.
    object->layer_height_profile.set({ 0., 0.2, 10., 0.2 });
    EXPECT_NE(print.apply(model, base_config()), AS::APPLY_STATUS_UNCHANGED);
    ASSERT_EQ(print.objects().size(), 1u);
    EXPECT_NE(print.objects().front(), first);
    EXPECT_EQ(print.objects().front()->shared_regions(), regions);
    EXPECT_EQ(regions->layer_ranges.size(), 3u);
    EXPECT_EQ(print.objects().front()->all_regions().size(), regions->all_regions.size());

    // A new origin clears the set and builds it again.
    first = print.objects().front();
    object->origin_translation = Vec3d(1., 0., 0.);
    print.apply(model, base_config());
    EXPECT_NE(print.objects().front(), first);
    EXPECT_EQ(print.objects().front()->shared_regions()->layer_ranges.size(), 3u);
    EXPECT_EQ(print.print_regions().size(), print.objects().front()->all_regions().size());
}

TEST(PrintApply, ScarfSeamOfAModifierCounts)
{
    Model model;
    ModelObject *object = add_box(model);
    object->config.set_key_value("seam_slope_type", new ConfigOptionEnum<SeamScarfType>(SeamScarfType(0)));
    ModelVolume *modifier = object->add_volume(box_mesh(4, 4, 4), ModelVolumeType::ModifierPart);
    ApplyPrint print;
    print.apply(model, base_config());
    EXPECT_FALSE(print.full_print_config().option<ConfigOptionBool>("has_scarf_joint_seam")->value);
    modifier->config.set_key_value("seam_slope_type", new ConfigOptionEnum<SeamScarfType>(SeamScarfType(1)));
    print.apply(model, base_config());
    EXPECT_TRUE(print.full_print_config().option<ConfigOptionBool>("has_scarf_joint_seam")->value);
}

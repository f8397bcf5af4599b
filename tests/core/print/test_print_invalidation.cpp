#include "PrintFixture.hpp"

#include "core/print/PrintInvalidation.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

using PS = PrintStep;
using OS = PrintObjectStep;

// A print with `objects` objects whose every step is done.
struct DonePrint
{
    FixturePrint print;
    std::vector<FixtureObject *> objects;
    int cancels = 0;

    explicit DonePrint(size_t num_objects)
    {
        for (size_t i = 0; i < num_objects; ++i) {
            auto *object = new FixtureObject(&print);
            print.m_objects.push_back(object);
            objects.push_back(object);
        }
        for (size_t s = 0; s < PrintStepCount; ++s)
            if (PS(s) != PS::Reserved) {
                print.set_started(PS(s));
                print.set_done(PS(s));
            }
        for (FixtureObject *object : objects)
            for (size_t s = 0; s < PrintObjectStepCount; ++s)
                if (OS(s) != OS::Reserved) {
                    object->set_started(OS(s));
                    object->set_done(OS(s));
                }
        print.set_cancel_callback([this]() { ++cancels; });
    }

    bool apply(const std::vector<std::string> &keys)
    {
        std::scoped_lock lock(print.state_mutex());
        return print.invalidate_state_by_config_options(print.config(), keys);
    }
    std::set<PS> invalid_print_steps() const
    {
        std::set<PS> out;
        for (size_t s = 0; s < PrintStepCount; ++s)
            if (PS(s) != PS::Reserved && !print.is_step_done(PS(s)))
                out.insert(PS(s));
        return out;
    }
    std::set<OS> invalid_object_steps(size_t idx = 0) const
    {
        std::set<OS> out;
        for (size_t s = 0; s < PrintObjectStepCount; ++s)
            if (OS(s) != OS::Reserved && !objects[idx]->is_step_done(OS(s)))
                out.insert(OS(s));
        return out;
    }
};

} // namespace

TEST(PrintInvalidation, KeyTableHoldsEachKeyOnce)
{
    const std::vector<std::string_view> keys = print_config_invalidation_keys();
    EXPECT_EQ(keys.size(), 219u);
    EXPECT_EQ(std::set<std::string_view>(keys.begin(), keys.end()).size(), keys.size());
    for (std::string_view key : keys)
        EXPECT_NE(print_config_key_steps(key), nullptr) << key;
    EXPECT_EQ(print_config_key_steps("a_key_added_later"), nullptr);
}

TEST(PrintInvalidation, KeysToStepsTable)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> keys;
        std::set<PS> print_steps;
        std::set<OS> object_steps;
    };
    const std::set<OS> walls_and_after = { OS::Perimeters, OS::CurledExtrusions, OS::PrepareInfill, OS::Infill, OS::Ironing,
                                           OS::Support, OS::SimplifyWalls, OS::SimplifySupport, OS::SimplifyInfill };
    const std::set<OS> slice_and_after = { OS::Slice, OS::Perimeters, OS::PrepareInfill, OS::Infill, OS::Ironing,
                                           OS::Support, OS::SimplifyWalls, OS::SimplifyInfill };
    const Case cases[] = {
        { "G-code only", { "chamber_temperature" }, { PS::GCodeExport }, {} },
        { "skirt", { "skirt_loops" }, { PS::SkirtBrim, PS::GCodeExport }, {} },
        { "two skirt keys", { "skirt_loops", "skirt_distance" }, { PS::SkirtBrim, PS::GCodeExport }, {} },
        { "wipe tower", { "prime_tower_width" }, { PS::WipeTower, PS::SkirtBrim, PS::GCodeExport }, {} },
        { "support filament", { "filament_soluble" }, { PS::WipeTower, PS::SkirtBrim, PS::GCodeExport }, { OS::Support, OS::SimplifySupport } },
        { "walls", { "wall_sequence" }, { PS::WipeTower, PS::SkirtBrim, PS::GCodeExport }, walls_and_after },
        { "slicing", { "resolution" }, { PS::WipeTower, PS::SkirtBrim, PS::GCodeExport }, slice_and_after },
        { "lift", { "z_hop_types" }, { PS::WipeTower, PS::GCodeExport }, { OS::OverhangsForLift } },
        { "unknown key", { "a_key_added_later" }, { PS::WipeTower, PS::SkirtBrim, PS::GCodeExport }, {} },
        { "unknown key with nozzle", { "a_key_added_later", "nozzle_diameter" }, { PS::WipeTower, PS::SkirtBrim, PS::GCodeExport }, slice_and_after },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DonePrint p(2);
        EXPECT_TRUE(p.apply(c.keys));
        EXPECT_EQ(p.invalid_print_steps(), c.print_steps);
        EXPECT_EQ(p.invalid_object_steps(0), c.object_steps);
        EXPECT_EQ(p.invalid_object_steps(1), c.object_steps);
        EXPECT_GE(p.cancels, 1);
        // Applying the same keys again changes nothing more.
        p.cancels = 0;
        const bool again = p.apply(c.keys);
        EXPECT_FALSE(again);
        EXPECT_EQ(p.cancels, 0);
    }
}

TEST(PrintInvalidation, EmptyListsAndPrintsWithoutObjects)
{
    DonePrint p(1);
    EXPECT_FALSE(p.apply({}));
    EXPECT_EQ(p.cancels, 0);
    EXPECT_TRUE(p.invalid_print_steps().empty());

    DonePrint none(0);
    EXPECT_FALSE(none.apply({ "z_hop_types" }));
    EXPECT_TRUE(none.invalid_print_steps().empty());
    EXPECT_FALSE(none.print.is_step_done(OS::Slice)); // no objects: never done
    EXPECT_TRUE(p.print.is_step_done(OS::Slice));
}

TEST(PrintInvalidation, ObjectStepDependencies)
{
    struct Case
    {
        OS step;
        std::set<OS> objects;
        std::set<PS> prints;
        bool resets_slicing;
    };
    const Case cases[] = {
        { OS::Slice, { OS::Slice, OS::Perimeters, OS::PrepareInfill, OS::Infill, OS::Ironing, OS::Support, OS::SimplifyWalls, OS::SimplifyInfill },
          { PS::WipeTower, PS::SkirtBrim, PS::GCodeExport }, true },
        { OS::PrepareInfill, { OS::PrepareInfill, OS::Infill, OS::Ironing, OS::SimplifyWalls, OS::SimplifyInfill }, { PS::WipeTower, PS::GCodeExport }, false },
        { OS::Support, { OS::Support, OS::SimplifySupport }, { PS::WipeTower, PS::SkirtBrim, PS::GCodeExport }, true },
        { OS::Ironing, { OS::Ironing }, { PS::WipeTower, PS::GCodeExport }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.step));
        DonePrint p(1);
        p.objects[0]->m_slicing_params.computed = true;
        {
            std::scoped_lock lock(p.print.state_mutex());
            EXPECT_TRUE(p.objects[0]->invalidate_step(c.step));
        }
        EXPECT_EQ(p.invalid_object_steps(), c.objects);
        EXPECT_EQ(p.invalid_print_steps(), c.prints);
        EXPECT_EQ(p.objects[0]->slicing_parameters().computed, !c.resets_slicing);
    }
}

TEST(PrintInvalidation, ClearInvalidatesAndCancelsOnlyOnChange)
{
    DonePrint fresh(0);
    fresh.print.clear();
    EXPECT_EQ(fresh.invalid_print_steps().size(), 3u);
    EXPECT_EQ(fresh.cancels, 1);
    fresh.cancels = 0;
    fresh.print.clear();
    EXPECT_EQ(fresh.cancels, 0);

    DonePrint p(2);
    p.print.clear();
    EXPECT_TRUE(p.print.empty());
    EXPECT_TRUE(p.print.print_object_ids().empty());
}

TEST(PrintRegion, ConfigHashFollowsValues)
{
    PrintRegionConfig a, b;
    EXPECT_EQ(PrintRegion(a).config_hash(), PrintRegion(b).config_hash());
    a.bridge_angle.value = 0.;
    b.bridge_angle.value = -0.;
    EXPECT_EQ(PrintRegion(a).config_hash(), PrintRegion(b).config_hash()); // both zeros hash alike
    a.outer_wall_line_width.value = 50;
    a.outer_wall_line_width.percent = false;
    b.outer_wall_line_width.value = 50;
    b.outer_wall_line_width.percent = true;
    EXPECT_NE(PrintRegion(a).config_hash(), PrintRegion(b).config_hash());
    b = a;
    b.wall_loops.value = a.wall_loops.value + 1;
    EXPECT_NE(PrintRegion(a).config_hash(), PrintRegion(b).config_hash());

    PrintRegion region(a);
    EXPECT_EQ(region.print_region_id(), -1);
    EXPECT_EQ(region.print_object_region_id(), -1);
    EXPECT_EQ(print_region_ref_cnt(region), 0);
    print_region_ref_inc(region);
    print_region_ref_inc(region);
    EXPECT_EQ(print_region_ref_cnt(region), 2);
    print_region_ref_reset(region);
    EXPECT_EQ(print_region_ref_cnt(region), 0);
}

TEST(PrintRegion, ExtrudersOfRoles)
{
    PrintConfig print_config;
    print_config.filament_diameter.values = { 1.75, 1.75, 1.75 };
    PrintRegionConfig config;
    config.wall_loops.value = 2;
    config.wall_filament.value = 0;
    config.sparse_infill_density.value = 20;
    config.sparse_infill_filament.value = 3;
    config.top_shell_layers.value = 0;
    config.bottom_shell_layers.value = 0;
    config.solid_infill_filament.value = 9;
    std::vector<unsigned int> out;
    PrintRegion::collect_object_printing_extruders(print_config, config, false, out);
    EXPECT_EQ(out, (std::vector<unsigned int>{ 0, 2 }));
    config.bottom_shell_layers.value = 1; // solid filament 9 of 3 filaments: 0
    config.wall_loops.value = 0;
    out.clear();
    PrintRegion::collect_object_printing_extruders(print_config, config, true, out);
    EXPECT_EQ(out, (std::vector<unsigned int>{ 0, 2, 0 }));

    const PrintRegion region(config);
    EXPECT_EQ(region.extruder(frOuterWall), 0u);
    EXPECT_EQ(region.extruder(frSparseInfill), 3u);
    EXPECT_EQ(region.extruder(frTopSurface), 9u);
    EXPECT_THROW(region.extruder(frSupport), InvalidArgument);
}

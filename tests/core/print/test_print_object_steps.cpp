// Step states of a print object: what falls with each step, what each changed
// key invalidates, and how the step operations start, report, cancel and
// finish on hand-built layers.

#include "PrintFixture.hpp"

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/print/ExtrusionEntity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

using OS = PrintObjectStep;
using PS = PrintStep;

constexpr OS kObjectSteps[] = { OS::Slice,          OS::Perimeters,          OS::EstimateCurledExtrusions,
                                OS::PrepareInfill,  OS::Infill,              OS::Ironing,
                                OS::SupportMaterial, OS::SimplifyWall,       OS::SimplifySupportPath,
                                OS::DetectOverhangsForLift, OS::SimplifyInfill };
constexpr PS kPrintSteps[] = { PS::WipeTower, PS::SkirtBrim, PS::GCodeExport };

struct StepsFixture : PrintFixture
{
    std::vector<PrintBase::SlicingStatus> reports;

    StepsFixture()
    {
        print.set_status_callback([this](const PrintBase::SlicingStatus &s) { reports.push_back(s); });
    }

    void mark_done(OS step)
    {
        object->set_started(step);
        object->set_done(step);
    }
    void mark_all_done()
    {
        for (OS step : kObjectSteps)
            mark_done(step);
        for (PS step : kPrintSteps) {
            print.set_started(step);
            print.set_done(step);
        }
    }
    std::set<OS> invalid_object_steps() const
    {
        std::set<OS> out;
        for (OS step : kObjectSteps)
            if (object->step_state_with_timestamp(step).invalid())
                out.insert(step);
        return out;
    }
    std::set<PS> invalid_print_steps() const
    {
        std::set<PS> out;
        for (PS step : kPrintSteps)
            if (print.step_state_with_timestamp(step).invalid())
                out.insert(step);
        return out;
    }
    bool invalidate(OS step)
    {
        std::scoped_lock lock(print.state_mutex());
        return object->invalidate_step(step);
    }
    bool invalidate_keys(const DynamicPrintConfig &old_config, const DynamicPrintConfig &new_config,
                         const std::vector<std::string> &keys)
    {
        std::scoped_lock lock(print.state_mutex());
        return object->invalidate_state_by_config_options(old_config, new_config, keys);
    }
    std::vector<int> percents() const
    {
        std::vector<int> out;
        for (const auto &r : reports)
            if (r.percent >= 0)
                out.push_back(r.percent);
        return out;
    }
};

} // namespace

TEST(PrintObjectSteps, ChangedKeysInvalidateTheirSteps)
{
    const std::set<OS> from_prepare = { OS::PrepareInfill, OS::Infill, OS::Ironing, OS::SimplifyWall, OS::SimplifyInfill };
    std::set<OS> from_perimeters = from_prepare;
    from_perimeters.insert(OS::Perimeters);
    std::set<OS> from_slice = from_perimeters;
    from_slice.insert({ OS::Slice, OS::SupportMaterial, OS::DetectOverhangsForLift });
    std::set<OS> all_steps(std::begin(kObjectSteps), std::end(kObjectSteps));

    struct Case
    {
        std::string key, old_value, new_value;
        double support_top_z_distance;
        std::set<OS> objects;
        std::set<PS> prints; // print steps invalidated
    };
    const std::set<PS> export_only = { PS::GCodeExport };
    const std::set<PS> tower_export = { PS::WipeTower, PS::GCodeExport };
    const std::set<PS> all_print = { PS::WipeTower, PS::SkirtBrim, PS::GCodeExport };
    const std::vector<Case> cases = {
        { "sparse_infill_density", "15%", "20%", 0.2, from_prepare, tower_export },
        { "sparse_infill_density", "0%", "15%", 0.2, from_perimeters, all_print },
        { "sparse_infill_density", "100%", "90%", 0.2, from_perimeters, all_print },
        { "brim_type", "auto_brim", "outer_only", 0.2,
          [&] { auto s = from_perimeters; s.insert({ OS::SupportMaterial, OS::SimplifySupportPath }); return s; }(), all_print },
        { "brim_type", "auto_brim", "brim_ears", 0.2, { OS::SupportMaterial, OS::SimplifySupportPath }, all_print },
        { "enable_support", "0", "1", 0., [&] { auto s = from_slice; s.insert(OS::SimplifySupportPath); return s; }(), all_print },
        { "enable_support", "0", "1", 0.2, { OS::SupportMaterial, OS::SimplifySupportPath }, all_print },
        { "bridge_flow", "1", "0.9", 0., {}, {} },
        { "bridge_flow", "1", "0.9", 0.2,
          [&] { auto s = from_perimeters; s.insert({ OS::SupportMaterial, OS::SimplifySupportPath }); return s; }(), all_print },
        { "seam_position", "aligned", "nearest", 0.2, {}, export_only },
        { "flush_into_support", "1", "0", 0.2, {}, tower_export },
        { "top_surface_pattern", "monotonic", "monotonicline", 0.2, { OS::Infill, OS::Ironing, OS::SimplifyInfill }, all_print },
        { "wall_loops", "2", "3", 0.2, from_perimeters, all_print },
        { "layer_height", "0.2", "0.3", 0.2, from_slice, all_print },
        { "nozzle_diameter", "0.4", "0.6", 0.2, all_steps, all_print },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key + " " + c.old_value + " -> " + c.new_value);
        StepsFixture f;
        f.mark_all_done();
        f.object->m_config.support_top_z_distance.value = c.support_top_z_distance;
        DynamicPrintConfig old_config, new_config;
        old_config.set_deserialize_strict(c.key, c.old_value);
        new_config.set_deserialize_strict(c.key, c.new_value);
        const bool any = f.invalidate_keys(old_config, new_config, { c.key });
        EXPECT_EQ(f.invalid_object_steps(), c.objects);
        EXPECT_EQ(f.invalid_print_steps(), c.prints);
        EXPECT_EQ(any, !c.objects.empty() || !c.prints.empty());
    }

    StepsFixture f;
    f.mark_all_done();
    EXPECT_FALSE(f.invalidate_keys(DynamicPrintConfig(), DynamicPrintConfig(), {}));
    EXPECT_TRUE(f.invalid_object_steps().empty());
    // Two keys of one rule and one of another: each step falls once.
    EXPECT_TRUE(f.invalidate_keys(DynamicPrintConfig(), DynamicPrintConfig(), { "wall_loops", "seam_gap", "infill_anchor" }));
    EXPECT_EQ(f.invalid_object_steps(), from_perimeters);
}

TEST(PrintObjectSteps, WallsRestoreUntypedSlicesAndReport)
{
    StepsFixture f;
    f.add_region();
    for (int i = 0; i < 3; ++i) {
        Layer *layer = f.add_layer(0.2 * (i + 1), 0.2);
        set_slices(layer->get_region(0), { square_mm(0, 0, 10) });
        layer->make_slices();
        layer->backup_untyped_slices();
    }
    f.mark_done(OS::Slice);
    // Typed slices, as fill preparation leaves them.
    f.object->detect_surfaces_type();
    ASSERT_TRUE(f.object->slices_typed());
    ASSERT_EQ(f.object->get_layer(0)->get_region(0)->slices.surfaces.front().surface_type, SurfaceType::Bottom);

    f.object->make_perimeters();
    EXPECT_TRUE(f.object->is_step_done(OS::Perimeters));
    EXPECT_FALSE(f.object->slices_typed());
    for (const Layer *layer : f.object->layers()) {
        EXPECT_FALSE(layer->get_region(0)->perimeters.empty());
        for (const Surface &s : layer->get_region(0)->slices)
            EXPECT_EQ(s.surface_type, SurfaceType::Internal);
    }
    EXPECT_EQ(f.percents(), std::vector<int>{ 15 });

    // A done step does nothing.
    f.reports.clear();
    f.object->make_perimeters();
    EXPECT_TRUE(f.reports.empty());
}

TEST(PrintObjectSteps, CancelLeavesTheStepStartedAndTheNextRunRepeatsIt)
{
    StepsFixture f;
    f.add_region();
    for (int i = 0; i < 4; ++i) {
        Layer *layer = f.add_layer(0.2 * (i + 1), 0.2);
        set_slices(layer->get_region(0), { square_mm(0, 0, 10) });
        layer->make_slices();
    }
    f.mark_done(OS::Slice);
    // The user cancels as soon as the walls start.
    f.print.set_status_callback([&](const PrintBase::SlicingStatus &) { f.print.cancel(); });
    EXPECT_THROW(f.object->make_perimeters(), CanceledException);
    EXPECT_TRUE(f.object->step_state_with_timestamp(OS::Perimeters).started());

    // A cancelled print refuses to start a step at all.
    EXPECT_THROW(f.object->detect_overhangs_for_lift(), CanceledException);
    EXPECT_TRUE(f.object->step_state_with_timestamp(OS::DetectOverhangsForLift).invalid());

    f.print.restart();
    f.print.set_status_callback(nullptr);
    f.object->make_perimeters();
    EXPECT_TRUE(f.object->is_step_done(OS::Perimeters));
}

TEST(PrintObjectSteps, OverhangsForLiftStartAboveTheFirstObjectLayer)
{
    StepsFixture f;
    f.add_region();
    // Raft layers are support layers: they do not shift the object's layers.
    f.object->m_slicing_params.raft_base_layers      = 2;
    f.object->m_slicing_params.raft_interface_layers = 1;
    const ExPolygons footprints[] = { { square_mm(0, 0, 10) }, { square_mm(0, 0, 10) }, { square_mm(0, 0, 20) },
                                      { square_mm(0, 0, 20) }, { square_mm(0, 0, 10) } };
    for (const ExPolygons &footprint : footprints) {
        Layer *layer = f.add_layer(0.2 * double(f.object->layer_count() + 1), 0.2);
        set_slices(layer->get_region(0), footprint);
        layer->make_slices();
        layer->overhang_polygons = { square_mm(50, 50, 1) }; // stale
    }
    f.object->detect_overhangs_for_lift();
    EXPECT_TRUE(f.object->is_step_done(OS::DetectOverhangsForLift));
    EXPECT_EQ(f.percents(), std::vector<int>{ 71 });

    const auto &layers = f.object->layers();
    EXPECT_TRUE(layers[0]->overhang_polygons.empty());
    EXPECT_TRUE(layers[1]->overhang_polygons.empty());
    EXPECT_FALSE(layers[1]->overhang_bbox.defined);
    // Layer 2 overhangs its 10 mm base: 20 x 20 minus the base grown by
    // 0.3 line widths.
    const double w = 0.45, grown = 10 + 0.3 * w;
    EXPECT_NEAR(total_area(layers[2]->overhang_polygons) * SCALING_FACTOR * SCALING_FACTOR, 400 - grown * grown, 0.05);
    EXPECT_TRUE(layers[2]->overhang_bbox.defined);
    EXPECT_TRUE(layers[3]->overhang_polygons.empty());
    EXPECT_TRUE(layers[4]->overhang_polygons.empty());
}

TEST(PrintObjectSteps, CurledEstimateStaysStartedAndDropsStaleLines)
{
    StepsFixture f;
    const PrintRegion *region = f.add_region([](PrintRegionConfig &c) { c.enable_overhang_speed.value = false; });
    f.print.m_print_regions.push_back(const_cast<PrintRegion *>(region));
    Layer *layer = f.add_layer();
    layer->curled_lines.push_back({ Point(0, 0), Point(1000, 0), 0.1f });

    f.object->estimate_curled_extrusions();
    EXPECT_TRUE(layer->curled_lines.empty());
    EXPECT_TRUE(f.object->step_state_with_timestamp(OS::EstimateCurledExtrusions).started());
    // Started, not done: the next run starts it again.
    f.object->estimate_curled_extrusions();
    EXPECT_TRUE(f.object->step_state_with_timestamp(OS::EstimateCurledExtrusions).started());

    // With slowing down for overhangs on, the missing estimator is an error,
    // not a print without it.
    StepsFixture g;
    g.print.m_print_regions.push_back(const_cast<PrintRegion *>(g.add_region()));
    g.add_layer();
    EXPECT_THROW(g.object->estimate_curled_extrusions(), RuntimeError);
}

TEST(PrintObjectSteps, InfillRunsOnlyWhatIsInvalid)
{
    StepsFixture f;
    f.add_region();
    f.add_layer();
    for (OS step : { OS::Slice, OS::Perimeters, OS::PrepareInfill, OS::Infill })
        f.mark_done(step);
    f.object->infill();
    EXPECT_TRUE(f.reports.empty());

    // Infill alone invalidated: fill preparation returns at once.
    f.invalidate(OS::Infill);
    f.object->infill();
    EXPECT_EQ(f.percents(), std::vector<int>{ 35 });
    EXPECT_TRUE(f.object->is_step_done(OS::Infill));
}

TEST(PrintObjectSteps, SimplificationRunsEachInvalidPart)
{
    StepsFixture f;
    f.add_region();
    Layer *layer = f.add_layer();
    ExtrusionPath path(ExtrusionRole::OuterWall, 0.01, 0.45f, 0.2f);
    path.polyline.points = { Point(0, 0), Point(1000000, 1), Point(2000000, 0) };
    layer->get_region(0)->fills.append(path);
    layer->get_region(0)->perimeters.append(path);
    f.mark_done(OS::SimplifyWall);

    f.object->simplify_extrusion_path();
    for (OS step : { OS::SimplifyWall, OS::SimplifyInfill, OS::SimplifySupportPath })
        EXPECT_TRUE(f.object->is_step_done(step));
    // Only the fills were simplified: the wall step was done already.
    auto points = [](const ExtrusionEntityCollection &c) {
        return static_cast<const ExtrusionPath *>(c.entities.front())->polyline.points.size();
    };
    EXPECT_EQ(points(layer->get_region(0)->perimeters), 3u);
    EXPECT_EQ(points(layer->get_region(0)->fills), 2u);
    EXPECT_EQ(f.percents(), std::vector<int>{ 75 });
}

TEST(PrintObjectSteps, MissingMachineryFailsTheStep)
{
    {
        StepsFixture f;
        f.add_region([](PrintRegionConfig &c) { c.ironing_type.value = itTopSurfaces; });
        f.add_layer();
        EXPECT_THROW(f.object->ironing(), RuntimeError);
        EXPECT_TRUE(f.object->step_state_with_timestamp(OS::Ironing).started());
    }
    {
        StepsFixture f;
        f.add_region();
        f.add_layer();
        f.object->ironing();
        EXPECT_TRUE(f.object->is_step_done(OS::Ironing));
    }
    {
        // Default shells ask for stages not built yet.
        StepsFixture f;
        f.add_region();
        set_slices(f.add_layer()->get_region(0), { square_mm(0, 0, 10) });
        EXPECT_THROW(f.object->prepare_infill(), RuntimeError);
        EXPECT_TRUE(f.object->step_state_with_timestamp(OS::PrepareInfill).started());
    }
    {
        // Settings that need none of them prepare the fill surfaces.
        StepsFixture f;
        f.add_region([](PrintRegionConfig &c) {
            c.ensure_vertical_shell_thickness.value = evstNone;
            c.top_shell_layers.value = c.bottom_shell_layers.value = 0;
            c.top_shell_thickness.value = c.bottom_shell_thickness.value = 0;
        });
        for (int i = 0; i < 2; ++i) {
            Layer *layer = f.add_layer(0.2 * (i + 1), 0.2);
            set_slices(layer->get_region(0), { square_mm(0, 0, 10) });
            layer->get_region(0)->fill_expolygons = { square_mm(1, 1, 8) };
            layer->make_slices();
        }
        f.object->prepare_infill();
        EXPECT_TRUE(f.object->is_step_done(OS::PrepareInfill));
        EXPECT_TRUE(f.object->slices_typed());
        EXPECT_FALSE(f.object->get_layer(1)->get_region(0)->fill_surfaces.empty());
        EXPECT_EQ(f.percents(), std::vector<int>{ 25 });
    }
}

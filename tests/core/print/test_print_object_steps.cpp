// The step operations of a print object on hand-built layers: how they start,
// report, cancel and finish.

#include "PrintFixture.hpp"

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

using OS = PrintObjectStep;

// The print's region list, which apply fills in a real print.
std::vector<PrintRegion *> &print_regions_of(Print &print)
{
    struct Access : Print
    {
        static std::vector<PrintRegion *> &of(Print &p) { return p.*(&Access::m_print_regions); }
    };
    return Access::of(print);
}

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
    bool invalidate(OS step)
    {
        std::scoped_lock lock(print.state_mutex());
        return object->invalidate_step(step);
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
    print_regions_of(f.print).push_back(const_cast<PrintRegion *>(region));
    Layer *layer = f.add_layer();
    layer->curled_lines.push_back({ Point(0, 0), Point(1000, 0), 0.1f });

    f.object->estimate_curled_extrusions();
    EXPECT_TRUE(layer->curled_lines.empty());
    EXPECT_TRUE(f.object->step_state_with_timestamp(OS::EstimateCurledExtrusions).started());
    // Started, not done: the next run starts it again.
    f.object->estimate_curled_extrusions();
    EXPECT_TRUE(f.object->step_state_with_timestamp(OS::EstimateCurledExtrusions).started());

    // With slowing down for overhangs on, the estimate runs over the layers
    // (a wall leaning out curls) and the step still stays started.
    StepsFixture g;
    print_regions_of(g.print).push_back(const_cast<PrintRegion *>(g.add_region()));
    for (int i = 0; i < 3; ++i) {
        Layer *l = g.add_layer(0.2 * (i + 1), 0.2);
        ExtrusionPath wall(ExtrusionRole::OuterWall, 0.02, 0.45f, 0.2f);
        Polygon circle;
        for (int k = 0; k < 60; ++k) {
            const double a = 2. * M_PI * k / 60., r = 5. + 0.3 * i;
            circle.points.emplace_back(coord_t(scale_(r * std::cos(a))), coord_t(scale_(r * std::sin(a))));
        }
        wall.polyline = circle.split_at_first_point();
        l->get_region(0)->perimeters.append(ExtrusionLoop(wall));
        l->sliced_polygons = offset_ex(Polygons{ circle }, float(scale_(0.2)));
    }
    g.object->estimate_curled_extrusions();
    EXPECT_TRUE(g.object->get_layer(0)->curled_lines.empty());
    EXPECT_FALSE(g.object->get_layer(1)->curled_lines.empty());
    EXPECT_FALSE(g.object->get_layer(2)->curled_lines.empty());
    EXPECT_FALSE(g.object->is_step_done(OS::EstimateCurledExtrusions));
    EXPECT_TRUE(g.object->step_state_with_timestamp(OS::EstimateCurledExtrusions).started());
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

TEST(PrintObjectSteps, IroningAndShellStepsRunToTheEnd)
{
    {
        // Ironing runs on every layer; only the top one has a top surface.
        StepsFixture f;
        f.add_region([](PrintRegionConfig &c) { c.ironing_type.value = itTopSurfaces; });
        for (int i = 0; i < 3; ++i) {
            Layer *layer = f.add_layer(0.2 * (i + 1), 0.2);
            set_slices(layer->get_region(0), { square_mm(0, 0, 10) }, i == 2 ? SurfaceType::Top : SurfaceType::Internal);
            layer->make_slices();
        }
        f.object->ironing();
        EXPECT_TRUE(f.object->is_step_done(OS::Ironing));
        for (int i = 0; i < 3; ++i) {
            const ExtrusionEntityCollection &fills = f.object->get_layer(size_t(i))->get_region(0)->fills;
            EXPECT_EQ(!fills.empty(), i == 2) << "layer " << i;
            for (const ExtrusionEntity *e : fills.entities)
                EXPECT_EQ(e->role(), ExtrusionRole::Ironing);
        }
    }
    {
        StepsFixture f;
        f.add_region();
        f.add_layer();
        f.object->ironing();
        EXPECT_TRUE(f.object->is_step_done(OS::Ironing));
    }
    for (EnsureVerticalShellThickness mode : { evstAll, evstNone }) {
        // Shells of either kind prepare the fill surfaces.
        StepsFixture f;
        f.add_region([mode](PrintRegionConfig &c) { c.ensure_vertical_shell_thickness.value = mode; });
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

// Extents of the skirt, objects and purge tower against hand-computed boxes.

#include "ExportFixture.hpp"

#include "core/Exception.hpp"
#include "core/gcode/PrintExtents.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

// Half widths are truncated to whole scaled units: allow two of them.
void expect_box(const BoundingBoxf &box, double x0, double y0, double x1, double y1)
{
    ASSERT_TRUE(box.defined);
    EXPECT_NEAR(box.min.x(), x0, 2e-6);
    EXPECT_NEAR(box.min.y(), y0, 2e-6);
    EXPECT_NEAR(box.max.x(), x1, 2e-6);
    EXPECT_NEAR(box.max.y(), y1, 2e-6);
}

WipeTower::ToolChangeResult block(float z, std::vector<std::pair<Vec2f, float>> moves)
{
    WipeTower::ToolChangeResult r;
    r.print_z = z;
    for (const auto &[pos, w] : moves)
        r.extrusions.emplace_back(pos, w, 0u);
    return r;
}

} // namespace

TEST(PrintExtents, ObjectsUpToAHeightWithEveryInstance)
{
    // Walls: 10 mm square from (0, 0), width 0.45; two instances 20 mm apart.
    ExportPrint p(gcfMarlinFirmware, "part", 2, 3);
    const PrintObject &object = *p.print.m_objects.front();
    expect_box(get_print_object_extrusions_extents(object, 0.6), -0.225, -0.225, 30.225, 10.225);
    // The layer exactly at the height counts; below the first layer nothing does.
    expect_box(get_print_object_extrusions_extents(object, 0.2), -0.225, -0.225, 30.225, 10.225);
    EXPECT_FALSE(get_print_object_extrusions_extents(object, 0.1).defined);

    // A fill reaching out of the walls on the second layer only.
    auto *fill = new ExtrusionEntityCollection();
    ExtrusionPath line(ExtrusionRole::SparseInfill, 0.05, 0.4f, 0.2f);
    line.polyline.points = {export_pt(5, 5), export_pt(5, 15)};
    fill->append(line);
    object.layers()[1]->get_region(0)->fills.entities.push_back(fill);
    expect_box(get_print_object_extrusions_extents(object, 0.2), -0.225, -0.225, 30.225, 10.225);
    expect_box(get_print_object_extrusions_extents(object, 0.4), -0.225, -0.225, 30.225, 15.2);
}

TEST(PrintExtents, SkirtAndDegeneratePaths)
{
    ExportPrint p;
    EXPECT_FALSE(get_print_extrusions_extents(p.print).defined);
    ExtrusionEntityCollection &skirt = const_cast<ExtrusionEntityCollection &>(p.print.skirt());
    ExtrusionPath loop_path(ExtrusionRole::Skirt, 0.05, 0.4f, 0.2f);
    loop_path.polyline.points = {export_pt(-5, -5), export_pt(15, -5), export_pt(15, 15), export_pt(-5, 15), export_pt(-5, -5)};
    skirt.append(ExtrusionLoop(loop_path, elrDefault));
    // A zero-width path along one vertical line measures nothing.
    ExtrusionPath thin(ExtrusionRole::Skirt, 0.05, 0.f, 0.2f);
    thin.polyline.points = {export_pt(40, 0), export_pt(40, 10)};
    skirt.append(thin);
    expect_box(get_print_extrusions_extents(p.print), -5.2, -5.2, 15.2, 15.2);
}

TEST(PrintExtents, TowerBlocksArePlacedTurnedAndCutAtTheHeight)
{
    ExportPrint p;
    p.print.m_config.wipe_tower_x.values = {100.};
    p.print.m_config.wipe_tower_y.values = {50.};
    p.print.m_config.wipe_tower_rotation_angle.value = 90.;
    const std::vector<std::vector<WipeTower::ToolChangeResult>> changes = {
        {block(0.2f, {{Vec2f(0, 0), 0.f}, {Vec2f(10, 0), 1.f}})},
        {},
        {block(0.4f, {{Vec2f(0, 0), 0.f}, {Vec2f(0, 30), 1.f}})},
    };
    expect_box(get_wipe_tower_extrusions_extents(p.print, changes, 0.2 + 1e-4), 99.5, 49.5, 100.5, 60.5);
    expect_box(get_wipe_tower_extrusions_extents(p.print, changes, 1.), 69.5, 49.5, 100.5, 60.5);
    EXPECT_FALSE(get_wipe_tower_extrusions_extents(p.print, changes, 0.1).defined);

    // Priming: untransformed; travels (width 0) add nothing.
    const std::vector<WipeTower::ToolChangeResult> priming = {
        block(0.2f, {{Vec2f(1, 1), 0.f}, {Vec2f(5, 1), 0.5f}, {Vec2f(50, 50), 0.f}})};
    expect_box(get_wipe_tower_priming_extrusions_extents(priming), 0.75, 0.75, 5.25, 1.25);
    EXPECT_FALSE(get_wipe_tower_priming_extrusions_extents({}).defined);
}

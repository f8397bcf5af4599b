// The purge tower's block writer: number formats, the rotation into the
// layer's frame, the preview points, timing and the dialect-dependent lines.

#include "core/gcode/WipeTowerWriter2.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kerfa;

namespace {

WipeTowerWriter2 make_writer(GCodeFlavor flavor = gcfMarlinLegacy)
{
    // Filament of 1.75 mm, no volumetric limit.
    const float area = float(M_PI / 4. * 1.75 * 1.75);
    return WipeTowerWriter2(0.2f, 0.45f, flavor, { { 1e30f, area }, { 1e30f, area } });
}

// The text the writer added after `before` characters.
std::string added(const WipeTowerWriter2 &w, size_t before) { return w.gcode().substr(before); }

} // namespace

TEST(WipeTowerWriter, BlockStartsWithHeightRoleAndWidth)
{
    const WipeTowerWriter2 w = make_writer();
    EXPECT_EQ(w.gcode(), ";HEIGHT:0.2\n;TYPE:Prime tower\n;WIDTH:0.45\n");
}

TEST(WipeTowerWriter, MovesWriteOnlyWhatChanges)
{
    WipeTowerWriter2 w = make_writer();
    w.set_initial_position(Vec2f(1.f, 1.f));
    size_t at = w.gcode().size();

    // Nowhere to go, nothing to extrude, no new speed: nothing at all.
    w.travel(1.f, 1.f);
    EXPECT_EQ(added(w, at), "");

    // A feed-rate change alone takes no time.
    w.travel(1.f, 1.f, 3000.f);
    EXPECT_EQ(added(w, at), "G1 F3000\n");
    EXPECT_FLOAT_EQ(w.elapsed_time(), 0.f);
    at = w.gcode().size();

    // Retraction in place is timed by its filament amount.
    w.extrude_explicit(w.x(), w.y(), -0.8f, 2100.f, false, false);
    EXPECT_EQ(added(w, at), "G1 E-0.8000 F2100\n");
    EXPECT_NEAR(w.elapsed_time(), 0.8 / 2100. * 60., 1e-6);
    at = w.gcode().size();

    // Along y only: no X word; words in the order X Y E F.
    w.travel(1.f, 5.f);
    EXPECT_EQ(added(w, at), "G1 Y5.000\n");
    at = w.gcode().size();
    w.set_extrusion_flow(0.05f);
    w.extrude(12.3f, 5.f, 1800.f);
    EXPECT_EQ(added(w, at), "G1 X12.300 E" + wipe_tower_fixed(0.05f * 11.3f, 4) + " F1800\n");

    // wait and load
    at = w.gcode().size();
    w.wait(0.f);
    EXPECT_EQ(added(w, at), "");
    w.wait(2.5f);
    EXPECT_EQ(added(w, at), "G4 S2.500\n");
    at = w.gcode().size();
    w.load(0.f, 1800.f);
    EXPECT_EQ(added(w, at), "");
    w.load(0.f, 1200.f);
    EXPECT_EQ(added(w, at), "G1 F1200\n");
}

TEST(WipeTowerWriter, PositionsAreRotatedAboutTheTowerCentre)
{
    struct Case
    {
        float angle;
        Vec2f from, to;
        std::string expected;
    };
    const Case cases[] = {
        // 180 degrees in a 10 x 6 tower: (1, 1) is (9, 5).
        { 180.f, Vec2f(0.f, 0.f), Vec2f(1.f, 1.f), "G1 X9.000 Y5.000\n" },
        // A move along y turned by 90 degrees moves along x only.
        { 90.f, Vec2f(5.f, 1.f), Vec2f(5.f, 4.f), "G1 X4.000\n" },
        { 0.f, Vec2f(5.f, 1.f), Vec2f(5.f, 4.f), "G1 Y4.000\n" },
    };
    for (const Case &c : cases) {
        WipeTowerWriter2 w = make_writer();
        w.set_initial_position(c.from, 10.f, 6.f, c.angle);
        const size_t at = w.gcode().size();
        w.travel(c.to);
        EXPECT_EQ(added(w, at), c.expected) << c.angle;
    }
}

TEST(WipeTowerWriter, PreviewPointsStartAtTheLastRecordedPoint)
{
    WipeTowerWriter2 w = make_writer();
    w.set_extrusion_flow(0.03f);
    w.set_initial_position(Vec2f(0.f, 0.f));
    w.extrude(10.f, 0.f, 1200.f);
    ASSERT_EQ(w.extrusions().size(), 2u);
    EXPECT_EQ(w.extrusions()[0].width, 0.f);
    EXPECT_GT(w.extrusions()[1].width, 0.f);
    w.extrude(10.f, 5.f);
    EXPECT_EQ(w.extrusions().size(), 3u);
    // While suppressed the move is written and counted, not recorded.
    w.suppress_preview();
    w.extrude(0.f, 5.f);
    EXPECT_EQ(w.extrusions().size(), 3u);
    w.resume_preview();
    w.travel(0.f, 8.f);
    w.extrude(5.f, 8.f);
    EXPECT_EQ(w.extrusions().size(), 5u);
    EXPECT_NEAR(w.get_and_reset_used_filament_length(), 0.03f * 30.f, 1e-4);
    EXPECT_EQ(w.get_and_reset_used_filament_length(), 0.f);
}

TEST(WipeTowerWriter, RectangleStartsAtTheNearestCornerAndClosesThere)
{
    WipeTowerWriter2 w = make_writer();
    w.set_extrusion_flow(0.03f);
    w.set_initial_position(Vec2f(9.f, 9.f));
    const size_t at = w.gcode().size();
    w.rectangle(Vec2f(0.f, 0.f), 10.f, 10.f, 1200.f);
    EXPECT_EQ(w.pos(), Vec2f(10.f, 10.f));
    const std::string text = added(w, at);
    EXPECT_EQ(text.rfind("G1 X10.000", 0), 0u) << text;
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 6u) << text; // two travels, four sides
}

TEST(WipeTowerWriter, GeneratePathSkipsEmptyPolylinesAndRetractsBetweenOthers)
{
    WipeTowerWriter2 w = make_writer();
    w.set_extrusion_flow(0.03f);
    w.set_initial_position(Vec2f(0.f, 0.f));
    auto pt = [](double x, double y) { return Point(coord_t(x / SCALING_FACTOR), coord_t(y / SCALING_FACTOR)); };
    Polylines lines(3);
    lines[1].points = { pt(1, 1), pt(5, 1) };
    lines[2].points = { pt(5, 3), pt(1, 3) };
    const size_t at = w.gcode().size();
    w.generate_path(lines, 1200.f, 0.8f, 2100.f);
    const std::string text = added(w, at);
    // No retraction before the first non-empty polyline, one around the jump.
    EXPECT_EQ(text.rfind("G1 X1.000 Y1.000\n", 0), 0u) << text;
    EXPECT_NE(text.find("G1 E-0.8000 F2100\nG1 Y3.000\nG1 E0.8000\n"), std::string::npos) << text;
}

TEST(WipeTowerWriter, DialectDependentLines)
{
    struct Case
    {
        GCodeFlavor flavor;
        std::string linear_advance, trimpot, backup;
    };
    const Case cases[] = {
        { gcfMarlinLegacy, "M900 K0\n", "M907 E750\n", "M220 B\n" },
        { gcfMarlinFirmware, "M900 K0\n", "M907 E750\n", "M220 B\n" },
        { gcfKlipper, "SET_PRESSURE_ADVANCE ADVANCE=0\n", "", "" },
        { gcfRepRapSprinter, "M572 D1 S0\n", "M906 E750\n", "" },
        { gcfRepRapFirmware, "M572 D1 S0\n", "M906 E750\n", "" },
    };
    for (const Case &c : cases) {
        WipeTowerWriter2 w = make_writer(c.flavor);
        w.set_initial_tool(1);
        size_t at = w.gcode().size();
        w.disable_linear_advance();
        EXPECT_EQ(added(w, at), c.linear_advance) << int(c.flavor);
        at = w.gcode().size();
        w.set_extruder_trimpot(750);
        EXPECT_EQ(added(w, at), c.trimpot) << int(c.flavor);
        at = w.gcode().size();
        w.speed_override_backup();
        EXPECT_EQ(added(w, at), c.backup) << int(c.flavor);
    }
    WipeTowerWriter2 w = make_writer();
    const size_t at = w.gcode().size();
    w.set_extruder_temp(215, true).switch_filament_monitoring(false).comment_with_value(" toolchange #", 3);
    EXPECT_EQ(added(w, at), "G4 S0\nM109 S215\nG4 S0\nM591 S0\n; toolchange #3\n");
}

TEST(WipeTowerWriter, VolumetricLimitSlowsTheMove)
{
    const float area = float(M_PI / 4. * 1.75 * 1.75);
    // 2 mm3/s at most: 2 / area mm/s of filament.
    WipeTowerWriter2 w(0.2f, 0.45f, gcfMarlinLegacy, { { 2.f / area, area } });
    w.set_initial_position(Vec2f(0.f, 0.f));
    w.set_extrusion_flow(0.05f);
    w.extrude(10.f, 0.f, 6000.f);
    // 0.5 mm of filament over 10 mm at 100 mm/s is 5 mm/s of filament.
    const float ratio = (0.5f / (10.f / 6000.f * 60.f)) / (2.f / area);
    EXPECT_NE(w.gcode().find(" F" + std::to_string(int(std::floor(6000.f / ratio + 0.5f)))), std::string::npos)
        << w.gcode();
}

#include "core/gcode/GCodeWriter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "GCodeLines.hpp"
#include "WriterFixture.hpp"

using namespace Kerfa;
using KerfaTest::parse_glines;
using KerfaTest::Writer;

TEST(GCodeWriterMoves, NormalLiftIsMadeOnTheNextTravelAndUndone)
{
    Writer w;
    w.place(0, 0, 0.2);
    EXPECT_EQ(w.lift(NormalLift), "");
    EXPECT_DOUBLE_EQ(w.pending_lift(), 0.4);
    // A second lift is not stacked.
    EXPECT_EQ(w.lift(SlopeLift), "");
    EXPECT_EQ(w.travel_to_xyz(Vec3d(10, 5, 0.2), "travel"),
              "G1 Z.6 F600 ; normal lift Z\n"
              "G1 X10 Y5 Z.6 F12000 ; travel\n");
    EXPECT_NEAR(w.current_lift(), 0.4, 1e-12);
    EXPECT_EQ(w.unlift(), "G1 Z.2 F600 ; restore layer Z\n");
    EXPECT_EQ(w.current_lift(), 0.);
    EXPECT_EQ(w.unlift(), "");
}

TEST(GCodeWriterMoves, LiftEdgeCases)
{
    {
        // Travelling to where the nozzle already is drops the lift.
        Writer w;
        w.place(3, 4, 0.2);
        w.lift();
        EXPECT_EQ(w.travel_to_xyz(Vec3d(3, 4, 0.2)), "G1 X3 Y4 Z.2 F12000\n");
        EXPECT_EQ(w.current_lift(), 0.);
        EXPECT_EQ(w.pending_lift(), 0.);
    }
    {
        // A target inside the lifted band keeps the height; unlift lands on it.
        Writer w;
        w.place(0, 0, 0.2);
        w.lift();
        w.travel_to_xyz(Vec3d(1, 0, 0.2));
        EXPECT_FALSE(w.will_move_z(0.4));
        EXPECT_TRUE(w.will_move_z(0.7));
        EXPECT_EQ(w.travel_to_xyz(Vec3d(2, 0, 0.4), "ignored"), "G1 X2 Y0 F12000\n");
        EXPECT_NEAR(w.current_lift(), 0.2, 1e-12);
        EXPECT_EQ(w.unlift(), "G1 Z.4 F600 ; restore layer Z\n");
    }
    {
        // always_z writes the Z word and clears the lift.
        Writer w(gcfMarlinFirmware, false);
        w.place(0, 0, 0.2);
        w.lift();
        w.travel_to_xyz(Vec3d(1, 0, 0.2));
        EXPECT_EQ(w.travel_to_xyz(Vec3d(2, 0, 0.4), {}, true), "G1 X2 Y0 Z.4 F12000\n");
        EXPECT_EQ(w.current_lift(), 0.);
        EXPECT_EQ(w.unlift(), "");
    }
    {
        // A slope too steep for a 1 mm travel climbs with the travel itself.
        Writer w(gcfMarlinFirmware, false);
        w.place(0, 0, 0.2);
        w.lift(SlopeLift);
        EXPECT_EQ(w.travel_to_xyz(Vec3d(1, 0, 0.2)), "G1 X1 Y0 Z.6 F12000\n");
    }
    {
        // A long travel: the slope top lies tan(3 deg) away, 0.4 / tan(3 deg) = 7.632 mm.
        Writer w(gcfMarlinFirmware, false);
        w.place(0, 0, 0.2);
        w.lift(SlopeLift);
        EXPECT_EQ(w.travel_to_xyz(Vec3d(20, 0, 0.2)), "G1 X7.632 Y0 Z.6 F12000\nG1 X20 Y0 Z.6 F12000\n");
    }
    {
        // Spiral: G17, then a helix centred left of the travel; "P1" and "F" two blanks apart.
        Writer w(gcfMarlinFirmware, true);
        w.place(0, 0, 0.2);
        w.lift(SpiralLift);
        const double r = 0.4 / (2 * std::numbers::pi * std::atan(3 * std::numbers::pi / 180));
        const std::string text = w.travel_to_xyz(Vec3d(0, 10, 0.2));
        const auto lines = parse_glines(text);
        ASSERT_EQ(lines.size(), 3u) << text;
        EXPECT_EQ(lines[0].raw, "G17");
        EXPECT_EQ(lines[1].command, "G3");
        EXPECT_NEAR(lines[1]['I'], -r, 0.001);
        EXPECT_NEAR(lines[1]['J'], 0, 0.001);
        EXPECT_NE(lines[1].raw.find(" P1  F600 ; spiral lift Z"), std::string::npos) << lines[1].raw;
        EXPECT_EQ(lines[2].raw, "G1 X0 Y10 Z.6 F12000");
    }
    {
        // Position unknown (after a tool-change block): XY, then Z; only the normal lift is written first.
        for (LiftType kind : {NormalLift, SlopeLift, SpiralLift}) {
            Writer w(gcfMarlinFirmware, false);
            w.set_position(Vec3d(0, 0, 0.2));
            w.set_current_position_known(false);
            w.lift(kind);
            const std::string expected = std::string(kind == NormalLift ? "G1 Z.6 F600\n" : "") + "G1 X5 Y5 F12000\nG1 Z.6 F600\n";
            EXPECT_EQ(w.travel_to_xyz(Vec3d(5, 5, 0.2)), expected) << kind;
            EXPECT_TRUE(w.is_current_position_known());
        }
        Writer w(gcfMarlinFirmware, false);
        w.set_current_position_known(false);
        EXPECT_EQ(w.travel_to_xyz(Vec3d(5, 5, 1.0)), "G1 X5 Y5 F12000\nG1 Z1 F600\n");
    }
    {
        // Lift height window and vase mode.
        Writer w(gcfMarlinFirmware, false);
        w.config.retract_lift_above.values = {1.0};
        w.config.retract_lift_below.values = {5.0};
        w.place(0, 0, 0.5);
        EXPECT_EQ(w.lift(), "");
        EXPECT_EQ(w.pending_lift(), 0.);
        w.place(0, 0, 6);
        w.lift();
        EXPECT_EQ(w.pending_lift(), 0.);
        w.place(0, 0, 2);
        EXPECT_EQ(w.lift(NormalLift, true), "G1 Z2.4 F600\n");
        EXPECT_NEAR(w.current_lift(), 0.4, 1e-12);
        EXPECT_EQ(w.lift(NormalLift, true), "");
    }
}

TEST(GCodeWriterMoves, TravelSpeedsAndOffsets)
{
    Writer w(gcfMarlinFirmware, false);
    w.set_is_first_layer(true);
    w.config.travel_speed_z.value = 0;
    // First layer: 50 % of 200 mm/s, also for Z when it has no speed of its own.
    EXPECT_EQ(w.travel_to_xy(Vec2d(1, 2)), "G1 X1 Y2 F6000\n");
    EXPECT_EQ(w.travel_to_z(1.0), "G1 Z1 F6000\n");
    EXPECT_EQ(w.travel_to_z(1.00001), "");
    // A full XYZ travel without lift uses the plain travel speed, never the first-layer one.
    EXPECT_EQ(w.travel_to_xyz(Vec3d(4, 4, 2)), "G1 X4 Y4 Z2 F12000\n");
    w.set_plate_offset(Vec2d(100, 50));
    EXPECT_EQ(w.travel_to_xy(Vec2d(101, 52)), "G1 X1 Y2 F6000\n");
    EXPECT_EQ(w.extrude_to_xy(Vec2d(102, 52), 0.5), "G1 X2 Y2 E.5\n");
    EXPECT_EQ(w.extrude_arc_to_xy(Vec2d(104, 52), Vec2d(1, 0), 0.5, true), "G3 X4 Y2 I1 J0 E1\n");
    EXPECT_DOUBLE_EQ(w.get_position().x(), 104); // kept without the offset
}

TEST(GCodeWriterMoves, ExtrusionRetractionStateReadBack)
{
    for (bool relative : {false, true}) {
        Writer w(gcfMarlinFirmware, true);
        w.config.use_relative_e_distances.value = relative;
        w.place(0, 0, 0.2);
        std::string gcode;
        gcode += w.extrude_to_xy(Vec2d(10, 0), 1.0, "wall");
        gcode += w.extrude_to_xy(Vec2d(10, 10), 1e-20);
        gcode += w.extrude_to_xyz(Vec3d(0, 10, 0.3), 0.5);
        gcode += w.retract();
        gcode += w.retract(); // nothing left to retract
        gcode += w.unretract();
        gcode += w.retract(true); // half before a wipe
        gcode += w.extrude_to_xy(Vec2d(0, 5), -0.2, "wipe");
        gcode += w.retract(); // the rest
        gcode += w.unretract();
        const auto lines = parse_glines(gcode);
        ASSERT_EQ(lines.size(), 9u) << gcode;

        // Replays E as a firmware would and checks the filament balance.
        double e = 0, pushed = 0;
        for (const auto &l : lines) {
            if (!l.has('E'))
                continue;
            const double step = relative ? l['E'] : l['E'] - e;
            e = relative ? 0 : l['E'];
            pushed += step;
        }
        EXPECT_NEAR(pushed, 1.5, 1e-9) << gcode;
        EXPECT_EQ(lines[0].comment, " wall");
        EXPECT_FALSE(lines[1].has('E'));
        EXPECT_DOUBLE_EQ(lines[2]['Z'], 0.3);
        EXPECT_EQ(lines[3].raw, relative ? "G1 E-.8 F1800 ; retract" : "G1 E.7 F1800 ; retract");
        EXPECT_EQ(lines[4].raw, relative ? "G1 E.8 F1200 ; unretract" : "G1 E1.5 F1200 ; unretract");
        EXPECT_NEAR(lines[5]['E'], relative ? -0.4 : 1.1, 1e-9);
        EXPECT_NEAR(lines[7]['E'], relative ? -0.2 : 0.7, 1e-9);
        EXPECT_EQ(w.extruder()->retracted(), 0.);
    }
    // An arc takes any non-zero E, even below the line's threshold.
    Writer arc(gcfMarlinFirmware, false);
    EXPECT_EQ(arc.extrude_arc_to_xy(Vec2d(1, 1), Vec2d(0, 1), 1e-20, false), "G2 X1 Y1 I0 J1 E0\n");
}

TEST(GCodeWriterMoves, FirmwareRetractionAndFlavorExtras)
{
    Writer fw(gcfMarlinFirmware, false);
    fw.config.use_firmware_retraction.value = true;
    EXPECT_EQ(fw.retract(), "G10 ; retract\n");
    EXPECT_EQ(fw.retract(), "");
    EXPECT_EQ(fw.unretract(), "G11 ; unretract\n"); // E back at 0: no reset needed
    fw.extrude_to_xy(Vec2d(1, 0), 2.);
    fw.retract();
    EXPECT_EQ(fw.unretract(), "G11 ; unretract\nG92 E0\n");
    Writer mk(gcfMachinekit, false);
    mk.config.use_firmware_retraction.value = true;
    EXPECT_EQ(mk.retract(), "G22 ; retract\n");
    EXPECT_EQ(mk.unretract(), "G23 ; unretract\n");

    Writer mw(gcfMakerWare, false);
    mw.config.retraction_length.values = {0};
    EXPECT_EQ(mw.retract(), "M103 ; extruder off\n");
    EXPECT_EQ(mw.unretract(), "M101 ; extruder on\n");

    Writer tc(gcfMarlinFirmware, true);
    tc.config.retract_length_toolchange.values = {2};
    tc.config.retract_restart_extra_toolchange.values = {0.1};
    EXPECT_EQ(tc.retract_for_toolchange(), "G1 E-2 F1800 ; retract for toolchange\n");
    EXPECT_EQ(tc.unretract(), "G1 E.1 F1200 ; unretract\n");
    EXPECT_EQ(tc.retract(false, 1.25), "G1 E-1.15 F1800 ; retract\n");
}

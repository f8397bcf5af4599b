#include "core/gcode/GCodeWriter.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "GCodeLines.hpp"
#include "WriterFixture.hpp"
#include "core/Exception.hpp"

using namespace Kerfa;
using KerfaTest::parse_glines;
using KerfaTest::Writer;

namespace {

constexpr GCodeFlavor all_flavors[] = {gcfMarlinLegacy, gcfKlipper, gcfRepRapFirmware, gcfMarlinFirmware, gcfRepRapSprinter,
                                       gcfRepetier, gcfTeacup, gcfMakerWare, gcfSailfish, gcfMach3,
                                       gcfMachinekit, gcfSmoothie, gcfNoExtrusion};


} // namespace

TEST(GCodeWriter, PreambleAndPostamblePerFlavor)
{
    for (GCodeFlavor flavor : all_flavors) {
        for (bool relative : {false, true}) {
            GCodeWriter w;
            w.config.gcode_flavor.value = flavor;
            w.config.use_relative_e_distances.value = relative;
            w.set_extruders({0});
            std::string expected;
            switch (flavor) {
            case gcfMakerWare: break;
            case gcfSailfish:
            case gcfMach3:
            case gcfMachinekit:
            case gcfNoExtrusion: expected = "G90\nG21\n"; break;
            default:
                expected = "G90\nG21\n";
                expected += relative ? "M83 ; use relative distances for extrusion\n"
                                     : "M82 ; use absolute distances for extrusion\nG92 E0 ; reset extrusion distance\n";
            }
            EXPECT_EQ(w.preamble(), expected) << flavor << " relative " << relative;
            EXPECT_EQ(w.postamble(), flavor == gcfMachinekit ? "M2 ; end of program\n" : "") << flavor;
        }
    }
}

TEST(GCodeWriter, FanAndTemperatureCommandsPerFlavor)
{
    for (GCodeFlavor flavor : all_flavors) {
        const bool on_off = flavor == gcfMakerWare || flavor == gcfSailfish;
        const bool p_word = flavor == gcfMach3 || flavor == gcfMachinekit;
        EXPECT_EQ(GCodeWriter::set_fan(flavor, 0, true), on_off ? "M127 ; disable fan\n" : "M106 S0 ; disable fan\n");
        EXPECT_EQ(GCodeWriter::set_fan(flavor, 50, false), on_off ? "M126\n" : p_word ? "M106 P127\n" : "M106 S127\n");
        EXPECT_EQ(GCodeWriter::set_fan(flavor, 100, true),
                  on_off ? "M126 ; enable fan\n" : std::string(p_word ? "M106 P255" : "M106 S255") + " ; enable fan\n");

        const std::string heat = GCodeWriter::set_temperature(210, flavor, false, 1);
        const std::string wait = GCodeWriter::set_temperature(210, flavor, true, -1);
        const char *s = p_word ? " P" : " S";
        if (flavor == gcfRepRapFirmware) {
            EXPECT_EQ(heat, "G10 S210 P1 ; set nozzle temperature\n");
            EXPECT_EQ(wait, "G10 S210 ; set nozzle temperature\nM116 ; wait for temperature to be reached\n");
        } else if (flavor == gcfTeacup) {
            EXPECT_EQ(wait, "M104 S210 ; set nozzle temperature\nM116 ; wait for temperature to be reached\n");
        } else {
            EXPECT_EQ(heat, std::string("M104") + s + "210 T1 ; set nozzle temperature\n") << flavor;
            EXPECT_EQ(wait, on_off ? "" : std::string("M109") + s + "210 ; set nozzle temperature and wait for it to be reached\n")
                << flavor;
        }
    }
    EXPECT_EQ(GCodeWriter::set_additional_fan(50, true), "M106 P2 S127 ; enable additional fan \n");
    EXPECT_EQ(GCodeWriter::set_additional_fan(0, false), "M106 P2 S0\n");
    EXPECT_EQ(GCodeWriter::set_exhaust_fan(50, false), "M106 P3 S127");

    // A single tool, or one filament path, names no tool.
    Writer single(gcfMarlinFirmware);
    EXPECT_EQ(single.set_temperature(200, false, 0), "M104 S200 ; set nozzle temperature\n");
    Writer multi(gcfMarlinFirmware, true, {0, 1});
    EXPECT_EQ(multi.set_temperature(200, false, 1), "M104 S200 T1 ; set nozzle temperature\n");
    multi.config.single_extruder_multi_material.value = true;
    PrintConfig pc;
    pc.single_extruder_multi_material.value = true;
    pc.gcode_flavor.value = gcfMarlinFirmware;
    multi.apply_print_config(pc);
    EXPECT_EQ(multi.set_temperature(200, false, 1), "M104 S200 ; set nozzle temperature\n");

    // The bed remembers what it was told, and whether it waited.
    Writer w(gcfMarlinLegacy);
    EXPECT_EQ(w.set_bed_temperature(0, false), "");
    EXPECT_EQ(w.set_bed_temperature(60, false), "M140 S60 ; set bed temperature\n");
    EXPECT_EQ(w.set_bed_temperature(60, false), "");
    EXPECT_EQ(w.set_bed_temperature(60, true), "M190 S60 ; set bed temperature and wait for it to be reached\n");
    EXPECT_EQ(w.set_bed_temperature(60, true), "");

    w.config.auxiliary_fan.value = true;
    EXPECT_EQ(w.set_chamber_temperature(40, true),
              "M106 P2 S255 \nM191 S40 ;set chamber_temperature and wait for it to be reached\nM106 P2 S0 \n");
    EXPECT_EQ(w.set_chamber_temperature(40, false), "M141 S40;set chamber_temperature\n");
}

TEST(GCodeWriter, AccelerationsPerFlavor)
{
    struct Case
    {
        GCodeFlavor flavor;
        const char *travel;
        const char *print_after; // a print request of the same value after the travel one
    };
    const Case cases[] = {
        {gcfMarlinLegacy, "M204 S2000\n", ""},
        {gcfMarlinFirmware, "M204 T2000\n", "M204 P2000\n"},
        {gcfRepRapFirmware, "M204 T2000\n", "M204 P2000\n"},
        {gcfRepetier, "M202 X2000 Y2000\n", "M201 X2000 Y2000\n"},
        {gcfKlipper, "SET_VELOCITY_LIMIT ACCEL=2000\n", ""},
        {gcfSmoothie, "M204 S2000\n", ""},
        {gcfRepRapSprinter, "M204 S2000\n", ""},
        {gcfTeacup, "M204 S2000\n", ""},
        {gcfMakerWare, "M204 S2000\n", ""},
        {gcfSailfish, "M204 S2000\n", ""},
        {gcfMach3, "M204 S2000\n", ""},
        {gcfMachinekit, "M204 S2000\n", ""},
        {gcfNoExtrusion, "M204 S2000\n", ""},
    };
    for (const Case &c : cases) {
        Writer w(c.flavor, false);
        EXPECT_EQ(w.set_travel_acceleration(2000), c.travel) << c.flavor;
        EXPECT_EQ(w.set_travel_acceleration(2000), "") << c.flavor;
        EXPECT_EQ(w.set_print_acceleration(2000), c.print_after) << c.flavor;
        EXPECT_EQ(w.set_print_acceleration(0), "") << c.flavor;
    }

    // Machine limits clamp, and a clamp that repeats the last value writes nothing.
    PrintConfig pc;
    pc.gcode_flavor.value = gcfKlipper;
    pc.machine_max_acceleration_extruding.values = {5000};
    pc.machine_max_jerk_x.values = {10};
    pc.machine_max_jerk_y.values = {12};
    Writer k(gcfKlipper, true);
    k.apply_print_config(pc);
    k.config.accel_to_decel_enable.value = true;
    k.config.accel_to_decel_factor.value = 50;
    EXPECT_EQ(k.set_print_acceleration(8000),
              "SET_VELOCITY_LIMIT ACCEL=5000 ACCEL_TO_DECEL=2500 ; adjust ACCEL_TO_DECEL ; adjust acceleration\n");
    EXPECT_EQ(k.set_print_acceleration(9000), "");
    // Jerk is remembered unclamped, written clamped.
    EXPECT_EQ(k.set_jerk_xy(20), "SET_VELOCITY_LIMIT SQUARE_CORNER_VELOCITY=10 ; adjust jerk\n");
    EXPECT_EQ(k.set_jerk_xy(20), "");
    EXPECT_EQ(k.set_jerk_xy(0.005), "");
    EXPECT_EQ(k.set_accel_and_jerk(3000, 8.5),
              "SET_VELOCITY_LIMIT ACCEL=3000 ACCEL_TO_DECEL=1500 SQUARE_CORNER_VELOCITY=8.5 ; adjust VELOCITY_LIMIT(accel/jerk)\n");
    EXPECT_EQ(k.set_accel_and_jerk(3000, 8.5), "");

    Writer m(gcfMarlinFirmware, false);
    pc.gcode_flavor.value = gcfMarlinFirmware;
    pc.machine_max_acceleration_travel.values = {1500.5};
    m.apply_print_config(pc);
    EXPECT_EQ(m.set_travel_acceleration(4000), "M204 T1501\n");
    EXPECT_EQ(m.set_jerk_xy(11), "M205 X10 Y11\n");
    EXPECT_THROW(m.set_accel_and_jerk(1000, 5), std::runtime_error);
    EXPECT_EQ(m.set_print_acceleration(1000), "M204 P1000\n"); // state untouched by the refusal

    // Pressure advance and tool prefixes for every flavour.
    for (GCodeFlavor flavor : all_flavors) {
        const std::string pa = GCodeWriter::set_pressure_advance(flavor, 0.02);
        EXPECT_EQ(pa, std::string(flavor == gcfKlipper          ? "SET_PRESSURE_ADVANCE ADVANCE="
                                  : flavor == gcfRepRapFirmware ? "M572 D0 S"
                                                                : "M900 K") +
                          "0.02; Override pressure advance value\n");
        EXPECT_EQ(GCodeWriter::toolchange_prefix(flavor, false),
                  flavor == gcfMakerWare ? "M135 T" : flavor == gcfSailfish ? "M108 T" : "T");
        EXPECT_EQ(GCodeWriter::toolchange_prefix(flavor, true), "; MANUAL_TOOL_CHANGE T");
    }

    EXPECT_TRUE(GCodeWriter::supports_separate_travel_acceleration(gcfRepetier));
    EXPECT_FALSE(GCodeWriter::supports_separate_travel_acceleration(gcfKlipper));
}

TEST(GCodeWriter, ProgressPressureAdvanceSpeedAndLabels)
{
    Writer sail(gcfSailfish, true);
    EXPECT_EQ(sail.update_progress(150, 150), "M73 P99 ; update progress\n");
    EXPECT_EQ(sail.update_progress(150, 150, true), "M73 P100 ; update progress\n");
    EXPECT_EQ(sail.update_progress(1, 3), "M73 P33 ; update progress\n");
    sail.config.disable_m73.value = true;
    EXPECT_EQ(sail.update_progress(1, 3), "");
    EXPECT_EQ(Writer(gcfMarlinLegacy).update_progress(1, 2), "");

    EXPECT_EQ(GCodeWriter::set_pressure_advance(gcfKlipper, 0.04567), "SET_PRESSURE_ADVANCE ADVANCE=0.04567; Override pressure advance value\n");
    EXPECT_EQ(GCodeWriter::set_pressure_advance(gcfRepRapFirmware, 0.123456), "M572 D0 S0.1235; Override pressure advance value\n");
    EXPECT_EQ(GCodeWriter::set_pressure_advance(gcfMarlinFirmware, 0), "M900 K0; Override pressure advance value\n");
    EXPECT_EQ(GCodeWriter::set_pressure_advance(gcfMarlinFirmware, -1), "");

    Writer w(gcfMarlinFirmware, false);
    w.set_full_gcode_comment(false);
    EXPECT_EQ(w.set_speed(1800, "ignored", ";_EXTRUDE_SET_SPEED"), "G1 F1800;_EXTRUDE_SET_SPEED\n");
    EXPECT_DOUBLE_EQ(w.current_feed_rate(), 1800);
    w.set_full_gcode_comment(true);
    EXPECT_EQ(w.set_speed(1234.5678, "wipe", ";_WIPE"), "G1 F1234.568 ; wipe;_WIPE\n");

    // Labels: end, E reset (absolute E only), then start; nothing pending adds nothing.
    std::string gcode;
    w.add_object_change_labels(gcode);
    EXPECT_EQ(gcode, "");
    w.pending_end_labels() = "M486 S-1\n";
    w.pending_start_labels() = "M486 S2\n";
    w.add_object_change_labels(gcode);
    EXPECT_EQ(gcode, "M486 S-1\nG92 E0 ; reset extrusion distance\nM486 S2\n");
    EXPECT_TRUE(w.pending_end_labels().empty());
}

TEST(GCodeWriter, ToolChanges)
{
    // Tool 1 alone is explicit even with one filament diameter; tool 0 alone is not.
    GCodeWriter one;
    one.config.use_relative_e_distances.value = false;
    one.config.filament_diameter.values = {1.75};
    one.set_extruders({1});
    EXPECT_EQ(one.toolchange(1), "T1 ; change extruder\nG92 E0 ; reset extrusion distance\n");
    GCodeWriter zero;
    zero.config.filament_diameter.values = {1.75};
    zero.set_extruders({0});
    EXPECT_EQ(zero.toolchange(0), "");
    ASSERT_NE(zero.extruder(), nullptr);
    EXPECT_EQ(zero.extruder()->id(), 0u);

    GCodeWriter w;
    w.set_full_gcode_comment(false);
    w.config.use_relative_e_distances.value = true;
    w.set_extruders({2, 0, 1});
    EXPECT_EQ(w.extruder_ids(), (std::vector<unsigned>{0, 1, 2}));
    EXPECT_EQ(w.extruder(), nullptr);
    EXPECT_EQ(w.toolchange(2), "T2\n");
    w.config.gcode_flavor.value = gcfMakerWare;
    EXPECT_EQ(w.toolchange(1), "M135 T1\n");
    w.config.gcode_flavor.value = gcfSailfish;
    EXPECT_EQ(w.toolchange_prefix(), "M108 T");
    w.config.manual_filament_change.value = true;
    EXPECT_EQ(w.toolchange(0), "; MANUAL_TOOL_CHANGE T0\n");

    EXPECT_THROW(w.toolchange(7), InvalidArgument);
    EXPECT_THROW(w.sync_extruder(3), InvalidArgument);
    EXPECT_EQ(w.extruder()->id(), 0u); // a refused id keeps the current tool
    EXPECT_THROW(w.set_extruders({}), InvalidArgument);
    w.sync_extruder(2);
    EXPECT_EQ(w.extruder()->id(), 2u);
}

TEST(GCodeWriter, ExtrusionDistanceResets)
{
    for (GCodeFlavor flavor : all_flavors) {
        Writer w(flavor, false);
        w.extrude_to_xy(Vec2d(1, 1), 2.);
        const bool skipped = flavor == gcfMakerWare || flavor == gcfSailfish || flavor == gcfMach3;
        EXPECT_EQ(w.reset_e(false), skipped ? "" : "G92 E0\n") << flavor;
        EXPECT_DOUBLE_EQ(w.extruder()->E(), skipped ? 2. : 0.) << flavor;
        if (!skipped) {
            EXPECT_EQ(w.reset_e(false), "") << flavor;
            EXPECT_EQ(w.reset_e(true), "G92 E0\n") << flavor;
        }
    }
    Writer rel(gcfMarlinFirmware, false);
    rel.config.use_relative_e_distances.value = true;
    rel.extrude_to_xy(Vec2d(1, 1), 2.);
    EXPECT_EQ(rel.reset_e(true), "");
    EXPECT_DOUBLE_EQ(rel.extruder()->E(), 0.);
}

#include "core/gcode/CoolingBuffer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "GCodeLines.hpp"
#include "core/gcode/GCodeWriter.hpp"
#include "core/gcode/LayerResult.hpp"
#include "core/utils/LogCapture.hpp"

using namespace Kerfa;
using KerfaTest::GLine;
using KerfaTest::parse_glines;

namespace {

// Options of a plain one- or two-tool printer, fans off unless a test asks.
PrintConfig cooling_config()
{
    PrintConfig c;
    c.gcode_flavor.value = gcfMarlinFirmware;
    c.use_relative_e_distances.value = false;
    c.travel_speed.value = 200;
    c.slow_down_for_layer_cooling.values = {true};
    c.slow_down_layer_time.values = {20};
    c.slow_down_min_speed.values = {10};
    c.dont_slow_down_outer_wall.values = {false};
    c.fan_min_speed.values = {20};
    c.fan_max_speed.values = {100};
    c.fan_cooling_layer_time.values = {20};
    c.reduce_fan_stop_start_freq.values = {false};
    c.additional_cooling_fan_speed.values = {0};
    c.close_fan_the_first_x_layers.values = {0};
    c.full_fan_speed_layer.values = {0};
    c.overhang_fan_speed.values = {100};
    c.support_material_interface_fan_speed.values = {-1};
    c.internal_bridge_fan_speed.values = {-1};
    c.auxiliary_fan.value = false;
    c.manual_filament_change.value = false;
    return c;
}

struct Printer
{
    explicit Printer(const PrintConfig &c, std::vector<unsigned> tools = {0}) : config(c)
    {
        writer.apply_print_config(config);
        writer.set_full_gcode_comment(false);
        writer.set_extruders(tools);
        writer.set_position(Vec3d(0, 0, 0.2));
    }
    PrintConfig config;
    GCodeWriter writer;
};

// Print time of a text as a firmware would take it: distance / F per move.
double text_time(const std::string &gcode, double x = 0, double y = 0, double f = 200 * 60)
{
    double time = 0;
    for (const GLine &l : parse_glines(gcode)) {
        if (l.command != "G1" && l.command != "G0")
            continue;
        if (l.has('F'))
            f = l['F'];
        const double nx = l.has('X') ? l['X'] : x, ny = l.has('Y') ? l['Y'] : y;
        time += std::hypot(nx - x, ny - y) / (f / 60.);
        x = nx, y = ny;
    }
    return time;
}

double last_e(const std::string &gcode)
{
    double e = 0;
    for (const GLine &l : parse_glines(gcode))
        if (l.has('E'))
            e = l['E'];
    return e;
}

std::vector<double> feed_rates(const std::string &gcode)
{
    std::vector<double> f;
    for (const GLine &l : parse_glines(gcode))
        if (l.has('F'))
            f.push_back(l['F']);
    return f;
}

// 1200 mm of extrusion at 100 mm/s (12 s) in one block, then a 3 s travel.
const std::string one_block = "G1 F6000;_EXTRUDE_SET_SPEED\n"
                              "G1 X600 Y0 E10\n"
                              "G1 X1200 Y0 E20\n"
                              ";_EXTRUDE_END\n"
                              "G1 X1200 Y600 F12000\n";

} // namespace

TEST(CoolingBuffer, SlowsAShortLayerToItsMinimumTime)
{
    Printer s(cooling_config());
    CoolingBuffer buffer(s.config, s.writer);
    std::string out = buffer.process_layer(std::string(one_block), 3, true);
    // 1200 / (20.02 - 3) s = 70.5 mm/s.
    EXPECT_EQ(out, "M106 S0\nG1 F4230\nG1 X600 Y0 E10\nG1 X1200 Y0 E20\nG1 X1200 Y600 F12000\n");
    EXPECT_NEAR(text_time(out), 20.02, 0.01);
    EXPECT_DOUBLE_EQ(last_e(out), 20.);

    // The same stage through the parts: the layer time the fan is chosen by.
    std::vector<float> pos = {0, 0, 0.2f, 0, 200, 0, 0};
    auto adjustments = buffer.parse_layer_gcode(one_block, pos);
    ASSERT_EQ(adjustments.size(), 1u);
    ASSERT_EQ(adjustments[0].lines.size(), 3u); // the block (moves merged), its end, the travel
    EXPECT_NEAR(adjustments[0].lines[0].length, 1200, 1e-3);
    EXPECT_NEAR(CoolingBuffer::calculate_layer_slowdown(adjustments), 20.02, 1e-3);
}

TEST(CoolingBuffer, SlowDownLimitsAndShapes)
{
    struct Case
    {
        const char *name;
        float goal;
        float min_speed;
        bool enabled;
        double expected_time; // of the text as printed
    };
    const Case cases[] = {
        {"goal met by slowing", 20, 10, true, 20.02},
        {"minimum speed caps it", 100, 50, true, 27.0},
        {"already long enough", 10, 10, true, 15.0},
        {"slow-down off", 100, 10, false, 15.0},
    };
    for (const Case &c : cases) {
        PrintConfig config = cooling_config();
        config.slow_down_layer_time.values = {c.goal};
        config.slow_down_min_speed.values = {c.min_speed};
        config.slow_down_for_layer_cooling.values = {c.enabled};
        Printer s(config);
        CoolingBuffer buffer(s.config, s.writer);
        const std::string out = buffer.process_layer(std::string(one_block), 5, true);
        EXPECT_NEAR(text_time(out), c.expected_time, 0.02) << c.name << "\n" << out;
        EXPECT_DOUBLE_EQ(last_e(out), 20.) << c.name;
        for (double f : feed_rates(out))
            EXPECT_GE(f, c.min_speed * 60 - 1) << c.name;
    }

    // Without a minimum speed the slow-down is proportional: the two blocks
    // keep their speed ratio.
    PrintConfig config = cooling_config();
    config.slow_down_layer_time.values = {27};
    config.slow_down_min_speed.values = {0};
    Printer s(config);
    CoolingBuffer buffer(s.config, s.writer);
    const std::string two_blocks = "G1 F6000;_EXTRUDE_SET_SPEED\nG1 X600 Y0 E10\n;_EXTRUDE_END\n"
                                   "G1 F3000;_EXTRUDE_SET_SPEED\nG1 X1200 Y0 E20\n;_EXTRUDE_END\n";
    const std::string out = buffer.process_layer(std::string(two_blocks), 5, true);
    const auto f = feed_rates(out);
    ASSERT_EQ(f.size(), 2u) << out;
    EXPECT_NEAR(f[0] / f[1], 2.0, 0.01);
    EXPECT_NEAR(text_time(out), 27 * 1.001, 0.02);
}

TEST(CoolingBuffer, ExtrudersWithDifferentGoals)
{
    // Tool 0 (goal 10 s) is already slow enough with tool 1 counted; tool 1
    // (goal 30 s) is then slowed alone, tool 0's time counting as fixed.
    PrintConfig config = cooling_config();
    config.slow_down_layer_time.values = {10, 30};
    Printer s(config, {0, 1});
    CoolingBuffer buffer(s.config, s.writer);
    const std::string text = "G1 F6000;_EXTRUDE_SET_SPEED\nG1 X600 Y0 E10\n;_EXTRUDE_END\n"
                             "T1\n"
                             "G1 F6000;_EXTRUDE_SET_SPEED\nG1 X1200 Y0 E20\n;_EXTRUDE_END\n";
    std::vector<float> pos = {0, 0, 0.2f, 0, 200, 0, 0};
    auto adjustments = buffer.parse_layer_gcode(text, pos);
    EXPECT_NEAR(CoolingBuffer::calculate_layer_slowdown(adjustments), 30.03, 1e-3);
    const std::string out = buffer.process_layer(std::string(text), 5, true);
    const auto f = feed_rates(out);
    ASSERT_EQ(f.size(), 2u) << out;
    EXPECT_EQ(f[0], 6000);
    EXPECT_NEAR(f[1], 600. / 24.03 * 60, 1.);
    EXPECT_NEAR(text_time(out), 30.03, 0.01);
}

TEST(CoolingBuffer, OuterWallAndWipeKeepTheirSpeed)
{
    PrintConfig config = cooling_config();
    config.dont_slow_down_outer_wall.values = {true};
    config.slow_down_layer_time.values = {30};
    Printer s(config);
    CoolingBuffer buffer(s.config, s.writer);
    const std::string text = "G1 F6000 ; wall;_EXTRUDE_SET_SPEED;_EXTERNAL_PERIMETER\nG1 X600 Y0 E10\n;_EXTRUDE_END\n"
                             "G1 F6000;_EXTRUDE_SET_SPEED\nG1 X1200 Y0 E20\n;_EXTRUDE_END\n"
                             "G1 F3000;_WIPE\nG1 X1100 Y0 E19.5\n";
    const std::string out = buffer.process_layer(std::string(text), 5, true);
    // The comment before the markers stays; the outer wall keeps F6000.
    EXPECT_NE(out.find("\nG1 F6000 ; wall\n"), std::string::npos) << out;
    const auto f = feed_rates(out);
    ASSERT_EQ(f.size(), 3u) << out;
    EXPECT_EQ(f[0], 6000);
    EXPECT_LT(f[1], 6000);
    EXPECT_EQ(f[2], 3000);
    EXPECT_EQ(out.find(";_"), std::string::npos) << out;
}

TEST(CoolingBuffer, FeedRateRewrite)
{
    PrintConfig config = cooling_config();
    config.slow_down_for_layer_cooling.values = {false};
    config.fan_max_speed.values = {0};
    Printer s(config);
    CoolingBuffer buffer(s.config, s.writer);
    // No slow-down: only F words repeating the feed in force go.
    const std::string text = "G1 X10 Y10 F12000\n"
                             "G1 X20 Y10 F12000\n"
                             "G1 F12000 X10 Y10\n"
                             "G1 F12000 ; same feed, no move: dropped\n"
                             "G1 F1800;_EXTRUDE_SET_SPEED\n"
                             "G1 X30 Y10 E1\n"
                             ";_EXTRUDE_END\n"
                             "G1 F1800;_EXTRUDE_SET_SPEED\n"
                             "G1 X40 Y10 E2\n"
                             ";_EXTRUDE_END\n"
                             "G92 E0\n"
                             "G4 P500\n";
    const std::string out = buffer.process_layer(std::string(text), 5, true);
    EXPECT_EQ(out, "M106 S0\n"
                   "G1 X10 Y10 F12000\n"
                   "G1 X20 Y10\n"
                   " X10 Y10\n"
                   "G1 F1800\n"
                   "G1 X30 Y10 E1\n"
                   "G1 X40 Y10 E2\n"
                   "G92 E0\n"
                   "G4 P500\n");
}

TEST(CoolingBuffer, ParsingEdgeCases)
{
    PrintConfig config = cooling_config();
    config.use_relative_e_distances.value = true;
    Printer s(config, {0, 1});
    CoolingBuffer buffer(s.config, s.writer);
    KerfaTest::LogCapture log;
    std::vector<float> pos = {0, 0, 0.2f, 0, 200, 0, 0};
    const std::string text = "G1 X10 Y0 F6000\n"          // before timing starts: no time
                             "G1 F1800;_EXTRUDE_SET_SPEED\n"
                             "G1 X10 Y0 E1\n"
                             "G1X20\n"                     // no blank: not a move
                             "g1 X30\n"
                             ";_EXTRUDE_END\n"
                             "G1 E-0.8 F2100\n"            // E only: length 0.8
                             "G4 P500\n"
                             "G4 S2\n"
                             "G4 ; nothing\n"
                             "T7\n"                        // no such tool: logged, ignored
                             "T\n"
                             "T1\n"
                             "G2 X20 Y0 I5 J0 F600\n"      // half circle of radius 5
                             "G3 X10 Y0\n";                // the same centre again
    auto adj = buffer.parse_layer_gcode(text, pos);
    ASSERT_EQ(adj.size(), 2u);
    const auto &t0 = adj[0].lines, &t1 = adj[1].lines;
    ASSERT_EQ(t0.size(), 7u);
    EXPECT_EQ(t0[0].time, 0.f);
    EXPECT_TRUE(t0[1].type & CoolingLine::TYPE_ADJUSTABLE);
    EXPECT_NEAR(t0[1].length, 1, 1e-6); // the merged move: X unchanged, so its E counts
    EXPECT_NEAR(t0[1].time, 1. / 30, 1e-6);
    EXPECT_TRUE(t0[2].type & CoolingLine::TYPE_EXTRUDE_END);
    EXPECT_NEAR(t0[3].length, 0.8, 1e-6);
    EXPECT_NEAR(t0[4].time, 0.5, 1e-6);
    EXPECT_NEAR(t0[5].time, 2.0, 1e-6);
    EXPECT_EQ(t0[6].type, uint64_t(CoolingLine::TYPE_G4));
    EXPECT_EQ(t0[6].time, 0.f);
    ASSERT_EQ(t1.size(), 3u);
    EXPECT_TRUE(t1[0].type & CoolingLine::TYPE_SET_TOOL);
    EXPECT_NEAR(t1[1].length, 5 * std::numbers::pi, 1e-3);
    EXPECT_NEAR(t1[2].length, 5 * std::numbers::pi, 1e-3);
    EXPECT_EQ(log.count(boost::log::trivial::error, "CoolingBuffer encountered an invalid toolchange, maybe from a custom gcode: T7"), 1);
}

TEST(CoolingBuffer, FanFollowsLayerTimeAndLayerNumber)
{
    struct Case
    {
        size_t layer;
        float layer_time;
        int close_first;
        int full_layer;
        bool reduce_stop_start;
        const char *fan;
    };
    const Case cases[] = {
        {5, 5, 0, 0, false, "M106 S255\n"},  // shorter than the slow-down time: full
        {5, 20, 0, 0, false, "M106 S153\n"}, // halfway to the cooling time: 60 %
        {5, 40, 0, 0, false, "M106 S0\n"},   // long layer: off
        {5, 40, 0, 0, true, "M106 S51\n"},   // ... or the minimum when stops are reduced
        {1, 5, 2, 0, false, "M106 S0\n"},    // first layers hold the fan off
        {2, 5, 2, 0, false, "M106 S255\n"},
        {0, 5, 0, 4, false, "M106 S0\n"},    // ramp to the full-speed layer
        {1, 5, 0, 4, false, "M106 S84\n"},   // 1/3
        {2, 5, 0, 4, false, "M106 S171\n"},  // 2/3
        {3, 5, 0, 4, false, "M106 S255\n"},
    };
    for (const Case &c : cases) {
        PrintConfig config = cooling_config();
        config.slow_down_layer_time.values = {10};
        config.fan_cooling_layer_time.values = {30};
        config.close_fan_the_first_x_layers.values = {c.close_first};
        config.full_fan_speed_layer.values = {c.full_layer};
        config.reduce_fan_stop_start_freq.values = {c.reduce_stop_start};
        Printer s(config);
        CoolingBuffer buffer(s.config, s.writer);
        std::vector<PerExtruderAdjustments> none(1);
        EXPECT_EQ(buffer.apply_layer_cooldown("", c.layer, c.layer_time, none), c.fan)
            << "layer " << c.layer << " time " << c.layer_time;
        // The same decision again writes nothing.
        EXPECT_EQ(buffer.apply_layer_cooldown("", c.layer, c.layer_time, none), "");
    }

    // The auxiliary fan follows its own option when the printer has one.
    PrintConfig config = cooling_config();
    config.auxiliary_fan.value = true;
    config.additional_cooling_fan_speed.values = {50};
    Printer s(config);
    CoolingBuffer buffer(s.config, s.writer);
    EXPECT_EQ(buffer.process_layer("G1 X1 Y1\n", 5, true), "M106 S255\nM106 P2 S127\nG1 X1 Y1\n");
}

TEST(CoolingBuffer, SpecialFansAndMarkers)
{
    const std::string text = ";_SUPP_INTERFACE_FAN_START\n"
                             ";_OVERHANG_FAN_START\n"
                             ";_OVERHANG_FAN_END\n"
                             ";_SUPP_INTERFACE_FAN_END\n"
                             ";_INTERNAL_BRIDGE_FAN_START\n"
                             ";_INTERNAL_BRIDGE_FAN_END\n"
                             ";_FORCE_RESUME_FAN_SPEED\n"
                             ";_EXTRUSION_ROLE:2\n"
                             ";_SET_FAN_SPEED_CHANGING_LAYER\n";
    PrintConfig config = cooling_config();
    config.fan_max_speed.values = {40};
    config.overhang_fan_speed.values = {100};
    config.support_material_interface_fan_speed.values = {70};
    {
        Printer s(config);
        CoolingBuffer buffer(s.config, s.writer);
        EXPECT_EQ(buffer.process_layer(std::string(text), 5, true),
                  "M106 S102\n"            // base 40 %
                  "M106 S178\n"            // interface 70 %
                  "M106 S255\n"            // overhang over it
                  "M106 S178\n"            // back to the interface
                  "M106 S102\n"            // back to the base
                  "M106 S255\n"            // internal bridge takes the overhang speed
                  "M106 S102\n"
                  "M106 S102\n"            // resumed after a tool change
                  ";_EXTRUSION_ROLE:2\n"
                  ";_SET_FAN_SPEED_CHANGING_LAYER\n");
    }
    {
        // First layers: fans held off; an interface end not acted on stays.
        config.close_fan_the_first_x_layers.values = {3};
        Printer s(config);
        CoolingBuffer buffer(s.config, s.writer);
        EXPECT_EQ(buffer.process_layer(std::string(text), 1, true),
                  "M106 S0\n"
                  "M106 S0\n"
                  ";_SUPP_INTERFACE_FAN_END\n"
                  "M106 S0\n"
                  "M106 S0\n"
                  ";_EXTRUSION_ROLE:2\n"
                  ";_SET_FAN_SPEED_CHANGING_LAYER\n");
    }
    {
        // A resume while a special fan runs sends only the auxiliary fan.
        config.close_fan_the_first_x_layers.values = {0};
        config.auxiliary_fan.value = true;
        config.additional_cooling_fan_speed.values = {20};
        Printer s(config);
        CoolingBuffer buffer(s.config, s.writer);
        EXPECT_EQ(buffer.process_layer(";_OVERHANG_FAN_START\n;_FORCE_RESUME_FAN_SPEED\n", 5, true),
                  "M106 S102\nM106 P2 S51\nM106 S255\nM106 P2 S51\n");
    }
}

TEST(CoolingBuffer, CollectsUntilFlushAndFollowsToolChanges)
{
    PrintConfig config = cooling_config();
    config.fan_max_speed.values = {100, 50};
    Printer s(config, {0, 1});
    CoolingBuffer buffer(s.config, s.writer);
    buffer.set_current_extruder(0);
    // Support-only layers are held and processed with the next flushed layer.
    EXPECT_EQ(buffer.process_layer("G1 X1 Y1 F600\n", 3, false), "");
    EXPECT_EQ(buffer.process_layer("T1\nG1 X2 Y2\n", 4, true), "M106 S255\nG1 X1 Y1 F600\nM106 S127\nT1\nG1 X2 Y2\n");
    EXPECT_EQ(buffer.current_extruder(), 1u);

    // The pipeline's no-op record carries no text and no flush.
    const LayerResult nop = LayerResult::make_nop_layer_result();
    EXPECT_TRUE(nop.is_nop);
    EXPECT_FALSE(nop.flush_cooling);
    EXPECT_TRUE(nop.gcode.empty());
    EXPECT_EQ(nop.layer_id, size_t(9223372036854775807ull));
}

#include "core/gcode/GCodeProcessor.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/Exception.hpp"
#include "core/utils/LogCapture.hpp"

using namespace Kerfa;
using EMode = PrintEstimatedStatistics::ETimeMode;
using Vertex = GCodeProcessorResult::MoveVertex;

namespace {

// A two-slot marlin2 printer whose limits never cap the test moves unless a
// test says so.
PrintConfig test_config()
{
    PrintConfig cfg;
    cfg.gcode_flavor.value = gcfMarlinFirmware;
    cfg.filament_diameter.values = { 1.75, 1.75 };
    cfg.filament_density.values = { 1.24, 1.0 };
    cfg.filament_cost.values = { 20., 30. };
    cfg.temperature_vitrification.values = { 55, 70 };
    cfg.required_nozzle_HRC.values = { 0, 0 };
    cfg.nozzle_temperature.values = { 210, 220 };
    cfg.nozzle_temperature_initial_layer.values = { 215, 225 };
    cfg.extruder_offset.values = { Vec2d(0., 0.), Vec2d(0., 0.) };
    cfg.machine_max_acceleration_x.values = { 100000., 100000. };
    cfg.machine_max_acceleration_y.values = { 100000., 100000. };
    cfg.machine_max_acceleration_z.values = { 100000., 100000. };
    cfg.machine_max_acceleration_e.values = { 100000., 100000. };
    cfg.machine_max_speed_x.values = { 1000., 1000. };
    cfg.machine_max_speed_y.values = { 1000., 1000. };
    cfg.machine_max_speed_z.values = { 1000., 1000. };
    cfg.machine_max_speed_e.values = { 1000., 1000. };
    cfg.machine_max_jerk_x.values = { 10., 10. };
    cfg.machine_max_jerk_y.values = { 10., 10. };
    cfg.machine_max_jerk_z.values = { 10., 10. };
    cfg.machine_max_jerk_e.values = { 1000., 1000. };
    cfg.machine_max_acceleration_extruding.values = { 1000., 1000. };
    cfg.machine_max_acceleration_retracting.values = { 1000., 1000. };
    cfg.machine_max_acceleration_travel.values = { 1000., 1000. };
    cfg.machine_min_extruding_rate.values = { 0., 0. };
    cfg.machine_min_travel_rate.values = { 0., 0. };
    cfg.machine_load_filament_time.value = 0.;
    cfg.machine_unload_filament_time.value = 0.;
    cfg.machine_tool_change_time.value = 0.;
    return cfg;
}

GCodeProcessor &analyse(GCodeProcessor &p, const std::string &gcode, const PrintConfig &cfg = test_config(),
                        bool silent = false)
{
    p.reset();
    p.apply_config(cfg);
    p.enable_stealth_time_estimator(silent);
    p.process_buffer(gcode);
    p.finalize(false);
    return p;
}

std::vector<Vertex> moves_of(const GCodeProcessor &p, EMoveType type)
{
    std::vector<Vertex> out;
    for (const Vertex &v : p.get_result().moves)
        if (v.type == type)
            out.push_back(v);
    return out;
}

class TempFile
{
public:
    explicit TempFile(const std::string &content)
    {
        static int counter = 0;
        path = (std::filesystem::temp_directory_path() /
                ("kerfa_gcode_processor_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".gcode"))
                   .string();
        std::ofstream(path, std::ios::binary) << content;
    }
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};

// Time of a move that starts and ends at rest, by stepping the motion: full
// acceleration until the remaining distance only just allows stopping.
double brute_force_stop_to_stop(double distance, double cruise, double accel)
{
    const double dt = 1e-6;
    double s = 0., v = 0., t = 0.;
    while (s < distance) {
        const double braking = v * v / (2. * accel);
        if (distance - s <= braking)
            v = std::max(v - accel * dt, 1e-4);
        else
            v = std::min(v + accel * dt, cruise);
        s += v * dt;
        t += dt;
    }
    return t;
}

} // namespace

TEST(GCodeProcessor, PositionsInAbsoluteRelativeAndInchModes)
{
    GCodeProcessor p;
    analyse(p, "G1 X10 Y5 Z0.3 F600\n"
               "G91\nG1 X2 Y-1\nG90\n"
               "G92 X0\nG1 X1\n"         // origin shifted: X1 means 13
               "G20\nG1 Y1\nG21\n"       // one inch
               "G92\nG1 Z1\n");          // a bare G92 makes the end position the origin
    const auto &moves = p.get_result().moves;
    ASSERT_EQ(moves.size(), 5u);
    const Vec3f32 expected[] = { { 10.f, 5.f, 0.3f }, { 12.f, 4.f, 0.3f }, { 13.f, 4.f, 0.3f },
                                 { 13.f, 25.4f, 0.3f }, { 13.f, 25.4f, 1.3f } };
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(moves[i].position.x(), expected[i].x(), 1e-4) << i;
        EXPECT_NEAR(moves[i].position.y(), expected[i].y(), 1e-4) << i;
        EXPECT_NEAR(moves[i].position.z(), expected[i].z(), 1e-4) << i;
        EXPECT_EQ(moves[i].type, EMoveType::Travel);
        EXPECT_FLOAT_EQ(moves[i].feedrate, 10.f);
    }
}

TEST(GCodeProcessor, MoveTypesAndExtrusionModes)
{
    struct Case
    {
        const char *gcode;
        EMoveType type;
        float delta_e;
    };
    const Case cases[] = {
        { "G1 E-0.8\n", EMoveType::Retract, -0.8f },
        { "G1 E0.8\n", EMoveType::Unretract, 0.8f },
        { "G1 Z0.4 E0.1\n", EMoveType::Travel, 0.1f },
        { "G1 X10 E-0.2\n", EMoveType::Travel, -0.2f },
        { "G1 X10 E0.5\n", EMoveType::Extrude, 0.5f },
        { ";WIPE_START\nG1 X10 E0.5\n", EMoveType::Wipe, 0.5f },
        // absolute E after G92 E10: E11 extrudes 1
        { "G92 E10\nG1 X10 E11\n", EMoveType::Extrude, 1.f },
        { "G1 X1 E1\nM83\nG1 X2 E1\n", EMoveType::Extrude, 1.f },
        { "G1 X1 E1\nG91\nG1 X2 E0.5\n", EMoveType::Extrude, 0.5f },
        { "G10\n", EMoveType::Retract, -0.8f },
    };
    for (const Case &c : cases) {
        PrintConfig cfg = test_config();
        cfg.retraction_length.values = { 0.8, 0.8 };
        GCodeProcessor p;
        analyse(p, c.gcode, cfg);
        ASSERT_FALSE(p.get_result().moves.empty()) << c.gcode;
        const Vertex &last = p.get_result().moves.back();
        EXPECT_EQ(last.type, c.type) << c.gcode;
        EXPECT_NEAR(last.delta_extruder, c.delta_e, 1e-5) << c.gcode;
    }

    // A feed rate alone moves nothing yet counts as a move line.
    GCodeProcessor p;
    analyse(p, "G1 F3000\n");
    EXPECT_TRUE(p.get_result().moves.empty());
    EXPECT_FLOAT_EQ(p.feedrate(), 50.f);
    // Prefixed or suffixed commands are not moves.
    analyse(p, "G01 X5\nG1.0 X5\nM1040 S1\n");
    EXPECT_TRUE(p.get_result().moves.empty());
}

TEST(GCodeProcessor, ExtrusionWidthHeightAndVolumePerRole)
{
    GCodeProcessor p;
    const double area = M_PI * 0.875 * 0.875;
    analyse(p, "M83\n;TYPE:Bridge\nG1 Z0.2\nG1 X4 E1\n"           // width sqrt(1/4) * 1.75
               ";TYPE:Support\nG1 X8 E2\n"
               ";TYPE:Prime tower\nG1 X12 E0.5\n; WIPE_TOWER_END\n"
               ";TYPE:Outer wall\nG1 X16 E0.25\n");
    const auto extrusions = moves_of(p, EMoveType::Extrude);
    ASSERT_EQ(extrusions.size(), 4u);
    EXPECT_NEAR(extrusions[0].width, 0.875f, 1e-5);
    EXPECT_NEAR(extrusions[0].height, 0.2f, 1e-6);
    EXPECT_NEAR(extrusions[0].mm3_per_mm, area / 4., 1e-4);
    EXPECT_EQ(extrusions[1].extrusion_role, ExtrusionRole::Support);

    const PrintEstimatedStatistics &stats = p.get_result().print_statistics;
    EXPECT_NEAR(stats.model_volumes.at(0), 1.25 * area, 1e-3);
    EXPECT_NEAR(stats.support_volumes.at(0), 2. * area, 1e-3);
    EXPECT_NEAR(stats.wipe_tower_volumes.at(0), 0.5 * area, 1e-3);
    EXPECT_NEAR(stats.total_volumes.at(0), 3.75 * area, 1e-3);
    ASSERT_EQ(stats.color_change_volumes.size(), 1u); // support and tower never count here
    EXPECT_NEAR(stats.color_change_volumes[0], 1.25 * area, 1e-3);
    // Per role: length in m and weight in g (density 1.24).
    const auto &support = stats.role_usage.at(ExtrusionRole::Support);
    EXPECT_NEAR(support.first, 2. * 0.001, 1e-7);
    EXPECT_NEAR(support.second, 2. * area * 1.24 * 0.001, 1e-6);
    EXPECT_EQ(stats.role_usage.count(ExtrusionRole::Undefined), 0u);
}

TEST(GCodeProcessor, ToolChangesChargeEachSlot)
{
    GCodeProcessor p;
    const double area = M_PI * 0.875 * 0.875;
    analyse(p, "M83\nG1 Z0.2\nG1 X10 E1\nT1\nG1 X20 E2\nT1\nT7\nT-1\nT01\n");
    const GCodeProcessorResult &r = p.get_result();
    EXPECT_NEAR(r.print_statistics.model_volumes.at(0), area, 1e-3);
    EXPECT_NEAR(r.print_statistics.model_volumes.at(1), 2. * area, 1e-3);
    EXPECT_EQ(r.print_statistics.total_tool_changes, 1u);
    // T1: a change; T7: beyond the slots, still a marker; T-1 and the repeated T1 (T01) nothing.
    const auto changes = moves_of(p, EMoveType::Tool_change);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].extruder_id, 1);
    EXPECT_EQ(p.extruder_id(), 1);
    const auto extrusions = moves_of(p, EMoveType::Extrude);
    EXPECT_EQ(extrusions[1].extruder_id, 1);
    EXPECT_EQ(extrusions[1].cp_color_id, 1);
}

TEST(GCodeProcessor, TemperaturesFansAndBed)
{
    struct Case
    {
        const char *gcode;
        float fan;
        float temp0;
        float temp1;
        int bed;
    };
    const Case cases[] = {
        { "M106 S255\n", 100.f, 0.f, 0.f, 0 },
        { "M106 P0 S255\n", 0.f, 0.f, 0.f, 0 },
        { "M106 P1 S127.5\n", 50.f, 0.f, 0.f, 0 },
        { "M106\n", 100.f, 0.f, 0.f, 0 },
        { "M106 S255\nM107\n", 0.f, 0.f, 0.f, 0 },
        { "M104 S200 T1\n", 0.f, 200.f, 0.f, 0 },
        { "M109 R190 T1\n", 0.f, 0.f, 190.f, 0 },
        { "M109 S180\n", 0.f, 180.f, 0.f, 0 },
        { "M109 R190 T9\n", 0.f, 0.f, 0.f, 0 },
        { "M140 S60\nM190 S55\n", 0.f, 0.f, 0.f, 60 },
        { "M190 S70.9\n", 0.f, 0.f, 0.f, 70 },
    };
    for (const Case &c : cases) {
        GCodeProcessor p;
        analyse(p, c.gcode);
        EXPECT_NEAR(p.fan_speed(), c.fan, 1e-4) << c.gcode;
        ASSERT_EQ(p.extruder_temps().size(), 2u);
        EXPECT_EQ(p.extruder_temps()[0], c.temp0) << c.gcode;
        EXPECT_EQ(p.extruder_temps()[1], c.temp1) << c.gcode;
        EXPECT_EQ(p.highest_bed_temp(), c.bed) << c.gcode;
    }
    // The vertex carries the fan and the nozzle temperature in force.
    GCodeProcessor p;
    analyse(p, "M104 S205\nM106 S255\nG1 X5\n");
    EXPECT_EQ(p.get_result().moves.back().temperature, 205.f);
    EXPECT_EQ(p.get_result().moves.back().fan_speed, 100.f);
}

TEST(GCodeTimeEstimator, TrapezoidOfOneBlock)
{
    struct Case
    {
        float distance, entry, cruise, exit, accel, time;
    };
    const Case cases[] = {
        { 10.f, 0.f, 100.f, 0.f, 1000.f, 0.2f },  // reaches cruise only at the midpoint
        { 20.f, 0.f, 100.f, 0.f, 1000.f, 0.3f },  // 5 mm up, 10 mm cruise, 5 mm down
        { 10.f, 100.f, 100.f, 100.f, 1000.f, 0.1f },
        { 10.f, 0.f, 50.f, 0.f, 0.f, 0.2f },      // no acceleration: D / cruise
        { 1.f, 0.f, 100.f, 0.f, 1000.f, 2.f * std::sqrt(0.5f / 500.f) },
    };
    for (const Case &c : cases) {
        GCodeProcessor::TimeBlock b;
        b.distance = c.distance;
        b.acceleration = c.accel;
        b.speeds = { c.entry, c.cruise, c.exit };
        b.calculate_trapezoid();
        EXPECT_NEAR(b.time(), c.time, 1e-5) << c.distance << " " << c.cruise;
    }
}

TEST(GCodeTimeEstimator, StopToStopSequenceMatchesStepping)
{
    // Zero jerk: every junction is a full stop, so each move is a trapezoid
    // from rest to rest and the total can be stepped independently.
    PrintConfig cfg = test_config();
    for (ConfigOptionFloats *j : { &cfg.machine_max_jerk_x, &cfg.machine_max_jerk_y, &cfg.machine_max_jerk_z })
        j->values = { 0., 0. };
    const std::string gcode = "G1 X20 F6000\nG1 Y3\nG1 X0 F3000\nG1 Y0.5 F6000\nG1 X50\nG4 S0\n";
    GCodeProcessor p;
    analyse(p, gcode, cfg);
    const double expected = brute_force_stop_to_stop(20., 100., 1000.) + brute_force_stop_to_stop(3., 100., 1000.) +
                            brute_force_stop_to_stop(20., 50., 1000.) + brute_force_stop_to_stop(2.5, 100., 1000.) +
                            brute_force_stop_to_stop(50., 100., 1000.);
    EXPECT_NEAR(p.get_time(EMode::Normal), expected, 1e-3);
    const auto moves = p.get_moves_time(EMode::Normal);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].first, EMoveType::Travel);
    EXPECT_EQ(p.get_time(EMode(2)), 0.f);
    EXPECT_EQ(p.get_time_dhm(EMode(2)), "N/A");
}

TEST(GCodeTimeEstimator, JunctionsDwellsAndQueue)
{
    // Collinear moves at the same speed keep the speed through the junction.
    GCodeProcessor straight;
    analyse(straight, "G1 X10 F6000\nG1 X20\nG4 S0\n");
    GCodeProcessor reversal;
    analyse(reversal, "G1 X10 F6000\nG1 X0\nG4 S0\n");
    // One 20 mm trapezoid: 5 mm up to 100 mm/s, 10 mm cruise, 5 mm down.
    EXPECT_NEAR(straight.get_time(EMode::Normal), 0.3, 0.02);
    EXPECT_LT(straight.get_time(EMode::Normal), reversal.get_time(EMode::Normal));

    // A dwell needs two queued blocks to be booked.
    GCodeProcessor one;
    analyse(one, "G1 X10 F6000\nG4 S5\n");
    EXPECT_EQ(one.get_time(EMode::Normal), 0.f);
    GCodeProcessor two;
    analyse(two, "G1 X10 F6000\nG1 Y10\nG4 S5\n");
    EXPECT_GT(two.get_time(EMode::Normal), 5.f);

    // More than 256 queued blocks are booked down to 64.
    GCodeProcessor many;
    std::string gcode;
    for (int i = 1; i <= 257; ++i)
        gcode += "G1 X" + std::to_string(i % 2 ? 10 : 0) + " F6000\n";
    many.reset();
    many.apply_config(test_config());
    many.process_buffer(gcode);
    EXPECT_EQ(many.time_processor().machines[0].blocks.size(), 64u);
    EXPECT_EQ(many.time_processor().machines[0].g1_times.size(), 257u - 64u);
}

TEST(GCodeTimeEstimator, SilentModeUsesItsOwnLimits)
{
    PrintConfig cfg = test_config();
    cfg.machine_max_acceleration_extruding.values = { 1000., 250. };
    cfg.machine_max_acceleration_travel.values = { 1000., 250. };
    const std::string gcode = "G1 X100 F6000\nG1 Y100\nG4 S0\n";
    GCodeProcessor p;
    analyse(p, gcode, cfg, true);
    const float normal = p.get_time(EMode::Normal);
    const float silent = p.get_time(EMode::Stealth);
    EXPECT_GT(normal, 0.f);
    EXPECT_GT(silent, normal);
    const auto &modes = p.get_result().print_statistics.modes;
    EXPECT_EQ(modes[1].time, silent);

    analyse(p, gcode, cfg, false);
    EXPECT_EQ(p.get_result().print_statistics.modes[1].time, 0.f);
    EXPECT_TRUE(p.get_result().print_statistics.modes[1].moves_times.empty());

    // A start G-code's limit commands precede every move: normal mode only.
    analyse(p, "M204 S500\nG1 X1\nM204 S300\n", cfg, true);
    EXPECT_EQ(p.get_acceleration(EMode::Normal), 300.f);
    EXPECT_EQ(p.get_acceleration(EMode::Stealth), 250.f); // capped by its own limit
}

TEST(GCodeProcessor, MachineLimitCommands)
{
    GCodeProcessor p;
    analyse(p, "G1 X1\nM204 S1200 T300\n");
    EXPECT_EQ(p.get_acceleration(EMode::Normal), 1000.f); // capped
    EXPECT_EQ(p.get_travel_acceleration(EMode::Normal), 1000.f);
    EXPECT_EQ(p.get_retract_acceleration(EMode::Normal), 300.f);
    analyse(p, "G1 X1\nM203 X200\nM205 X8\nM566 Z60\n");
    EXPECT_EQ(p.get_axis_max_feedrate(EMode::Normal, X), 200.f);
    EXPECT_EQ(p.get_axis_max_jerk(EMode::Normal, Y), 8.f);
    EXPECT_FLOAT_EQ(p.get_axis_max_jerk(EMode::Stealth, Z), 1.f);

    PrintConfig klipper = test_config();
    klipper.gcode_flavor.value = gcfKlipper;
    klipper.machine_max_acceleration_extruding.values = { 5000., 5000. };
    analyse(p, "set_velocity_limit ACCEL=3000 SQUARE_CORNER_VELOCITY=5 VELOCITY=300\n", klipper);
    EXPECT_EQ(p.get_acceleration(EMode::Normal), 3000.f);
    EXPECT_EQ(p.get_axis_max_jerk(EMode::Normal, X), 5.f);
    EXPECT_EQ(p.get_axis_max_feedrate(EMode::Normal, Y), 300.f);
    analyse(p, "SET_VELOCITY_LIMIT ACCEL=3000\n"); // other flavours ignore it
    EXPECT_EQ(p.get_acceleration(EMode::Normal), 1000.f);
}

TEST(GCodeProcessor, TagsAppliedByProducer)
{
    GCodeProcessor p;
    analyse(p, ";HEIGHT:0.3\n;WIDTH:0.6\n;TYPE:Outer wall\nG1 Z0.3\nG1 X10 E1\n");
    EXPECT_NEAR(p.get_result().moves.back().height, 0.3f, 1e-6);
    EXPECT_NEAR(p.get_result().moves.back().width, 0.6f, 1e-6);
    EXPECT_EQ(p.get_result().moves.back().extrusion_role, ExtrusionRole::OuterWall);

    // A file without our producer: width and height tags are not applied.
    TempFile plain(";HEIGHT:0.3\n;WIDTH:0.6\nG1 Z0.2\nG1 X10 E1\n");
    GCodeProcessor loaded;
    loaded.process_file(plain.path);
    EXPECT_EQ(loaded.producer(), GCodeProcessor::EProducer::Unknown);
    const Vertex &v = loaded.get_result().moves.back();
    EXPECT_NEAR(v.height, 0.2f, 1e-6);
    EXPECT_NE(v.width, 0.6f);
    // The first vertex of a loaded file is all zero.
    EXPECT_EQ(loaded.get_result().moves.front().position, Vec3f32::Zero());

    KerfaTest::LogCapture log;
    analyse(p, ";HEIGHT:abc\n;HEIGHT:\n");
    EXPECT_EQ(log.count(boost::log::trivial::error, "invalid value for Height (HEIGHT:abc)"), 1);
    EXPECT_EQ(log.count(boost::log::trivial::error, "Height"), 1);
}

TEST(GCodeProcessor, ColourChangesPausesAndCustomCode)
{
    GCodeProcessor p;
    std::string gcode = "G1 Z0.2\nG1 X1 E1\n";
    for (int i = 0; i < 7; ++i)
        gcode += ";COLOR_CHANGE\nG1 X" + std::to_string(i + 2) + " E" + std::to_string(i + 2) + "\n";
    gcode += ";COLOR_CHANGE,T0,#zz0000\n;COLOR_CHANGE,T300\n;COLOR_CHANGE,T1,#00FF00\n;PAUSE_PRINT\n;PAUSE_PRINT_NOW\n";
    KerfaTest::LogCapture log;
    analyse(p, gcode);
    const auto &items = p.get_result().custom_gcode_per_print_z;
    ASSERT_EQ(items.size(), 9u);
    const char *expected[] = { "#0B2C7A", "#1C8891", "#AAF200", "#F5CE0A", "#D16830", "#942616", "#0B2C7A", "#0B2C7A" };
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(items[i].type, CustomGCode::ColorChange);
        EXPECT_EQ(items[i].color, expected[i]) << i;
        EXPECT_EQ(items[i].extruder, 1);
    }
    EXPECT_EQ(items[8].type, CustomGCode::PausePrint);
    EXPECT_EQ(log.count(boost::log::trivial::error, "Color_Change (COLOR_CHANGE,T300)"), 1);
    // Each interval with model extrusion closes one volume.
    EXPECT_EQ(p.get_result().print_statistics.color_change_volumes.size(), 8u);
    // The marker of a colour change takes the height of the extrusion after it.
    EXPECT_NEAR(items[0].print_z, 0.2, 1e-6);
    EXPECT_EQ(moves_of(p, EMoveType::Pause_Print).size(), 1u);
}

TEST(GCodeProcessor, MakerOptionLines)
{
    GCodeProcessor p;
    KerfaTest::LogCapture log;
    analyse(p, "; printer_model = Model Z\n; idex_mode = Copy\n; hot_bed_divide = Four_Areas\n"
               "; print_mode = 3\n; render_mode = x\n; printable_area = 0x0,300x0,300,300x300\n"
               "; filament_colour = #FF0000;;#0000FF\n");
    const GCodeProcessorResult &r = p.get_result();
    EXPECT_EQ(r.printer_model, "Model Z");
    EXPECT_EQ(r.idex_mode, 1);
    EXPECT_EQ(r.hot_bed_divide, 1);
    EXPECT_EQ(r.print_mode, 3);
    EXPECT_EQ(r.render_mode, 7); // not a number: logged, skipped
    EXPECT_EQ(log.count(boost::log::trivial::error, "render_mode"), 1);
    ASSERT_EQ(r.printable_area.size(), 2u);
    EXPECT_EQ(r.printable_area[1], Vec2d(300., 0.));
    EXPECT_EQ(r.filament_colors, (std::vector<std::string>{ "#FF0000", "#FF8000", "#0000FF" }));

    EXPECT_EQ(GCodeProcessor::get_gcode_last_filament("T1\nG1 X1\nT0\n"), 0);
    EXPECT_EQ(GCodeProcessor::get_gcode_last_filament("T1\nG1 X1\nT0"), 1);
    EXPECT_EQ(GCodeProcessor::get_gcode_last_filament("T1 ; tool\nT-1\n"), -1);
    double z = -1.;
    EXPECT_TRUE(GCodeProcessor::get_last_z_from_gcode("G1 X1 Z0.3 F600\nG0 Z1.2;\n", z));
    EXPECT_DOUBLE_EQ(z, 1.2);
    z = -1.;
    EXPECT_FALSE(GCodeProcessor::get_last_z_from_gcode("G1 Z\nG92 Z0\nG1X1 Z5\n", z));
    EXPECT_EQ(z, -1.);
}

TEST(GCodeProcessor, SliceWarnings)
{
    struct Case
    {
        const char *gcode;
        int hrc;
        std::vector<int> required;
        std::vector<std::string> codes;
    };
    const std::string two_slots = "G1 Z0.2\nG1 X1 E1\nT1\nG1 X2 E1\n";
    const Case cases[] = {
        { "G1 Z0.2\nG1 X1 E1\n", 0, { 0, 0 }, {} },                          // no bed command
        { "M140 S60\nG1 Z0.2\nG1 X1 E1\n", 0, { 0, 0 }, { "1000C001" } },   // slot 0 softens at 55
        { "M140 S55\nG1 Z0.2\nG1 X1 E1\n", 0, { 0, 0 }, { "1000C001" } },   // equal triggers
        { "M140 S50\nG1 Z0.2\nG1 X1 E1\n", 0, { 0, 0 }, {} },
        { "M140 S60\n", 0, { 0, 0 }, {} },                                   // nothing extruded
        { "G1 Z0.2\nG1 X1 E1\n", 20, { 40, 0 }, { "1000C002" } },
        { "G1 Z0.2\nG1 X1 E1\n", 40, { 40, 0 }, {} },                        // equal hardness is enough
    };
    for (const Case &c : cases) {
        PrintConfig cfg = test_config();
        cfg.nozzle_hrc.value = c.hrc;
        cfg.required_nozzle_HRC.values = std::vector<int>(c.required.begin(), c.required.end());
        GCodeProcessor p;
        analyse(p, c.gcode, cfg);
        std::vector<std::string> codes;
        for (const auto &w : p.get_result().warnings) {
            codes.push_back(w.error_code);
            EXPECT_EQ(w.params, std::vector<std::string>{ "0" });
        }
        EXPECT_EQ(codes, c.codes) << c.gcode;
    }
}

TEST(GCodeProcessor, LoadedFiles)
{
    GCodeProcessor p;
    EXPECT_THROW(p.process_file("/nonexistent/kerfa/file.gcode"), RuntimeError);

    // The cancel callback runs every 10,000 lines, before that line.
    std::string lines;
    for (int i = 0; i < 9999; ++i)
        lines += "G1 X" + std::to_string(i % 100) + "\n";
    TempFile short_file(lines);
    TempFile long_file(lines + "G1 X5\n");
    const auto cancel = [] { throw std::runtime_error("cancelled"); };
    GCodeProcessor a;
    EXPECT_NO_THROW(a.process_file(short_file.path, cancel));
    EXPECT_EQ(a.get_result().line_end_offsets.size(), 9999u);
    GCodeProcessor b;
    EXPECT_THROW(b.process_file(long_file.path, cancel), std::runtime_error);

    // Our own file: the settings block sets the analysis up, whatever the locale.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    std::string block = "; CONFIG_BLOCK_START\n; filament_diameter = 2.85\n; gcode_flavor = marlin2\n";
    for (int i = 0; i < 80; ++i) // the loader refuses a block with few values
        block += "; z_offset = 0\n";
    TempFile own("; generated by Corvane 1.0\nG1 Z0.2\nG1 X10 E1.5\n" + block + "; CONFIG_BLOCK_END\n");
    GCodeProcessor c;
    c.process_file(own.path);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(c.producer(), GCodeProcessor::EProducer::Native);
    EXPECT_EQ(c.flavor(), gcfMarlinFirmware);
    ASSERT_EQ(c.get_result().filament_diameters.size(), 1u);
    EXPECT_FLOAT_EQ(c.get_result().filament_diameters[0], 2.85f);
    EXPECT_NEAR(c.get_result().moves.back().delta_extruder, 1.5f, 1e-6);
}

TEST(GCodeProcessor, ResultIdsAreUniqueAcrossThreads)
{
    std::vector<uint32_t> ids(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ids.size(); ++i)
        threads.emplace_back([&ids, i] {
            GCodeProcessor p;
            p.process_buffer("G1 X1\n");
            ids[i] = p.get_result().id;
        });
    for (std::thread &t : threads)
        t.join();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(GCodeProcessor, ArcsLengthsCentresAndPoints)
{
    const double area = M_PI * 0.875 * 0.875;
    struct Case
    {
        const char *gcode;
        EMovePathType path;
        double length;
        Vec3f32 center;
    };
    const Case cases[] = {
        { "G2 X10 Y0 I5 J0 E1\n", EMovePathType::arc_clockwise, 5. * M_PI, { 5.f, 0.f, 0.2f } },
        { "G3 X10 Y0 I5 J0 E1\n", EMovePathType::arc_counter_clockwise, 5. * M_PI, { 5.f, 0.f, 0.2f } },
        { "G2 X0 Y0 I5 P1 E1\n", EMovePathType::arc_clockwise, 10. * M_PI, { 5.f, 0.f, 0.2f } },
    };
    for (const Case &c : cases) {
        GCodeProcessor p;
        analyse(p, std::string("M83\nG1 Z0.2\n") + c.gcode);
        const Vertex &v = p.get_result().moves.back();
        EXPECT_EQ(v.type, EMoveType::Extrude) << c.gcode;
        EXPECT_EQ(v.move_path_type, c.path) << c.gcode;
        EXPECT_NEAR(v.mm3_per_mm, area / c.length, 1e-4) << c.gcode;
        EXPECT_NEAR((v.arc_center_position - c.center).norm(), 0.f, 1e-5) << c.gcode;
        ASSERT_FALSE(v.interpolation_points.empty()) << c.gcode;
        for (const Vec3f32 &q : v.interpolation_points)
            EXPECT_NEAR((Vec2f32(q.x(), q.y()) - Vec2f32(5.f, 0.f)).norm(), 5.f, 1e-3) << c.gcode;
        // Clockwise from (0,0) about (5,0) goes through positive Y first.
        const float first_y = v.interpolation_points.front().y();
        EXPECT_EQ(first_y > 0.f, c.path == EMovePathType::arc_clockwise) << c.gcode;
    }

    GCodeProcessor tiny;
    analyse(tiny, "G3 X0.02 Y0 I0.01 F600\n");
    ASSERT_EQ(tiny.get_result().moves.size(), 1u);
    EXPECT_TRUE(tiny.get_result().moves.back().interpolation_points.empty());

    // Without I and J only the position moves; the next line starts there.
    GCodeProcessor bare;
    analyse(bare, "G2 X10 Y10\nG1 X20\n");
    ASSERT_EQ(bare.get_result().moves.size(), 1u);
    EXPECT_NEAR(bare.get_result().moves.back().position.y(), 10.f, 1e-6);
}

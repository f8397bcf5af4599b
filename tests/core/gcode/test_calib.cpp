// Pressure-advance calibration prints: drawing primitives, the line test
// read back by a small parser of its own, and the chevron pattern's layers.

#include <gtest/gtest.h>

#include "core/Exception.hpp"
#include "core/gcode/Calib.hpp"
#include "core/gcode/GCode.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"

#include "WriterFixture.hpp"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace Kerfa;

namespace {

// Moves of G-code text in absolute XY, with the extrusion of each.
struct Move
{
    double x0, y0, x1, y1, e;
};

struct Parsed
{
    std::vector<Move> moves;          // G0/G1 with X or Y
    std::vector<double> pa_values;    // M900 K values, in order
    std::vector<std::string> comments;
};

bool word(const std::string &line, char letter, double &value)
{
    for (size_t i = 1; i < line.size(); ++i)
        if (line[i] == letter && line[i - 1] == ' ') {
            char *end = nullptr;
            value = std::strtod(line.c_str() + i + 1, &end);
            return end != line.c_str() + i + 1;
        }
    return false;
}

// `relative_e`: E words are increments, else positions (reset by G92).
Parsed parse(const std::string &text, bool relative_e = true)
{
    Parsed out;
    double x = 0, y = 0, e_pos = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (const size_t semi = line.find(';'); semi != std::string::npos) {
            out.comments.push_back(line.substr(semi + 1));
            line.resize(semi);
        }
        if (line.rfind("M900 ", 0) == 0) {
            double k = 0;
            if (word(line, 'K', k))
                out.pa_values.push_back(k);
            continue;
        }
        if (line.rfind("G1 ", 0) != 0 && line.rfind("G0 ", 0) != 0)
            continue;
        if (line.rfind("G92 ", 0) == 0) {
            word(line, 'E', e_pos);
            continue;
        }
        double nx = x, ny = y, e = 0;
        const bool has_x = word(line, 'X', nx), has_y = word(line, 'Y', ny);
        if (double v = 0; word(line, 'E', v)) {
            e = relative_e ? v : v - e_pos;
            e_pos = relative_e ? e_pos : v;
        }
        if (has_x || has_y)
            out.moves.push_back({ x, y, nx, ny, e });
        x = nx;
        y = ny;
    }
    return out;
}

Parsed parse_abs(const std::string &text) { return parse(text, false); }

size_t count_comments(const Parsed &p, const std::string &prefix)
{
    size_t n = 0;
    for (const std::string &c : p.comments)
        if (c.find(prefix) != std::string::npos)
            ++n;
    return n;
}

// A generator with a marlin printer and the bed given as a polygon.
struct LineTestGenerator
{
    GCode gcode;

    explicit LineTestGenerator(const std::vector<Vec2d> &bed, double nozzle = 0.4)
    {
        PrintConfig c;
        c.gcode_flavor.value = gcfMarlinFirmware;
        c.printable_area.values = bed;
        c.nozzle_diameter.values = { nozzle };
        c.filament_diameter.values = { 1.75 };
        c.filament_max_volumetric_speed.values = { 12 };
        c.use_relative_e_distances.value = true;
        c.retraction_length.values = { 0.8 };
        c.z_hop.values = { 0 };
        c.initial_layer_print_height.value = 0.2;
        gcode.apply_print_config(c);
        gcode.config().outer_wall_speed.value = 60;
        gcode.config().outer_wall_acceleration.value = 0;
        gcode.config().outer_wall_jerk.value = 0;
        gcode.set_extruders({ 0 });
        gcode.writer().toolchange(0);
    }
};

std::vector<Vec2d> rectangle(double x0, double y0, double x1, double y1) { return { { x0, y0 }, { x1, y0 }, { x1, y1 }, { x0, y1 } }; }

TEST(CalibPrimitives, TestSpeedFromVolumetricLimit)
{
    struct Case
    {
        double volumetric, outer_wall, expected;
    };
    for (const Case &c : { Case{ 12, 60, 100 }, Case{ 8, 60, 71 }, Case{ 30, 200, 200 } }) {
        DynamicPrintConfig config;
        config.set_key_value("filament_max_volumetric_speed", new ConfigOptionFloats({ c.volumetric }));
        config.set_key_value("nozzle_diameter", new ConfigOptionFloats({ 0.4 }));
        config.set_key_value("outer_wall_speed", new ConfigOptionFloat(c.outer_wall));
        EXPECT_EQ(CalibPressureAdvance::find_optimal_PA_speed(config, 0.6, 0.2, 3), float(c.expected)) << c.volumetric;
    }
    DynamicPrintConfig missing;
    EXPECT_THROW(CalibPressureAdvance::find_optimal_PA_speed(missing, 0.6, 0.2, 0), RuntimeError);
}

TEST(CalibPrimitives, NumbersAndTheirGlyphs)
{
    struct Case
    {
        double value;
        unsigned precision;
        const char *text;
    };
    for (const Case &c : { Case{ 0.0025, 5, "0.0025" }, Case{ 1500, 4, "1500" }, Case{ 999.5, 4, "1e+03" },
                           Case{ 0.123456789, 0, "0.123457" }, Case{ -0.02, 5, "-0.02" } })
        EXPECT_EQ(CalibPressureAdvance::convert_number_to_string(c.value, c.precision), c.text) << c.value;

    DynamicPrintConfig config;
    CalibPressureAdvance calib(config);
    KerfaTest::Writer writer;
    // "0.0025" keeps its first five characters: four glyphs and the point.
    Parsed p = parse_abs(calib.draw_number(10, 10, 0.0025, CalibPressureAdvance::DrawDigitMode::Horizontal, 0.4, 0.05, 1200, writer));
    EXPECT_EQ(count_comments(p, "Glyph: "), 5u);
    EXPECT_EQ(count_comments(p, "Glyph: 5"), 0u);
    // A minus sign draws nothing but keeps its slot: the 2 stands in slot 3.
    p = parse_abs(calib.draw_number(10, 10, -0.02, CalibPressureAdvance::DrawDigitMode::Horizontal, 0.4, 0.05, 1200, writer));
    ASSERT_EQ(count_comments(p, "Glyph: 2"), 1u);
    // The 2 starts at its top-left corner A = (x + 4 * 3, y).
    bool found = false;
    for (const Move &m : p.moves)
        found = found || (std::abs(m.x1 - 22) < 1e-3 && std::abs(m.y1 - 10) < 1e-3);
    EXPECT_TRUE(found);

    // Vertical digits advance along +Y; each stroke carries U = s * e per mm.
    p = parse_abs(calib.draw_number(0, 0, 7, CalibPressureAdvance::DrawDigitMode::Vertical, 0.4, 0.05, 1200, writer));
    ASSERT_EQ(count_comments(p, "Glyph: 7"), 1u);
    double e = 0;
    for (const Move &m : p.moves)
        if (m.e > 0)
            e += m.e;
    EXPECT_NEAR(e, 3 * 2.0 * 0.05, 1e-4);
}

TEST(CalibPrimitives, BoxPerimetersAndFill)
{
    DynamicPrintConfig config;
    config.set_key_value("nozzle_diameter", new ConfigOptionFloats({ 0.4 }));
    config.set_key_value("filament_diameter", new ConfigOptionFloats({ 1.75 }));
    config.set_key_value("filament_flow_ratio", new ConfigOptionFloats({ 1. }));
    CalibPressureAdvance calib(config);
    KerfaTest::Writer writer;
    CalibPressureAdvance::DrawBoxOptArgs args;
    args.perimeter_count = 2;
    args.width = 0.5;
    args.height = 0.2;
    args.feed_rate = 1200;

    Parsed p = parse_abs(calib.draw_box(writer, 10, 20, 30, 15, args));
    EXPECT_EQ(count_comments(p, "Move to box start"), 1u);
    EXPECT_EQ(count_comments(p, "Draw perimeter"), 8u);
    EXPECT_EQ(count_comments(p, "Fill:"), 0u);

    args.filled = true;
    p = parse_abs(calib.draw_box(writer, 10, 20, 30, 15, args));
    EXPECT_GT(count_comments(p, "Fill: Print"), 10u);
    for (const Move &m : p.moves) {
        EXPECT_GE(m.x1, 10 - 1e-6);
        EXPECT_LE(m.x1, 40 + 1e-6);
        EXPECT_GE(m.y1, 20 - 1e-6);
        EXPECT_LE(m.y1, 35 + 1e-6);
        // Every fill line is a 45 degree diagonal, every wall axis-parallel
        // (coordinates are written with 3 decimals).
        const bool diagonal = std::abs(std::abs(m.x1 - m.x0) - std::abs(m.y1 - m.y0)) < 2e-3;
        EXPECT_TRUE(m.e <= 0 || diagonal || m.x1 == m.x0 || m.y1 == m.y0)
            << m.x0 << "," << m.y0 << " -> " << m.x1 << "," << m.y1 << " e " << m.e;
    }

    // Sides below 1 mm after the 45 degree factor: no perimeters.
    args.filled = false;
    p = parse_abs(calib.draw_box(writer, 0, 0, 1.2, 1.2, args));
    EXPECT_EQ(count_comments(p, "Draw perimeter"), 0u);
}

TEST(CalibPrimitives, TravelHopsOnlyAboveTheThreshold)
{
    DynamicPrintConfig config;
    CalibPressureAdvance calib(config);
    KerfaTest::Writer writer;
    writer.place(0, 0, 0.2);
    EXPECT_EQ(count_comments(parse_abs(calib.move_to(Vec2d(5, 5), writer, "a", 0.0001, 0.2)), "z-hop"), 0u);
    EXPECT_EQ(count_comments(parse_abs(calib.move_to(Vec2d(8, 8), writer, "a", 1.0, -1)), "z-hop"), 0u);
    EXPECT_EQ(count_comments(parse_abs(calib.move_to(Vec2d(9, 9), writer, "a", 1.0, 0.2)), "z-hop"), 2u);
    EXPECT_EQ(calib.pen_position(), Vec3d(9, 9, 0));
}

TEST(CalibLineTest, SquareBedPlacementAndOneCommandPerValue)
{
    LineTestGenerator gen(rectangle(0, 0, 250, 250));
    Calib_Params params;
    params.start = 0;
    params.end = 0.1;
    params.step = 0.005;
    params.print_numbers = true;
    params.mode = CalibMode::PA_Line;
    const Parsed p = parse(pressure_advance_line_test(gen.gcode, params));

    // One command per value in order, then the reset to 0.
    ASSERT_EQ(p.pa_values.size(), 22u);
    for (size_t i = 0; i < 21; ++i)
        EXPECT_NEAR(p.pa_values[i], 0.005 * double(i), 1e-9);
    EXPECT_EQ(p.pa_values.back(), 0.);

    for (const Move &m : p.moves)
        for (double v : { m.x0, m.x1, m.y0, m.y1 }) {
            EXPECT_GE(v, 0.);
            EXPECT_LE(v, 250.);
        }
    // Prime line down the left edge, then row 0 slow, fast, slow.
    std::vector<Move> extrusions;
    for (const Move &m : p.moves)
        if (m.e > 0)
            extrusions.push_back(m);
    ASSERT_GE(extrusions.size(), 4u);
    EXPECT_NEAR(extrusions[0].x0, 75, 1e-3);
    EXPECT_NEAR(extrusions[0].y0, 161.75, 1e-3);
    EXPECT_NEAR(extrusions[0].y1, 88.25, 1e-3);
    EXPECT_NEAR(extrusions[1].x1, 95, 1e-3);
    EXPECT_NEAR(extrusions[2].x1, 135, 1e-3);
    EXPECT_NEAR(extrusions[3].x1, 155, 1e-3);
    EXPECT_NEAR(extrusions[3].y1, 88.25, 1e-3);
    // Numbers for rows 0, 2, ..., 20.
    EXPECT_EQ(count_comments(p, "Move to box start"), 1u);
    EXPECT_GE(count_comments(p, "Glyph: "), 11u);
}

TEST(CalibLineTest, NarrowBedsAndRoundBeds)
{
    Calib_Params params;
    params.start = 0;
    params.end = 0.1;
    params.step = 0.01;
    params.print_numbers = false;
    {
        // 100 mm wide: a 20 mm fast segment, lines from x 10.
        LineTestGenerator gen(rectangle(0, 0, 100, 100));
        const Parsed p = parse(pressure_advance_line_test(gen.gcode, params));
        double min_x = 1e9, max_x = -1e9;
        for (const Move &m : p.moves)
            if (m.e > 0)
                min_x = std::min({ min_x, m.x0, m.x1 }), max_x = std::max({ max_x, m.x0, m.x1 });
        EXPECT_NEAR(min_x, 10, 1e-3);
        EXPECT_NEAR(max_x, 70, 1e-3);
        EXPECT_EQ(count_comments(p, "Glyph"), 0u);
        EXPECT_EQ(p.pa_values.back(), 0.);
    }
    {
        // A round bed of radius 100: everything inside the circle.
        std::vector<Vec2d> circle;
        for (int i = 0; i < 64; ++i)
            circle.emplace_back(100 * std::cos(2 * M_PI * i / 64), 100 * std::sin(2 * M_PI * i / 64));
        LineTestGenerator gen(circle);
        params.print_numbers = true;
        const Parsed p = parse(pressure_advance_line_test(gen.gcode, params));
        for (const Move &m : p.moves)
            EXPECT_LE(std::hypot(m.x1, m.y1), 100.);
        EXPECT_EQ(p.pa_values.size(), 12u);
    }
    for (const auto &bed : { rectangle(0, 0, 80, 200), rectangle(0, 0, 200, 12) }) {
        LineTestGenerator gen(bed);
        try {
            pressure_advance_line_test(gen.gcode, params);
            ADD_FAILURE() << "a bed too small is refused";
        } catch (const RuntimeError &e) {
            EXPECT_NE(std::string(e.what()).find("too small for the pressure-advance line test"), std::string::npos) << e.what();
        }
    }
    // More values than rows: the first values, cut to the rows that fit.
    LineTestGenerator small(rectangle(0, 0, 150, 45));
    params.end = 1;
    params.step = 0.01;
    const Parsed p = parse(pressure_advance_line_test(small.gcode, params));
    EXPECT_EQ(p.pa_values.size(), size_t((45 - 10) / 3.5) + 1);
    params.step = 0;
    EXPECT_THROW(pressure_advance_line_test(small.gcode, params), RuntimeError);
}

TEST(CalibLineTest, LineWidthFollowsTheNozzle)
{
    for (const auto &[nozzle, width] : { std::pair{ 0.4, 0.6 }, std::pair{ 0.5, 0.75 }, std::pair{ 0.6, 0.63 } }) {
        LineTestGenerator gen(rectangle(0, 0, 200, 200), nozzle);
        CalibPressureAdvanceLine test(&gen.gcode);
        EXPECT_NEAR(test.line_width(), width, 1e-9) << nozzle;
    }
}

struct PatternFixture : ::testing::Test
{
    Model model;
    ModelObject *object = nullptr;
    DynamicPrintConfig config;
    Calib_Params params;

    void SetUp() override
    {
        object = model.add_object("pa", "", TriangleMesh(its_make_cube(60, 40, 1)));
        object->add_instance()->set_offset(Vec3d(100, 100, 0));
        config.apply(FullPrintConfig::defaults(), true);
        config.set_key_value("line_width", new ConfigOptionFloatOrPercent(0.45, false));
        config.set_key_value("initial_layer_line_width", new ConfigOptionFloatOrPercent(0.5, false));
        config.set_key_value("layer_height", new ConfigOptionFloat(0.2));
        config.set_key_value("initial_layer_print_height", new ConfigOptionFloat(0.2));
        config.set_key_value("wall_loops", new ConfigOptionInt(3));
        config.set_key_value("nozzle_diameter", new ConfigOptionFloats({ 0.4 }));
        config.set_key_value("gcode_flavor", new ConfigOptionEnum<GCodeFlavor>(gcfMarlinFirmware));
        params.start = 0;
        params.end = 0.1;
        params.step = 0.01;
        params.mode = CalibMode::PA_Pattern;
    }
};

TEST_F(PatternFixture, DerivedSizes)
{
    CalibPressureAdvancePattern pattern(params, config, false, *object, Vec3d::Zero());
    EXPECT_EQ(pattern.num_patterns(), 11);
    EXPECT_NEAR(pattern.line_spacing_first_layer(), 0.45708, 1e-5);
    EXPECT_NEAR(pattern.line_spacing_angle(), 0.57570, 1e-5);
    EXPECT_NEAR(pattern.pattern_shift(), 2.41416, 1e-5);
    EXPECT_NEAR(pattern.object_size_x(), 59.7498, 1e-4);
    EXPECT_NEAR(pattern.glyph_start_x(1) - pattern.glyph_start_x(0), 3.60140, 1e-5);
    EXPECT_LE(pattern.max_numbering_length(), 5u);
}

TEST_F(PatternFixture, OneEntryPerLayerWithNumbersOnTheSecond)
{
    CalibPressureAdvancePattern pattern(params, config, false, *object, Vec3d::Zero());
    pattern.set_start_offset(Vec3d(20, 30, 0));
    const CustomGCode::Info info = pattern.generate_custom_gcodes(config, false, *object, Vec3d::Zero());
    EXPECT_EQ(pattern.get_start_offset(), Vec3d(20, 30, 0)) << "a fixed anchor survives the set-up";
    EXPECT_EQ(info.mode, CustomGCode::SingleExtruder);
    ASSERT_EQ(info.gcodes.size(), 4u);
    const double heights[] = { 0.2, 0.4, 0.6, 0.8 };
    for (size_t i = 0; i < 4; ++i) {
        const CustomGCode::Item &item = info.gcodes[i];
        EXPECT_NEAR(item.print_z, heights[i], 1e-9);
        EXPECT_EQ(item.type, CustomGCode::Custom);
        EXPECT_EQ(item.extra.rfind("; start pressure advance pattern for layer\n", 0), 0u);
        EXPECT_NE(item.extra.find("; end pressure advance pattern for layer\n"), std::string::npos);
        const Parsed p = parse(item.extra);
        EXPECT_EQ(count_comments(p, "Glyph: ") > 0, i == 1) << i;
        EXPECT_EQ(count_comments(p, "Move back to start position"), i < 3 ? 1u : 0u) << i;
        // Every chevron gets its own value; the first value brackets the layer.
        size_t values = 0;
        for (double k : p.pa_values)
            values += k > 1e-9 ? 1 : 0;
        EXPECT_EQ(values, 10u) << i;
        // Everything stays right of and above the anchor, inside the frame's width.
        for (const Move &m : p.moves) {
            EXPECT_GE(m.x1, 20 - 1e-3);
            EXPECT_LE(m.x1, 20 + pattern.object_size_x() + pattern.pattern_shift() + 1e-3);
            EXPECT_GE(m.y1, 30 - 1e-3);
        }
    }
    // On the first layer the chevrons start inside the frame.
    EXPECT_NE(info.gcodes[0].extra.find("Move to pattern start"), std::string::npos);
}

} // namespace


#include "ExportFixture.hpp"

namespace {

// Asked for by the print's calibration parameters, the export writes the line
// test in place of the object layers.
TEST(CalibLineTest, ExportWritesTheTestInPlaceOfTheLayers)
{
    KerfaTest::ExportPrint p;
    p.print.m_config.printable_area.values = rectangle(0, 0, 250, 250);
    // The first-layer area the start G-code sees is the bed's, less 25 mm.
    p.print.m_config.machine_start_gcode.value = "G28\n; first layer from {first_layer_print_min[0]},{first_layer_print_min[1]} "
                                                 "to {first_layer_print_max[0]},{first_layer_print_max[1]}\n";
    Calib_Params params;
    params.start = 0.02;
    params.end = 0.06;
    params.step = 0.01;
    params.print_numbers = true;
    params.mode = CalibMode::PA_Line;
    p.print.set_calib_params(params);
    KerfaTest::TempDir dir;
    const std::string text = KerfaTest::export_text(p, dir);
    const Parsed parsed = parse(text);
    ASSERT_EQ(parsed.pa_values.size(), 6u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(parsed.pa_values[i], 0.02 + 0.01 * double(i), 1e-9);
    size_t extrusions = 0;
    for (const Move &m : parsed.moves) {
        if (m.e <= 0)
            continue;
        ++extrusions;
        // The cube of the print lies at 0 to 10 mm; the test far from it.
        EXPECT_GT(std::min(m.x0, m.x1), 20.);
        EXPECT_LT(std::max({ m.x0, m.x1, m.y0, m.y1 }), 250.);
    }
    EXPECT_GT(extrusions, 20u);
    EXPECT_NE(text.find("M84"), std::string::npos) << "the end sequence follows";
    EXPECT_NE(text.find("; first layer from 25,25 to 225,225\n"), std::string::npos);
}

} // namespace

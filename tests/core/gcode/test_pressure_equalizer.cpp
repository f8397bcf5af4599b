// The pressure equaliser on hand-written layers: the one-layer delay, rate
// ramps spread over short pieces, and what it must leave alone.

#include <gtest/gtest.h>

#include "core/Exception.hpp"
#include "core/gcode/PressureEqualizer.hpp"

#include "GCodeLines.hpp"

#include <cmath>

using namespace Kerfa;
using KerfaTest::GLine;
using KerfaTest::parse_glines;

namespace {

PrintConfig equalizer_config(double slope = 10., double segment = 1.)
{
    PrintConfig config;
    config.filament_diameter.values = {1.75};
    config.max_volumetric_extrusion_rate_slope.value = slope;
    config.max_volumetric_extrusion_rate_slope_segment_length.value = segment;
    config.use_relative_e_distances.value = true;
    config.extrusion_rate_smoothing_external_perimeter_only.value = false;
    return config;
}

LayerResult layer(std::string text, size_t id = 0)
{
    LayerResult result;
    result.gcode = std::move(text);
    result.layer_id = id;
    result.flush_cooling = true;
    return result;
}

// The text a layer comes out as, after the one-layer delay.
std::string equalize(PressureEqualizer &equalizer, const std::string &text)
{
    const LayerResult first = equalizer.process_layer(layer(text));
    EXPECT_TRUE(first.is_nop);
    const LayerResult out = equalizer.process_layer(LayerResult::make_nop_layer_result());
    EXPECT_FALSE(out.is_nop);
    return out.gcode;
}

// A slow wall move, then a fast one of the same role (rate 72 -> 722 mm³/min), then more.
const std::string slow_to_fast = ";_EXTRUSION_ROLE:1\n"
                                 "G1 F600;_EXTRUDE_SET_SPEED\n"
                                 "G1 X10 Y0 E0.5\n"
                                 ";_EXTRUDE_END\n"
                                 ";_EXTRUSION_ROLE:1\n"
                                 "G1 F6000;_EXTRUDE_SET_SPEED\n"
                                 "G1 X30 Y0 E1 ; fast\n"
                                 "G1 X50 Y0 E1\n"
                                 ";_EXTRUDE_END\n";

struct Move
{
    double x0, x1, e, f;
};

// Extrusion moves with the feed in force and their start X.
std::vector<Move> moves_of(const std::string &text)
{
    std::vector<Move> out;
    double x = 0, f = 0;
    for (const GLine &l : parse_glines(text)) {
        if (l.command != "G1")
            continue;
        if (l.has('F'))
            f = l['F'];
        if (l.has('X')) {
            if (l.has('E'))
                out.push_back({x, l['X'], l['E'], f});
            x = l['X'];
        }
    }
    return out;
}

} // namespace

TEST(PressureEqualizer, DelaysByOneLayer)
{
    const PrintConfig config = equalizer_config();
    PressureEqualizer equalizer(config);
    EXPECT_TRUE(equalizer.process_layer(layer("G1 X1 Y1\n", 0)).is_nop);
    const LayerResult first = equalizer.process_layer(layer("G1 X2 Y2\n", 1));
    EXPECT_EQ(first.layer_id, 0u);
    EXPECT_EQ(first.gcode, "G1 X1 Y1\n");
    const LayerResult second = equalizer.process_layer(LayerResult::make_nop_layer_result());
    EXPECT_EQ(second.layer_id, 1u);
    EXPECT_TRUE(second.flush_cooling);
    EXPECT_EQ(second.gcode, "G1 X2 Y2\n");
}

TEST(PressureEqualizer, SteadyLayerComesOutByteForByteWithoutRoleMarkers)
{
    const PrintConfig config = equalizer_config();
    PressureEqualizer equalizer(config);
    const std::string steady = "G1 F1200;_EXTRUDE_SET_SPEED\nG1 X10 Y0 E0.5\nG1 X20 Y0 E0.5 ; same\n;_EXTRUDE_END\n"
                               "M106 S255\nG1 X30 Y5\n";
    EXPECT_EQ(equalize(equalizer, ";_EXTRUSION_ROLE:1\n" + steady), steady);
}

TEST(PressureEqualizer, SlowToFastIsSpreadOverShortPieces)
{
    const PrintConfig config = equalizer_config();
    PressureEqualizer equalizer(config);
    const std::string out = equalize(equalizer, slow_to_fast);
    EXPECT_EQ(out.find(";_EXTRUSION_ROLE"), std::string::npos);

    const std::vector<Move> moves = moves_of(out);
    double e = 0;
    for (const Move &m : moves)
        e += m.e;
    EXPECT_NEAR(e, 2.5, 1e-4); // relative E: the pieces add up
    ASSERT_GT(moves.size(), 4u);
    EXPECT_NEAR(moves.back().x1, 50., 1e-9);
    // A move after the changed ones runs at its own feed again.
    EXPECT_EQ(moves.back().f, 6000.);

    // The fast move (X10 -> X30) starts slow and speeds up in equal steps.
    std::vector<Move> fast;
    for (const Move &m : moves)
        if (m.x0 >= 10. - 1e-9 && m.x1 <= 30. + 1e-9)
            fast.push_back(m);
    ASSERT_GT(fast.size(), 3u);
    EXPECT_LT(fast.front().f, 1200.);
    for (size_t i = 1; i < fast.size(); ++i) {
        EXPECT_GE(fast[i].f, fast[i - 1].f);
        EXPECT_LE(fast[i].f, 6000.);
        EXPECT_EQ(std::fmod(fast[i].f, 60.), 0.);
    }
    for (size_t i = 0; i + 1 < fast.size(); ++i)
        EXPECT_LE(fast[i].x1 - fast[i].x0, 1. + 1e-3);
    // Only the first piece keeps the move's comment.
    const std::vector<GLine> lines = parse_glines(out);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const GLine &l) { return l.comment.find("fast") != std::string::npos; }),
              1);
}

TEST(PressureEqualizer, RunsJoinAcrossShortTravelsOnly)
{
    const PrintConfig config = equalizer_config();
    for (const double travel : {2., 5.}) {
        SCOPED_TRACE(travel);
        PressureEqualizer equalizer(config);
        const std::string gap = std::to_string(10. + travel);
        const std::string text = ";_EXTRUSION_ROLE:1\nG1 F600;_EXTRUDE_SET_SPEED\nG1 X10 Y0 E0.5\n;_EXTRUDE_END\n"
                                 "G1 X" + gap + " Y0\n"
                                 "G1 F6000;_EXTRUDE_SET_SPEED\nG1 X" + std::to_string(30. + travel) +
                                 " Y0 E1\nG1 X" + std::to_string(50. + travel) + " Y0 E1\n;_EXTRUDE_END\n";
        const std::string out = equalize(equalizer, text);
        if (travel < 3.)
            EXPECT_NE(out, text.substr(text.find('\n') + 1)) << "joined runs are limited";
        else
            EXPECT_EQ(out, text.substr(text.find('\n') + 1)) << "separate runs are left alone";
    }
}

TEST(PressureEqualizer, IroningBridgesAndOuterWallsOnly)
{
    struct Case
    {
        int role;
        bool outer_only;
        bool changed;
    };
    const Case cases[] = {
        {1, false, true},  // inner wall
        {8, false, false}, // ironing
        {9, false, false}, // bridge
        {1, true, false},  // inner wall, outer walls only
        {2, true, true},   // outer wall, outer walls only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role);
        PrintConfig config = equalizer_config();
        config.extrusion_rate_smoothing_external_perimeter_only.value = c.outer_only;
        PressureEqualizer equalizer(config);
        std::string text = slow_to_fast;
        for (size_t pos = 0; (pos = text.find(":1\n", pos)) != std::string::npos; ++pos)
            text.replace(pos, 3, ":" + std::to_string(c.role) + "\n");
        const std::string out = equalize(equalizer, text);
        std::string unchanged;
        for (const GLine &l : parse_glines(text))
            if (l.raw.rfind(";_EXTRUSION_ROLE", 0) != 0)
                unchanged += l.raw + "\n";
        EXPECT_EQ(out != unchanged, c.changed);
    }
}

TEST(PressureEqualizer, UnreadableNumbersFail)
{
    const PrintConfig config = equalizer_config();
    PressureEqualizer equalizer(config);
    try {
        equalizer.process_layer(layer("G1 X10 Y0 E1.2.3\n"));
        FAIL() << "no error";
    } catch (const RuntimeError &error) {
        EXPECT_STREQ(error.what(), "PressureEqualizer: Error parsing a float");
    }
    // Nothing of the unreadable layer is left behind: the next layers come out whole.
    EXPECT_TRUE(equalizer.process_layer(layer("G1 X1 Y1\n", 1)).is_nop);
    EXPECT_THROW(equalizer.process_layer(layer("G1 X2 Y2\nG1 X5 Y5 E9.9.9\n", 2)), RuntimeError);
    const LayerResult first = equalizer.process_layer(layer("G1 X3 Y3\n", 3));
    EXPECT_EQ(first.layer_id, 1u);
    EXPECT_EQ(first.gcode, "G1 X1 Y1\n");
    const LayerResult second = equalizer.process_layer(LayerResult::make_nop_layer_result());
    EXPECT_EQ(second.layer_id, 3u);
    EXPECT_EQ(second.gcode, "G1 X3 Y3\n");
}

TEST(PressureEqualizer, ZeroSegmentLengthStillEnds)
{
    // A segment length of 0 would cut a move into endless pieces.
    const PrintConfig config = equalizer_config(10., 0.);
    PressureEqualizer equalizer(config);
    const std::vector<Move> moves = moves_of(equalize(equalizer, slow_to_fast));
    EXPECT_GT(moves.size(), 3u);
    EXPECT_LT(moves.size(), 200u);
}

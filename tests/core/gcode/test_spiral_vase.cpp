// The spiral vase filter on hand-written layers, read back line by line.

#include <gtest/gtest.h>

#include <random>

#include "core/gcode/SpiralVase.hpp"

#include "GCodeLines.hpp"

#include <cmath>

using namespace Kerfa;
using KerfaTest::GLine;
using KerfaTest::parse_glines;

namespace {

PrintConfig spiral_config(bool relative_e, bool smooth = false)
{
    PrintConfig config;
    config.use_relative_e_distances.value = relative_e;
    config.spiral_mode.value = true;
    config.spiral_mode_smooth.value = smooth;
    config.spiral_starting_flow_ratio.value = 0.;
    config.spiral_finishing_flow_ratio.value = 0.;
    config.z_offset.value = 0.;
    return config;
}

// A square loop of side 10 at height z, entered by a travel, left by a retraction.
std::string square_layer(double z, bool relative_e, double e_start = 0.)
{
    auto e = [&](int i) {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%.5f", relative_e ? 1. : e_start + i);
        return std::string(buf);
    };
    std::string text;
    text += "G1 Z" + std::to_string(z) + " F600 ; move to next layer\n";
    text += "G1 X0 Y0 F9000\n";                          // travel
    text += std::string("G1 E") + (relative_e ? "0.8" : std::to_string(e_start + 0.)) + " F1800\n"; // unretract
    text += "; a comment\n";
    text += "G1 F1200\n";
    text += "G1 X10 Y0 E" + e(1) + "\n";
    text += "G1 X10 Y10 E" + e(2) + "\n";
    text += "G1 X0 Y10 E" + e(3) + "\n";
    text += "G1 X0 Y0 E" + e(4) + "\n";
    text += std::string("G1 E") + (relative_e ? "-0.8" : std::to_string(e_start + 3.2)) + " F1800\n"; // retract
    return text;
}

std::vector<GLine> extrusions(const std::vector<GLine> &lines)
{
    std::vector<GLine> out;
    for (const GLine &l : lines)
        if (l.command == "G1" && (l.has('X') || l.has('Y')) && l.has('E'))
            out.push_back(l);
    return out;
}

} // namespace

TEST(SpiralVase, DisabledLayerIsUnchanged)
{
    const PrintConfig config = spiral_config(true);
    SpiralVase spiral(config);
    const std::string layer = square_layer(0.2, true);
    EXPECT_EQ(spiral.process_layer(layer, false), layer);
}

TEST(SpiralVase, ZRisesAlongTheLoopWithoutTravelOrRetraction)
{
    for (const bool relative_e : {true, false}) {
        SCOPED_TRACE(relative_e ? "relative E" : "absolute E");
        const PrintConfig config = spiral_config(relative_e);
        SpiralVase spiral(config);
        spiral.process_layer(square_layer(0.2, relative_e), false);
        spiral.enable(true);
        const std::vector<GLine> lines = parse_glines(spiral.process_layer(square_layer(0.4, relative_e, 4.), false));

        // The layer change stays at the height of the layer below.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().command, "G1");
        EXPECT_NEAR(lines.front()['Z'], 0.2, 1e-6);
        const std::vector<GLine> moves = extrusions(lines);
        ASSERT_EQ(moves.size(), 4u);
        double z = 0.2;
        for (const GLine &m : moves) {
            ASSERT_TRUE(m.has('Z'));
            EXPECT_GT(m['Z'], z);
            z = m['Z'];
        }
        // Equal sides: equal steps, the last at the layer's own height.
        EXPECT_NEAR(moves[0]['Z'], 0.25, 1e-6);
        EXPECT_NEAR(moves.back()['Z'], 0.4, 1e-6);
        for (const GLine &l : lines) {
            if (l.command != "G1")
                continue;
            EXPECT_FALSE((l.has('X') || l.has('Y')) && !l.has('E')) << "travel left: " << l.raw;
            EXPECT_FALSE(!l.has('X') && !l.has('Y') && l.has('E')) << "retraction left: " << l.raw;
        }
        // Comments and feed-only lines stay.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const GLine &l) { return l.raw == "; a comment"; }));
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const GLine &l) { return l.raw == "G1 F1200"; }));
    }
}

TEST(SpiralVase, FirstLayerRampsFlowUpOnlyWithRelativeE)
{
    for (const bool relative_e : {true, false}) {
        const PrintConfig config = spiral_config(relative_e);
        SpiralVase spiral(config);
        spiral.process_layer(square_layer(0.2, relative_e), false);
        spiral.enable(true);
        spiral.set_transition_layer(true);
        const std::vector<GLine> moves = extrusions(parse_glines(spiral.process_layer(square_layer(0.4, relative_e, 4.), false)));
        ASSERT_EQ(moves.size(), 4u);
        if (relative_e) {
            // Starting ratio 0: the flow grows with the fraction of the loop done.
            EXPECT_NEAR(moves[0]['E'], 0.25, 1e-5);
            EXPECT_NEAR(moves[1]['E'], 0.5, 1e-5);
            EXPECT_NEAR(moves[3]['E'], 1.0, 1e-5);
        } else {
            EXPECT_NEAR(moves[0]['E'], 5., 1e-5);
            EXPECT_NEAR(moves[3]['E'], 8., 1e-5);
        }
    }
}

TEST(SpiralVase, LastLayerIsFollowedByARampDownCopy)
{
    PrintConfig config = spiral_config(true);
    config.spiral_finishing_flow_ratio.value = 0.2;
    SpiralVase spiral(config);
    spiral.process_layer(square_layer(0.2, true), false);
    spiral.enable(true);
    const std::vector<GLine> lines = parse_glines(spiral.process_layer(square_layer(0.4, true), true));
    const std::vector<GLine> moves = extrusions(lines);
    ASSERT_EQ(moves.size(), 8u);
    for (size_t i = 4; i < 8; ++i)
        EXPECT_FALSE(moves[i].has('Z')) << moves[i].raw;
    // E falls from nearly full to the finishing ratio.
    EXPECT_NEAR(moves[4]['E'], 0.75 * 0.8 + 0.2, 1e-5);
    EXPECT_NEAR(moves[7]['E'], 0.2, 1e-5);
    // The comment appears in the copy as well.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const GLine &l) { return l.raw == "; a comment"; }), 2);
}

TEST(SpiralVase, SmoothingPullsTowardsThePreviousLayer)
{
    const PrintConfig config = spiral_config(true, true);
    for (const double offset : {0.5, 1.0}) {
        SCOPED_TRACE(offset);
        SpiralVase spiral(config);
        spiral.set_max_xy_smoothing(1.f);
        spiral.enable(true);
        spiral.process_layer(square_layer(0.2, true), false);
        // Beside the loop's last side (X = 0, from Y 10 down to Y 0), `offset` away.
        const std::string x = std::to_string(-offset);
        std::string shifted;
        shifted += "G1 Z0.4 F600\n";
        shifted += "G1 F1200\n";
        shifted += "G1 X" + x + " Y5 E1\n";
        shifted += "G1 X" + x + " Y0 E1\n";
        const std::vector<GLine> moves = extrusions(parse_glines(spiral.process_layer(shifted, false)));
        ASSERT_EQ(moves.size(), 2u);
        const double d1 = std::sqrt(offset * offset + 25.);
        const double fraction = d1 / (d1 + 5.);
        if (offset < 1.) {
            // Pulled in proportion to how early in the loop the point lies.
            EXPECT_NEAR(moves[0]['X'], -offset * fraction, 2e-3);
            EXPECT_NEAR(moves[0]['Y'], 5., 2e-3);
            EXPECT_NEAR(moves[1]['X'], -offset, 2e-3);
            // The flow follows the shortened move.
            EXPECT_LT(moves[0]['E'], 1.);
        } else {
            EXPECT_NEAR(moves[0]['X'], -offset, 2e-3);
            EXPECT_NEAR(moves[0]['E'], 1., 1e-5);
        }
    }
}

TEST(SpiralVase, NearestPointOnLines)
{
    using namespace SpiralVaseHelpers;
    bool found = true;
    float dist = 42.f;
    nearest_point_on_lines({1.f, 1.f}, {{0.f, 0.f}}, found, dist);
    EXPECT_FALSE(found);
    EXPECT_EQ(dist, 42.f);
    const std::vector<SpiralPoint> polyline{{0.f, 0.f}, {10.f, 0.f}, {10.f, 10.f}};
    const SpiralPoint q = nearest_point_on_lines({12.f, 5.f}, polyline, found, dist);
    EXPECT_TRUE(found);
    EXPECT_FLOAT_EQ(q.x, 10.f);
    EXPECT_FLOAT_EQ(q.y, 5.f);
    EXPECT_FLOAT_EQ(dist, 2.f);
    // Clamped to the segment's end.
    const SpiralPoint end = nearest_point_on_line({-3.f, 4.f}, {0.f, 0.f}, {10.f, 0.f}, dist);
    EXPECT_FLOAT_EQ(end.x, 0.f);
    EXPECT_FLOAT_EQ(dist, 5.f);
}

// The grid the smoothing searches agrees with the plain search over every
// segment wherever the answer lies within reach: wavy loops with repeated
// points, long chords across the layer and points far outside it.
TEST(SpiralVase, SegmentGridFindsWhatThePlainSearchFinds)
{
    using namespace SpiralVaseHelpers;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    for (const float reach : {0.05f, 0.8f, 3.f, 40.f}) {
        SCOPED_TRACE(reach);
        std::vector<SpiralPoint> layer;
        for (int i = 0; i < 2000; ++i) {
            const float t = 6.2831853f * float(i) / 2000.f;
            const float r = 30.f + 2.f * std::sin(9.f * t) + 0.3f * unit(rng);
            layer.push_back({100.f + r * std::cos(t), 100.f + r * std::sin(t)});
            if (i % 97 == 0)
                layer.push_back(layer.back()); // zero-length segment
            if (i % 500 == 250)
                layer.push_back({100.f - layer.back().x + 100.f, layer.back().y}); // a chord across
        }
        SegmentGrid grid(layer, reach);
        int within = 0;
        for (int k = 0; k < 3000; ++k) {
            const float t = 6.2831853f * unit(rng);
            const float r = 20.f + 20.f * unit(rng);
            const SpiralPoint p { 100.f + r * std::cos(t), 100.f + r * std::sin(t) };
            bool found_plain = false, found_grid = false;
            float dist_plain = -1.f, dist_grid = -1.f;
            const SpiralPoint a = nearest_point_on_lines(p, layer, found_plain, dist_plain);
            const SpiralPoint b = grid.nearest(p, found_grid, dist_grid);
            ASSERT_TRUE(found_plain);
            if (dist_plain < reach) {
                ++within;
                ASSERT_TRUE(found_grid) << k;
                EXPECT_EQ(dist_grid, dist_plain) << k;
                EXPECT_EQ(a.x, b.x) << k;
                EXPECT_EQ(a.y, b.y) << k;
            } else if (found_grid) {
                EXPECT_GE(dist_grid, reach) << k;
            }
        }
        EXPECT_GT(within, 0);
    }
    // Fewer than two points or only repeated ones: nothing found.
    bool found = true;
    float dist = 0.f;
    const std::vector<SpiralPoint> single { { 1.f, 1.f } }, same { { 1.f, 1.f }, { 1.f, 1.f } };
    SegmentGrid(single, 1.f).nearest({ 1.f, 1.f }, found, dist);
    EXPECT_FALSE(found);
    SegmentGrid(same, 1.f).nearest({ 1.f, 1.f }, found, dist);
    EXPECT_FALSE(found);
}

// The optional layer filters of the export, end to end through the kerfa
// command: spiral vase on a box, fan speed-ups moved ahead. The G-code is
// read back by a small parser of this file.

#include "KerfaCommand.hpp"

#include <map>
#include <set>

namespace {

using namespace KerfaTest;

struct Move
{
    std::string raw;
    double x0, y0, z0, x1, y1, z1;
    double de;   // extruded amount (negative: retraction)
    double f;    // feed in force, mm/min
    double time; // seconds since the file's start before this line, at infinite acceleration
};

struct FanCommand
{
    int speed;   // S value
    double time; // seconds of moves before it
    size_t line;
};

struct Parsed
{
    std::vector<Move> moves;
    std::vector<FanCommand> fans;
    double total_e = 0.;
};

bool word_value(const std::string &code, char letter, double &value)
{
    for (size_t i = 0; i < code.size(); ++i)
        if (code[i] == letter && (i == 0 || code[i - 1] == ' ')) {
            char *end = nullptr;
            value = std::strtod(code.c_str() + i + 1, &end);
            return end != code.c_str() + i + 1;
        }
    return false;
}

Parsed parse(const std::string &text)
{
    Parsed out;
    bool absolute_e = true;
    double x = 0, y = 0, z = 0, e = 0, f = 0, time = 0;
    std::istringstream in(text);
    std::string raw;
    size_t line_no = 0;
    while (std::getline(in, raw)) {
        ++line_no;
        std::string code = raw.substr(0, raw.find(';'));
        while (!code.empty() && (code.back() == ' ' || code.back() == '\r'))
            code.pop_back();
        const std::string cmd = code.substr(0, code.find(' '));
        double v = 0;
        if (cmd == "M82")
            absolute_e = true;
        else if (cmd == "M83")
            absolute_e = false;
        else if (cmd == "G92") {
            if (word_value(code, 'E', v))
                e = v;
        } else if (cmd == "M106" && !word_value(code, 'P', v)) {
            out.fans.push_back({word_value(code, 'S', v) ? int(v) : 0, time, line_no});
        } else if (cmd == "M107") {
            out.fans.push_back({0, time, line_no});
        } else if (cmd == "G0" || cmd == "G1") {
            Move m{raw, x, y, z, x, y, z, 0., f, time};
            if (word_value(code, 'X', v))
                m.x1 = v;
            if (word_value(code, 'Y', v))
                m.y1 = v;
            if (word_value(code, 'Z', v))
                m.z1 = v;
            if (word_value(code, 'F', v))
                f = m.f = v;
            if (word_value(code, 'E', v)) {
                m.de = absolute_e ? v - e : v;
                e = absolute_e ? v : e + v;
            }
            const double dist = std::hypot(m.x1 - x, m.y1 - y, m.z1 - z);
            if (f > 0)
                time += dist / (f / 60.);
            out.total_e += m.de;
            out.moves.push_back(m);
            x = m.x1, y = m.y1, z = m.z1;
        }
    }
    return out;
}

class KerfaFilters : public KerfaCommand
{
protected:
    std::string slice_text(const std::vector<std::string> &extra, std::string *err = nullptr)
    {
        std::vector<std::string> args{"--slice", "0", "--outputdir", "out", "--layer_height", "0.2",
                                      "--initial_layer_print_height", "0.2", "--skirt_loops", "0",
                                      "--layer_change_gcode", "G92 E0"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("box.stl");
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        if (err != nullptr)
            *err = r.err;
        const std::vector<std::string> files = out_files();
        EXPECT_EQ(files.size(), 1u);
        if (files.empty())
            return {};
        const std::string text = read_file(out_dir() / files.front());
        fs::remove(out_dir() / files.front());
        return text;
    }
};

TEST_F(KerfaFilters, SpiralVaseRisesWithinEachLayerWithoutTravelOrRetraction)
{
    write_boxes_stl(dir() / "box.stl", {{{0, 0, 0}, {20, 20, 4}}});
    const Parsed g = parse(slice_text({"--spiral_mode=1", "--wall_loops", "1", "--sparse_infill_density", "0%",
                                       "--top_shell_layers", "0", "--bottom_shell_layers", "3"}));
    ASSERT_FALSE(g.moves.empty());
    size_t last_extrusion = 0;
    for (size_t i = 0; i < g.moves.size(); ++i)
        if (g.moves[i].de > 0 && (g.moves[i].x1 != g.moves[i].x0 || g.moves[i].y1 != g.moves[i].y0))
            last_extrusion = i;
    // From the fourth layer on (above the three solid bottom layers) the wall spirals.
    size_t spiral_start = 0;
    while (spiral_start < g.moves.size() && !(g.moves[spiral_start].de > 0 && g.moves[spiral_start].z1 > 0.65))
        ++spiral_start;
    ASSERT_LT(spiral_start, last_extrusion);

    double z = 0.;
    std::map<long, int> extrusions_per_layer;
    std::set<double> heights;
    for (size_t i = spiral_start; i <= last_extrusion; ++i) {
        const Move &m = g.moves[i];
        const bool moves_xy = m.x1 != m.x0 || m.y1 != m.y0;
        EXPECT_GE(m.z1, z - 1e-9) << "Z falls at: " << m.raw;
        z = std::max(z, m.z1);
        EXPECT_GE(m.de, 0.) << "retraction inside the spiral: " << m.raw;
        EXPECT_FALSE(moves_xy && m.de <= 0.) << "travel inside the spiral: " << m.raw;
        if (moves_xy && m.de > 0) {
            heights.insert(m.z1);
            ++extrusions_per_layer[std::lround(std::ceil(m.z1 / 0.2 - 1e-6))];
        }
    }
    EXPECT_NEAR(z, 4., 1e-3);
    // Many heights per layer: Z rises along the extrusion, not at the layer change.
    ASSERT_GE(extrusions_per_layer.size(), 10u);
    EXPECT_GT(heights.size(), 3 * extrusions_per_layer.size());
}

TEST_F(KerfaFilters, FanSpeedUpsMoveAheadByTheLeadTime)
{
    write_boxes_stl(dir() / "box.stl", {{{0, 0, 0}, {20, 20, 2}}});
    // The outer wall counts as an overhang: the fan speeds up in mid-layer.
    const std::vector<std::string> base{"--overhang_fan_threshold", "0%", "--overhang_fan_speed", "100",
                                        "--fan_min_speed", "30", "--fan_max_speed", "30",
                                        "--slow_down_layer_time", "0", "--fan_cooling_layer_time", "0"};
    const Parsed plain = parse(slice_text(base));
    std::vector<std::string> moved_args = base;
    // Every speed-up moves, not only those inside overhang walls: these
    // walls are plain outer walls that the threshold of 0 % cools as overhangs.
    moved_args.insert(moved_args.end(), {"--fan_speedup_time", "1", "--fan_speedup_overhangs=0"});
    const Parsed moved = parse(slice_text(moved_args));

    // Same moves, same filament: splitting a move keeps its extrusion.
    EXPECT_NEAR(moved.total_e, plain.total_e, 1e-3);
    ASSERT_FALSE(plain.fans.empty());

    // Each speed-up to 100 % lands one second earlier when there was a
    // second of moves before it in its layer; never later.
    std::vector<double> plain_ups, moved_ups;
    for (const FanCommand &c : plain.fans)
        if (c.speed == 255)
            plain_ups.push_back(c.time);
    for (const FanCommand &c : moved.fans)
        if (c.speed == 255)
            moved_ups.push_back(c.time);
    ASSERT_FALSE(plain_ups.empty());
    ASSERT_EQ(plain_ups.size(), moved_ups.size());
    size_t earlier = 0;
    for (size_t i = 0; i < plain_ups.size(); ++i) {
        EXPECT_LE(moved_ups[i], plain_ups[i] + 1e-3);
        if (std::abs(plain_ups[i] - moved_ups[i] - 1.) < 0.02)
            ++earlier;
    }
    EXPECT_GT(earlier, 0u);
}

// The equaliser's role markers and the cooling markers never reach the file,
// and its split moves extrude what the unsplit ones did.
TEST_F(KerfaFilters, PressureEqualizerLimitsWithoutLeavingMarkers)
{
    write_boxes_stl(dir() / "box.stl", {{{0, 0, 0}, {20, 20, 2}}});
    const std::string plain_text = slice_text({});
    const std::string text = slice_text({"--max_volumetric_extrusion_rate_slope", "2",
                                         "--max_volumetric_extrusion_rate_slope_segment_length", "1"});
    // No marker beyond those the plain export carries.
    auto markers = [](const std::string &gcode) {
        std::set<std::string> out;
        for (size_t at = gcode.find(";_"); at != std::string::npos; at = gcode.find(";_", at + 2))
            out.insert(gcode.substr(at, gcode.find('\n', at) - at));
        return out;
    };
    EXPECT_EQ(markers(text), markers(plain_text));
    const Parsed plain = parse(plain_text);
    const Parsed g = parse(text);
    EXPECT_NEAR(g.total_e, plain.total_e, 1e-3 * plain.total_e);
    EXPECT_GT(g.moves.size(), plain.moves.size()) << "ramps are written as more, shorter moves";
}

TEST_F(KerfaFilters, AdaptivePressureAdvanceWritesModelValues)
{
    write_boxes_stl(dir() / "box.stl", {{{0, 0, 0}, {20, 20, 2}}});
    const std::string text = slice_text({"--enable_pressure_advance=1", "--pressure_advance", "0.5",
                                         "--adaptive_pressure_advance=1", "--adaptive_pressure_advance_model",
                                         "\"0.04,1,3000\\n0.02,20,3000\"", "--gcode_comments=0"});
    EXPECT_EQ(text.find("PA_CHANGE"), std::string::npos);
    std::vector<double> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("M900 K", 0) == 0)
            values.push_back(std::strtod(line.c_str() + 6, nullptr));
    // The tool change's fixed value first, then predictions inside the model's range.
    ASSERT_GE(values.size(), 2u);
    EXPECT_DOUBLE_EQ(values.front(), 0.5);
    for (size_t i = 1; i < values.size(); ++i) {
        EXPECT_TRUE(std::isfinite(values[i]));
        EXPECT_GE(values[i], 0.02 - 1e-9);
        EXPECT_LE(values[i], 0.04 + 1e-9);
        EXPECT_NE(values[i], values[i - 1]) << "a command only where the value changes";
    }
}

TEST_F(KerfaFilters, SmallAreaFlowCompensationAndItsInvalidModel)
{
    write_boxes_stl(dir() / "box.stl", {{{0, 0, 0}, {20, 20, 2}}});
    const Parsed plain = parse(slice_text({}));
    const Parsed compensated = parse(slice_text({"--small_area_infill_flow_compensation=1"}));
    EXPECT_LT(compensated.total_e, plain.total_e) << "short solid infill lines extrude less";
    EXPECT_GT(compensated.total_e, 0.9 * plain.total_e);

    // An invalid model leaves the flow alone and says so.
    std::string err;
    const Parsed invalid = parse(slice_text({"--small_area_infill_flow_compensation=1",
                                             "--small_area_infill_flow_compensation_model", "0,0;5,0.9"},
                                            &err));
    EXPECT_NEAR(invalid.total_e, plain.total_e, 1e-6 * plain.total_e);
    EXPECT_NE(err.find("small_area_infill_flow_compensation_model"), std::string::npos) << err;
}

} // namespace

// The fan mover on hand-written layers: speed-ups move into the past by the
// lead time, decreases stay, kick-starts run full speed first.

#include <gtest/gtest.h>

#include "core/gcode/FanMover.hpp"

#include "GCodeLines.hpp"
#include "WriterFixture.hpp"

using namespace Kerfa;
using KerfaTest::GLine;
using KerfaTest::parse_glines;

namespace {

// 10 mm moves at 10 mm/s: one second each.
std::string three_moves(bool relative_e)
{
    return relative_e ? "G1 F600\nG1 X10 E1\nG1 X20 E1\nG1 X30 E1\n" : "G1 F600\nG1 X10 E1\nG1 X20 E2\nG1 X30 E3\n";
}

std::vector<std::string> raw_lines(const std::string &text)
{
    std::vector<std::string> out;
    for (const GLine &l : parse_glines(text))
        out.push_back(l.raw);
    return out;
}

} // namespace

TEST(FanMover, SpeedUpMovesEarlierBySplittingAMove)
{
    for (const bool relative_e : {false, true}) {
        SCOPED_TRACE(relative_e ? "relative E" : "absolute E");
        KerfaTest::Writer writer(gcfMarlinFirmware, false);
        FanMover mover(writer, 1.5f, relative_e, false, 0.f);
        const std::vector<std::string> out = raw_lines(mover.process_gcode(three_moves(relative_e) + "M106 S255\n", true));
        const std::vector<std::string> expected =
            relative_e ? std::vector<std::string>{"G1 F600", "G1 X10 E1", "G1 X15.000 E0.50000", "M106 S255",
                                                  "G1 X20 E0.50000", "G1 X30 E1"}
                       : std::vector<std::string>{"G1 F600", "G1 X10 E1", "G1 X15.000 E1.50000", "M106 S255",
                                                  "G1 X20 E2", "G1 X30 E3"};
        EXPECT_EQ(out, expected);
    }
}

TEST(FanMover, TargetNearAMoveEndIsNotSplit)
{
    struct Case
    {
        float delay;
        std::vector<std::string> expected;
    };
    // Delay 1.95 s: the target lies 0.05 s into the second move (first 10 %).
    // Delay 1.05 s: 0.95 s into it (last 10 %).
    const Case cases[] = {
        {1.95f, {"G1 F600", "G1 X10 E1", "M106 S255", "G1 X20 E2", "G1 X30 E3"}},
        {1.05f, {"G1 F600", "G1 X10 E1", "G1 X20 E2", "M106 S255", "G1 X30 E3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.delay);
        KerfaTest::Writer writer(gcfMarlinFirmware, false);
        FanMover mover(writer, c.delay, false, false, 0.f);
        EXPECT_EQ(raw_lines(mover.process_gcode(three_moves(false) + "M106 S255\n", true)), c.expected);
    }
}

TEST(FanMover, DecreasesStayAndRepeatsAreDropped)
{
    KerfaTest::Writer writer(gcfMarlinFirmware, false);
    FanMover mover(writer, 1.5f, false, false, 0.f);
    const std::string text = "M106 S255\nG1 F600\nG1 X10 E1\nM106 S127\nG1 X20 E2\nM106 S127\nG1 X30 E3\n";
    const std::vector<std::string> out = raw_lines(mover.process_gcode(text, true));
    // The first command is an increase from 0 with nothing buffered: it stays
    // first. The repeated S127 leaves the buffer only in the final flush,
    // where every record is written as stored.
    const std::vector<std::string> with_flush{"M106 S255", "G1 F600", "G1 X10 E1", "M106 S127", "G1 X20 E2",
                                              "M106 S127", "G1 X30 E3"};
    EXPECT_EQ(out, with_flush);

    // Repeats already out of the buffer's window are dropped when written.
    FanMover second(writer, 0.5f, false, false, 0.f);
    const std::string spaced = "M106 S127\nG1 F600\nG1 X10 E1\nM106 S127\nG1 X20 E2\nG1 X30 E3\n";
    EXPECT_EQ(raw_lines(second.process_gcode(spaced, true)),
              (std::vector<std::string>{"M106 S127", "G1 F600", "G1 X10 E1", "G1 X20 E2", "G1 X30 E3"}));
}

TEST(FanMover, OtherFansAndCustomGCodeKeepTheirPlace)
{
    KerfaTest::Writer writer(gcfMarlinFirmware, false);
    FanMover mover(writer, 1.5f, false, false, 0.f);
    const std::string other = three_moves(false) + "M106 P2 S255\nG1 X40 E4\n";
    EXPECT_EQ(mover.process_gcode(other, true), other);

    FanMover custom(writer, 1.5f, false, false, 0.f);
    const std::string text = three_moves(false) + "; custom gcode start\nM106 S255\n; custom gcode end\nG1 X40 E4\n";
    EXPECT_EQ(custom.process_gcode(text, true), text);
}

TEST(FanMover, OnlyOverhangsMovesOnlyInOverhangs)
{
    KerfaTest::Writer writer(gcfMarlinFirmware, false);
    const std::string wall = ";TYPE:Outer wall\n" + three_moves(false) + "M106 S255\n";
    FanMover mover(writer, 1.5f, false, true, 0.f);
    EXPECT_EQ(mover.process_gcode(wall, true), wall);

    FanMover overhang(writer, 1.5f, false, true, 0.f);
    const std::string text = ";TYPE:Overhang wall\n" + three_moves(false) + "M106 S255\n";
    const std::vector<std::string> out = raw_lines(overhang.process_gcode(text, true));
    EXPECT_EQ(out[4], "M106 S255");
}

TEST(FanMover, KickStartRunsFullSpeedFirst)
{
    KerfaTest::Writer writer(gcfMarlinFirmware, false);
    // Delay 0, kick 1 s, 0 to 50 %: full speed at the command's place, the
    // target 0.49 s later inside the next move.
    FanMover mover(writer, 0.f, false, false, 1.f);
    const std::vector<std::string> out =
        raw_lines(mover.process_gcode("G1 F600\nM106 S127\nG1 X10 E1\nG1 X20 E2\n", true));
    const std::vector<std::string> expected{"G1 F600", "M106 S255", "G1 X4.900 E0.49000", "M106 S127", "G1 X10 E1",
                                            "G1 X20 E2"};
    EXPECT_EQ(out, expected);

    // 40 % to 49 %: no more than 10 points, no second kick.
    FanMover small(writer, 0.f, false, false, 1.f);
    const std::vector<std::string> steps =
        raw_lines(small.process_gcode("M106 S102\nG1 F600\nG1 X10 E1\nM106 S127\nG1 X20 E2\n", true));
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "M106 S255"), 1);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[steps.size() - 2], "M106 S127");

    // A kick that ends exactly with a move still ends.
    FanMover exact(writer, 0.f, false, false, 1.f);
    const std::vector<std::string> full = raw_lines(exact.process_gcode("G1 F600\nM106 S255\nG1 X10 E1\nG1 X20 E2\n", true));
    EXPECT_EQ(std::count(full.begin(), full.end(), "M106 S255"), 2);
}

TEST(FanMover, FanSpeedOfALine)
{
    struct Case
    {
        const char *line;
        GCodeFlavor flavor;
        int speed;
    };
    const Case cases[] = {
        {"M106 S255", gcfMarlinFirmware, 255}, {"M106 P1 S128", gcfMarlinFirmware, 128},
        {"M106 P2 S255", gcfMarlinFirmware, -1}, {"M106 P128", gcfMach3, 128},
        {"M106", gcfMarlinFirmware, 0},         {"M107", gcfKlipper, 0},
        {"M126 T200", gcfSailfish, 200},        {"M126 T200", gcfMarlinFirmware, -1},
        {"G1 X1", gcfMarlinFirmware, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FanMover::get_fan_speed(c.line, c.flavor), c.speed) << c.line;

    std::string line = "G1 X10.5 Y3 E0.2 ; move";
    FanMover::change_axis_value(line, 'Y', 4.25f, 3);
    EXPECT_EQ(line, "G1 X10.5 Y4.250 E0.2 ; move");
    EXPECT_TRUE(std::isnan(FanMover::get_axis_value(line, 'Z')));
    EXPECT_FLOAT_EQ(FanMover::get_axis_value(line, 'E'), 0.2f);
}

TEST(FanMover, EmptyFlushReturnsNothingLeft)
{
    KerfaTest::Writer writer(gcfMarlinFirmware, false);
    FanMover mover(writer, 1.5f, false, false, 0.f);
    const std::string first = mover.process_gcode(three_moves(false), false);
    const std::string rest = mover.process_gcode("", true);
    EXPECT_EQ(first + rest, three_moves(false));
    EXPECT_EQ(mover.process_gcode("", true), "");
}

#include "core/gcode/GCodeFormatter.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace Kerfa;

TEST(GCodeFormatter, NumberFormatAcrossRoundingAndSigns)
{
    struct Case
    {
        double value;
        unsigned decimals;
        const char *text;
    };
    const Case cases[] = {
        {0.0, 3, "0"},
        {-0.0, 3, "0"},
        {1.0, 3, "1"},
        {100.0, 3, "100"},
        {0.5, 3, ".5"},
        {-0.25, 3, "-.25"},
        {12.3456, 3, "12.346"},
        {99.9996, 3, "100"},
        {0.0004, 3, "0"},
        {-0.0004, 3, "0"},
        {-0.0005, 3, "-.001"},
        {0.0005, 3, ".001"},
        {0.012345, 5, ".01235"},
        {1.23456789, 5, "1.23457"},
        {1500.0, 3, "1500"},
        {-1500.25, 3, "-1500.25"},
        {0.00001, 5, ".00001"},
        {-0.000004, 5, "0"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.0, 0, "0"},
        {1.123456789, 9, "1.123456789"},
        {123456789.125, 3, "123456789.125"},
        {-987654321012.5, 3, "-987654321012.5"},
        {1e15, 3, "1000000000000000"},
        {10.1, 3, "10.1"},
        {0.1 + 0.2, 3, ".3"},
        // Beyond 64-bit integers: still one plain number, never a cut-off text.
        {1e17, 3, "100000000000000000"},
        {-12345678901234567.5, 3, "-12345678901234568"},
        {1e300, 3, "1e+300"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GCodeFormatter::format_number(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
}

TEST(GCodeFormatter, LineShapeAndCommentPlacement)
{
    {
        GCodeG1Formatter line;
        line.emit_xy(Vec2d(12.5, 0.25));
        line.emit_e(0.0123);
        line.emit_comment(true, "perimeter");
        EXPECT_EQ(line.string(), "G1 X12.5 Y.25 E.0123 ; perimeter\n");
    }
    {
        // A comment not allowed, or empty, leaves nothing; raw text follows directly.
        GCodeG1Formatter line;
        line.emit_f(1800);
        line.emit_comment(false, "speed");
        line.emit_comment(true, "");
        line.emit_string(";_EXTRUDE_SET_SPEED");
        EXPECT_EQ(line.string(), "G1 F1800;_EXTRUDE_SET_SPEED\n");
    }
    {
        GCodeFormatter line("G3");
        line.emit_xyz(Vec3d(-1, 2, 0.2));
        line.emit_ij(Vec2d(0, -0.5));
        EXPECT_EQ(line.string(), "G3 X-1 Y2 Z.2 I0 J-.5\n");
    }
}

TEST(GCodeFormatter, LongCommentComesOutWhole)
{
    const std::string comment(1000, 'c');
    for (size_t size : {200u, 240u, 250u, 253u, 254u, 255u, 256u, 1000u}) {
        GCodeG1Formatter line;
        line.emit_xy(Vec2d(1, 2));
        const std::string text = comment.substr(0, size);
        line.emit_comment(true, text);
        line.emit_string(";_WIPE");
        line.emit_e(1.5); // words after the spill keep their order
        EXPECT_EQ(line.string(), "G1 X1 Y2 ; " + text + ";_WIPE E1.5\n") << size;
    }
}

TEST(GCodeFormatter, IgnoresTheProcessLocale)
{
    // A locale with a decimal comma must not reach the text.
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    const std::string text = GCodeFormatter::format_number(1.5, 3);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "1.5");
}

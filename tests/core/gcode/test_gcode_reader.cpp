#include "core/gcode/GCodeReader.hpp"
#include "core/gcode/GCodeTags.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace Kerfa;

namespace {

std::vector<GCodeReader::GCodeLine> parse_all(GCodeReader &reader, std::string_view text)
{
    std::vector<GCodeReader::GCodeLine> lines;
    reader.parse_buffer(text, [&](GCodeReader &, const GCodeReader::GCodeLine &line) { lines.push_back(line); });
    return lines;
}

GCodeReader::GCodeLine parse_one(std::string_view text)
{
    GCodeReader reader;
    auto lines = parse_all(reader, text);
    EXPECT_EQ(lines.size(), 1u) << text;
    return lines.empty() ? GCodeReader::GCodeLine() : lines.front();
}

struct WordCase
{
    const char *line;
    const char *cmd;
    uint32_t mask;
    float x, y, e, f;
};

class TempFile
{
public:
    explicit TempFile(const std::string &content)
    {
        path = (std::filesystem::temp_directory_path() /
                ("kerfa_gcode_reader_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++) + ".gcode"))
                   .string();
        std::ofstream(path, std::ios::binary) << content;
    }
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;

private:
    static int &counter()
    {
        static int c = 0;
        return c;
    }
};

} // namespace

TEST(GCodeReader, WordsOfOneLine)
{
    constexpr uint32_t bx = 1u << X, by = 1u << Y, be = 1u << E, bf = 1u << F, bu = 1u << UNKNOWN_AXIS;
    const WordCase cases[] = {
        { "G1 X10 Y-2.5 E.4 F1200 ; move", "G1", bx | by | be | bf, 10.f, -2.5f, 0.4f, 1200.f },
        { "G1 X10A", "G1", 0, 0.f, 0.f, 0.f, 0.f },       // a letter after the number
        { "G1 x10", "G1", 0, 0.f, 0.f, 0.f, 0.f },        // lower case
        { "G1 X+5", "G1", 0, 0.f, 0.f, 0.f, 0.f },        // no plus sign
        { "G1 X1e1", "G1", bx, 10.f, 0.f, 0.f, 0.f },
        { "G1 Q5", "G1", bu, 0.f, 0.f, 0.f, 0.f },
        { "G1 X", "G1", 0, 0.f, 0.f, 0.f, 0.f },          // bare letter
        { "  G1\tX1   Y2\t;c X9", "G1", bx | by, 1.f, 2.f, 0.f, 0.f },
        { "G1 X1;Y2", "G1", bx, 1.f, 0.f, 0.f, 0.f },     // ';' ends the last word
        { "M104 S200", "M104", bu, 0.f, 0.f, 0.f, 0.f },
        { ";TYPE:Outer wall", "", 0, 0.f, 0.f, 0.f, 0.f },
        { "G1 X1 X2", "G1", bx, 2.f, 0.f, 0.f, 0.f },     // the last word wins
    };
    for (const WordCase &c : cases) {
        SCOPED_TRACE(c.line);
        const GCodeReader::GCodeLine line = parse_one(c.line);
        EXPECT_EQ(line.cmd(), c.cmd);
        EXPECT_EQ(line.m_mask, c.mask);
        EXPECT_FLOAT_EQ(line.x(), c.x);
        EXPECT_FLOAT_EQ(line.y(), c.y);
        EXPECT_FLOAT_EQ(line.e(), c.e);
        EXPECT_FLOAT_EQ(line.f(), c.f);
        EXPECT_EQ(line.raw(), c.line);
    }
}

TEST(GCodeReader, HasValueRescansTheRawText)
{
    const GCodeReader::GCodeLine bare = parse_one("G1 X");
    float v = 7.f;
    EXPECT_FALSE(bare.has_x());
    EXPECT_TRUE(bare.has('X'));
    EXPECT_TRUE(bare.has_value('X', v));
    EXPECT_EQ(v, 0.f);

    const GCodeReader::GCodeLine line = parse_one("M204 P1500 T2000 ; S99");
    EXPECT_TRUE(line.has_value('T', v));
    EXPECT_EQ(v, 2000.f);
    EXPECT_FALSE(line.has('S')); // only inside the comment
    EXPECT_FALSE(line.has('M')); // the command is no word
    EXPECT_FALSE(parse_one("M104 S20a").has_value('S', v));
}

TEST(GCodeReader, LineEndingsAndCommandSpans)
{
    GCodeReader reader;
    const auto lines = parse_all(reader, "G1 X1\r\nG1 X2\nG1 X3\rG1 X4\n\nM104 S200");
    ASSERT_EQ(lines.size(), 6u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lines[i].raw(), "G1 X" + std::to_string(i + 1));
    EXPECT_EQ(lines[4].raw(), "");
    EXPECT_EQ(lines[5].cmd(), "M104");
    EXPECT_EQ(reader.x(), 4.f);
    EXPECT_EQ(GCodeReader::GCodeLine::extract_cmd("  M104 S200"), "M104");
}

TEST(GCodeReader, PositionFollowsMovesAndG92Only)
{
    GCodeReader reader;
    parse_all(reader, "G1 X5 Y6 E3\nG92 E0\nG28 X0\ng1 X9\nN12 G1 Y20\nG1 Z0.3 F600\n");
    EXPECT_EQ(reader.x(), 5.f);
    EXPECT_EQ(reader.y(), 6.f); // in-memory text: N12 is the command
    EXPECT_EQ(reader.e(), 0.f);
    EXPECT_FLOAT_EQ(reader.z(), 0.3f);
    EXPECT_EQ(reader.f(), 600.f);

    GCodeConfig relative;
    relative.use_relative_e_distances.value = true;
    GCodeReader rel;
    rel.apply_config(relative);
    float seen = -1.f;
    rel.parse_buffer("G1 E5\nG1 X1 E2\n", [&](GCodeReader &r, const GCodeReader::GCodeLine &line) {
        if (line.x() == 1.f)
            seen = r.e(); // reset before the callback sees the line
    });
    EXPECT_EQ(seen, 0.f);
}

TEST(GCodeReader, NumbersIgnoreACommaLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 locale missing";
    const GCodeReader::GCodeLine line = parse_one("G1 X1.5 Y2,5");
    float v = 0.f;
    const bool has_x = line.has_value('X', v);
    GCodeReader::GCodeLine edited = parse_one("G1 Y2");
    edited.set(X, 1.25f, 3);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_FLOAT_EQ(line.x(), 1.5f);
    EXPECT_FALSE(line.has_y());
    EXPECT_TRUE(has_x);
    EXPECT_FLOAT_EQ(v, 1.5f);
    EXPECT_EQ(edited.raw(), "G1 X1.250 Y2");
}

TEST(GCodeReader, SetRewritesTheRawText)
{
    const std::pair<const char *, const char *> cases[] = {
        { "G1 Y2", "G1 X1.500 Y2" },
        { "G1", "G1 X1.500" },
        { "G1 X1 Y2", "G1 X1.500 Y2" },
        { "G1 Y2 X1", "G1 Y2 X1.500" },
    };
    for (const auto &[in, out] : cases) {
        GCodeReader::GCodeLine line = parse_one(in);
        line.set(X, 1.5f, 3);
        EXPECT_EQ(line.raw(), out) << in;
        EXPECT_TRUE(line.has_x());
        EXPECT_EQ(line.x(), 1.5f);
    }
    // Values are written in fixed notation, rounded as printf's "%.*f" rounds.
    const float values[] = { 0.f, -0.f, 0.0005f, -0.0004f, 2.5f, 1.0625f, 123456.789f, -98.76543f, 3e9f, 1e-7f };
    for (const float v : values)
        for (const int digits : { 3, 5 }) {
            GCodeReader::GCodeLine line = parse_one("G1 X1 Y2");
            line.set(Y, v, digits);
            char expected[80];
            std::snprintf(expected, sizeof(expected), "G1 X1 Y%.*f", digits, double(v));
            EXPECT_EQ(line.raw(), expected) << v << " " << digits;
        }
}

TEST(GCodeReader, FilesAcrossBlocksAndLineNumbers)
{
    // One line longer than the 640 KiB read block, then one split across the
    // block boundary, then a last line without terminator.
    std::string text = "N123 G1 X5\r\n";
    text += "M117 " + std::string(700000, 'a') + "\n";
    const size_t pad = 655360 * 2 - text.size() - 3;
    text += ";" + std::string(pad, 'b') + "\n";
    text += "G1 Y7 ; split\nG1 Z2";
    TempFile file(text);

    GCodeReader reader;
    std::vector<std::string> raws;
    std::vector<size_t> offsets;
    ASSERT_TRUE(reader.parse_file(
        file.path, [&](GCodeReader &, const GCodeReader::GCodeLine &line) { raws.push_back(line.raw()); }, offsets));
    ASSERT_EQ(raws.size(), 5u);
    EXPECT_EQ(raws[0], "G1 X5");
    EXPECT_EQ(raws[1].size(), 700005u);
    EXPECT_EQ(raws[3], "G1 Y7 ; split");
    EXPECT_EQ(raws[4], "G1 Z2");
    EXPECT_EQ(reader.x(), 5.f);
    EXPECT_EQ(reader.y(), 7.f);
    EXPECT_EQ(reader.z(), 2.f);
    std::vector<size_t> expected;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            expected.push_back(i + 1);
    EXPECT_EQ(offsets, expected);

    size_t raw_lines = 0;
    ASSERT_TRUE(reader.parse_file_raw(file.path, [&](GCodeReader &, const char *b, const char *e) {
        if (raw_lines++ == 0) {
            EXPECT_EQ(std::string(b, e), "N123 G1 X5");
        }
    }));
    EXPECT_EQ(raw_lines, 5u);
}

TEST(GCodeReader, CallbackStopsAndMissingFileFails)
{
    TempFile file("G1 X1\nG1 X2\nG1 X3\n");
    GCodeReader reader;
    int seen = 0;
    EXPECT_TRUE(reader.parse_file(file.path, [&](GCodeReader &r, const GCodeReader::GCodeLine &) {
        if (++seen == 2)
            r.quit_parsing();
    }));
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(reader.x(), 2.f);
    EXPECT_FALSE(reader.parse_file(file.path + ".missing", [](GCodeReader &, const GCodeReader::GCodeLine &) {}));
}

TEST(GCodeTags, ReservedTagCheck)
{
    struct Case
    {
        const char *gcode;
        bool reported;
    };
    const Case cases[] = {
        { ";TYPE:Custom\n", true },
        { "; TYPE:Custom\n", false },
        { ";type:Custom\n", false },
        { "M117 done ;LAYER_CHANGE\n", false },
        { "  ;LAYER_CHANGE\n", false },
        { ";HEIGHT:0.2\n", true },
        { ";Z:0.2\n", false },
        { ";FLUSH_START\n; FLUSH_START\n", false },
        { ";X\n", false },
        { ";_GP_ESTIMATED_PRINTING_TIME_PLACEHOLDER\n", true },
        { "; MANUAL_TOOL_CHANGE T1\n", true },
    };
    for (const Case &c : cases) {
        std::vector<std::string> found;
        EXPECT_EQ(GCodeTags::contains_reserved_tags(c.gcode, 5, found), c.reported) << c.gcode;
        EXPECT_EQ(found.size(), c.reported ? 1u : 0u) << c.gcode;
        std::string one;
        EXPECT_EQ(GCodeTags::contains_reserved_tag(c.gcode, one), c.reported) << c.gcode;
    }

    const std::string seven = ";WIPE_START\n;WIPE_END\n;PAUSE_PRINT\n;CUSTOM_GCODE\n;LAYER_CHANGE\n;WIDTH:1\n;HEIGHT:1\n";
    std::vector<std::string> found;
    EXPECT_TRUE(GCodeTags::contains_reserved_tags(seven, 5, found));
    EXPECT_EQ(found, (std::vector<std::string>{ "WIPE_START", "WIPE_END", "PAUSE_PRINT", "CUSTOM_GCODE", "LAYER_CHANGE" }));
    found.clear();
    EXPECT_TRUE(GCodeTags::contains_reserved_tags(seven, 0, found));
    EXPECT_EQ(found.size(), 1u);
    std::string one;
    EXPECT_TRUE(GCodeTags::contains_reserved_tag(seven, one));
    EXPECT_EQ(one, "WIPE_START");
}

// The export entry end to end on a small print: object labels in every
// labelling flavour, hostile object names, the configuration block, and what
// a failed export leaves behind.

#include "ExportFixture.hpp"

#include "core/Exception.hpp"
#include "core/gcode/GCode.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

using namespace Kerfa;
using namespace KerfaTest;
namespace fs = std::filesystem;


TEST(GCodeExport, SanitizedNamesReplaceControlCharactersAndPunctuation)
{
    const std::pair<std::string, std::string> cases[] = {
        {"cube", "cube"},
        {"my part (2)", "my_part_2"},
        {"a\r\nG28 X0", "a_G28_X0"},
        {"tab\there", "tab_here"},
        {std::string("bell\x07") + "del\x7f" + "end", "bell_del_end"},
        {"\n\n;;name;;", "name"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(sanitize_instance_name(in), out) << in;
}

TEST(GCodeExport, ObjectsAreLabelledForEveryLabellingFlavourWithoutInjectedLines)
{
    const std::string hostile = "evil\r\nG28 X0\tpart;\"x\"";
    struct Case
    {
        GCodeFlavor flavor;
        std::vector<std::string> expected;
    };
    const std::string name = "evil_G28_X0_part_x_id_0_copy_";
    const Case cases[] = {
        {gcfKlipper, {"EXCLUDE_OBJECT_DEFINE NAME=" + name + "0 ", "EXCLUDE_OBJECT_DEFINE NAME=" + name + "1 "}},
        {gcfRepRapFirmware, {"M486 S0 A\"" + name + "0\"", "M486 S1 A\"" + name + "1\"", "M486 S-1"}},
        {gcfMarlinFirmware, {"M486 S0", "M486 A" + name + "0", "M486 S1", "M486 A" + name + "1", "M486 S-1"}},
        {gcfMarlinLegacy, {"M486 S0", "M486 A" + name + "0", "M486 S-1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.flavor));
        ExportPrint p(c.flavor, hostile, 2);
        TempDir dir;
        const std::string text = export_text(p, dir);
        const std::vector<GLine> lines = parse_glines(text);
        for (const std::string &expected : c.expected) {
            const bool found = std::any_of(lines.begin(), lines.end(), [&](const GLine &line) {
                return line.raw.compare(0, expected.size(), expected) == 0;
            });
            EXPECT_TRUE(found) << expected;
        }
        // The name never starts a command of its own.
        for (const GLine &line : lines) {
            EXPECT_NE(line.raw.rfind("G28 X0", 0), 0u) << line.raw;
            EXPECT_EQ(line.raw.find('\r'), std::string::npos);
            EXPECT_EQ(line.raw.find('\t'), std::string::npos);
        }
    }
}

TEST(GCodeExport, ConfigurationBlockHoldsNoHostOptions)
{
    ExportPrint p(gcfMarlinFirmware);
    TempDir dir;
    const std::string text = export_text(p, dir);
    const size_t start = text.find("; CONFIG_BLOCK_START\n");
    const size_t end = text.find("; CONFIG_BLOCK_END\n");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string block = text.substr(start, end - start);
    EXPECT_NE(block.find("; nozzle_diameter = 0.4\n"), std::string::npos);
    for (const char *key : {"print_host", "printhost_apikey", "printhost_password", "printhost_user", "compatible_printers"})
        EXPECT_EQ(block.find(std::string("; ") + key + " ="), std::string::npos) << key;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.gcode"});
}

TEST(GCodeExport, AFailedExportLeavesNoTemporaryFileAndKeepsTheOldTarget)
{
    enum class Failure { Snippet, Sequence, Folder };
    for (const Failure failure : {Failure::Snippet, Failure::Sequence, Failure::Folder}) {
        SCOPED_TRACE(int(failure));
        TempDir dir;
        ExportPrint p;
        fs::path target = dir.path / "out.gcode";
        write_file(target, "old contents\n");
        GCode gcode;
        if (failure == Failure::Snippet)
            p.print.m_config.machine_end_gcode.value = "{this_variable_does_not_exist}\n";
        else if (failure == Failure::Sequence)
            gcode.set_export_sequence([](GCode &, Print &, GCode::GCodeOutputStream &file) {
                file.write("G1 X1\n");
                throw RuntimeError("stopped half way");
            });
        else {
            // The target's folder cannot exist: its parent is a plain file.
            write_file(dir.path / "plain", "x");
            target = dir.path / "plain" / "out.gcode";
        }
        EXPECT_ANY_THROW(gcode.do_export(&p.print, target.string()));
        if (failure == Failure::Folder)
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.gcode", "plain"}));
        else
            EXPECT_EQ(dir.names(), std::vector<std::string>{"out.gcode"});
        EXPECT_EQ(read_file(dir.path / "out.gcode"), "old contents\n");
    }
}

TEST(GCodeExport, AFailingSnippetNamesItselfInTheError)
{
    TempDir dir;
    ExportPrint p;
    p.print.m_config.machine_start_gcode.value = "{nonexistent_thing}\n";
    GCode gcode;
    try {
        gcode.do_export(&p.print, (dir.path / "out.gcode").string());
        FAIL() << "the export succeeded";
    } catch (const PlaceholderParserError &e) {
        EXPECT_NE(std::string(e.what()).find("machine_start_gcode"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(dir.names().empty());
}

// Settings that are not finite numbers (nan, inf, overflowing exponents) are
// refused where a preset, an INI text or a G-code settings block is read.
#include "ConfigTestDef.hpp"

#include "core/config/PrintConfig.hpp"

#include <gtest/gtest.h>

#include <string>
#include "support/TestData.hpp"

using namespace Kerfa;
using Kerfa::test::error_of;
using Kerfa::test::TempDir;

namespace {

using Rule = ForwardCompatibilitySubstitutionRule;

std::string fuzz_input(const std::string &name) { return KerfaTest::test_data_dir() + "/fuzz/" + name; }

// `path` copied into `dir` with `bad` replaced by `good`.
std::string repaired_copy(const TempDir &dir, const std::string &path, const std::string &bad, const std::string &good)
{
    std::string text = KerfaTest::read_file(path);
    const size_t at = text.find(bad);
    EXPECT_NE(at, std::string::npos) << bad;
    text.replace(at, bad.size(), good);
    const std::string copy = dir.file(std::filesystem::path(path).filename().string());
    KerfaTest::write_file(copy, text);
    return copy;
}

struct FileCase
{
    const char *input;    // below tests/data/fuzz/
    const char *message;  // what reading it reports
    const char *bad;      // the text that makes the fault ...
    const char *good;     // ... and a sane replacement
};

} // namespace

TEST(RefusedNumbers, IniTextNamesTheKey)
{
    for (const FileCase &c : { FileCase{ "preset_ini/nan_layer_height.ini", "Invalid value provided for parameter layer_height: nan",
                                         "= nan", "= 0.2" },
                               { "preset_ini/overflow_in_filament_flow_ratio.ini",
                                 "Invalid value provided for parameter filament_flow_ratio: 0.98,1e999", "1e999", "1" } }) {
        SCOPED_TRACE(c.input);
        const std::string path = fuzz_input(c.input);
        DynamicPrintConfig config;
        EXPECT_EQ(error_of([&] { config.load_from_ini(path, Rule::Disable); }),
                  "Failed loading configuration file \"" + path + "\": " + c.message);

        TempDir dir;
        DynamicPrintConfig repaired;
        EXPECT_NO_THROW(repaired.load_from_ini(repaired_copy(dir, path, c.bad, c.good), Rule::Disable));
        EXPECT_TRUE(repaired.validate().empty());
    }
}

TEST(RefusedNumbers, PresetJsonNamesTheKey)
{
    for (const FileCase &c : { FileCase{ "preset_json/nan_nozzle_diameter.json",
                                         "std::exception: Invalid value provided for parameter nozzle_diameter: nan", "\"nan\"",
                                         "\"0.4\"" },
                               { "preset_json/inf_in_flush_volumes_matrix.json",
                                 "std::exception: Invalid value provided for parameter flush_volumes_matrix: 0,280,-inf,0", "\"-inf\"",
                                 "\"280\"" } }) {
        SCOPED_TRACE(c.input);
        const std::string path = fuzz_input(c.input);
        DynamicPrintConfig config;
        std::map<std::string, std::string> header;
        std::string reason;
        config.load_from_json(path, Rule::Disable, header, reason);
        EXPECT_EQ(reason, c.message);

        TempDir dir;
        DynamicPrintConfig repaired;
        reason.clear();
        repaired.load_from_json(repaired_copy(dir, path, c.bad, c.good), Rule::Disable, header, reason);
        EXPECT_EQ(reason, "");
        // What was read can be written back.
        EXPECT_NO_THROW(repaired.save_to_json(dir.file("saved.json"), "saved", "User", "1.26.3.0"));
    }
}

TEST(RefusedNumbers, GcodeSettingsBlockNamesTheKey)
{
    for (const FileCase &c : { FileCase{ "gcode_config/nan_layer_height.gcode", "Invalid value provided for parameter layer_height: nan",
                                         "layer_height = nan", "layer_height = 0.2" },
                               { "gcode_config/inf_in_z_hop.gcode", "Invalid value provided for parameter z_hop: 0.4,inf", "0.4,inf",
                                 "0.4,0.4" } }) {
        SCOPED_TRACE(c.input);
        const std::string path = fuzz_input(c.input);
        DynamicPrintConfig config;
        EXPECT_EQ(error_of([&] { config.load_from_gcode_file(path, Rule::Disable); }), c.message);

        TempDir dir;
        DynamicPrintConfig repaired;
        EXPECT_NO_THROW(repaired.load_from_gcode_file(repaired_copy(dir, path, c.bad, c.good), Rule::Disable));
    }
}

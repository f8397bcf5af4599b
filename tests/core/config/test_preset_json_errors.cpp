// Preset JSON files that are broken, legacy or cannot be saved.
#include "ConfigFileHelpers.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Kerfa;
using namespace Kerfa::test;

namespace {

using Rule = ForwardCompatibilitySubstitutionRule;

} // namespace

TEST(PresetJson, MalformedInputKeepsWhatWasLoaded)
{
    TempDir dir;
    TestConfig c;
    c.set_deserialize_strict("layer_height", "0.3");
    std::map<std::string, std::string> header;
    std::string reason;
    ConfigSubstitutionContext ctx(Rule::Disable);

    write_file(dir.file("syntax.json"), "{ \"notes\": \"x\", ");
    EXPECT_EQ(c.load_from_json(dir.file("syntax.json"), ctx, true, header, reason), -1);
    EXPECT_EQ(reason.rfind("JsonParseError: ", 0), 0u) << reason;
    EXPECT_EQ(c.opt_float("layer_height"), 0.3);

    write_file(dir.file("value.json"), R"J({ "a_first": "1", "notes": "kept", "wall_loops": "lots" })J");
    EXPECT_EQ(c.load_from_json(dir.file("value.json"), ctx, true, header, reason), -1);
    EXPECT_EQ(reason, "std::exception: Invalid value provided for parameter wall_loops: lots");
    EXPECT_EQ(c.opt_string("notes"), "kept");
    EXPECT_EQ(c.opt_float("layer_height"), 0.3);

    write_file(dir.file("header.json"), R"J({ "name": 5 })J");
    EXPECT_EQ(c.load_from_json(dir.file("header.json"), ctx, true, header, reason), -1);
    EXPECT_EQ(reason.rfind("std::exception: ", 0), 0u);

    reason.clear();
    EXPECT_EQ(c.load_from_json(dir.file("missing.json"), ctx, true, header, reason), -1);
    EXPECT_NE(reason.find("missing.json"), std::string::npos);

    DynamicConfig no_defs;
    write_file(dir.file("ok.json"), R"J({ "notes": "x" })J");
    EXPECT_EQ(no_defs.load_from_json(dir.file("ok.json"), ctx, true, header, reason), -1);
}

TEST(PresetJson, ProjectSettingsLegacyConversions)
{
    TempDir dir;
    const std::string path = dir.file("project.json");
    write_file(path, R"J({
        "name": "project_settings", "support_type": "hybrid(auto)",
        "wall_infill_order": "infill/inner wall/outer wall",
        "filament_settings_id": ["f1", "f2"],
        "different_settings_to_system": ["wall_sequence;support_type;layer_height", "", ""]
    })J");
    TestConfig c;
    std::map<std::string, std::string> header;
    std::string reason;
    ConfigSubstitutionContext ctx(Rule::Disable);
    ASSERT_EQ(c.load_from_json(path, ctx, true, header, reason), 0) << reason;
    EXPECT_EQ(c.opt_serialize("support_style"), "tree_hybrid");
    EXPECT_TRUE(c.opt_bool("is_infill_first"));
    const auto &diffs = c.option<ConfigOptionStrings>("different_settings_to_system")->values;
    ASSERT_EQ(diffs.size(), 3u);
    EXPECT_EQ(diffs[0], "support_type;layer_height;support_style;is_infill_first");

    // An empty list grows to 2 + filament count entries.
    write_file(path, R"J({ "name": "project_settings", "support_type": "hybrid(auto)", "filament_settings_id": ["f1"] })J");
    TestConfig e;
    ASSERT_EQ(e.load_from_json(path, ctx, true, header, reason), 0) << reason;
    EXPECT_EQ(e.option<ConfigOptionStrings>("different_settings_to_system")->values,
              (std::vector<std::string>{ "support_type;support_style", "", "" }));
}

TEST(PresetJson, FailedSaveThrowsAndKeepsOldFile)
{
    TempDir dir;
    const std::string path = dir.file("keep.json");
    TestConfig c;
    c.set_deserialize_strict("layer_height", "0.2");
    c.save_to_json(path, "a", "b", "c");
    const std::string before = read_file(path);

    // Invalid UTF-8 cannot be written as JSON: the old file stays whole.
    TestConfig bad;
    bad.set_deserialize_strict("notes", "\xff\xfe");
    EXPECT_THROW(bad.save_to_json(path, "a", "b", "c"), FileIOError);
    EXPECT_EQ(read_file(path), before);
    EXPECT_THROW(c.save_to_json(dir.file("no/such/dir/x.json"), "a", "b", "c"), FileIOError);
    EXPECT_THROW(c.save(dir.file("no/such/dir/x.ini")), FileIOError);
    size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        (void)entry, ++files;
    EXPECT_EQ(files, 1u); // no temporary file left behind

    // A preset holding a secret is readable by its owner only.
    TestConfig secret;
    secret.set_deserialize_strict("printhost_apikey", "k3y");
    secret.save_to_json(dir.file("printer.json"), "p", "User", "1");
    struct stat st;
    ASSERT_EQ(::stat(dir.file("printer.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

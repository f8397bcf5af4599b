#include "ConfigFileHelpers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

using namespace Kerfa;
using namespace Kerfa::test;

namespace {

using Rule = ForwardCompatibilitySubstitutionRule;

} // namespace

TEST(PresetJson, EveryOptionKindRoundTrips)
{
    TempDir dir;
    const std::string path = dir.file("preset.json");
    const TestConfig original = every_kind();
    original.save_to_json(path, "My preset", "User", "1.2.3.4", "1");

    TestConfig back;
    std::map<std::string, std::string> header;
    std::string reason;
    ConfigSubstitutionContext ctx(Rule::Disable);
    ASSERT_EQ(back.load_from_json(path, ctx, true, header, reason), 0) << reason;
    EXPECT_TRUE(back == original);
    for (const std::string &key : original.keys())
        EXPECT_EQ(back.opt_serialize(key), original.opt_serialize(key)) << key;
    EXPECT_EQ(header.at("name"), "My preset");
    EXPECT_EQ(header.at("version"), "1.2.3.4");
    EXPECT_EQ(header.at("from"), "User");
    EXPECT_EQ(header.at("is_custom_defined"), "1");
    EXPECT_EQ(back.composite_calls, 1);
}

TEST(PresetJson, FileLayout)
{
    TempDir dir;
    const std::string path = dir.file("p.json");
    TestConfig c;
    c.set_deserialize_strict({ { "layer_height", "0.2" }, { "retraction_length", "1,2" }, { "notes", "a\"b" }, { "bed_custom_texture", "x\"y" } });
    c.save_to_json(path, "n", "f", "v");
    const std::string text = read_file(path);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\n    \"bed_custom_texture\": \"x\\\\\\\"y\""), std::string::npos) << text; // C-escaped, then JSON-escaped
    EXPECT_NE(text.find("\"notes\": \"a\\\"b\""), std::string::npos) << text;                     // raw value
    nlohmann::json j = nlohmann::json::parse(text);
    EXPECT_EQ(j["layer_height"], "0.2");
    EXPECT_EQ(j["retraction_length"], nlohmann::json::array({ "1", "2" }));
    EXPECT_FALSE(j.contains("is_custom_defined"));
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_NE(std::find(keys.begin(), keys.end(), "from"), keys.end());
}

TEST(PresetJson, HeaderKeysTypesAndForwardCompatibility)
{
    TempDir dir;
    const std::string path = dir.file("in.json");
    write_file(path, R"J({
        "Name": "Shouty", "VERSION": "2", "inherits": "Parent", "layer_height": "0.16",
        "wall_loops": 5, "retraction_length": ["1", 2], "filament_settings_id": ["a;b", "c\"d"],
        "future_option": "x", "future_list": ["1", "2"], "obsolete_thing": ["1"], "gcode_flavor": "future_flavor",
        "wall_infill_order": "inner wall/outer wall/infill"
    })J");
    TestConfig c;
    std::map<std::string, std::string> header;
    std::string reason;
    ConfigSubstitutionContext ctx(Rule::Enable);
    ASSERT_EQ(c.load_from_json(path, ctx, false, header, reason), 0) << reason;
    EXPECT_EQ(header.at("name"), "Shouty");
    EXPECT_EQ(header.at("version"), "2");
    EXPECT_EQ(header.at("inherits"), "Parent");
    EXPECT_EQ(c.optptr("inherits"), nullptr);
    EXPECT_EQ(c.opt_float("layer_height"), 0.16);
    EXPECT_EQ(c.optptr("wall_loops"), nullptr);        // number: skipped
    EXPECT_EQ(c.optptr("retraction_length"), nullptr); // non-string element: skipped
    EXPECT_EQ(c.option<ConfigOptionStrings>("filament_settings_id")->values, (std::vector<std::string>{ "a;b", "c\"d" }));
    EXPECT_EQ(c.opt_serialize("gcode_flavor"), "marlin");
    ASSERT_EQ(ctx.substitutions.size(), 1u);
    EXPECT_EQ(ctx.substitutions[0].old_value, "future_flavor");
    EXPECT_EQ(ctx.unrecognized_keys, std::vector<std::string>{ "obsolete_thing" });

    // With "inherits" loaded as an option.
    TestConfig d;
    header.clear();
    EXPECT_TRUE(d.load_from_json(path, Rule::EnableSilent, header, reason).empty());
    EXPECT_EQ(d.opt_string("inherits"), "Parent");
    EXPECT_EQ(header.count("inherits"), 0u);
}

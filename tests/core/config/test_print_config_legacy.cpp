#include "ConfigTestDef.hpp"

#include "core/config/PrintConfig.hpp"
#include "core/config/PrintConfigDef.hpp"
#include "core/utils/Version.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace Kerfa;
using Kerfa::test::error_of;

namespace {

struct Pair
{
    std::string key, value;
};

Pair convert(const std::string &key, const std::string &value)
{
    Pair p{key, value};
    PrintConfigDef::handle_legacy(p.key, p.value);
    return p;
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

} // namespace

TEST(PrintConfigLegacy, KeysAndValuesRenamedOrDropped)
{
    struct Case
    {
        Pair in, out; // an empty out key: dropped
    };
    const std::vector<Case> cases = {
        {{"enable_wipe_tower", "1"}, {"enable_prime_tower", "1"}},
        {{"perimeter_extruder", "2"}, {"wall_filament", "2"}},
        {{"support_material_enforce_layers", "3"}, {"enforce_support_layers", "3"}},
        {{"outer_wall_speed", "50%"}, {"", "50%"}},
        {{"outer_wall_speed", "50"}, {"outer_wall_speed", "50"}},
        {{"support_object_xy_distance", "60%"}, {"", "60%"}},
        {{"cooling", "1"}, {"slow_down_for_layer_cooling", "1"}},
        {{"inherits_cummulative", "a"}, {"inherits_group", "a"}},
        {{"timelapse_type", "2"}, {"timelapse_type", "0"}},
        {{"timelapse_type", "1"}, {"timelapse_type", "1"}},
        {{"support_type", "normal"}, {"support_type", "normal(manual)"}},
        {{"support_type", "tree"}, {"support_type", "tree(manual)"}},
        {{"support_type", "hybrid(auto)"}, {"support_type", "tree(auto)"}},
        {{"support_type", "normal(auto)"}, {"support_type", "normal(auto)"}},
        {{"support_base_pattern", "none"}, {"support_base_pattern", "hollow"}},
        {{"overhang_fan_threshold", "5%"}, {"overhang_fan_threshold", "10%"}},
        {{"overhang_fan_threshold", "25%"}, {"overhang_fan_threshold", "25%"}},
        // the wall-order conversion
        {{"wall_infill_order", "inner wall/outer wall/infill"}, {"wall_sequence", "inner wall/outer wall"}},
        {{"wall_infill_order", "infill/inner wall/outer wall"}, {"wall_sequence", "inner wall/outer wall"}},
        {{"wall_infill_order", "outer wall/inner wall/infill"}, {"wall_sequence", "outer wall/inner wall"}},
        {{"wall_infill_order", "infill/outer wall/inner wall"}, {"wall_sequence", "outer wall/inner wall"}},
        {{"wall_infill_order", "inner-outer-inner wall/infill"}, {"wall_sequence", "inner-outer-inner wall"}},
        {{"wall_infill_order", "sideways"}, {"wall_sequence", "sideways"}},
        {{"ensure_vertical_shell_thickness", "1"}, {"ensure_vertical_shell_thickness", "ensure_all"}},
        {{"ensure_vertical_shell_thickness", "0"}, {"ensure_vertical_shell_thickness", "ensure_moderate"}},
        {{"ensure_vertical_shell_thickness", "ensure_none"}, {"ensure_vertical_shell_thickness", "ensure_none"}},
        {{"sparse_infill_anchor", "400%"}, {"infill_anchor", "400%"}},
        {{"chamber_temperatures", "40"}, {"chamber_temperature", "40"}},
        // the thumbnail-list key
        {{"thumbnail_size", "300x300"}, {"thumbnails", "300x300"}},
        {{"top_one_wall_type", "all top"}, {"only_one_wall_top", "1"}},
        {{"top_one_wall_type", "none"}, {"", "none"}}, // keeps its key, then undefined
        {{"prime_tower_rib_wall", "1"}, {"wipe_tower_wall_type", "rib"}},
        {{"prime_tower_rib_wall", "0"}, {"", "0"}},
        {{"prime_tower_rib_width", "8"}, {"wipe_tower_rib_width", "8"}},
        {{"ironing_direction", "45"}, {"ironing_angle", "45"}},
        {{"counterbole_hole_bridging", "none"}, {"counterbore_hole_bridging", "none"}},
        {{"draft_shield", "limited"}, {"draft_shield", "disabled"}},
        {{"draft_shield", "enabled"}, {"draft_shield", "enabled"}},
        {{"overhang_speed_classic", "1"}, {"overhang_speed_classic", "0"}},
        // obsolete and unknown keys
        {{"acceleration", "1000"}, {"", "1000"}},
        {{"silent_mode", "1"}, {"", "1"}},
        {{"no_such_option", "x"}, {"", "x"}},
        {{"", "x"}, {"", "x"}},
        // an old name a definition still accepts
        {{"perimeter_feed_rate", "30"}, {"perimeter_feed_rate", "30"}},
        {{"layer_height", "0.2"}, {"layer_height", "0.2"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.in.key + " = " + k.in.value);
        const Pair out = convert(k.in.key, k.in.value);
        EXPECT_EQ(out.key, k.out.key);
        EXPECT_EQ(out.value, k.out.value);
    }
}

TEST(PrintConfigLegacy, KeyListsOfChangedSettings)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cooling;fan_cooling_layer_time", "slow_down_for_layer_cooling;fan_cooling_layer_time"},
        {"\"cooling;acceleration\";\"\";layer_height", "\"slow_down_for_layer_cooling;\";\"\";layer_height"},
        {"acceleration;layer_height;acceleration", ";layer_height;"},
        {"top_one_wall_type;prime_tower_rib_wall;wall_infill_order", "only_one_wall_top;;wall_sequence"},
        // whole elements only: a key inside another is left alone
        {"fan_cooling_layer_time;cooling", "fan_cooling_layer_time;slow_down_for_layer_cooling"},
        {"layer_height;;wall_loops", "layer_height;;wall_loops"},
        {"", ""},
    };
    for (const auto &[in, out] : cases) {
        SCOPED_TRACE(in);
        const Pair p = convert("different_settings_to_system", in);
        EXPECT_EQ(p.key, "different_settings_to_system");
        EXPECT_EQ(p.value, out);
    }
}

TEST(PrintConfigLegacy, ThumbnailListWithExplicitFormats)
{
    struct Case
    {
        const char *thumbnails, *format; // format null: absent
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"48x48/PNG,300x300/PNG", nullptr, "48x48/PNG, 300x300/PNG"},
        {"300x300", "JPG", "300x300/JPG"},
        {"300x300", nullptr, "300x300/PNG"},
        {"96x96/colpic, 12.5x20", "QOI", "96x96/COLPIC, 12.5x20/QOI"},
        {"", "JPG", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.thumbnails);
        DynamicPrintConfig c;
        c.set_key_value("thumbnails", new ConfigOptionString(k.thumbnails));
        if (k.format)
            c.set_deserialize_strict("thumbnails_format", k.format);
        c.handle_legacy_composite();
        EXPECT_EQ(c.opt_string("thumbnails"), k.expected);
    }

    // A lone separator is an empty entry, not an empty list.
    DynamicPrintConfig comma;
    comma.set_key_value("thumbnails", new ConfigOptionString(","));
    EXPECT_THROW(comma.handle_legacy_composite(), BadOptionValueException);
}

TEST(PrintConfigLegacy, UnusableThumbnailListIsAClearErrorAndChangesNothing)
{
    DynamicPrintConfig c;
    c.set_key_value("thumbnails", new ConfigOptionString("300/PNG,2000x20"));
    c.set_key_value("wiping_volumes_matrix", new ConfigOptionFloats({0, 150, 140, 0}));
    const DynamicPrintConfig before = c;
    EXPECT_EQ(error_of([&] { c.handle_legacy_composite(); }),
              "\nInvalid value provided for parameter thumbnails: 300/PNG,2000x20"
              "\n - Invalid input format. Expected vector of dimensions in the following format: \"XxY/EXT, XxY/EXT, ...\""
              "\n - Input value is out of range");
    EXPECT_TRUE(c == before);
    EXPECT_FALSE(c.has("wiping_volumes_use_custom_matrix"));
}

TEST(PrintConfigLegacy, CustomPurgeMatrixFlag)
{
    std::vector<double> stock(16, 140.);
    for (int i = 0; i < 4; ++i)
        stock[size_t(i * 4 + i)] = 0.;
    std::vector<double> diagonal_changed = stock;
    diagonal_changed[5] = 999.;
    std::vector<double> off_diagonal = stock;
    off_diagonal[6] = 141.;
    std::vector<double> tiny = stock;
    tiny[1] = 140.00005;

    const std::vector<std::pair<std::vector<double>, bool>> cases = {
        {stock, false}, {diagonal_changed, false}, {off_diagonal, true}, {tiny, false}, {{}, false}, {{7.}, false},
        // not a square: rows of two, so the last value is off the diagonal
        {{0, 140, 140, 140, 0}, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        DynamicPrintConfig c;
        c.set_key_value("wiping_volumes_matrix", new ConfigOptionFloats(cases[i].first));
        c.handle_legacy_composite();
        ASSERT_NE(c.option<ConfigOptionBool>("wiping_volumes_use_custom_matrix"), nullptr);
        EXPECT_EQ(c.option<ConfigOptionBool>("wiping_volumes_use_custom_matrix")->value, cases[i].second);
    }

    // A flag already present is kept.
    DynamicPrintConfig kept;
    kept.set_key_value("wiping_volumes_matrix", new ConfigOptionFloats(off_diagonal));
    kept.set_key_value("wiping_volumes_use_custom_matrix", new ConfigOptionBool(false));
    kept.handle_legacy_composite();
    EXPECT_FALSE(kept.option<ConfigOptionBool>("wiping_volumes_use_custom_matrix")->value);
}

TEST(PrintConfigLegacy, ResinCorrectionsPerAxis)
{
    DynamicPrintConfig c;
    c.set_deserialize_strict({{"relative_correction", "1,0.99"}, {"material_correction", "1.02,1.01,1.03"}});
    c.set_key_value("material_correction_y", new ConfigOptionFloat(0.5));
    handle_legacy_sla(c);
    EXPECT_DOUBLE_EQ(c.opt_float("relative_correction_x"), 1.);
    EXPECT_DOUBLE_EQ(c.opt_float("relative_correction_y"), 1.);
    EXPECT_DOUBLE_EQ(c.opt_float("relative_correction_z"), 0.99);
    EXPECT_DOUBLE_EQ(c.opt_float("material_correction_x"), 1.02);
    EXPECT_DOUBLE_EQ(c.opt_float("material_correction_y"), 0.5);
    EXPECT_DOUBLE_EQ(c.opt_float("material_correction_z"), 1.01);
}

TEST(PrintConfigLegacy, ShortResinCorrectionListsFromAFile)
{
    test::TempDir dir;
    const std::string path = dir.file("old.ini");
    write_file(path, "relative_correction = 0.98\nmaterial_correction = \n");
    DynamicPrintConfig c;
    c.load_from_ini(path, ForwardCompatibilitySubstitutionRule::Disable);
    ASSERT_EQ(c.option<ConfigOptionFloats>("relative_correction")->values.size(), 1u);
    handle_legacy_sla(c);
    // One value corrects every axis alike; an empty list adds nothing.
    EXPECT_DOUBLE_EQ(c.opt_float("relative_correction_x"), 0.98);
    EXPECT_DOUBLE_EQ(c.opt_float("relative_correction_y"), 0.98);
    EXPECT_DOUBLE_EQ(c.opt_float("relative_correction_z"), 0.98);
    EXPECT_FALSE(c.has("material_correction_x"));
    EXPECT_FALSE(c.has("material_correction_z"));
}

TEST(PrintConfigLegacy, LoadersConvertOldFiles)
{
    test::TempDir dir;
    const std::string ini = dir.file("old.ini");
    write_file(ini, "wall_infill_order = outer wall/inner wall/infill\n"
                    "thumbnail_size = 300x300, 48x48/png\n"
                    "thumbnails_format = JPG\n"
                    "acceleration = 1000\n"
                    "perimeter_extruder = 2\n"
                    "outer_wall_speed = 50%\n"
                    "support_type = hybrid(auto)\n"
                    "ensure_vertical_shell_thickness = 1\n"
                    "made_up_option = 3\n");
    DynamicPrintConfig c;
    c.load_from_ini(ini, ForwardCompatibilitySubstitutionRule::Disable);
    EXPECT_EQ(c.opt_serialize("wall_sequence"), "outer wall/inner wall");
    EXPECT_EQ(c.opt_string("thumbnails"), "300x300/JPG, 48x48/PNG");
    EXPECT_EQ(c.opt_int("wall_filament"), 2);
    EXPECT_EQ(c.opt_serialize("support_type"), "tree(auto)");
    EXPECT_EQ(c.opt_serialize("ensure_vertical_shell_thickness"), "ensure_all");
    for (const char *dropped : {"acceleration", "outer_wall_speed", "wall_infill_order", "thumbnail_size", "made_up_option"})
        EXPECT_FALSE(c.has(dropped)) << dropped;

    // The preset reader converts the same way.
    const std::string json = dir.file("old.json");
    write_file(json, R"({"name": "old", "from": "User", "version": "1.0.0.0",
                         "wall_infill_order": "inner-outer-inner wall/infill",
                         "chamber_temperatures": ["35", "40"],
                         "support_material_enforce_layers": "2",
                         "max_volumetric_speed": ["12"],
                         "thumbnail_size": ["96x96"]})");
    DynamicPrintConfig p;
    std::map<std::string, std::string> header;
    std::string reason;
    ConfigSubstitutionContext ctx(ForwardCompatibilitySubstitutionRule::Disable);
    ASSERT_EQ(p.load_from_json(json, ctx, true, header, reason), 0) << reason;
    EXPECT_EQ(p.opt_serialize("wall_sequence"), "inner-outer-inner wall");
    EXPECT_EQ(p.opt_serialize("chamber_temperature"), "35,40");
    EXPECT_EQ(p.opt_int("enforce_support_layers"), 2);
    EXPECT_EQ(p.opt_string("thumbnails"), "96x96/PNG");
    EXPECT_FALSE(p.has("max_volumetric_speed"));
}

TEST(PrintConfigLegacy, MalformedValuesFromFilesAreClearErrors)
{
    test::TempDir dir;
    const std::string ini = dir.file("bad.ini");
    write_file(ini, "layer_height = 0.2\nthumbnail_size = 300x300/BMP\n");
    DynamicPrintConfig c;
    const std::string error = error_of([&] { c.load_from_ini(ini, ForwardCompatibilitySubstitutionRule::Disable); });
    EXPECT_NE(error.find("Invalid value provided for parameter thumbnails: 300x300/BMP"), std::string::npos) << error;
    EXPECT_NE(error.find("Some extension in the input is invalid"), std::string::npos) << error;

    const std::string ini2 = dir.file("bad2.ini");
    write_file(ini2, "ensure_vertical_shell_thickness = 7\n");
    DynamicPrintConfig d;
    EXPECT_NE(error_of([&] { d.load_from_ini(ini2, ForwardCompatibilitySubstitutionRule::Disable); })
                  .find("ensure_vertical_shell_thickness"),
              std::string::npos);

    const std::string json = dir.file("bad.json");
    write_file(json, R"({"name": "bad", "thumbnails": "x"})");
    DynamicPrintConfig p;
    std::map<std::string, std::string> header;
    std::string reason;
    ConfigSubstitutionContext ctx(ForwardCompatibilitySubstitutionRule::Disable);
    EXPECT_EQ(p.load_from_json(json, ctx, true, header, reason), -1);
    EXPECT_NE(reason.find("parameter thumbnails"), std::string::npos) << reason;
}

TEST(PrintConfigLegacy, GcodeSettingsBlockIsConverted)
{
    // A settings block as older versions wrote it: current settings plus a
    // few in their old form.
    std::string gcode = std::string("; HEADER_BLOCK_START\n; generated by ") + KERFA_APP_NAME + " 1.0.0.0\nG28\n; CONFIG_BLOCK_START\n";
    const FullPrintConfig &defaults = FullPrintConfig::defaults();
    int written = 0;
    for (const std::string &key : defaults.keys_ref()) {
        const std::string value = defaults.opt_serialize(key);
        if (value.find('\n') != std::string::npos || key == "wall_sequence" || key == "thumbnails")
            continue;
        gcode += "; " + key + " = " + value + "\n";
        if (++written == 90)
            break;
    }
    gcode += "; wall_infill_order = infill/outer wall/inner wall\n"
             "; thumbnail_size = 64x64\n"
             "; bed_temperature = 60\n"
             "; CONFIG_BLOCK_END\n";
    test::TempDir dir;
    const std::string path = dir.file("old.gcode");
    write_file(path, gcode);

    DynamicPrintConfig c;
    c.load_from_gcode_file(path, ForwardCompatibilitySubstitutionRule::Disable);
    EXPECT_EQ(c.opt_serialize("wall_sequence"), "outer wall/inner wall");
    EXPECT_EQ(c.opt_string("thumbnails"), "64x64/PNG");
    EXPECT_FALSE(c.has("bed_temperature"));
    EXPECT_FALSE(c.has("wall_infill_order"));
}

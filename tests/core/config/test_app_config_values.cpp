#include "AppConfigFixture.hpp"

#include "core/config/AppConfig.hpp"

#include "core/Exception.hpp"
#include "core/utils/Dirs.hpp"
#include "core/utils/Log.hpp"
#include "core/utils/FileSizeLimit.hpp"
#include "core/utils/TestTempDir.hpp"
#include "core/utils/Thread.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace Kerfa;
namespace fs = std::filesystem;
using KerfaTest::read_file;
using KerfaTest::write_file;

using KerfaTest::AppConfigTest;

TEST_F(AppConfigTest, SetGetEraseAndDirtyRules)
{
    AppConfig cfg;
    ASSERT_TRUE(cfg.save());
    cfg.set("sec", "empty", "");
    EXPECT_FALSE(cfg.dirty());
    EXPECT_FALSE(cfg.has("sec", "empty"));
    EXPECT_TRUE(cfg.has_section("sec"));
    cfg.set("sec", "k", "v");
    EXPECT_TRUE(cfg.dirty());
    ASSERT_TRUE(cfg.save());
    cfg.set("sec", "k", "v");
    EXPECT_FALSE(cfg.dirty());
    cfg.erase("nosuch", "k");
    EXPECT_FALSE(cfg.dirty());
    cfg.erase("sec", "absent");
    EXPECT_TRUE(cfg.dirty());

    cfg.set("firstguide", "finish", "true");
    EXPECT_TRUE(cfg.get_bool("firstguide", "finish"));
    cfg.set("firstguide", "finish", "false");
    cfg.set("app", "finish", "1");
    EXPECT_TRUE(cfg.get_bool("firstguide", "finish"));
    cfg.set("app", "finish", "true");
    EXPECT_FALSE(cfg.get_bool("firstguide", "finish"));
}

TEST_F(AppConfigTest, StructuredSettings)
{
    AppConfig cfg;
    ASSERT_TRUE(cfg.save());
    cfg.set_variant("V", "M", "0.4", true);
    ASSERT_TRUE(cfg.save());
    cfg.set_variant("V", "M", "0.4", true);
    EXPECT_FALSE(cfg.dirty());
    cfg.set_variant("Other", "M", "0.4", false);
    EXPECT_FALSE(cfg.dirty());

    PrinterCaliInfo a;
    a.dev_id = "d";
    a.cali_finished = true;
    a.flow_ratio = 1.0f;
    cfg.save_printer_cali_infos(a);
    PrinterCaliInfo b = a;
    b.cali_finished = false;
    b.flow_ratio = 0.9f;
    cfg.save_printer_cali_infos(b, false);
    ASSERT_EQ(cfg.printer_cali_infos().size(), 1u);
    EXPECT_TRUE(cfg.printer_cali_infos()[0].cali_finished);
    EXPECT_FLOAT_EQ(cfg.printer_cali_infos()[0].flow_ratio, 0.9f);

    struct KeyCase { VDLocalMachine m; const char *key; };
    const KeyCase keys[] = {
        {{"n", "1.2.3.4", "id", "80", "t", "http://x"}, "http://x"},
        {{"n", "1.2.3.4", "id", "80", "t", ""}, "id"},
        {{"n", "1.2.3.4", "", "80", "t", ""}, "1.2.3.4:80"},
        {{"n", "1.2.3.4", "", "", "t", ""}, "1.2.3.4"},
        {{"n", "", "", "80", "t", ""}, ""},
    };
    for (const KeyCase &k : keys)
        EXPECT_EQ(AppConfig::local_machine_key(k.m), k.key);

    EXPECT_EQ(cfg.get_printer_setting("Nobody", "x"), "");
    EXPECT_FALSE(cfg.has_printer_settings("Nobody"));
    for (const char *key : {"filament", "filament_01", "filament_colors", "filaments", "process"})
        cfg.set_printer_setting("P", key, "v");
    cfg.clear_printer_filament_settings("P");
    EXPECT_FALSE(cfg.has_printer_setting("P", "filament"));
    EXPECT_FALSE(cfg.has_printer_setting("P", "filament_01"));
    EXPECT_FALSE(cfg.has_printer_setting("P", "filament_colors"));
    EXPECT_TRUE(cfg.has_printer_setting("P", "filaments"));
    EXPECT_TRUE(cfg.has_printer_setting("P", "process"));

    cfg.set("presets", "machine", "M");
    cfg.set("presets", "other", "keep");
    cfg.reset_selections();
    EXPECT_FALSE(cfg.has("presets", "machine"));
    EXPECT_EQ(cfg.get("presets", "other"), "keep");
}

TEST_F(AppConfigTest, FolderAndListAccessors)
{
    AppConfig cfg;
    cfg.set("recent", "last_opened_folder", "");
    cfg.update_config_dir("/settings");
    EXPECT_EQ(cfg.get_last_dir(), "/settings");
    set_sys_shapes_dir("/res/shapes");
    cfg.update_skein_dir("/res/shapes");
    EXPECT_EQ(cfg.get("recent", "last_opened_folder"), "");
    cfg.update_skein_dir("/models");
    EXPECT_EQ(cfg.get_last_dir(), "/models");
    EXPECT_EQ(cfg.get_last_output_dir("/alt"), "/alt");
    EXPECT_EQ(cfg.get_last_output_dir("/res/shapes"), "/models");
    cfg.update_last_output_dir("/out");
    EXPECT_EQ(cfg.get_last_output_dir("/alt"), "/out");
    cfg.update_last_backup_dir("/backup");
    EXPECT_EQ(cfg.get_last_backup_dir(), "/backup");
    EXPECT_TRUE(fs::exists(conf()));

    std::vector<std::string> projects;
    for (int i = 0; i < 105; ++i)
        projects.push_back("/p/" + std::to_string(i) + ".3mf");
    cfg.set_recent_projects({"/a", "/b", "/c"});
    EXPECT_EQ(cfg.get("recent_projects", "01"), "/a");
    EXPECT_EQ(cfg.get_recent_projects(), (std::vector<std::string>{"/a", "/b", "/c"}));
    cfg.set_recent_projects(projects);
    EXPECT_EQ(cfg.get_recent_projects(), projects);
    cfg.set_recent_projects({});
    EXPECT_TRUE(cfg.has_section("recent_projects"));
    EXPECT_TRUE(cfg.get_recent_projects().empty());

    cfg.save_custom_color_to_config({"c0", "c1", "c2", "c3", "c4", "c5", "c6"});
    cfg.save_custom_color_to_config({"n0", "n1", "n2", "n3", "n4"});
    EXPECT_EQ(cfg.get_custom_color_from_config(), (std::vector<std::string>{"n0", "n1", "n2", "n3", "n4", "c5", "c6"}));
    EXPECT_EQ(cfg.get("custom_color_list", "16"), "c6");
}

TEST_F(AppConfigTest, MouseDevicesUseAPointWhateverTheLocale)
{
    AppConfig cfg;
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");   // may be missing; the point must hold anyway
    cfg.set_mouse_device("SpaceX", 1.5, 0.1, 2.25f, 0.5f, 1.0, true, false, true, false, false, false, true);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(cfg.get("mouse_device:SpaceX", "translation_speed"), "1.5");
    EXPECT_EQ(cfg.get("mouse_device:SpaceX", "rotation_speed"), "2.25");
    EXPECT_EQ(cfg.get("mouse_device:SpaceX", "swap_yz"), "1");
    cfg.set("mouse_device:", "x", "1");
    EXPECT_EQ(cfg.get_mouse_device_names(), std::vector<std::string>{"SpaceX"});
    double d = 0;
    float f = 0;
    bool b = false;
    EXPECT_TRUE(cfg.get_3dmouse_device_numeric_value("SpaceX", "translation_deadzone", d));
    EXPECT_DOUBLE_EQ(d, 0.1);
    EXPECT_TRUE(cfg.get_3dmouse_device_numeric_value("SpaceX", "rotation_speed", f));
    EXPECT_FLOAT_EQ(f, 2.25f);
    EXPECT_TRUE(cfg.get_3dmouse_device_numeric_value("SpaceX", "invert_roll", b));
    EXPECT_TRUE(b);
    d = 7;
    EXPECT_FALSE(cfg.get_3dmouse_device_numeric_value("Nope", "translation_speed", d));
    EXPECT_EQ(d, 7);
}

TEST_F(AppConfigTest, RegionLanguageAndStealth)
{
    struct Case { const char *in, *out; };
    for (const Case &c : {Case{"", "Asia-Pacific"}, Case{"europe", "Europe"}, Case{"Europe", "Europe"},
                          Case{"mainland_china", "China"}, Case{"north_america", "North America"},
                          Case{"others", "Others"}, Case{"Mars", "Asia-Pacific"}})
        EXPECT_EQ(AppConfig::normalize_region_value(c.in), c.out) << c.in;

    AppConfig cfg;
    for (const Case &c : {Case{"Europe", "US"}, Case{"CHN", "CN"}, Case{"mainland_china", "Others"}, Case{"", "Others"}}) {
        cfg.set("region", c.in);
        EXPECT_EQ(cfg.get_country_code(), c.out) << c.in;
    }
    for (const Case &c : {Case{"zh_CN", "zh-cn"}, Case{"zh_TW", "zh"}, Case{"de", "de"}, Case{"x", "x"}, Case{"", ""}}) {
        cfg.set("language", c.in);
        EXPECT_EQ(cfg.get_language_code(), c.out) << c.in;
    }
    cfg.set("stealth_mode", "false");
    EXPECT_TRUE(cfg.get_stealth_mode());
    cfg.set("firstguide", "finish", "true");
    EXPECT_FALSE(cfg.get_stealth_mode());
}

#include "core/config/AppConfig.hpp"

#include "core/Exception.hpp"
#include "core/utils/Dirs.hpp"
#include "core/utils/Log.hpp"
#include "core/utils/FileSizeLimit.hpp"
#include "core/utils/TestTempDir.hpp"
#include "core/utils/Thread.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sys/stat.h>
#include <thread>

using namespace Kerfa;
namespace fs = std::filesystem;
using KerfaTest::read_file;
using KerfaTest::write_file;

namespace {

class AppConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        save_main_thread_id();
        set_user_data_dir(tmp.str());
    }
    void TearDown() override { set_logging_level(4); }
    std::string conf() const { return tmp.str("CorvaneZirevo.conf"); }
    // Files left in the data folder besides the settings file.
    std::vector<std::string> other_files() const
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(tmp.path()))
            if (e.path().filename() != "CorvaneZirevo.conf")
                out.push_back(e.path().filename().string());
        return out;
    }
    KerfaTest::TempDir tmp;
};

} // namespace

TEST_F(AppConfigTest, FreshStoreHasDefaultsAndWritesHeader)
{
    AppConfig cfg;
    EXPECT_TRUE(cfg.dirty());
    EXPECT_EQ(cfg.get("drop_project_action"), "true");
    EXPECT_EQ(cfg.get("log_severity_level"), "debug");
    EXPECT_EQ(cfg.get("keyboard_supported"), "none/alt/control/shift");
    EXPECT_EQ(cfg.get("max_recent_count"), "18");
    EXPECT_EQ(cfg.get("backup_switch"), "true");
    EXPECT_EQ(cfg.get("presets", "filament_colors"), "#F2754E");
    EXPECT_EQ(cfg.get("print", "timelapse"), "1");
    std::string value;
    EXPECT_TRUE(cfg.get("app", "preset_folder", value));
    EXPECT_FALSE(cfg.has("app", "preset_folder"));
    EXPECT_FALSE(cfg.get("app", "use_legacy_opengl", value));
    EXPECT_FALSE(cfg.orig_version().valid());

    const std::string uuid = cfg.get("zirevo_uuid");
    ASSERT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid[14], '4');
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos);

    EXPECT_EQ(cfg.load(), "Config file not found");
    ASSERT_TRUE(cfg.save());
    EXPECT_FALSE(cfg.dirty());
    const std::string text = read_file(conf());
    EXPECT_NE(text.find("\"header\": \"Corvane1.26.3.0\""), std::string::npos);
    EXPECT_NE(text.find("    \"app\": {"), std::string::npos);   // indented by 4
    EXPECT_NE(text.find("\"show_hints\": true"), std::string::npos);
    EXPECT_NE(text.find("\"toolkit_size\": \"100\""), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    struct stat st {};
    ASSERT_EQ(::stat(conf().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_TRUE(other_files().empty());
}

TEST_F(AppConfigTest, RoundTripKeepsEverythingAndSavesTheSameBytes)
{
    AppConfig cfg;
    cfg.set("app", "version", "1.26.3.0");
    cfg.set("app", "language", "de_DE");
    cfg.set("custom", "flag", true);
    cfg.set("custom", "one", "1");
    cfg.set("presets", "machine", "Printer A");
    cfg.set("presets", "filament", "PLA");
    cfg.set("presets", "filament_01", "PETG");
    cfg.set("presets", "process", "true");
    cfg.set(AppConfig::SECTION_FILAMENTS, "PLA Basic", "true");
    cfg.set_variant("Vendor", "Model X", "0.4", true);
    cfg.set_variant("Vendor", "Model X", "0.6 mm", true);
    cfg.set_variant("Vendor", "Empty", "0.2", true);
    cfg.set_variant("Vendor", "Empty", "0.2", false);
    cfg.filament_presets() = {"PLA", "PETG"};
    cfg.filament_colors() = {"#FF0000"};
    PrinterCaliInfo cali;
    cali.dev_id = "dev1";
    cali.flow_ratio = 0.95f;
    cali.presets.push_back({2, 0.4f, "GFA00", "S1", "PLA @0.4"});
    cfg.save_printer_cali_infos(cali);
    cfg.set_printer_setting("Printer A", "machine", "Printer A");
    cfg.set_printer_setting("Printer A", "filament", "PLA");
    VDLocalMachine m;
    m.dev_ip = "192.168.1.5";
    m.port = "80";
    m.dev_name = "lab";
    cfg.local_machines()[AppConfig::local_machine_key(m)] = m;
    ASSERT_TRUE(cfg.save());
    const std::string first = read_file(conf());

    AppConfig back;
    EXPECT_EQ(back.load(), "");
    EXPECT_FALSE(back.dirty());
    EXPECT_EQ(back.get("zirevo_uuid"), cfg.get("zirevo_uuid"));
    EXPECT_EQ(back.get("custom", "flag"), "true");
    EXPECT_EQ(back.get("custom", "one"), "1");
    EXPECT_EQ(back.get("presets", "process"), "true");
    EXPECT_EQ(back.get("presets", "filament_01"), "PETG");
    EXPECT_TRUE(back.has(AppConfig::SECTION_FILAMENTS, "PLA Basic"));
    EXPECT_TRUE(back.get_variant("Vendor", "Model X", "0.6 mm"));
    EXPECT_FALSE(back.get_variant("Vendor", "Empty", "0.2"));
    EXPECT_EQ(back.filament_presets(), cfg.filament_presets());
    EXPECT_EQ(back.filament_colors(), cfg.filament_colors());
    ASSERT_EQ(back.printer_cali_infos().size(), 1u);
    EXPECT_FLOAT_EQ(back.printer_cali_infos()[0].flow_ratio, 0.95f);
    EXPECT_EQ(back.printer_cali_infos()[0].presets[0].name, "PLA @0.4");
    EXPECT_EQ(back.get_printer_setting("Printer A", "filament"), "PLA");
    ASSERT_EQ(back.local_machines().count("192.168.1.5:80"), 1u);
    EXPECT_EQ(back.local_machines().at("192.168.1.5:80").dev_name, "lab");
    EXPECT_EQ(back.orig_version(), Semver("1.26.3.0"));
    EXPECT_EQ(back.get_language_code(), "de");

    back.set_dirty();
    ASSERT_TRUE(back.save());
    EXPECT_EQ(read_file(conf()), first);
    ASSERT_TRUE(back.save());
    EXPECT_EQ(read_file(conf()), first);
    // Inside "presets" a "true" text stays a string, elsewhere it is a boolean.
    EXPECT_NE(first.find("\"process\": \"true\""), std::string::npos);
    EXPECT_NE(first.find("\"flag\": true"), std::string::npos);
}

TEST_F(AppConfigTest, ManyFilamentsKeepTheirOrder)
{
    AppConfig cfg;
    std::vector<std::string> names;
    for (int i = 0; i < 130; ++i)
        names.push_back("F" + std::to_string(i));
    nlohmann::json j = {{"presets", {{"filaments", names}, {"machine", "M"}}}};
    write_file(conf(), j.dump());
    ASSERT_EQ(cfg.load(), "");
    EXPECT_EQ(cfg.get("presets", "filament_100"), "F100");
    ASSERT_TRUE(cfg.save());
    const auto saved = nlohmann::json::parse(read_file(conf()));
    EXPECT_EQ(saved["presets"]["filaments"].get<std::vector<std::string>>(), names);
    EXPECT_EQ(saved["presets"]["machine"], "M");
}

TEST_F(AppConfigTest, DamagedFilesAreKeptAndDefaultsUsed)
{
    struct Case { const char *name; std::string content; };
    const Case cases[] = {
        {"empty", ""},
        {"whitespace", "  \n"},
        {"truncated", "{\"app\": {\"language\": \"fr"},
        {"top-level array", "[1, 2]"},
        {"top-level string", "\"x\""},
        {"model without vendor", "{\"app\": {\"language\": \"fr\"}, \"models\": [{\"model\": \"m\", \"nozzle_diameter\": \"0.4\"}]}"},
        {"preset not a string", "{\"presets\": {\"machine\": 5}}"},
    };
    for (const Case &c : cases) {
        for (const auto &f : other_files())
            fs::remove(tmp.path() / f);
        write_file(conf(), c.content);
        AppConfig cfg;
        const std::string error = cfg.load();
        EXPECT_FALSE(error.empty()) << c.name;
        // Defaults, not half a file.
        EXPECT_EQ(cfg.get("app", "language"), "") << c.name;
        EXPECT_EQ(cfg.get("drop_project_action"), "true") << c.name;
        EXPECT_FALSE(cfg.get("zirevo_uuid").empty());
        EXPECT_TRUE(cfg.dirty()) << c.name;
        // The user's file was copied aside before anything overwrites it.
        const auto others = other_files();
        ASSERT_EQ(others.size(), 1u) << c.name;
        EXPECT_EQ(others[0].rfind("CorvaneZirevo.conf.corrupt-", 0), 0u) << others[0];
        EXPECT_EQ(read_file(tmp.path() / others[0]), c.content) << c.name;
        EXPECT_EQ(read_file(conf()), c.content) << c.name;
        EXPECT_TRUE(cfg.save()) << c.name;
    }
}

TEST_F(AppConfigTest, DamagedPrivateSettingsAreCopiedPrivately)
{
    write_file(conf(), "{\"app\": {\"token\": \"secret\"");
    ASSERT_EQ(::chmod(conf().c_str(), 0600), 0);
    AppConfig cfg;
    EXPECT_FALSE(cfg.load().empty());
    const auto others = other_files();
    ASSERT_EQ(others.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat((tmp.path() / others[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AppConfigTest, LoadShapesThatAreAccepted)
{
    for (const char *text : {"null", "[]", "{}"}) {
        write_file(conf(), text);
        AppConfig cfg;
        EXPECT_EQ(cfg.load(), "") << text;
        EXPECT_FALSE(cfg.dirty());
        EXPECT_TRUE(other_files().empty());
    }

    const nlohmann::json j = {
        {"header", "anything"},
        {"app", {{"use_legacy_opengl", true}, {"main_frame_pos", "1,2"}, {"numbers", 5}, {"backup_switch", "false"}, {"version", "01.05.09.00"}}},
        {"extras", {{"physical_printer", "Lab printer"}}},
        {"local_machines", {{"dev-42", "not an object"}, {"", {{"dev_ip", ""}}}}},
        {"presets", {{"filaments", nullptr}}},
    };
    write_file(conf(), j.dump());
    AppConfig cfg;
    ASSERT_EQ(cfg.load(), "");
    std::string v;
    EXPECT_FALSE(cfg.get("app", "use_legacy_opengl", v));
    EXPECT_FALSE(cfg.get("app", "main_frame_pos", v));
    EXPECT_FALSE(cfg.get("app", "numbers", v));
    EXPECT_EQ(cfg.get("backup_switch"), "true");   // older than 01.06.00.00
    EXPECT_EQ(cfg.get("presets", "physical_printer"), "Lab printer");
    EXPECT_FALSE(cfg.has_section("extras"));
    ASSERT_EQ(cfg.local_machines().size(), 1u);
    EXPECT_EQ(cfg.local_machines().at("dev-42").dev_id, "dev-42");
}

TEST_F(AppConfigTest, BackupSwitchFollowsTheVersion)
{
    struct Case { const char *version; const char *expected; };
    const Case cases[] = {{"01.05.09.00", "true"}, {"01.06.00.00", "false"}, {"01.10.00.00", "false"}, {nullptr, "true"}};
    for (const Case &c : cases) {
        nlohmann::json j = {{"app", {{"backup_switch", false}}}};
        if (c.version)
            j["app"]["version"] = c.version;
        write_file(conf(), j.dump());
        AppConfig cfg;
        ASSERT_EQ(cfg.load(), "");
        EXPECT_EQ(cfg.get("backup_switch"), c.expected) << (c.version ? c.version : "none");
    }
}

TEST_F(AppConfigTest, SaveFailureIsReportedAndKeepsFileAndDirtyFlag)
{
    AppConfig cfg;
    ASSERT_TRUE(cfg.save());
    const std::string before = read_file(conf());
    cfg.set("language", "fr_FR");
    // A full disk (files cannot grow past 16 bytes) makes the write fail; the
    // child reports what save() and dirty() said.
    const int rc = KerfaTest::run_with_file_size_limit(16, [&] { return cfg.save() ? 1 : cfg.dirty() ? 2 : 3; });
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(read_file(conf()), before);
    EXPECT_EQ(other_files().size(), 0u);

    // The settings file name taken by a folder: the rename fails.
    fs::remove(conf());
    fs::create_directories(fs::path(conf()) / "x");
    EXPECT_FALSE(cfg.save());
    EXPECT_TRUE(cfg.dirty());
    EXPECT_EQ(other_files().size(), 0u);
}

TEST_F(AppConfigTest, SaveRefusesOtherThreads)
{
    AppConfig cfg;
    bool threw = false;
    std::thread([&] {
        try {
            cfg.save();
        } catch (const CriticalException &e) {
            threw = std::string(e.what()) == "Calling AppConfig::save() from a worker thread!";
        }
    }).join();
    EXPECT_TRUE(threw);
    EXPECT_FALSE(fs::exists(conf()));
}

TEST_F(AppConfigTest, StoredLogLevelIsAppliedOnLoad)
{
    set_logging_level(5);
    write_file(conf(), R"({"app": {"log_severity_level": "warning"}})");
    AppConfig cfg;
    ASSERT_EQ(cfg.load(), "");
    EXPECT_EQ(get_logging_level(), 2u);
    fs::remove(conf());
    set_logging_level(5);
    AppConfig fresh;
    fresh.load();
    EXPECT_EQ(get_logging_level(), 4u);
}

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

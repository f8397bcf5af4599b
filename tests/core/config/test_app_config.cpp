#include "AppConfigFixture.hpp"
#include "AppConfigJson.hpp"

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
using KerfaTest::presets_json;
using KerfaTest::read_saved_presets;
using KerfaTest::SavedPresets;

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
    write_file(conf(), presets_json(names, "M"));
    ASSERT_EQ(cfg.load(), "");
    EXPECT_EQ(cfg.get("presets", "filament_100"), "F100");
    ASSERT_TRUE(cfg.save());
    const SavedPresets saved = read_saved_presets(read_file(conf()));
    EXPECT_EQ(saved.filaments, names);
    EXPECT_EQ(saved.machine, "M");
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

    write_file(conf(), R"({"header": "anything",
        "app": {"use_legacy_opengl": true, "main_frame_pos": "1,2", "numbers": 5, "backup_switch": "false", "version": "01.05.09.00"},
        "extras": {"physical_printer": "Lab printer"},
        "local_machines": {"dev-42": "not an object", "": {"dev_ip": ""}},
        "presets": {"filaments": null}})");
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
        const std::string version = c.version ? std::string(R"(, "version": ")") + c.version + "\"" : "";
        write_file(conf(), R"({"app": {"backup_switch": false)" + version + "}}");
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

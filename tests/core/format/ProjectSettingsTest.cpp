// Project settings, embedded presets and custom G-code per height: round
// trips through a stored project, and hand-made entries of each kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ProjectTestUtil.hpp"
#include "core/config/Preset.hpp"
#include "core/format/vds_3mf/Vds3mf.hpp"
#include "core/utils/TestTempDir.hpp"

using namespace Kerfa;
using namespace KerfaTest;
namespace fs = std::filesystem;

namespace {

const SaveStrategy kSave = SaveStrategy::SplitModel | SaveStrategy::ShareMesh | SaveStrategy::FullSourcePath;

struct Presets
{
    std::vector<Preset *> list;
    ~Presets()
    {
        for (Preset *p : list)
            delete p;
    }
};

struct FullLoad
{
    bool ok = false;
    Model model;
    DynamicPrintConfig config;
    ConfigSubstitutionContext substitutions{ ForwardCompatibilitySubstitutionRule::Enable };
    PlateDataPtrs plates;
    Presets presets;
    std::vector<std::string> errors;
    Semver version;
    ~FullLoad() { release_PlateData_list(plates); }
    std::string all() const
    {
        std::string s;
        for (const std::string &e : errors)
            s += e + "\n";
        return s;
    }
};

void full_load(const std::string &path, FullLoad &out)
{
    bool ours = false;
    out.ok = load_vds_3mf(path.c_str(), &out.config, &out.substitutions, &out.model, &out.plates, &out.presets.list,
                          &ours, &out.version, {}, LoadStrategy::LoadModel | LoadStrategy::LoadConfig, nullptr, 0,
                          nullptr, &out.errors);
}

std::unique_ptr<Preset> make_preset(Preset::Type type, const std::string &name, const char *id_key, bool list)
{
    auto p = std::make_unique<Preset>(type, name);
    if (list) {
        p->config.set_key_value(id_key, new ConfigOptionStrings({ name }));
    } else {
        p->config.set_key_value(id_key, new ConfigOptionString(name));
    }
    p->file = "/caller/own/" + name + ".json";
    p->version = *Semver::parse("2.1.305");
    return p;
}

std::vector<std::string> files_below(const fs::path &root)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file())
            out.push_back(it->path().string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(ProjectSettings, ConfigurationAndPresetsComeBack)
{
    TempDir dir;
    Model model = make_project_model();
    DynamicPrintConfig config;
    config.set_key_value("layer_height", new ConfigOptionFloat(0.16));
    config.set_key_value("machine_pause_gcode", new ConfigOptionString("M400\nM601 ; \"pause\" & <wait>"));
    config.set_key_value("filament_settings_id", new ConfigOptionStrings({ "PLA ü", "PETG" }));

    auto process = make_preset(Preset::TYPE_PRINT, "0.16 fine", "print_settings_id", false);
    process->config.set_key_value("wall_loops", new ConfigOptionInt(4));
    auto pla = make_preset(Preset::TYPE_FILAMENT, "PLA ü", "filament_settings_id", true);
    auto petg = make_preset(Preset::TYPE_FILAMENT, "PETG", "filament_settings_id", true);
    auto machine = make_preset(Preset::TYPE_PRINTER, "My printer", "printer_settings_id", false);
    auto other = std::make_unique<Preset>(Preset::TYPE_PHYSICAL_PRINTER, "not embedded");

    StoreParams params;
    const std::string path = dir.file("p.3mf");
    params.path = path.c_str();
    params.model = &model;
    params.strategy = kSave;
    params.config = &config;
    params.project_presets = { pla.get(), nullptr, process.get(), other.get(), petg.get(), machine.get() };
    std::vector<std::string> errors;
    ASSERT_TRUE(store_vds_3mf(params, &errors)) << errors.front();

    // One entry per kind and index; the caller's presets keep their paths.
    const std::vector<std::string> names = entry_names(path);
    for (const char *name : { "Metadata/project_settings.config", "Metadata/filament_settings_1.config",
                              "Metadata/filament_settings_2.config", "Metadata/process_settings_1.config",
                              "Metadata/machine_settings_1.config" })
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string &n) { return n.find("_settings_") != std::string::npos; }),
              4);
    EXPECT_EQ(pla->file, "/caller/own/PLA ü.json");
    EXPECT_NE(entry_text(path, "Metadata/filament_settings_2.config").find("\"PETG\""), std::string::npos);
    EXPECT_NE(entry_text(path, "Metadata/process_settings_1.config").find("\"2.1.3.5\""), std::string::npos);
    // No temporary file is left in the backup folder.
    for (const std::string &f : files_below(model.get_backup_path()))
        EXPECT_EQ(fs::path(f).filename().string().find("_temp_"), std::string::npos) << f;

    FullLoad loaded;
    full_load(path, loaded);
    ASSERT_TRUE(loaded.ok) << loaded.all();
    EXPECT_TRUE(loaded.errors.empty()) << loaded.all();
    EXPECT_DOUBLE_EQ(loaded.config.opt_float("layer_height"), 0.16);
    EXPECT_EQ(loaded.config.opt_string("machine_pause_gcode"), "M400\nM601 ; \"pause\" & <wait>");
    EXPECT_EQ(loaded.config.option<ConfigOptionStrings>("filament_settings_id")->values,
              (std::vector<std::string>{ "PLA ü", "PETG" }));

    // Archive order: filament 1, filament 2, machine 1, process 1 or any
    // order the writer chose; compare as a set of (type, name).
    ASSERT_EQ(loaded.presets.list.size(), 4u);
    std::set<std::pair<int, std::string>> got;
    for (const Preset *p : loaded.presets.list) {
        got.emplace(int(p->type), p->name);
        EXPECT_TRUE(p->is_project_embedded);
        EXPECT_TRUE(p->is_external);
        EXPECT_TRUE(p->loaded);
        EXPECT_FALSE(p->is_dirty);
        EXPECT_EQ(p->version.to_string(), "2.1.3.5") << p->name;
        // Each preset has a file of its own inside the load's backup folder.
        EXPECT_TRUE(fs::exists(p->file)) << p->file;
        EXPECT_EQ(p->file.rfind(loaded.model.get_backup_path(), 0), 0u) << p->file;
        if (p->type == Preset::TYPE_PRINT) {
            EXPECT_EQ(p->config.opt_int("wall_loops"), 4);
        }
    }
    EXPECT_EQ(got, (std::set<std::pair<int, std::string>>{ { 1, "0.16 fine" },
                                                          { 3, "PLA ü" },
                                                          { 3, "PETG" },
                                                          { 5, "My printer" } }));
    std::set<std::string> files;
    for (const Preset *p : loaded.presets.list)
        files.insert(p->file);
    EXPECT_EQ(files.size(), 4u);
}

TEST(ProjectSettings, CustomGCodeRoundTripAndWrittenForm)
{
    TempDir dir;
    Model model = make_project_model();
    CustomGCode::Info plate0;
    plate0.mode = CustomGCode::MultiAsSingle;
    plate0.gcodes = { { 0.6, CustomGCode::ColorChange, 2, "#FF0000", "" },
                      { 1.2000000000000002, CustomGCode::PausePrint, 1, "#00FF00", "look \"here\" & <now>" },
                      { 2.4, CustomGCode::ToolChange, 3, "", "" },
                      { 3.0, CustomGCode::Template, 1, "", "" },
                      { 4.5, CustomGCode::Custom, 1, "", "G4 S1\nM117 hi" } };
    model.custom_gcode_per_plate[0] = plate0;
    model.custom_gcode_per_plate[2] = CustomGCode::Info{ CustomGCode::Undef, {} };
    DynamicPrintConfig config;
    config.set_key_value("machine_pause_gcode", new ConfigOptionString("M601"));
    config.set_key_value("template_custom_gcode", new ConfigOptionString("M117 {layer_z}"));

    StoreParams params;
    const std::string path = dir.file("g.3mf");
    params.path = path.c_str();
    params.model = &model;
    params.strategy = kSave;
    params.config = &config;
    ASSERT_TRUE(store_vds_3mf(params));

    const std::string text = entry_text(path, "Metadata/custom_gcode_per_layer.xml");
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<custom_gcodes_per_layer>\n<plate>\n"
                         "<plate_info id=\"1\"/>\n<layer top_z=\"0.59999999999999998\" type=\"0\" extruder=\"2\"",
                         0),
              0u)
        << text;
    // The pause and template write the machine's G-code; a tool change its marker.
    EXPECT_NE(text.find("type=\"1\" extruder=\"1\" color=\"#00FF00\" extra=\"look &quot;here&quot; &amp; &lt;now>\" "
                        "gcode=\"M601\"/>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("gcode=\"tool_change\""), std::string::npos);
    EXPECT_NE(text.find("gcode=\"M117 {layer_z}\""), std::string::npos);
    EXPECT_NE(text.find("<plate_info id=\"3\"/>\n<mode value=\"MultiExtruder\"/>\n</plate>"), std::string::npos) << text;

    FullLoad loaded;
    full_load(path, loaded);
    ASSERT_TRUE(loaded.ok) << loaded.all();
    ASSERT_EQ(loaded.model.custom_gcode_per_plate.size(), 2u);
    EXPECT_EQ(loaded.model.custom_gcode_per_plate[0], plate0);
    // An undefined mode is written as the multi-extruder one.
    EXPECT_EQ(loaded.model.custom_gcode_per_plate[2], (CustomGCode::Info{ CustomGCode::MultiExtruder, {} }));

    // An empty map writes no entry.
    model.custom_gcode_per_plate.clear();
    ASSERT_TRUE(store_vds_3mf(params));
    const std::vector<std::string> names = entry_names(path);
    EXPECT_EQ(std::find(names.begin(), names.end(), "Metadata/custom_gcode_per_layer.xml"), names.end());
}

TEST(ProjectSettings, CustomGCodeDocumentsOfOtherForms)
{
    TempDir dir;
    Model model = make_project_model();
    const std::string base = dir.file("base.3mf");
    ASSERT_TRUE(store(model, base, kSave).ok);

    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    struct Case
    {
        const char *what;
        std::string document;
        bool error;   // reported in the load's messages
        std::map<int, CustomGCode::Info> expected;
    };
    using CustomGCode::Item;
    const std::vector<Case> cases = {
        { "legacy layers under the root, kinds from the G-code",
          head + "<custom_gcodes_per_layer><layer top_z=\"1.5\" extruder=\"1\" color=\"wait for me\" gcode=\"M601\"/>"
                 "<layer top_z=\"2\" extruder=\"2\" color=\"#112233\" gcode=\"M600\"/>"
                 "<layer top_z=\"3\" extruder=\"1\" color=\"\" gcode=\"tool_change\"/>"
                 "<layer top_z=\"4\" extruder=\"1\" color=\"\" gcode=\"G28\"/>"
                 "<mode value=\"SingleExtruder\"/></custom_gcodes_per_layer>",
          false,
          { { 0,
              { CustomGCode::SingleExtruder,
                { Item{ 1.5, CustomGCode::PausePrint, 1, "wait for me", "wait for me" },
                  Item{ 2, CustomGCode::ColorChange, 2, "#112233", "" }, Item{ 3, CustomGCode::ToolChange, 1, "", "" },
                  Item{ 4, CustomGCode::Custom, 1, "", "G28" } } } } } },
        { "plates: a missing plate_info skips, id 3 is index 2, unknown mode is multi-extruder",
          head + "<custom_gcodes_per_layer><plate><layer top_z=\"1\" extruder=\"1\" color=\"\" type=\"4\" extra=\"X\"/>"
                 "</plate><plate><plate_info id=\"3\"/><layer top_z=\"1\" extruder=\"1\" color=\"\" type=\"0\" "
                 "extra=\"\"/><mode value=\"Whatever\"/></plate></custom_gcodes_per_layer>",
          false,
          { { 2, { CustomGCode::MultiExtruder, { Item{ 1, CustomGCode::ColorChange, 1, "", "" } } } } } },
        { "missing required attribute", head + "<custom_gcodes_per_layer><plate><plate_info id=\"1\"/><layer top_z=\"1\" color=\"\" type=\"0\" extra=\"\"/></plate></custom_gcodes_per_layer>", true, {} },
        { "number that does not parse", head + "<custom_gcodes_per_layer><plate><plate_info id=\"1\"/><layer top_z=\"1,5\" extruder=\"1\" color=\"\" type=\"0\" extra=\"\"/></plate></custom_gcodes_per_layer>", true, {} },
        { "plate id 0", head + "<custom_gcodes_per_layer><plate><plate_info id=\"0\"/></plate></custom_gcodes_per_layer>", true, {} },
        { "broken XML", head + "<custom_gcodes_per_layer><plate>", true, {} },
        { "another document", head + "<something><layer top_z=\"1\" extruder=\"1\" color=\"\" gcode=\"M600\"/></something>", false, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("case.3mf");
        rewrite_with(base, path, { { "Metadata/custom_gcode_per_layer.xml", c.document } });
        FullLoad loaded;
        // Present before the load: a failed entry leaves the model's map alone.
        loaded.model.custom_gcode_per_plate[7] = CustomGCode::Info{ CustomGCode::SingleExtruder, {} };
        full_load(path, loaded);
        EXPECT_TRUE(loaded.ok) << loaded.all();
        EXPECT_EQ(!loaded.errors.empty(), c.error) << loaded.all();
        if (c.error || c.expected.empty()) {
            ASSERT_EQ(loaded.model.custom_gcode_per_plate.size(), 1u);
            EXPECT_EQ(loaded.model.custom_gcode_per_plate.begin()->first, 7);
        } else {
            EXPECT_EQ(loaded.model.custom_gcode_per_plate, c.expected);
        }
    }
}

TEST(ProjectSettings, HandMadeConfigurationEntries)
{
    TempDir dir;
    Model model = make_project_model();
    const std::string base = dir.file("base.3mf");
    ASSERT_TRUE(store(model, base, kSave).ok);

    const std::string process_json = R"({"version":"1.2.3","print_settings_id":"json process","wall_loops":"3"})";
    const std::string rogue = dir.file("rogue.config");
    const std::string path = dir.file("crafted.3mf");
    rewrite_with(base, path,
                 { { "Metadata/print_setting_1.config", "print_settings_id = ini process\nwall_loops = 2\n" },
                   { "Metadata/process_settings_1.config", process_json },
                   // No version: the project's own version is taken.
                   { "Metadata/machine_settings_1.config", R"({"printer_settings_id":"m"})" },
                   // No name: dropped, the load goes on.
                   { "Metadata/filament_settings_1.config", R"({"version":"1.0.0"})" },
                   // Not JSON: dropped.
                   { "Metadata/filament_settings_2.config", "{ not json" },
                   // Names that try to leave the folder are skipped.
                   { "Metadata/process_settings_/../../../rogue.config", process_json },
                   { "Metadata/project_settings.config", "{ broken" } });

    FullLoad loaded;
    full_load(path, loaded);
    ASSERT_TRUE(loaded.ok) << loaded.all();
    // The broken project settings are reported; the presets are not.
    ASSERT_EQ(loaded.errors.size(), 1u) << loaded.all();
    EXPECT_EQ(loaded.errors[0].rfind("Error load config from json:", 0), 0u) << loaded.errors[0];

    ASSERT_EQ(loaded.presets.list.size(), 3u);
    const Preset *ini = loaded.presets.list[0];
    EXPECT_EQ(ini->type, Preset::TYPE_PRINT);
    EXPECT_EQ(ini->name, "ini process");
    EXPECT_EQ(ini->config.opt_int("wall_loops"), 2);
    const Preset *json = loaded.presets.list[1];
    EXPECT_EQ(json->name, "json process");
    EXPECT_EQ(json->version, *Semver::parse("1.2.3"));
    const Preset *machine = loaded.presets.list[2];
    EXPECT_EQ(machine->type, Preset::TYPE_PRINTER);
    ASSERT_TRUE(loaded.version.valid());
    EXPECT_EQ(machine->version, loaded.version);
    EXPECT_FALSE(fs::exists(rogue));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "rogue.config"));

    // A configuration load that is not asked for reads no presets.
    Loaded model_only;
    load(path, model_only, LoadStrategy::LoadModel);
    EXPECT_TRUE(model_only.ok);
}

TEST(ProjectSettings, FailedPresetWriteFailsTheStoreAndKeepsTheOldProject)
{
    TempDir dir;
    Model model = make_project_model();
    const std::string path = dir.file("keep.3mf");
    ASSERT_TRUE(store(model, path, kSave).ok);
    const std::string before = read_file(path);

    // The backup folder is a plain file now: no temporary file, no store.
    const fs::path backup = model.get_backup_path();
    fs::remove_all(backup);
    write_file(backup, "not a folder");
    auto process = make_preset(Preset::TYPE_PRINT, "p", "print_settings_id", false);
    StoreParams params;
    params.path = path.c_str();
    params.model = &model;
    params.strategy = kSave;
    params.project_presets = { process.get() };
    std::vector<std::string> errors;
    const bool ok = store_vds_3mf(params, &errors);
    DynamicPrintConfig config;
    params.project_presets.clear();
    params.config = &config;
    std::vector<std::string> config_errors;
    const bool config_ok = store_vds_3mf(params, &config_errors);
    EXPECT_FALSE(ok);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find("preset p"), std::string::npos) << errors.front();
    EXPECT_FALSE(config_ok);
    ASSERT_FALSE(config_errors.empty());
    EXPECT_NE(config_errors.front().find("project settings"), std::string::npos) << config_errors.front();
    EXPECT_EQ(read_file(path), before);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

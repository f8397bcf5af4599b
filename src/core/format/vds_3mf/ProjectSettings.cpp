// Project settings, embedded presets and custom G-code per print height.
//
// The configuration core reads and writes configuration files only, so the
// two configuration entries pass through temporary files. Each of them gets a
// name of its own inside the model's (or the load's) backup folder, which
// lies under our private temporary folder: parallel saves and loads never
// share one.
#include "Vds3mf.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <boost/log/trivial.hpp>

#include "core/config/Config.hpp"
#include "core/config/Preset.hpp"
#include "core/utils/Semver.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/utils/ZipArchive.hpp"

namespace Kerfa {

using namespace vds3mf;
namespace fs = std::filesystem;

namespace {

// A new empty file "<folder>/<stem>XXXXXX.config"; empty on failure.
std::string unique_temp_file(const std::string &folder, const char *stem)
{
    std::string pattern = folder + "/" + stem + "XXXXXX.config";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemps(buffer.data(), 7);
    if (fd < 0)
        return {};
    ::close(fd);
    return std::string(buffer.data());
}

// Removes its file when it goes out of scope, unless released.
struct TempFileGuard
{
    std::string path;
    ~TempFileGuard()
    {
        if (!path.empty()) {
            std::error_code ec;
            fs::remove(path, ec);
        }
    }
};

const char *find_attribute(const char **attributes, const char *name)
{
    for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
        if (std::strcmp(attributes[i], name) == 0)
            return attributes[i + 1];
    return nullptr;
}

bool parse_int(const char *text, int &out)
{
    const char *end = text + std::strlen(text);
    if (*text == '+')
        ++text;
    auto [ptr, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && ptr == end && ptr != text;
}

bool parse_double(const char *text, double &out)
{
    const char *end = text + std::strlen(text);
    if (*text == '+')
        ++text;
    auto [ptr, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && ptr == end && ptr != text && std::isfinite(out);
}

const char *mode_name(CustomGCode::Mode mode)
{
    switch (mode) {
    case CustomGCode::SingleExtruder: return CustomGCode::SingleExtruderMode;
    case CustomGCode::MultiAsSingle: return CustomGCode::MultiAsSingleMode;
    default: return CustomGCode::MultiExtruderMode;
    }
}

std::string option_text(const DynamicPrintConfig *config, const char *key)
{
    if (config == nullptr)
        return {};
    const auto *opt = dynamic_cast<const ConfigOptionString *>(config->option(key));
    return opt != nullptr ? opt->value : std::string();
}

// Reads the custom G-code document into a map of its own; the model's map
// changes only when the whole document was read.
class CustomGCodeHandler : public XmlEntryHandler
{
public:
    std::map<int, CustomGCode::Info> plates;
    bool foreign_root = false;

    void on_start(const char *name, const char **attributes) override
    {
        ++m_depth;
        if (m_depth == 1) {
            if (std::strcmp(name, "custom_gcodes_per_layer") != 0) {
                foreign_root = true;
                stop({});
            }
            return;
        }
        if (m_depth == 2 && std::strcmp(name, "plate") == 0) {
            m_any_plate = true;
            m_in_plate = true;
            m_plate_id.reset();
            m_current = {};
            return;
        }
        const bool plate_child = m_in_plate && m_depth == 3;
        const bool root_child = !m_in_plate && m_depth == 2;
        if (!plate_child && !root_child)
            return;
        CustomGCode::Info &target = plate_child ? m_current : m_root;
        if (plate_child && std::strcmp(name, "plate_info") == 0) {
            int id = 0;
            if (!required_int(attributes, "id", id))
                return;
            if (id < 1)
                return stop("Found invalid plate id " + std::to_string(id) + " in custom G-code");
            m_plate_id = id;
        } else if (std::strcmp(name, "mode") == 0) {
            const char *value = required(attributes, "value");
            if (value == nullptr)
                return;
            target.mode = std::strcmp(value, CustomGCode::SingleExtruderMode) == 0 ? CustomGCode::SingleExtruder
                          : std::strcmp(value, CustomGCode::MultiAsSingleMode) == 0 ? CustomGCode::MultiAsSingle
                                                                                     : CustomGCode::MultiExtruder;
        } else if (std::strcmp(name, "layer") == 0) {
            read_layer(attributes, target);
        }
    }

    void on_end(const char *name) override
    {
        if (m_depth == 2 && m_in_plate && std::strcmp(name, "plate") == 0) {
            m_in_plate = false;
            if (m_plate_id) {
                CustomGCode::Info &info = plates[*m_plate_id - 1];
                if (m_current.mode != CustomGCode::Undef)
                    info.mode = m_current.mode;
                info.gcodes.insert(info.gcodes.end(), m_current.gcodes.begin(), m_current.gcodes.end());
            }
        }
        if (m_depth == 1 && !m_any_plate && (m_root.mode != CustomGCode::Undef || !m_root.gcodes.empty()))
            plates[0] = m_root;
        --m_depth;
    }

private:
    const char *required(const char **attributes, const char *name)
    {
        const char *value = find_attribute(attributes, name);
        if (value == nullptr)
            stop(std::string("Missing attribute \"") + name + "\" in custom G-code");
        return value;
    }
    bool required_int(const char **attributes, const char *name, int &out)
    {
        const char *value = required(attributes, name);
        if (value == nullptr)
            return false;
        if (!parse_int(value, out)) {
            stop(std::string("Bad number \"") + value + "\" for \"" + name + "\" in custom G-code");
            return false;
        }
        return true;
    }

    void read_layer(const char **attributes, CustomGCode::Info &target)
    {
        CustomGCode::Item item;
        const char *top_z = required(attributes, "top_z");
        if (top_z == nullptr)
            return;
        if (!parse_double(top_z, item.print_z))
            return stop(std::string("Bad number \"") + top_z + "\" for \"top_z\" in custom G-code");
        if (!required_int(attributes, "extruder", item.extruder))
            return;
        const char *color = required(attributes, "color");
        if (color == nullptr)
            return;
        item.color = color;
        if (find_attribute(attributes, "type") != nullptr) {
            int type = 0;
            if (!required_int(attributes, "type", type))
                return;
            if (type < CustomGCode::ColorChange || type > CustomGCode::Unknown)
                return stop("Unknown custom G-code type " + std::to_string(type));
            item.type = CustomGCode::Type(type);
            const char *extra = required(attributes, "extra");
            if (extra == nullptr)
                return;
            item.extra = extra;
        } else {
            // The older form names the kind through its G-code.
            const char *gcode = required(attributes, "gcode");
            if (gcode == nullptr)
                return;
            if (std::strcmp(gcode, "M600") == 0) {
                item.type = CustomGCode::ColorChange;
            } else if (std::strcmp(gcode, "M601") == 0) {
                item.type = CustomGCode::PausePrint;
                item.extra = item.color;
            } else if (std::strcmp(gcode, "tool_change") == 0) {
                item.type = CustomGCode::ToolChange;
            } else {
                item.type = CustomGCode::Custom;
                item.extra = gcode;
            }
        }
        target.gcodes.push_back(std::move(item));
    }

    int m_depth = 0;
    bool m_any_plate = false;
    bool m_in_plate = false;
    std::optional<int> m_plate_id;
    CustomGCode::Info m_current;
    CustomGCode::Info m_root;
};

} // namespace

// ---- writers -----------------------------------------------------------------------

bool _VDS_3MF_Exporter::_add_custom_gcode_per_print_z_file_to_archive(ZipArchive &archive, const Model &model,
                                                                      const DynamicPrintConfig *config)
{
    if (model.custom_gcode_per_plate.empty())
        return true;
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<custom_gcodes_per_layer>\n";
    auto attr = [&out](const char *name, const std::string &value) {
        out += ' ';
        out += name;
        out += "=\"";
        out += xml_escape_double_quotes_attribute_value(value);
        out += '"';
    };
    for (const auto &[plate, info] : model.custom_gcode_per_plate) {
        out += "<plate>\n<plate_info id=\"" + std::to_string(plate + 1) + "\"/>\n";
        for (const CustomGCode::Item &item : info.gcodes) {
            out += "<layer";
            attr("top_z", number_text(item.print_z, 17));
            attr("type", std::to_string(int(item.type)));
            attr("extruder", std::to_string(item.extruder));
            attr("color", item.color);
            attr("extra", item.extra);
            std::string gcode;
            switch (item.type) {
            case CustomGCode::PausePrint: gcode = option_text(config, "machine_pause_gcode"); break;
            case CustomGCode::Template: gcode = option_text(config, "template_custom_gcode"); break;
            case CustomGCode::ToolChange: gcode = "tool_change"; break;
            default: gcode = item.extra; break;
            }
            attr("gcode", gcode);
            out += "/>\n";
        }
        out += "<mode";
        attr("value", mode_name(info.mode));
        out += "/>\n</plate>\n";
    }
    out += "</custom_gcodes_per_layer>\n";
    if (!archive.add_mem(CUSTOM_GCODE_FILE, out, 6)) {
        add_error("Unable to add custom Gcodes per print_z file to archive");
        BOOST_LOG_TRIVIAL(error) << "_add_custom_gcode_per_print_z_file_to_archive"
                                 << ", Unable to add custom Gcodes per print_z file to archive\n";
        return false;
    }
    return true;
}

bool _VDS_3MF_Exporter::_add_project_config_file_to_archive(ZipArchive &archive, const DynamicPrintConfig &config,
                                                            Model &model)
{
    TempFileGuard temp{ unique_temp_file(model.get_backup_path(), "_temp_1_") };
    if (temp.path.empty()) {
        add_error("Unable to make a temporary file for the project settings in " + model.get_backup_path());
        return false;
    }
    try {
        config.save_to_json(temp.path, "project_settings", "project", SEMVER.to_string());
    } catch (const std::exception &e) {
        add_error(std::string("Unable to write the project settings: ") + e.what());
        return false;
    }
    if (!archive.add_file(PROJECT_SETTINGS_FILE, temp.path, 6)) {
        add_error("Unable to add file " + temp.path + " to archive as " + PROJECT_SETTINGS_FILE);
        return false;
    }
    return true;
}

// The caller's presets are read only: their file paths stay as they were.
bool _VDS_3MF_Exporter::_add_project_embedded_presets_to_archive(ZipArchive &archive, Model &model,
                                                                 std::vector<Preset *> presets)
{
    int print_count = 0, filament_count = 0, printer_count = 0;
    for (const Preset *preset : presets) {
        if (preset == nullptr)
            continue;
        std::string entry;
        switch (preset->type) {
        case Preset::TYPE_PRINTER: entry = "Metadata/machine_settings_" + std::to_string(++printer_count) + ".config"; break;
        case Preset::TYPE_FILAMENT: entry = "Metadata/filament_settings_" + std::to_string(++filament_count) + ".config"; break;
        case Preset::TYPE_PRINT: entry = "Metadata/process_settings_" + std::to_string(++print_count) + ".config"; break;
        default: continue;
        }
        TempFileGuard temp{ unique_temp_file(model.get_backup_path(), "_temp_1_") };
        if (temp.path.empty()) {
            add_error("Unable to make a temporary file for the preset " + preset->name);
            return false;
        }
        try {
            preset->config.save_to_json(temp.path, preset->name, "project", preset->version.to_string());
        } catch (const std::exception &e) {
            add_error("Unable to write the preset " + preset->name + ": " + e.what());
            return false;
        }
        if (!archive.add_file(entry, temp.path, 6)) {
            add_error("Unable to add file " + temp.path + " to archive as " + entry);
            return false;
        }
    }
    return true;
}

// ---- readers -----------------------------------------------------------------------

void _VDS_3MF_Importer::_extract_project_config_from_archive(ZipArchive &archive, size_t index,
                                                             DynamicPrintConfig &config,
                                                             ConfigSubstitutionContext &substitutions)
{
    const ZipEntryStat *stat = archive.entry(index);
    if (stat == nullptr || stat->uncomp_size == 0)
        return;
    if (stat->uncomp_size > MAX_XML_ENTRY_SIZE) {
        add_error("The project settings entry is too large");
        return;
    }
    TempFileGuard temp{ unique_temp_file(m_backup_path, "_temp_3_") };
    const bool extracted = !temp.path.empty() && archive.extract_to_file(index, temp.path);
    BOOST_LOG_TRIVIAL(info) << "_extract_project_config_from_archive" << ", extract  " << temp.path << " from 3mf "
                            << entry_name(*stat) << ", ret " << int(extracted) << "\n";
    if (!extracted) {
        add_error("Error while extract project config file to file");
        return;
    }
    std::map<std::string, std::string> key_values;
    std::string reason;
    int result = -1;
    try {
        result = config.load_from_json(temp.path, substitutions, true, key_values, reason);
    } catch (const std::exception &e) {
        reason = e.what();
    }
    if (result != 0 || !reason.empty()) {
        add_error("Error load config from json:" + reason);
        return;
    }
    BOOST_LOG_TRIVIAL(info) << "_extract_project_config_from_archive"
                            << ", load project config file successfully from " << temp.path << "\n";
}

void _VDS_3MF_Importer::_extract_project_embedded_presets_from_archive(ZipArchive &archive, size_t index,
                                                                       std::vector<Preset *> &presets, int type,
                                                                       bool use_json)
{
    const char *fn = "_extract_project_embedded_presets_from_archive";
    const ZipEntryStat *stat = archive.entry(index);
    if (stat == nullptr || stat->uncomp_size == 0)
        return;
    const std::string name = entry_name(*stat);
    if (stat->uncomp_size > MAX_XML_ENTRY_SIZE) {
        add_error("The embedded preset " + name + " is too large");
        return;
    }
    // The file stays when a preset is made from it: the preset names it.
    TempFileGuard temp{ unique_temp_file(m_backup_path, "_temp_2_") };
    const bool extracted = !temp.path.empty() && archive.extract_to_file(index, temp.path);
    BOOST_LOG_TRIVIAL(info) << fn << ", extract  " << temp.path << " from 3mf " << name << ", ret " << int(extracted)
                            << "\n";
    if (!extracted) {
        add_error("Error while extracting the embedded preset " + name + " to a temporary file");
        return;
    }
    DynamicPrintConfig config;
    std::map<std::string, std::string> key_values;
    std::string reason;
    ConfigSubstitutions substitutions;
    try {
        if (use_json)
            substitutions = config.load_from_json(temp.path, ForwardCompatibilitySubstitutionRule::Enable, key_values,
                                                  reason);
        else
            substitutions = config.load_from_ini(temp.path, ForwardCompatibilitySubstitutionRule::Enable);
    } catch (const std::exception &e) {
        reason = e.what();
    }
    if (!reason.empty()) {
        BOOST_LOG_TRIVIAL(error) << fn << ", load project embedded config from  " << temp.path << " failed\n";
        return;
    }
    std::string preset_name;
    const Preset::Type preset_type = Preset::Type(type);
    switch (preset_type) {
    case Preset::TYPE_PRINTER:
        if (const auto *opt = dynamic_cast<const ConfigOptionString *>(config.option("printer_settings_id")))
            preset_name = opt->value;
        else {
            BOOST_LOG_TRIVIAL(error) << fn << ", can not found printer_settings_id from  " << temp.path << "\n";
            return;
        }
        break;
    case Preset::TYPE_FILAMENT: {
        const auto *opt = dynamic_cast<const ConfigOptionStrings *>(config.option("filament_settings_id"));
        if (opt == nullptr || opt->values.empty()) {
            BOOST_LOG_TRIVIAL(error) << fn << ", can not found filament_settings_id from  " << temp.path << "\n";
            return;
        }
        preset_name = opt->values.front();
        break;
    }
    case Preset::TYPE_PRINT:
        if (const auto *opt = dynamic_cast<const ConfigOptionString *>(config.option("print_settings_id")))
            preset_name = opt->value;
        else {
            BOOST_LOG_TRIVIAL(error) << fn << ", can not found print_settings_id from  " << temp.path << "\n";
            return;
        }
        break;
    default:
        BOOST_LOG_TRIVIAL(error) << fn << ", invalid type  " << Preset::get_type_string(preset_type) << " from file "
                                 << temp.path << "\n";
        return;
    }
    // The name stays data here: whoever stores the preset as a file makes a
    // safe file name of it.
    auto preset = std::make_unique<Preset>(preset_type, preset_name, false);
    preset->file = temp.path;
    preset->config = std::move(config);
    preset->loaded = true;
    preset->is_project_embedded = true;
    preset->is_external = true;
    preset->is_dirty = false;
    std::optional<Semver> version;
    if (auto it = key_values.find("version"); it != key_values.end())
        version = Semver::parse(it->second);
    preset->version = version ? *version : m_file_version ? *m_file_version : Semver::zero();
    if (!substitutions.empty())
        preset->loading_substitutions = std::make_unique<ConfigSubstitutions>(std::move(substitutions));
    presets.push_back(preset.release());
    temp.path.clear();
}

void _VDS_3MF_Importer::_extract_custom_gcode_per_print_z_from_archive(ZipArchive &archive, size_t index, Model &model)
{
    const ZipEntryStat *stat = archive.entry(index);
    if (stat == nullptr || stat->uncomp_size == 0)
        return;
    CustomGCodeHandler handler;
    std::string error;
    if (!parse_xml_entry(archive, index, handler, MAX_XML_ENTRY_SIZE, error)) {
        if (handler.foreign_root) {
            BOOST_LOG_TRIVIAL(warning) << entry_name(*stat) << ": not a custom G-code document, skipped";
            return;
        }
        add_error("Error while reading custom Gcodes per height data: " + error);
        return;
    }
    model.custom_gcode_per_plate = std::move(handler.plates);
}

} // namespace Kerfa

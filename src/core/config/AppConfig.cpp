#include "core/config/AppConfig.hpp"
#include "core/config/AppConfigKeys.hpp"

#include "core/Exception.hpp"
#include "core/platform/Platform.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/utils/Dirs.hpp"
#include "core/utils/Files.hpp"
#include "core/utils/Log.hpp"
#include "core/utils/NumberParse.hpp"
#include "core/utils/StringEscape.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/utils/Thread.hpp"
#include "core/utils/Version.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>

#include <boost/format.hpp>
#include <boost/log/trivial.hpp>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace Kerfa {

const std::string AppConfig::SECTION_FILAMENTS = "filaments";
const std::string AppConfig::SECTION_MATERIALS = "sla_materials";
const std::string AppConfig::SECTION_EMBOSS_STYLE = "font";

namespace {

// Numbers in the settings file use a point whatever the locale.
std::string number_to_text(double value)
{
    std::ostringstream ss;
    ss.imbue(std::locale::classic());
    ss << value;
    return ss.str();
}

double text_to_number(const std::string &text)
{
    double value = 0;
    parse_number(text, value, NumberSyntax{ true, false });
    return value;
}

// Values of a section whose keys are numbers, in number order (keys beyond 99
// would otherwise sort between 10 and 11).
std::vector<std::string> values_in_number_order(const AppConfig::Section &section)
{
    auto rank = [](const std::string &k) -> std::pair<int, unsigned long long> {
        if (!k.empty() && k.size() < 19 && str_is_all_digit(k))
            return {0, std::stoull(k)};
        return {1, 0};
    };
    std::vector<std::pair<std::string, std::string>> entries(section.begin(), section.end());
    std::stable_sort(entries.begin(), entries.end(), [&](const auto &a, const auto &b) {
        const auto ra = rank(a.first), rb = rank(b.first);
        return ra != rb ? ra < rb : a.first < b.first;
    });
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (auto &e : entries)
        out.push_back(std::move(e.second));
    return out;
}

} // namespace

AppConfig::AppConfig(const AppConfig &) = default;
AppConfig::AppConfig(AppConfig &&) = default;
AppConfig &AppConfig::operator=(const AppConfig &) = default;
AppConfig &AppConfig::operator=(AppConfig &&) = default;
AppConfig::~AppConfig() = default;

AppConfig::AppConfig() : m_orig_version(Semver::invalid())
{
    reset();
}

void AppConfig::reset()
{
    m_storage.clear();
    set_defaults();
}

void AppConfig::clear_all()
{
    m_storage.clear();
    m_vendors.clear();
    m_printer_settings.clear();
    m_filament_presets.clear();
    m_filament_colors.clear();
    m_printer_cali_infos.clear();
    m_local_machines.clear();
    m_orig_version = Semver::invalid();
}

void AppConfig::set_defaults()
{
    auto default_app = [this](const char *key, const char *value) {
        if (get("app", key).empty())
            set("app", key, std::string(value));
    };
    default_app("drop_project_action", "true");
    if (!get("app", "use_legacy_opengl").empty())
        erase("app", "use_legacy_opengl");
    default_app("use_retina_opengl", "true");
    default_app("single_instance", "false");
    default_app("toolkit_size", "100");
    default_app("use_inches", "0");
    default_app("default_page", "0");
    default_app("use_perspective_camera", "true");
    default_app("auto_perspective", "false");
    default_app("use_free_camera", "false");
    default_app("camera_navigation_style", "0");
    default_app("reverse_mouse_wheel_zoom", "false");
    default_app("zoom_to_mouse", "false");
    default_app("show_hints", "true");
    default_app("enable_multi_machine", "false");
    default_app("show_gcode_window", "true");
    default_app("show_3d_navigator", "true");
    default_app("show_outline", "false");
    default_app("developer_mode", "false");
    default_app("enable_ssl_for_mqtt", "true");
    default_app("enable_ssl_for_ftp", "true");
    default_app("log_severity_level", "debug");
    default_app("internal_developer_mode", "false");
    default_app("preset_folder", "");
    if (get("app", "zirevo_uuid").empty())
        set("app", "zirevo_uuid", random_uuid_v4());
    default_app("stealth_mode", "false");
    default_app("check_stable_update_only", "false");
    default_app("show_splash_screen", "true");
    default_app("auto_arrange", "true");
    default_app("show_model_mesh", "false");
    default_app("show_model_shadow", "true");
    default_app("show_build_edges", "false");
    default_app("show_daily_tips", "true");
    default_app("auto_calculate", "true");
    default_app("remember_printer_config", "true");
    default_app("auto_calculate_when_filament_change", "true");
    default_app("show_home_page", "true");
    default_app("show_printable_box", "true");
    default_app("units", "0");
    default_app("sync_user_preset", "false");
    default_app("keyboard_supported", "none/alt/control/shift");
    default_app("mouse_supported", "mouse left/mouse middle/mouse right");
    default_app("privacy_version", "00.00.00.00");
    default_app("rotate_view", "none/mouse left");
    default_app("move_view", "none/mouse left");
    default_app("zoom_view", "none/mouse left");
    default_app("precise_control", "none/mouse left");
    default_app("download_path", "");
    default_app("mouse_wheel", "0");
    default_app("project_load_behaviour", "ask_when_relevant");
    default_app("max_recent_count", "18");
    default_app("sync_system_preset", "true");
    {
        // Files written before backups were on by default come back with them on.
        const std::string backup = get("app", "backup_switch");
        if (backup.empty() || get("app", "version") < std::string("01.06.00.00"))
            set("app", "backup_switch", true);
    }
    default_app("backup_interval", "10");
    default_app("curr_bed_type", "1");
    default_app("sending_interval", "5");
    default_app("max_send", "3");
    default_app("iot_environment", "3");
    default_app("allow_ip_resolve", "true");
    if (get("presets", "filament_colors").empty())
        set("presets", "filament_colors", std::string("#F2754E"));
    for (const char *key : {"bed_leveling", "flow_cali", "timelapse"})
        if (get("print", key).empty())
            set("print", key, std::string("1"));
    for (const char *key : {"main_frame_maximized", "main_frame_pos", "main_frame_size", "object_settings_maximized",
                            "object_settings_pos", "object_settings_size", "severity_level"})
        erase("app", key);
}

bool AppConfig::get(const std::string &section, const std::string &key, std::string &value) const
{
    value.clear();
    auto it = m_storage.find(section);
    if (it == m_storage.end())
        return false;
    auto it2 = it->second.find(key);
    if (it2 == it->second.end())
        return false;
    value = it2->second;
    return true;
}

std::string AppConfig::get(const std::string &section, const std::string &key) const
{
    std::string value;
    get(section, key, value);
    return value;
}

std::string AppConfig::get(const std::string &key) const { return get("app", key); }

void AppConfig::set(const std::string &section, const std::string &key, const std::string &value)
{
    std::string &old = m_storage[section][key];
    if (old != value) {
        old = value;
        m_dirty = true;
    }
}

bool AppConfig::has(const std::string &section, const std::string &key) const
{
    auto it = m_storage.find(section);
    if (it == m_storage.end())
        return false;
    auto it2 = it->second.find(key);
    return it2 != it->second.end() && !it2->second.empty();
}

void AppConfig::erase(const std::string &section, const std::string &key)
{
    auto it = m_storage.find(section);
    if (it != m_storage.end()) {
        it->second.erase(key);
        m_dirty = true;
    }
}

bool AppConfig::get_bool(const std::string &section, const std::string &key) const
{
    if (get(section, key) == "true")
        return true;
    return get("app", key) == "1";
}

std::string AppConfig::config_path()
{
    return (fs::path(user_data_dir()) / (boost::format("%1%.conf") % KERFA_APP_KEY).str()).string();
}

bool AppConfig::exists()
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(config_path(), ec));
}

void AppConfig::apply_log_level() const
{
    // The start-up step logs everything until the settings are known; from
    // here on the user's choice holds.
    set_logging_level(level_string_to_boost(get("app", "log_severity_level")));
}

bool AppConfig::get_variant(const std::string &vendor, const std::string &model, const std::string &variant) const
{
    auto v = m_vendors.find(vendor);
    if (v == m_vendors.end())
        return false;
    auto m = v->second.find(model);
    return m != v->second.end() && m->second.count(variant) > 0;
}

void AppConfig::set_variant(const std::string &vendor, const std::string &model, const std::string &variant, bool enable)
{
    if (enable) {
        if (get_variant(vendor, model, variant))
            return;
        m_vendors[vendor][model].insert(variant);
        m_dirty = true;
        return;
    }
    auto v = m_vendors.find(vendor);
    if (v == m_vendors.end())
        return;
    auto m = v->second.find(model);
    if (m == v->second.end())
        return;
    if (m->second.erase(variant) > 0)
        m_dirty = true;
}

void AppConfig::set_vendors(const AppConfig &from)
{
    if (&from != this)
        m_vendors = from.m_vendors;
    m_dirty = true;
}

// ---- Calibration records ----------------------------------------------------

void AppConfig::save_printer_cali_infos(const PrinterCaliInfo &info, bool need_change_status)
{
    auto it = std::find_if(m_printer_cali_infos.begin(), m_printer_cali_infos.end(),
                           [&](const PrinterCaliInfo &i) { return i.dev_id == info.dev_id; });
    if (it == m_printer_cali_infos.end()) {
        m_printer_cali_infos.push_back(info);
    } else {
        if (need_change_status)
            it->cali_finished = info.cali_finished;
        it->flow_ratio = info.flow_ratio;
        it->presets = info.presets;
        it->cache_flow_rate_calibration_type = info.cache_flow_rate_calibration_type;
    }
    m_dirty = true;
}

// ---- Local machines ---------------------------------------------------------

std::string AppConfig::local_machine_key(const VDLocalMachine &machine)
{
    if (!machine.web_url.empty())
        return machine.web_url;
    if (!machine.dev_id.empty())
        return machine.dev_id;
    if (!machine.dev_ip.empty() && !machine.port.empty())
        return machine.dev_ip + ":" + machine.port;
    return machine.dev_ip;
}

// ---- Per-printer settings ---------------------------------------------------

bool AppConfig::has_printer_settings(const std::string &printer) const { return m_printer_settings.count(printer) > 0; }

bool AppConfig::has_printer_setting(const std::string &printer, const std::string &key) const
{
    auto it = m_printer_settings.find(printer);
    return it != m_printer_settings.end() && it->second.is_object() && it->second.contains(key);
}

std::string AppConfig::get_printer_setting(const std::string &printer, const std::string &key) const
{
    if (!has_printer_setting(printer, key))
        return {};
    return m_printer_settings.at(printer).at(key).get<std::string>();
}

void AppConfig::set_printer_setting(const std::string &printer, const std::string &key, const std::string &value)
{
    json &settings = m_printer_settings[printer];
    settings[key] = value;
    m_dirty = true;
}

void AppConfig::clear_printer_filament_settings(const std::string &printer)
{
    auto it = m_printer_settings.find(printer);
    if (it == m_printer_settings.end() || !it->second.is_object())
        return;
    std::vector<std::string> to_remove;
    for (auto kv = it->second.begin(); kv != it->second.end(); ++kv) {
        const std::string &k = kv.key();
        if (k == "filament" || k == "filament_colors" || k.rfind("filament_", 0) == 0)
            to_remove.push_back(k);
    }
    for (const std::string &k : to_remove)
        it->second.erase(k);
    if (!to_remove.empty())
        m_dirty = true;
}

void AppConfig::reset_selections()
{
    auto it = m_storage.find("presets");
    if (it == m_storage.end())
        return;
    for (const char *key : {"process", "filament", "sla_print", "sla_material", "machine", "physical_printer"})
        it->second.erase(key);
    m_dirty = true;
}

// ---- Folders ----------------------------------------------------------------

std::string AppConfig::get_last_dir() const
{
    std::string dir = get("recent", "last_opened_folder");
    if (!dir.empty())
        return dir;
    return get("recent", "settings_folder");
}

void AppConfig::update_config_dir(const std::string &dir) { set("recent", "settings_folder", dir); }

void AppConfig::update_skein_dir(const std::string &dir)
{
    if (is_shapes_dir(dir))
        return;
    set("recent", "last_opened_folder", dir);
}

std::string AppConfig::get_last_output_dir(const std::string &alt, bool /*removable*/) const
{
    const std::string dir = get("app", "last_export_path");
    if (!dir.empty())
        return dir;
    return is_shapes_dir(alt) ? get_last_dir() : alt;
}

void AppConfig::update_last_output_dir(const std::string &dir, bool /*removable*/) { set("app", "last_export_path", dir); }

std::string AppConfig::get_last_backup_dir() const { return get("app", "last_backup_path"); }

void AppConfig::update_last_backup_dir(const std::string &dir)
{
    set("app", "last_backup_path", dir);
    save();
}

// ---- Recent projects and custom colours ---------------------------------------

std::vector<std::string> AppConfig::get_recent_projects() const
{
    auto it = m_storage.find("recent_projects");
    if (it == m_storage.end())
        return {};
    return values_in_number_order(it->second);
}

void AppConfig::set_recent_projects(const std::vector<std::string> &recent_projects)
{
    Section &section = m_storage["recent_projects"];
    section.clear();
    for (size_t i = 0; i < recent_projects.size(); ++i)
        section[two_digit_key(i + 1)] = recent_projects[i];
}

void AppConfig::save_custom_color_to_config(const std::vector<std::string> &colors)
{
    if (colors.empty())
        return;
    Section section;
    if (auto it = m_storage.find("custom_color_list"); it != m_storage.end())
        section = it->second;
    for (size_t i = 0; i < colors.size(); ++i)
        section[std::to_string(i + 10)] = colors[i];
    m_storage["custom_color_list"] = std::move(section);
}

std::vector<std::string> AppConfig::get_custom_color_from_config() const
{
    auto it = m_storage.find("custom_color_list");
    if (it == m_storage.end())
        return {};
    return values_in_number_order(it->second);
}

// ---- 3D-mouse devices -------------------------------------------------------

void AppConfig::set_mouse_device(const std::string &name, double translation_speed, double translation_deadzone,
                                 float rotation_speed, float rotation_deadzone, double zoom_speed, bool swap_yz,
                                 bool invert_x, bool invert_y, bool invert_z, bool invert_yaw, bool invert_pitch,
                                 bool invert_roll)
{
    Section &section = m_storage["mouse_device:" + name];
    section.clear();
    section["translation_speed"] = number_to_text(translation_speed);
    section["translation_deadzone"] = number_to_text(translation_deadzone);
    section["rotation_speed"] = number_to_text(rotation_speed);
    section["rotation_deadzone"] = number_to_text(rotation_deadzone);
    section["zoom_speed"] = number_to_text(zoom_speed);
    section["swap_yz"] = swap_yz ? "1" : "0";
    section["invert_x"] = invert_x ? "1" : "0";
    section["invert_y"] = invert_y ? "1" : "0";
    section["invert_z"] = invert_z ? "1" : "0";
    section["invert_yaw"] = invert_yaw ? "1" : "0";
    section["invert_pitch"] = invert_pitch ? "1" : "0";
    section["invert_roll"] = invert_roll ? "1" : "0";
}

std::vector<std::string> AppConfig::get_mouse_device_names() const
{
    static const std::string prefix = "mouse_device:";
    std::vector<std::string> out;
    for (const auto &kv : m_storage)
        if (kv.first.size() > prefix.size() && kv.first.compare(0, prefix.size(), prefix) == 0)
            out.push_back(kv.first.substr(prefix.size()));
    return out;
}

bool AppConfig::get_3dmouse_device_numeric_value(const std::string &device_name, const std::string &param_key, double &out) const
{
    std::string value;
    if (!get("mouse_device:" + device_name, param_key, value))
        return false;
    out = text_to_number(value);
    return true;
}

bool AppConfig::get_3dmouse_device_numeric_value(const std::string &device_name, const std::string &param_key, float &out) const
{
    double d = 0;
    if (!get_3dmouse_device_numeric_value(device_name, param_key, d))
        return false;
    out = float(d);
    return true;
}

bool AppConfig::get_3dmouse_device_numeric_value(const std::string &device_name, const std::string &param_key, bool &out) const
{
    double d = 0;
    if (!get_3dmouse_device_numeric_value(device_name, param_key, d))
        return false;
    out = d != 0;
    return true;
}

// ---- Region, language and flags ---------------------------------------------

std::string AppConfig::normalize_region_value(const std::string &region)
{
    static const std::vector<std::string> known = {"Asia-Pacific", "China", "Europe", "North America", "Others"};
    if (region.empty())
        return known.front();
    if (region == "mainland_china") return "China";
    if (region == "north_america") return "North America";
    if (region == "europe") return "Europe";
    if (region == "asia_pacific" || region == "Asia-Pacific") return "Asia-Pacific";
    if (region == "others" || region == "Others") return "Others";
    if (std::find(known.begin(), known.end(), region) != known.end())
        return region;
    return known.front();
}

std::string AppConfig::get_country_code() const
{
    const std::string region = get_region();
    if (region == "CHN" || region == "China")
        return "CN";
    if (region == "USA" || region == "Europe" || region == "North America")
        return "US";
    return "Others";
}

std::string AppConfig::get_language_code() const
{
    const std::string lang = get("app", "language");
    if (lang.empty())
        return lang;
    if (lang == "zh_CN")
        return "zh-cn";
    return lang.size() >= 2 ? lang.substr(0, 2) : lang;
}

bool AppConfig::get_stealth_mode() const
{
    if (get_bool("firstguide", "finish"))
        return get_bool("app", "stealth_mode");
    return true;
}

} // namespace Kerfa

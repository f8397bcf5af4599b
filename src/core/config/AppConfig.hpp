#pragma once
// The application settings store: every setting that is not part of a preset
// or a project, held as string sections and written to one JSON settings file
// (CorvaneZirevo.conf in the data folder).
//
// One instance, owned by the application core and used on the main thread;
// save() refuses any other thread.

#include "core/utils/Semver.hpp"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Kerfa {

struct CaliPresetInfo
{
    int tray_id = 0;
    float nozzle_diameter = 0.f;
    std::string filament_id;
    std::string setting_id;
    std::string name;
};

// Flow-calibration record of one device.
struct PrinterCaliInfo
{
    std::string dev_id;
    bool cali_finished = true;
    float flow_ratio = 1.f;
    std::vector<CaliPresetInfo> presets;
    int cache_flow_rate_calibration_type = 0;
};

// A printer known on the local network.
struct VDLocalMachine
{
    std::string dev_name;
    std::string dev_ip;
    std::string dev_id;
    std::string port;
    std::string printer_type;
    std::string web_url;
};

class AppConfig
{
public:
    using Section = std::map<std::string, std::string>;
    // vendor -> printer model -> installed variants (nozzle diameters)
    using VendorMap = std::map<std::string, std::map<std::string, std::set<std::string>>>;

    static const std::string SECTION_FILAMENTS;     // "filaments"
    static const std::string SECTION_MATERIALS;     // "sla_materials"
    static const std::string SECTION_EMBOSS_STYLE;  // "font"

    // Empty store plus defaults; dirty afterwards.
    AppConfig();
    // Defined where the JSON type is complete, which this header only declares.
    AppConfig(const AppConfig &);
    AppConfig(AppConfig &&);
    AppConfig &operator=(const AppConfig &);
    AppConfig &operator=(AppConfig &&);
    ~AppConfig();

    // Clears the string sections and applies the defaults again.
    void reset();
    // Fills every missing or empty setting with its default and removes obsolete keys.
    void set_defaults();

    // ---- String sections -------------------------------------------------
    bool get(const std::string &section, const std::string &key, std::string &value) const;
    std::string get(const std::string &section, const std::string &key) const;
    std::string get(const std::string &key) const;   // section "app"
    void set(const std::string &section, const std::string &key, const std::string &value);
    void set(const std::string &section, const std::string &key, const char *value) { set(section, key, std::string(value)); }
    void set(const std::string &section, const std::string &key, bool value) { set(section, key, std::string(value ? "true" : "false")); }
    void set_str(const std::string &section, const std::string &key, const std::string &value) { set(section, key, value); }
    void set(const std::string &key, const std::string &value) { set("app", key, value); }
    void set(const std::string &key, const char *value) { set("app", key, std::string(value)); }
    bool has(const std::string &section, const std::string &key) const;
    bool has(const std::string &key) const { return has("app", key); }
    bool has_section(const std::string &section) const { return m_storage.count(section) > 0; }
    void erase(const std::string &section, const std::string &key);
    // "true" in the section, or "1" under the same key in section "app".
    bool get_bool(const std::string &section, const std::string &key) const;
    bool get_bool(const std::string &key) const { return get_bool("app", key); }
    const std::map<std::string, Section> &sections() const { return m_storage; }

    bool dirty() const { return m_dirty; }
    void set_dirty() { m_dirty = true; }

    std::vector<std::string> &filament_presets() { return m_filament_presets; }
    const std::vector<std::string> &filament_presets() const { return m_filament_presets; }
    std::vector<std::string> &filament_colors() { return m_filament_colors; }
    const std::vector<std::string> &filament_colors() const { return m_filament_colors; }

    // The version that wrote the loaded file; Semver::invalid() until a load finds one.
    const Semver &orig_version() const { return m_orig_version; }

    // ---- The settings file -----------------------------------------------
    static std::string config_path();
    static bool exists();
    std::string loading_path() const { return config_path(); }
    // Reads the settings file into the store. Returns "" on success, else why
    // it failed. A corrupt file is kept as "<file>.corrupt-<time stamp>" and
    // the store starts from its defaults. Applies the stored log level.
    std::string load();
    // Writes the settings file through a temporary file renamed over it (mode
    // 0600). Returns false, logs why and stays dirty when the file could not
    // be written. Throws CriticalException off the main thread.
    bool save();

    // ---- Installed models ------------------------------------------------
    bool get_variant(const std::string &vendor, const std::string &model, const std::string &variant) const;
    void set_variant(const std::string &vendor, const std::string &model, const std::string &variant, bool enable);
    void set_vendors(const AppConfig &from);
    const VendorMap &vendors() const { return m_vendors; }

    // ---- Calibration records ---------------------------------------------
    void save_printer_cali_infos(const PrinterCaliInfo &info, bool need_change_status = true);
    const std::vector<PrinterCaliInfo> &printer_cali_infos() const { return m_printer_cali_infos; }
    std::vector<PrinterCaliInfo> &printer_cali_infos() { return m_printer_cali_infos; }

    // ---- Local machines --------------------------------------------------
    static std::string local_machine_key(const VDLocalMachine &machine);
    const std::map<std::string, VDLocalMachine> &local_machines() const { return m_local_machines; }
    std::map<std::string, VDLocalMachine> &local_machines() { return m_local_machines; }

    // ---- Per-printer settings --------------------------------------------
    bool has_printer_settings(const std::string &printer) const;
    bool has_printer_setting(const std::string &printer, const std::string &key) const;
    std::string get_printer_setting(const std::string &printer, const std::string &key) const;
    void set_printer_setting(const std::string &printer, const std::string &key, const std::string &value);
    void clear_printer_filament_settings(const std::string &printer);
    void reset_selections();

    // ---- Folders ---------------------------------------------------------
    std::string get_last_dir() const;
    void update_config_dir(const std::string &dir);
    void update_skein_dir(const std::string &dir);
    std::string get_last_output_dir(const std::string &alt, bool removable = false) const;
    void update_last_output_dir(const std::string &dir, bool removable = false);
    std::string get_last_backup_dir() const;
    void update_last_backup_dir(const std::string &dir);

    // ---- Recent projects and custom colours --------------------------------
    std::vector<std::string> get_recent_projects() const;
    void set_recent_projects(const std::vector<std::string> &recent_projects);
    void save_custom_color_to_config(const std::vector<std::string> &colors);
    std::vector<std::string> get_custom_color_from_config() const;

    // ---- 3D-mouse devices ------------------------------------------------
    void set_mouse_device(const std::string &name, double translation_speed, double translation_deadzone,
                          float rotation_speed, float rotation_deadzone, double zoom_speed, bool swap_yz,
                          bool invert_x, bool invert_y, bool invert_z, bool invert_yaw, bool invert_pitch,
                          bool invert_roll);
    std::vector<std::string> get_mouse_device_names() const;
    bool get_3dmouse_device_numeric_value(const std::string &device_name, const std::string &param_key, double &out) const;
    bool get_3dmouse_device_numeric_value(const std::string &device_name, const std::string &param_key, float &out) const;
    bool get_3dmouse_device_numeric_value(const std::string &device_name, const std::string &param_key, bool &out) const;

    // ---- Region, language and flags --------------------------------------
    std::string get_region() const { return get("app", "region"); }
    static std::string normalize_region_value(const std::string &region);
    std::string get_country_code() const;
    std::string get_language_code() const;
    bool get_stealth_mode() const;
    // Host of the printer-health message service: the "evs_host" setting.
    std::string get_evs_host() const { return get("app", "evs_host"); }

private:
    void clear_all();
    void load_json(const nlohmann::json &j);
    void apply_log_level() const;
    bool preserve_corrupt_file();

    std::map<std::string, Section> m_storage;
    VendorMap m_vendors;
    std::map<std::string, nlohmann::json> m_printer_settings;
    bool m_dirty = false;
    Semver m_orig_version;
    std::vector<std::string> m_filament_presets;
    std::vector<std::string> m_filament_colors;
    std::vector<PrinterCaliInfo> m_printer_cali_infos;
    std::map<std::string, VDLocalMachine> m_local_machines;

    // Set while a corrupt settings file could not be copied aside: the file
    // is then never overwritten.
    bool m_protect_file = false;
};

} // namespace Kerfa

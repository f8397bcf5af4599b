// Reading the settings file; writing it is in AppConfigSave.cpp, the
// accessors in AppConfig.cpp.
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

bool AppConfig::preserve_corrupt_file()
{
    const std::string path = loading_path();
    const std::string copy = path + ".corrupt-" + get_curr_timestmp();
    std::string error;
    if (copy_file(path, copy, error, true) != COPY_OK) {
        BOOST_LOG_TRIVIAL(error) << "Could not keep a copy of the damaged settings file " << path << " (" << error
                                 << "); it will not be overwritten during this run.";
        m_protect_file = true;
        return false;
    }
    BOOST_LOG_TRIVIAL(warning) << "The damaged settings file was kept as " << copy;
    m_protect_file = false;
    return true;
}

std::string AppConfig::load()
{
    if (!exists()) {
        apply_log_level();
        return "Config file not found";
    }
    const std::string path = loading_path();
    json j;
    std::string failure;
    try {
        std::ifstream in(path, std::ios::binary);
        in >> j;
    } catch (const std::exception &e) {
        BOOST_LOG_TRIVIAL(info) << "Failed to parse configuration file \"" << path << "\": " << e.what();
        failure = e.what();
    }
    if (failure.empty()) {
        try {
            load_json(j);
        } catch (const std::exception &e) {
            BOOST_LOG_TRIVIAL(info) << "parse app config \"" << path << "\", error: " << e.what();
            failure = e.what();
        }
    }
    if (!failure.empty()) {
        // Start over from defaults, but keep what the user had.
        BOOST_LOG_TRIVIAL(error) << "The settings file " << path << " is damaged (" << failure
                                 << "); starting from default settings.";
        preserve_corrupt_file();
        clear_all();
        reset();
        apply_log_level();
        return failure;
    }

    const std::string version = get("app", "version");
    if (auto parsed = Semver::parse(version))
        m_orig_version = *parsed;
    BOOST_LOG_TRIVIAL(info) << boost::format("Semver version %1% = %2%.%3%.%4%") % version % m_orig_version.maj() %
                                   m_orig_version.min() % m_orig_version.patch();

    auto extras = m_storage.find("extras");
    if (extras != m_storage.end()) {
        auto pp = extras->second.find("physical_printer");
        if (pp != extras->second.end()) {
            m_storage["presets"]["physical_printer"] = pp->second;
            extras->second.erase(pp);
            if (extras->second.empty())
                m_storage.erase(extras);
        }
    }

    set_defaults();
    m_dirty = false;
    m_protect_file = false;
    apply_log_level();
    return {};
}

void AppConfig::load_json(const json &j)
{
    if (j.is_null() || (j.is_array() && j.empty()))
        return;
    if (!j.is_object())
        throw std::runtime_error("the settings file does not hold a JSON object");
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string &name = it.key();
        const json &value = it.value();
        if (name == "models") {
            for (const json &m : value) {
                const std::string vendor = m.at("vendor").get<std::string>();
                const std::string model = m.at("model").get<std::string>();
                const std::string variants_text = m.at("nozzle_diameter").get<std::string>();
                auto &models = m_vendors[vendor];
                std::vector<std::string> variants;
                if (unescape_strings_cstyle(variants_text, variants))
                    for (const std::string &v : variants)
                        models[model].insert(v);
            }
        } else if (name == SECTION_FILAMENTS) {
            for (const json &f : value)
                m_storage[SECTION_FILAMENTS][f.get<std::string>()] = "true";
        } else if (name == "presets") {
            for (auto p = value.begin(); p != value.end(); ++p) {
                if (p.key() == "filaments") {
                    size_t idx = 0;
                    for (const json &f : p.value()) {
                        const std::string key = idx == 0 ? std::string("filament") : "filament_" + two_digit_key(idx);
                        m_storage["presets"][key] = f.get<std::string>();
                        ++idx;
                    }
                } else {
                    m_storage["presets"][p.key()] = p.value().get<std::string>();
                }
            }
        } else if (name == "calis") {
            for (const json &c : value) {
                PrinterCaliInfo info;
                if (c.is_object()) {
                    if (c.contains("dev_id"))
                        info.dev_id = c["dev_id"].get<std::string>();
                    if (c.contains("cali_finished"))
                        info.cali_finished = c["cali_finished"].get<double>() != 0;
                    if (c.contains("flow_ratio"))
                        info.flow_ratio = c["flow_ratio"].get<float>();
                    if (c.contains("cache_flow_rate_calibration_type"))
                        info.cache_flow_rate_calibration_type = c["cache_flow_rate_calibration_type"].get<int>();
                    if (c.contains("presets"))
                        for (const json &p : c["presets"]) {
                            CaliPresetInfo preset;
                            preset.tray_id = p.at("tray_id").get<int>();
                            preset.nozzle_diameter = p.at("nozzle_diameter").get<float>();
                            preset.filament_id = p.at("filament_id").get<std::string>();
                            preset.setting_id = p.at("setting_id").get<std::string>();
                            preset.name = p.at("name").get<std::string>();
                            info.presets.push_back(std::move(preset));
                        }
                }
                m_printer_cali_infos.push_back(std::move(info));
            }
        } else if (name == "velmor_presets") {
            for (const json &p : value)
                m_printer_settings[p.at("machine").get<std::string>()] = p;
        } else if (name == "local_machines") {
            for (auto m = value.begin(); m != value.end(); ++m) {
                const json &e = m.value();
                VDLocalMachine machine;
                machine.dev_id = e.is_object() && e.contains("dev_id") ? e["dev_id"].get<std::string>() : m.key();
                if (e.is_object()) {
                    if (e.contains("dev_name")) machine.dev_name = e["dev_name"].get<std::string>();
                    if (e.contains("dev_ip")) machine.dev_ip = e["dev_ip"].get<std::string>();
                    if (e.contains("printer_type")) machine.printer_type = e["printer_type"].get<std::string>();
                    if (e.contains("web_url")) machine.web_url = e["web_url"].get<std::string>();
                    if (e.contains("port")) machine.port = e["port"].get<std::string>();
                }
                const std::string key = local_machine_key(machine);
                if (!key.empty())
                    m_local_machines[key] = machine;
            }
        } else if (value.is_object()) {
            Section &section = m_storage[name];
            for (auto v = value.begin(); v != value.end(); ++v) {
                if (v.value().is_boolean())
                    section[v.key()] = v.value().get<bool>() ? "true" : "false";
                else if (v.key() == "filament_presets" && v.value().is_array())
                    m_filament_presets = v.value().get<std::vector<std::string>>();
                else if (v.key() == "filament_colors" && v.value().is_array())
                    m_filament_colors = v.value().get<std::vector<std::string>>();
                else if (v.value().is_string())
                    section[v.key()] = v.value().get<std::string>();
                else
                    BOOST_LOG_TRIVIAL(trace) << "load config warning...";
            }
        }
    }
}

} // namespace Kerfa

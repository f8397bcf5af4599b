// Writing the settings file; reading it is in AppConfigFile.cpp.
#include "core/config/AppConfig.hpp"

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

namespace {

// Order of the filament keys of "presets": "filament" first, then
// "filament_<n>" by number, then any other "filament..." key by name.
bool filament_key_less(const std::string &a, const std::string &b)
{
    auto rank = [](const std::string &k) -> std::pair<int, unsigned long long> {
        if (k == "filament")
            return {0, 0};
        const std::string rest = k.size() > 9 && k.compare(0, 9, "filament_") == 0 ? k.substr(9) : std::string();
        if (!rest.empty() && rest.size() < 19 && str_is_all_digit(rest))
            return {1, std::stoull(rest)};
        return {2, 0};
    };
    const auto ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb;
    return a < b;
}

json section_to_json(const AppConfig::Section &section)
{
    json obj = json::object();
    for (const auto &[key, value] : section) {
        if (value == "true" || value == "false")
            obj[key] = value == "true";
        else
            obj[key] = value;
    }
    return obj;
}

} // namespace

bool AppConfig::save()
{
    if (!is_main_thread_active())
        throw CriticalException("Calling AppConfig::save() from a worker thread!");

    const std::string path = config_path();

    if (m_protect_file && PathUtils::path_exists(path) && !preserve_corrupt_file()) {
        BOOST_LOG_TRIVIAL(error) << "save: the damaged settings file " << path << " was not overwritten";
        return false;
    }

    json j;
    j["header"] = header_kerfa_generated();
    m_storage["app"];
    j["app"] = section_to_json(m_storage["app"]);
    for (const std::string &p : m_filament_presets)
        j["app"]["filament_presets"].push_back(p);
    for (const std::string &c : m_filament_colors)
        j["app"]["filament_colors"].push_back(c);

    if (!m_printer_cali_infos.empty()) {
        json calis = json::array();
        for (const PrinterCaliInfo &info : m_printer_cali_infos) {
            json c;
            c["dev_id"] = info.dev_id;
            c["flow_ratio"] = info.flow_ratio;
            c["cali_finished"] = info.cali_finished ? 1 : 0;
            c["cache_flow_rate_calibration_type"] = info.cache_flow_rate_calibration_type;
            if (!info.presets.empty()) {
                json presets = json::array();
                for (const CaliPresetInfo &p : info.presets)
                    presets.push_back({{"tray_id", p.tray_id},
                                       {"nozzle_diameter", p.nozzle_diameter},
                                       {"filament_id", p.filament_id},
                                       {"setting_id", p.setting_id},
                                       {"name", p.name}});
                c["presets"] = presets;
            }
            calis.push_back(c);
        }
        j["calis"] = calis;
    }

    for (const auto &[name, section] : m_storage) {
        if (name.empty())
            continue;
        if (name == SECTION_FILAMENTS) {
            json list;   // null for an empty section
            for (const auto &kv : section)
                list.push_back(kv.first);
            j[name] = list;
        } else if (name == "presets") {
            json obj = json::object();
            std::vector<std::string> filament_keys;
            for (const auto &[key, value] : section) {
                if (key.rfind("filament", 0) == 0 && key != "filament_colors")
                    filament_keys.push_back(key);
                else
                    obj[key] = value;
            }
            // Number order, so that more than 100 entries keep their order.
            std::sort(filament_keys.begin(), filament_keys.end(), filament_key_less);
            json filaments;   // null when there is none
            for (const std::string &key : filament_keys)
                filaments.push_back(section.at(key));
            obj["filaments"] = filaments;
            j[name] = obj;
        } else {
            json &obj = j[name];
            if (!obj.is_object())
                obj = json::object();
            for (const auto &[key, value] : section) {
                if (value == "true" || value == "false")
                    obj[key] = value == "true";
                else
                    obj[key] = value;
            }
        }
    }

    for (const auto &[vendor, models] : m_vendors)
        for (const auto &[model, variants] : models) {
            if (variants.empty())
                continue;
            j["models"].push_back({{"vendor", vendor},
                                   {"model", model},
                                   {"nozzle_diameter", escape_strings_cstyle(std::vector<std::string>(variants.begin(), variants.end()))}});
        }

    for (const auto &[printer, settings] : m_printer_settings)
        j["velmor_presets"].push_back(settings);

    for (const auto &[key, m] : m_local_machines) {
        if (key.empty())
            continue;
        json e = {{"dev_id", m.dev_id}, {"dev_name", m.dev_name}, {"dev_ip", m.dev_ip},
                  {"printer_type", m.printer_type}, {"port", m.port}};
        if (!m.web_url.empty())
            e["web_url"] = m.web_url;
        j["local_machines"][key] = e;
    }

    std::string text;
    try {
        text = j.dump(4) + "\n";
    } catch (const std::exception &e) {
        BOOST_LOG_TRIVIAL(error) << "save: save to " << path << " got a generic exception, reason = " << e.what();
        return false;
    }
    // The settings may hold tokens: the file is readable by its owner only.
    AtomicFile file(path, 0600);
    if (!file.is_open()) {
        BOOST_LOG_TRIVIAL(error) << "save: failed to open a temporary file for " << path << ": " << file.error_message();
        return false;
    }
    if (!file.write(text) || !file.commit()) {
        BOOST_LOG_TRIVIAL(error) << "save: could not replace " << path << ": " << file.error_message();
        return false;
    }
    m_dirty = false;
    return true;
}

// ---- Installed models -------------------------------------------------------

} // namespace Kerfa

// Reading and writing option sets: preset JSON, INI text and the settings
// block of G-code files.
#include "core/config/Config.hpp"
#include "core/config/ConfigSecrets.hpp"

#include "core/utils/AtomicFile.hpp"
#include "core/utils/Files.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/StringEscape.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/utils/Version.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>
#include <boost/log/trivial.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Kerfa {

namespace {

// Replaces `path` by `text` as one step; files holding secrets get mode 0600,
// others keep the mode of the file they replace.
void replace_file_contents(const std::string &path, const std::string &text, bool private_mode)
{
    replace_file(path, text, private_mode ? std::optional<unsigned>(0600) : std::nullopt);
}

bool holds_secret(const ConfigBase &config)
{
    const ConfigDef *def = config.def();
    for (const t_config_option_key &key : config.keys()) {
        if (is_secret_option(def, key)) {
            const ConfigOption *opt = config.optptr(key);
            if (opt != nullptr && !opt->serialize().empty())
                return true;
        }
    }
    return false;
}

inline bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b]))
        ++b;
    while (e > b && is_blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string to_lower_ascii(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}


// The definition of a key, or of the option that lists it among its aliases.
const ConfigOptionDef *find_def_or_alias(const ConfigDef &def, std::string &key)
{
    if (const ConfigOptionDef *d = def.get(key))
        return d;
    for (const auto &[k, d] : def.options)
        if (std::find(d.aliases.begin(), d.aliases.end(), key) != d.aliases.end()) {
            key = k;
            return &d;
        }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Key-to-text maps and file kinds

ConfigSubstitutions ConfigBase::load_string_map(const std::map<std::string, std::string> &key_values,
                                                ForwardCompatibilitySubstitutionRule compatibility_rule)
{
    CNumericLocalesSetter locale_guard;
    ConfigSubstitutionContext context(compatibility_rule);
    for (const auto &[key, value] : key_values) {
        try {
            this->set_deserialize(key, value, context, false);
        } catch (const UnknownOptionException &) {
            // Keys of other versions or programs are skipped.
        }
    }
    return std::move(context.substitutions);
}

ConfigSubstitutions ConfigBase::load(const std::string &file, ForwardCompatibilitySubstitutionRule compatibility_rule)
{
    if (is_gcode_file(file))
        return this->load_from_gcode_file(file, compatibility_rule);
    if (is_json_file(file)) {
        std::map<std::string, std::string> key_values;
        std::string reason;
        return this->load_from_json(file, compatibility_rule, key_values, reason);
    }
    BOOST_LOG_TRIVIAL(error) << "load" << ": unsupported format for config file " << file;
    return {};
}

// ---------------------------------------------------------------------------
// Preset JSON

void ConfigBase::save_to_json(const std::string &file, const std::string &name, const std::string &from, const std::string &version,
                              const std::string &is_custom) const
{
    nlohmann::json j;
    j["version"] = version;
    j["name"] = name;
    j["from"] = from;
    if (!is_custom.empty())
        j["is_custom_defined"] = is_custom;
    for (const t_config_option_key &key : this->keys()) {
        const ConfigOption *opt = this->optptr(key);
        if (opt->is_vector())
            j[key] = static_cast<const ConfigOptionVectorBase *>(opt)->vserialize();
        else if (opt->type() == coString && key != "bed_custom_texture" && key != "bed_custom_model")
            j[key] = static_cast<const ConfigOptionString *>(opt)->value;
        else
            j[key] = opt->serialize();
    }
    std::string text;
    try {
        text = j.dump(4) + "\n";
    } catch (const std::exception &err) {
        BOOST_LOG_TRIVIAL(error) << "save_to_json" << ": save to " << file << " got a generic exception, reason = " << err.what();
        throw FileIOError("Failed to write the file \"" + file + "\": " + err.what());
    }
    try {
        replace_file_contents(file, text, holds_secret(*this));
    } catch (const FileIOError &err) {
        BOOST_LOG_TRIVIAL(error) << "save_to_json" << ": failed to open file " << file << ": " << err.what();
        throw;
    }
    BOOST_LOG_TRIVIAL(info) << "save_to_json" << ", saved config to " << file;
}

ConfigSubstitutions ConfigBase::load_from_json(const std::string &file, ForwardCompatibilitySubstitutionRule compatibility_rule,
                                               std::map<std::string, std::string> &key_values, std::string &reason)
{
    ConfigSubstitutionContext context(compatibility_rule);
    this->load_from_json(file, context, true, key_values, reason);
    return std::move(context.substitutions);
}

int ConfigBase::load_from_json(const std::string &file, ConfigSubstitutionContext &substitution_context, bool load_inherits_to_config,
                               std::map<std::string, std::string> &key_values, std::string &reason)
{
    static const char *const header_keys[] = { "version",  "is_custom_defined", "name",          "url",         "type",        "setting_id",
                                               "filament_id", "from",           "description",   "instantiation", "renamed_from" };
    CNumericLocalesSetter locale_guard;

    std::ifstream ifs(file, std::ios::binary);
    if (!ifs) {
        BOOST_LOG_TRIVIAL(error) << "load_from_json" << ": failed to open file: " << file;
        reason = "Failed to open the file \"" + file + "\"";
        return -1;
    }

    try {
        nlohmann::json j = nlohmann::json::parse(ifs);
        const ConfigDef *def = this->def();
        if (def == nullptr) {
            BOOST_LOG_TRIVIAL(error) << "load_from_json" << ": no config defs!";
            return -1;
        }
        if (!j.is_object())
            throw std::runtime_error("the top level of \"" + file + "\" is not a JSON object");

        bool is_project_settings = false;
        // Legacy conversions, applied after the loop.
        std::vector<std::string> converted_keys;
        auto remember = [&converted_keys](const char *key) {
            if (std::find(converted_keys.begin(), converted_keys.end(), key) == converted_keys.end())
                converted_keys.emplace_back(key);
        };
        bool wall_order_differs = false;
        bool set_support_style = false;
        bool set_infill_first = false;

        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string &key = it.key();
            const std::string lower = to_lower_ascii(key);
            const bool is_header = std::find(std::begin(header_keys), std::end(header_keys), lower) != std::end(header_keys) ||
                                   (lower == "inherits" && !load_inherits_to_config);
            if (is_header) {
                // A header value that is not a string fails the whole file.
                const std::string value = it.value().get<std::string>();
                key_values.emplace(lower, value);
                if (lower == "name" && value == "project_settings")
                    is_project_settings = true;
                continue;
            }
            try {
                if (it.value().is_string()) {
                    const std::string value = it.value().get<std::string>();
                    this->set_deserialize(key, value, substitution_context, false);
                    if (key == "support_type" && value == "hybrid(auto)") {
                        remember("support_type");
                        remember("support_style");
                        set_support_style = true;
                    } else if (key == "wall_infill_order") {
                        if (value == "outer wall/inner wall/infill" || value == "infill/outer wall/inner wall" ||
                            value == "inner-outer-inner wall/infill")
                            wall_order_differs = true;
                        if (value == "infill/outer wall/inner wall" || value == "infill/inner wall/outer wall") {
                            remember("is_infill_first");
                            set_infill_first = true;
                        }
                    }
                } else if (it.value().is_array()) {
                    t_config_option_key opt_key = key;
                    std::string dummy;
                    this->handle_legacy(opt_key, dummy);
                    if (opt_key.empty()) {
                        substitution_context.unrecognized_keys.push_back(key);
                        continue;
                    }
                    const ConfigOptionDef *optdef = find_def_or_alias(*def, opt_key);
                    const bool string_list = optdef != nullptr && optdef->type == coStrings;
                    std::string joined;
                    bool valid = true;
                    bool first = true;
                    for (const nlohmann::json &elem : it.value()) {
                        if (!elem.is_string()) {
                            valid = false;
                            break;
                        }
                        if (!first)
                            joined += string_list ? ";" : ",";
                        first = false;
                        if (string_list)
                            joined += "\"" + escape_string_cstyle(elem.get<std::string>()) + "\"";
                        else
                            joined += elem.get<std::string>();
                    }
                    if (!valid) {
                        BOOST_LOG_TRIVIAL(error) << "load_from_json" << ": parse " << file << " error, invalid json array for " << key;
                        continue;
                    }
                    this->set_deserialize(opt_key, joined, substitution_context, false);
                } else
                    BOOST_LOG_TRIVIAL(error) << "load_from_json" << ": parse " << file << " error, invalid json type for " << key;
            } catch (const UnknownOptionException &) {
                // Options of newer versions or other programs are skipped.
                BOOST_LOG_TRIVIAL(info) << "load_from_json" << ": " << file << ": skipping unknown option " << key;
            }
        }

        if (!converted_keys.empty()) {
            if (set_support_style && def->has("support_style"))
                this->set_deserialize("support_style", "tree_hybrid", substitution_context, false);
            if (set_infill_first && def->has("is_infill_first"))
                this->set_deserialize("is_infill_first", "1", substitution_context, false);
            if (is_project_settings) {
                auto *different = dynamic_cast<ConfigOptionStrings *>(this->optptr("different_settings_to_system", true));
                if (different != nullptr) {
                    if (different->values.empty()) {
                        const auto *filament_ids = dynamic_cast<const ConfigOptionStrings *>(this->optptr("filament_settings_id"));
                        different->values.resize(2 + (filament_ids ? filament_ids->values.size() : 0));
                    }
                    std::vector<std::string> first_entry_keys;
                    for (size_t i = 0; i < different->values.size(); ++i) {
                        std::string &entry = different->values[i];
                        if (entry.empty())
                            continue;
                        if (!wall_order_differs) {
                            size_t pos = entry.find("wall_sequence");
                            if (pos != std::string::npos) {
                                size_t len = std::strlen("wall_sequence");
                                if (pos + len < entry.size() && entry[pos + len] == ';')
                                    ++len;
                                entry.erase(pos, len);
                            }
                        }
                        std::vector<std::string> split;
                        unescape_strings_cstyle(entry, split);
                        if (i == 0)
                            first_entry_keys = std::move(split);
                    }
                    std::string &first = different->values.front();
                    for (const std::string &key : converted_keys) {
                        if (std::find(first_entry_keys.begin(), first_entry_keys.end(), key) != first_entry_keys.end())
                            continue;
                        if (!first.empty())
                            first += ";";
                        first += key;
                        first_entry_keys.push_back(key);
                    }
                }
            }
        }
        this->handle_legacy_composite();
        return 0;
    } catch (const std::ios_base::failure &err) {
        BOOST_LOG_TRIVIAL(error) << "load_from_json" << ": parse " << file << " got a ifstream error, reason = " << err.what();
        reason = std::string("ifstreamError: ") + err.what();
    } catch (const nlohmann::detail::parse_error &err) {
        BOOST_LOG_TRIVIAL(error) << "load_from_json" << ": parse " << file << " got a nlohmann::detail::parse_error, reason = " << err.what();
        reason = std::string("JsonParseError: ") + err.what();
    } catch (const std::exception &err) {
        BOOST_LOG_TRIVIAL(error) << "load_from_json" << ": parse " << file << " got a generic exception, reason = " << err.what();
        reason = std::string("std::exception: ") + err.what();
    }
    return -1;
}

// ---------------------------------------------------------------------------
// INI text

void ConfigBase::save(const std::string &file) const
{
    std::string text = "# " + header_kerfa_generated() + "\n";
    for (const t_config_option_key &key : this->keys())
        text += key + " = " + this->optptr(key)->serialize() + "\n";
    replace_file_contents(file, text, holds_secret(*this));
    BOOST_LOG_TRIVIAL(info) << "save" << ", saved config to " << file;
}

ConfigSubstitutions ConfigBase::load(const boost::property_tree::ptree &tree, ForwardCompatibilitySubstitutionRule compatibility_rule)
{
    ConfigSubstitutionContext context(compatibility_rule);
    for (const auto &entry : tree) {
        try {
            this->set_deserialize(entry.first, entry.second.data(), context, false);
        } catch (const UnknownOptionException &) {
            // Unknown keys (and section names) are skipped.
        }
    }
    this->handle_legacy_composite();
    return std::move(context.substitutions);
}

ConfigSubstitutions ConfigBase::load_from_ini(const std::string &file, ForwardCompatibilitySubstitutionRule compatibility_rule)
{
    try {
        boost::property_tree::ptree tree;
        boost::property_tree::read_ini(file, tree);
        return this->load(tree, compatibility_rule);
    } catch (const ConfigurationError &e) {
        throw ConfigurationError((boost::format("Failed loading configuration file \"%1%\": %2%") % file % e.what()).str());
    }
}

ConfigSubstitutions ConfigBase::load_from_ini_string(const std::string &data, ForwardCompatibilitySubstitutionRule compatibility_rule)
{
    boost::property_tree::ptree tree;
    std::istringstream iss(data);
    boost::property_tree::read_ini(iss, tree);
    return this->load(tree, compatibility_rule);
}

ConfigSubstitutions ConfigBase::load_from_ini_string_commented(std::string &&data, ForwardCompatibilitySubstitutionRule compatibility_rule)
{
    static const char generated_by[] = "generated by ";
    const size_t generated_by_len = sizeof(generated_by) - 1;
    size_t out = 0;
    size_t i = 0;
    const size_t n = data.size();
    bool line_start = true;
    while (i < n) {
        if (line_start) {
            line_start = false;
            while (i < n && (data[i] == ' ' || data[i] == '\t'))
                ++i;
            if (i < n && data[i] == ';')
                ++i;
            while (i < n && (data[i] == ' ' || data[i] == '\t'))
                ++i;
            if (data.compare(i, generated_by_len, generated_by) == 0) {
                while (i < n && data[i] != '\n')
                    ++i;
            }
            continue;
        }
        char c = data[i];
        if (c == '\n') {
            if (out > 0 && data[out - 1] != '\n')
                data[out++] = '\n';
            ++i;
            line_start = true;
        } else if (c == '\r' && i + 1 < n && data[i + 1] == '\n') {
            ++i;
        } else {
            data[out++] = c;
            ++i;
        }
    }
    data.erase(out);
    return this->load_from_ini_string(data, compatibility_rule);
}

// ---------------------------------------------------------------------------
// G-code settings block

namespace {

bool is_generator_line(const std::string &line)
{
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i < n && (line[i] == 'N' || line[i] == 'n')) {
        while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != ';' && line[i] != '\r' && line[i] != '\n')
            ++i;
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
    }
    static const std::string generators[] = { "; VindleStudio", "; generated by VelmorZirevo", std::string("; generated by ") + KERFA_APP_NAME };
    for (const std::string &g : generators)
        if (line.compare(i, g.size(), g) == 0)
            return true;
    return false;
}

inline bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

} // namespace

ConfigSubstitutions ConfigBase::load_from_gcode_file(const std::string &file, ForwardCompatibilitySubstitutionRule compatibility_rule)
{
    BOOST_LOG_TRIVIAL(info) << "load_from_gcode_file" << (boost::format(":  before parse_file %1%") % file).str();
    std::ifstream ifs(file, std::ios::binary);
    if (!ifs)
        throw RuntimeError("Failed to open the G-code file \"" + file + "\"");

    std::string line;
    bool generator_found = false;
    while (std::getline(ifs, line))
        if (is_generator_line(line)) {
            generator_found = true;
            break;
        }
    if (!generator_found) {
        BOOST_LOG_TRIVIAL(error) << "load_from_gcode_file" << ": " << file << " is not a G-code file of a known generator";
        throw RuntimeError(std::string("Not a gcode file generated by ") + KERFA_APP_KEY + " or compatible slicers.");
    }

    bool start_found = false;
    while (std::getline(ifs, line))
        if (starts_with(line, "; CONFIG_BLOCK_START")) {
            start_found = true;
            break;
        }
    if (!start_found)
        throw RuntimeError("Config tag \"; CONFIG_BLOCK_START\" not found");

    ConfigSubstitutionContext context(compatibility_rule);
    size_t key_value_pairs = 0;
    while (std::getline(ifs, line)) {
        if (starts_with(line, "; CONFIG_BLOCK_END")) {
            if (key_value_pairs < 80) {
                BOOST_LOG_TRIVIAL(error) << "load_from_gcode_file" << ": " << file << ": only " << key_value_pairs << " configuration values";
                throw RuntimeError((boost::format("Suspiciously low number of configuration values extracted from %1%: %2%") % file %
                                    key_value_pairs)
                                       .str());
            }
            this->handle_legacy_composite();
            BOOST_LOG_TRIVIAL(info) << "load_from_gcode_file" << (boost::format(":  finished to parse_file %1%") % file).str();
            return std::move(context.substitutions);
        }
        if (line.empty() || line.front() != ';')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq < 2)
            continue;
        const std::string key = trim(line.substr(1, eq - 1));
        const std::string value = trim(line.substr(eq + 1));
        // Keys that legacy handling drops are remembered but not counted.
        t_config_option_key legacy_key = key;
        std::string legacy_value = value;
        this->handle_legacy(legacy_key, legacy_value);
        if (legacy_key.empty()) {
            auto &keys = context.unrecognized_keys;
            if (std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(key);
            continue;
        }
        try {
            this->set_deserialize(key, value, context, false);
            ++key_value_pairs;
        } catch (const UnknownOptionException &) {
        }
    }
    throw RuntimeError("Config tag \"; CONFIG_BLOCK_END\" not found");
}

size_t ConfigBase::load_from_gcode_string_legacy(ConfigBase &config, const char *str, ConfigSubstitutionContext &substitutions)
{
    if (str == nullptr)
        return 0;

    // Drop line numbers after line breaks ("\nN123 " becomes "\n").
    const size_t len = std::strlen(str);
    std::string text;
    text.reserve(len);
    for (size_t i = 0; i < len;) {
        text += str[i];
        if (str[i] == '\n' && i + 1 < len && str[i + 1] == 'N') {
            i += 2;
            while (i < len && str[i] >= '0' && str[i] <= '9')
                ++i;
            while (i < len && str[i] == ' ')
                ++i;
        } else
            ++i;
    }
    // Skip blanks and a line number at the very start.
    size_t begin = 0;
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    if (begin < text.size() && (text[begin] == 'N' || text[begin] == 'n')) {
        while (begin < text.size() && text[begin] != ' ' && text[begin] != '\t' && text[begin] != '\r' && text[begin] != '\n')
            ++begin;
    }

    size_t num_key_value_pairs = 0;
    size_t end = text.size();
    for (;;) {
        while (end > begin && (text[end - 1] == '\r' || text[end - 1] == '\n'))
            --end;
        size_t start = end;
        while (start > begin && text[start - 1] != '\r' && text[start - 1] != '\n')
            --start;
        if (start == begin)
            break; // the first line is never a setting
        const std::string line = text.substr(start, end - start);
        if (line.size() < 10 || line[0] != ';' || line[1] != ' ')
            break;
        size_t k = 2;
        if (!std::isalpha(static_cast<unsigned char>(line[k])) || static_cast<unsigned char>(line[k]) >= 0x80)
            break;
        while (k < line.size() && (std::isalnum(static_cast<unsigned char>(line[k])) || line[k] == '_'))
            ++k;
        if (k - 2 < 3 || line.compare(k, 3, " = ") != 0)
            break;
        const std::string key = line.substr(2, k - 2);
        const std::string value = line.substr(k + 3);
        try {
            config.set_deserialize(key, value, substitutions, false);
            ++num_key_value_pairs;
        } catch (const UnknownOptionException &) {
        }
        end = start;
    }
    config.handle_legacy_composite();
    return num_key_value_pairs;
}

} // namespace Kerfa

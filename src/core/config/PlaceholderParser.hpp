#pragma once
// The macro language of custom G-code, output file-name templates and preset
// compatibility conditions. A parser holds configuration options as the
// variables of its templates; `process` expands a template into text and
// `evaluate_boolean_expression` decides a bare condition. Every failure leaves
// as PlaceholderParserError whose text is a report with the line number, the
// message, the offending line and a caret under the failing position.
//
// Threads: the grammar is shared and read-only; runs may go on on any number
// of threads at once as long as no thread changes a configuration a run
// reads, and no two concurrent runs share an output configuration or a
// ContextData. Templates never see secret options (host keys, passwords).

#include "core/config/Config.hpp"

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace Kerfa {

class PlaceholderParser
{
public:
    // State a caller keeps across runs (one export): the random sequence and
    // the global variables (none while null).
    struct ContextData
    {
        std::mt19937 rng;
        std::unique_ptr<DynamicConfig> global_config;
    };

    // Sets "version", the KERFA_ environment variables and the time stamp.
    explicit PlaceholderParser(const DynamicConfig *external_config = nullptr);

    // Consulted after the parser's own variables; not owned, may be null.
    void set_external_config(const DynamicConfig *config) { m_external_config = config; }
    const DynamicConfig *external_config() const { return m_external_config; }
    const DynamicConfig &config() const { return m_config; }
    DynamicConfig &config_writable() { return m_config; }

    // Each replaces an option of the same key.
    void set(const std::string &key, const std::string &value) { this->set(key, new ConfigOptionString(value)); }
    void set(const std::string &key, const char *value) { this->set(key, new ConfigOptionString(value)); }
    void set(const std::string &key, int value) { this->set(key, new ConfigOptionInt(value)); }
    void set(const std::string &key, unsigned int value) { this->set(key, new ConfigOptionInt(int(value))); }
    void set(const std::string &key, bool value) { this->set(key, new ConfigOptionBool(value)); }
    void set(const std::string &key, double value) { this->set(key, new ConfigOptionFloat(value)); }
    void set(const std::string &key, const std::vector<std::string> &values) { this->set(key, new ConfigOptionStrings(values)); }
    // Takes ownership.
    void set(const std::string &key, ConfigOption *opt) { m_config.set_key_value(key, opt); }

    // KERFA_ variables of the environment as read at start-up, as texts;
    // those named after secret options are skipped.
    void apply_env_variables();
    void apply_env_variables(const std::vector<std::pair<std::string, std::string>> &variables);
    // "timestamp" (year, then MMDD-hhmmss) and "year" .. "second", local time.
    static void update_timestamp(DynamicConfig &config);

    // Keys of `rhs`, in its order, missing here or holding another value.
    t_config_option_keys config_diff(const ConfigBase &rhs) const;
    // Copies the options that differ; true when one was copied.
    bool apply_config(const ConfigBase &rhs);
    // Moves every option in, replacing those of the same key; `rhs` ends empty.
    void apply_config(DynamicConfig &&rhs);
    // Copies the listed options, in list order; keys `rhs` lacks are skipped.
    void apply_only(const ConfigBase &rhs, const t_config_option_keys &keys);

    // Expands a template. `config_override` is read before everything else,
    // `config_outputs` holds variables the template may change.
    std::string process(const std::string &templ, unsigned int current_extruder_id = 0, const DynamicConfig *config_override = nullptr,
                        DynamicConfig *config_outputs = nullptr, ContextData *context_data = nullptr) const;

    // True when the condition holds; an empty condition is false.
    static bool evaluate_boolean_expression(const std::string &templ, const DynamicConfig &config,
                                            const DynamicConfig *config_override = nullptr);

private:
    DynamicConfig m_config;
    const DynamicConfig *m_external_config = nullptr;
};

// The KERFA_ environment variables (name, first word of the value), read once
// when the program starts. Parsers leave out those named after secret options.
const std::vector<std::pair<std::string, std::string>> &kerfa_environment_snapshot();
// The same from a NAME=VALUE list ending with null.
std::vector<std::pair<std::string, std::string>> kerfa_environment_from(const char *const *environment);

} // namespace Kerfa

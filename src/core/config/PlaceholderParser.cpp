#include "core/config/PlaceholderParser.hpp"

#include "core/config/ConfigSecrets.hpp"
#include "core/config/MacroGrammar.hpp"
#include "core/config/PrintConfigDef.hpp"
#include "core/utils/Version.hpp"

#include <cctype>
#include <ctime>

extern char **environ;

namespace Kerfa {

std::vector<std::pair<std::string, std::string>> kerfa_environment_from(const char *const *environment)
{
    static constexpr std::string_view prefix = "KERFA_";
    std::vector<std::pair<std::string, std::string>> out;
    for (const char *const *entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.substr(0, prefix.size()) != prefix)
            continue;
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos)
            continue;
        // The value is its first blank-delimited word.
        size_t begin = eq + 1;
        while (begin < text.size() && std::isspace(static_cast<unsigned char>(text[begin])))
            ++begin;
        size_t end = begin;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        out.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(begin, end - begin)));
    }
    return out;
}

namespace {

// Read while the program starts, before any thread could change the
// environment; never walked again.
[[maybe_unused]] const auto &environment_at_start = kerfa_environment_snapshot();

bool is_secret_environment_name(const std::string &name)
{
    // Child processes get options as KERFA_ and the upper-case key.
    const std::string key = name.rfind("KERFA_", 0) == 0 ? name.substr(6) : name;
    std::string lower = key;
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const ConfigDef *def = &print_config_def_instance();
    return is_secret_option(def, lower) || is_secret_option(def, key);
}

std::string process_macro(const std::string &templ, client::MyContext &ctx)
{
    std::string output = client::run_macro(templ, ctx);
    if (!ctx.error_message.empty()) {
        if (ctx.error_message.back() != '\n' && ctx.error_message.back() != '\r')
            ctx.error_message += '\n';
        throw PlaceholderParserError(ctx.error_message);
    }
    return output;
}

bool differs(const ConfigOption *mine, const ConfigOption *theirs)
{
    return mine == nullptr || mine->type() != theirs->type() || *mine != *theirs;
}

std::string two_digits(int v)
{
    std::string text = std::to_string(v);
    if (text.size() < 2)
        text.insert(text.begin(), '0');
    return text;
}

} // namespace

const std::vector<std::pair<std::string, std::string>> &kerfa_environment_snapshot()
{
    static const std::vector<std::pair<std::string, std::string>> snapshot = kerfa_environment_from(environ);
    return snapshot;
}

PlaceholderParser::PlaceholderParser(const DynamicConfig *external_config) : m_external_config(external_config)
{
    this->set("version", std::string(app_version()));
    this->apply_env_variables();
    update_timestamp(m_config);
}

void PlaceholderParser::apply_env_variables() { this->apply_env_variables(kerfa_environment_snapshot()); }

void PlaceholderParser::apply_env_variables(const std::vector<std::pair<std::string, std::string>> &variables)
{
    for (const auto &[name, value] : variables)
        if (!is_secret_environment_name(name))
            this->set(name, value);
}

void PlaceholderParser::update_timestamp(DynamicConfig &config)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    const int year = tm.tm_year + 1900;
    config.set_key_value("timestamp", new ConfigOptionString(std::to_string(year) + two_digits(tm.tm_mon + 1) + two_digits(tm.tm_mday) + "-" +
                                                             two_digits(tm.tm_hour) + two_digits(tm.tm_min) + two_digits(tm.tm_sec)));
    config.set_key_value("year", new ConfigOptionInt(year));
    config.set_key_value("month", new ConfigOptionInt(tm.tm_mon + 1));
    config.set_key_value("day", new ConfigOptionInt(tm.tm_mday));
    config.set_key_value("hour", new ConfigOptionInt(tm.tm_hour));
    config.set_key_value("minute", new ConfigOptionInt(tm.tm_min));
    config.set_key_value("second", new ConfigOptionInt(tm.tm_sec));
}

t_config_option_keys PlaceholderParser::config_diff(const ConfigBase &rhs) const
{
    t_config_option_keys out;
    for (const t_config_option_key &key : rhs.keys())
        if (differs(m_config.optptr(key), rhs.optptr(key)))
            out.push_back(key);
    return out;
}

bool PlaceholderParser::apply_config(const ConfigBase &rhs)
{
    bool updated = false;
    for (const t_config_option_key &key : rhs.keys()) {
        const ConfigOption *theirs = rhs.optptr(key);
        if (differs(m_config.optptr(key), theirs)) {
            m_config.set_key_value(key, theirs->clone());
            updated = true;
        }
    }
    return updated;
}

void PlaceholderParser::apply_config(DynamicConfig &&rhs) { m_config += std::move(rhs); }

void PlaceholderParser::apply_only(const ConfigBase &rhs, const t_config_option_keys &keys)
{
    for (const t_config_option_key &key : keys)
        if (const ConfigOption *opt = rhs.optptr(key); opt != nullptr)
            m_config.set_key_value(key, opt->clone());
}

std::string PlaceholderParser::process(const std::string &templ, unsigned int current_extruder_id, const DynamicConfig *config_override,
                                       DynamicConfig *config_outputs, ContextData *context_data) const
{
    client::MyContext ctx;
    ctx.external_config = m_external_config;
    ctx.config = &m_config;
    ctx.config_override = config_override;
    ctx.config_outputs = config_outputs;
    ctx.current_extruder_id = current_extruder_id;
    ctx.context_data = context_data;
    return process_macro(templ, ctx);
}

bool PlaceholderParser::evaluate_boolean_expression(const std::string &templ, const DynamicConfig &config, const DynamicConfig *config_override)
{
    client::MyContext ctx;
    ctx.config = &config;
    ctx.config_override = config_override;
    ctx.just_boolean_expression = true;
    return process_macro(templ, ctx) == "true";
}

} // namespace Kerfa

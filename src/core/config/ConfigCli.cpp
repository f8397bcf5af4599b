// Reading option sets from a command line.
#include "core/config/Config.hpp"

#include <iostream>

namespace Kerfa {

bool DynamicConfig::read_cli(int argc, const char *const argv[], t_config_option_keys *extra_args, t_config_option_keys *keys)
{
    const ConfigDef *def = this->def();
    if (def == nullptr)
        throw NoDefinitionException("read_cli");

    // Command-line name to option key; the smaller key keeps a shared name.
    std::map<std::string, t_config_option_key> opts;
    for (const auto &[key, optdef] : def->options)
        for (const std::string &name : optdef.cli_args(key))
            opts.emplace(name, key);

    bool parse_options = true;
    for (int i = 1; i < argc; ++i) {
        std::string token = argv[i];
        if (token.empty() || token.front() != '-' || !parse_options) {
            if (extra_args != nullptr)
                extra_args->push_back(token);
            continue;
        }
        if (token.rfind("-psn_", 0) == 0)
            continue; // a process serial number the desktop may add
        if (token == "--") {
            parse_options = false;
            continue;
        }
        token.erase(0, token.rfind("--", 0) == 0 ? 2 : 1);
        std::string value;
        if (size_t eq = token.find('='); eq != std::string::npos) {
            value = token.substr(eq + 1);
            token.erase(eq);
        }
        auto it = opts.find(token);
        if (it == opts.end()) {
            std::cerr << "Invalid option --" << token << std::endl;
            return false;
        }
        const t_config_option_key opt_key = it->second;
        const ConfigOptionDef *optdef = def->get(opt_key);
        if (value.empty() && optdef->type != coBool && optdef->type != coBools) {
            if (i == argc - 1) {
                std::cerr << "Need values for option --" << token << std::endl;
                return false;
            }
            value = argv[++i];
        }

        const bool existing = this->options.count(opt_key) > 0;
        if (!existing && keys != nullptr)
            keys->push_back(opt_key);
        ConfigOption *opt = this->optptr(opt_key, true);
        if (opt == nullptr) {
            std::cerr << "Invalid option --" << token << std::endl;
            return false;
        }

        bool ok = true;
        if (opt->is_vector()) {
            // Command-line values replace the defaults; repeating adds to the list.
            if (!existing)
                static_cast<ConfigOptionVectorBase *>(opt)->clear();
            if (optdef->type == coBools && value.empty())
                static_cast<ConfigOptionVector<unsigned char> *>(opt)->values.push_back(1);
            else {
                try {
                    ok = opt->deserialize(value, true);
                } catch (const ConfigurationError &) {
                    ok = false;
                }
            }
        } else if (optdef->type == coBool) {
            if (value.empty())
                static_cast<ConfigOptionBool *>(opt)->value = true;
            else
                ok = opt->deserialize(value, false);
        } else if (optdef->type == coString) {
            // Taken as typed, no unescaping.
            static_cast<ConfigOptionString *>(opt)->value = value;
        } else {
            ConfigSubstitutionContext context(ForwardCompatibilitySubstitutionRule::Disable);
            ok = this->set_deserialize_nothrow(opt_key, value, context, false);
        }
        if (!ok) {
            std::cerr << "Invalid value for option --" << token << std::endl;
            return false;
        }
    }
    return true;
}

} // namespace Kerfa

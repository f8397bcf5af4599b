#include "core/config/Config.hpp"

#include "core/config/ConfigOptionDispatch.hpp"
#include "core/config/ConfigSecrets.hpp"
#include "core/utils/NumberParse.hpp"
#include "core/utils/StringEscape.hpp"

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace Kerfa {

std::atomic<size_t> ConfigDef::serialization_key_ordinal_last{0};

// ---------------------------------------------------------------------------
// Numbers and hashes

size_t ConfigHash::of(const std::string &v) { return std::hash<std::string>()(v); }

std::string ConfigNumber::to_string(double v)
{
    // Same text as a default-configured output stream: %g with six
    // significant digits, independent of the locale.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

namespace {

inline bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Skips leading white space and an optional "+" sign; returns the start of
// the number text or nullptr when only white space remains.
const char *number_start(const char *first, const char *last)
{
    while (first != last && is_blank(*first))
        ++first;
    if (first == last)
        return nullptr;
    if (*first == '+' && first + 1 != last && *(first + 1) != '-')
        ++first;
    return first;
}

// Reads a double at `first` (blanks and a '+' may lead); returns the end of
// the number or nullptr. Values that are not finite count as no number: no
// setting means anything with them, and they cannot be written back.
const char *parse_double(const char *first, const char *last, double &out)
{
    double d = 0.;
    const size_t n = parse_number(std::string_view(first, size_t(last - first)), d, NumberSyntax{ true, true });
    if (n == 0 || !std::isfinite(d))
        return nullptr;
    out = d;
    return first + n;
}

} // namespace

bool ConfigNumber::read(const std::string &text, double &v)
{
    const char *first = text.data(), *last = first + text.size();
    if (number_start(first, last) == nullptr)
        return false; // blank: value left as it was
    double d = 0.;
    if (parse_double(first, last, d) == nullptr) {
        v = 0.;
        return false;
    }
    v = d;
    return true;
}

bool ConfigNumber::read(const std::string &text, int &v)
{
    const char *first = text.data(), *last = first + text.size();
    const char *p = number_start(first, last);
    if (p == nullptr)
        return false;
    int i = 0;
    auto res = std::from_chars(p, last, i);
    if (res.ec == std::errc::result_out_of_range) {
        v = (*p == '-') ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
        return false;
    }
    if (res.ec != std::errc()) {
        v = 0;
        return false;
    }
    v = i;
    return true;
}

std::vector<std::string> config_split_list_items(const std::string &str)
{
    std::vector<std::string> out;
    if (str.empty())
        return out;
    size_t start = 0;
    for (;;) {
        size_t end = str.find(',', start);
        const bool last = end == std::string::npos;
        if (last)
            end = str.size();
        size_t b = start, e = end;
        while (b < e && is_blank(str[b]))
            ++b;
        while (e > b && is_blank(str[e - 1]))
            --e;
        out.emplace_back(str, b, e - b);
        if (last || end + 1 == str.size())
            break;
        start = end + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Scalar options

bool ConfigOption::apply_override(const ConfigOption *rhs)
{
    if (!this->overriden_by(rhs))
        return false;
    this->set(rhs);
    return true;
}

std::string ConfigOptionFloat::serialize() const { return ConfigNumber::to_string(this->value); }
bool ConfigOptionFloat::deserialize(const std::string &str, bool) { return ConfigNumber::read(str, this->value); }

std::string ConfigOptionPercent::serialize() const { return ConfigNumber::to_string(this->value) + "%"; }
bool ConfigOptionPercent::deserialize(const std::string &str, bool) { return ConfigNumber::read(str, this->value); }

std::string ConfigOptionFloatOrPercent::serialize() const
{
    std::string s = ConfigNumber::to_string(this->value);
    if (this->percent)
        s += '%';
    return s;
}
bool ConfigOptionFloatOrPercent::operator==(const ConfigOption &rhs) const
{
    if (rhs.type() != this->type())
        throw ConfigurationError("ConfigOptionFloatOrPercent: Comparing incompatible types");
    return *this == static_cast<const ConfigOptionFloatOrPercent &>(rhs);
}
void ConfigOptionFloatOrPercent::set(const ConfigOption *rhs)
{
    if (rhs->type() != this->type())
        throw ConfigurationError("ConfigOptionFloatOrPercent: Assigning an incompatible type");
    auto other = static_cast<const ConfigOptionFloatOrPercent *>(rhs);
    this->value = other->value;
    this->percent = other->percent;
}
bool ConfigOptionFloatOrPercent::deserialize(const std::string &str, bool)
{
    this->percent = str.find('%') != std::string::npos;
    return ConfigNumber::read(str, this->value);
}

std::string ConfigOptionInt::serialize() const { return std::to_string(this->value); }
bool ConfigOptionInt::deserialize(const std::string &str, bool) { return ConfigNumber::read(str, this->value); }

std::string ConfigOptionString::serialize() const { return escape_string_cstyle(this->value); }
bool ConfigOptionString::deserialize(const std::string &str, bool) { return unescape_string_cstyle(str, this->value); }

bool ConfigOptionBool::deserialize(const std::string &str, bool)
{
    if (str == "1")
        this->value = true;
    else if (str == "0")
        this->value = false;
    else
        return false;
    return true;
}

namespace {

// Reads `count` numbers separated by `sep` (blanks allowed around numbers and
// separators) with nothing but blanks after the last one. Coordinates are
// stored as they are read.
bool read_coords(const std::string &str, char sep, double *coords, int count)
{
    const char *p = str.data(), *last = p + str.size();
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            while (p != last && is_blank(*p))
                ++p;
            if (p == last || *p != sep)
                return false;
            ++p;
        }
        double d;
        const char *q = parse_double(p, last, d);
        if (q == nullptr)
            return false;
        coords[i] = d;
        p = q;
    }
    while (p != last && is_blank(*p))
        ++p;
    return p == last;
}

} // namespace

std::string ConfigOptionPoint::serialize() const
{
    return ConfigNumber::to_string(this->value.x()) + "," + ConfigNumber::to_string(this->value.y());
}
bool ConfigOptionPoint::deserialize(const std::string &str, bool)
{
    double *c = this->value.data();
    return read_coords(str, ',', c, 2) || read_coords(str, 'x', c, 2);
}

std::string ConfigOptionPoint3::serialize() const
{
    return ConfigNumber::to_string(this->value.x()) + "," + ConfigNumber::to_string(this->value.y()) + "," +
           ConfigNumber::to_string(this->value.z());
}
bool ConfigOptionPoint3::deserialize(const std::string &str, bool)
{
    double *c = this->value.data();
    return read_coords(str, ',', c, 3) || read_coords(str, 'x', c, 3);
}

std::string ConfigOptionEnumGeneric::serialize() const
{
    if (this->names_map)
        for (const auto &kv : *this->names_map)
            if (kv.second == this->value)
                return kv.first;
    return {};
}
bool ConfigOptionEnumGeneric::deserialize(const std::string &str, bool)
{
    if (this->names_map == nullptr)
        return false;
    auto it = this->names_map->find(str);
    if (it == this->names_map->end())
        return false;
    this->value = it->second;
    return true;
}

// ---------------------------------------------------------------------------
// String and point lists

std::string ConfigOptionStrings::serialize() const { return escape_strings_cstyle(this->values); }
bool ConfigOptionStrings::deserialize(const std::string &str, bool append)
{
    if (!append)
        this->values.clear();
    return unescape_strings_cstyle(str, this->values);
}

std::string ConfigOptionPoints::serialize() const
{
    std::string out;
    for (size_t i = 0; i < this->values.size(); ++i) {
        if (i > 0)
            out += ',';
        out += ConfigNumber::to_string(this->values[i].x());
        out += 'x';
        out += ConfigNumber::to_string(this->values[i].y());
    }
    return out;
}

std::vector<std::string> ConfigOptionPoints::vserialize() const
{
    std::vector<std::string> out;
    out.reserve(this->values.size());
    for (const ConfigPoint2 &p : this->values)
        out.push_back(ConfigNumber::to_string(p.x()) + "x" + ConfigNumber::to_string(p.y()));
    return out;
}

bool ConfigOptionPoints::deserialize(const std::string &str, bool append)
{
    if (!append)
        this->values.clear();
    for (const std::string &item : config_split_list_items(str)) {
        ConfigPoint2 pt(0, 0);
        size_t x1 = item.find('x');
        std::string sx = item.substr(0, x1);
        std::string sy;
        if (x1 != std::string::npos) {
            size_t x2 = item.find('x', x1 + 1);
            sy = item.substr(x1 + 1, x2 == std::string::npos ? std::string::npos : x2 - x1 - 1);
        }
        // A coordinate text holding characters but no number is an error; a
        // missing or blank one is 0.
        double d = 0.;
        if (!ConfigNumber::read(sx, d) && sx.find_first_not_of(" \t\r\n\f\v") != std::string::npos)
            return false;
        pt.x() = d;
        d = 0.;
        if (!ConfigNumber::read(sy, d) && sy.find_first_not_of(" \t\r\n\f\v") != std::string::npos)
            return false;
        pt.y() = d;
        this->values.push_back(pt);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Helpers for bool lists read from other versions

namespace {
std::string trim_copy(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b]))
        ++b;
    while (e > b && is_blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}
} // namespace

bool ConfigHelpers::looks_like_enum_value(std::string value)
{
    value = trim_copy(value);
    if (value.empty() || value.size() > 64 || !std::isalpha(static_cast<unsigned char>(value.front())))
        return false;
    for (char c : value)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            return false;
    return true;
}

bool ConfigHelpers::enum_looks_like_true_value(std::string value)
{
    value = trim_copy(value);
    std::transform(value.begin(), value.end(), value.begin(), [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    return value == "enabled" || value == "on";
}

// ---------------------------------------------------------------------------
// Definitions

ConfigOption *ConfigOptionDef::create_empty_option() const
{
    return dispatch_option_type(
        this->type, this->nullable,
        [this]<class C>(std::type_identity<C>) -> ConfigOption * {
            if constexpr (is_generic_enum_option_v<C>)
                return new C(this->enum_keys_map);
            else
                return new C();
        },
        [this]() -> ConfigOption * {
            throw ConfigurationError(std::string(this->nullable ? "Unknown option type for nullable option "
                                                                : "Unknown option type for option ") +
                                     this->label);
        });
}

ConfigOption *ConfigOptionDef::create_default_option() const
{
    if (!this->default_value)
        return this->create_empty_option();
    if (this->default_value->type() == coEnums) {
        ConfigOption *opt = this->default_value->clone();
        if (opt->nullable())
            static_cast<ConfigOptionEnumsGenericNullable *>(opt)->names_map = this->enum_keys_map;
        else
            static_cast<ConfigOptionEnumsGeneric *>(opt)->names_map = this->enum_keys_map;
        return opt;
    }
    if (this->default_value->type() == coEnum)
        // A typed enum default becomes a generic one over the definition's map.
        return new ConfigOptionEnumGeneric(this->enum_keys_map, this->default_value->getInt());
    return this->default_value->clone();
}

std::vector<std::string> ConfigOptionDef::cli_args(const std::string &key) const
{
    std::vector<std::string> args;
    if (this->cli == nocli)
        return args;
    if (this->cli.empty()) {
        std::string k = key;
        std::replace(k.begin(), k.end(), '_', '-');
        args.push_back(std::move(k));
        return args;
    }
    size_t start = 0;
    for (;;) {
        size_t bar = this->cli.find('|', start);
        args.push_back(this->cli.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return args;
}

ConfigDef &ConfigDef::operator=(const ConfigDef &rhs)
{
    if (this == &rhs)
        return *this;
    this->options = rhs.options;
    // The ordinal map must point into our own copy of the definitions.
    this->by_serialization_key_ordinal.clear();
    for (const auto &[ordinal, def] : rhs.by_serialization_key_ordinal)
        if (const ConfigOptionDef *mine = this->get(def->opt_key))
            this->by_serialization_key_ordinal.emplace(ordinal, mine);
    return *this;
}

std::vector<std::string> ConfigDef::keys() const
{
    std::vector<std::string> out;
    out.reserve(this->options.size());
    for (const auto &kv : this->options)
        out.push_back(kv.first);
    return out;
}

ConfigOptionDef *ConfigDef::add(const t_config_option_key &opt_key, ConfigOptionType type)
{
    ConfigOptionDef *opt = &this->options[opt_key];
    opt->opt_key = opt_key;
    opt->type = type;
    opt->serialization_key_ordinal = ++serialization_key_ordinal_last;
    this->by_serialization_key_ordinal[opt->serialization_key_ordinal] = opt;
    return opt;
}

ConfigOptionDef *ConfigDef::add_nullable(const t_config_option_key &opt_key, ConfigOptionType type)
{
    ConfigOptionDef *def = this->add(opt_key, type);
    def->nullable = true;
    return def;
}

std::ostream &ConfigDef::print_cli_help(std::ostream &out, bool show_defaults, std::function<bool(const ConfigOptionDef &)> filter) const
{
    std::set<std::string> categories;
    for (const auto &kv : this->options)
        if (filter(kv.second))
            categories.insert(kv.second.category);

    for (const std::string &category : categories) {
        if (!category.empty())
            out << category << ":" << std::endl;
        else if (categories.size() > 1)
            out << "Misc options:" << std::endl;

        for (const auto &[key, def] : this->options) {
            if (def.category != category || def.cli == ConfigOptionDef::nocli || !filter(def))
                continue;

            std::string flags;
            for (const std::string &arg : def.cli_args(key)) {
                if (!flags.empty())
                    flags += ", ";
                flags += (arg.size() == 1 ? "-" : "--") + arg;
                if (!def.cli_params.empty())
                    flags += " " + def.cli_params;
            }
            out << " " << flags;
            if (flags.size() < 20)
                out << std::string(20 - flags.size(), ' ');

            std::string descr = def.tooltip;
            if ((show_defaults || key == "config_compatibility") && def.default_value && def.type != coBool &&
                (def.type != coString || !def.default_value->serialize().empty())) {
                descr += " (";
                if (!def.sidetext.empty())
                    descr += def.sidetext + ", ";
                else if (!def.enum_values.empty()) {
                    for (size_t i = 0; i < def.enum_values.size(); ++i) {
                        if (i > 0)
                            descr += ", ";
                        descr += def.enum_values[i];
                    }
                    descr += "; ";
                }
                descr += "default: " + def.default_value->serialize() + ")";
            }

            // Greedy wrap at 80 columns.
            std::vector<std::string> lines;
            {
                std::vector<std::string> words;
                size_t i = 0;
                while (i < descr.size()) {
                    while (i < descr.size() && is_blank(descr[i]))
                        ++i;
                    size_t j = i;
                    while (j < descr.size() && !is_blank(descr[j]))
                        ++j;
                    if (j > i)
                        words.emplace_back(descr, i, j - i);
                    i = j;
                }
                for (const std::string &w : words) {
                    if (lines.empty() || lines.back().size() + 1 + w.size() > 80)
                        lines.push_back(w);
                    else
                        lines.back() += " " + w;
                }
                if (lines.empty())
                    lines.emplace_back();
            }
            if (flags.size() >= 20)
                out << std::endl << std::string(21, ' ');
            out << lines.front() << std::endl;
            for (size_t k = 1; k < lines.size(); ++k)
                out << std::string(21, ' ') << lines[k] << std::endl;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Option sets

void ConfigBase::apply_only(const ConfigBase &other, const t_config_option_keys &keys, bool ignore_nonexistent)
{
    for (const t_config_option_key &opt_key : keys) {
        ConfigOption *my_opt = this->optptr(opt_key, true);
        if (my_opt == nullptr) {
            if (ignore_nonexistent)
                continue;
            throw UnknownOptionException(opt_key);
        }
        const ConfigOption *other_opt = other.optptr(opt_key);
        if (other_opt != nullptr)
            my_opt->set(other_opt);
    }
}

bool ConfigBase::equals(const ConfigBase &other, const std::set<std::string> *ignore_keys) const
{
    for (const t_config_option_key &opt_key : this->keys()) {
        if (ignore_keys && ignore_keys->count(opt_key))
            continue;
        const ConfigOption *this_opt = this->optptr(opt_key);
        const ConfigOption *other_opt = other.optptr(opt_key);
        if (this_opt != nullptr && other_opt != nullptr && *this_opt != *other_opt)
            return false;
    }
    return true;
}

t_config_option_keys ConfigBase::diff(const ConfigBase &other) const
{
    t_config_option_keys out;
    for (const t_config_option_key &opt_key : this->keys()) {
        const ConfigOption *this_opt = this->optptr(opt_key);
        const ConfigOption *other_opt = other.optptr(opt_key);
        if (this_opt != nullptr && other_opt != nullptr && *this_opt != *other_opt)
            out.push_back(opt_key);
    }
    return out;
}

t_config_option_keys ConfigBase::equal(const ConfigBase &other) const
{
    t_config_option_keys out;
    for (const t_config_option_key &opt_key : this->keys()) {
        const ConfigOption *this_opt = this->optptr(opt_key);
        const ConfigOption *other_opt = other.optptr(opt_key);
        if (this_opt != nullptr && other_opt != nullptr && *this_opt == *other_opt)
            out.push_back(opt_key);
    }
    return out;
}

std::string ConfigBase::opt_serialize(const t_config_option_key &opt_key) const
{
    const ConfigOption *opt = this->optptr(opt_key);
    if (opt == nullptr)
        throw UnknownOptionException(opt_key);
    return opt->serialize();
}

void ConfigBase::set(const std::string &opt_key, int value, bool create)
{
    ConfigOption *opt = this->option_throw(opt_key, create);
    switch (opt->type()) {
    case coFloat: static_cast<ConfigOptionFloat *>(opt)->value = value; break;
    case coInt: static_cast<ConfigOptionInt *>(opt)->value = value; break;
    case coString: static_cast<ConfigOptionString *>(opt)->value = std::to_string(value); break;
    case coFloatOrPercent: {
        auto o = static_cast<ConfigOptionFloatOrPercent *>(opt);
        o->value = value;
        o->percent = false;
        break;
    }
    default: throw BadOptionTypeException("Configbase::set() - conversion from int not possible");
    }
}

void ConfigBase::set(const std::string &opt_key, double value, bool create)
{
    ConfigOption *opt = this->option_throw(opt_key, create);
    switch (opt->type()) {
    case coFloat: static_cast<ConfigOptionFloat *>(opt)->value = value; break;
    case coString: {
        // Default stream form with "." as decimal separator.
        std::ostringstream ss;
        ss.imbue(std::locale::classic());
        ss << value;
        static_cast<ConfigOptionString *>(opt)->value = ss.str();
        break;
    }
    case coFloatOrPercent: {
        auto o = static_cast<ConfigOptionFloatOrPercent *>(opt);
        o->value = value;
        o->percent = false;
        break;
    }
    default: throw BadOptionTypeException("Configbase::set() - conversion from float not possible");
    }
}

void ConfigBase::set(const std::string &opt_key, bool value, bool create)
{
    ConfigOption *opt = this->option_throw(opt_key, create);
    if (opt->type() != coBool)
        throw BadOptionTypeException("Configbase::set() - conversion from bool not possible");
    static_cast<ConfigOptionBool *>(opt)->value = value;
}

void ConfigBase::set(const std::string &opt_key, const char *value, bool create) { this->set(opt_key, std::string(value), create); }

void ConfigBase::set(const std::string &opt_key, const std::string &value, bool create)
{
    ConfigOption *opt = this->option_throw(opt_key, create);
    if (opt->type() != coString)
        throw BadOptionTypeException("Configbase::set() - conversion from string not possible");
    static_cast<ConfigOptionString *>(opt)->value = value;
}

bool ConfigBase::set_deserialize_nothrow(const t_config_option_key &opt_key_src, const std::string &value_src,
                                         ConfigSubstitutionContext &substitutions_ctxt, bool append)
{
    t_config_option_key opt_key = opt_key_src;
    std::string value = value_src;
    this->handle_legacy(opt_key, value);
    if (opt_key.empty()) {
        // Obsolete option: dropped and remembered.
        auto &keys = substitutions_ctxt.unrecognized_keys;
        if (std::find(keys.begin(), keys.end(), opt_key_src) == keys.end())
            keys.push_back(opt_key_src);
        return true;
    }
    return this->set_deserialize_raw(opt_key, value, substitutions_ctxt, append);
}

void ConfigBase::set_deserialize(const t_config_option_key &opt_key_src, const std::string &value_src,
                                 ConfigSubstitutionContext &substitutions_ctxt, bool append)
{
    if (!this->set_deserialize_nothrow(opt_key_src, value_src, substitutions_ctxt, append))
        throw BadOptionValueException((boost::format("Invalid value provided for parameter %1%: %2%") % opt_key_src % value_src).str());
}

void ConfigBase::set_deserialize(std::initializer_list<SetDeserializeItem> items, ConfigSubstitutionContext &substitutions_ctxt)
{
    for (const SetDeserializeItem &item : items)
        this->set_deserialize(item.opt_key, item.opt_value, substitutions_ctxt, item.append);
}

void ConfigBase::set_deserialize(const std::vector<SetDeserializeItem> &items, ConfigSubstitutionContext &substitutions_ctxt)
{
    for (const SetDeserializeItem &item : items)
        this->set_deserialize(item.opt_key, item.opt_value, substitutions_ctxt, item.append);
}

bool ConfigBase::set_deserialize_raw(const t_config_option_key &opt_key_src, const std::string &value, ConfigSubstitutionContext &substitutions_ctxt,
                                     bool append)
{
    t_config_option_key opt_key = opt_key_src;
    const ConfigDef *def = this->def();
    if (def == nullptr)
        throw NoDefinitionException(opt_key);
    const ConfigOptionDef *optdef = def->get(opt_key);
    if (optdef == nullptr) {
        // Keys once known under another name.
        for (const auto &[key, d] : def->options) {
            if (std::find(d.aliases.begin(), d.aliases.end(), opt_key) != d.aliases.end()) {
                optdef = &d;
                opt_key = key;
                break;
            }
        }
        if (optdef == nullptr)
            throw UnknownOptionException(opt_key);
    }

    if (!optdef->shortcut.empty()) {
        bool ok = true;
        for (const t_config_option_key &shortcut : optdef->shortcut)
            if (!(ok = this->set_deserialize_raw(shortcut, value, substitutions_ctxt, append)))
                break;
        return ok;
    }

    ConfigOption *opt = this->optptr(opt_key, true);
    if (opt == nullptr)
        throw UnknownOptionException(opt_key);

    bool success = false;
    bool substituted = false;
    if (optdef->type == coBools && substitutions_ctxt.rule != ForwardCompatibilitySubstitutionRule::Disable) {
        using namespace ConfigHelpers;
        DeserializationSubstitution substitution = DeserializationSubstitution::SubstituteFalse;
        if (optdef->default_value && optdef->default_value->type() == coBools) {
            auto dflt = static_cast<const ConfigOptionVector<unsigned char> *>(optdef->default_value.get());
            if (dflt->values.size() == 1 && dflt->values.front() != 0)
                substitution = DeserializationSubstitution::SubstituteTrue;
        }
        DeserializationResult result = opt->nullable()
            ? static_cast<ConfigOptionBoolsNullable *>(opt)->deserialize_with_substitutions(value, append, substitution)
            : static_cast<ConfigOptionBools *>(opt)->deserialize_with_substitutions(value, append, substitution);
        success = result != DeserializationResult::Rejected;
        substituted = result == DeserializationResult::Substituted;
    } else {
        success = opt->deserialize(value, append);
        if (!success && substitutions_ctxt.rule != ForwardCompatibilitySubstitutionRule::Disable) {
            if (optdef->type == coBool) {
                static_cast<ConfigOptionBool *>(opt)->value = ConfigHelpers::enum_looks_like_true_value(value);
                success = substituted = true;
            } else if (optdef->type == coEnum || optdef->type == coEnums) {
                if (optdef->default_value)
                    opt->set(optdef->default_value.get());
                else {
                    ConfigOptionUniquePtr empty(optdef->create_empty_option());
                    opt->set(empty.get());
                }
                success = substituted = true;
            }
        }
    }

    if (substituted && (substitutions_ctxt.rule == ForwardCompatibilitySubstitutionRule::Enable ||
                        substitutions_ctxt.rule == ForwardCompatibilitySubstitutionRule::EnableSystemSilent))
        substitutions_ctxt.substitutions.emplace_back(optdef, value, ConfigOptionUniquePtr(opt->clone()));
    return success;
}

namespace {
double get_abs_value_impl(const ConfigBase &config, const t_config_option_key &opt_key, int depth)
{
    // Chains of bases are short; a loop in the table must not recurse forever.
    if (depth > 64)
        throw ConfigurationError("ConfigBase::get_abs_value(): cyclic ratio_over chain at " + opt_key);
    const ConfigOption *raw_opt = config.optptr(opt_key);
    if (raw_opt == nullptr)
        throw std::runtime_error(std::string("You can't define an option that need ") + opt_key + " without defining it!");
    switch (raw_opt->type()) {
    case coFloat: return static_cast<const ConfigOptionFloat *>(raw_opt)->value;
    case coInt: return static_cast<const ConfigOptionInt *>(raw_opt)->value;
    case coBool: return static_cast<const ConfigOptionBool *>(raw_opt)->value ? 1. : 0.;
    case coFloatOrPercent: {
        auto opt = static_cast<const ConfigOptionFloatOrPercent *>(raw_opt);
        if (opt->value == 0. && opt_key.size() >= 11 && opt_key.compare(opt_key.size() - 11, 11, "_line_width") == 0)
            return get_abs_value_impl(config, "line_width", depth + 1);
        if (!opt->percent)
            return opt->value;
        [[fallthrough]];
    }
    case coPercent: {
        const ConfigDef *def = config.def();
        if (def == nullptr)
            throw NoDefinitionException(opt_key);
        const ConfigOptionDef *opt_def = def->get(opt_key);
        if (opt_def == nullptr)
            throw NoDefinitionException(opt_key);
        const double v = static_cast<const ConfigOptionPercent *>(raw_opt)->value;
        return opt_def->ratio_over.empty() ? v / 100. : get_abs_value_impl(config, opt_def->ratio_over, depth + 1) * v / 100.;
    }
    default: throw ConfigurationError("ConfigBase::get_abs_value(): Not a valid option type for get_abs_value(): " + opt_key);
    }
}
} // namespace

double ConfigBase::get_abs_value(const t_config_option_key &opt_key) const { return get_abs_value_impl(*this, opt_key, 0); }

double ConfigBase::get_abs_value(const t_config_option_key &opt_key, double ratio_over) const
{
    const ConfigOption *raw_opt = this->optptr(opt_key);
    if (raw_opt == nullptr)
        throw std::runtime_error(std::string("You can't define an option that need ") + opt_key + " without defining it!");
    if (raw_opt->type() != coFloatOrPercent)
        throw ConfigurationError("ConfigBase::get_abs_value(): opt_key is not of coFloatOrPercent");
    return static_cast<const ConfigOptionFloatOrPercent *>(raw_opt)->get_abs_value(ratio_over);
}

namespace {

inline bool is_scheme_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }
inline bool ends_authority(char c) { return c == '/' || c == '?' || c == '#' || c == ',' || c == ';' || c == '"' || is_blank(c); }

// The position after the last '@' of the authority (host part) starting at
// `from`; npos when it names no user.
size_t after_credentials(const std::string &text, size_t from)
{
    size_t after = std::string::npos;
    for (size_t i = from; i < text.size() && !ends_authority(text[i]); ++i)
        if (text[i] == '@')
            after = i + 1;
    return after;
}

// `text` with the user and password of every "scheme://user:pass@host" left
// out; with `bare_host` also of a leading "user:pass@host" without scheme.
// Child processes get addresses, never credentials.
std::string strip_url_credentials(const std::string &text, bool bare_host)
{
    std::string out;
    size_t pos = 0;
    if (bare_host && text.find("://") == std::string::npos)
        if (const size_t after = after_credentials(text, 0); after != std::string::npos)
            pos = after;
    for (size_t sep; (sep = text.find("://", pos)) != std::string::npos;) {
        size_t scheme = sep;
        while (scheme > pos && is_scheme_char(text[scheme - 1]))
            --scheme;
        while (scheme < sep && !std::isalpha(static_cast<unsigned char>(text[scheme])))
            ++scheme;
        const size_t authority = sep + 3;
        out.append(text, pos, authority - pos);
        pos = authority;
        if (scheme == sep)
            continue; // no scheme: not a URL
        if (const size_t after = after_credentials(text, authority); after != std::string::npos)
            pos = after;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

} // namespace

bool is_secret_option(const ConfigDef *def, const t_config_option_key &key)
{
    static const char *const secret_keys[] = { "printhost_apikey", "printhost_password", "printhost_user" };
    if (std::find_if(std::begin(secret_keys), std::end(secret_keys), [&key](const char *k) { return key == k; }) != std::end(secret_keys))
        return true;
    const ConfigOptionDef *optdef = def != nullptr ? def->get(key) : nullptr;
    return optdef != nullptr && optdef->secret;
}

void ConfigBase::setenv_(ConfigEnvironment &env) const
{
    // Options that hold a host address, with or without a scheme.
    static const char *const host_keys[] = { "print_host", "print_host_webui" };
    const ConfigDef *def = this->def();
    for (const t_config_option_key &key : this->keys()) {
        if (is_secret_option(def, key))
            continue;
        std::string name = "KERFA_" + key;
        for (char &c : name)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        const bool host = std::find_if(std::begin(host_keys), std::end(host_keys), [&key](const char *k) { return key == k; }) !=
                          std::end(host_keys);
        env[name] = strip_url_credentials(this->optptr(key)->serialize(), host);
    }
}

void ConfigBase::null_nullables()
{
    for (const t_config_option_key &opt_key : this->keys()) {
        ConfigOption *opt = this->optptr(opt_key, false);
        if (opt != nullptr && opt->nullable())
            opt->deserialize("nil", false);
    }
}

// ---------------------------------------------------------------------------
// Dynamic sets

DynamicConfig::DynamicConfig(const ConfigBase &rhs, const t_config_option_keys &keys)
{
    for (const t_config_option_key &opt_key : keys) {
        const ConfigOption *opt = rhs.optptr(opt_key);
        if (opt == nullptr)
            throw UnknownOptionException(opt_key);
        this->options[opt_key].reset(opt->clone());
    }
}

DynamicConfig &DynamicConfig::operator=(const DynamicConfig &rhs)
{
    if (this == &rhs)
        return *this;
    std::map<t_config_option_key, std::unique_ptr<ConfigOption>> copy;
    for (const auto &kv : rhs.options)
        copy.emplace_hint(copy.end(), kv.first, kv.second->clone());
    this->options = std::move(copy);
    return *this;
}

DynamicConfig &DynamicConfig::operator+=(DynamicConfig &&rhs)
{
    for (auto &kv : rhs.options)
        this->options[kv.first] = std::move(kv.second);
    rhs.options.clear();
    return *this;
}

DynamicConfig &DynamicConfig::operator+=(const DynamicConfig &rhs)
{
    for (const auto &kv : rhs.options)
        this->options[kv.first].reset(kv.second->clone());
    return *this;
}

bool DynamicConfig::operator==(const DynamicConfig &rhs) const
{
    if (this->options.size() != rhs.options.size())
        return false;
    for (auto it1 = this->options.begin(), it2 = rhs.options.begin(); it1 != this->options.end(); ++it1, ++it2)
        if (it1->first != it2->first || it1->second->type() != it2->second->type() || *it1->second != *it2->second)
            return false;
    return true;
}

namespace {
// Walks two sorted option maps together, calling `visit` for keys in both.
template<class Visit>
void merge_walk(const std::map<t_config_option_key, std::unique_ptr<ConfigOption>> &a,
                const std::map<t_config_option_key, std::unique_ptr<ConfigOption>> &b, Visit visit)
{
    auto i = a.begin(), j = b.begin();
    while (i != a.end() && j != b.end()) {
        int c = i->first.compare(j->first);
        if (c < 0)
            ++i;
        else if (c > 0)
            ++j;
        else {
            if (!visit(i->first, *i->second, *j->second))
                return;
            ++i;
            ++j;
        }
    }
}
} // namespace

bool DynamicConfig::equals(const DynamicConfig &other, const std::set<std::string> *ignore_keys) const
{
    bool result = true;
    merge_walk(this->options, other.options, [&](const std::string &key, const ConfigOption &a, const ConfigOption &b) {
        if ((ignore_keys == nullptr || ignore_keys->count(key) == 0) && a != b) {
            result = false;
            return false;
        }
        return true;
    });
    return result;
}

t_config_option_keys DynamicConfig::diff(const DynamicConfig &other) const
{
    t_config_option_keys out;
    merge_walk(this->options, other.options, [&](const std::string &key, const ConfigOption &a, const ConfigOption &b) {
        if (a != b)
            out.push_back(key);
        return true;
    });
    return out;
}

t_config_option_keys DynamicConfig::equal(const DynamicConfig &other) const
{
    t_config_option_keys out;
    merge_walk(this->options, other.options, [&](const std::string &key, const ConfigOption &a, const ConfigOption &b) {
        if (a == b)
            out.push_back(key);
        return true;
    });
    return out;
}

size_t DynamicConfig::remove_nil_options()
{
    size_t cnt = 0;
    for (auto it = this->options.begin(); it != this->options.end();) {
        if (it->second->is_nil()) {
            it = this->options.erase(it);
            ++cnt;
        } else
            ++it;
    }
    return cnt;
}

bool DynamicConfig::set_key_value(const std::string &opt_key, ConfigOption *opt)
{
    auto it = this->options.find(opt_key);
    if (it == this->options.end()) {
        this->options.emplace(opt_key, std::unique_ptr<ConfigOption>(opt));
        return true;
    }
    it->second.reset(opt);
    return false;
}

ConfigOption *DynamicConfig::optptr(const t_config_option_key &opt_key, bool create)
{
    auto it = this->options.find(opt_key);
    if (it != this->options.end())
        return it->second.get();
    if (!create)
        return nullptr;
    const ConfigDef *def = this->def();
    if (def == nullptr)
        throw NoDefinitionException(opt_key);
    const ConfigOptionDef *optdef = def->get(opt_key);
    if (optdef == nullptr)
        return nullptr;
    ConfigOption *opt = optdef->create_default_option();
    this->options.emplace_hint(it, opt_key, std::unique_ptr<ConfigOption>(opt));
    return opt;
}

t_config_option_keys DynamicConfig::keys() const
{
    t_config_option_keys out;
    out.reserve(this->options.size());
    for (const auto &kv : this->options)
        out.push_back(kv.first);
    return out;
}

// ---------------------------------------------------------------------------
// Static sets

t_config_option_keys StaticConfig::keys() const
{
    t_config_option_keys out;
    const ConfigDef *def = this->def();
    if (def == nullptr)
        return out;
    for (const auto &kv : def->options)
        if (this->optptr(kv.first) != nullptr)
            out.push_back(kv.first);
    return out;
}

void StaticConfig::set_defaults()
{
    const ConfigDef *def = this->def();
    if (def == nullptr)
        return;
    for (const t_config_option_key &key : this->keys()) {
        const ConfigOptionDef *optdef = def->get(key);
        ConfigOption *opt = this->optptr(key, false);
        if (optdef != nullptr && opt != nullptr && optdef->default_value)
            opt->set(optdef->default_value.get());
    }
}

} // namespace Kerfa

// Creating dynamic print configurations from the defaults and bringing them
// into a consistent state before use.

#include "core/config/PrintConfig.hpp"
#include "core/config/PrintConfigDef.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

namespace Kerfa {

namespace {

// The option under `key` when it is stored with `type`; null otherwise, so
// that a value stored with a wrong type counts as absent.
const ConfigOption *typed_option(const ConfigBase &config, const std::string &key, ConfigOptionType type)
{
    const ConfigOption *opt = config.option(key);
    return opt != nullptr && opt->type() == type ? opt : nullptr;
}

std::optional<int> enum_value(const ConfigBase &config, const std::string &key)
{
    if (const ConfigOption *opt = typed_option(config, key, coEnum))
        return opt->getInt();
    return std::nullopt;
}

// Integer value of an int, bool or enum option.
std::optional<int> integer_value(const ConfigOption *opt)
{
    if (opt == nullptr)
        return std::nullopt;
    switch (opt->type()) {
    case coInt:
    case coBool:
    case coEnum: return opt->getInt();
    default: return std::nullopt;
    }
}

void set_all_false(ConfigOption *opt)
{
    // Plain and nullable flag lists share this base; nil elements become false too.
    if (auto *flags = dynamic_cast<ConfigOptionVector<unsigned char> *>(opt))
        std::fill(flags->values.begin(), flags->values.end(), static_cast<unsigned char>(0));
}

template<class T, class V>
void force(DynamicPrintConfig &config, const std::string &key, V value)
{
    if (T *opt = config.option<T>(key, true))
        opt->value = value;
}

// The prime tower is useless with one filament, and with a print by object
// it cannot serve several objects, unless a smooth timelapse needs it.
bool prime_tower_needed(const DynamicPrintConfig &config, bool single_filament, bool several_objects)
{
    const std::optional<int> timelapse = enum_value(config, "timelapse_type");
    if (timelapse && *timelapse == tlSmooth)
        return true;
    // A configuration without a print sequence prints by layer, the default.
    const bool by_object = enum_value(config, "print_sequence").value_or(psByLayer) == psByObject;
    return !(single_filament || (several_objects && by_object));
}

void resize_lists(DynamicPrintConfig &config, const std::vector<std::string> &keys, unsigned int n)
{
    const FullPrintConfig &defaults = FullPrintConfig::defaults();
    for (const std::string &key : keys) {
        if (key == "default_filament_profile")
            continue;
        ConfigOption *opt = config.option(key);
        if (opt == nullptr || !opt->is_vector())
            continue;
        static_cast<ConfigOptionVectorBase *>(opt)->resize(n, defaults.option(key));
    }
}

// Element `id` of a list, or its first element when `id` is past the end;
// null for an empty list.
template<class T>
const T *element(const ConfigOptionVector<T> *list, int id)
{
    if (list == nullptr || list->values.empty())
        return nullptr;
    return id >= 0 && size_t(id) < list->values.size() ? &list->values[size_t(id)] : &list->values.front();
}

} // namespace

DynamicPrintConfig DynamicPrintConfig::full_print_config()
{
    return DynamicPrintConfig(static_cast<const StaticPrintConfig &>(FullPrintConfig::defaults()));
}

DynamicPrintConfig *DynamicPrintConfig::new_from_defaults_keys(const t_config_option_keys &keys)
{
    auto out = std::make_unique<DynamicPrintConfig>();
    out->apply_only(FullPrintConfig::defaults(), keys, false);
    return out.release();
}

void DynamicPrintConfig::normalize_fdm_1()
{
    if (const ConfigOption *extruder = this->option("extruder")) {
        const int value = integer_value(extruder).value_or(0);
        this->erase("extruder");
        if (value != 0) {
            if (!this->has("sparse_infill_filament"))
                this->set_key_value("sparse_infill_filament", new ConfigOptionInt(value));
            if (!this->has("wall_filament"))
                this->set_key_value("wall_filament", new ConfigOptionInt(value));
        }
    }

    if (!this->has("solid_infill_filament")) {
        if (std::optional<int> sparse = integer_value(this->option("sparse_infill_filament")))
            this->set_key_value("solid_infill_filament", new ConfigOptionInt(*sparse));
    }

    if (const auto *spiral = this->option<ConfigOptionBool>("spiral_mode"); spiral != nullptr && spiral->value) {
        set_all_false(this->option("retract_when_changing_layer", true));
        set_all_false(this->option("filament_retract_when_changing_layer", true));
        force<ConfigOptionInt>(*this, "wall_loops", 1);
        force<ConfigOptionBool>(*this, "alternate_extra_wall", false);
        force<ConfigOptionInt>(*this, "top_shell_layers", 0);
        force<ConfigOptionPercent>(*this, "sparse_infill_density", 0.);
    }

    if (auto *resolution = this->option<ConfigOptionFloat>("resolution"))
        resolution->value = std::max(resolution->value, 0.001);
}

void DynamicPrintConfig::normalize_fdm(int used_filaments)
{
    this->normalize_fdm_1();

    auto *prime_tower = this->option<ConfigOptionBool>("enable_prime_tower");
    if (used_filaments <= 0 || prime_tower == nullptr)
        return;
    this->option("independent_support_layer_height", true);
    if (!prime_tower_needed(*this, used_filaments == 1, true))
        prime_tower->value = false;
    if (prime_tower->value)
        if (auto *independent = this->option<ConfigOptionBool>("independent_support_layer_height"))
            independent->value = false;
}

t_config_option_keys DynamicPrintConfig::normalize_fdm_2(int num_objects, int used_filaments)
{
    t_config_option_keys changed;
    auto *prime_tower = this->option<ConfigOptionBool>("enable_prime_tower");
    if (used_filaments <= 0 || prime_tower == nullptr)
        return changed;
    this->option("independent_support_layer_height", true);
    if (prime_tower->value && !prime_tower_needed(*this, used_filaments == 1, num_objects >= 2)) {
        prime_tower->value = false;
        changed.emplace_back("enable_prime_tower");
    }
    auto *independent = this->option<ConfigOptionBool>("independent_support_layer_height");
    if (prime_tower->value && independent != nullptr && independent->value) {
        independent->value = false;
        changed.emplace_back("independent_support_layer_height");
    }
    return changed;
}

void DynamicPrintConfig::set_num_extruders(unsigned int n)
{
    resize_lists(*this, print_config_def_instance().extruder_option_keys(), n);
}

void DynamicPrintConfig::set_num_filaments(unsigned int n)
{
    resize_lists(*this, print_config_def_instance().filament_option_keys(), n);
}

std::string DynamicPrintConfig::get_filament_type(std::string &displayed_type, int id) const
{
    const std::string *type = element<std::string>(this->option<ConfigOptionStrings>("filament_type"), id);
    if (type == nullptr)
        return std::string();

    // Plain or nullable flags; a nil flag is not set.
    const auto *flags = dynamic_cast<const ConfigOptionVector<unsigned char> *>(this->option("filament_is_support"));
    const unsigned char *support = element<unsigned char>(flags, id);
    if (support != nullptr && *support == 1) {
        const std::string *filament_id = element<std::string>(this->option<ConfigOptionStrings>("filament_id"), id);
        std::string_view kind;
        if (filament_id != nullptr && *filament_id == "GFS00")
            kind = "PLA";
        else if (filament_id != nullptr && *filament_id == "GFS01")
            kind = "PA";
        else if (*type == "PLA" || *type == "PA")
            kind = *type;
        if (kind == "PLA") {
            displayed_type = "Sup.PLA";
            return "PLA-S";
        }
        if (kind == "PA") {
            displayed_type = "Sup.PA";
            return "PA-S";
        }
    }
    displayed_type = *type;
    return *type;
}

bool DynamicPrintConfig::is_custom_defined() const
{
    const auto *marker = this->option<ConfigOptionStrings>("is_custom_defined");
    return marker != nullptr && !marker->values.empty() && marker->values.front() == "1";
}

double min_object_distance(const ConfigBase &config)
{
    constexpr double min_distance = 6.;
    if (enum_value(config, "printer_technology") == int(ptSLA))
        return min_distance;
    const auto *radius = config.option<ConfigOptionFloat>("extruder_clearance_radius");
    const std::optional<int> sequence = enum_value(config, "print_sequence");
    if (radius == nullptr || !sequence)
        return 0.;
    return *sequence == psByObject && radius->value > min_distance ? radius->value : min_distance;
}

} // namespace Kerfa

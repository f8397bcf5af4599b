// Checks of a filament-printer configuration before it is sliced: every value
// that would make slicing meaningless is reported against its key.

#include "core/config/ConfigOptionDispatch.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/config/PrintConfigDef.hpp"
#include "core/utils/I18N.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>

namespace Kerfa {

namespace {

using Messages = std::map<std::string, std::string>;

// Numbers inside messages: fixed notation, six decimals.
std::string fixed6(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.6f", v);
    return buf;
}

// The first message found for a key stays.
void record(Messages &out, const std::string &key, std::string message)
{
    out.emplace(key, std::move(message));
}

const std::string invalid_value = "invalid value ";

template<class T>
bool any_of(const std::vector<T> &values, bool (*pred)(T))
{
    return std::any_of(values.begin(), values.end(), pred);
}

void check_range(Messages &out, const std::string &key, const ConfigOption &opt, const ConfigOptionDef &def)
{
    const double lo = def.min;
    const double hi = def.max;
    auto outside = [lo, hi](double v) { return v < lo || v > hi; };

    // Plain numbers and lists of them; enums, bools and mixed lists have no range.
    const bool bad = dispatch_option_type(
        opt.type(), opt.nullable(),
        [&]<class C>(std::type_identity<C>) {
            using T = typename C::value_type;
            if constexpr (is_generic_enum_option_v<C> || !(std::is_same_v<T, double> || std::is_same_v<T, int>))
                return false;
            else if constexpr (std::is_base_of_v<ConfigOptionVectorBase, C>) {
                const auto &list = static_cast<const ConfigOptionVector<T> &>(opt);
                for (size_t i = 0; i < list.values.size(); ++i)
                    if (!list.is_nil(i) && outside(list.values[i]))
                        return true;
                return false;
            } else
                return outside(static_cast<const ConfigOptionSingle<T> &>(opt).value);
        },
        [] { return false; });
    if (bad)
        record(out, key,
               opt.serialize() + I18N::translate(" not in range ") + "[" + std::to_string(def.min) + "," +
                   std::to_string(def.max) + "]");
}

// Calls `f` with each floating-point number a value holds.
template<class F> void each_number(double v, F &&f) { f(v); }
template<class F> void each_number(const FloatOrPercent &v, F &&f) { f(v.value); }
template<class F> void each_number(const ConfigPoint2 &p, F &&f) { f(p.x()); f(p.y()); }
template<class F> void each_number(const ConfigPoint3 &p, F &&f) { f(p.x()); f(p.y()); f(p.z()); }
template<class T, class F> void each_number(const T &, F &&) {}

// The first number of an option that is not finite; nil elements of nullable
// lists are no numbers. Such values come from code (files refuse them) and
// would throw when the set is saved.
std::optional<double> first_non_finite(const ConfigOption &opt)
{
    std::optional<double> found;
    auto check = [&found](double v) {
        if (!found && !std::isfinite(v))
            found = v;
    };
    dispatch_option_type(
        opt.type(), opt.nullable(),
        [&]<class C>(std::type_identity<C>) {
            using T = typename C::value_type;
            if constexpr (is_generic_enum_option_v<C>)
                return; // integers read through getInt()
            else if constexpr (std::is_base_of_v<ConfigOptionVectorBase, C>) {
                const auto &list = static_cast<const ConfigOptionVector<T> &>(opt);
                for (size_t i = 0; i < list.values.size(); ++i)
                    if (!(list.nullable() && list.is_nil(i)))
                        each_number(list.values[i], check);
            } else
                each_number(static_cast<const ConfigOptionSingle<T> &>(opt).value, check);
        },
        [] {});
    return found;
}

} // namespace

Messages validate(const FullPrintConfig &config, bool from_command_line)
{
    Messages out;
    const PrintConfigDef &defs = print_config_def_instance();

    // First, so that no other check reports on a meaningless number.
    for (const std::string &key : config.keys_ref())
        if (const ConfigOption *opt = config.option(key))
            if (const std::optional<double> v = first_non_finite(*opt))
                record(out, key, invalid_value + fixed6(*v));

    if (const double layer_height = config.get_abs_value("layer_height"); layer_height <= 0.)
        record(out, "layer_height", invalid_value + fixed6(layer_height));
    if (config.initial_layer_print_height.value <= 0.)
        record(out, "initial_layer_print_height", invalid_value + fixed6(config.initial_layer_print_height.value));
    if (any_of<double>(config.filament_diameter.values, [](double v) { return v < 1.; }))
        record(out, "filament_diameter", invalid_value + config.filament_diameter.serialize());
    if (any_of<double>(config.nozzle_diameter.values, [](double v) { return v < 0.005; }))
        record(out, "nozzle_diameter", invalid_value + config.nozzle_diameter.serialize());

    for (const auto &[key, opt] : {std::pair<const char *, const ConfigOptionInt *>{"wall_loops", &config.wall_loops},
                                   {"top_shell_layers", &config.top_shell_layers},
                                   {"bottom_shell_layers", &config.bottom_shell_layers}})
        if (opt->value < 0)
            record(out, key, invalid_value + std::to_string(opt->value));

    if (config.use_firmware_retraction.value) {
        const int flavor = config.gcode_flavor.value;
        if (flavor >= gcfTeacup && flavor != gcfMachinekit && flavor != gcfSmoothie)
            record(out, "use_firmware_retraction",
                   "--use-firmware-retraction is only supported by Klipper, Marlin, Smoothie, RepRapFirmware, Repetier "
                   "and Machinekit firmware");
        if (any_of<unsigned char>(config.wipe.values, [](unsigned char v) { return v == 1; }))
            record(out, "use_firmware_retraction", "--use-firmware-retraction is not compatible with --wipe");
    }

    // Each definition lists the subset of its enumeration it accepts.
    for (const auto &[key, opt] : {std::pair<const char *, const ConfigOption *>{"gcode_flavor", &config.gcode_flavor},
                                   {"sparse_infill_pattern", &config.sparse_infill_pattern},
                                   {"top_surface_pattern", &config.top_surface_pattern},
                                   {"bottom_surface_pattern", &config.bottom_surface_pattern},
                                   {"internal_solid_infill_pattern", &config.internal_solid_infill_pattern}}) {
        const ConfigOptionDef *def = defs.get(key);
        const std::string name = opt->serialize();
        if (def != nullptr && std::find(def->enum_values.begin(), def->enum_values.end(), name) == def->enum_values.end())
            record(out, key, invalid_value + name);
    }

    if (config.skirt_height.value < 0)
        record(out, "skirt_height", invalid_value + std::to_string(config.skirt_height.value));

    for (const auto &[key, opt] : {std::pair<const char *, const ConfigOptionFloat *>{"bridge_flow", &config.bridge_flow},
                                   {"internal_bridge_flow", &config.internal_bridge_flow},
                                   {"extruder_clearance_radius", &config.extruder_clearance_radius},
                                   {"extruder_clearance_height_to_rod", &config.extruder_clearance_height_to_rod},
                                   {"extruder_clearance_height_to_lid", &config.extruder_clearance_height_to_lid},
                                   {"nozzle_height", &config.nozzle_height}})
        if (opt->value <= 0.)
            record(out, key, invalid_value + fixed6(opt->value));

    if (any_of<double>(config.filament_flow_ratio.values, [](double v) { return v <= 0.; }))
        record(out, "filament_flow_ratio", invalid_value + config.filament_flow_ratio.serialize());

    if (config.spiral_mode.value && from_command_line) {
        const std::string prefix = "Invalid value when spiral vase mode is enabled: ";
        if (config.wall_loops.value != 1)
            record(out, "wall_loops", prefix + std::to_string(config.wall_loops.value));
        if (config.sparse_infill_density.value > 0.)
            record(out, "sparse_infill_density", prefix + fixed6(config.sparse_infill_density.value));
        if (config.top_shell_layers.value >= 1)
            record(out, "top_shell_layers", prefix + std::to_string(config.top_shell_layers.value));
        if (config.enable_support.value)
            record(out, "enable_support", prefix + "1");
        if (config.enforce_support_layers.value >= 1)
            record(out, "enforce_support_layers", prefix + std::to_string(config.enforce_support_layers.value));
    }

    // Percentages are widths relative to the nozzle; the widest nozzle decides.
    const std::vector<double> &nozzles = config.nozzle_diameter.values;
    const double max_nozzle = nozzles.empty() ? 0. : *std::max_element(nozzles.begin(), nozzles.end());
    for (const char *key : {"outer_wall_line_width", "inner_wall_line_width", "sparse_infill_line_width",
                            "internal_solid_infill_line_width", "top_surface_line_width", "support_line_width",
                            "initial_layer_line_width"}) {
        // The width relative to the list of nozzles cannot be resolved
        // against the list itself; the message shows the width checked.
        const double width = config.get_abs_value(key, max_nozzle);
        if (width > 2.5 * max_nozzle)
            record(out, key, "too large line width " + fixed6(width));
    }

    for (const std::string &key : config.keys_ref()) {
        const ConfigOptionDef *def = defs.get(key);
        const ConfigOption *opt = config.option(key);
        // A number that is not finite was reported above and has no text form.
        if (def != nullptr && opt != nullptr && !first_non_finite(*opt))
            check_range(out, key, *opt, *def);
    }
    return out;
}

Messages DynamicPrintConfig::validate(bool from_command_line) const
{
    if (const ConfigOption *technology = this->option("printer_technology");
        technology != nullptr && technology->type() == coEnum && technology->getInt() != ptFFF)
        return {};

    FullPrintConfig full;
    for (const t_config_option_key &key : this->keys()) {
        ConfigOption *target = full.optptr(key);
        const ConfigOption *source = this->optptr(key);
        // A value stored with another type than its definition's cannot be
        // copied; the default is checked in its place.
        if (target != nullptr && source != nullptr && target->type() == source->type())
            target->set(source);
    }
    return Kerfa::validate(full, from_command_line);
}

} // namespace Kerfa

// How printer, filament and process settings enter the analyser (during an
// export, or from a loaded file's settings block), and the machine-limit
// accessors the command handlers and time machines read.
#include "core/gcode/GCodeProcessor.hpp"
#include "core/gcode/GCodeWriter.hpp"

#include <algorithm>
#include <cmath>

#include "core/config/BedShape.hpp"

namespace Kerfa {

namespace {

// Entry m of a per-mode list; the last entry when shorter; 0 when empty.
float mode_value(const ConfigOptionFloats &option, GCodeProcessor::ETimeMode mode)
{
    const std::vector<double> &v = option.values;
    if (v.empty())
        return 0.f;
    return float(size_t(mode) < v.size() ? v[size_t(mode)] : v.back());
}

// Per-extruder value during export: the extruder's entry, else the first.
template<class T>
T first_or(const std::vector<T> &values, size_t i)
{
    if (values.empty())
        return T();
    return i < values.size() ? values[i] : values.front();
}

template<class T>
const T *typed_option(const ConfigBase &config, const char *key, ConfigOptionType type)
{
    const ConfigOption *opt = config.optptr(key);
    return (opt != nullptr && opt->type() == type) ? static_cast<const T *>(opt) : nullptr;
}

void set_machine_accelerations(GCodeProcessor::TimeProcessor &tp, bool separate_travel)
{
    const MachineEnvelopeConfig &limits = tp.machine_limits;
    for (size_t i = 0; i < GCodeProcessor::TimeModes; ++i) {
        const auto mode = GCodeProcessor::ETimeMode(i);
        GCodeProcessor::TimeMachine &m = tp.machines[i];
        m.max_acceleration = mode_value(limits.machine_max_acceleration_extruding, mode);
        m.acceleration = m.max_acceleration > 0.f ? m.max_acceleration : 1500.f;
        m.max_retract_acceleration = mode_value(limits.machine_max_acceleration_retracting, mode);
        m.retract_acceleration = m.max_retract_acceleration > 0.f ? m.max_retract_acceleration : 1500.f;
        m.max_travel_acceleration = separate_travel ? mode_value(limits.machine_max_acceleration_travel, mode) : 0.f;
        m.travel_acceleration = m.max_travel_acceleration > 0.f ? m.max_travel_acceleration : 1250.f;
    }
}

} // namespace

void GCodeProcessor::apply_config(const PrintConfig &config)
{
    m_parser.apply_config(static_cast<const GCodeConfig &>(config));

    m_flavor = config.gcode_flavor.value;
    m_single_extruder_multi_material = config.single_extruder_multi_material.value;
    const size_t extruders_count = config.filament_diameter.values.size();
    m_result.extruders_count = extruders_count;
    m_is_XL_printer = is_XL_printer(config);
    m_preheat_time = float(config.preheat_time.value);
    m_preheat_steps = std::max(1, config.preheat_steps.value);
    m_result.backtrace_enabled =
        m_preheat_time > 0.f && (m_is_XL_printer || (!m_single_extruder_multi_material && extruders_count > 1));

    m_extruder_offsets.resize(extruders_count);
    m_extruder_colors.resize(extruders_count);
    m_result.filament_diameters.resize(extruders_count);
    m_result.required_nozzle_HRC.resize(extruders_count);
    m_result.filament_densities.resize(extruders_count);
    m_result.filament_costs.resize(extruders_count);
    m_result.filament_vitrification_temperature.resize(extruders_count);
    m_extruder_temps.resize(extruders_count);
    m_extruder_temps_config.resize(extruders_count);
    m_extruder_temps_first_layer_config.resize(extruders_count);

    m_result.nozzle_hrc = config.nozzle_hrc.value;
    m_result.nozzle_type = config.nozzle_type.value;

    for (size_t i = 0; i < extruders_count; ++i) {
        const Vec2d offset = first_or(config.extruder_offset.values, i);
        m_extruder_offsets[i] = Vec3f32(float(offset.x()), float(offset.y()), 0.f);
        m_extruder_colors[i] = uint8_t(i);
        m_extruder_temps_first_layer_config[i] = float(first_or(config.nozzle_temperature_initial_layer.values, i));
        const int later = first_or(config.nozzle_temperature.values, i);
        m_extruder_temps_config[i] = later != 0 ? float(later) : m_extruder_temps_first_layer_config[i];
        m_result.filament_diameters[i] = float(first_or(config.filament_diameter.values, i));
        m_result.required_nozzle_HRC[i] = first_or(config.required_nozzle_HRC.values, i);
        m_result.filament_densities[i] = float(first_or(config.filament_density.values, i));
        m_result.filament_vitrification_temperature[i] = first_or(config.temperature_vitrification.values, i);
        m_result.filament_costs[i] = float(first_or(config.filament_cost.values, i));
    }

    MachineEnvelopeConfig &limits = m_time_processor.machine_limits;
    if (m_flavor == gcfMarlinLegacy || m_flavor == gcfKlipper || m_flavor == gcfRepRapFirmware ||
        m_flavor == gcfMarlinFirmware) {
        limits = static_cast<const MachineEnvelopeConfig &>(config);
        if (m_flavor == gcfMarlinLegacy || m_flavor == gcfKlipper)
            limits.machine_max_acceleration_travel.values = limits.machine_max_acceleration_extruding.values;
        if (m_flavor == gcfRepRapFirmware) {
            std::fill(limits.machine_min_extruding_rate.values.begin(), limits.machine_min_extruding_rate.values.end(), 0.);
            std::fill(limits.machine_min_travel_rate.values.begin(), limits.machine_min_travel_rate.values.end(), 0.);
        }
    }

    m_time_processor.filament_load_times = float(config.machine_load_filament_time.value);
    m_time_processor.filament_unload_times = float(config.machine_unload_filament_time.value);
    m_time_processor.machine_tool_change_time = float(config.machine_tool_change_time.value);

    set_machine_accelerations(m_time_processor, GCodeWriter::supports_separate_travel_acceleration(m_flavor));

    m_disable_m73 = config.disable_m73.value;

    if (const auto *opt = typed_option<ConfigOptionFloat>(config, "initial_layer_print_height", coFloat))
        m_first_layer_height = float(std::abs(opt->value));
    m_result.printable_height = float(config.printable_height.value);

    if (const auto *opt = typed_option<ConfigOptionBool>(config, "spiral_mode", coBool))
        m_detect_layer_based_on_tag = opt->value;
    if (const auto *opt = typed_option<ConfigOptionBool>(config, "has_scarf_joint_seam", coBool))
        m_detect_layer_based_on_tag = m_detect_layer_based_on_tag || opt->value;
    if (const auto *opt = typed_option<ConfigOptionBool>(config, "manual_filament_change", coBool))
        m_manual_filament_change = opt->value;
    if (const auto *opt = typed_option<ConfigOptionFloat>(config, "z_offset", coFloat))
        m_z_offset = float(opt->value);
}

void GCodeProcessor::apply_config(const DynamicPrintConfig &config)
{
    m_parser.apply_config(config);

    if (const auto *opt = typed_option<ConfigOptionFloat>(config, "nozzle_volume", coFloat))
        m_nozzle_volume = float(opt->value);
    if (const auto *opt = typed_option<ConfigOptionInt>(config, "nozzle_hrc", coInt))
        m_result.nozzle_hrc = opt->value;
    if (const ConfigOption *opt = config.optptr("nozzle_type"); opt && opt->type() == coEnum)
        m_result.nozzle_type = NozzleType(opt->getInt());
    if (const ConfigOption *opt = config.optptr("gcode_flavor"); opt && opt->type() == coEnum)
        m_flavor = GCodeFlavor(opt->getInt());
    const auto to_points = [](const std::vector<Vec2d> &values) { return std::vector<Vec2d>(values.begin(), values.end()); };
    if (const auto *opt = typed_option<ConfigOptionPoints>(config, "printable_area", coPoints))
        m_result.printable_area = to_points(opt->values);
    if (const auto *opt = typed_option<ConfigOptionPoints>(config, "bed_exclude_area", coPoints))
        m_result.bed_exclude_area = to_points(opt->values);
    if (const auto *opt = typed_option<ConfigOptionString>(config, "print_settings_id", coString))
        m_result.settings_ids.print_settings_id = opt->value;
    if (const auto *opt = typed_option<ConfigOptionStrings>(config, "filament_settings_id", coStrings))
        m_result.settings_ids.filament_settings_id = opt->values;
    if (const auto *opt = typed_option<ConfigOptionString>(config, "printer_settings_id", coString))
        m_result.settings_ids.printer_settings_id = opt->value;

    const auto *diameters = typed_option<ConfigOptionFloats>(config, "filament_diameter", coFloats);
    const size_t extruders_count = diameters != nullptr ? diameters->values.size() : 0;
    m_result.extruders_count = extruders_count;

    const auto pad = [extruders_count](auto &list, auto value) {
        if (list.size() < extruders_count)
            list.resize(extruders_count, value);
    };
    const auto floats = [&](const char *key, std::vector<float> &target, float pad_value) {
        if (const auto *opt = typed_option<ConfigOptionFloats>(config, key, coFloats))
            target.assign(opt->values.begin(), opt->values.end());
        pad(target, pad_value);
    };
    const auto ints = [&](const char *key, std::vector<int> &target) {
        if (const auto *opt = typed_option<ConfigOptionInts>(config, key, coInts))
            target.assign(opt->values.begin(), opt->values.end());
        pad(target, 0);
    };
    floats("filament_diameter", m_result.filament_diameters, 1.75f);
    ints("required_nozzle_HRC", m_result.required_nozzle_HRC);
    floats("filament_density", m_result.filament_densities, 1.245f);
    floats("filament_cost", m_result.filament_costs, 29.99f);
    ints("temperature_vitrification", m_result.filament_vitrification_temperature);

    if (const auto *opt = typed_option<ConfigOptionPoints>(config, "extruder_offset", coPoints)) {
        const auto *semm = typed_option<ConfigOptionBool>(config, "single_extruder_multi_material", coBool);
        m_extruder_offsets.clear();
        if (semm != nullptr && semm->value) {
            // Every extruder shares the one nozzle; an empty list means no offset.
            const Vec2d first = opt->values.empty() ? Vec2d::Zero() : Vec2d(opt->values.front());
            m_extruder_offsets.assign(extruders_count, Vec3f32(float(first.x()), float(first.y()), 0.f));
        } else
            for (const auto &p : opt->values)
                m_extruder_offsets.emplace_back(float(p.x()), float(p.y()), 0.f);
    }
    pad(m_extruder_offsets, Vec3f32::Zero());

    if (const auto *opt = typed_option<ConfigOptionStrings>(config, "filament_colour", coStrings))
        if (opt->values.size() == m_result.filament_colors.size())
            for (size_t i = 0; i < opt->values.size(); ++i)
                if (m_result.filament_colors[i].empty())
                    m_result.filament_colors[i] = opt->values[i];
    pad(m_result.filament_colors, std::string());
    for (std::string &colour : m_result.filament_colors)
        if (colour.empty())
            colour = "#FF8000";
    m_extruder_colors.resize(m_result.filament_colors.size());
    for (size_t i = 0; i < m_extruder_colors.size(); ++i)
        m_extruder_colors[i] = uint8_t(i);
    m_extruder_temps.resize(extruders_count);

    if (const auto *opt = typed_option<ConfigOptionFloat>(config, "machine_load_filament_time", coFloat))
        m_time_processor.filament_load_times = float(opt->value);
    if (const auto *opt = typed_option<ConfigOptionFloat>(config, "machine_unload_filament_time", coFloat))
        m_time_processor.filament_unload_times = float(opt->value);
    if (const auto *opt = typed_option<ConfigOptionFloat>(config, "machine_tool_change_time", coFloat))
        m_time_processor.machine_tool_change_time = float(opt->value);

    MachineEnvelopeConfig &limits = m_time_processor.machine_limits;
    if (m_flavor == gcfMarlinLegacy || m_flavor == gcfKlipper || m_flavor == gcfMarlinFirmware) {
        const auto take = [&](const char *key, ConfigOptionFloats &target) {
            if (const auto *opt = typed_option<ConfigOptionFloats>(config, key, coFloats))
                target.values = opt->values;
        };
        take("machine_max_acceleration_x", limits.machine_max_acceleration_x);
        take("machine_max_acceleration_y", limits.machine_max_acceleration_y);
        take("machine_max_acceleration_z", limits.machine_max_acceleration_z);
        take("machine_max_acceleration_e", limits.machine_max_acceleration_e);
        take("machine_max_speed_x", limits.machine_max_speed_x);
        take("machine_max_speed_y", limits.machine_max_speed_y);
        take("machine_max_speed_z", limits.machine_max_speed_z);
        take("machine_max_speed_e", limits.machine_max_speed_e);
        take("machine_max_jerk_x", limits.machine_max_jerk_x);
        take("machine_max_jerk_y", limits.machine_max_jerk_y);
        take("machine_max_jerk_z", limits.machine_max_jerk_z);
        take("machine_max_jerk_e", limits.machine_max_jerk_e);
        take("machine_max_acceleration_extruding", limits.machine_max_acceleration_extruding);
        take("machine_max_acceleration_retracting", limits.machine_max_acceleration_retracting);
        take(m_flavor == gcfMarlinFirmware ? "machine_max_acceleration_travel" : "machine_max_acceleration_extruding",
             limits.machine_max_acceleration_travel);
        take("machine_min_extruding_rate", limits.machine_min_extruding_rate);
        take("machine_min_travel_rate", limits.machine_min_travel_rate);
    }

    set_machine_accelerations(m_time_processor, true);

    if (m_flavor == gcfMarlinFirmware || m_flavor == gcfMarlinLegacy)
        if (const auto *opt = typed_option<ConfigOptionBool>(config, "silent_mode", coBool))
            if (opt->value && limits.machine_max_acceleration_x.values.size() > 1)
                enable_stealth_time_estimator(true);

    if (const auto *opt = typed_option<ConfigOptionFloat>(config, "initial_layer_print_height", coFloat))
        m_first_layer_height = float(std::abs(opt->value));
    if (const auto *opt = typed_option<ConfigOptionFloat>(config, "printable_height", coFloat))
        m_result.printable_height = float(opt->value);
    if (const auto *opt = typed_option<ConfigOptionBool>(config, "spiral_mode", coBool))
        m_detect_layer_based_on_tag = opt->value;
    if (const auto *opt = typed_option<ConfigOptionBool>(config, "has_scarf_joint_seam", coBool))
        m_detect_layer_based_on_tag = m_detect_layer_based_on_tag || opt->value;
    if (const ConfigOption *opt = config.optptr("curr_bed_type"); opt && opt->type() == coEnum)
        m_result.bed_type = BedType(opt->getInt());
    if (const auto *opt = typed_option<ConfigOptionFloat>(config, "z_offset", coFloat))
        m_z_offset = float(opt->value);
}

// ---- limit accessors ----

float GCodeProcessor::minimum_feedrate(ETimeMode mode, float feedrate) const
{
    const ConfigOptionFloats &opt = m_time_processor.machine_limits.machine_min_extruding_rate;
    return opt.values.empty() ? feedrate : std::max(feedrate, mode_value(opt, mode));
}

float GCodeProcessor::minimum_travel_feedrate(ETimeMode mode, float feedrate) const
{
    const ConfigOptionFloats &opt = m_time_processor.machine_limits.machine_min_travel_rate;
    return opt.values.empty() ? feedrate : std::max(feedrate, mode_value(opt, mode));
}

float GCodeProcessor::get_axis_max_feedrate(ETimeMode mode, int axis) const
{
    const MachineEnvelopeConfig &l = m_time_processor.machine_limits;
    switch (axis) {
    case X: return mode_value(l.machine_max_speed_x, mode);
    case Y: return mode_value(l.machine_max_speed_y, mode);
    case Z: return mode_value(l.machine_max_speed_z, mode);
    case E: return mode_value(l.machine_max_speed_e, mode);
    default: return 0.f;
    }
}

float GCodeProcessor::get_axis_max_acceleration(ETimeMode mode, int axis) const
{
    const MachineEnvelopeConfig &l = m_time_processor.machine_limits;
    switch (axis) {
    case X: return mode_value(l.machine_max_acceleration_x, mode);
    case Y: return mode_value(l.machine_max_acceleration_y, mode);
    case Z: return mode_value(l.machine_max_acceleration_z, mode);
    case E: return mode_value(l.machine_max_acceleration_e, mode);
    default: return 0.f;
    }
}

float GCodeProcessor::get_axis_max_jerk(ETimeMode mode, int axis) const
{
    const MachineEnvelopeConfig &l = m_time_processor.machine_limits;
    switch (axis) {
    case X: return mode_value(l.machine_max_jerk_x, mode);
    case Y: return mode_value(l.machine_max_jerk_y, mode);
    case Z: return mode_value(l.machine_max_jerk_z, mode);
    case E: return mode_value(l.machine_max_jerk_e, mode);
    default: return 0.f;
    }
}

Vec3f32 GCodeProcessor::get_xyz_max_jerk(ETimeMode mode) const
{
    return Vec3f32(get_axis_max_jerk(mode, X), get_axis_max_jerk(mode, Y), get_axis_max_jerk(mode, Z));
}

float GCodeProcessor::get_acceleration(ETimeMode mode) const
{
    return mode < ETimeMode::Count ? machine(mode).acceleration : 1500.f;
}

void GCodeProcessor::set_acceleration(ETimeMode mode, float value)
{
    if (mode < ETimeMode::Count) {
        TimeMachine &m = machine(mode);
        m.acceleration = (m.max_acceleration != 0.f && m.max_acceleration < value) ? m.max_acceleration : value;
    }
}

float GCodeProcessor::get_retract_acceleration(ETimeMode mode) const
{
    return mode < ETimeMode::Count ? machine(mode).retract_acceleration : 1500.f;
}

void GCodeProcessor::set_retract_acceleration(ETimeMode mode, float value)
{
    if (mode < ETimeMode::Count) {
        TimeMachine &m = machine(mode);
        m.retract_acceleration =
            (m.max_retract_acceleration != 0.f && m.max_retract_acceleration < value) ? m.max_retract_acceleration : value;
    }
}

float GCodeProcessor::get_travel_acceleration(ETimeMode mode) const
{
    return mode < ETimeMode::Count ? machine(mode).travel_acceleration : 1250.f;
}

void GCodeProcessor::set_travel_acceleration(ETimeMode mode, float value)
{
    if (mode < ETimeMode::Count) {
        TimeMachine &m = machine(mode);
        m.travel_acceleration =
            (m.max_travel_acceleration != 0.f && m.max_travel_acceleration < value) ? m.max_travel_acceleration : value;
    }
}

float GCodeProcessor::get_filament_load_time(size_t) const { return m_time_processor.filament_load_times; }

float GCodeProcessor::get_filament_unload_time(size_t) const
{
    return m_time_processor.filament_unloaded ? 0.f : m_time_processor.filament_unload_times;
}

int GCodeProcessor::get_filament_vitrification_temperature(size_t extruder_id) const
{
    return extruder_id < m_result.filament_vitrification_temperature.size()
               ? m_result.filament_vitrification_temperature[extruder_id]
               : 0;
}

} // namespace Kerfa

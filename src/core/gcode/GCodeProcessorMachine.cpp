// Machine commands: temperatures, fan, extrusion factor, accelerations and
// limits per time-estimate mode, waits, and tool changes.
#include "core/gcode/GCodeProcessor.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <regex>

#include "core/utils/NumberParse.hpp"

namespace Kerfa {

namespace {

constexpr float FloatMax = std::numeric_limits<float>::max();

// Writes entry 0, and entry 1 when `silent` and the list has it; never grows.
void set_limit(ConfigOptionFloats &option, float value, bool silent)
{
    if (!option.values.empty())
        option.values[0] = value;
    if (silent && option.values.size() > 1)
        option.values[1] = value;
}

} // namespace

void GCodeProcessor::process_M1(const GCodeReader::GCodeLine &) { flush_machines(0.f); }

void GCodeProcessor::process_M104(const GCodeReader::GCodeLine &line)
{
    float value;
    if (line.has_value('S', value) && m_extruder_id < m_extruder_temps.size())
        m_extruder_temps[m_extruder_id] = value;
}

void GCodeProcessor::process_M106(const GCodeReader::GCodeLine &line)
{
    float value;
    if (line.has('P') && !(line.has_value('P', value) && value == 1.f))
        return;
    if (line.has_value('S', value))
        m_fan_speed = 0.39215687f * value;
    else
        m_fan_speed = 100.f;
}

void GCodeProcessor::process_M108(const GCodeReader::GCodeLine &line)
{
    if (m_flavor != gcfSailfish)
        return;
    const size_t pos = line.raw().find('T');
    if (pos != std::string::npos)
        process_T(std::string_view(line.raw()).substr(pos));
}

void GCodeProcessor::process_M135(const GCodeReader::GCodeLine &line)
{
    if (m_flavor != gcfMakerWare)
        return;
    const size_t pos = line.raw().find('T');
    if (pos != std::string::npos)
        process_T(std::string_view(line.raw()).substr(pos));
}

void GCodeProcessor::process_M109(const GCodeReader::GCodeLine &line)
{
    float r, value;
    if (line.has_value('R', r)) {
        float t;
        if (line.has_value('T', t)) {
            if (t >= 0.f && t < float(m_extruder_temps.size()))
                m_extruder_temps[size_t(t)] = r;
        } else if (m_extruder_id < m_extruder_temps.size())
            m_extruder_temps[m_extruder_id] = r;
    } else if (line.has_value('S', value) && m_extruder_id < m_extruder_temps.size())
        m_extruder_temps[m_extruder_id] = value;
}

void GCodeProcessor::process_M132(const GCodeReader::GCodeLine &line)
{
    for (int a = X; a <= E; ++a)
        if (line.has(a))
            m_origin[a] = 0.;
}

void GCodeProcessor::process_M140_M190(const GCodeReader::GCodeLine &line)
{
    float value;
    if (line.has_value('S', value))
        m_highest_bed_temp = std::max(m_highest_bed_temp, int(std::clamp(value, -1e6f, 1e6f)));
}

void GCodeProcessor::process_M191(const GCodeReader::GCodeLine &line)
{
    float value;
    if (line.has_value('S', value) && value > 40.f)
        flush_machines(720.f);
}

void GCodeProcessor::process_M201(const GCodeReader::GCodeLine &line)
{
    const float factor = (m_units == EUnits::Inches && m_flavor != gcfRepRapFirmware && m_flavor != gcfRepRapSprinter) ? 25.4f : 1.f;
    const bool silent = m_time_processor.apply_limits_to_silent;
    MachineEnvelopeConfig &limits = m_time_processor.machine_limits;
    ConfigOptionFloats *options[] = { &limits.machine_max_acceleration_x, &limits.machine_max_acceleration_y,
                                      &limits.machine_max_acceleration_z, &limits.machine_max_acceleration_e };
    for (int a = X; a <= E; ++a)
        if (line.has(a))
            set_limit(*options[a], line.value(a) * factor, silent);
}

void GCodeProcessor::process_M203(const GCodeReader::GCodeLine &line)
{
    if (m_flavor == gcfRepetier)
        return;
    const bool mm_per_s = m_flavor == gcfMarlinLegacy || m_flavor == gcfKlipper || m_flavor == gcfMarlinFirmware ||
                          m_flavor == gcfSmoothie;
    const float factor = mm_per_s ? 1.f : 0.016666668f;
    const bool silent = m_time_processor.apply_limits_to_silent;
    MachineEnvelopeConfig &limits = m_time_processor.machine_limits;
    ConfigOptionFloats *options[] = { &limits.machine_max_speed_x, &limits.machine_max_speed_y,
                                      &limits.machine_max_speed_z, &limits.machine_max_speed_e };
    for (int a = X; a <= E; ++a)
        if (line.has(a))
            set_limit(*options[a], line.value(a) * factor, silent);
}

void GCodeProcessor::process_M204(const GCodeReader::GCodeLine &line)
{
    const size_t modes = m_time_processor.apply_limits_to_silent ? 2 : 1;
    for (size_t i = 0; i < modes; ++i) {
        const ETimeMode mode = ETimeMode(i);
        float value;
        if (line.has_value('S', value)) {
            set_acceleration(mode, value);
            set_travel_acceleration(mode, value);
            if (line.has_value('T', value))
                set_retract_acceleration(mode, value);
        } else {
            if (line.has_value('P', value))
                set_acceleration(mode, value);
            if (line.has_value('R', value))
                set_retract_acceleration(mode, value);
            if (line.has_value('T', value))
                set_travel_acceleration(mode, value);
        }
    }
}

void GCodeProcessor::process_M205(const GCodeReader::GCodeLine &line)
{
    const bool silent = m_time_processor.apply_limits_to_silent;
    MachineEnvelopeConfig &limits = m_time_processor.machine_limits;
    float value;
    if (line.has_x()) {
        set_limit(limits.machine_max_jerk_x, line.x(), silent);
        set_limit(limits.machine_max_jerk_y, line.x(), silent);
    }
    if (line.has_y())
        set_limit(limits.machine_max_jerk_y, line.y(), silent);
    if (line.has_z())
        set_limit(limits.machine_max_jerk_z, line.z(), silent);
    if (line.has_e())
        set_limit(limits.machine_max_jerk_e, line.e(), silent);
    if (line.has_value('S', value))
        set_limit(limits.machine_min_extruding_rate, value, silent);
    if (line.has_value('T', value))
        set_limit(limits.machine_min_travel_rate, value, silent);
}

void GCodeProcessor::process_M221(const GCodeReader::GCodeLine &line)
{
    float value, unused;
    if (line.has_value('S', value) && !line.has_value('T', unused))
        for (TimeMachine &m : m_time_processor.machines)
            m.extrude_factor = value * 0.01f;
}

void GCodeProcessor::process_M400(const GCodeReader::GCodeLine &line) { process_G4(line); }

void GCodeProcessor::process_M401(const GCodeReader::GCodeLine &)
{
    if (m_flavor != gcfRepetier)
        return;
    m_cached_position.position = m_start_position;
    m_cached_position.feedrate = m_feedrate;
}

void GCodeProcessor::process_M402(const GCodeReader::GCodeLine &line)
{
    if (m_flavor != gcfRepetier)
        return;
    const auto is_set = [](double v) { return float(v) != FloatMax; };
    const bool has_xyz = line.has_x() || line.has_y() || line.has_z();
    for (int a = X; a <= Z; ++a)
        if ((!has_xyz || line.has(a)) && is_set(m_cached_position.position[a]))
            m_end_position[a] = float(m_cached_position.position[a]);
    if (is_set(m_cached_position.position[E]))
        m_end_position[E] = float(m_cached_position.position[E]);
    const float feedrate = line.has_f() ? line.f() : m_cached_position.feedrate;
    if (feedrate != FloatMax)
        m_feedrate = feedrate;
}

void GCodeProcessor::process_M566(const GCodeReader::GCodeLine &line)
{
    MachineEnvelopeConfig &limits = m_time_processor.machine_limits;
    ConfigOptionFloats *options[] = { &limits.machine_max_jerk_x, &limits.machine_max_jerk_y, &limits.machine_max_jerk_z,
                                      &limits.machine_max_jerk_e };
    for (int a = X; a <= E; ++a)
        if (line.has(a))
            set_limit(*options[a], line.value(a) * 0.016666668f, true);
}

void GCodeProcessor::process_M702(const GCodeReader::GCodeLine &line)
{
    if (!line.has('C'))
        return;
    m_time_processor.filament_unloaded = true;
    flush_machines(0.f);
}

void GCodeProcessor::process_SET_VELOCITY_LIMIT(const GCodeReader::GCodeLine &line)
{
    static const std::regex square_corner(R"(\sSQUARE_CORNER_VELOCITY\s*=\s*([0-9]*\.*[0-9]*))");
    static const std::regex accel(R"(\sACCEL\s*=\s*([0-9]*\.*[0-9]*))");
    static const std::regex velocity(R"(\sVELOCITY\s*=\s*([0-9]*\.*[0-9]*))");
    const auto find = [&line](const std::regex &re, float &value) {
        std::smatch match;
        if (!std::regex_search(line.raw(), match, re))
            return false;
        value = 0.f;
        parse_number(match[1].str(), value);
        return true;
    };
    MachineEnvelopeConfig &limits = m_time_processor.machine_limits;
    float value;
    if (find(square_corner, value)) {
        set_limit(limits.machine_max_jerk_x, value, true);
        set_limit(limits.machine_max_jerk_y, value, true);
    }
    if (find(accel, value))
        for (size_t i = 0; i < TimeModes; ++i) {
            set_acceleration(ETimeMode(i), value);
            set_travel_acceleration(ETimeMode(i), value);
        }
    if (find(velocity, value)) {
        set_limit(limits.machine_max_speed_x, value, true);
        set_limit(limits.machine_max_speed_y, value, true);
    }
}

void GCodeProcessor::process_T(const GCodeReader::GCodeLine &line) { process_T(line.cmd()); }

void GCodeProcessor::process_T(std::string_view command)
{
    if (command.size() < 2 || command[1] < '0' || command[1] > '9')
        return;
    unsigned long id = 0;
    for (size_t i = 1; i < command.size() && command[i] >= '0' && command[i] <= '9'; ++i) {
        id = id * 10 + unsigned(command[i] - '0');
        if (id > 100000)
            break; // far beyond every valid tool; keeps the number from overflowing
    }
    if (id >= 255) {
        const bool marlin = m_flavor == gcfMarlinLegacy || m_flavor == gcfMarlinFirmware;
        if (!(marlin && (id == 255 || id == 1000 || id == 1100)))
            BOOST_LOG_TRIVIAL(error) << "Invalid T command (" << command << ").";
        return;
    }
    if (id == m_extruder_id)
        return;
    if (id >= m_result.extruders_count)
        BOOST_LOG_TRIVIAL(error) << "Invalid T command (" << command << ").";
    else {
        m_last_extruder_id = m_extruder_id;
        process_filaments(CustomGCode::ToolChange);
        m_extruder_id = uint8_t(id);
        if (id < m_extruder_colors.size())
            m_cp_color.current = m_extruder_colors[id];
        {
            std::lock_guard<std::mutex> lock(m_result.result_lock);
            ++m_result.print_statistics.total_tool_changes;
        }
        const float extra_time = get_filament_unload_time(m_last_extruder_id) + get_filament_load_time(id) +
                                 m_time_processor.machine_tool_change_time;
        m_time_processor.filament_unloaded = false;
        flush_machines(extra_time);
    }
    store_move_vertex(EMoveType::Tool_change);
}

} // namespace Kerfa

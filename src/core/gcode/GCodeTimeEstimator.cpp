// The look-ahead planner of one time-estimate mode: trapezoid blocks, junction
// and jerk limits, batched booking of times per type, role and layer.
#include "core/gcode/GCodeProcessor.hpp"

#include <algorithm>
#include <cmath>

#include "core/utils/Time.hpp"

namespace Kerfa {

namespace {

constexpr size_t PlannerQueueSize = 256;
constexpr size_t PlannerKeep = 64;

float max_allowable_speed(float acceleration, float target_velocity, float distance)
{
    return std::sqrt(std::max(target_velocity * target_velocity + 2.f * acceleration * distance, 0.f));
}

void planner_forward_pass_kernel(const GCodeProcessor::TimeBlock &prev, GCodeProcessor::TimeBlock &curr)
{
    if (!prev.long_enough && prev.speeds.entry < curr.speeds.entry) {
        const float entry = std::min(curr.speeds.entry, max_allowable_speed(prev.acceleration, prev.speeds.entry, prev.distance));
        if (entry != curr.speeds.entry) {
            curr.speeds.entry = entry;
            curr.needs_recalculation = true;
        }
    }
}

void recalculate_trapezoids(std::vector<GCodeProcessor::TimeBlock> &blocks)
{
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
        GCodeProcessor::TimeBlock &b = blocks[i];
        const GCodeProcessor::TimeBlock &next = blocks[i + 1];
        if (b.needs_recalculation || next.needs_recalculation) {
            GCodeProcessor::TimeBlock copy = b;
            copy.speeds.exit = next.speeds.entry;
            copy.calculate_trapezoid();
            b.trapezoid = copy.trapezoid;
            b.needs_recalculation = false;
        }
    }
    if (!blocks.empty()) {
        GCodeProcessor::TimeBlock &last = blocks.back();
        GCodeProcessor::TimeBlock copy = last;
        copy.speeds.exit = last.safe_speed;
        copy.calculate_trapezoid();
        last.trapezoid = copy.trapezoid;
        last.needs_recalculation = false;
    }
}

// Scales the move's axis speeds and feedrate down so that no axis exceeds its
// limit (a limit of 0 means none); returns the feedrate.
template<class MaxFeedrate>
float limit_axis_speeds(GCodeProcessor::TimeMachine::State &curr, float feedrate, MaxFeedrate &&max_feedrate)
{
    double factor = 1.;
    for (size_t a = 0; a < 4; ++a) {
        curr.abs_axis_speed[a] = std::abs(curr.axis_speed[a]);
        const float max_f = max_feedrate(int(a));
        if (curr.abs_axis_speed[a] != 0. && max_f != 0.f)
            factor = std::min(factor, double(max_f) / curr.abs_axis_speed[a]);
    }
    feedrate = float(factor * feedrate);
    if (factor < 1.)
        for (size_t a = 0; a < 4; ++a) {
            curr.axis_speed[a] *= factor;
            curr.abs_axis_speed[a] *= factor;
        }
    curr.speed = feedrate;
    return feedrate;
}

} // namespace

void planner_reverse_pass_kernel(GCodeProcessor::TimeBlock &block, const GCodeProcessor::TimeBlock &next)
{
    if (block.speeds.entry != block.junction_speed_limit) {
        float entry = block.junction_speed_limit;
        if (!block.long_enough && entry > next.speeds.entry)
            entry = std::min(entry, max_allowable_speed(block.acceleration, next.speeds.entry, block.distance));
        block.speeds.entry = entry;
        block.needs_recalculation = true;
    }
}

float GCodeProcessor::Trapezoid::acceleration_time(float entry, float acceleration) const
{
    if (acceleration == 0.f)
        return 0.f;
    return (std::sqrt(std::max(entry * entry + 2.f * acceleration * acceleration_end, 0.f)) - entry) / acceleration;
}

float GCodeProcessor::Trapezoid::cruise_time() const
{
    return cruise_speed == 0.f ? 0.f : cruise_distance() / cruise_speed;
}

float GCodeProcessor::Trapezoid::deceleration_time(float distance, float acceleration) const
{
    if (acceleration == 0.f)
        return 0.f;
    return (std::sqrt(std::max(cruise_speed * cruise_speed - 2.f * acceleration * (distance - deceleration_start), 0.f)) -
            cruise_speed) /
           -acceleration;
}

void GCodeProcessor::TimeBlock::calculate_trapezoid()
{
    const float a = acceleration;
    const float v = speeds.cruise, v_in = speeds.entry, v_out = speeds.exit;
    trapezoid.cruise_speed = v;
    if (a != 0.f) {
        const float accel_distance = std::max((v * v - v_in * v_in) / (2.f * a), 0.f);
        const float decel_distance = std::max((v_out * v_out - v * v) / (-2.f * a), 0.f);
        const float cruise_distance = distance - accel_distance - decel_distance;
        if (cruise_distance >= 0.f) {
            trapezoid.acceleration_end = accel_distance;
            trapezoid.deceleration_start = accel_distance + cruise_distance;
            return;
        }
        const float s = std::clamp((v_out * v_out + 2.f * a * distance - v_in * v_in) / (4.f * a), 0.f, distance);
        trapezoid.acceleration_end = s;
        trapezoid.deceleration_start = s;
        trapezoid.cruise_speed = std::sqrt(std::max(v_in * v_in + 2.f * a * s, 0.f));
    } else if (distance >= 0.f) {
        trapezoid.acceleration_end = 0.f;
        trapezoid.deceleration_start = distance;
    }
}

float GCodeProcessor::TimeBlock::time() const
{
    return trapezoid.acceleration_time(speeds.entry, acceleration) + trapezoid.cruise_time() +
           trapezoid.deceleration_time(distance, acceleration);
}

void GCodeProcessor::TimeMachine::reset()
{
    enabled = false;
    acceleration = max_acceleration = 0.f;
    retract_acceleration = max_retract_acceleration = 0.f;
    travel_acceleration = max_travel_acceleration = 0.f;
    extrude_factor = 1.f;
    time = 0.f;
    stop_times.clear();
    curr.reset();
    prev.reset();
    custom_gcode_time.reset();
    blocks.clear();
    g1_times.clear();
    moves_time.fill(0.f);
    roles_time.fill(0.f);
    layers_time.clear();
    prepare_time = 0.f;
}

void GCodeProcessor::TimeMachine::calculate_time(size_t keep_last_n_blocks, float additional_time)
{
    if (!enabled || blocks.size() < 2)
        return;
    const size_t n = blocks.size();
    for (size_t i = 1; i < n; ++i)
        planner_forward_pass_kernel(blocks[i - 1], blocks[i]);
    for (size_t i = n - 1; i > 0; --i)
        planner_reverse_pass_kernel(blocks[i - 1], blocks[i]);
    recalculate_trapezoids(blocks);

    const size_t n_blocks_process = n > keep_last_n_blocks ? n - keep_last_n_blocks : 0;
    for (size_t i = 0; i < n_blocks_process; ++i) {
        const TimeBlock &block = blocks[i];
        float block_time = block.time();
        if (i == 0)
            block_time += additional_time;
        time += block_time;
        custom_gcode_time.cache += block_time;
        if (!(block.move_type == EMoveType::Travel && block.in_start_gcode))
            moves_time[size_t(block.move_type)] += block_time;
        roles_time[size_t(block.role)] += block_time;
        if (block.layer_id > layers_time.size())
            layers_time.resize(block.layer_id, 0.f);
        layers_time[block.layer_id - 1] += block_time;
        if (block.in_start_gcode)
            prepare_time += block_time;
        g1_times.push_back({ block.g1_line_id, block.internal_lines, time });
        auto it = std::lower_bound(stop_times.begin(), stop_times.end(), block.g1_line_id,
                                   [](const StopTime &t, uint32_t id) { return t.g1_line_id < id; });
        if (it != stop_times.end() && it->g1_line_id == block.g1_line_id)
            it->elapsed_time = time;
    }
    if (keep_last_n_blocks == 0)
        blocks.clear();
    else
        blocks.erase(blocks.begin(), blocks.begin() + ptrdiff_t(n_blocks_process));
}

void GCodeProcessor::TimeProcessor::reset()
{
    filament_unloaded = true;
    apply_limits_to_silent = false;
    machine_limits = MachineEnvelopeConfig();
    filament_load_times = filament_unload_times = machine_tool_change_time = 0.f;
    for (TimeMachine &m : machines)
        m.reset();
    machines[0].enabled = true;
}

void GCodeProcessor::flush_machines(float additional_time)
{
    for (TimeMachine &m : m_time_processor.machines)
        if (m.enabled)
            m.calculate_time(0, additional_time);
}

void GCodeProcessor::simulate_st_synchronize(float additional_time)
{
    for (TimeMachine &m : m_time_processor.machines)
        m.simulate_st_synchronize(additional_time);
}

void GCodeProcessor::process_custom_gcode_time(CustomGCode::Type type)
{
    for (TimeMachine &m : m_time_processor.machines) {
        if (!m.enabled)
            continue;
        m.custom_gcode_time.needed = true;
        m.calculate_time(0, 0.f);
        if (m.custom_gcode_time.cache != 0.f) {
            m.custom_gcode_time.times.emplace_back(type, m.custom_gcode_time.cache);
            m.custom_gcode_time.cache = 0.f;
        }
    }
}

void GCodeProcessor::push_block(TimeMachine &m, TimeBlock block, float safe_speed, float speed, float distance_for_entry,
                                float acceleration_for_entry)
{
    // Junction speed limit against the previous move.
    float vmax_junction = safe_speed;
    if (!m.blocks.empty() && m.prev.speed > 0.0001f) {
        const bool prev_speed_larger = m.prev.speed > speed;
        const float smaller_speed_factor = prev_speed_larger ? speed / m.prev.speed : 1.f;
        vmax_junction = prev_speed_larger ? speed : m.prev.speed;
        float v_factor = 1.f;
        bool limited = false;
        const Vec3f32 exit_v = smaller_speed_factor * m.prev.speed * m.prev.exit_direction;
        const Vec3f32 entry_v = speed * m.curr.enter_direction;
        float jerk[3] = { std::abs(entry_v.x() - exit_v.x()), std::abs(entry_v.y() - exit_v.y()),
                          std::abs(entry_v.z() - exit_v.z()) };
        const ETimeMode mode = &m == &m_time_processor.machines[0] ? ETimeMode::Normal : ETimeMode::Stealth;
        const Vec3f32 max_jerk = get_xyz_max_jerk(mode);
        if (jerk[0] > max_jerk.x()) {
            v_factor = max_jerk.x() / jerk[0];
            for (float &j : jerk)
                j *= v_factor;
            limited = true;
        }
        if (jerk[1] > max_jerk.y()) {
            v_factor *= max_jerk.y() / jerk[1];
            jerk[2] *= v_factor;
            limited = true;
        }
        if (jerk[2] > max_jerk.z()) {
            v_factor *= max_jerk.z() / jerk[2];
            limited = true;
        }
        float v_exit = float(m.prev.axis_speed[3]) * smaller_speed_factor;
        float v_entry = float(m.curr.axis_speed[3]);
        if (limited) {
            v_exit *= v_factor;
            v_entry *= v_factor;
        }
        const float e_jerk = (v_exit > v_entry) ? ((v_entry > 0.f || v_exit < 0.f) ? v_exit - v_entry : std::max(v_exit, -v_entry))
                                                : ((v_entry < 0.f || v_exit > 0.f) ? v_entry - v_exit : std::max(v_entry, -v_exit));
        const float e_limit = get_axis_max_jerk(mode, E);
        if (e_jerk > e_limit) {
            v_factor *= e_limit / e_jerk;
            limited = true;
        }
        if (limited)
            vmax_junction *= v_factor;
        const float vmax_junction_threshold = vmax_junction * 0.99f;
        if (m.prev.safe_speed > vmax_junction_threshold && safe_speed > vmax_junction_threshold)
            vmax_junction = safe_speed;
    }

    const float v_allowable = max_allowable_speed(acceleration_for_entry, safe_speed, distance_for_entry);
    block.speeds.entry = std::min(vmax_junction, v_allowable);
    block.speeds.cruise = speed;
    block.speeds.exit = safe_speed;
    block.long_enough = speed <= v_allowable;
    block.junction_speed_limit = vmax_junction;
    block.safe_speed = safe_speed;
    block.needs_recalculation = true;
    block.calculate_trapezoid();

    m.curr.safe_speed = safe_speed;
    m.prev = m.curr;
    m.blocks.push_back(block);
    if (m.blocks.size() > PlannerQueueSize)
        m.calculate_time(PlannerKeep, 0.f);
}

void GCodeProcessor::add_linear_blocks(EMoveType type, const AxisCoords &delta, float distance, uint32_t internal_lines)
{
    const bool origin_e_only = delta[X] == 0. && delta[Y] == 0. && delta[Z] == 0. && delta[E] != 0.;
    for (size_t i = 0; i < TimeModes; ++i) {
        TimeMachine &m = m_time_processor.machines[i];
        if (!m.enabled)
            continue;
        const ETimeMode mode = ETimeMode(i);
        TimeMachine::State &curr = m.curr;
        const TimeMachine::State &prev = m.prev;

        float feedrate = delta[E] == 0. ? minimum_travel_feedrate(mode, m_feedrate) : minimum_feedrate(mode, m_feedrate);

        Vec3f32 dir{ float(delta[X]), float(delta[Y]), float(delta[Z]) };
        const float dir_len = dir.norm();
        if (dir_len > 0.f)
            dir /= dir_len;
        else
            dir = Vec3f32::Zero();
        curr.enter_direction = dir;
        curr.exit_direction = dir;

        // Short segments turning slightly are treated as a circle whose
        // centripetal acceleration stays within the print acceleration.
        if ((prev.exit_direction.x() != 0.f || prev.exit_direction.y() != 0.f) && (dir.x() != 0.f || dir.y() != 0.f)) {
            const Vec2f32 u = Vec2f32(prev.exit_direction.x(), prev.exit_direction.y()).normalized();
            const Vec2f32 w = Vec2f32(dir.x(), dir.y()).normalized();
            const float c = (w - u).norm();
            if (c > 0.00001f && c < 0.5f) {
                const float theta = std::atan2(u.x() * w.y() - u.y() * w.x(), u.dot(w));
                const float half_chord = 0.5f * float(std::sqrt(delta[X] * delta[X] + delta[Y] * delta[Y]));
                const float denom = std::sqrt((1.f - std::cos(theta)) / 2.f);
                if (denom > 0.f) {
                    const float radius = half_chord / denom;
                    feedrate = std::min(feedrate, std::sqrt(m.acceleration * radius));
                }
            }
        }

        const double d = double(distance);
        for (size_t a = 0; a < 3; ++a)
            curr.axis_speed[a] = d > 0. ? delta[a] * feedrate / d : 0.;
        curr.axis_speed[E] = d > 0. ? delta[E] * feedrate / d * m.extrude_factor : 0.;
        feedrate = limit_axis_speeds(curr, feedrate, [&](int a) { return get_axis_max_feedrate(mode, a); });

        float acceleration = type == EMoveType::Travel ? get_travel_acceleration(mode)
                             : origin_e_only          ? get_retract_acceleration(mode)
                                                      : get_acceleration(mode);
        if (distance > 0.f)
            for (size_t a = 0; a < 4; ++a) {
                const float axis_max_acc = get_axis_max_acceleration(mode, int(a));
                const float ratio = float(std::abs(delta[a])) / distance;
                if (axis_max_acc < acceleration * ratio)
                    acceleration = axis_max_acc / ratio;
            }

        float safe_speed = feedrate;
        for (size_t a = 0; a < 4; ++a) {
            const float jerk = get_axis_max_jerk(mode, int(a));
            if (curr.abs_axis_speed[a] > jerk)
                safe_speed = std::min(safe_speed, jerk);
        }

        TimeBlock block;
        block.move_type = type;
        block.role = (type != EMoveType::Travel || m_extrusion_role == ExtrusionRole::Custom) ? m_extrusion_role
                                                                                              : ExtrusionRole::Undefined;
        block.g1_line_id = m_g1_line_id;
        block.internal_lines = internal_lines;
        block.layer_id = std::max<uint32_t>(1, m_layer_id);
        block.distance = distance;
        block.acceleration = acceleration;
        block.in_start_gcode = m_processing_start_custom_gcode;
        push_block(m, block, safe_speed, feedrate, distance, acceleration);
    }
}

void GCodeProcessor::add_arc_blocks(EMoveType type, float arc_length, float length, double delta_z, double delta_e,
                                    float radius, const Vec3f32 &enter, const Vec3f32 &exit)
{
    for (size_t i = 0; i < TimeModes; ++i) {
        TimeMachine &m = m_time_processor.machines[i];
        if (!m.enabled)
            continue;
        const ETimeMode mode = ETimeMode(i);
        TimeMachine::State &curr = m.curr;
        const float xy_ratio = length > 0.f ? arc_length / length : 0.f;

        float feedrate = delta_e == 0. ? minimum_travel_feedrate(mode, m_feedrate) : minimum_feedrate(mode, m_feedrate);
        if (xy_ratio > 0.f)
            feedrate = std::min(feedrate, std::sqrt(radius * get_acceleration(mode)) / xy_ratio);
        curr.enter_direction = enter;
        curr.exit_direction = exit;

        const double v = feedrate;
        const double xy_speed = v * xy_ratio;
        curr.axis_speed[X] = xy_speed;
        curr.axis_speed[Y] = xy_speed;
        curr.axis_speed[Z] = length > 0.f ? delta_z * v / length : 0.;
        curr.axis_speed[E] = length > 0.f ? delta_e * v / length * m.extrude_factor : 0.;
        feedrate = limit_axis_speeds(curr, feedrate, [&](int a) { return get_axis_max_feedrate(mode, a); });

        const float acceleration = delta_e != 0. ? get_acceleration(mode) : get_travel_acceleration(mode);
        float q = 1.f;
        const float xy_acc = acceleration * xy_ratio;
        if (xy_acc != 0.f)
            for (Axis a : { X, Y }) {
                const float max_acc = get_axis_max_acceleration(mode, a);
                if (max_acc != 0.f && xy_acc > max_acc)
                    q = std::min(q, max_acc / xy_acc);
            }
        const float z_acc = length > 0.f ? float(std::abs(delta_z)) * acceleration / length : 0.f;
        const float max_z_acc = get_axis_max_acceleration(mode, Z);
        if (max_z_acc != 0.f && z_acc > max_z_acc)
            q = std::min(q, max_z_acc / z_acc);

        float safe_speed = feedrate;
        for (size_t a = 0; a < 4; ++a) {
            const float jerk = get_axis_max_jerk(mode, int(a));
            if (curr.abs_axis_speed[a] > jerk)
                safe_speed = std::min(safe_speed, jerk);
        }

        TimeBlock block;
        block.move_type = type;
        block.role = (type != EMoveType::Travel || m_extrusion_role == ExtrusionRole::Custom) ? m_extrusion_role
                                                                                              : ExtrusionRole::Undefined;
        block.g1_line_id = m_g1_line_id;
        block.internal_lines = 0;
        block.layer_id = std::max<uint32_t>(1, m_layer_id);
        block.distance = length;
        block.acceleration = acceleration * q;
        block.in_start_gcode = m_processing_start_custom_gcode;
        push_block(m, block, safe_speed, feedrate, length, acceleration);
    }
}

// ---- queries ----

float GCodeProcessor::get_time(ETimeMode mode) const { return mode < ETimeMode::Count ? machine(mode).time : 0.f; }

float GCodeProcessor::get_prepare_time(ETimeMode mode) const
{
    return mode < ETimeMode::Count ? machine(mode).prepare_time : 0.f;
}

std::string GCodeProcessor::get_time_dhm(ETimeMode mode) const
{
    return mode < ETimeMode::Count ? short_time(get_time_dhms(machine(mode).time)) : std::string("N/A");
}

std::vector<std::pair<CustomGCode::Type, std::pair<float, float>>>
GCodeProcessor::get_custom_gcode_times(ETimeMode mode, bool include_remaining) const
{
    std::vector<std::pair<CustomGCode::Type, std::pair<float, float>>> ret;
    if (mode >= ETimeMode::Count)
        return ret;
    const TimeMachine &m = machine(mode);
    float total = 0.f;
    for (const auto &[type, duration] : m.custom_gcode_time.times) {
        const float remaining = include_remaining ? m.time - total : 0.f;
        ret.push_back({ type, { duration, remaining } });
        total += duration;
    }
    return ret;
}

std::vector<std::pair<EMoveType, float>> GCodeProcessor::get_moves_time(ETimeMode mode) const
{
    std::vector<std::pair<EMoveType, float>> ret;
    if (mode < ETimeMode::Count)
        for (size_t i = 0; i < MoveTypes; ++i)
            if (machine(mode).moves_time[i] > 0.f)
                ret.emplace_back(EMoveType(i), machine(mode).moves_time[i]);
    return ret;
}

std::vector<std::pair<ExtrusionRole, float>> GCodeProcessor::get_roles_time(ETimeMode mode) const
{
    std::vector<std::pair<ExtrusionRole, float>> ret;
    if (mode < ETimeMode::Count)
        for (size_t i = 0; i < Roles; ++i)
            if (machine(mode).roles_time[i] > 0.f)
                ret.emplace_back(ExtrusionRole(i), machine(mode).roles_time[i]);
    return ret;
}

std::vector<float> GCodeProcessor::get_layers_time(ETimeMode mode) const
{
    return mode < ETimeMode::Count ? machine(mode).layers_time : std::vector<float>();
}

void GCodeProcessor::update_estimated_times_stats()
{
    auto fill = [this](ETimeMode mode) {
        PrintEstimatedStatistics::Mode &data = m_result.print_statistics.modes[size_t(mode)];
        data.time = get_time(mode);
        data.prepare_time = get_prepare_time(mode);
        data.custom_gcode_times = get_custom_gcode_times(mode, true);
        data.moves_times = get_moves_time(mode);
        data.roles_times = get_roles_time(mode);
        data.layers_times = get_layers_time(mode);
    };
    fill(ETimeMode::Normal);
    if (machine(ETimeMode::Stealth).enabled)
        fill(ETimeMode::Stealth);
    else
        m_result.print_statistics.modes[size_t(ETimeMode::Stealth)].reset();

    PrintEstimatedStatistics &stats = m_result.print_statistics;
    stats.color_change_volumes = m_used_filaments.color_change_volumes;
    stats.model_volumes = m_used_filaments.model_volumes;
    stats.wipe_tower_volumes = m_used_filaments.wipe_tower_volumes;
    stats.support_volumes = m_used_filaments.support_volumes;
    stats.flush_per_filament = m_used_filaments.flush_per_filament;
    stats.role_usage = m_used_filaments.role_usage;
    stats.total_volumes = m_used_filaments.total_volumes;
}

} // namespace Kerfa

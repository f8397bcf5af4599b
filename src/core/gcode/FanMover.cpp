#include "core/gcode/FanMover.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "core/gcode/GCodeWriter.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/NumberParse.hpp"

namespace Kerfa {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string without_line_end(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// A missing value reads as 0.
float value_or_zero(float v) { return std::isnan(v) ? 0.f : v; }

} // namespace

FanMover::FanMover(const GCodeWriter &writer, float delay, bool relative_e, bool only_overhangs, float kickstart)
    : m_writer(writer)
    , m_delay(delay > 0.f ? std::max(delay, 0.01f) : 0.f)
    , m_relative_e(relative_e)
    , m_only_overhangs(only_overhangs)
    , m_kickstart(kickstart)
{
    m_reader.apply_config(writer.config);
    m_current_kickstart.time = -1.f;
}

float FanMover::get_axis_value(const std::string &line, char letter)
{
    const char pair[3] = {' ', letter, 0};
    const size_t pos = line.find(pair);
    if (pos == std::string::npos)
        return std::numeric_limits<float>::quiet_NaN();
    double v = 0.;
    if (parse_number(std::string_view(line).substr(pos + 2), v) == 0)
        return std::numeric_limits<float>::quiet_NaN();
    return float(v);
}

void FanMover::change_axis_value(std::string &line, char letter, float value, int decimals)
{
    const char pair[3] = {' ', letter, 0};
    const size_t pos = line.find(pair);
    if (pos == std::string::npos)
        return;
    const size_t start = pos + 2;
    size_t stop = start;
    while (stop < line.size() && line[stop] != ' ' && line[stop] != ';')
        ++stop;
    line.replace(start, stop - start, float_to_string_decimal_point(value, decimals));
}

int16_t FanMover::get_fan_speed(const std::string &line, GCodeFlavor flavor)
{
    if (starts_with(line, "M106")) {
        if (flavor == gcfMach3 || flavor == gcfMachinekit)
            return int16_t(value_or_zero(get_axis_value(line, 'P')));
        const float p = get_axis_value(line, 'P');
        if (!std::isnan(p) && p != 1.f)
            return -1; // another fan
        return int16_t(value_or_zero(get_axis_value(line, 'S')));
    }
    if (starts_with(line, "M107") || starts_with(line, "M127"))
        return 0;
    if ((flavor == gcfMakerWare || flavor == gcfSailfish) && starts_with(line, "M126"))
        return int16_t(value_or_zero(get_axis_value(line, 'T')));
    return -1;
}

FanMover::BufferData &FanMover::put_in_buffer(BufferData &&data)
{
    m_buffer_time_size += data.time;
    m_buffer.push_back(std::move(data));
    return m_buffer.back();
}

FanMover::Buffer::iterator FanMover::remove_from_buffer(Buffer::iterator it)
{
    m_buffer_time_size -= it->time;
    return m_buffer.erase(it);
}

void FanMover::remove_slow_fan(int16_t min_speed, float past_sec)
{
    for (auto it = m_buffer.begin(); it != m_buffer.end();) {
        past_sec -= it->time;
        if (it->fan_speed >= 0 && it->fan_speed < min_speed)
            it = remove_from_buffer(it);
        else
            ++it;
        if (past_sec <= 0.f)
            break;
    }
}

// The first `fraction` of a straight move as a line of its own (`first`), and
// what remains of it in `rest` when given.
void FanMover::split_first_part(const BufferData &data, float fraction, BufferData &first, BufferData *rest) const
{
    first = data;
    first.time = fraction * data.time;
    const float starts[3] = {data.x, data.y, data.z};
    const float deltas[3] = {data.dx, data.dy, data.dz};
    static constexpr char letters[3] = {'X', 'Y', 'Z'};
    for (int a = 0; a < 3; ++a)
        if (deltas[a] != 0.f)
            change_axis_value(first.raw, letters[a], starts[a] + fraction * deltas[a], 3);
    if (data.de != 0.f)
        change_axis_value(first.raw, 'E', m_relative_e ? fraction * data.de : data.e + fraction * data.de, 5);
    first.dx = fraction * data.dx;
    first.dy = fraction * data.dy;
    first.dz = fraction * data.dz;
    first.de = fraction * data.de;
    if (rest == nullptr)
        return;
    rest->x += fraction * data.dx;
    rest->y += fraction * data.dy;
    rest->z += fraction * data.dz;
    rest->dx = (1.f - fraction) * data.dx;
    rest->dy = (1.f - fraction) * data.dy;
    rest->dz = (1.f - fraction) * data.dz;
    if (data.de != 0.f) {
        if (m_relative_e)
            change_axis_value(rest->raw, 'E', (1.f - fraction) * data.de, 5);
        else
            rest->e += fraction * data.de;
        rest->de = (1.f - fraction) * data.de;
    }
    rest->time = (1.f - fraction) * data.time;
}

void FanMover::put_in_middle_G1(Buffer::iterator item, float nb_sec, BufferData &&line_to_write)
{
    const float d = item->time;
    m_buffer_time_size += line_to_write.time;
    if (nb_sec > 0.9f * d) {
        m_buffer.insert(std::next(item), std::move(line_to_write));
    } else if (nb_sec < 0.1f * d) {
        m_buffer.insert(item, std::move(line_to_write));
    } else if (starts_with(item->raw, "G1 ")) {
        const float fraction = nb_sec / d;
        BufferData first;
        const BufferData original = *item;
        split_first_part(original, fraction, first, &*item);
        m_buffer.insert(item, std::move(first));
        m_buffer.insert(item, std::move(line_to_write));
    } else {
        m_buffer.insert(item, std::move(line_to_write));
    }
}

void FanMover::print_in_middle_G1(BufferData &line_to_split, float nb_sec, const std::string &line_to_write)
{
    std::string command = line_to_write;
    if (command.empty() || command.back() != '\n')
        command += '\n';
    const float d = line_to_split.time;
    if (nb_sec < 0.1f * d) {
        m_process_output += command;
        write_buffer_data(line_to_split);
    } else if (nb_sec > 0.9f * d) {
        write_buffer_data(line_to_split);
        m_process_output += command;
    } else if (starts_with(line_to_split.raw, "G1 ")) {
        const float fraction = nb_sec / d;
        BufferData first;
        BufferData rest = line_to_split;
        split_first_part(line_to_split, fraction, first, &rest);
        m_process_output += first.raw;
        m_process_output += '\n';
        m_process_output += command;
        m_process_output += rest.raw;
        m_process_output += '\n';
    } else {
        m_process_output += command;
        write_buffer_data(line_to_split);
    }
}

void FanMover::write_buffer_data(const BufferData &data)
{
    const int f = data.fan_speed;
    if (!data.is_kickstart) {
        if (f >= 0) {
            if (f == m_front_buffer_fan_speed)
                return; // the fan already runs at this speed
            m_front_buffer_fan_speed = f;
        }
        m_process_output += data.raw;
        m_process_output += '\n';
    } else if (m_front_buffer_fan_speed > f) {
        m_process_output += m_writer.set_fan(unsigned(std::max(f, 0)));
        m_front_buffer_fan_speed = f;
    } else {
        m_process_output += data.raw;
        m_process_output += '\n';
        if (f >= 0)
            m_front_buffer_fan_speed = f;
    }
}

FanMover::BufferData FanMover::make_data(GCodeReader &reader, const GCodeReader::GCodeLine &line, float time,
                                         int16_t fan_speed) const
{
    BufferData data;
    data.raw = without_line_end(line.raw());
    data.time = time;
    data.fan_speed = fan_speed;
    if (line.has_x()) {
        data.x = reader.x();
        data.dx = line.x() - data.x;
    }
    if (line.has_y()) {
        data.y = reader.y();
        data.dy = line.y() - data.y;
    }
    if (line.has_z()) {
        data.z = reader.z();
        data.dz = line.z() - data.z;
    }
    if (line.has_e()) {
        data.e = reader.e();
        data.de = m_relative_e ? line.e() : line.e() - data.e;
    }
    return data;
}

void FanMover::process_line(GCodeReader &reader, const GCodeReader::GCodeLine &line)
{
    const std::string_view cmd = line.cmd();
    const std::string &raw = line.raw();
    float time = 0.f;
    int16_t fan_speed = -1;
    bool custom_barrier = false;

    if (cmd.size() >= 2) {
        if (line.has_f())
            m_current_speed = line.f() / 60.;
        const char letter = char(std::toupper(static_cast<unsigned char>(cmd[0])));
        if (letter == 'G') {
            double number = -1.;
            if (parse_number(cmd.substr(1), number) > 0 && (number == 0. || number == 1.)) {
                double dist = 0.;
                if (line.has_x())
                    dist += double(line.x() - reader.x()) * (line.x() - reader.x());
                if (line.has_y())
                    dist += double(line.y() - reader.y()) * (line.y() - reader.y());
                if (line.has_z())
                    dist += double(line.z() - reader.z()) * (line.z() - reader.z());
                dist = std::sqrt(dist);
                if (dist > 0. && m_current_speed > 0.)
                    time = float(dist / m_current_speed);
            }
        } else if (letter == 'M') {
            const int16_t raw_speed = get_fan_speed(raw, m_writer.config.gcode_flavor.value);
            if (raw_speed >= 0) {
                const int p = int(double(uint16_t(raw_speed)) * 100. / 255.);
                m_current_kickstart.time = -1.f;
                if (m_is_custom_gcode) {
                    // Keeps its place: nothing before it may move past it.
                    fan_speed = int16_t(p);
                    custom_barrier = true;
                } else if (p <= m_back_buffer_fan_speed) {
                    m_back_buffer_fan_speed = p;
                    fan_speed = int16_t(p);
                } else if (m_delay > 0.f && (!m_only_overhangs || m_current_role == ExtrusionRole::OverhangWall)) {
                    move_speed_up(raw, p);
                    return;
                } else if (m_kickstart > 0.f && m_back_buffer_fan_speed < p - 10) {
                    BufferData full = make_data(reader, line, 0.f, int16_t(p));
                    full.raw = without_line_end(m_writer.set_fan(100));
                    full.is_kickstart = true;
                    full.dx = full.dy = full.dz = full.de = 0.f;
                    put_in_buffer(std::move(full));
                    m_current_kickstart.raw = without_line_end(raw);
                    m_current_kickstart.time = m_kickstart * float(p - m_back_buffer_fan_speed) / 100.f;
                    m_current_kickstart.fan_speed = int16_t(p);
                    m_back_buffer_fan_speed = p;
                    return;
                } else {
                    m_back_buffer_fan_speed = p;
                    fan_speed = int16_t(p);
                }
            }
        }
    } else if (!raw.empty() && raw[0] == ';') {
        if (raw.size() > 10 && starts_with(raw, ";TYPE:"))
            m_current_role = ExtrusionEntity::string_to_role(std::string_view(raw).substr(6));
        else if (raw.size() > 16 && starts_with(raw, "; custom gcode"))
            m_is_custom_gcode = !starts_with(raw, "; custom gcode end");
    }

    // An ordinary line (or a fan command that keeps its place).
    put_in_buffer(make_data(reader, line, time, fan_speed));
    if (time > 0.f && m_current_kickstart.time > 0.f) {
        m_current_kickstart.time -= time;
        // A kick that ends exactly with a move ends there too (not never).
        if (m_current_kickstart.time <= 0.f) {
            BufferData end;
            end.raw = m_current_kickstart.raw;
            end.fan_speed = m_current_kickstart.fan_speed;
            end.is_kickstart = true;
            put_in_middle_G1(std::prev(m_buffer.end()), time + m_current_kickstart.time, std::move(end));
        }
    }
    while (!m_buffer.empty() &&
           (custom_barrier || m_buffer_time_size - m_buffer.front().time > double(m_delay) - 0.0001)) {
        write_buffer_data(m_buffer.front());
        remove_from_buffer(m_buffer.begin());
    }
}

void FanMover::move_speed_up(const std::string &raw, int p)
{
    const std::string line = without_line_end(raw);
    if (m_kickstart > 0.f && m_front_buffer_fan_speed < p) {
        remove_slow_fan(int16_t(p), float(m_buffer_time_size) + 1.f);
        remove_slow_fan(255, m_kickstart);
        const std::string full_speed = m_writer.set_fan(100);
        if (!m_buffer.empty() && m_buffer_time_size - 0.1 * m_buffer.front().time > m_delay) {
            print_in_middle_G1(m_buffer.front(), float(m_buffer_time_size - m_delay), full_speed);
            remove_from_buffer(m_buffer.begin());
        } else
            m_process_output += full_speed;
        // The target speed follows once the kick has lasted long enough.
        float t = m_kickstart * float(p - m_front_buffer_fan_speed) / 100.f;
        for (auto it = m_buffer.begin(); it != m_buffer.end(); ++it) {
            t -= it->time;
            if (t <= 0.f && it->time > 0.f) {
                BufferData end;
                end.raw = line;
                end.fan_speed = int16_t(p);
                end.is_kickstart = true;
                put_in_middle_G1(it, it->time + t, std::move(end));
                break;
            }
        }
        if (t > 0.f) {
            m_current_kickstart.raw = line;
            m_current_kickstart.time = t;
            m_current_kickstart.fan_speed = int16_t(p);
        }
    } else {
        remove_slow_fan(int16_t(p), float(m_buffer_time_size) + 1.f);
        if (!m_buffer.empty() && m_buffer_time_size - 0.1 * m_buffer.front().time > m_delay) {
            print_in_middle_G1(m_buffer.front(), float(m_buffer_time_size - m_delay), line);
            remove_from_buffer(m_buffer.begin());
        } else {
            m_process_output += line;
            m_process_output += '\n';
        }
    }
    m_front_buffer_fan_speed = p;
    m_back_buffer_fan_speed = p;
}

std::string FanMover::process_gcode(const std::string &gcode, bool flush)
{
    m_process_output.clear();
    m_buffer_time_size = 0.;
    for (const BufferData &data : m_buffer)
        m_buffer_time_size += data.time;
    m_reader.parse_buffer(gcode, [this](GCodeReader &reader, const GCodeReader::GCodeLine &line) {
        process_line(reader, line);
    });
    if (flush) {
        while (!m_buffer.empty()) {
            m_process_output += m_buffer.front().raw;
            m_process_output += '\n';
            remove_from_buffer(m_buffer.begin());
        }
    }
    return std::move(m_process_output);
}

} // namespace Kerfa

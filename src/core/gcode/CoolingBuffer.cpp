#include "core/gcode/CoolingBuffer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>

#include <boost/log/trivial.hpp>

#include "core/gcode/CoolingMarkers.hpp"
#include "core/gcode/GCodeWriter.hpp"
#include "core/geometry/primitives/ArcFitter.hpp"
#include "core/utils/NumberParse.hpp"

namespace Kerfa {

namespace {

enum Axis { AxisX = 0, AxisY, AxisZ, AxisE, AxisF, AxisI, AxisJ, AxisCount };

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Per-tool option value, the first element past the list's end, 0 for an empty list.
template<typename Option> double tool_value(const Option &option, unsigned int id)
{
    return option.values.empty() ? 0. : double(option.get_at(id));
}

// The number at the start of `text` (point as separator), 0 when none.
float leading_float(std::string_view text)
{
    double value = 0.;
    return parse_number(text, value) != 0 ? float(value) : 0.f;
}

// Unsigned decimal digits at the start; false without a digit; 0 past 32 bits.
bool leading_unsigned(std::string_view text, unsigned int &out)
{
    size_t i = 0;
    uint64_t value = 0;
    bool overflow = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + unsigned(text[i] - '0');
        if (value > 0xFFFFFFFFull)
            overflow = true, value = 0xFFFFFFFFull + 1;
        ++i;
    }
    if (i == 0)
        return false;
    out = overflow ? 0 : unsigned(value);
    return true;
}

} // namespace

// ---- PerExtruderAdjustments

float PerExtruderAdjustments::elapsed_time_total() const
{
    float time = 0.f;
    for (const CoolingLine &line : lines)
        time += line.time;
    return time;
}

float PerExtruderAdjustments::maximum_time_after_slowdown() const
{
    float time = 0.f;
    for (const CoolingLine &line : lines) {
        if (line.adjustable()) {
            if (line.time_max == CoolingLine::UNLIMITED)
                return CoolingLine::UNLIMITED;
            time += line.time_max;
        } else {
            time += line.time;
        }
    }
    return time;
}

float PerExtruderAdjustments::adjustable_time() const
{
    float time = 0.f;
    for (const CoolingLine &line : lines)
        if (line.adjustable())
            time += line.time;
    return time;
}

void PerExtruderAdjustments::sort_lines_by_decreasing_feedrate()
{
    std::sort(lines.begin(), lines.end(), [](const CoolingLine &a, const CoolingLine &b) {
        const bool adj_a = a.adjustable(), adj_b = b.adjustable();
        return adj_a == adj_b ? a.feedrate > b.feedrate : adj_a;
    });
    n_lines_adjustable = 0;
    while (n_lines_adjustable < lines.size() && lines[n_lines_adjustable].adjustable())
        ++n_lines_adjustable;
    time_non_adjustable = 0.f;
    for (size_t i = n_lines_adjustable; i < lines.size(); ++i)
        time_non_adjustable += lines[i].time;
}

// ---- CoolingBuffer

CoolingBuffer::CoolingBuffer(const PrintConfig &config, const GCodeWriter &writer)
    : m_config(config), m_current_pos(AxisCount, 0.f), m_toolchange_prefix(writer.toolchange_prefix()),
      m_comments(writer.full_gcode_comment())
{
    for (const Extruder &e : writer.extruders()) {
        m_extruder_ids.push_back(e.id());
        m_num_extruders = std::max(m_num_extruders, e.id() + 1);
    }
    reset(writer.get_position());
}

void CoolingBuffer::reset(const Vec3d &position)
{
    m_current_pos.assign(AxisCount, 0.f);
    m_current_pos[AxisX] = float(position.x());
    m_current_pos[AxisY] = float(position.y());
    m_current_pos[AxisZ] = float(position.z());
    m_current_pos[AxisF] = float(m_config.travel_speed.value);
    m_fan_speed = -1;
    m_additional_fan_speed = -1;
    m_current_fan_speed = -1;
}

std::string CoolingBuffer::process_layer(std::string &&gcode, size_t layer_id, bool flush)
{
    if (m_pending_gcode.empty())
        m_pending_gcode = std::move(gcode);
    else
        m_pending_gcode += gcode;
    if (!flush)
        return {};
    std::vector<PerExtruderAdjustments> adjustments = parse_layer_gcode(m_pending_gcode, m_current_pos);
    const float layer_time = calculate_layer_slowdown(adjustments);
    std::string out = apply_layer_cooldown(m_pending_gcode, layer_id, layer_time, adjustments);
    m_pending_gcode.clear();
    return out;
}

std::vector<PerExtruderAdjustments> CoolingBuffer::parse_layer_gcode(const std::string &gcode, std::vector<float> &current_pos) const
{
    std::vector<PerExtruderAdjustments> per_extruder(m_extruder_ids.size());
    std::vector<size_t> map_extruder_to_adjustment(m_num_extruders, 0);
    for (size_t i = 0; i < m_extruder_ids.size(); ++i) {
        PerExtruderAdjustments &adj = per_extruder[i];
        const unsigned int id = m_extruder_ids[i];
        adj.extruder_id = id;
        adj.cooling_slow_down_enabled = tool_value(m_config.slow_down_for_layer_cooling, id) != 0.;
        adj.slow_down_layer_time = float(tool_value(m_config.slow_down_layer_time, id));
        adj.min_print_speed = float(tool_value(m_config.slow_down_min_speed, id));
        adj.dont_slow_down_outer_wall = tool_value(m_config.dont_slow_down_outer_wall, id) != 0.;
        map_extruder_to_adjustment[id] = i;
    }
    if (per_extruder.empty())
        return per_extruder;
    auto adjustment_of = [&](unsigned int id) -> size_t { return id < map_extruder_to_adjustment.size() ? map_extruder_to_adjustment[id] : 0; };

    unsigned int current_extruder = m_current_extruder;
    PerExtruderAdjustments *adjustment = &per_extruder[adjustment_of(current_extruder)];
    const bool relative_e = m_config.use_relative_e_distances.value;
    // Index of the open block in the current extruder's lines; none while negative.
    long long active_speed_modifier = -1;
    bool timing = false;

    std::vector<float> new_pos(AxisCount);
    const std::string_view text(gcode);
    for (size_t line_start = 0; line_start < text.size();) {
        size_t line_end = text.find('\n', line_start);
        line_end = line_end == std::string_view::npos ? text.size() : line_end + 1;
        std::string_view sline = text.substr(line_start, line_end - line_start);
        const size_t this_start = line_start;
        line_start = line_end;
        if (!sline.empty() && sline.back() == '\n')
            sline.remove_suffix(1);

        CoolingLine line(0, this_start, line_end);
        if (starts_with(sline, "G0 "))
            line.type = CoolingLine::TYPE_G0;
        else if (starts_with(sline, "G1 "))
            line.type = CoolingLine::TYPE_G1;
        else if (starts_with(sline, "G92 "))
            line.type = CoolingLine::TYPE_G92;
        else if (starts_with(sline, "G2 "))
            line.type = CoolingLine::TYPE_G2;
        else if (starts_with(sline, "G3 "))
            line.type = CoolingLine::TYPE_G3;

        if (line.type) {
            // A move. Relative E: each line's E is its own step from 0.
            if (relative_e && !(line.type & CoolingLine::TYPE_G92))
                current_pos[AxisE] = 0.f;
            new_pos = current_pos;
            for (size_t c = 3; c < sline.size();) {
                const char ch = sline[c];
                if (ch == ';')
                    break;
                if (ch == ' ' || ch == '\t') {
                    ++c;
                    continue;
                }
                int axis = -1;
                switch (ch) {
                case 'X': axis = AxisX; break;
                case 'Y': axis = AxisY; break;
                case 'Z': axis = AxisZ; break;
                case 'E': axis = AxisE; break;
                case 'F': axis = AxisF; break;
                case 'I': axis = AxisI; break;
                case 'J': axis = AxisJ; break;
                default: break;
                }
                if (axis >= 0) {
                    float value = leading_float(sline.substr(c + 1));
                    if (axis == AxisF) {
                        value /= 60.f;
                        if (!(line.type & CoolingLine::TYPE_G92))
                            line.type |= CoolingLine::TYPE_HAS_F;
                    } else if (axis == AxisI) {
                        value += current_pos[AxisX];
                    } else if (axis == AxisJ) {
                        value += current_pos[AxisY];
                    }
                    new_pos[size_t(axis)] = value;
                }
                while (c < sline.size() && sline[c] != ' ' && sline[c] != '\t')
                    ++c;
            }

            if (contains(sline, CoolingMarkers::ExternalPerimeter))
                line.type |= CoolingLine::TYPE_EXTERNAL_PERIMETER;
            if (contains(sline, CoolingMarkers::Wipe))
                line.type |= CoolingLine::TYPE_WIPE;
            if (contains(sline, CoolingMarkers::ExtrudeSetSpeed)) {
                timing = true;
                if (!(line.type & CoolingLine::TYPE_WIPE) &&
                    !((line.type & CoolingLine::TYPE_EXTERNAL_PERIMETER) && adjustment->dont_slow_down_outer_wall)) {
                    line.type |= CoolingLine::TYPE_ADJUSTABLE;
                    active_speed_modifier = (long long)adjustment->lines.size();
                }
            }

            if (line.type & CoolingLine::TYPE_G92) {
                line.length = line.feedrate = line.time = line.time_max = 0.f;
            } else {
                const float dx = new_pos[AxisX] - current_pos[AxisX];
                const float dy = new_pos[AxisY] - current_pos[AxisY];
                float dxy2 = dx * dx + dy * dy;
                if (line.type & (CoolingLine::TYPE_G2 | CoolingLine::TYPE_G3)) {
                    const float arc = ArcSegment::calc_arc_length(Vec3f32(current_pos[AxisX], current_pos[AxisY], 0.f),
                                                                  Vec3f32(new_pos[AxisX], new_pos[AxisY], 0.f),
                                                                  Vec3f32(new_pos[AxisI], new_pos[AxisJ], 0.f),
                                                                  (line.type & CoolingLine::TYPE_G3) != 0);
                    dxy2 = arc * arc;
                }
                const float dz = new_pos[AxisZ] - current_pos[AxisZ];
                const float dxyz2 = dxy2 + dz * dz;
                if (dxyz2 > 0.f) {
                    line.length = std::sqrt(dxyz2);
                } else {
                    const float de = std::abs(new_pos[AxisE] - current_pos[AxisE]);
                    line.length = de != 0.f ? de : 0.f;
                }
                line.feedrate = new_pos[AxisF];
                // A zero feed rate would give an infinite time; such a line takes none.
                line.time = line.length > 0.f && line.feedrate > 0.f ? line.length / line.feedrate : 0.f;
                line.time_max = line.time;
                if ((line.type & CoolingLine::TYPE_ADJUSTABLE) || active_speed_modifier >= 0) {
                    line.time_max = adjustment->min_print_speed == 0.f
                                        ? CoolingLine::UNLIMITED
                                        : std::max(line.time, line.length / adjustment->min_print_speed);
                }
                if (!timing)
                    line.time = line.time_max = 0.f;
                if (active_speed_modifier >= 0 && size_t(active_speed_modifier) < adjustment->lines.size() &&
                    (line.type & (CoolingLine::TYPE_G1 | CoolingLine::TYPE_G2 | CoolingLine::TYPE_G3))) {
                    // Part of the open block: its time adds to the block line.
                    CoolingLine &block = adjustment->lines[size_t(active_speed_modifier)];
                    block.length += line.length;
                    block.time += line.time;
                    if (block.time_max != CoolingLine::UNLIMITED)
                        block.time_max = line.time_max == CoolingLine::UNLIMITED ? CoolingLine::UNLIMITED
                                                                                 : block.time_max + line.time_max;
                    line.type = 0;
                }
            }
            current_pos = new_pos;
        } else if (starts_with(sline, CoolingMarkers::ExtrudeEnd)) {
            line.type = CoolingLine::TYPE_EXTRUDE_END;
            active_speed_modifier = -1;
        } else if (!m_toolchange_prefix.empty() && starts_with(sline, m_toolchange_prefix)) {
            unsigned int new_extruder = 0;
            if (leading_unsigned(sline.substr(m_toolchange_prefix.size()), new_extruder)) {
                if (new_extruder >= m_num_extruders) {
                    if (m_num_extruders > 1)
                        BOOST_LOG_TRIVIAL(error) << "CoolingBuffer encountered an invalid toolchange, maybe from a custom gcode: "
                                                 << sline;
                } else if (new_extruder != current_extruder) {
                    current_extruder = new_extruder;
                    adjustment = &per_extruder[adjustment_of(current_extruder)];
                    line.type = CoolingLine::TYPE_SET_TOOL;
                }
            }
        } else if (starts_with(sline, CoolingMarkers::OverhangFanStart)) {
            line.type = CoolingLine::TYPE_OVERHANG_FAN_START;
        } else if (starts_with(sline, CoolingMarkers::OverhangFanEnd)) {
            line.type = CoolingLine::TYPE_OVERHANG_FAN_END;
        } else if (starts_with(sline, CoolingMarkers::InternalBridgeFanStart)) {
            line.type = CoolingLine::TYPE_INTERNAL_BRIDGE_FAN_START;
        } else if (starts_with(sline, CoolingMarkers::InternalBridgeFanEnd)) {
            line.type = CoolingLine::TYPE_INTERNAL_BRIDGE_FAN_END;
        } else if (starts_with(sline, CoolingMarkers::SupportInterfaceFanStart)) {
            line.type = CoolingLine::TYPE_SUPPORT_INTERFACE_FAN_START;
        } else if (starts_with(sline, CoolingMarkers::SupportInterfaceFanEnd)) {
            line.type = CoolingLine::TYPE_SUPPORT_INTERFACE_FAN_END;
        } else if (starts_with(sline, "G4 ")) {
            line.type = CoolingLine::TYPE_G4;
            const std::string_view args = sline.substr(3);
            const size_t s = args.find('S');
            if (s != std::string_view::npos) {
                line.time = leading_float(args.substr(s + 1));
            } else if (const size_t p = args.find('P'); p != std::string_view::npos) {
                line.time = leading_float(args.substr(p + 1)) * 0.001f;
            }
            line.time_max = line.time;
            if (!timing)
                line.time = line.time_max = 0.f;
        } else if (starts_with(sline, CoolingMarkers::ForceResumeFanSpeed)) {
            line.type = CoolingLine::TYPE_FORCE_RESUME_FAN;
        }
        if (line.type != 0)
            adjustment->lines.emplace_back(std::move(line));
    }
    return per_extruder;
}

// ---- Slow-down

namespace {

using Range = std::vector<PerExtruderAdjustments *>;

// The feed rate above `min_feedrate` at which lowering every faster counted
// line adds `time_stretch` seconds; counted: each member's adjustable lines.
float new_feedrate_to_reach_time_stretch(const Range &range, float min_feedrate, float time_stretch, size_t max_iter = 20)
{
    if (max_iter == 0)
        return min_feedrate;
    if (range.empty())
        return time_stretch < 0.f ? min_feedrate : 0.f;
    float new_feedrate = min_feedrate;
    for (size_t iter = 0; iter < max_iter; ++iter) {
        double nomin = 0., denom = time_stretch;
        for (const PerExtruderAdjustments *adj : range)
            for (size_t i = 0; i < adj->n_lines_adjustable; ++i) {
                const CoolingLine &line = adj->lines[i];
                if (line.feedrate > min_feedrate) {
                    nomin += double(line.time) * line.feedrate;
                    denom += line.time;
                }
            }
        // Nothing left to lower (or a stretch that cannot be reached).
        if (denom <= 0.)
            return min_feedrate;
        new_feedrate = float(nomin / denom);
        if (double(min_feedrate) + 0.0001 > double(new_feedrate))
            return new_feedrate;
        bool again = false;
        for (const PerExtruderAdjustments *adj : range)
            for (size_t i = 0; i < adj->n_lines_adjustable && !again; ++i) {
                const float f = adj->lines[i].feedrate;
                again = f > min_feedrate && f < new_feedrate;
            }
        if (!again)
            return new_feedrate;
        min_feedrate = new_feedrate;
    }
    return new_feedrate;
}

// Lowers the fastest blocks of the range first, each member never below its
// minimum speed, until `time_stretch` seconds are added.
void slow_down_non_proportional(const Range &range, float time_stretch)
{
    Range by_min_speed = range;
    float feedrate = 0.f;
    for (PerExtruderAdjustments *adj : by_min_speed) {
        adj->idx_line_begin = adj->idx_line_end = 0;
        if (adj->n_lines_adjustable > 0)
            feedrate = std::max(feedrate, adj->lines.front().feedrate);
    }
    std::sort(by_min_speed.begin(), by_min_speed.end(),
              [](const PerExtruderAdjustments *a, const PerExtruderAdjustments *b) { return a->min_print_speed > b->min_print_speed; });

    for (;;) {
        for (PerExtruderAdjustments *adj : by_min_speed) {
            while (adj->idx_line_end < adj->n_lines_adjustable &&
                   double(adj->lines[adj->idx_line_end].feedrate) > double(feedrate) - 0.0001)
                ++adj->idx_line_end;
        }
        float feedrate_next = 0.f;
        for (const PerExtruderAdjustments *adj : by_min_speed)
            if (adj->idx_line_end < adj->n_lines_adjustable)
                feedrate_next = std::max(feedrate_next, adj->lines[adj->idx_line_end].feedrate);

        bool done = false;
        for (size_t first = 0; first < by_min_speed.size() && !done;) {
            PerExtruderAdjustments &m = *by_min_speed[first];
            size_t group_end = first + 1;
            while (group_end < by_min_speed.size() &&
                   double(by_min_speed[group_end]->min_print_speed) > double(m.min_print_speed) - 0.0001)
                ++group_end;
            const Range rest(by_min_speed.begin() + long(first), by_min_speed.end());
            if (m.min_print_speed == 0.f) {
                // No lower limit: stretch every adjustable line by one factor.
                float adjustable = 0.f;
                for (const PerExtruderAdjustments *adj : rest)
                    adjustable += adj->adjustable_time();
                if (adjustable > 0.f) {
                    const float rate = (adjustable + time_stretch) / adjustable;
                    for (PerExtruderAdjustments *adj : rest) {
                        for (CoolingLine &line : adj->lines)
                            if (line.adjustable()) {
                                line.slowdown = true;
                                line.time = std::min(line.time * rate, line.time_max);
                                line.feedrate = line.length / line.time;
                            }
                        adj->time_total = adj->elapsed_time_total();
                    }
                }
                done = true;
                break;
            }
            float limit = std::max(feedrate_next, m.min_print_speed);
            float gain = 0.f;
            for (const PerExtruderAdjustments *adj : rest)
                for (size_t i = 0; i < adj->n_lines_adjustable; ++i) {
                    const CoolingLine &line = adj->lines[i];
                    if (line.feedrate > limit)
                        gain += line.time * (line.feedrate / limit - 1.f);
                }
            if (gain >= time_stretch) {
                limit = new_feedrate_to_reach_time_stretch(rest, limit, time_stretch);
                done = true;
            } else {
                time_stretch -= gain;
            }
            for (PerExtruderAdjustments *adj : rest) {
                float total = 0.f;
                for (size_t i = 0; i < adj->n_lines_adjustable; ++i) {
                    CoolingLine &line = adj->lines[i];
                    if (line.feedrate > limit) {
                        line.time *= std::max(1.f, line.feedrate / limit);
                        line.feedrate = limit;
                        line.slowdown = true;
                    }
                    total += line.time;
                }
                adj->time_total = total;
            }
            first = group_end;
        }
        if (done || feedrate_next == 0.f)
            break;
        for (PerExtruderAdjustments *adj : by_min_speed)
            adj->idx_line_begin = adj->idx_line_end;
        feedrate = feedrate_next;
    }
}

} // namespace

float CoolingBuffer::calculate_layer_slowdown(std::vector<PerExtruderAdjustments> &per_extruder_adjustments)
{
    Range slowed;
    float elapsed_time_total0 = 0.f;
    for (PerExtruderAdjustments &adj : per_extruder_adjustments) {
        if (adj.lines.empty()) {
            adj.time_total = adj.time_maximum = 0.f;
            continue;
        }
        adj.time_total = adj.elapsed_time_total();
        adj.time_maximum = adj.maximum_time_after_slowdown();
        if (adj.cooling_slow_down_enabled) {
            slowed.push_back(&adj);
            adj.sort_lines_by_decreasing_feedrate();
        } else {
            elapsed_time_total0 += adj.elapsed_time_total();
        }
    }
    std::sort(slowed.begin(), slowed.end(),
              [](const PerExtruderAdjustments *a, const PerExtruderAdjustments *b) { return a->slow_down_layer_time < b->slow_down_layer_time; });

    for (size_t cur = 0; cur < slowed.size(); ++cur) {
        float total = elapsed_time_total0;
        for (size_t i = cur; i < slowed.size(); ++i)
            total += slowed[i]->time_total;
        const float goal = slowed[cur]->slow_down_layer_time * 1.001f;
        if (!(total > goal)) {
            float max_time = elapsed_time_total0;
            bool unlimited = false;
            for (size_t i = cur; i < slowed.size(); ++i) {
                if (slowed[i]->time_maximum == CoolingLine::UNLIMITED)
                    unlimited = true;
                else
                    max_time += slowed[i]->time_maximum;
            }
            const Range rest(slowed.begin() + long(cur), slowed.end());
            if (unlimited || max_time > goal) {
                slow_down_non_proportional(rest, goal - total);
            } else {
                // Even the slowest allowed speed stays below the goal.
                for (PerExtruderAdjustments *adj : rest) {
                    for (CoolingLine &line : adj->lines)
                        if (line.adjustable()) {
                            line.slowdown = true;
                            line.time = line.time_max;
                            line.feedrate = line.time > 0.f ? line.length / line.time : line.feedrate;
                        }
                    adj->time_total = adj->elapsed_time_total();
                }
            }
        }
        elapsed_time_total0 += slowed[cur]->elapsed_time_total();
    }
    return elapsed_time_total0;
}

// ---- Fans and text rewrite

std::string CoolingBuffer::apply_layer_cooldown(const std::string &gcode, size_t layer_id, float layer_time,
                                                std::vector<PerExtruderAdjustments> &per_extruder_adjustments)
{
    std::vector<const CoolingLine *> lines;
    {
        size_t count = 0;
        for (const PerExtruderAdjustments &adj : per_extruder_adjustments)
            count += adj.lines.size();
        lines.reserve(count);
        for (const PerExtruderAdjustments &adj : per_extruder_adjustments)
            for (const CoolingLine &line : adj.lines)
                lines.push_back(&line);
        std::sort(lines.begin(), lines.end(), [](const CoolingLine *a, const CoolingLine *b) { return a->line_start < b->line_start; });
    }

    std::string out;
    out.reserve(gcode.size() * 2);
    int overhang_fan_speed = 0, bridge_fan_speed = 0, interface_fan_speed = 0;
    bool overhang_fan_control = false, bridge_fan_control = false, interface_fan_control = false;
    const GCodeFlavor flavor = m_config.gcode_flavor.value;
    const bool aux_fan = m_config.auxiliary_fan.value;

    auto write_fan = [&](int speed) { out += GCodeWriter::set_fan(flavor, unsigned(std::max(speed, 0)), m_comments); };
    auto write_aux_fan = [&](int speed) { out += GCodeWriter::set_additional_fan(unsigned(std::max(speed, 0)), m_comments); };

    auto change_extruder_set_fan = [&]() {
        const unsigned int id = m_current_extruder;
        const auto &c = m_config;
        float fan_speed_new = tool_value(c.reduce_fan_stop_start_freq, id) != 0. ? float(tool_value(c.fan_min_speed, id)) : 0.f;
        int additional_fan_speed_new = int(tool_value(c.additional_cooling_fan_speed, id));
        int close_fan_the_first_x_layers = int(tool_value(c.close_fan_the_first_x_layers, id));
        const int full_fan_speed_layer = int(tool_value(c.full_fan_speed_layer, id));
        if (full_fan_speed_layer > 0 && close_fan_the_first_x_layers < 1)
            close_fan_the_first_x_layers = 1;
        if (int64_t(layer_id) < close_fan_the_first_x_layers) {
            fan_speed_new = 0.f;
            additional_fan_speed_new = 0;
            overhang_fan_control = bridge_fan_control = interface_fan_control = false;
            overhang_fan_speed = bridge_fan_speed = interface_fan_speed = 0;
        } else {
            const float slow_down_layer_time = float(tool_value(c.slow_down_layer_time, id));
            const float fan_cooling_layer_time = float(tool_value(c.fan_cooling_layer_time, id));
            const double fan_min_speed = tool_value(c.fan_min_speed, id);
            const double fan_max_speed = tool_value(c.fan_max_speed, id);
            if (layer_time < slow_down_layer_time) {
                fan_speed_new = float(fan_max_speed);
            } else if (layer_time < fan_cooling_layer_time) {
                const float t = (layer_time - slow_down_layer_time) / (fan_cooling_layer_time - slow_down_layer_time);
                fan_speed_new = float(std::floor(t * fan_min_speed + (1. - t) * fan_max_speed));
            }
            overhang_fan_speed = int(tool_value(c.overhang_fan_speed, id));
            if (int64_t(layer_id) + 1 < full_fan_speed_layer) {
                const float factor = float(int64_t(layer_id) + 1 - close_fan_the_first_x_layers) /
                                     float(full_fan_speed_layer - close_fan_the_first_x_layers);
                fan_speed_new = float(std::clamp(int(fan_speed_new * factor + 0.5f), 0, 255));
                overhang_fan_speed = std::clamp(int(float(overhang_fan_speed) * factor + 0.5f), 0, 255);
            }
            interface_fan_speed = int(tool_value(c.support_material_interface_fan_speed, id));
            interface_fan_control = interface_fan_speed >= 0;
            overhang_fan_control = fan_speed_new < float(overhang_fan_speed);
            bridge_fan_speed = int(tool_value(c.internal_bridge_fan_speed, id));
            bridge_fan_control = bridge_fan_speed >= 0;
            if (bridge_fan_speed < 0) {
                bridge_fan_speed = overhang_fan_speed;
                bridge_fan_control = overhang_fan_control;
            }
        }
        if (fan_speed_new != float(m_fan_speed)) {
            m_fan_speed = int(fan_speed_new);
            m_current_fan_speed = m_fan_speed;
            write_fan(m_fan_speed);
        }
        if (additional_fan_speed_new != m_additional_fan_speed) {
            m_additional_fan_speed = additional_fan_speed_new;
            if (aux_fan)
                write_aux_fan(m_additional_fan_speed);
        }
    };

    enum Special { Overhang = 0, Bridge, Interface, Resume, SpecialCount };
    bool active[SpecialCount] = {false, false, false, false};
    auto reevaluate = [&]() {
        if (active[Overhang]) {
            write_fan(overhang_fan_speed);
            m_current_fan_speed = overhang_fan_speed;
        } else if (active[Bridge]) {
            write_fan(bridge_fan_speed);
            m_current_fan_speed = bridge_fan_speed;
        } else if (active[Interface]) {
            write_fan(interface_fan_speed);
            m_current_fan_speed = interface_fan_speed;
        } else if (active[Resume] && m_current_fan_speed != -1) {
            write_fan(m_current_fan_speed);
            active[Resume] = false;
        } else {
            write_fan(m_fan_speed);
            m_current_fan_speed = m_fan_speed;
        }
    };

    change_extruder_set_fan();
    int new_feedrate_current = 0;
    const char *const text = gcode.c_str();
    size_t pos = 0;
    for (const CoolingLine *line : lines) {
        const std::string_view sline(text + line->line_start, line->line_end - line->line_start);
        out.append(text + pos, line->line_start - pos);
        pos = line->line_end;
        const uint64_t type = line->type;
        if (type & CoolingLine::TYPE_SET_TOOL) {
            unsigned int new_extruder = 0;
            if (leading_unsigned(sline.substr(m_toolchange_prefix.size()), new_extruder) && new_extruder != m_current_extruder) {
                m_current_extruder = new_extruder;
                change_extruder_set_fan();
            }
            out += sline;
        } else if (type & CoolingLine::TYPE_OVERHANG_FAN_START) {
            if (overhang_fan_control && !active[Overhang]) {
                active[Overhang] = true;
                reevaluate();
            }
        } else if (type & CoolingLine::TYPE_OVERHANG_FAN_END) {
            if (overhang_fan_control)
                active[Overhang] = false;
            reevaluate();
        } else if (type & CoolingLine::TYPE_INTERNAL_BRIDGE_FAN_START) {
            if (bridge_fan_control && !active[Bridge]) {
                active[Bridge] = true;
                reevaluate();
            }
        } else if (type & CoolingLine::TYPE_INTERNAL_BRIDGE_FAN_END) {
            if (bridge_fan_control)
                active[Bridge] = false;
            reevaluate();
        } else if (type & CoolingLine::TYPE_SUPPORT_INTERFACE_FAN_START) {
            if (interface_fan_control && !active[Interface]) {
                active[Interface] = true;
                reevaluate();
            }
        } else if ((type & CoolingLine::TYPE_SUPPORT_INTERFACE_FAN_END) && active[Interface]) {
            if (interface_fan_control)
                active[Interface] = false;
            reevaluate();
        } else if (type & CoolingLine::TYPE_FORCE_RESUME_FAN) {
            bool resumed = false;
            if (m_fan_speed != -1 && !active[Overhang] && !active[Bridge] && !active[Interface] && !active[Resume]) {
                active[Resume] = true;
                resumed = true;
            }
            if (m_additional_fan_speed != -1 && aux_fan)
                write_aux_fan(m_additional_fan_speed);
            if (resumed)
                reevaluate();
        } else if (type & CoolingLine::TYPE_EXTRUDE_END) {
            // Dropped.
        } else if (type & (CoolingLine::TYPE_ADJUSTABLE | CoolingLine::TYPE_EXTERNAL_PERIMETER | CoolingLine::TYPE_HAS_F |
                           CoolingLine::TYPE_WIPE)) {
            const bool marked = (type & (CoolingLine::TYPE_ADJUSTABLE | CoolingLine::TYPE_EXTERNAL_PERIMETER | CoolingLine::TYPE_WIPE)) != 0;
            const size_t semi = sline.find(';');
            const size_t code_end = semi == std::string_view::npos ? sline.size() : semi;
            const std::string_view code = sline.substr(0, code_end);
            size_t fpos = code.size() > 2 ? code.find(" F", 2) : std::string_view::npos;
            if (fpos == std::string_view::npos) {
                // No F word behind a blank: nothing to rewrite.
                out += code;
            } else {
                const size_t value_begin = fpos + 2;
                size_t value_end = value_begin;
                while (value_end < code.size() && code[value_end] != ' ' && code[value_end] != '\n')
                    ++value_end;
                int new_feedrate = 0;
                if (line->slowdown) {
                    new_feedrate = int(std::floor(double(line->feedrate) * 60. + 0.5));
                } else {
                    size_t i = value_begin;
                    while (i < value_end && code[i] >= '0' && code[i] <= '9')
                        new_feedrate = new_feedrate * 10 + (code[i++] - '0');
                }
                if (new_feedrate == new_feedrate_current) {
                    if (marked || line->length == 0.f)
                        continue; // the whole line, comment included, goes
                    std::string_view before = code.substr(0, fpos);
                    while (!before.empty() && (before.back() == ' ' || before.back() == '\t'))
                        before.remove_suffix(1);
                    if (before != "G0" && before != "G1")
                        out += before;
                    out += code.substr(value_end);
                } else if (line->slowdown) {
                    out += code.substr(0, value_begin);
                    out += std::to_string(new_feedrate);
                    out += code.substr(value_end);
                    new_feedrate_current = new_feedrate;
                } else {
                    out += code;
                    new_feedrate_current = new_feedrate;
                }
            }
            if (semi != std::string_view::npos) {
                std::string comment(sline.substr(semi));
                if (marked) {
                    auto erase_all = [&comment](std::string_view marker) {
                        for (size_t at; (at = comment.find(marker)) != std::string::npos;)
                            comment.erase(at, marker.size());
                    };
                    erase_all(CoolingMarkers::ExtrudeSetSpeed);
                    if (type & CoolingLine::TYPE_EXTERNAL_PERIMETER)
                        erase_all(CoolingMarkers::ExternalPerimeter);
                    if (type & CoolingLine::TYPE_WIPE)
                        erase_all(CoolingMarkers::Wipe);
                }
                out += comment;
            }
        } else {
            out += sline;
        }
    }
    out.append(text + pos, gcode.size() - pos);
    return out;
}

} // namespace Kerfa

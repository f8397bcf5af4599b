#include "core/gcode/PressureEqualizer.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Exception.hpp"
#include "core/gcode/CoolingMarkers.hpp"
#include "core/gcode/GCodeFormatter.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/utils/NumberParse.hpp"

namespace Kerfa {

namespace {

constexpr std::string_view EXTRUSION_ROLE_TAG = ";_EXTRUSION_ROLE:";
constexpr std::string_view EXTRUDE_SET_SPEED_TAG = ";_EXTRUDE_SET_SPEED";
constexpr std::string_view EXTRUDE_END_TAG = ";_EXTRUDE_END";
constexpr std::string_view EXTERNAL_PERIMETER_TAG = ";_EXTERNAL_PERIMETER";
constexpr size_t MAX_LOOK_BACK = 128;
// Extrusion runs separated by less travel than this are limited as one.
constexpr float MAX_JOIN_TRAVEL = 3.f;
constexpr float NO_RATE = std::numeric_limits<float>::max();

constexpr uint8_t role_number(ExtrusionRole role) { return uint8_t(role); }

inline bool is_ws(char c) { return c == ' ' || c == '\t'; }
inline bool is_eol(char c) { return c == 0 || c == '\r' || c == '\n'; }
inline bool is_word_end(char c) { return is_ws(c) || is_eol(c) || c == ';'; }

[[noreturn]] void parse_error() { throw RuntimeError("PressureEqualizer: Error parsing a float"); }

// The number after an axis letter; a letter directly followed by a word end reads 0.
float parse_axis_value(const char *&c, const char *end)
{
    double v = 0.;
    const size_t used = parse_number(std::string_view(c, size_t(end - c)), v);
    const char next = c + used < end ? c[used] : 0;
    if (!is_word_end(next))
        parse_error();
    c += used;
    return float(v);
}

} // namespace

float PressureEqualizer::GCodeLine::dist_xyz() const
{
    const float dx = pos_end[0] - pos_start[0];
    const float dy = pos_end[1] - pos_start[1];
    const float dz = pos_end[2] - pos_start[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float PressureEqualizer::GCodeLine::dist_xy() const
{
    const float dx = pos_end[0] - pos_start[0];
    const float dy = pos_end[1] - pos_start[1];
    return std::sqrt(dx * dx + dy * dy);
}

float PressureEqualizer::GCodeLine::volumetric_correction_avg() const
{
    const float avg = 0.5f * (volumetric_extrusion_rate_start + volumetric_extrusion_rate_end) / volumetric_extrusion_rate;
    return std::max(avg, 0.05f);
}

PressureEqualizer::PressureEqualizer(const GCodeConfig &config)
{
    for (double d : config.filament_diameter.values)
        m_filament_crossections.push_back(float(0.25 * M_PI * d * d));
    const double slope = config.max_volumetric_extrusion_rate_slope.value;
    const float per_min2 = float(slope * 60. * 60.);
    for (Slope &s : m_max_volumetric_extrusion_rate_slopes)
        s.positive = s.negative = per_min2;
    m_max_volumetric_extrusion_rate_slopes[role_number(ExtrusionRole::Ironing)] = Slope{};
    if (slope > 0) {
        m_max_segment_length = float(config.max_volumetric_extrusion_rate_slope_segment_length.value);
        // A length of 0 would cut every changed move into endless pieces: take
        // the shortest length the option is meant for.
        if (!(m_max_segment_length > 0.f))
            m_max_segment_length = 0.5f;
    }
    m_outer_wall_only = config.extrusion_rate_smoothing_external_perimeter_only.value;
    m_use_relative_e_distances = config.use_relative_e_distances.value;
}

LayerResult PressureEqualizer::process_layer(LayerResult &&input)
{
    const size_t held_lines = m_gcode_lines.size();
    const bool had_layer = !m_layer_results.empty();
    if (!input.is_nop) {
        // The lines point into the text: it stays here until they are written.
        m_texts.push_back(std::move(input.gcode));
        input.gcode.clear();
        float saved_pos[5];
        std::copy(std::begin(m_current_pos), std::end(m_current_pos), saved_pos);
        const size_t saved_extruder = m_current_extruder;
        const uint8_t saved_role = m_current_extrusion_role;
        const bool saved_speed_block = m_inside_speed_block;
        try {
            process_layer_text(m_texts.back());
        } catch (...) {
            // A layer that cannot be read leaves nothing of itself behind.
            m_gcode_lines.resize(held_lines);
            m_texts.pop_back();
            std::copy(std::begin(saved_pos), std::end(saved_pos), m_current_pos);
            m_current_extruder = saved_extruder;
            m_current_extrusion_role = saved_role;
            m_inside_speed_block = saved_speed_block;
            throw;
        }
        m_layer_results.push_back(std::move(input));
    }
    if (!had_layer)
        return LayerResult::make_nop_layer_result();

    LayerResult out = std::move(m_layer_results.front());
    m_layer_results.pop_front();
    m_output.clear();
    m_output.reserve(m_texts.front().size() + m_texts.front().size() / 8);
    m_output_last_line_start = 0;
    for (size_t i = 0; i < held_lines; ++i)
        output_gcode_line(i);
    m_gcode_lines.erase(m_gcode_lines.begin(), m_gcode_lines.begin() + ptrdiff_t(held_lines));
    m_texts.pop_front();
    out.gcode = std::move(m_output);
    m_output.clear();
    return out;
}

void PressureEqualizer::process_layer_text(const std::string &gcode)
{
    const char *p = gcode.data();
    const char *const end = p + gcode.size();
    while (p < end) {
        const char *eol = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *line_end = eol != nullptr ? eol : end;
        GCodeLine line;
        if (process_line(p, line_end, line))
            m_gcode_lines.push_back(line);
        p = eol != nullptr ? eol + 1 : end;
    }

    // Limit each run of extrusions, with at most MAX_LOOK_BACK records behind each end point.
    const size_t n = m_gcode_lines.size();
    size_t i = 0;
    while (i < n) {
        while (i < n && !m_gcode_lines[i].extruding())
            ++i;
        if (i == n)
            break;
        const size_t run_start = i;
        size_t run_end = i;
        for (;;) {
            while (i < n && m_gcode_lines[i].extruding())
                ++i;
            run_end = i - 1;
            float travel = 0.f;
            size_t j = i;
            while (j < n && !m_gcode_lines[j].extruding()) {
                travel += m_gcode_lines[j].dist_xy();
                if (travel > MAX_JOIN_TRAVEL)
                    break;
                ++j;
            }
            if (j < n && m_gcode_lines[j].extruding()) {
                i = j;
                continue;
            }
            break;
        }
        for (size_t k = run_start; k < run_end; ++k)
            adjust_volumetric_rate(std::max(run_start, k > MAX_LOOK_BACK ? k - MAX_LOOK_BACK : size_t(0)), k);
        i = run_end + 1;
    }
}

bool PressureEqualizer::process_line(const char *line, const char *line_end, GCodeLine &out)
{
    const std::string_view text(line, size_t(line_end - line));
    if (text.substr(0, EXTRUSION_ROLE_TAG.size()) == EXTRUSION_ROLE_TAG) {
        double role = 0.;
        parse_number(text.substr(EXTRUSION_ROLE_TAG.size()), role);
        m_current_extrusion_role = uint8_t(std::clamp(int(role), 0, int(NUM_ROLES) - 1));
        return false;
    }

    out = GCodeLine{};
    out.raw = text;
    std::copy(std::begin(m_current_pos), std::end(m_current_pos), out.pos_start);
    std::copy(std::begin(m_current_pos), std::end(m_current_pos), out.pos_end);
    out.extrusion_role = m_current_extrusion_role;

    // Both markers start with ';': look only from the first one on.
    if (const size_t semicolon = text.find(';'); semicolon != std::string_view::npos) {
        const std::string_view tail = text.substr(semicolon);
        if (tail.find(EXTRUDE_SET_SPEED_TAG) != std::string_view::npos)
            m_inside_speed_block = true;
        else if (tail.find(EXTRUDE_END_TAG) != std::string_view::npos)
            m_inside_speed_block = false;
    }

    if (text.empty())
        return true;
    const char *c = line;
    const char letter = char(std::toupper(static_cast<unsigned char>(*c)));
    if (letter != 'G' && letter != 'T')
        return true;
    ++c;
    double number = 0.;
    const size_t used = parse_number(std::string_view(c, size_t(line_end - c)), number);
    if (used == 0 || !is_word_end(c + used < line_end ? c[used] : 0))
        return true;
    c += used;
    const int code = int(number);

    if (letter == 'T') {
        if (code >= 0 && size_t(code) != m_current_extruder)
            m_current_extruder = size_t(code);
        return true;
    }

    auto axis_index = [](char l) -> int {
        switch (std::toupper(static_cast<unsigned char>(l))) {
        case 'X': return 0;
        case 'Y': return 1;
        case 'Z': return 2;
        case 'E': return 3;
        case 'F': return 4;
        default: return -1;
        }
    };

    if (number == 0. || number == 1.) {
        out.adjustable_flow = m_inside_speed_block;
        float new_pos[5];
        std::copy(std::begin(m_current_pos), std::end(m_current_pos), new_pos);
        while (c < line_end && *c != ';') {
            while (c < line_end && is_ws(*c))
                ++c;
            if (c >= line_end || *c == ';' || is_eol(*c))
                break;
            const int axis = axis_index(*c);
            ++c;
            if (axis >= 0) {
                float v = parse_axis_value(c, line_end);
                if (axis == 3 && m_use_relative_e_distances)
                    v += m_current_pos[3];
                new_pos[axis] = v;
                out.pos_provided[axis] = true;
            } else
                while (c < line_end && !is_word_end(*c))
                    ++c;
        }
        if (out.pos_provided[3] && new_pos[3] > m_current_pos[3] &&
            (new_pos[0] != m_current_pos[0] || new_pos[1] != m_current_pos[1] || new_pos[2] != m_current_pos[2])) {
            const float dx = new_pos[0] - m_current_pos[0];
            const float dy = new_pos[1] - m_current_pos[1];
            const float dz = new_pos[2] - m_current_pos[2];
            const float de = new_pos[3] - m_current_pos[3];
            const float crossection = m_filament_crossections.empty()
                                          ? 0.f
                                          : m_filament_crossections[std::min(m_current_extruder, m_filament_crossections.size() - 1)];
            const float rate = crossection * new_pos[4] * std::sqrt(de * de / (dx * dx + dy * dy + dz * dz));
            out.volumetric_extrusion_rate = out.volumetric_extrusion_rate_start = out.volumetric_extrusion_rate_end = rate;
        }
        std::copy(std::begin(new_pos), std::end(new_pos), m_current_pos);
    } else if (number == 92.) {
        while (c < line_end && *c != ';') {
            while (c < line_end && is_ws(*c))
                ++c;
            if (c >= line_end || *c == ';' || is_eol(*c))
                break;
            const int axis = axis_index(*c);
            ++c;
            if (axis >= 0 && axis < 4)
                m_current_pos[axis] = parse_axis_value(c, line_end);
            else
                while (c < line_end && !is_word_end(*c))
                    ++c;
        }
    }
    std::copy(std::begin(m_current_pos), std::end(m_current_pos), out.pos_end);
    out.length = out.dist_xyz();
    return true;
}

void PressureEqualizer::adjust_volumetric_rate(size_t first, size_t last)
{
    if (last < first + 2)
        return;
    std::vector<GCodeLine> &lines = m_gcode_lines;
    if (!lines[last].extruding())
        return;
    const uint8_t ironing = role_number(ExtrusionRole::Ironing);
    const uint8_t bridge = role_number(ExtrusionRole::Bridge);
    auto never_slowed = [&](uint8_t role) {
        return role == ironing || role == bridge ||
               (m_outer_wall_only && role != role_number(ExtrusionRole::OuterWall) &&
                role != role_number(ExtrusionRole::OverhangWall));
    };

    // The limits run per role, but only the role of the move the pass starts
    // from ever gets a rate: every other role stays unset all along.
    // Backward: lower each predecessor so that the rate can fall to its successor's.
    size_t i = last;
    {
        const size_t r = lines[last].extrusion_role;
        const float slope = m_max_volumetric_extrusion_rate_slopes[r].negative;
        float rate = lines[last].volumetric_extrusion_rate_start;
        for (;;) {
            size_t prev_idx = i - 1;
            while (!lines[prev_idx].extruding() && prev_idx != first)
                --prev_idx;
            if (!lines[prev_idx].extruding())
                break;
            const GCodeLine &line = lines[i];
            GCodeLine &prev = lines[prev_idx];
            if (line.extrusion_role != ironing && r != 0 && slope != 0.f && rate != NO_RATE) {
                const float rate_succ = (line.volumetric_extrusion_rate_start < rate && r == prev.extrusion_role)
                                            ? line.volumetric_extrusion_rate_start
                                            : rate;
                if (prev.adjustable_flow) {
                    float rate_end;
                    if (never_slowed(prev.extrusion_role))
                        rate_end = prev.volumetric_extrusion_rate_end;
                    else if (prev.volumetric_extrusion_rate_end > rate_succ) {
                        rate_end = prev.volumetric_extrusion_rate_end = rate_succ;
                        prev.max_volumetric_extrusion_rate_slope_negative = slope;
                        prev.modified = true;
                    } else
                        rate_end = r == prev.extrusion_role ? prev.volumetric_extrusion_rate_end : rate_succ;
                    const float rate_start = std::sqrt(rate_end * rate_end + 2.f * slope * prev.volumetric_extrusion_rate *
                                                                                 prev.length / prev.feedrate());
                    if (rate_start < prev.volumetric_extrusion_rate_start) {
                        prev.volumetric_extrusion_rate_start = rate_start;
                        prev.max_volumetric_extrusion_rate_slope_negative = slope;
                        prev.modified = true;
                    }
                }
                if (prev.extrusion_role != ironing)
                    rate = prev.volumetric_extrusion_rate_start;
            }
            i = prev_idx;
            if (i == first)
                break;
        }
    }

    // Forward: lower each successor so that the rate can rise from its predecessor's.
    const size_t r = lines[i].extrusion_role;
    const float slope = m_max_volumetric_extrusion_rate_slopes[r].positive;
    float rate = lines[i].volumetric_extrusion_rate_end;
    for (;;) {
        size_t next_idx = i + 1;
        while (!lines[next_idx].extruding() && next_idx != last)
            ++next_idx;
        if (!lines[next_idx].extruding())
            break;
        const GCodeLine &line = lines[i];
        GCodeLine &next = lines[next_idx];
        if (line.extrusion_role != ironing && r != 0 && slope != 0.f && rate != NO_RATE) {
            const float rate_prec = (line.volumetric_extrusion_rate_end < rate && r == next.extrusion_role)
                                        ? line.volumetric_extrusion_rate_end
                                        : rate;
            if (next.adjustable_flow) {
                float rate_start;
                if (never_slowed(next.extrusion_role))
                    rate_start = next.volumetric_extrusion_rate_start;
                else if (next.volumetric_extrusion_rate_start > rate_prec) {
                    rate_start = next.volumetric_extrusion_rate_start = rate_prec;
                    next.max_volumetric_extrusion_rate_slope_positive = slope;
                    next.modified = true;
                } else
                    rate_start = r == next.extrusion_role ? next.volumetric_extrusion_rate_start : rate_prec;
                const float rate_end = std::sqrt(rate_start * rate_start + 2.f * slope * next.volumetric_extrusion_rate *
                                                                               next.length / next.feedrate());
                if (rate_end < next.volumetric_extrusion_rate_end) {
                    next.volumetric_extrusion_rate_end = rate_end;
                    next.max_volumetric_extrusion_rate_slope_positive = slope;
                    next.modified = true;
                }
            }
            if (next.extrusion_role != ironing)
                rate = next.volumetric_extrusion_rate_end;
        }
        i = next_idx;
        if (i == last)
            break;
    }
}

void PressureEqualizer::push_to_output(const char *text, size_t len, bool add_eol)
{
    m_output_last_line_start = m_output.size();
    m_output.append(text, len);
    if (add_eol)
        m_output += '\n';
}

bool PressureEqualizer::is_just_line_with_extrude_set_speed_tag(std::string_view line)
{
    if (line.size() < 4 || is_eol(line[3]) || line[3] != 'F')
        return false;
    size_t p = 4;
    double v = 0.;
    const size_t used = parse_number(line.substr(p), v);
    if (used == 0)
        return false;
    p += used;
    while (p < line.size() && is_ws(line[p]))
        ++p;
    if (line.substr(p, EXTRUDE_SET_SPEED_TAG.size()) != EXTRUDE_SET_SPEED_TAG)
        return false;
    p += EXTRUDE_SET_SPEED_TAG.size();
    return p == line.size() || is_eol(line[p]);
}

// One feed line and one move from `start` to `end` (5 floats each).
void PressureEqualizer::push_line_to_output(size_t idx, float new_feedrate, std::string_view comment)
{
    const GCodeLine &line = m_gcode_lines[idx];
    if (!m_output.empty() && idx != 0) {
        const std::string_view last_line = std::string_view(m_output).substr(m_output_last_line_start);
        if (is_just_line_with_extrude_set_speed_tag(last_line))
            m_output.resize(m_output_last_line_start);
        else
            push_to_output(EXTRUDE_END_TAG.data(), EXTRUDE_END_TAG.size(), true);
    } else
        push_to_output(EXTRUDE_END_TAG.data(), EXTRUDE_END_TAG.size(), true);

    {
        GCodeG1Formatter feed;
        feed.emit_f(std::round(std::max(new_feedrate, 60.f) / 60.f) * 60.);
        feed.emit_string(EXTRUDE_SET_SPEED_TAG);
        if (line.extrusion_role == role_number(ExtrusionRole::OuterWall))
            feed.emit_string(EXTERNAL_PERIMETER_TAG);
        const std::string text = feed.string();
        push_to_output(text.data(), text.size(), false);
    }
    GCodeG1Formatter move;
    static constexpr char letters[3] = {'X', 'Y', 'Z'};
    for (int a = 0; a < 3; ++a)
        if (line.pos_provided[a])
            move.emit_axis(letters[a], line.pos_end[a], GCodeFormatter::XYZF_DECIMALS);
    move.emit_e(m_use_relative_e_distances ? line.pos_end[3] - line.pos_start[3] : line.pos_end[3]);
    if (!comment.empty())
        move.emit_string(comment);
    const std::string text = move.string();
    push_to_output(text.data(), text.size(), false);
}

void PressureEqualizer::output_gcode_line(size_t idx)
{
    GCodeLine &line = m_gcode_lines[idx];
    if (!line.modified) {
        const bool moves = line.pos_provided[0] || line.pos_provided[1] || line.pos_provided[2];
        if (m_feed_changed && moves && !line.pos_provided[4]) {
            // The pieces before changed the feed: this move keeps its own.
            GCodeG1Formatter feed;
            feed.emit_f(line.pos_end[4]);
            const std::string text = feed.string();
            push_to_output(text.data(), text.size(), false);
        }
        if (moves || line.pos_provided[4])
            m_feed_changed = false;
        push_to_output(line.raw.data(), line.raw.size(), true);
        return;
    }
    m_feed_changed = true;
    const size_t semicolon = line.raw.find(';');
    std::string_view comment = semicolon == std::string_view::npos ? std::string_view() : line.raw.substr(semicolon);

    const float length = line.dist_xyz();
    size_t n_segments = size_t(std::ceil(length / m_max_segment_length));
    const float rate_start = line.volumetric_extrusion_rate_start;
    const float rate_end = line.volumetric_extrusion_rate_end;
    const float rate = line.volumetric_extrusion_rate;
    const float feed = line.feedrate();
    if (n_segments <= 1 || std::round(std::abs(rate_end - rate_start)) <= 9.f) {
        push_line_to_output(idx, feed * line.volumetric_correction_avg(), comment);
        return;
    }

    // The move is written in pieces: temporarily set the record's end points
    // to each piece's ends.
    const GCodeLine original = line;
    const float feed_start = rate_start * feed / rate;
    const float feed_end = rate_end * feed / rate;
    const float feed_avg = 0.5f * (feed_start + feed_end);
    const float slope = rate_start < rate_end ? original.max_volumetric_extrusion_rate_slope_positive
                                              : original.max_volumetric_extrusion_rate_slope_negative;
    const float t_total = length / feed_avg;
    const float t_change = 0.5f * (rate_start + rate_end) / slope;

    auto point_at = [&](float t, float *pos) {
        for (int a = 0; a < 4; ++a)
            pos[a] = original.pos_start[a] + t * (original.pos_end[a] - original.pos_start[a]);
        pos[4] = original.pos_end[4];
    };
    auto write_piece = [&](const float *from, const float *to, float piece_feed) {
        std::copy(from, from + 5, line.pos_start);
        std::copy(to, to + 5, line.pos_end);
        push_line_to_output(idx, piece_feed, comment);
        comment = {};
    };

    float change_from = 0.f; // fractions of the move the changing part spans
    float change_to = 1.f;
    if (t_change < t_total) {
        const float length_change = feed_avg * t_change;
        const float length_steady = length - length_change;
        if (length_steady >= 0.5f * m_max_segment_length) {
            n_segments = std::max<size_t>(1, size_t(std::ceil(length_change / m_max_segment_length)));
            if (rate_start >= rate_end) {
                // Slowing down: run steady first.
                change_from = length_steady / length;
                float a[5], b[5];
                point_at(0.f, a);
                point_at(change_from, b);
                write_piece(a, b, feed_start);
            } else
                change_to = length_change / length;
        }
    }
    float prev[5];
    point_at(change_from, prev);
    for (size_t i = 1; i < n_segments; ++i) {
        float pos[5];
        point_at(change_from + (change_to - change_from) * float(i) / float(n_segments), pos);
        write_piece(prev, pos, feed_start + (float(i) - 0.5f) * (feed_end - feed_start) / float(n_segments));
        std::copy(pos, pos + 5, prev);
    }
    float end[5];
    point_at(1.f, end);
    write_piece(prev, end, feed_end);
    line = original;
}

} // namespace Kerfa

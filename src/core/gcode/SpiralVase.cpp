#include "core/gcode/SpiralVase.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Kerfa {

namespace SpiralVaseHelpers {

float distance(SpiralPoint a, SpiralPoint b)
{
    const double dx = double(a.x) - b.x;
    const double dy = double(a.y) - b.y;
    return float(std::sqrt(dx * dx + dy * dy));
}

SpiralPoint subtract(SpiralPoint a, SpiralPoint b) { return {a.x - b.x, a.y - b.y}; }
SpiralPoint add(SpiralPoint a, SpiralPoint b) { return {a.x + b.x, a.y + b.y}; }
SpiralPoint scale(SpiralPoint a, float factor) { return {a.x * factor, a.y * factor}; }
float dot(SpiralPoint a, SpiralPoint b) { return a.x * b.x + a.y * b.y; }

SpiralPoint nearest_point_on_line(SpiralPoint p, SpiralPoint a, SpiralPoint b, float &dist)
{
    const SpiralPoint ab = subtract(b, a);
    const float len2 = dot(ab, ab);
    float t = len2 > 0.f ? dot(subtract(p, a), ab) / len2 : 0.f;
    t = std::clamp(t, 0.f, 1.f);
    const SpiralPoint q = add(a, scale(ab, t));
    dist = distance(p, q);
    return q;
}

SpiralPoint nearest_point_on_lines(SpiralPoint p, const std::vector<SpiralPoint> &points, bool &found, float &dist)
{
    found = false;
    if (points.size() < 2)
        return {0.f, 0.f};
    SpiralPoint best{0.f, 0.f};
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const SpiralPoint a = points[i];
        const SpiralPoint b = points[i + 1];
        if (a.x == b.x && a.y == b.y)
            continue;
        float d = 0.f;
        const SpiralPoint q = nearest_point_on_line(p, a, b, d);
        if (!found || d < dist) {
            found = true;
            dist = d;
            best = q;
        }
    }
    return best;
}

SegmentGrid::SegmentGrid(const std::vector<SpiralPoint> &points, float reach) : m_points(points)
{
    // A little slack so that rounding cannot drop a segment at the edge.
    m_reach = reach + 1e-3f + reach * 1e-4f;
    m_cell = std::max(m_reach, 1e-3f);
    auto finite = [](SpiralPoint a) { return std::isfinite(a.x) && std::isfinite(a.y); };
    float min_x = 0.f, min_y = 0.f, max_x = 0.f, max_y = 0.f;
    size_t segments = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const SpiralPoint a = points[i], b = points[i + 1];
        // Nothing finite lies within reach of a segment with an infinite end.
        if ((a.x == b.x && a.y == b.y) || !finite(a) || !finite(b))
            continue;
        if (segments++ == 0) {
            min_x = max_x = a.x;
            min_y = max_y = a.y;
        }
        min_x = std::min({min_x, a.x, b.x});
        max_x = std::max({max_x, a.x, b.x});
        min_y = std::min({min_y, a.y, b.y});
        max_y = std::max({max_y, a.y, b.y});
    }
    if (segments == 0)
        return;
    // Coarser cells for a sparse outline spread wide: only more candidates.
    const double max_cells = std::max<double>(4096., 8. * double(segments));
    while ((std::floor(double(max_x) / m_cell) - std::floor(double(min_x) / m_cell) + 1.) *
               (std::floor(double(max_y) / m_cell) - std::floor(double(min_y) / m_cell) + 1.) >
           max_cells)
        m_cell *= 2.f;
    m_x0 = cell(min_x);
    m_y0 = cell(min_y);
    m_nx = cell(max_x) - m_x0 + 1;
    m_ny = cell(max_y) - m_y0 + 1;
    m_offsets.assign(size_t(m_nx * m_ny) + 1, 0);
    m_taken.assign(points.size(), 0);

    // Counted first, then filled in segment order.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            const SpiralPoint a = points[i], b = points[i + 1];
            if ((a.x == b.x && a.y == b.y) || !finite(a) || !finite(b))
                continue;
            const int64_t x0 = cell(std::min(a.x, b.x)) - m_x0, x1 = cell(std::max(a.x, b.x)) - m_x0;
            const int64_t y0 = cell(std::min(a.y, b.y)) - m_y0, y1 = cell(std::max(a.y, b.y)) - m_y0;
            if ((x1 - x0 + 1) * (y1 - y0 + 1) > 64) {
                if (pass == 0)
                    m_long.push_back(uint32_t(i));
                continue;
            }
            for (int64_t x = x0; x <= x1; ++x)
                for (int64_t y = y0; y <= y1; ++y) {
                    const size_t c = size_t(x * m_ny + y);
                    if (pass == 0)
                        ++m_offsets[c + 1];
                    else
                        m_items[m_offsets[c]++] = uint32_t(i);
                }
        }
        if (pass == 0) {
            for (size_t c = 1; c < m_offsets.size(); ++c)
                m_offsets[c] += m_offsets[c - 1];
            m_items.resize(m_offsets.back());
        }
    }
    // The fill moved each start to the next cell's: shift back.
    for (size_t c = m_offsets.size() - 1; c > 0; --c)
        m_offsets[c] = m_offsets[c - 1];
    m_offsets[0] = 0;
}

int64_t SegmentGrid::cell(float v) const
{
    // Clamped so that a far-off point cannot overflow the conversion.
    return int64_t(std::clamp(std::floor(double(v) / m_cell), -1e15, 1e15));
}

SpiralPoint SegmentGrid::nearest(SpiralPoint p, bool &found, float &dist)
{
    found = false;
    m_candidates.assign(m_long.begin(), m_long.end());
    if (m_nx > 0 && std::isfinite(p.x) && std::isfinite(p.y)) {
        const int64_t x0 = std::max<int64_t>(cell(p.x - m_reach) - m_x0, 0);
        const int64_t x1 = std::min<int64_t>(cell(p.x + m_reach) - m_x0, m_nx - 1);
        const int64_t y0 = std::max<int64_t>(cell(p.y - m_reach) - m_y0, 0);
        const int64_t y1 = std::min<int64_t>(cell(p.y + m_reach) - m_y0, m_ny - 1);
        if (++m_query == 0) { // wrapped: forget all earlier queries
            std::fill(m_taken.begin(), m_taken.end(), 0);
            m_query = 1;
        }
        for (int64_t x = x0; x <= x1; ++x)
            for (int64_t y = y0; y <= y1; ++y) {
                const size_t c = size_t(x * m_ny + y);
                for (uint32_t k = m_offsets[c]; k < m_offsets[c + 1]; ++k) {
                    const uint32_t i = m_items[k];
                    if (m_taken[i] != m_query) {
                        m_taken[i] = m_query;
                        m_candidates.push_back(i);
                    }
                }
            }
    }
    // The plain search keeps the first segment of least distance: the least
    // (distance, index) pair, whatever order the cells give them in.
    SpiralPoint best{0.f, 0.f};
    uint32_t best_index = 0;
    const float reach2 = m_reach * m_reach;
    for (uint32_t i : m_candidates) {
        // A segment whose bounding box lies beyond the reach cannot give an
        // answer within it: skip the exact distance.
        const SpiralPoint a = m_points[i], b = m_points[i + 1];
        const float dx = std::max({std::min(a.x, b.x) - p.x, p.x - std::max(a.x, b.x), 0.f});
        const float dy = std::max({std::min(a.y, b.y) - p.y, p.y - std::max(a.y, b.y), 0.f});
        if (dx * dx + dy * dy > reach2)
            continue;
        float d = 0.f;
        const SpiralPoint q = nearest_point_on_line(p, a, b, d);
        if (!found || d < dist || (d == dist && i < best_index)) {
            found = true;
            dist = d;
            best = q;
            best_index = i;
        }
    }
    return best;
}

} // namespace SpiralVaseHelpers

using namespace SpiralVaseHelpers;


namespace {

using Line = GCodeReader::GCodeLine;

bool is_g123(std::string_view cmd) { return cmd.size() == 2 && cmd[0] == 'G' && cmd[1] >= '1' && cmd[1] <= '3'; }

// Against the reader's position before the line: a G1-G3 whose E grows.
bool extruding(const Line &line, const GCodeReader &reader)
{
    return is_g123(line.cmd()) && line.has_e() && line.e() - reader.e() > 0.f;
}

bool retracting(const Line &line, const GCodeReader &reader)
{
    return is_g123(line.cmd()) && line.has_e() && line.e() - reader.e() < 0.f;
}

// XY distance over the axes the line carries.
float dist_XY(const Line &line, const GCodeReader &reader)
{
    const float dx = line.has_x() ? line.x() - reader.x() : 0.f;
    const float dy = line.has_y() ? line.y() - reader.y() : 0.f;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

SpiralVase::SpiralVase(const PrintConfig &config) : m_config(config)
{
    m_reader.apply_config(static_cast<const GCodeConfig &>(config));
    m_reader.set_position(Z, float(config.z_offset.value));
    m_smooth_spiral = config.spiral_mode_smooth.value;
}

std::string SpiralVase::process_layer(const std::string &gcode, bool last_layer)
{
    if (!m_enabled) {
        m_reader.parse_buffer(gcode, [](GCodeReader &, const GCodeReader::GCodeLine &) {});
        return gcode;
    }

    // Measure the layer: its extruded XY length and the Z step of its layer change.
    float total_layer_length = 0.f;
    float layer_height = 0.f;
    float z = 0.f;
    bool set_z = false;
    {
        // A dry run of the reader, its position put back afterwards.
        float saved[NUM_AXES];
        for (int a = 0; a < NUM_AXES; ++a)
            saved[a] = m_reader.position(a);
        m_reader.parse_buffer(gcode, [&](GCodeReader &r, const GCodeReader::GCodeLine &line) {
            if (!line.cmd_is("G1"))
                return;
            if (extruding(line, r))
                total_layer_length += dist_XY(line, r);
            else if (line.has_z()) {
                layer_height += line.z() - r.z();
                if (!set_z) {
                    z = line.z();
                    set_z = true;
                }
            }
        });
        for (int a = 0; a < NUM_AXES; ++a)
            m_reader.set_position(a, saved[a]);
    }
    // Without a layer change the layer spirals nowhere: it stays at the reader's height.
    const float z_start = set_z ? z - layer_height : m_reader.z();

    const bool relative_e = m_config.use_relative_e_distances.value;
    const bool transition = m_transition_layer && relative_e;
    const bool ramp_down = last_layer && relative_e;
    const float starting_ratio = float(m_config.spiral_starting_flow_ratio.value);
    const float finishing_ratio = float(m_config.spiral_finishing_flow_ratio.value);

    SpiralPoint last_point{0.f, 0.f};
    if (m_previous_layer && !m_previous_layer->empty())
        last_point = m_previous_layer->back();
    auto current_layer = std::make_unique<std::vector<SpiralPoint>>();
    // Only points closer than the reach are smoothed: nothing to look up
    // without a reach or a previous layer.
    std::optional<SegmentGrid> previous_segments;
    if (m_smooth_spiral && m_previous_layer && m_previous_layer->size() >= 2 && m_max_xy_smoothing > 0.f)
        previous_segments.emplace(*m_previous_layer, m_max_xy_smoothing);

    std::string new_gcode;
    std::string ramp_gcode;
    new_gcode.reserve(gcode.size() + gcode.size() / 4);
    float len = 0.f;
    // The line being rewritten; reused so that its text keeps its capacity.
    GCodeReader::GCodeLine line;
    GCodeReader::GCodeLine copy;
    m_reader.parse_buffer(gcode, [&](GCodeReader &reader, const GCodeReader::GCodeLine &read) {
        if (!read.cmd_is("G1")) {
            new_gcode += read.raw();
            new_gcode += '\n';
            if (ramp_down) {
                ramp_gcode += read.raw();
                ramp_gcode += '\n';
            }
            return;
        }
        if (retracting(read, reader))
            return;
        line = read;
        const bool is_extruding = extruding(line, reader);
        const float xy_length = dist_XY(line, reader);
        if (is_extruding && xy_length < 0.0001f)
            return;
        if (line.has_z()) {
            line.set(Z, z_start, 3);
            new_gcode += line.raw();
            new_gcode += '\n';
            return;
        }
        if (!line.has_x() && !line.has_y()) {
            new_gcode += line.raw();
            new_gcode += '\n';
            if (ramp_down) {
                ramp_gcode += line.raw();
                ramp_gcode += '\n';
            }
            return;
        }
        if (!is_extruding || xy_length == 0.f)
            return;

        len += xy_length;
        const float factor = total_layer_length > 0.f ? len / total_layer_length : 1.f;
        // Relative E here: the ramps only run with relative distances.
        if (transition)
            line.set(E, line.e() * (factor * (1.f - starting_ratio) + starting_ratio), 5);
        else if (ramp_down) {
            copy = line;
            copy.set(E, line.e() * ((1.f - factor) * (1.f - finishing_ratio) + finishing_ratio), 5);
            ramp_gcode += copy.raw();
            ramp_gcode += '\n';
        }
        line.set(Z, z_start + factor * layer_height, 3);

        if (m_smooth_spiral) {
            const SpiralPoint p{line.has_x() ? line.x() : reader.x(), line.has_y() ? line.y() : reader.y()};
            current_layer->push_back(p);
            bool found = false;
            float dist = 0.f;
            SpiralPoint nearest{0.f, 0.f};
            if (previous_segments)
                nearest = previous_segments->nearest(p, found, dist);
            if (found && dist < m_max_xy_smoothing) {
                const SpiralPoint target = add(scale(nearest, 1.f - factor), scale(p, factor));
                const float modified_dist_XY = distance(last_point, target);
                if (modified_dist_XY < 0.001f)
                    line.m_raw.clear();
                else {
                    // Scale the amount this move extrudes, not the absolute E position.
                    const float e_start = relative_e ? 0.f : reader.e();
                    line.set(X, target.x, 3);
                    line.set(Y, target.y, 3);
                    line.set(E, e_start + (line.e() - e_start) * modified_dist_XY / xy_length, 5);
                    last_point = target;
                }
            } else
                last_point = p;
        }
        new_gcode += line.raw();
        new_gcode += '\n';
    });

    m_previous_layer = std::move(current_layer);
    new_gcode += ramp_gcode;
    return new_gcode;
}

} // namespace Kerfa

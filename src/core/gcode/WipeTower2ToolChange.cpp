// Purge tower: the four phases of one tool change (unload with ramming and
// cooling, change, load, wipe) and the block they make.

#include "core/gcode/WipeTower2.hpp"

#include "core/utils/LocalesUtils.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

constexpr float K_ROUND = 0.21460181f;

} // namespace

WipeTowerWriter2 WipeTower2::make_writer(float line_width) const
{
    std::vector<WipeTowerWriter2::FilamentLimits> limits;
    limits.reserve(m_filaments.size());
    for (const FilamentParameters &f : m_filaments)
        limits.push_back({ f.max_feed_speed, f.cross_section });
    return WipeTowerWriter2(m_layer_height, line_width, m_gcode_flavor, std::move(limits));
}

WipeTower::ToolChangeResult WipeTower2::construct_tcr(WipeTowerWriter2 &writer, bool priming, size_t old_tool) const
{
    WipeTower::ToolChangeResult result;
    result.priming = priming;
    result.initial_tool = int(old_tool);
    result.new_tool = int(m_current_tool);
    result.print_z = m_layer_z;
    result.layer_height = m_layer_height;
    result.elapsed_time = writer.elapsed_time();
    result.start_pos = writer.start_pos_rotated();
    result.end_pos = priming ? writer.pos() : writer.pos_rotated();
    result.gcode = writer.gcode();
    result.extrusions = writer.extrusions();
    result.wipe_path = writer.wipe_path();
    return result;
}

void WipeTower2::paced_load_move(WipeTowerWriter2 &writer, float target_x, float e, float e_speed, float max_x_speed)
{
    const float t = std::abs(e / e_speed);
    if (!(t > 0.f) || !std::isfinite(t)) {
        // No feed speed to pace by: feed in place.
        writer.extrude_explicit(writer.x(), writer.y(), e, 0.f, false, false);
        return;
    }
    const float dx = std::abs(target_x - writer.x());
    const float dir = target_x >= writer.x() ? 1.f : -1.f;
    if (dx / t > max_x_speed)
        writer.extrude_explicit(writer.x() + dir * max_x_speed * t, writer.y(), e, max_x_speed * 60.f, false, false);
    else
        writer.extrude_explicit(target_x, writer.y(), e, dx / t * 60.f, false, false);
}

void WipeTower2::shuttle_load_moves(WipeTowerWriter2 &writer, float target_x, float e, float e_speed, float x_speed)
{
    const float t = std::abs(e / e_speed);
    const float span = std::abs(target_x - writer.x());
    const float path = x_speed * t;
    if (!(span > 0.f) || !(path > 0.f) || !std::isfinite(path)) {
        // No room to shuttle in: feed the same filament without moving, so
        // the retraction that follows stays balanced.
        writer.load(e, e_speed > 0.f ? e_speed * 60.f : 0.f);
        return;
    }
    const int n = int(path / (2.f * span) + 1.f);
    const float x0 = writer.x();
    const float turn = x0 + (target_x >= x0 ? 1.f : -1.f) * path / (2.f * float(n));
    const float e_stroke = e / (2.f * float(n));
    for (int i = 0; i < n; ++i) {
        writer.extrude_explicit(turn, writer.y(), e_stroke, x_speed * 60.f, false, false);
        writer.extrude_explicit(x0, writer.y(), e_stroke, x_speed * 60.f, false, false);
    }
}

void WipeTower2::toolchange_Unload(WipeTowerWriter2 &writer, const WipeTower::box_coordinates &box,
                                   int old_temperature, int new_temperature)
{
    const size_t c = m_current_tool;
    const FilamentParameters fallback;
    const FilamentParameters &fp = c < m_filaments.size() ? m_filaments[c] : fallback;
    const float w = m_line_width, h = m_layer_height;
    const float lw = w * fp.ramming_width_factor;
    const float y_step = lw * fp.ramming_spacing_factor * m_ramming_spacing;
    const float xl = box.left_bottom.x() + w;
    const float xr = box.right_bottom.x() - w;
    const Vec2f start(xl, box.left_bottom.y() + m_depth_used + y_step / 2.f);

    writer.append("; CP TOOLCHANGE UNLOAD\n").change_analyzer_line_width(lw);
    m_rightward = true;
    float remaining = xr - xl;

    const bool do_ramming =
        !m_uniform_wipe && ((m_single_extruder_mm && m_enable_filament_ramming) || fp.multitool_ramming);
    if (!do_ramming)
        writer.set_position(start);
    else {
        writer.travel(start);
        if (m_model_with_mmu)
            writer.set_extruder_temp(old_temperature - 20, false);
        else
            writer.disable_linear_advance();
        // Align the first ramming line with the sparse edge of the layer below.
        if (m_current_layer >= 2 && m_current_layer < m_tower_layers.size()) {
            const WipeTowerInfo &layer = m_tower_layers[m_current_layer];
            const WipeTowerInfo &below = m_tower_layers[m_current_layer - 1];
            const float sparse_edge = m_layout_sign == -1
                                          ? (below.depth - below.toolchanges_depth()) - (layer.depth - layer.toolchanges_depth())
                                          : below.toolchanges_depth() + w;
            float sum = 0.f;
            for (const WipeTowerInfo::ToolChange &change : layer.changes) {
                if (change.from_tool == c) {
                    const float ramming_end = sum + change.ramming_span - (y_step / m_ramming_spacing - w) / 2.f;
                    if ((m_layout_sign == -1 && ramming_end < sparse_edge - w / 2.f) ||
                        (m_layout_sign == 1 && ramming_end > sparse_edge + w / 2.f)) {
                        writer.extrude(xl + change.first_line_rest - w, writer.y());
                        remaining -= change.first_line_rest - w;
                    }
                    break;
                }
                sum += change.needed_depth;
            }
        }
    }

    if (m_model_with_mmu) {
        writer.switch_filament_monitoring(false);
        writer.wait(1.5f);
    }

    // A box without usable width has no room for ramming lines.
    if (do_ramming && xr - xl > 0.001f) {
        const float step = m_single_extruder_mm ? 0.25f : fp.ramming_step_time;
        const float a0 = m_filaments.empty() ? 1.f : m_filaments.front().cross_section;
        for (const float v : fp.ramming_flows) {
            const float L = std::max(0.f, step * v / (h * (lw - h * K_ROUND)));
            if (!(L > 0.f) || !std::isfinite(L))
                continue;
            float done = 0.f;
            for (;;) {
                const float d = std::min(remaining, L - done);
                if (d > 0.f) {
                    writer.extrude_explicit(writer.x(), writer.y(), 0.f, d / (step * d / L) * 60.f, true, false);
                    writer.extrude_explicit(writer.x() + (m_rightward ? d : -d), writer.y(), step * v / a0 * d / L, 0.f,
                                            true, false);
                }
                remaining -= d;
                if (remaining < 0.001f) {
                    writer.travel(writer.x(), writer.y() + y_step, 7200.f);
                    m_rightward = !m_rightward;
                    remaining = xr - xl;
                }
                if (done + d > L - 0.001f)
                    break;
                done += d;
            }
        }
    }
    const Vec2f ramming_end = writer.pos();
    writer.change_analyzer_line_width(w);

    if (m_enable_filament_ramming) {
        writer.append("; Ramming start\n");
        if (m_single_extruder_mm && (m_cooling_tube_retraction != 0.f || m_cooling_tube_length != 0.f)) {
            writer.append("; Retract(unload)\n").suppress_preview();
            const float T = m_cooling_tube_retraction + m_cooling_tube_length / 2.f - 15.f;
            const float U = fp.unloading_speed;
            writer.load(-15.f, fp.unloading_speed_start * 60.f)
                .load(-0.7f * T, U * 60.f)
                .load(-0.2f * T, U * 0.5f * 60.f)
                .load(-0.1f * T, U * 0.3f * 60.f)
                .resume_preview();
        }
    }

    const bool cooling =
        m_enable_filament_ramming && m_single_extruder_mm && fp.cooling_moves > 0 && m_cooling_tube_length != 0.f;
    bool deferred_temperature = false;
    if (new_temperature != 0 && m_single_extruder_mm &&
        (new_temperature != m_last_temperature || m_model_with_mmu || on_first_tower_layer())) {
        if (cooling && m_model_with_mmu)
            deferred_temperature = true;
        else
            writer.set_extruder_temp(new_temperature, false);
        m_last_temperature = new_temperature;
    }

    if (cooling) {
        const int m = fp.cooling_moves;
        const float ctl = m_cooling_tube_length;
        writer.append("; Cooling\n");
        if (m_model_with_mmu)
            writer.disable_linear_advance();
        writer.suppress_preview();
        writer.travel(writer.x(), writer.y() + y_step);
        const float x0 = writer.x();
        const float turn = xr - x0 > x0 - xl ? xr : xl;
        const float stamp_turn = std::clamp(x0 + (turn >= x0 ? 20.f : -20.f), std::min(xl, xr), std::max(xl, xr));
        const float stamp = fp.stamping_distance + ctl / 2.f;
        const float inc = (fp.cooling_final_speed - fp.cooling_initial_speed) / float(2 * m - 1);
        for (int i = 0; i < m; ++i) {
            if (i > 0 && fp.stamping_distance != 0.f) {
                if (stamp > 5.f) {
                    const float centre = writer.x();
                    paced_load_move(writer, stamp_turn, stamp - 5.f, fp.stamping_loading_speed, 200.f);
                    paced_load_move(writer, centre, 5.f, fp.stamping_loading_speed, m_travel_speed);
                    writer.travel(centre, writer.y());
                } else
                    shuttle_load_moves(writer, stamp_turn, stamp, fp.stamping_loading_speed, m_travel_speed);
                writer.load(-stamp, fp.unloading_speed * 60.f);
            }
            if (deferred_temperature && i == m - 1)
                writer.set_extruder_temp(new_temperature, false);
            const float s = fp.cooling_initial_speed + 2.f * inc * float(i);
            paced_load_move(writer, turn, ctl, s, 50.f);
            paced_load_move(writer, x0, -ctl, s + inc, 50.f);
        }
    }

    if (m_enable_filament_ramming) {
        if (m_single_extruder_mm) {
            writer.append("; Cooling park\n").wait(fp.toolchange_delay);
            const float park = m_parking_pos_retraction - m_cooling_tube_length / 2.f - m_cooling_tube_retraction;
            if (park != 0.f)
                writer.load(-park, 2000.f);
        }
        writer.append("; Ramming end\n");
    }

    const Vec2f end(ramming_end.x(), ramming_end.y() + (y_step / m_ramming_spacing - w) / 2.f + w);
    if (do_ramming)
        writer.travel(end, 2400.f);
    else
        writer.set_position(end);
    writer.resume_preview();
    writer.append("G4 S0\n");
}

void WipeTower2::toolchange_Change(WipeTowerWriter2 &writer, size_t new_tool)
{
    if (m_current_tool < m_filament_used.size())
        m_filament_used[m_current_tool] += writer.get_and_reset_used_filament_length();
    writer.append("[change_filament_gcode]\n");
    if (m_model_with_mmu)
        writer.switch_filament_monitoring(true);
    writer.append("[retraction_before_wipe_tower_travel]\n").feedrate(m_travel_speed * 60.f);
    const Vec2f p = writer.pos_rotated();
    writer.append("G1 X" + float_to_string_decimal_point(p.x()) + " Y" + float_to_string_decimal_point(p.y()) +
                  "_GCODE_WIPE_TOWER_NEVER_SKIP_TAG\n");
    writer.append("G1 Z" + float_to_string_decimal_point(writer.z()) + "\n");
    writer.append("[deretraction_from_wipe_tower_generator]");
    writer.set_tool(new_tool);
    writer.append("G4 S0\n");
    m_current_tool = new_tool;
}

void WipeTower2::toolchange_Load(WipeTowerWriter2 &writer, const WipeTower::box_coordinates &box)
{
    if (!(m_single_extruder_mm && m_enable_filament_ramming &&
          (m_parking_pos_retraction != 0.f || m_extra_loading_move != 0.f)))
        return;
    const FilamentParameters fallback;
    const FilamentParameters &fp = m_current_tool < m_filaments.size() ? m_filaments[m_current_tool] : fallback;
    const float w = m_line_width;
    const float x0 = writer.x();
    const float xl = box.left_bottom.x() + 0.75f * w, xr = box.right_bottom.x() - 0.75f * w;
    const float turn = x0 - xl < xr - x0 ? xr : xl;
    writer.append("; CP TOOLCHANGE LOAD\n").suppress_preview();
    const float e = m_parking_pos_retraction + m_extra_loading_move;
    writer.load(0.2f * e, fp.loading_speed_start * 60.f);
    paced_load_move(writer, turn, 0.7f * e, fp.loading_speed, 50.f);
    paced_load_move(writer, x0, 0.1f * e, 0.1f * fp.loading_speed, 50.f);
    writer.travel(x0, writer.y());
    writer.resume_preview();
    if (m_high_current)
        writer.set_extruder_trimpot(550);
}

bool WipeTower2::is_first_layer_like() const
{
    return on_first_tower_layer() || (m_toolchange_count < 2 && m_no_sparse_layers);
}

bool WipeTower2::wipe_box_full(const WipeTowerWriter2 &writer, const WipeTower::box_coordinates &box, float lw) const
{
    return writer.y() + 0.0001f > box.left_top.y() - lw / 2.f;
}

void WipeTower2::wipe_line_speed_ramp(float &v, float T) const
{
    if (v < 0.34f * T)
        v = 0.375f * T;
    else if (v < 0.377f * T)
        v = 0.458f * T;
    else if (v < 0.46f * T)
        v = 0.875f * T;
    else
        v = std::min(v + 50.f, T);
}

void WipeTower2::toolchange_Wipe(WipeTowerWriter2 &writer, const WipeTower::box_coordinates &box, float wipe_volume)
{
    const float w = m_line_width, h = m_layer_height;
    writer.append("; CP TOOLCHANGE WIPE\n").set_extrusion_flow(m_extrusion_flow * m_extra_flow);
    const float lw = w * m_extra_flow;
    writer.change_analyzer_line_width(lw);
    const float dy = w * (on_first_tower_layer() ? m_extra_flow : m_wipe_spacing);
    const float T = (is_first_layer_like() ? m_initial_layer_speed : std::min(m_sparse_infill_speed, m_max_purge_speed)) *
                    60.f;

    const float room = m_rightward ? box.right_bottom.x() - writer.x() : writer.x() - box.left_bottom.x();
    if (room < 2.5f * lw) {
        writer.travel(m_rightward ? box.right_bottom.x() - lw : box.left_bottom.x() + lw, writer.y() + dy);
        m_rightward = !m_rightward;
    }

    float v = 0.33f * T;
    float x_before = writer.x();
    writer.extrude(m_rightward ? box.right_bottom.x() : box.left_bottom.x() + 1.5f * lw, writer.y(), v);
    float line_length = std::abs(writer.x() - x_before);

    auto travel_to_edge = [&]() {
        writer.travel(m_rightward ? box.left_bottom.x() + 1.5f * lw : box.right_bottom.x() - 1.5f * lw, writer.y(),
                      7200.f);
    };

    if (!wipe_box_full(writer, box, lw)) {
        float still = std::max(0.f, wipe_volume / (h * (w - h * K_ROUND))) / m_extra_flow - line_length;
        if (still < 0.001f)
            travel_to_edge();
        else
            for (int i = 1;; ++i) {
                const int r = (i - 1) % 4;
                const float s = r == 0 ? -1.5f : r == 1 ? 1.5f : 0.f;
                writer.extrude(writer.x() + s * lw, writer.y() + dy);
                m_rightward = !m_rightward;
                wipe_line_speed_ramp(v, T);
                x_before = writer.x();
                if (m_rightward)
                    writer.extrude(box.right_bottom.x() - (i % 4 == 0 ? 0.f : 1.5f * lw), writer.y(), v);
                else
                    writer.extrude(box.left_bottom.x() + (i % 4 == 1 ? 0.f : 1.5f * lw), writer.y(), v);
                if (wipe_box_full(writer, box, lw))
                    break;
                still -= std::abs(writer.x() - x_before);
                if (still < 0.001f) {
                    travel_to_edge();
                    break;
                }
            }
    }

    writer.add_wipe_point(writer.pos())
        .add_wipe_point(writer.x(), writer.y() - dy)
        .add_wipe_point(m_rightward ? 0.f : m_width, writer.y() - dy);

    if (m_current_layer < m_tower_layers.size() && !m_tower_layers[m_current_layer].changes.empty() &&
        m_current_tool != m_tower_layers[m_current_layer].changes.back().to_tool)
        m_rightward = !m_rightward;
    writer.set_extrusion_flow(m_extrusion_flow);
    writer.change_analyzer_line_width(w);
}

void WipeTower2::toolchange_Wipe_uniform(WipeTowerWriter2 &writer, const WipeTower::box_coordinates &box,
                                         float slot_start, float slot_end)
{
    const float w = m_line_width;
    writer.append("; CP TOOLCHANGE WIPE (uniform)\n").set_extrusion_flow(m_extrusion_flow * m_extra_flow);
    const float lw = w * m_extra_flow;
    writer.change_analyzer_line_width(lw);
    const float dy0 = w * (on_first_tower_layer() ? m_extra_flow : m_wipe_spacing);
    const float T = (is_first_layer_like() ? m_initial_layer_speed : std::min(m_sparse_infill_speed, m_max_purge_speed)) *
                    60.f;

    const float y0 = box.left_bottom.y() + slot_start;
    const float y1 = box.left_bottom.y() + slot_end - lw / 2.f;
    const float span = std::max(0.f, y1 - y0);
    const int n = dy0 > 0.f ? std::max(0, int(std::floor(span / dy0))) : 0;
    const float dy = n >= 1 ? span / float(n) : 0.f;

    if (writer.y() < y0 - 0.001f)
        writer.travel(writer.x(), y0);

    const float room = m_rightward ? box.right_bottom.x() - writer.x() : writer.x() - box.left_bottom.x();
    if (room < 2.5f * lw) {
        writer.travel(m_rightward ? box.right_bottom.x() - lw : box.left_bottom.x() + lw, writer.y() + dy);
        m_rightward = !m_rightward;
    }
    float v = 0.33f * T;
    writer.extrude(m_rightward ? box.right_bottom.x() : box.left_bottom.x() + 1.5f * lw, writer.y(), v);

    if (n >= 1) {
        writer.extrude(writer.x() - 1.5f * lw, y0 + dy);
        m_rightward = !m_rightward;
        for (int j = 0; j < n; ++j) {
            wipe_line_speed_ramp(v, T);
            const int i = j + 1;
            if (m_rightward)
                writer.extrude(box.right_bottom.x() - (i % 4 == 0 ? 0.f : 1.5f * lw), writer.y(), v);
            else
                writer.extrude(box.left_bottom.x() + (i % 4 == 1 ? 0.f : 1.5f * lw), writer.y(), v);
            if (j + 2 <= n) {
                const float s = j % 4 == 3 ? -1.5f : j % 4 == 0 ? 1.5f : 0.f;
                writer.extrude(writer.x() + s * lw, y0 + dy * float(j + 2));
                m_rightward = !m_rightward;
            }
        }
    }
    writer.travel(m_rightward ? box.left_bottom.x() + 1.5f * lw : box.right_bottom.x() - 1.5f * lw, y1, 7200.f);

    writer.add_wipe_point(writer.pos())
        .add_wipe_point(writer.x(), writer.y() - dy)
        .add_wipe_point(m_rightward ? 0.f : m_width, writer.y() - dy);
    if (m_current_layer < m_tower_layers.size() && !m_tower_layers[m_current_layer].changes.empty() &&
        m_current_tool != m_tower_layers[m_current_layer].changes.back().to_tool)
        m_rightward = !m_rightward;
    writer.set_extrusion_flow(m_extrusion_flow);
    writer.change_analyzer_line_width(w);
}

} // namespace Kerfa

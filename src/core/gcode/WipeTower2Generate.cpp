// Purge tower: the layer loop that turns the plan into blocks, the block of
// one tool change (and of the last unload), and the priming blocks.

#include "core/gcode/WipeTower2.hpp"

#include "core/gcode/GCodeTags.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

const std::string &tag_line(GCodeTags::ETags tag)
{
    static const std::string start = ";" + std::string(GCodeTags::reserved_tag(GCodeTags::ETags::Wipe_Tower_Start)) + "\n";
    static const std::string end = ";" + std::string(GCodeTags::reserved_tag(GCodeTags::ETags::Wipe_Tower_End)) + "\n";
    return tag == GCodeTags::ETags::Wipe_Tower_Start ? start : end;
}

} // namespace

void WipeTower2::generate(std::vector<std::vector<WipeTower::ToolChangeResult>> &result)
{
    if (m_tower_layers.empty())
        return;

    plan_tower();
    const int passes = m_uniform_wipe ? 1 : 5;
    for (int i = 0; i < passes; ++i) {
        save_on_last_wipe();
        plan_tower();
    }

    m_rib_length = std::max(0.f, m_extra_rib_length + std::sqrt(m_width * m_width + m_depth * m_depth));
    m_rib_width = std::min(m_rib_width, std::min(m_width, m_depth) / 2.f);

    m_current_layer = 0;
    m_printed_height = 0.f;
    for (const WipeTowerInfo &layer : m_tower_layers)
        if (!layer.changes.empty()) {
            m_current_tool = layer.changes.front().from_tool;
            break;
        }
    std::fill(m_filament_used.begin(), m_filament_used.end(), 0.f);
    m_filament_used_per_layer.clear();
    m_filament_used_per_layer.emplace_back(0.f, m_filament_used);
    m_last_temperature = -1;

    const float w = m_line_width;
    for (size_t li = 0; li < m_tower_layers.size(); ++li) {
        const WipeTowerInfo &layer = m_tower_layers[li];
        begin_layer(layer.z, layer.height);
        if (!layer.changes.empty())
            m_current_tool = layer.changes.front().from_tool;
        m_layer_turn += 180.f;
        const float current_depth = m_tower_layers[m_current_layer].depth;
        if (current_depth < m_depth - w)
            m_y_shift = (m_depth - current_depth - w) / 2.f;

        const int idx = perimeter_completion_index(layer);
        const bool wall_first = uniform_wall_is_first_print(layer);

        std::vector<WipeTower::ToolChangeResult> blocks;
        WipeTower::ToolChangeResult finish;
        bool finish_made = false;
        if (idx == -1) {
            finish = finish_layer(FinishAll);
            finish_made = true;
        }
        bool finish_after_change = false;
        for (size_t j = 0; j < layer.changes.size(); ++j) {
            blocks.push_back(tool_change(layer.changes[j].to_tool));
            if (wall_first && j + 1 == layer.changes.size()) {
                finish = finish_layer(FinishWithoutWall);
                finish_after_change = true;
            } else if (!wall_first && int(j) == idx) {
                finish = finish_layer(FinishAll);
                finish_after_change = true;
            }
        }

        if (layer.changes.empty())
            blocks = { finish };
        else if (idx == -1 && finish_made)
            blocks.front() = merge_tcr(finish, blocks.front());
        else if (finish_after_change) {
            const size_t k = wall_first ? blocks.size() - 1 : size_t(idx);
            blocks[k] = merge_tcr(blocks[k], finish);
        }
        result.push_back(std::move(blocks));

        if (m_filament_used_per_layer.empty() || m_filament_used_per_layer.back().first != layer.z)
            m_filament_used_per_layer.emplace_back(layer.z, m_filament_used);
        m_filament_used_per_layer.back() = { layer.z, m_filament_used };
    }
}

WipeTower::ToolChangeResult WipeTower2::tool_change(size_t tool)
{
    const size_t old_tool = m_current_tool;
    const bool last_unload = tool == NO_TOOL;
    const float w = m_line_width, W = m_width, D = m_depth;
    const bool has_layer = m_current_layer < m_tower_layers.size();
    const float Dl = has_layer ? m_tower_layers[m_current_layer].depth : 0.f;
    const float S = has_layer ? m_tower_layers[m_current_layer].toolchanges_depth() : 0.f;

    int index = -1;
    float volume = 0.f, needed_depth = 0.f;
    if (!last_unload && has_layer) {
        const std::vector<WipeTowerInfo::ToolChange> &changes = m_tower_layers[m_current_layer].changes;
        for (size_t i = 0; i < changes.size(); ++i)
            if (changes[i].to_tool == tool) {
                index = int(i);
                volume = changes[i].volume_left;
                needed_depth = changes[i].needed_depth;
                break;
            }
    }

    const bool uniform_slot = m_uniform_wipe && index >= 0;
    float s0 = 0.f, s1 = 0.f;
    float box_height;
    if (last_unload)
        box_height = D - w;
    else if (uniform_slot) {
        uniform_wipe_slot_bounds(size_t(index), s0, s1);
        m_depth_used = index == 0 ? 0.f : s0;
        box_height = s1 - w / 2.f;
    } else
        box_height = needed_depth + m_depth_used - w / 2.f;
    const WipeTower::box_coordinates box(Vec2f(w / 2.f, w / 2.f), W - w, box_height);

    WipeTowerWriter2 writer = make_writer(w);
    writer.set_extrusion_flow(m_extrusion_flow).set_z(m_layer_z).set_initial_tool(m_current_tool);
    writer.set_y_shift(m_y_shift + (m_layout_sign == -1 && !last_unload ? Dl - S : 0.f));

    writer.append(";--------------------\n; CP TOOLCHANGE START\n");
    if (!last_unload) {
        writer.comment_with_value(" toolchange #", m_toolchange_count + 1);
        const std::string from = old_tool < m_filaments.size() ? m_filaments[old_tool].material : "(NONE)";
        const std::string to = tool < m_filaments.size() ? m_filaments[tool].material : "(NONE)";
        writer.append("; material : " + from + " -> " + to + "\n");
        writer.append(";--------------------\n");
        writer.append(tag_line(GCodeTags::ETags::Wipe_Tower_Start));
    }
    writer.speed_override_backup();
    writer.speed_override(100);
    writer.set_initial_position(box.left_bottom + Vec2f(0.f, m_depth_used), W, D, m_layer_turn);
    if (m_high_current)
        writer.set_extruder_trimpot(750);

    // The wall filament that is loaded first on a layer of equal purge
    // segments prints the lead slot and the outer wall before it unloads.
    if (uniform_slot && index == 0 && has_layer && uniform_wall_is_first_print(m_tower_layers[m_current_layer]) &&
        !m_layer_done) {
        float lead_start = 0.f, lead_end = 0.f;
        uniform_lead_slot_bounds(lead_start, lead_end);
        const WipeTower::box_coordinates lead_box(Vec2f(w / 2.f, w / 2.f), W - w, lead_end - w / 2.f);
        toolchange_Wipe_uniform(writer, lead_box, lead_start, lead_end);
        const float change_shift = m_y_shift + (m_layout_sign == -1 ? Dl - S : 0.f);
        writer.set_y_shift(m_y_shift - (m_layout_sign == -1 ? S : 0.f));
        finish_layer_wall(writer, m_current_tool, is_first_layer_like());
        writer.set_y_shift(change_shift);
        m_depth_used = lead_end;
    }

    if (last_unload) {
        const int t = old_tool < m_filaments.size() ? m_filaments[old_tool].nozzle_temperature : 0;
        toolchange_Unload(writer, box, t, t);
    } else {
        auto temperature = [this](size_t t) {
            if (t >= m_filaments.size())
                return 0;
            return on_first_tower_layer() ? m_filaments[t].initial_layer_temperature : m_filaments[t].nozzle_temperature;
        };
        toolchange_Unload(writer, box, temperature(old_tool), temperature(tool));
        toolchange_Change(writer, tool);
        toolchange_Load(writer, box);
        writer.travel(writer.x(), writer.y() - w);
        if (uniform_slot)
            toolchange_Wipe_uniform(writer, box, s0, s1);
        else
            toolchange_Wipe(writer, box, volume);
        writer.append(tag_line(GCodeTags::ETags::Wipe_Tower_End));
        ++m_toolchange_count;
    }

    if (uniform_slot)
        m_depth_used = s1;
    else
        m_depth_used += needed_depth;

    if (m_high_current)
        writer.set_extruder_trimpot(550);
    writer.speed_override_restore();
    writer.feedrate(m_travel_speed * 60.f);
    writer.flush_planner_queue();
    writer.reset_extruder();
    writer.append("; CP TOOLCHANGE END\n;------------------\n\n\n");

    if (m_current_tool < m_filament_used.size())
        m_filament_used[m_current_tool] += writer.get_and_reset_used_filament_length();
    return construct_tcr(writer, false, old_tool);
}

std::vector<WipeTower::ToolChangeResult> WipeTower2::prime(float first_layer_height,
                                                          const std::vector<unsigned int> &tools, bool)
{
    std::vector<WipeTower::ToolChangeResult> results;
    if (tools.empty())
        return results;
    const size_t n = tools.size();
    const float w = m_line_width;
    begin_layer(first_layer_height, first_layer_height);
    m_current_tool = tools.front();

    const float psw = std::min(0.9f * m_bed_size_x / float(n), 60.f);
    Vec2f left_bottom;
    if (m_bed_kind == 1) {
        const float half = m_bed_size_x / 2.f, reach = 1.05f * float(n) * psw / 2.f;
        left_bottom = Vec2f(-float(n) * psw / 2.f, -std::sqrt(std::max(0.f, half * half - reach * reach)));
    } else
        left_bottom = m_bed_origin + Vec2f(0.02f * m_bed_size_x, w / 2.f + 0.01f);
    WipeTower::box_coordinates box(left_bottom, psw, 100.f);

    for (size_t i = 0; i < n; ++i) {
        const size_t t = m_current_tool;
        WipeTowerWriter2 writer = make_writer(w);
        writer.set_extrusion_flow(m_extrusion_flow).set_z(m_layer_z).set_initial_tool(m_current_tool);
        if (i == 0) {
            writer.append(";--------------------\n; CP PRIMING START\n");
            writer.append(";--------------------\n");
            writer.speed_override_backup();
            writer.speed_override(100);
            writer.set_initial_position(Vec2f::Zero(), 0.f, 0.f, 0.f);
            writer.travel(box.left_bottom, 7200.f);
            if (m_high_current)
                writer.set_extruder_trimpot(750);
        } else
            writer.set_initial_position(results.back().end_pos, 0.f, 0.f, 0.f);

        m_rightward = true;
        toolchange_Change(writer, tools[i]);
        toolchange_Load(writer, box);
        const bool last = i + 1 == n;
        if (last) {
            // A single tool has no previous tool to flush from: it primes
            // the same amount as every other primed tool.
            float volume = 20.f;
            if (n > 1) {
                const size_t from = tools[i - 1], to = tools[i];
                volume = from < m_flush_volumes.size() && to < m_flush_volumes[from].size() ? m_flush_volumes[from][to]
                                                                                             : 0.f;
            }
            toolchange_Wipe(writer, box, volume);
        } else {
            toolchange_Wipe(writer, box, 20.f);
            WipeTower::box_coordinates unload_box = box;
            unload_box.translate(Vec2f(0.f, writer.y() - box.left_bottom.y() + w));
            auto first_temperature = [this](size_t tool) {
                return tool < m_filaments.size() ? m_filaments[tool].initial_layer_temperature : 0;
            };
            toolchange_Unload(writer, unload_box, first_temperature(m_current_tool), first_temperature(tools[i + 1]));
            box.translate(Vec2f(psw, 0.f));
            writer.travel(box.left_bottom, 7200.f);
        }
        ++m_toolchange_count;
        if (m_current_tool < m_filament_used.size())
            m_filament_used[m_current_tool] += writer.get_and_reset_used_filament_length();
        if (last) {
            if (m_high_current)
                writer.set_extruder_trimpot(550);
            writer.speed_override_restore();
            writer.feedrate(m_travel_speed * 60.f);
            writer.flush_planner_queue();
            writer.reset_extruder();
            writer.append("; CP PRIMING END\n;------------------\n\n\n");
        }
        results.push_back(construct_tcr(writer, true, t));
    }
    m_last_temperature = -1;
    return results;
}

} // namespace Kerfa

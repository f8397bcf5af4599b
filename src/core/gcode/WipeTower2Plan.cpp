// Purge tower: settings, per-filament parameters and the planning passes that
// decide each layer's depth and each change's purge volume.

#include "core/gcode/WipeTower2.hpp"

#include "core/config/PrintConfig.hpp"
#include "core/gcode/FlushMatrix.hpp"

#include <boost/algorithm/string/find.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace Kerfa {

namespace {

constexpr float K_ROUND = 0.21460181f; // 1 - pi/4: rounded line ends

bool contains_nocase(const std::string &text, const char *what)
{
    return !boost::algorithm::ifind_first(text, what).empty();
}

} // namespace

WipeTower2::WipeTower2(const PrintConfig &config, const PrintRegionConfig &default_region_config, int plate_idx,
                       const Vec3d & /*plate_origin*/, const std::vector<std::vector<float>> &flush_volumes,
                       size_t initial_tool)
    : m_flush_volumes(flush_volumes)
{
    const size_t plate = size_t(std::max(0, plate_idx));
    m_single_extruder_mm = config.single_extruder_multi_material.value;
    m_uniform_wipe = config.uniform_prime_tower_wipe.value;
    m_enable_filament_ramming = config.enable_filament_ramming.value;
    m_wall_filament = config.wipe_tower_filament.value;
    m_wall_type = int(config.wipe_tower_wall_type.value);
    m_position = Vec2f(float(config.wipe_tower_x.get_at(plate)), float(config.wipe_tower_y.get_at(plate)));
    m_width = float(config.prime_tower_width.value);
    m_cone_angle = float(config.wipe_tower_cone_angle.value);
    m_rib_width = float(config.wipe_tower_rib_width.value);
    m_extra_rib_length = float(config.wipe_tower_extra_rib_length.value);
    m_brim_width = float(config.prime_tower_brim_width.value);
    m_rotation_angle = float(config.wipe_tower_rotation_angle.value);
    m_travel_speed = float(config.travel_speed.value);
    m_sparse_infill_speed = float(default_region_config.sparse_infill_speed.value);
    if (m_sparse_infill_speed == 0.f)
        m_sparse_infill_speed = 80.f;
    m_max_purge_speed = float(config.wipe_tower_max_purge_speed.value);
    m_inner_wall_speed = float(default_region_config.inner_wall_speed.value);
    if (m_inner_wall_speed == 0.f)
        m_inner_wall_speed = 80.f;
    m_initial_layer_speed = float(config.initial_layer_speed.value);
    if (m_initial_layer_speed == 0.f)
        m_initial_layer_speed = 30.f;
    m_bridging_distance = float(config.wipe_tower_bridging.value);
    m_no_sparse_layers = config.wipe_tower_no_sparse_layers.value;
    m_gcode_flavor = config.gcode_flavor.value;
    m_extra_flow = float(config.wipe_tower_extra_flow.value / 100.);
    m_ramming_spacing = float(config.wipe_tower_extra_spacing.value / 100.);
    m_wipe_spacing = m_extra_flow * m_ramming_spacing;
    if (m_single_extruder_mm) {
        m_cooling_tube_retraction = float(config.cooling_tube_retraction.value);
        m_cooling_tube_length = float(config.cooling_tube_length.value);
        m_parking_pos_retraction = float(config.parking_pos_retraction.value);
        m_extra_loading_move = float(config.extra_loading_move.value);
        m_high_current = config.high_current_on_filament_swap.value;
    }
    const std::string &notes = config.printer_notes.value;
    m_model_with_mmu = contains_nocase(notes, "PRINTER_MODEL_VR6") && contains_nocase(notes, "MMU");

    const std::vector<Vec2d> &bed = config.printable_area.values;
    if (!bed.empty()) {
        BoundingBoxf box;
        for (const Vec2d &p : bed)
            box.merge(p);
        m_bed_size_x = float(box.size().x());
        if (bed.size() == 4) {
            m_bed_kind = 0;
            m_bed_origin = bed.front().cast<float>();
        } else {
            m_bed_kind = 1;
            const Vec2d  center = box.center();
            const double r2 = (m_bed_size_x / 2.) * (m_bed_size_x / 2.);
            const double tol = (m_bed_size_x / 10.) * (m_bed_size_x / 10.);
            for (const Vec2d &p : bed)
                if (std::abs((p - center).squaredNorm() - r2) > tol) {
                    m_bed_kind = 2;
                    break;
                }
            m_bed_origin = Vec2f::Zero();
        }
    }
    m_current_tool = initial_tool;
}

void WipeTower2::set_extruder(size_t idx, const PrintConfig &config)
{
    m_filaments.emplace_back();
    if (m_filaments.size() <= idx)
        m_filaments.resize(idx + 1);
    FilamentParameters &f = m_filaments[idx];
    f.material = config.filament_type.get_at(idx);
    f.soluble = config.filament_soluble.get_at(idx);
    f.nozzle_temperature = config.nozzle_temperature.get_at(idx);
    f.initial_layer_temperature = config.nozzle_temperature_initial_layer.get_at(idx);
    if (m_single_extruder_mm) {
        f.loading_speed = float(config.filament_loading_speed.get_at(idx));
        f.loading_speed_start = float(config.filament_loading_speed_start.get_at(idx));
        f.unloading_speed = float(config.filament_unloading_speed.get_at(idx));
        f.unloading_speed_start = float(config.filament_unloading_speed_start.get_at(idx));
        f.toolchange_delay = float(config.filament_toolchange_delay.get_at(idx));
        f.stamping_loading_speed = float(config.filament_stamping_loading_speed.get_at(idx));
        f.stamping_distance = float(config.filament_stamping_distance.get_at(idx));
        f.cooling_moves = config.filament_cooling_moves.get_at(idx);
        f.cooling_initial_speed = float(config.filament_cooling_initial_speed.get_at(idx));
        f.cooling_final_speed = float(config.filament_cooling_final_speed.get_at(idx));
    }
    const float d = float(config.filament_diameter.get_at(idx));
    f.cross_section = float(M_PI / 4.) * d * d;
    const float max_vol = float(config.filament_max_volumetric_speed.get_at(idx));
    if (max_vol != 0.f && m_filaments.front().cross_section > 0.f)
        f.max_feed_speed = max_vol / m_filaments.front().cross_section;
    f.nozzle_diameter = float(config.nozzle_diameter.get_at(idx));
    m_line_width = m_nozzle_width_factor * f.nozzle_diameter;

    if (m_single_extruder_mm) {
        std::istringstream in(config.filament_ramming_parameters.get_at(idx));
        in.imbue(std::locale::classic());
        float value = 0.f;
        in >> value;
        f.ramming_width_factor = value / 100.f;
        value = 0.f;
        in >> value;
        f.ramming_spacing_factor = value / 100.f;
        while (in >> value)
            f.ramming_flows.push_back(value);
    } else {
        f.multitool_ramming = config.filament_multitool_ramming.get_at(idx);
        f.ramming_width_factor = 2.f;
        f.ramming_spacing_factor = 1.f;
        const float flow = float(config.filament_multitool_ramming_flow.get_at(idx));
        f.ramming_flows = { flow };
        f.ramming_step_time = flow != 0.f ? float(config.filament_multitool_ramming_volume.get_at(idx)) / flow : 0.f;
    }
    f.minimal_purge = float(config.filament_minimal_purge_on_wipe_tower.get_at(idx));
    if (m_filament_used.size() < idx + 1)
        m_filament_used.resize(idx + 1, 0.f);
}

float WipeTower2::volume_to_length(float volume, float line_width, float layer_height) const
{
    return std::max(0.f, volume / (layer_height * (line_width - layer_height * K_ROUND)));
}

// Depth of a purge of `volume` laid in lines of the usable width.
float WipeTower2::purge_depth(float volume, float layer_height) const
{
    const float w = m_line_width;
    // A tower narrower than three lines still gets one line per row.
    const float L = std::max(m_width - 3.f * w, w);
    const float length = std::max(0.f, volume_to_length(volume, w, layer_height) / m_extra_flow);
    return float(int(length / L) + 1) * w * m_wipe_spacing;
}

void WipeTower2::plan_toolchange(float z, float layer_height, unsigned int old_tool, unsigned int new_tool,
                                 float wipe_volume)
{
    if (m_tower_layers.empty() || z > m_tower_layers.back().z + m_tower_epsilon)
        m_tower_layers.push_back(WipeTowerInfo { z, layer_height, 0.f, {} });
    if (m_first_tower_layer == size_t(-1) && (old_tool != new_tool || !m_no_sparse_layers || m_tower_layers.size() == 1))
        m_first_tower_layer = m_tower_layers.size() - 1;
    if (old_tool == new_tool)
        return;

    const float w = m_line_width;
    const float L = std::max(m_width - 3.f * w, w);
    float ramming_span = 0.f, first_line_rest = 0.f;
    if (!m_uniform_wipe && old_tool < m_filaments.size()) {
        const FilamentParameters &f = m_filaments[old_tool];
        const float b = w * f.ramming_width_factor;
        float flows = 0.f;
        for (float v : f.ramming_flows)
            flows += v;
        const float R = volume_to_length(0.25f * flows, b, layer_height);
        const int n = int(R / L);
        ramming_span = m_enable_filament_ramming ? float(n + 1) * b * f.ramming_spacing_factor * m_ramming_spacing : 0.f;
        first_line_rest = L - L * (R / L - float(n));
    }
    const float first_line_volume =
        std::max(0.f, first_line_rest * layer_height * (w * m_extra_flow - layer_height * K_ROUND));
    const float depth = ramming_span + purge_depth(wipe_volume - first_line_volume, layer_height);
    m_tower_layers.back().changes.push_back(
        { old_tool, new_tool, depth, ramming_span, first_line_rest, wipe_volume, wipe_volume });
}

void WipeTower2::plan_tower()
{
    const float w = m_line_width;
    m_depth = 0.f;
    for (WipeTowerInfo &layer : m_tower_layers)
        layer.depth = 0.f;
    m_height = m_tower_layers.empty() ? 0.f : m_tower_layers.back().z;
    m_printed_height = 0.f;
    for (size_t i = m_tower_layers.size(); i-- > 0;) {
        WipeTowerInfo &layer = m_tower_layers[i];
        const float d = std::max(layer.depth, layer.toolchanges_depth());
        layer.depth = d;
        if (d > m_depth - w)
            m_depth = d + w;
        for (size_t j = 0; j < i; ++j)
            if (m_tower_layers[j].depth < d + 2.f * w)
                m_tower_layers[j].depth = d;
    }
}

void WipeTower2::save_on_last_wipe()
{
    const float w = m_line_width;
    for (size_t i = 0; i < m_tower_layers.size(); ++i) {
        m_current_layer = i;
        WipeTowerInfo &layer = m_tower_layers[i];
        this->begin_layer(layer.z, layer.height);
        if (layer.changes.empty())
            continue;
        if (m_uniform_wipe) {
            apply_uniform_layer_depths(layer);
            continue;
        }
        if (first_toolchange_to_nonsoluble(layer.changes) == -1)
            (void) finish_layer(FinishAll);
        const float h = layer.height;
        for (size_t j = 0; j < layer.changes.size(); ++j) {
            WipeTowerInfo::ToolChange &change = m_tower_layers[i].changes[j];
            (void) tool_change(change.to_tool);
            const float length = finish_layer(FinishAll).purge_length();
            const float saved = std::max(0.f, length * h * (w - h * K_ROUND));
            const float minimal = change.to_tool < m_filaments.size() ? m_filaments[change.to_tool].minimal_purge : 0.f;
            change.volume_left = std::max(minimal, change.volume_planned - saved);
            const float first_line = std::max(0.f, change.first_line_rest * h * (w * m_extra_flow - h * K_ROUND));
            const float needed = std::max(0.f, change.volume_left - first_line);
            change.needed_depth = change.ramming_span + purge_depth(needed, h);
        }
    }
}

float WipeTower2::estimate_finish_layer_extrusion_length() const
{
    if (m_current_layer >= m_tower_layers.size())
        return 0.f;
    const WipeTowerInfo &layer = m_tower_layers[m_current_layer];
    const float w = m_line_width, W = m_width, D = layer.depth, S = layer.toolchanges_depth();
    if (D - S > w + m_tower_epsilon)
        return 2.f * (W + D) + 2.f * ((W - 2.f * w) + std::max(0.f, D - S - w));
    return 0.f;
}

void WipeTower2::apply_uniform_layer_depths(WipeTowerInfo &layer)
{
    if (layer.changes.empty())
        return;
    const float w = m_line_width, h = layer.height;
    const float share = std::max(0.f, estimate_finish_layer_extrusion_length() * h * (w - h * K_ROUND)) /
                        float(layer.changes.size());
    for (WipeTowerInfo::ToolChange &change : layer.changes) {
        const float minimal = change.to_tool < m_filaments.size() ? m_filaments[change.to_tool].minimal_purge : 0.f;
        change.volume_left = std::max(minimal, change.volume_planned - share);
        change.needed_depth = purge_depth(change.volume_left, h);
        change.ramming_span = 0.f;
        change.first_line_rest = 0.f;
    }
    normalize_uniform_layer_depths(layer);
}

void WipeTower2::normalize_uniform_layer_depths(WipeTowerInfo &layer)
{
    if (layer.changes.size() < 2)
        return;
    float max_depth = 0.f;
    for (const WipeTowerInfo::ToolChange &change : layer.changes)
        max_depth = std::max(max_depth, change.needed_depth);
    for (WipeTowerInfo::ToolChange &change : layer.changes) {
        change.needed_depth = max_depth;
        change.ramming_span = 0.f;
        change.first_line_rest = 0.f;
    }
}

float WipeTower2::uniform_lead_slot_height() const
{
    if (m_current_layer >= m_tower_layers.size())
        return 0.f;
    return 0.1f * m_tower_layers[m_current_layer].toolchanges_depth();
}

float WipeTower2::uniform_tc_slot_height() const
{
    if (m_current_layer >= m_tower_layers.size() || m_tower_layers[m_current_layer].changes.empty())
        return 0.f;
    const WipeTowerInfo &layer = m_tower_layers[m_current_layer];
    return 0.9f * layer.toolchanges_depth() / float(layer.changes.size());
}

void WipeTower2::uniform_wipe_slot_bounds(size_t index, float &start, float &end) const
{
    start = end = 0.f;
    if (m_current_layer >= m_tower_layers.size())
        return;
    const WipeTowerInfo &layer = m_tower_layers[m_current_layer];
    const size_t n = layer.changes.size();
    if (n == 0)
        return;
    const float S = layer.toolchanges_depth();
    if (m_uniform_wipe) {
        const float slot = uniform_tc_slot_height();
        start = 0.1f * S + float(index) * slot;
        end = 0.1f * S + float(index + 1) * slot;
    } else {
        start = float(index) * S / float(n);
        end = float(index + 1) * S / float(n);
    }
}

void WipeTower2::uniform_lead_slot_bounds(float &start, float &end) const
{
    start = 0.f;
    end = (m_current_layer < m_tower_layers.size() && !m_tower_layers[m_current_layer].changes.empty())
              ? uniform_lead_slot_height()
              : 0.f;
}

bool WipeTower2::uniform_lead_slot_enabled(const WipeTowerInfo &layer) const
{
    return m_uniform_wipe && !layer.changes.empty();
}

bool WipeTower2::uniform_wall_is_first_print(const WipeTowerInfo &layer) const
{
    return m_uniform_wipe && m_wall_filament > 0 && !layer.changes.empty() &&
           layer.changes.front().from_tool == size_t(m_wall_filament - 1);
}

bool WipeTower2::is_extruder_on_wipe_tower_layer(const WipeTowerInfo &layer, size_t extruder) const
{
    return std::any_of(layer.changes.begin(), layer.changes.end(), [extruder](const WipeTowerInfo::ToolChange &c) {
        return c.from_tool == extruder || c.to_tool == extruder;
    });
}

std::optional<size_t> WipeTower2::configured_wipe_tower_tool(const WipeTowerInfo &layer) const
{
    if (m_wall_filament > 0 && !layer.changes.empty() &&
        is_extruder_on_wipe_tower_layer(layer, size_t(m_wall_filament - 1)))
        return size_t(m_wall_filament - 1);
    return std::nullopt;
}

int WipeTower2::first_toolchange_to_nonsoluble(const std::vector<WipeTowerInfo::ToolChange> &changes) const
{
    for (size_t i = 0; i < changes.size(); ++i)
        if (changes[i].to_tool >= m_filaments.size() || !m_filaments[changes[i].to_tool].soluble)
            return int(i);
    return -1;
}

size_t WipeTower2::resolve_wipe_tower_wall_tool(const WipeTowerInfo &layer) const
{
    if (const std::optional<size_t> configured = configured_wipe_tower_tool(layer))
        return *configured;
    if (layer.changes.empty())
        return m_current_tool;
    const int idx = first_toolchange_to_nonsoluble(layer.changes);
    if (idx >= 0)
        return layer.changes[size_t(idx)].to_tool;
    return layer.changes.front().from_tool;
}

int WipeTower2::perimeter_completion_index(const WipeTowerInfo &layer) const
{
    if (layer.changes.empty())
        return -1;
    if (const std::optional<size_t> c = configured_wipe_tower_tool(layer)) {
        if (layer.changes.front().from_tool == *c)
            return 0;
        for (size_t i = 0; i < layer.changes.size(); ++i)
            if (layer.changes[i].to_tool == *c)
                return int(i);
        return -1;
    }
    return first_toolchange_to_nonsoluble(layer.changes);
}

int WipeTower2::toolchange_index_for_extruder(const WipeTowerInfo &layer, size_t extruder) const
{
    if (!is_extruder_on_wipe_tower_layer(layer, extruder))
        return -1;
    if (layer.changes.front().from_tool == extruder)
        return 0;
    for (size_t i = 0; i < layer.changes.size(); ++i)
        if (layer.changes[i].to_tool == extruder)
            return int(i);
    return -1;
}

std::vector<std::pair<float, float>> WipeTower2::get_z_and_depth_pairs() const
{
    std::vector<std::pair<float, float>> out = { { 0.f, m_depth } };
    for (const WipeTowerInfo &layer : m_tower_layers)
        if (layer.depth < out.back().second - m_tower_epsilon)
            out.emplace_back(layer.z, layer.depth);
    if (out.back().first < m_height - m_tower_epsilon)
        out.emplace_back(m_height, 0.f);
    return out;
}

void WipeTower2::begin_layer(float print_z, float layer_height)
{
    m_layer_z = print_z;
    m_layer_height = layer_height;
    m_depth_used = 0.f;
    m_layer_done = false;
    if (!m_tower_layers.empty() && m_current_layer < m_tower_layers.size() &&
        m_tower_layers[m_current_layer].z < print_z - m_tower_epsilon) {
        while (m_current_layer + 1 < m_tower_layers.size()) {
            ++m_current_layer;
            if (m_tower_layers[m_current_layer].z >= print_z - m_tower_epsilon)
                break;
        }
    }
    if (on_first_tower_layer()) {
        m_layout_sign = 1;
        m_layer_count = 0;
        m_toolchange_count = 0;
    } else {
        m_layout_sign = -m_layout_sign;
        ++m_layer_count;
    }
    if (layer_height >= 0.f && !m_filaments.empty() && m_filaments.front().cross_section > 0.f)
        m_extrusion_flow = layer_height * (m_line_width - layer_height * K_ROUND) / m_filaments.front().cross_section;
}

std::pair<double, double> WipeTower2::get_wipe_tower_cone_base(double width, double height, double depth,
                                                               double angle_deg)
{
    const double R = std::tan(angle_deg / 2. * M_PI / 180.) * height;
    const double f = 0.66 * width;
    const double g = std::hypot(f / 2., depth / 2.);
    double scale = 1.;
    if (R > g) {
        const double s = (depth / 2.) / g;
        const double t = depth / f;
        const double u = (R - g) * s;
        scale = (f / 2. + u / t + u * t) / (f / 2.);
    }
    return { R, scale };
}

std::vector<std::vector<float>> WipeTower2::extract_wipe_volumes(const PrintConfig &config)
{
    std::vector<float> values(config.flush_volumes_matrix.values.begin(), config.flush_volumes_matrix.values.end());
    if (!(config.purge_in_prime_tower.value && config.single_extruder_multi_material.value))
        std::fill(values.begin(), values.end(), 0.f);
    const size_t n = size_t(std::sqrt(double(values.size())) + 1e-4);
    std::vector<std::vector<float>> rows(n, std::vector<float>(n, 0.f));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            const float minimal = config.filament_minimal_purge_on_wipe_tower.values.empty()
                                      ? 0.f
                                      : float(config.filament_minimal_purge_on_wipe_tower.get_at(j));
            rows[i][j] = std::max(float(values[i * n + j] * config.flush_multiplier.value), minimal);
        }
    return rows;
}

} // namespace Kerfa

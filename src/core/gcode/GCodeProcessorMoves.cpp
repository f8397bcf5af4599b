// Motion commands and the G commands that change positions, units and
// retraction state; each analysed move becomes one vertex of the result.
#include "core/gcode/GCodeProcessor.hpp"

#include <algorithm>
#include <cmath>

#include "core/geometry/primitives/ArcFitter.hpp"

namespace Kerfa {

namespace {

constexpr float Pi = 3.1415927f;
constexpr float MinHeight = 0.2f;
constexpr float MinWidth = 0.4f;
constexpr float SeamDistanceSq = 0.0625f; // (0.25 mm)^2
constexpr float ArcDeviation = 0.0125f;

template<class T>
const T &slot_or_last(const std::vector<T> &values, size_t id)
{
    return id < values.size() ? values[id] : values.back();
}

template<class T>
T per_extruder(const std::vector<T> &values, size_t id)
{
    if (values.empty())
        return T();
    return id < values.size() ? values[id] : values.front();
}

bool is_support(ExtrusionRole role)
{
    return role == ExtrusionRole::Support || role == ExtrusionRole::SupportInterface ||
           role == ExtrusionRole::SupportTransition;
}

} // namespace

void GCodeProcessor::OptionsZCorrector::set()
{
    if (m_result.moves.empty() || m_result.custom_gcode_per_print_z.empty())
        return;
    m_move_id = m_result.moves.size() - 1;
    m_custom_gcode_per_print_z_id = m_result.custom_gcode_per_print_z.size() - 1;
}

void GCodeProcessor::OptionsZCorrector::update(float height)
{
    if (!m_move_id || !m_custom_gcode_per_print_z_id)
        return;
    const Vec3f32 position = m_result.moves.back().position;
    GCodeProcessorResult::MoveVertex moved = m_result.moves[*m_move_id];
    moved.position = position;
    moved.height = height;
    m_result.moves.erase(m_result.moves.begin() + ptrdiff_t(*m_move_id));
    m_result.moves.push_back(std::move(moved));
    m_result.custom_gcode_per_print_z[*m_custom_gcode_per_print_z_id].print_z = position.z();
    reset();
}

void GCodeProcessor::update_extrusion_quantities(EMoveType type, double delta_e, float length, float filament_area,
                                                 float filament_diameter)
{
    (void)type;
    const float volume = float(delta_e) * filament_area;
    if (is_support(m_extrusion_role))
        m_used_filaments.increase_support_caches(volume);
    else if (m_extrusion_role == ExtrusionRole::PrimeTower)
        m_used_filaments.increase_wipe_tower_caches(volume);
    else
        m_used_filaments.increase_model_caches(volume);

    m_mm3_per_mm = length > 0.f ? volume / length : 0.f;

    const float end_z = float(m_end_position[Z]);
    if (m_forced_height > 0.f)
        m_height = m_forced_height;
    else if (end_z > m_extruded_last_z + 0.0001f)
        m_height = end_z - m_extruded_last_z;
    if (m_height == 0.f)
        m_height = MinHeight;
    if (m_end_position[Z] == 0.)
        m_end_position[Z] = m_height;
    m_extruded_last_z = float(m_end_position[Z]);
    m_options_z_corrector.update(m_height);

    if (m_forced_width > 0.f)
        m_width = m_forced_width;
    else if (length > 0.f && m_height > 0.f) {
        const float h = m_height;
        const float de = float(delta_e);
        switch (m_extrusion_role) {
        case ExtrusionRole::Undefined:
        case ExtrusionRole::Bridge:
        case ExtrusionRole::InternalBridge: m_width = std::sqrt(std::max(de / length, 0.f)) * filament_diameter; break;
        case ExtrusionRole::OuterWall: {
            const float r = 1.05f * filament_diameter / 2.f;
            m_width = de * Pi * r * r / (h * length);
            break;
        }
        default: m_width = de * filament_area / (h * length) + h * 0.21460183f; break;
        }
    }
    if (m_width == 0.f)
        m_width = MinWidth;
    m_width = std::min(m_width, std::max(4.f * m_height, 2.f));
}

void GCodeProcessor::detect_seam(bool extrusion)
{
    if (m_result.moves.empty())
        return;
    const Vec3f32 &offset = per_extruder(m_extruder_offsets, m_extruder_id);
    Vec3f32 p = m_result.moves.back().position - offset;
    p.x() -= float(m_plate_offset.x());
    p.y() -= float(m_plate_offset.y());

    if (!m_seam_detection_active) {
        if (extrusion && m_extrusion_role == ExtrusionRole::OuterWall) {
            m_seam_detection_active = true;
            m_seam_first_vertex = p;
            m_seam_has_first_vertex = true;
        }
        return;
    }
    if (extrusion && m_extrusion_role == ExtrusionRole::OuterWall) {
        if (!m_seam_has_first_vertex) {
            m_seam_first_vertex = p;
            m_seam_has_first_vertex = true;
        } else if (m_detect_layer_based_on_tag && p.z() > m_seam_first_vertex.z())
            m_seam_first_vertex = p;
        return;
    }
    if (extrusion && m_extrusion_role == ExtrusionRole::OverhangWall)
        return;
    if (m_seam_has_first_vertex) {
        if ((p - m_seam_first_vertex).squaredNorm() < SeamDistanceSq) {
            const AxisCoords saved = m_end_position;
            const Vec3f32 mid = 0.5f * (p + m_seam_first_vertex);
            m_end_position[X] = mid.x();
            m_end_position[Y] = mid.y();
            m_end_position[Z] = double(mid.z()) + m_z_offset;
            store_move_vertex(EMoveType::Seam);
            m_end_position = saved;
        }
        m_seam_has_first_vertex = false;
    }
    m_seam_detection_active = false;
}

void GCodeProcessor::update_spiral_vase_layers(bool extrusion, double delta_z)
{
    if (!m_detect_layer_based_on_tag || m_result.spiral_vase_layers.empty())
        return;
    auto &last = m_result.spiral_vase_layers.back();
    const float end_z = float(m_end_position[Z]);
    if (extrusion && delta_z >= 0. && (end_z > last.first || last.first == std::numeric_limits<float>::max()))
        last.first = end_z;
    if (!m_result.moves.empty())
        last.second.second = m_result.moves.size() - 1 - m_seams_count;
}

float GCodeProcessor::start_move(const GCodeReader::GCodeLine &line)
{
    const float filament_diameter = m_result.filament_diameters.empty()
                                        ? 1.75f
                                        : slot_or_last(m_result.filament_diameters, m_extruder_id);

    ++m_g1_line_id;
    m_time_processor.apply_limits_to_silent = true;

    const double u = m_units == EUnits::Inches ? 25.4 : 1.;
    for (int a = X; a <= Z; ++a) {
        if (!line.has(a))
            m_end_position[a] = m_start_position[a];
        else
            m_end_position[a] = double(line.value(a)) * u +
                                (m_global_positioning_type == EPositioningType::Absolute ? m_origin[a] : m_start_position[a]);
    }
    if (!line.has_e())
        m_end_position[E] = m_start_position[E];
    else {
        const bool relative = m_global_positioning_type == EPositioningType::Relative ||
                              m_e_local_positioning_type == EPositioningType::Relative;
        m_end_position[E] = double(line.e()) * u + (relative ? m_start_position[E] : m_origin[E]);
    }
    return filament_diameter;
}

void GCodeProcessor::process_G1(const GCodeReader::GCodeLine &line, std::optional<uint32_t> remaining_internal_g1_lines)
{
    const float filament_diameter = start_move(line);
    const float filament_radius = 0.5f * filament_diameter;
    const float area_filament_cross_section = Pi * filament_radius * filament_radius;
    if (line.has_f())
        m_feedrate = line.f() * 0.016666668f;

    AxisCoords delta{};
    float max_abs_delta = 0.f;
    for (int a = X; a <= E; ++a) {
        delta[a] = m_end_position[a] - m_start_position[a];
        max_abs_delta = std::max(max_abs_delta, std::abs(float(delta[a])));
    }
    if (max_abs_delta == 0.f)
        return;

    const bool xyz_still = delta[X] == 0. && delta[Y] == 0. && delta[Z] == 0.;
    EMoveType type;
    if (m_wiping)
        type = EMoveType::Wipe;
    else if (delta[E] < 0.)
        type = xyz_still ? EMoveType::Retract : EMoveType::Travel;
    else if (delta[E] == 0.)
        type = EMoveType::Travel;
    else if (xyz_still)
        type = EMoveType::Unretract;
    else if (delta[X] == 0. && delta[Y] == 0.)
        type = EMoveType::Travel;
    else
        type = EMoveType::Extrude;

    if (type == EMoveType::Unretract && m_flushing) {
        const float volume = float(delta[E]) * area_filament_cross_section;
        if (volume >= m_remaining_volume) {
            m_used_filaments.update_flush_per_filament(m_last_extruder_id, m_remaining_volume);
            m_used_filaments.update_flush_per_filament(m_extruder_id, volume - m_remaining_volume);
            m_remaining_volume = 0.f;
        } else {
            m_used_filaments.update_flush_per_filament(m_last_extruder_id, volume);
            m_remaining_volume -= volume;
        }
    }

    if (type == EMoveType::Extrude) {
        const float length = float(std::sqrt(delta[X] * delta[X] + delta[Y] * delta[Y] + delta[Z] * delta[Z]));
        update_extrusion_quantities(type, delta[E], length, area_filament_cross_section, filament_diameter);
    }

    const double xyz_length = std::sqrt(delta[X] * delta[X] + delta[Y] * delta[Y] + delta[Z] * delta[Z]);
    const float distance = xyz_length > 0. ? float(xyz_length) : float(std::abs(delta[E]));
    add_linear_blocks(type, delta, distance, remaining_internal_g1_lines.value_or(0));

    detect_seam(type == EMoveType::Extrude);
    update_spiral_vase_layers(type == EMoveType::Extrude, delta[Z]);
    store_move_vertex(type, EMovePathType::none);
}

void GCodeProcessor::process_G2_G3(const GCodeReader::GCodeLine &line)
{
    const float filament_diameter = start_move(line);
    const float filament_radius = 0.5f * filament_diameter;
    const float area_filament_cross_section = Pi * filament_radius * filament_radius;
    const double u = m_units == EUnits::Inches ? 25.4 : 1.;

    const bool has_ij = line.has(I) || line.has(J);
    const bool has_p = line.has(P);
    const bool full_circle = has_p && m_end_position[X] == m_start_position[X] &&
                             m_end_position[Y] == m_start_position[Y] && std::trunc(line.value(P)) == 1.f;
    if (!has_ij || (has_p && !full_circle))
        return;

    const Vec3f32 start{ float(m_start_position[X]), float(m_start_position[Y]), float(m_start_position[Z]) };
    const Vec3f32 end{ float(m_end_position[X]), float(m_end_position[Y]), float(m_end_position[Z]) };
    m_arc_center = Vec3f32(float(m_start_position[X] + (line.has(I) ? double(line.value(I)) * u : 0.)),
                           float(m_start_position[Y] + (line.has(J) ? double(line.value(J)) * u : 0.)),
                           float(m_start_position[Z]));

    // The number after the command letter says the direction.
    const std::string_view cmd = line.cmd();
    int direction = 0;
    for (size_t i = 1; i < cmd.size() && cmd[i] >= '0' && cmd[i] <= '9'; ++i)
        direction = direction * 10 + (cmd[i] - '0');
    const bool is_ccw = direction != 2;
    m_move_path_type = is_ccw ? EMovePathType::arc_counter_clockwise : EMovePathType::arc_clockwise;

    float arc_length;
    if (has_p)
        arc_length = 2.f * std::trunc(line.value(P)) * Pi * (Vec2f32(start.x(), start.y()) - Vec2f32(m_arc_center.x(), m_arc_center.y())).norm();
    else
        arc_length = ArcSegment::calc_arc_length(start, end, m_arc_center, is_ccw);

    const float radius = ArcSegment::calc_arc_radius(start, m_arc_center);
    if (radius <= ArcDeviation)
        m_interpolation_points.clear();
    else {
        const float step = 2.f * std::acos((radius - ArcDeviation) / radius);
        const float k = step > 0.f ? ArcSegment::calc_arc_radian(start, end, m_arc_center, is_ccw) / step : 0.f;
        const size_t n = size_t(std::max(0.f, std::floor(k)));
        m_interpolation_points.resize(n);
        const Vec2f32 c(m_arc_center.x(), m_arc_center.y());
        const Vec2f32 s = Vec2f32(start.x(), start.y()) - c;
        for (size_t i = 1; i <= n; ++i) {
            const float angle = (is_ccw ? 1.f : -1.f) * float(i) * step;
            const float ca = std::cos(angle), sa = std::sin(angle);
            m_interpolation_points[i - 1] = Vec3f32(c.x() + ca * s.x() - sa * s.y(), c.y() + sa * s.x() + ca * s.y(),
                                                    start.z() + float(i) * (end.z() - start.z()) / std::max(k, 1.f));
        }
    }

    const Vec3f32 enter = Circle::calc_tangential_vector(start, m_arc_center, is_ccw);
    const Vec3f32 exit = Circle::calc_tangential_vector(end, m_arc_center, is_ccw);

    if (line.has_f())
        m_feedrate = line.f() * 0.016666668f;

    const double delta_z = m_end_position[Z] - m_start_position[Z];
    if (arc_length == 0.f && delta_z == 0.)
        return;
    const double delta_e = m_end_position[E] - m_start_position[E];
    const EMoveType type = delta_e == 0. ? EMoveType::Travel : EMoveType::Extrude;
    const float length = float(std::sqrt(delta_z * delta_z + double(arc_length) * arc_length));

    if (delta_e != 0.) {
        update_extrusion_quantities(type, delta_e, length, area_filament_cross_section, filament_diameter);
    }

    add_arc_blocks(type, arc_length, length, delta_z, delta_e, radius, enter, exit);
    detect_seam(delta_e != 0.);
    update_spiral_vase_layers(delta_e != 0., delta_z);
    store_move_vertex(type, m_move_path_type);
}

void GCodeProcessor::process_G4(const GCodeReader::GCodeLine &line)
{
    float value;
    if (line.has_value('S', value))
        flush_machines(value);
    else if (line.has_value('P', value))
        flush_machines(value * 0.001f);
}

void GCodeProcessor::process_G10(const GCodeReader::GCodeLine &)
{
    const GCodeConfig &config = m_parser.config();
    GCodeReader::GCodeLine g10;
    g10.m_raw = "G10";
    g10.m_axis[E] = -float(per_extruder(config.retraction_length.values, m_extruder_id));
    g10.m_axis[F] = float(per_extruder(config.retraction_speed.values, m_extruder_id) * 60.);
    g10.m_mask = (1u << E) | (1u << F);
    process_G1(g10);
}

void GCodeProcessor::process_G11(const GCodeReader::GCodeLine &)
{
    const GCodeConfig &config = m_parser.config();
    GCodeReader::GCodeLine g11;
    g11.m_raw = "G11";
    g11.m_axis[E] = float(per_extruder(config.retraction_length.values, m_extruder_id) +
                          per_extruder(config.retract_restart_extra.values, m_extruder_id));
    g11.m_axis[F] = float(per_extruder(config.deretraction_speed.values, m_extruder_id) * 60.);
    g11.m_mask = (1u << E) | (1u << F);
    process_G1(g11);
}

void GCodeProcessor::process_G28(const GCodeReader::GCodeLine &line)
{
    std::string text(line.cmd());
    const bool has_x = line.has_x(), has_y = line.has_y(), has_z = line.has_z();
    if (has_x)
        text += " X0";
    if (has_y)
        text += " Y0";
    if (has_z)
        text += " Z0";
    else if (!has_x && !has_y)
        text += " X0  Y0  Z0";
    GCodeReader reader;
    reader.parse_buffer(text, [this](GCodeReader &, const GCodeReader::GCodeLine &homing) { process_G1(homing); });
}

void GCodeProcessor::process_G29(const GCodeReader::GCodeLine &) { flush_machines(260.f); }

void GCodeProcessor::process_G92(const GCodeReader::GCodeLine &line)
{
    const double u = m_units == EUnits::Inches ? 25.4 : 1.;
    bool any_found = false;
    for (int a = X; a <= Z; ++a)
        if (line.has(a)) {
            m_origin[a] = m_end_position[a] - double(line.value(a)) * u;
            any_found = true;
        }
    if (line.has_e())
        m_end_position[E] = double(line.e()) * u;
    else
        flush_machines(0.f);
    if (!line.has_e() && !any_found && !line.has_unknown_axis())
        m_origin = m_end_position;
}

void GCodeProcessor::store_move_vertex(EMoveType type, EMovePathType path_type)
{
    m_last_line_id = (type == EMoveType::Color_change || type == EMoveType::Pause_Print || type == EMoveType::Custom_GCode)
                         ? m_line_id + 1
                     : type == EMoveType::Seam ? m_last_line_id
                                               : m_line_id;

    const Vec3f32 offset = per_extruder(m_extruder_offsets, m_extruder_id);
    const float plate_x = float(m_plate_offset.x()), plate_y = float(m_plate_offset.y());
    if (path_type == EMovePathType::arc_clockwise || path_type == EMovePathType::arc_counter_clockwise)
        for (Vec3f32 &p : m_interpolation_points) {
            p.x() = offset.x() + (plate_x + p.x());
            p.y() = offset.y() + (plate_y + p.y());
            p.z() = (m_processing_start_custom_gcode ? m_first_layer_height : p.z()) + offset.z();
        }

    GCodeProcessorResult::MoveVertex v;
    v.gcode_id = m_last_line_id;
    v.type = type;
    v.extrusion_role = m_extrusion_role;
    v.extruder_id = m_extruder_id;
    v.cp_color_id = m_cp_color.current;
    v.position = Vec3f32(offset.x() + float(m_end_position[X] + m_plate_offset.x()),
                         offset.y() + float(m_end_position[Y] + m_plate_offset.y()),
                         (m_processing_start_custom_gcode ? m_first_layer_height : float(m_end_position[Z] - m_z_offset)) +
                             offset.z());
    v.delta_extruder = float(m_end_position[E] - m_start_position[E]);
    v.feedrate = m_feedrate;
    v.width = m_width;
    v.height = m_height;
    v.mm3_per_mm = m_mm3_per_mm;
    v.fan_speed = m_fan_speed;
    v.temperature = per_extruder(m_extruder_temps, m_extruder_id);
    v.move_index = float(m_result.moves.size());
    v.layer_duration = float(m_layer_id);
    v.move_path_type = path_type;
    v.arc_center_position = Vec3f32(offset.x() + (plate_x + m_arc_center.x()), offset.y() + (plate_y + m_arc_center.y()),
                                    m_arc_center.z() + offset.z());
    v.interpolation_points = m_interpolation_points;
    m_result.moves.push_back(std::move(v));

    if (type == EMoveType::Seam)
        ++m_seams_count;
    if (type == EMoveType::Color_change || type == EMoveType::Pause_Print)
        for (TimeMachine &m : m_time_processor.machines)
            if (m.enabled)
                m.stop_times.push_back({ m_g1_line_id, 0.f });
}

} // namespace Kerfa

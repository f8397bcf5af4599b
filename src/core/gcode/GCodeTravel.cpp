// Travel between extrusions: whether to retract and how to lift, the optional
// reroute around perimeters, the wipe while retracting, and the standby
// temperatures of idle extruders.

#include "core/gcode/GCode.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

constexpr double EPSILON_WIPE = 1e-4;

bool is_perimeter_role(ExtrusionRole role)
{
    return role == ExtrusionRole::InnerWall || role == ExtrusionRole::OuterWall || role == ExtrusionRole::OverhangWall;
}

double wipe_speed_mm_s(const GCode &gcodegen)
{
    const FullPrintConfig &c = gcodegen.config();
    return c.wipe_speed.get_abs_value(c.travel_speed.value);
}

// The segment from a to b clipped to the box is not empty.
bool segment_hits_box(const Point &a, const Point &b, const BoundingBox &box)
{
    Polylines clipped = intersection_pl(Polylines{Polyline(a, b)}, Polygons{box.polygon()});
    return !clipped.empty();
}

// The travel's first segment crosses an overhang of a layer up to 0.4 mm below.
double box_area(const BoundingBox &box)
{
    if (!box.defined)
        return 0.;
    return double(box.max.x() - box.min.x()) * double(box.max.y() - box.min.y());
}

bool crosses_overhang(const GCode &gcodegen, const Point &a, const Point &b)
{
    if (gcodegen.m_print == nullptr)
        return false;
    BoundingBox box;
    box.merge(a);
    box.merge(b);
    const float z = gcodegen.m_layer != nullptr ? float(gcodegen.m_layer->print_z) : 0.f;
    const float start = std::max(z - 0.4f, 0.f);
    std::vector<std::vector<const Layer *>> layers_of_objects;
    std::vector<BoundingBox> boxes;
    std::vector<Points> shifts;
    const std::vector<size_t> order =
        gcodegen.m_print->layers_sorted_for_object(start, z, layers_of_objects, boxes, shifts);
    const coord_t grow = coord_t(scale_(1e-4));
    for (size_t idx : order) {
        if (!boxes[idx].defined)
            continue;
        bool sorted = false;
        for (const Point &shift : shifts[idx]) {
            BoundingBox object_box = boxes[idx];
            object_box.offset(grow);
            object_box.min += shift;
            object_box.max += shift;
            if (!object_box.overlap(box) || !segment_hits_box(a, b, object_box))
                continue;
            std::vector<const Layer *> &layers = layers_of_objects[idx];
            if (!sorted) {
                std::sort(layers.begin(), layers.end(), [](const Layer *l, const Layer *r) {
                    return box_area(l->overhang_bbox) > box_area(r->overhang_bbox);
                });
                sorted = true;
            }
            for (const Layer *layer : layers)
                for (const ExPolygon &overhang : layer->overhang_polygons) {
                    ExPolygon moved = overhang;
                    moved.translate(shift.x(), shift.y());
                    if (!get_extents(moved).overlap(box))
                        continue;
                    if (!intersection_pl(Polylines{Polyline(a, b)}, ExPolygons{moved}).empty())
                        return true;
                }
        }
    }
    return false;
}

} // namespace

LiftType GCode::to_lift_type(ZHopType z_hop_type)
{
    switch (z_hop_type) {
    case zhtNormal: return NormalLift;
    case zhtSlope: return SlopeLift;
    case zhtSpiral: return SpiralLift;
    default: return NormalLift;
    }
}

bool GCode::needs_retraction(const Polyline &travel, ExtrusionRole role, LiftType &lift_type)
{
    const unsigned int id = m_writer.extruder() != nullptr ? m_writer.extruder()->id() : 0;
    if (travel.length() < scale_(m_config.retraction_minimum_travel.get_at(id)))
        return false;

    // The first segment, up to where the highest hop is reached at the slope, in plate coordinates.
    Point a = travel.points[0], b = travel.points[1];
    float hop = 0.f;
    for (double h : m_config.z_hop.values)
        hop = std::max(hop, float(h));
    const float slope = float(m_config.travel_slope.get_at(id) * M_PI / 180.);
    const float d = float(scale_(hop / std::tan(slope)));
    const Vec2d ab = (b - a).cast<double>();
    const double len = ab.norm();
    if (len > d && len > 0.)
        b = Point(coord_t(a.x() + ab.x() * d / len), coord_t(a.y() + ab.y() * d / len));
    auto choose_lift = [&]() {
        const ZHopType type = ZHopType(m_config.z_hop_types.get_at(id));
        if (type == zhtAuto) {
            const Vec2f plate = m_writer.plate_offset().cast<float>();
            const Vec2d offset = m_origin - plate.cast<double>();
            const Point shift(coord_t(offset.x() / SCALING_FACTOR), coord_t(offset.y() / SCALING_FACTOR));
            lift_type = crosses_overhang(*this, a + shift, b + shift) ? SpiralLift : SlopeLift;
        } else
            lift_type = to_lift_type(type);
    };

    if (m_last_processor_role == ExtrusionRole::OuterWall || m_last_processor_role == ExtrusionRole::OverhangWall) {
        choose_lift();
        return true;
    }
    if (!is_perimeter_role(role) && m_config.reduce_infill_retraction.value && m_layer != nullptr &&
        m_config.sparse_infill_density.value > 0 && m_travel_inside_internal_regions &&
        m_travel_inside_internal_regions(*m_layer, travel))
        return false;
    choose_lift();
    return true;
}

std::string GCode::travel_to(const Point &point, ExtrusionRole role, const std::string &comment, double z)
{
    Polyline travel(m_last_position, point);
    LiftType lift = SpiralLift;
    bool needs = needs_retraction(travel, role, lift);
    const bool once = m_avoid_crossing.use_external_paths_once;
    std::string gcode;

    const bool first = on_first_layer();
    unsigned int acceleration = 0;
    double jerk = 0.;
    if (first) {
        if (m_config.default_acceleration.value > 0 && m_config.initial_layer_acceleration.value > 0)
            acceleration = unsigned(std::floor(m_config.initial_layer_acceleration.value + 0.5));
        if (m_config.default_jerk.value > 0 && m_config.initial_layer_jerk.value > 0)
            jerk = m_config.initial_layer_jerk.value;
    } else {
        if (m_config.default_acceleration.value > 0 && m_config.travel_acceleration.value > 0)
            acceleration = unsigned(std::floor(m_config.travel_acceleration.value + 0.5));
        if (m_config.default_jerk.value > 0 && m_config.travel_jerk.value > 0)
            jerk = m_config.travel_jerk.value;
    }
    if (m_config.gcode_flavor.value == gcfKlipper)
        gcode += m_writer.set_accel_and_jerk(acceleration, jerk);
    else {
        gcode += m_writer.set_travel_acceleration(acceleration);
        gcode += m_writer.set_jerk_xy(jerk);
    }

    if (needs && m_config.reduce_crossing_wall.value && !m_avoid_crossing.disabled_once &&
        m_writer.is_current_position_known() && m_avoid_crossing.travel_to) {
        travel = m_avoid_crossing.travel_to(*this, point);
        needs = travel.size() >= 2 && needs_retraction(travel, role, lift);
    }
    m_avoid_crossing.use_external_paths_once = false;
    m_avoid_crossing.disabled_once = false;

    if (needs) {
        const Point before = m_last_position;
        gcode += retract(false, false, lift, role);
        if (before != m_last_position && m_config.reduce_crossing_wall.value && m_avoid_crossing.travel_to) {
            if (once)
                m_avoid_crossing.use_external_paths_once = true;
            travel = m_avoid_crossing.travel_to(*this, point);
            if (once) {
                m_avoid_crossing.use_external_paths_once = false;
                m_avoid_crossing.disabled_once = false;
            }
        }
    } else
        m_wipe.reset_path();

    m_writer.add_object_change_labels(gcode);

    if (travel.size() >= 2) {
        const bool has_target_z = z != std::numeric_limits<double>::max();
        if (m_spiral_vase) {
            for (size_t i = 1; i < travel.size(); ++i)
                gcode += m_writer.travel_to_xy(point_to_gcode(travel.points[i]), comment);
        } else if (travel.size() == 2) {
            const Vec2d p = point_to_gcode(travel.points[1]);
            gcode += m_writer.travel_to_xyz(Vec3d(p.x(), p.y(), has_target_z ? z : m_nominal_z), comment,
                                            m_layer_change_lift_pending);
            m_layer_change_lift_pending = false;
        } else {
            const Vec2d p1 = point_to_gcode(travel.points[1]);
            gcode += m_writer.travel_to_xyz(Vec3d(p1.x(), p1.y(), m_nominal_z), comment, m_layer_change_lift_pending);
            m_layer_change_lift_pending = false;
            for (size_t i = 2; i < travel.size(); ++i) {
                const Vec2d p = point_to_gcode(travel.points[i]);
                if (i + 1 == travel.size() && has_target_z)
                    gcode += m_writer.travel_to_xyz(Vec3d(p.x(), p.y(), z), comment, false);
                else
                    gcode += m_writer.travel_to_xy(p, comment);
            }
        }
        m_last_position = travel.points.back();
        m_last_position_known = true;
    }
    return gcode;
}

std::string GCode::retract(bool toolchange, bool is_last_retraction, LiftType lift_type, ExtrusionRole role)
{
    std::string gcode;
    Extruder *extruder = m_writer.extruder();
    if (extruder == nullptr)
        return gcode;
    const unsigned int id = extruder->id();

    if (m_config.wipe.get_at(id) && m_wipe.has_path() && m_config.wipe_distance.get_at(id) > EPSILON_WIPE) {
        const Wipe::Retraction split = Wipe::calculateWipeRetractionLengths(*this, toolchange);
        gcode += toolchange ? m_writer.retract_for_toolchange(true, split.before) : m_writer.retract(true, split.before);
        gcode += m_wipe.wipe(*this, split.during, false, is_last_retraction);
        if (split.after > EPSILON_WIPE)
            gcode += toolchange ? m_writer.retract_for_toolchange(false, split.after) : m_writer.retract(false, split.after);
    }

    if (!(role == ExtrusionRole::TopSurface && !m_config.retract_on_top_layer.get_at(id)))
        gcode += toolchange ? m_writer.retract_for_toolchange() : m_writer.retract();

    gcode += m_writer.reset_e();

    const bool wanted = toolchange || m_config.retraction_length.get_at(id) > 0 || m_config.use_firmware_retraction.value;
    bool allowed = false;
    switch (RetractLiftEnforceType(m_config.retract_lift_enforce.get_at(id))) {
    case rletAllSurfaces: allowed = true; break;
    case rletBottomOnly: allowed = m_layer_index == 0; break;
    case rletTopOnly:
    case rletTopAndBottom:
        allowed = (m_layer_index == 0 && RetractLiftEnforceType(m_config.retract_lift_enforce.get_at(id)) == rletTopAndBottom) ||
                  m_last_non_gap_fill_role == ExtrusionRole::TopSurface ||
                  m_last_non_gap_fill_role == ExtrusionRole::Ironing;
        break;
    }
    if (wanted && allowed)
        gcode += m_writer.lift(m_spiral_vase ? NormalLift : lift_type, false);
    return gcode;
}

// ---------------------------------------------------------------- wipe

namespace {

// m_last_position followed by the stored path from its second point on.
Polyline wipe_polyline(const GCode &gcodegen, const Polyline &path)
{
    Polyline out;
    out.points.push_back(gcodegen.last_pos());
    size_t from = 1;
    if (path.points.size() > 1 && path.points[1] == gcodegen.last_pos())
        from = 2;
    for (size_t i = from; i < path.points.size(); ++i)
        out.points.push_back(path.points[i]);
    return out;
}

} // namespace

Wipe::Retraction Wipe::calculateWipeRetractionLengths(GCode &gcodegen, bool toolchange)
{
    const Extruder &e = *gcodegen.writer().extruder();
    const unsigned int id = e.id();
    const FullPrintConfig &c = gcodegen.config();
    const double total = toolchange ? c.retract_length_toolchange.get_at(id) : c.retraction_length.get_at(id);
    if (total <= EPSILON_WIPE)
        return {};
    const double after = total * std::clamp(c.retract_after_wipe.get_at(id), 0., 100.) / 100.;
    const double before = total * std::clamp(c.retract_before_wipe.get_at(id), 0., 100.) / 100.;
    const double rest = total - before - after;
    if (rest < -EPSILON_WIPE)
        return {std::max(total - after, 0.), 0., after};
    if (rest <= EPSILON_WIPE)
        return {before, 0., after};
    double speed = c.role_based_wipe_speed.value ? gcodegen.writer().current_feed_rate() / 60. : wipe_speed_mm_s(gcodegen);
    speed = std::max(speed, 10.);
    Polyline poly = wipe_polyline(gcodegen, gcodegen.m_wipe.path);
    const double len = std::min(scale_(c.wipe_distance.get_at(id)), poly.length());
    const double during = c.retraction_speed.get_at(id) * unscale(len) / speed;
    if (during <= EPSILON_WIPE)
        return {before + rest, 0., after};
    if (during >= rest)
        return {before, rest, after};
    return {before + rest - during, during, after};
}

std::string Wipe::wipe(GCode &gcodegen, double length, bool /*toolchange*/, bool is_last)
{
    std::string gcode;
    const FullPrintConfig &c = gcodegen.config();
    const unsigned int id = gcodegen.writer().extruder()->id();
    double speed = wipe_speed_mm_s(gcodegen);
    if (c.role_based_wipe_speed.value)
        speed = gcodegen.writer().current_feed_rate() / 60.;
    if (length < 0)
        return gcode;

    double dist = scale_(c.wipe_distance.get_at(id));
    Polyline poly = wipe_polyline(gcodegen, path);
    const double excess = poly.length() - dist;
    if (excess >= poly.length() && excess > 0)
        poly.points.clear();
    else if (excess > 0)
        poly.clip_end(excess);

    if (poly.points.size() >= 2) {
        const double poly_len = poly.length();
        if (poly_len < dist)
            dist = std::max(poly_len, EPSILON_WIPE);
        gcode += ";WIPE_START\n";
        gcode += gcodegen.writer().set_speed(speed < 10. ? 600. : speed * 60., "",
                                             gcodegen.m_enable_cooling_markers && !is_last ? ";_WIPE" : "");
        for (const Line &line : poly.lines()) {
            const double dE = -(line.length() / dist) * length;
            gcode += gcodegen.writer().extrude_to_xy(gcodegen.point_to_gcode(line.b), dE, "wipe and retract");
        }
        gcode += ";WIPE_END\n";
        gcodegen.set_last_pos(poly.points.back());
    }
    reset_path();
    return gcode;
}

// ---------------------------------------------------------------- standby temperatures

int OozePrevention::_get_temp(const GCode &gcodegen) const
{
    const unsigned int id = gcodegen.writer().extruder()->id();
    const FullPrintConfig &c = gcodegen.config();
    if (gcodegen.m_layer == nullptr || gcodegen.m_layer->id() == 0 || c.nozzle_temperature.get_at(id) == 0)
        return c.nozzle_temperature_initial_layer.get_at(id);
    return c.nozzle_temperature.get_at(id);
}

std::string OozePrevention::pre_toolchange(GCode &gcodegen)
{
    const unsigned int id = gcodegen.writer().extruder()->id();
    const FullPrintConfig &c = gcodegen.config();
    std::string gcode;
    if (c.idle_temperature.get_at(id) != 0)
        gcode = gcodegen.writer().set_temperature(unsigned(c.idle_temperature.get_at(id)), false, int(id));
    else if (c.standby_temperature_delta.value != 0)
        gcode = gcodegen.writer().set_temperature(unsigned(_get_temp(gcodegen) + c.standby_temperature_delta.value), false,
                                                  int(id));
    else
        return {};
    if (!gcode.empty() && gcode.back() == '\n')
        gcode.pop_back();
    return gcode + " ;cooldown\n";
}

std::string OozePrevention::post_toolchange(GCode &gcodegen)
{
    const FullPrintConfig &c = gcodegen.config();
    if (c.standby_temperature_delta.value == 0)
        return {};
    return gcodegen.writer().set_temperature(unsigned(_get_temp(gcodegen)), true,
                                             int(gcodegen.writer().extruder()->id()));
}

} // namespace Kerfa

#include "core/gcode/GCodeWriter.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "core/Exception.hpp"
#include "core/gcode/GCodeFormatter.hpp"
#include "core/gcode/GCodeTags.hpp"

namespace Kerfa {

namespace {

constexpr double EPSILON = 0.0001;

void append_int(std::string &out, long long value)
{
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof(text), value).ptr);
}

// The printf "%g" form with `digits` significant digits, point as separator.
void append_g(std::string &out, double value, int digits = 6)
{
    char text[64];
    out.append(text, std::to_chars(text, text + sizeof(text), value, std::chars_format::general, digits).ptr);
}

bool is_one_of(GCodeFlavor flavor, std::initializer_list<GCodeFlavor> list)
{
    return std::find(list.begin(), list.end(), flavor) != list.end();
}

// A machine limit as a whole non-negative number, halves to even.
unsigned int to_limit(double value)
{
    const double rounded = std::nearbyint(value);
    if (!(rounded > 0.))
        return 0;
    return rounded >= double(std::numeric_limits<unsigned int>::max()) ? std::numeric_limits<unsigned int>::max()
                                                                       : unsigned(rounded);
}

double first_or_zero(const ConfigOptionFloats &option) { return option.values.empty() ? 0. : option.values.front(); }

template<typename Option> double per_tool(const Option &option, unsigned int id)
{
    return option.values.empty() ? 0. : double(option.get_at(id));
}

} // namespace

GCodeWriter::GCodeWriter() = default;

void GCodeWriter::apply_print_config(const PrintConfig &print_config)
{
    config.apply(print_config, true);
    m_single_extruder_multi_material = print_config.single_extruder_multi_material.value;
    const GCodeFlavor flavor = print_config.gcode_flavor.value;
    if (is_one_of(flavor, {gcfMarlinLegacy, gcfKlipper, gcfRepRapFirmware, gcfMarlinFirmware})) {
        m_max_acceleration = to_limit(first_or_zero(print_config.machine_max_acceleration_extruding));
        m_max_travel_acceleration = 0;
        if (supports_separate_travel_acceleration(flavor) && flavor != gcfRepetier) {
            // Halves away from zero here, unlike the other limits.
            const double travel = std::round(first_or_zero(print_config.machine_max_acceleration_travel));
            m_max_travel_acceleration = travel > 0. ? to_limit(travel) : 0;
        }
        m_max_jerk_x = std::nearbyint(first_or_zero(print_config.machine_max_jerk_x));
        m_max_jerk_y = std::nearbyint(first_or_zero(print_config.machine_max_jerk_y));
    } else {
        m_max_acceleration = 0;
        m_max_travel_acceleration = 0;
    }
}

void GCodeWriter::set_extruders(std::vector<unsigned int> extruder_ids)
{
    if (extruder_ids.empty())
        throw InvalidArgument("GCodeWriter::set_extruders(): the list of extruders is empty");
    std::sort(extruder_ids.begin(), extruder_ids.end());
    extruder_ids.erase(std::unique(extruder_ids.begin(), extruder_ids.end()), extruder_ids.end());
    m_current = -1;
    m_extruders.clear();
    m_extruders.reserve(extruder_ids.size());
    for (unsigned int id : extruder_ids)
        m_extruders.emplace_back(id, &config, m_single_extruder_multi_material ? &m_share : nullptr);
    m_multi_tool = extruder_ids.back() > 0;
}

std::vector<unsigned int> GCodeWriter::extruder_ids() const
{
    std::vector<unsigned int> ids;
    ids.reserve(m_extruders.size());
    for (const Extruder &e : m_extruders)
        ids.push_back(e.id());
    return ids;
}

void GCodeWriter::sync_extruder(unsigned int id)
{
    const auto it = std::lower_bound(m_extruders.begin(), m_extruders.end(), id,
                                     [](const Extruder &e, unsigned int value) { return e.id() < value; });
    if (it == m_extruders.end() || it->id() != id)
        throw InvalidArgument("GCodeWriter: extruder " + std::to_string(id) + " is not one of the print's extruders");
    m_current = int(it - m_extruders.begin());
}

std::string GCodeWriter::toolchange(unsigned int id)
{
    sync_extruder(id);
    if (!m_multi_tool && config.filament_diameter.values.size() <= 1)
        return {};
    std::string gcode = toolchange_prefix();
    append_int(gcode, id);
    if (m_full_gcode_comment)
        gcode += " ; change extruder";
    gcode += '\n';
    gcode += reset_e(true);
    return gcode;
}

Extruder &GCodeWriter::current()
{
    if (m_current < 0)
        throw LogicError("GCodeWriter: no extruder has been chosen");
    return m_extruders[size_t(m_current)];
}

bool GCodeWriter::supports_separate_travel_acceleration(GCodeFlavor flavor)
{
    return is_one_of(flavor, {gcfRepRapFirmware, gcfMarlinFirmware, gcfRepetier});
}

// ---- Program frame and extrusion distance

std::string GCodeWriter::preamble()
{
    const GCodeFlavor flavor = config.gcode_flavor.value;
    if (flavor == gcfMakerWare)
        return {};
    std::string gcode = "G90\nG21\n";
    if (is_one_of(flavor, {gcfMarlinLegacy, gcfKlipper, gcfRepRapFirmware, gcfMarlinFirmware, gcfRepRapSprinter,
                           gcfRepetier, gcfTeacup, gcfSmoothie})) {
        gcode += config.use_relative_e_distances.value ? "M83 ; use relative distances for extrusion\n"
                                                       : "M82 ; use absolute distances for extrusion\n";
        gcode += reset_e(true);
    }
    return gcode;
}

std::string GCodeWriter::postamble() const
{
    return config.gcode_flavor.value == gcfMachinekit ? "M2 ; end of program\n" : std::string();
}

std::string GCodeWriter::reset_e(bool force)
{
    const GCodeFlavor flavor = config.gcode_flavor.value;
    if (is_one_of(flavor, {gcfMakerWare, gcfSailfish, gcfMach3}))
        return {};
    if (Extruder *e = extruder()) {
        if (std::abs(e->E()) < 1e-6 && !force)
            return {};
        e->reset_E();
    }
    if (config.use_relative_e_distances.value)
        return {};
    return m_full_gcode_comment ? "G92 E0 ; reset extrusion distance\n" : "G92 E0\n";
}

// ---- Temperatures

std::string GCodeWriter::set_temperature(unsigned int temperature, GCodeFlavor flavor, bool wait, int tool,
                                         std::string_view comment)
{
    if (wait && (flavor == gcfMakerWare || flavor == gcfSailfish))
        return {};
    const bool no_m109 = flavor == gcfRepRapFirmware || flavor == gcfTeacup;
    const char *code = wait && !no_m109 ? "M109" : flavor == gcfRepRapFirmware ? "G10" : "M104";
    std::string text_comment(comment);
    if (text_comment.empty())
        text_comment = wait && !no_m109 ? "set nozzle temperature and wait for it to be reached" : "set nozzle temperature";

    std::string gcode = code;
    gcode += (flavor == gcfMach3 || flavor == gcfMachinekit) ? " P" : " S";
    append_int(gcode, temperature);
    if (tool != -1) {
        gcode += flavor == gcfRepRapFirmware ? " P" : " T";
        append_int(gcode, tool);
    }
    gcode += " ; ";
    gcode += text_comment;
    gcode += '\n';
    if (wait && no_m109)
        gcode += "M116 ; wait for temperature to be reached\n";
    return gcode;
}

std::string GCodeWriter::set_temperature(unsigned int temperature, bool wait, int tool) const
{
    if (!m_multi_tool || m_single_extruder_multi_material)
        tool = -1;
    return set_temperature(temperature, config.gcode_flavor.value, wait, tool);
}

std::string GCodeWriter::set_bed_temperature(int temperature, bool wait)
{
    if (temperature == m_last_bed_temperature && (!wait || m_last_bed_temperature_reached))
        return {};
    m_last_bed_temperature = temperature;
    m_last_bed_temperature_reached = wait;
    std::string gcode = wait ? "M190 S" : "M140 S";
    append_int(gcode, temperature);
    gcode += wait ? " ; set bed temperature and wait for it to be reached\n" : " ; set bed temperature\n";
    return gcode;
}

std::string GCodeWriter::set_chamber_temperature(int temperature, bool wait) const
{
    std::string gcode;
    if (wait) {
        if (config.auxiliary_fan.value)
            gcode += "M106 P2 S255 \n";
        gcode += "M191 S";
        append_int(gcode, temperature);
        gcode += " ;set chamber_temperature and wait for it to be reached\n";
        if (config.auxiliary_fan.value)
            gcode += "M106 P2 S0 \n";
    } else {
        gcode += "M141 S";
        append_int(gcode, temperature);
        gcode += ";set chamber_temperature\n";
    }
    return gcode;
}

// ---- Motion limits

std::string GCodeWriter::set_acceleration_internal(Acceleration kind, unsigned int acceleration)
{
    const GCodeFlavor flavor = config.gcode_flavor.value;
    const bool travel = kind == Acceleration::Travel;
    unsigned int *last = &m_last_acceleration;
    if (travel) {
        if (m_max_travel_acceleration != 0 && m_max_travel_acceleration < acceleration)
            acceleration = m_max_travel_acceleration;
        if (supports_separate_travel_acceleration(flavor))
            last = &m_last_travel_acceleration;
    } else if (m_max_acceleration != 0 && m_max_acceleration < acceleration) {
        acceleration = m_max_acceleration;
    }
    if (acceleration == 0 || acceleration == *last)
        return {};
    *last = acceleration;

    std::string gcode;
    if (flavor == gcfRepRapFirmware || flavor == gcfMarlinFirmware) {
        gcode = travel ? "M204 T" : "M204 P";
        append_int(gcode, acceleration);
    } else if (flavor == gcfKlipper) {
        gcode = "SET_VELOCITY_LIMIT ACCEL=";
        append_int(gcode, acceleration);
        if (config.accel_to_decel_enable.value) {
            gcode += " ACCEL_TO_DECEL=";
            append_g(gcode, config.accel_to_decel_factor.value * acceleration / 100.);
            if (m_full_gcode_comment)
                gcode += " ; adjust ACCEL_TO_DECEL";
        }
    } else if (flavor == gcfRepetier) {
        gcode = travel ? "M202 X" : "M201 X";
        append_int(gcode, acceleration);
        gcode += " Y";
        append_int(gcode, acceleration);
    } else {
        gcode = "M204 S";
        append_int(gcode, acceleration);
    }
    if (m_full_gcode_comment)
        gcode += " ; adjust acceleration";
    gcode += '\n';
    return gcode;
}

std::string GCodeWriter::set_jerk_xy(double jerk)
{
    if (jerk < 0.01 || std::abs(jerk - m_last_jerk) < EPSILON)
        return {};
    m_last_jerk = jerk;
    const double jerk_x = m_max_jerk_x > 0. ? std::min(jerk, m_max_jerk_x) : jerk;
    const double jerk_y = m_max_jerk_y > 0. ? std::min(jerk, m_max_jerk_y) : jerk;
    std::string gcode;
    if (config.gcode_flavor.value == gcfKlipper) {
        gcode = "SET_VELOCITY_LIMIT SQUARE_CORNER_VELOCITY=";
        append_g(gcode, m_max_jerk_y > 0. ? std::min(jerk_x, m_max_jerk_y) : jerk_x);
    } else {
        gcode = "M205 X";
        append_g(gcode, jerk_x);
        gcode += " Y";
        append_g(gcode, jerk_y);
    }
    if (m_full_gcode_comment)
        gcode += " ; adjust jerk";
    gcode += '\n';
    return gcode;
}

std::string GCodeWriter::set_accel_and_jerk(unsigned int acceleration, double jerk)
{
    if (config.gcode_flavor.value != gcfKlipper)
        throw std::runtime_error("set_accel_and_jerk() is only supported by Klipper");
    std::string gcode = "SET_VELOCITY_LIMIT";
    bool any = false;
    if (m_max_acceleration != 0 && m_max_acceleration < acceleration)
        acceleration = m_max_acceleration;
    if (acceleration != 0 && acceleration != m_last_acceleration) {
        gcode += " ACCEL=";
        append_int(gcode, acceleration);
        if (config.accel_to_decel_enable.value) {
            gcode += " ACCEL_TO_DECEL=";
            append_g(gcode, config.accel_to_decel_factor.value * acceleration / 100.);
        }
        m_last_acceleration = acceleration;
        any = true;
    }
    if (m_max_jerk_x > 0.)
        jerk = std::min(jerk, m_max_jerk_x);
    if (m_max_jerk_y > 0.)
        jerk = std::min(jerk, m_max_jerk_y);
    if (jerk > 0.01 && std::abs(jerk - m_last_jerk) >= EPSILON) {
        gcode += " SQUARE_CORNER_VELOCITY=";
        append_g(gcode, jerk);
        m_last_jerk = jerk;
        any = true;
    }
    if (!any)
        return {};
    if (m_full_gcode_comment)
        gcode += " ; adjust VELOCITY_LIMIT(accel/jerk)";
    gcode += '\n';
    return gcode;
}

// ---- Others

std::string GCodeWriter::set_pressure_advance(GCodeFlavor flavor, double value)
{
    if (value < 0.)
        return {};
    std::string gcode = flavor == gcfKlipper ? "SET_PRESSURE_ADVANCE ADVANCE=" : flavor == gcfRepRapFirmware ? "M572 D0 S" : "M900 K";
    append_g(gcode, value, 4);
    gcode += "; Override pressure advance value\n";
    return gcode;
}

std::string GCodeWriter::update_progress(unsigned int number, unsigned int total, bool allow_full) const
{
    const GCodeFlavor flavor = config.gcode_flavor.value;
    if ((flavor != gcfMakerWare && flavor != gcfSailfish) || config.disable_m73.value || total == 0)
        return {};
    unsigned int percent = unsigned(std::floor(100. * number / total + 0.5));
    if (!allow_full)
        percent = std::min(percent, 99u);
    std::string gcode = "M73 P";
    append_int(gcode, percent);
    if (m_full_gcode_comment)
        gcode += " ; update progress";
    gcode += '\n';
    return gcode;
}

std::string GCodeWriter::toolchange_prefix(GCodeFlavor flavor, bool manual_filament_change)
{
    if (manual_filament_change)
        return ";" + std::string(GCodeTags::reserved_tag(GCodeTags::ETags::Manual_Tool_Change)) + "T";
    return flavor == gcfMakerWare ? "M135 T" : flavor == gcfSailfish ? "M108 T" : "T";
}

std::string GCodeWriter::toolchange_prefix() const
{
    return toolchange_prefix(config.gcode_flavor.value, config.manual_filament_change.value);
}

std::string GCodeWriter::set_speed(double feed_rate, std::string_view comment, std::string_view marker)
{
    m_current_speed = feed_rate;
    GCodeG1Formatter line;
    line.emit_f(feed_rate);
    line.emit_comment(m_full_gcode_comment, comment);
    line.emit_string(marker);
    return line.string();
}

std::string GCodeWriter::set_fan(GCodeFlavor flavor, unsigned int speed, bool comments)
{
    const bool on_off_only = flavor == gcfMakerWare || flavor == gcfSailfish;
    std::string gcode;
    if (speed == 0) {
        gcode = on_off_only ? "M127" : "M106 S0";
        if (comments)
            gcode += " ; disable fan";
    } else {
        if (on_off_only) {
            gcode = "M126";
        } else {
            gcode = (flavor == gcfMach3 || flavor == gcfMachinekit) ? "M106 P" : "M106 S";
            append_int(gcode, (long long)(speed * 255.5 / 100.));
        }
        if (comments)
            gcode += " ; enable fan";
    }
    gcode += '\n';
    return gcode;
}

std::string GCodeWriter::set_additional_fan(unsigned int speed, bool comments)
{
    std::string gcode = "M106 P2 S";
    append_int(gcode, (long long)speed * 255 / 100);
    if (comments)
        gcode += speed == 0 ? " ; disable additional fan " : " ; enable additional fan ";
    gcode += '\n';
    return gcode;
}

std::string GCodeWriter::set_exhaust_fan(int speed, bool end_line)
{
    std::string gcode = "M106 P3 S";
    append_int(gcode, (long long)(speed / 100. * 255.));
    if (end_line)
        gcode += '\n';
    return gcode;
}

void GCodeWriter::add_object_start_labels(std::string &gcode)
{
    if (m_start_labels.empty())
        return;
    gcode += m_start_labels;
    m_start_labels.clear();
}

void GCodeWriter::add_object_end_labels(std::string &gcode)
{
    if (m_end_labels.empty())
        return;
    gcode += m_end_labels;
    m_end_labels.clear();
    if (!config.use_relative_e_distances.value)
        gcode += reset_e(true);
}

void GCodeWriter::add_object_change_labels(std::string &gcode)
{
    add_object_end_labels(gcode);
    add_object_start_labels(gcode);
}

// ---- Motion

double GCodeWriter::plane_travel_speed() const
{
    return m_first_layer ? config.initial_layer_travel_speed.get_abs_value(config.travel_speed.value) : config.travel_speed.value;
}

double GCodeWriter::z_travel_speed() const
{
    return config.travel_speed_z.value != 0. ? config.travel_speed_z.value : plane_travel_speed();
}

std::string GCodeWriter::travel_to_xy(const Vec2d &point, std::string_view comment)
{
    m_pos.x() = point.x();
    m_pos.y() = point.y();
    m_pos_known = true;
    GCodeG1Formatter line;
    line.emit_xy(written_xy(point.x(), point.y()));
    line.emit_f(plane_travel_speed() * 60.);
    line.emit_comment(m_full_gcode_comment, comment);
    return line.string();
}

std::string GCodeWriter::_travel_to_z(double z, std::string_view comment)
{
    m_pos.z() = z;
    GCodeG1Formatter line;
    line.emit_z(z);
    line.emit_f(z_travel_speed() * 60.);
    line.emit_comment(m_full_gcode_comment, comment);
    return line.string();
}

std::string GCodeWriter::_spiral_travel_to_z(double z, const Vec2d &ij_offset, std::string_view comment)
{
    m_pos.z() = z;
    GCodeFormatter line("G3");
    line.emit_z(z);
    line.emit_ij(ij_offset);
    line.emit_string(" P1 ");
    line.emit_f(z_travel_speed() * 60.);
    line.emit_comment(m_full_gcode_comment, comment);
    return "G17\n" + line.string();
}

bool GCodeWriter::will_move_z(double z) const
{
    if (m_lifted > 0.) {
        const double nominal = m_pos.z() - m_lifted;
        return !(nominal <= z && z <= m_pos.z());
    }
    return std::abs(z - m_pos.z()) >= EPSILON;
}

std::string GCodeWriter::travel_to_z(double z, std::string_view comment)
{
    if (!will_move_z(z)) {
        const double nominal = m_pos.z() - m_lifted;
        m_lifted -= z - nominal;
        if (std::abs(m_lifted) < EPSILON)
            m_lifted = 0.;
        return {};
    }
    m_lifted = 0.;
    return _travel_to_z(z, comment);
}

std::string GCodeWriter::travel_to_xyz(const Vec3d &point, std::string_view comment, bool always_z)
{
    if (std::abs(m_to_lift) >= EPSILON) {
        double target_z = point.z();
        const bool same_point = m_pos_known && m_pos == point;
        if (!same_point) {
            const double top = m_pos.z() + m_to_lift;
            if (point.z() < top) {
                m_lifted = top - point.z();
                target_z = top;
            }
        }
        m_to_lift = 0.;

        std::string lift_move;
        const double dz = target_z - m_pos.z();
        const Vec2d from = written_xy(m_pos.x(), m_pos.y());
        const Vec2d to = written_xy(point.x(), point.y());
        const Vec2d delta = to - from;
        const double d = delta.norm();
        if (dz > 0. && d != 0.) {
            const Vec2d u = delta / d;
            const double slope = m_current >= 0 ? current().travel_slope() : 0.;
            if (m_to_lift_kind == SlopeLift && m_pos_known) {
                if (std::atan2(dz, d) < slope) {
                    const Vec2d top = Vec2d(m_pos.x(), m_pos.y()) + u * (dz / std::tan(slope));
                    GCodeG1Formatter line;
                    line.emit_xy(written_xy(top.x(), top.y()));
                    line.emit_z(m_pos.z() + dz);
                    line.emit_f(plane_travel_speed() * 60.);
                    line.emit_comment(m_full_gcode_comment, comment);
                    lift_move = line.string();
                }
            } else if (m_to_lift_kind == SpiralLift && m_pos_known) {
                const double turn = 2. * std::numbers::pi * std::atan(slope);
                if (turn > 0.) {
                    const double radius = dz / turn;
                    lift_move = _spiral_travel_to_z(target_z, Vec2d(-u.y() * radius, u.x() * radius), "spiral lift Z");
                } else {
                    // No helix without a slope: rise straight up instead.
                    lift_move = _travel_to_z(target_z, "normal lift Z");
                }
            } else if (m_to_lift_kind == NormalLift) {
                lift_move = _travel_to_z(target_z, "normal lift Z");
            }
        }

        std::string travel;
        if (m_pos_known) {
            GCodeG1Formatter line;
            line.emit_xy(written_xy(point.x(), point.y()));
            line.emit_z(target_z);
            line.emit_f(plane_travel_speed() * 60.);
            line.emit_comment(m_full_gcode_comment, comment);
            travel = line.string();
        } else {
            GCodeG1Formatter line;
            line.emit_xy(written_xy(point.x(), point.y()));
            line.emit_f(plane_travel_speed() * 60.);
            line.emit_comment(m_full_gcode_comment, comment);
            travel = line.string();
            travel += _travel_to_z(target_z, comment);
        }
        m_pos = Vec3d(point.x(), point.y(), target_z);
        m_pos_known = true;
        return lift_move + travel;
    }

    if (!always_z && !will_move_z(point.z())) {
        const double nominal = m_pos.z() - m_lifted;
        m_lifted -= point.z() - nominal;
        if (std::abs(m_lifted) < EPSILON)
            m_lifted = 0.;
        m_pos_known = true;
        return travel_to_xy(Vec2d(point.x(), point.y()));
    }

    m_lifted = 0.;
    std::string gcode;
    GCodeG1Formatter line;
    line.emit_xy(written_xy(point.x(), point.y()));
    if (m_pos_known)
        line.emit_z(point.z());
    line.emit_f(config.travel_speed.value * 60.);
    line.emit_comment(m_full_gcode_comment, comment);
    gcode = line.string();
    if (!m_pos_known)
        gcode += _travel_to_z(point.z(), comment);
    m_pos = point;
    m_pos_known = true;
    return gcode;
}

std::string GCodeWriter::extrude_to_xy(const Vec2d &point, double e_delta, std::string_view comment, bool no_extrusion)
{
    m_pos.x() = point.x();
    m_pos.y() = point.y();
    if (std::abs(e_delta) <= std::numeric_limits<double>::epsilon())
        no_extrusion = true;
    GCodeG1Formatter line;
    line.emit_xy(written_xy(point.x(), point.y()));
    if (!no_extrusion) {
        Extruder &e = current();
        e.extrude(e_delta);
        line.emit_e(e.E());
    }
    line.emit_comment(m_full_gcode_comment, comment);
    return line.string();
}

std::string GCodeWriter::extrude_arc_to_xy(const Vec2d &point, const Vec2d &center_offset, double e_delta,
                                           bool counter_clockwise, std::string_view comment, bool no_extrusion)
{
    m_pos.x() = point.x();
    m_pos.y() = point.y();
    GCodeFormatter line(counter_clockwise ? "G3" : "G2");
    line.emit_xy(written_xy(point.x(), point.y()));
    line.emit_ij(center_offset);
    if (!no_extrusion) {
        Extruder &e = current();
        e.extrude(e_delta);
        line.emit_e(e.E());
    }
    line.emit_comment(m_full_gcode_comment, comment);
    return line.string();
}

std::string GCodeWriter::extrude_to_xyz(const Vec3d &point, double e_delta, std::string_view comment, bool no_extrusion)
{
    m_pos = point;
    m_lifted = 0.;
    GCodeG1Formatter line;
    line.emit_xy(written_xy(point.x(), point.y()));
    line.emit_z(point.z());
    if (!no_extrusion) {
        Extruder &e = current();
        e.extrude(e_delta);
        line.emit_e(e.E());
    }
    line.emit_comment(m_full_gcode_comment, comment);
    return line.string();
}

std::string GCodeWriter::retract(bool before_wipe, double length)
{
    Extruder &e = current();
    const double factor = before_wipe ? e.retract_before_wipe() : 1.;
    if (!(length > EPSILON))
        length = factor * e.retraction_length();
    return _retract(length, factor * e.retract_restart_extra(), "retract");
}

std::string GCodeWriter::retract_for_toolchange(bool before_wipe, double length)
{
    Extruder &e = current();
    const double factor = before_wipe ? e.retract_before_wipe() : 1.;
    if (!(length > EPSILON))
        length = factor * e.retract_length_toolchange();
    return _retract(length, factor * e.retract_restart_extra_toolchange(), "retract for toolchange");
}

std::string GCodeWriter::_retract(double length, double restart_extra, std::string_view comment)
{
    Extruder &e = current();
    const bool firmware = config.use_firmware_retraction.value;
    const GCodeFlavor flavor = config.gcode_flavor.value;
    if (firmware)
        length = 1.;
    std::string gcode;
    const double change = e.retract(length, restart_extra);
    if (std::abs(change) >= 1e-6) {
        if (firmware) {
            gcode = flavor == gcfMachinekit ? "G22 ; retract\n" : "G10 ; retract\n";
        } else {
            GCodeG1Formatter line;
            line.emit_e(e.E());
            line.emit_f(e.retract_speed() * 60.);
            line.emit_comment(m_full_gcode_comment, comment);
            gcode = line.string();
        }
    }
    if (flavor == gcfMakerWare)
        gcode += "M103 ; extruder off\n";
    return gcode;
}

std::string GCodeWriter::unretract()
{
    Extruder &e = current();
    const GCodeFlavor flavor = config.gcode_flavor.value;
    std::string gcode;
    if (flavor == gcfMakerWare)
        gcode = "M101 ; extruder on\n";
    const double change = e.unretract();
    if (std::abs(change) >= 1e-6) {
        if (config.use_firmware_retraction.value) {
            gcode += flavor == gcfMachinekit ? "G23 ; unretract\n" : "G11 ; unretract\n";
            gcode += reset_e(false);
        } else {
            GCodeG1Formatter line;
            line.emit_e(e.E());
            line.emit_f(e.deretract_speed() * 60.);
            line.emit_comment(m_full_gcode_comment, "unretract");
            gcode += line.string();
        }
    }
    return gcode;
}

std::string GCodeWriter::lift(LiftType kind, bool in_vase_mode)
{
    const unsigned int id = current().id();
    const double above = per_tool(config.retract_lift_above, id);
    const double below = per_tool(config.retract_lift_below, id);
    double target = 0.;
    if (m_pos.z() >= above && (below == 0. || m_pos.z() <= below))
        target = per_tool(config.z_hop, id);
    if (m_lifted == 0. && m_to_lift == 0. && target > 0.) {
        if (in_vase_mode) {
            m_lifted = target;
            return _travel_to_z(m_pos.z() + target, "lift Z");
        }
        m_to_lift = target;
        m_to_lift_kind = kind;
    }
    return {};
}

std::string GCodeWriter::unlift()
{
    std::string gcode;
    if (m_lifted > 0.) {
        gcode = _travel_to_z(m_pos.z() - m_lifted, "restore layer Z");
        m_lifted = 0.;
    }
    m_to_lift = 0.;
    return gcode;
}

} // namespace Kerfa

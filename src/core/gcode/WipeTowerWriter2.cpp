#include "core/gcode/WipeTowerWriter2.hpp"

#include "core/gcode/GCodeTags.hpp"
#include "core/print/ExtrusionEntity.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <sstream>

namespace Kerfa {

std::string wipe_tower_fixed(double value, int decimals)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

namespace {

// Default stream formatting (six significant digits, shortest form).
std::string default_float(float value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

void append_feedrate(std::string &out, float f)
{
    out += " F";
    out += std::to_string(int(std::floor(f + 0.5f)));
}

} // namespace

WipeTowerWriter2::WipeTowerWriter2(float layer_height, float line_width, GCodeFlavor flavor,
                                   std::vector<FilamentLimits> filaments)
    : m_current_pos(FLT_MAX, FLT_MAX), m_layer_height(layer_height), m_gcode_flavor(flavor),
      m_filaments(std::move(filaments))
{
    using GCodeTags::ETags;
    m_gcode += ";" + std::string(GCodeTags::reserved_tag(ETags::Height)) + default_float(m_layer_height) + "\n";
    m_gcode += ";" + std::string(GCodeTags::reserved_tag(ETags::Role)) +
               ExtrusionEntity::role_to_string(ExtrusionRole::PrimeTower) + "\n";
    change_analyzer_line_width(line_width);
}

Vec2f WipeTowerWriter2::rotate(Vec2f pt) const
{
    const Vec2f center(m_wipe_tower_width / 2.f, m_wipe_tower_depth / 2.f);
    pt += Vec2f(0.f, m_y_shift);
    pt -= center;
    const float  angle = m_internal_angle * 0.017453292f;
    const double c = std::cos(double(angle)), s = std::sin(double(angle));
    const Vec2f rotated(float(c * double(pt.x()) - s * double(pt.y())), float(s * double(pt.x()) + c * double(pt.y())));
    return rotated + center;
}

WipeTowerWriter2 &WipeTowerWriter2::set_y_shift(float shift)
{
    m_current_pos.y() -= shift - m_y_shift;
    m_y_shift = shift;
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::set_initial_position(const Vec2f &pos, float width, float depth,
                                                         float internal_angle)
{
    m_wipe_tower_width = width;
    m_wipe_tower_depth = depth;
    m_internal_angle = internal_angle;
    m_start_pos = rotate(pos);
    m_current_pos = pos;
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::extrude_explicit(float x, float y, float e, float f, bool record_length,
                                                     bool limit_volumetric_flow)
{
    if (x == m_current_pos.x() && y == m_current_pos.y() && e == 0.f && (f == 0.f || f == m_current_feedrate))
        return *this;

    const Vec2f target(x, y);
    float len = (target - m_current_pos).norm();
    if (record_length)
        m_used_filament_length += e;

    const Vec2f rot_current = rotate(m_current_pos);
    const Vec2f rot_target = rotate(target);

    if (e > 0.f && !m_preview_suppressed && len > 0.f) {
        if (m_extrusions.empty() || m_extrusions.back().position != rot_current)
            m_extrusions.emplace_back(rot_current, 0.f, unsigned(m_current_tool));
        const float area = m_filaments.empty() ? 0.f : m_filaments.front().cross_section;
        const float width = m_layer_height * 0.21460183f + area * e / (len * m_layer_height);
        m_extrusions.emplace_back(rot_target, width, unsigned(m_current_tool));
    }

    const size_t line_start = m_gcode.size();
    m_gcode += "G1";
    if (std::abs(rot_target.x() - rot_current.x()) > 0.0001f)
        m_gcode += " X" + wipe_tower_fixed(rot_target.x(), 3);
    if (std::abs(rot_target.y() - rot_current.y()) > 0.0001f)
        m_gcode += " Y" + wipe_tower_fixed(rot_target.y(), 3);
    if (e != 0.f)
        m_gcode += " E" + wipe_tower_fixed(e, 4);

    if (len == 0.f)
        len = std::abs(e);

    if (f != 0.f && f != m_current_feedrate) {
        if (limit_volumetric_flow && m_current_tool < m_filaments.size()) {
            const float e_speed = e / (len / f * 60.f);
            const float ratio = e_speed / m_filaments[m_current_tool].max_feed_speed;
            if (ratio > 1.f)
                f /= ratio;
        }
        append_feedrate(m_gcode, f);
        m_current_feedrate = f;
    }

    if (m_gcode.size() == line_start + 2)
        m_gcode.resize(line_start);
    else
        m_gcode += "\n";

    m_current_pos = target;
    if (m_current_feedrate > 0.f)
        m_elapsed_time += len / m_current_feedrate * 60.f;
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::extrude(float x, float y, float f)
{
    const float dx = x - m_current_pos.x(), dy = y - m_current_pos.y();
    return extrude_explicit(x, y, std::sqrt(dx * dx + dy * dy) * m_extrusion_flow, f, true);
}

WipeTowerWriter2 &WipeTowerWriter2::load(float e, float f)
{
    if (e == 0.f && (f == 0.f || f == m_current_feedrate))
        return *this;
    m_gcode += "G1";
    if (e != 0.f)
        m_gcode += " E" + wipe_tower_fixed(e, 4);
    if (f != 0.f && f != m_current_feedrate) {
        append_feedrate(m_gcode, f);
        m_current_feedrate = f;
    }
    m_gcode += "\n";
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::feedrate(float f)
{
    if (f != m_current_feedrate) {
        m_gcode += "G1";
        append_feedrate(m_gcode, f);
        m_gcode += "\n";
        m_current_feedrate = f;
    }
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::rectangle(const Vec2f &ll, float width, float height, float f)
{
    const Vec2f corners[4] = { ll, ll + Vec2f(width, 0.f), ll + Vec2f(width, height), ll + Vec2f(0.f, height) };
    const bool right = x() - ll.x() > ll.x() + width - x();
    const bool top = y() - ll.y() > ll.y() + height - y();
    const int index = top ? (right ? 2 : 3) : (right ? 1 : 0);
    travel(corners[index].x(), y());
    travel(x(), corners[index].y());
    for (int i = 1; i <= 4; ++i)
        extrude(corners[(index + i) % 4], f);
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::generate_path(const Polylines &polylines, float feedrate_mm_min,
                                                  float retract_length, float retract_speed)
{
    bool first = true;
    for (const Polyline &line : polylines) {
        if (line.points.empty())
            continue;
        const Vec2f start = (line.points.front().cast<double>() * SCALING_FACTOR).cast<float>();
        if (first) {
            travel(start);
            first = false;
        } else if ((start - pos()).norm() > 0.0001f) {
            if (retract_length > 0.f) {
                load(-retract_length, retract_speed);
                travel(start);
                load(retract_length, retract_speed);
            } else
                travel(start);
        }
        for (size_t i = 1; i < line.points.size(); ++i) {
            const Vec2f p = (line.points[i].cast<double>() * SCALING_FACTOR).cast<float>();
            extrude_explicit(p, (p - pos()).norm() * m_extrusion_flow, feedrate_mm_min, true, true);
        }
    }
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::add_wipe_point(const Vec2f &pt)
{
    m_wipe_path.push_back(rotate(pt));
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::speed_override(int percent)
{
    m_gcode += "M220 S" + std::to_string(percent) + "\n";
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::speed_override_backup()
{
    if (m_gcode_flavor == gcfMarlinLegacy || m_gcode_flavor == gcfMarlinFirmware)
        m_gcode += "M220 B\n";
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::speed_override_restore()
{
    if (m_gcode_flavor == gcfMarlinLegacy || m_gcode_flavor == gcfMarlinFirmware)
        m_gcode += "M220 R\n";
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::comment_with_value(const char *text, int value)
{
    m_gcode += std::string(";") + text + std::to_string(value) + "\n";
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::change_analyzer_line_width(float width)
{
    m_gcode += ";" + std::string(GCodeTags::reserved_tag(GCodeTags::ETags::Width)) + default_float(width) + "\n";
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::disable_linear_advance()
{
    if (m_gcode_flavor == gcfKlipper)
        m_gcode += "SET_PRESSURE_ADVANCE ADVANCE=0\n";
    else if (m_gcode_flavor == gcfRepRapFirmware || m_gcode_flavor == gcfRepRapSprinter)
        m_gcode += "M572 D" + std::to_string(m_current_tool) + " S0\n";
    else
        m_gcode += "M900 K0\n";
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::set_extruder_temp(int temperature, bool wait_for_it)
{
    m_gcode += "G4 S0\n";
    m_gcode += std::string(wait_for_it ? "M109" : "M104") + " S" + std::to_string(temperature) + "\n";
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::switch_filament_monitoring(bool on)
{
    m_gcode += "G4 S0\n";
    m_gcode += std::string("M591 ") + (on ? "R" : "S0") + "\n";
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::wait(float seconds)
{
    if (seconds != 0.f)
        m_gcode += "G4 S" + wipe_tower_fixed(seconds, 3) + "\n";
    return *this;
}

WipeTowerWriter2 &WipeTowerWriter2::set_extruder_trimpot(int current)
{
    if (m_gcode_flavor == gcfKlipper)
        return *this;
    if (m_gcode_flavor == gcfRepRapFirmware || m_gcode_flavor == gcfRepRapSprinter)
        m_gcode += "M906 E";
    else
        m_gcode += "M907 E";
    m_gcode += std::to_string(current) + "\n";
    return *this;
}

} // namespace Kerfa

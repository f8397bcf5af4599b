#pragma once
// The text builder of one purge-tower block. The tower speaks in its own
// unrotated frame; the writer turns every position by the layer's internal
// angle about the tower centre (after the layer's y shift) before writing it,
// records the extruded points for the preview, the wipe path, the time the
// moves take and the filament they use.

#include "core/config/PrintConfigEnums.hpp"
#include "core/gcode/WipeTower.hpp"
#include "core/geometry/primitives/Polyline.hpp"

#include <string>
#include <vector>

namespace Kerfa {

class WipeTowerWriter2
{
public:
    // The two values of a filament the writer reads.
    struct FilamentLimits
    {
        float max_feed_speed; // mm/s of filament
        float cross_section;  // mm^2
    };

    // Writes the block header (height, role and width tags).
    WipeTowerWriter2(float layer_height, float line_width, GCodeFlavor flavor, std::vector<FilamentLimits> filaments);

    WipeTowerWriter2 &set_extrusion_flow(float flow) { m_extrusion_flow = flow; return *this; }
    WipeTowerWriter2 &set_z(float z) { m_current_z = z; return *this; }
    WipeTowerWriter2 &set_initial_tool(size_t tool) { m_current_tool = tool; return *this; }
    WipeTowerWriter2 &set_tool(size_t tool) { m_current_tool = tool; return *this; }
    // Keeps the rotated nozzle position where it is.
    WipeTowerWriter2 &set_y_shift(float shift);
    WipeTowerWriter2 &set_initial_position(const Vec2f &pos, float width = 0.f, float depth = 0.f,
                                           float internal_angle = 0.f);
    WipeTowerWriter2 &set_position(const Vec2f &pos) { m_current_pos = pos; return *this; }
    WipeTowerWriter2 &suppress_preview() { m_preview_suppressed = true; return *this; }
    WipeTowerWriter2 &resume_preview() { m_preview_suppressed = false; return *this; }

    float x() const { return m_current_pos.x(); }
    float y() const { return m_current_pos.y(); }
    const Vec2f &pos() const { return m_current_pos; }
    Vec2f pos_rotated() const { return rotate(m_current_pos); }
    const Vec2f &start_pos_rotated() const { return m_start_pos; }
    float z() const { return m_current_z; }
    float elapsed_time() const { return m_elapsed_time; }
    size_t current_tool() const { return m_current_tool; }
    const std::string &gcode() const { return m_gcode; }
    const std::vector<WipeTower::Extrusion> &extrusions() const { return m_extrusions; }
    const std::vector<Vec2f> &wipe_path() const { return m_wipe_path; }
    float get_and_reset_used_filament_length()
    {
        const float used = m_used_filament_length;
        m_used_filament_length = 0.f;
        return used;
    }

    // The one move primitive: e in mm of filament, f in mm/min (0 keeps it).
    WipeTowerWriter2 &extrude_explicit(float x, float y, float e, float f = 0.f, bool record_length = false,
                                       bool limit_volumetric_flow = true);
    WipeTowerWriter2 &extrude_explicit(const Vec2f &dest, float e, float f = 0.f, bool record_length = false,
                                       bool limit_volumetric_flow = true)
    {
        return extrude_explicit(dest.x(), dest.y(), e, f, record_length, limit_volumetric_flow);
    }
    WipeTowerWriter2 &travel(float x, float y, float f = 0.f) { return extrude_explicit(x, y, 0.f, f, false); }
    WipeTowerWriter2 &travel(const Vec2f &dest, float f = 0.f) { return travel(dest.x(), dest.y(), f); }
    WipeTowerWriter2 &extrude(float x, float y, float f = 0.f);
    WipeTowerWriter2 &extrude(const Vec2f &dest, float f = 0.f) { return extrude(dest.x(), dest.y(), f); }
    // Filament only, no motion; not timed, not counted.
    WipeTowerWriter2 &load(float e, float f = 0.f);
    WipeTowerWriter2 &feedrate(float f);
    WipeTowerWriter2 &rectangle(const Vec2f &lower_left, float width, float height, float f = 0.f);
    WipeTowerWriter2 &rectangle(const WipeTower::box_coordinates &box, float f = 0.f)
    {
        return rectangle(box.left_bottom, box.right_bottom.x() - box.left_bottom.x(),
                         box.right_top.y() - box.right_bottom.y(), f);
    }
    // Scaled polylines; retract_length > 0 retracts around the travels between them.
    WipeTowerWriter2 &generate_path(const Polylines &polylines, float feedrate, float retract_length,
                                    float retract_speed);
    WipeTowerWriter2 &add_wipe_point(const Vec2f &pt);
    WipeTowerWriter2 &add_wipe_point(float x, float y) { return add_wipe_point(Vec2f(x, y)); }

    WipeTowerWriter2 &flush_planner_queue() { m_gcode += "G4 S0\n"; return *this; }
    WipeTowerWriter2 &reset_extruder() { m_gcode += "G92 E0\n"; return *this; }
    WipeTowerWriter2 &speed_override(int percent);
    WipeTowerWriter2 &speed_override_backup();
    WipeTowerWriter2 &speed_override_restore();
    WipeTowerWriter2 &comment_with_value(const char *text, int value);
    WipeTowerWriter2 &change_analyzer_line_width(float width);
    WipeTowerWriter2 &disable_linear_advance();
    WipeTowerWriter2 &set_extruder_temp(int temperature, bool wait = false);
    WipeTowerWriter2 &switch_filament_monitoring(bool on);
    WipeTowerWriter2 &wait(float seconds);
    WipeTowerWriter2 &set_extruder_trimpot(int current);
    WipeTowerWriter2 &append(const std::string &text) { m_gcode += text; return *this; }

    // The rotation of a tower-frame point into the layer's frame.
    Vec2f rotate(Vec2f pt) const;

private:
    Vec2f m_start_pos { Vec2f::Zero() };
    Vec2f m_current_pos;
    std::vector<Vec2f> m_wipe_path;
    float m_current_z = 0.f;
    float m_current_feedrate = 0.f;
    size_t m_current_tool = 0;
    float m_layer_height = 0.f;
    float m_extrusion_flow = 0.f;
    bool m_preview_suppressed = false;
    std::string m_gcode;
    std::vector<WipeTower::Extrusion> m_extrusions;
    float m_elapsed_time = 0.f;
    float m_internal_angle = 0.f;
    float m_y_shift = 0.f;
    float m_wipe_tower_width = 0.f;
    float m_wipe_tower_depth = 0.f;
    float m_used_filament_length = 0.f;
    GCodeFlavor m_gcode_flavor;
    std::vector<FilamentLimits> m_filaments;
};

// Locale-free fixed notation; shared by the tower's text.
std::string wipe_tower_fixed(double value, int decimals);

} // namespace Kerfa

#pragma once
// The G-code writer: turns the generator's requests (moves, extrusion,
// retraction, z lift, tool changes, temperatures, fans, accelerations,
// progress, object labels) into command text in the firmware's dialect, and
// keeps the machine state needed to leave out commands that change nothing.
// Every operation returns text for the caller to append (empty, or ending with
// "\n"); the writer never writes a file. One writer per export, used by the
// thread writing that export; the static helpers touch no writer state and
// may be called by the layer filters on other threads.
//
// Units: mm, mm/s for option speeds, mm/min for feed rates, percent for fans,
// whole degrees Celsius, whole mm/s^2 for accelerations.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/PrintConfig.hpp"
#include "core/gcode/Extruder.hpp"
#include "core/geometry/primitives/Point.hpp"

namespace Kerfa {

// How a z lift before a travel is made.
enum LiftType { NormalLift = 0, SpiralLift = 1, SlopeLift = 2 };

class GCodeWriter
{
public:
    enum class Acceleration { Travel = 0, Print = 1 };

    GCodeWriter();
    // Extruders point into the writer's own config and share: not movable.
    GCodeWriter(const GCodeWriter &) = delete;
    GCodeWriter &operator=(const GCodeWriter &) = delete;

    // Descriptive comments of this export (the print option gcode_comments);
    // comments that are part of a command's fixed text are always written.
    void set_full_gcode_comment(bool on) { m_full_gcode_comment = on; }
    bool full_gcode_comment() const { return m_full_gcode_comment; }

    // ---- Set-up and state
    GCodeConfig config;

    void apply_print_config(const PrintConfig &print_config);
    // Sorted; throws InvalidArgument on an empty list.
    void set_extruders(std::vector<unsigned int> extruder_ids);
    const std::vector<Extruder> &extruders() const { return m_extruders; }
    std::vector<Extruder> &extruders() { return m_extruders; }
    std::vector<unsigned int> extruder_ids() const;
    // The current tool, or nullptr before one is chosen.
    Extruder *extruder() { return m_current < 0 ? nullptr : &m_extruders[size_t(m_current)]; }
    const Extruder *extruder() const { return m_current < 0 ? nullptr : &m_extruders[size_t(m_current)]; }
    bool multiple_extruders() const { return m_multi_tool; }
    // Throw InvalidArgument for an id not in the list.
    std::string toolchange(unsigned int id);
    void sync_extruder(unsigned int id);

    static bool supports_separate_travel_acceleration(GCodeFlavor flavor);

    // Position in the caller's coordinates, lift included in Z.
    const Vec3d &get_position() const { return m_pos; }
    Vec3d &position() { return m_pos; }
    void set_position(const Vec3d &pos) { m_pos = pos; }
    bool is_current_position_known() const { return m_pos_known; }
    void set_current_position_known(bool known) { m_pos_known = known; }
    // Subtracted from every written X and Y of travel and extrusion lines.
    void set_plate_offset(const Vec2d &offset) { m_plate_offset = offset; }
    const Vec2d &plate_offset() const { return m_plate_offset; }
    bool is_first_layer() const { return m_first_layer; }
    void set_is_first_layer(bool first) { m_first_layer = first; }
    double current_feed_rate() const { return m_current_speed; }
    double current_lift() const { return m_lifted; }
    double pending_lift() const { return m_to_lift; }
    std::string &pending_start_labels() { return m_start_labels; }
    std::string &pending_end_labels() { return m_end_labels; }

    // ---- Program frame and extrusion distance
    std::string preamble();
    std::string postamble() const;
    std::string reset_e(bool force = false);

    // ---- Temperatures
    static std::string set_temperature(unsigned int temperature, GCodeFlavor flavor, bool wait, int tool,
                                       std::string_view comment = {});
    std::string set_temperature(unsigned int temperature, bool wait = false, int tool = -1) const;
    std::string set_bed_temperature(int temperature, bool wait = false);
    std::string set_chamber_temperature(int temperature, bool wait = false) const;

    // ---- Motion limits
    std::string set_acceleration_internal(Acceleration kind, unsigned int acceleration);
    std::string set_travel_acceleration(unsigned int acceleration) { return set_acceleration_internal(Acceleration::Travel, acceleration); }
    std::string set_print_acceleration(unsigned int acceleration) { return set_acceleration_internal(Acceleration::Print, acceleration); }
    std::string set_jerk_xy(double jerk);
    // Klipper only: throws std::runtime_error for other flavours.
    std::string set_accel_and_jerk(unsigned int acceleration, double jerk);

    // ---- Others
    static std::string set_pressure_advance(GCodeFlavor flavor, double value);
    std::string set_pressure_advance(double value) const { return set_pressure_advance(config.gcode_flavor.value, value); }
    std::string update_progress(unsigned int number, unsigned int total, bool allow_full = false) const;
    static std::string toolchange_prefix(GCodeFlavor flavor, bool manual_filament_change);
    std::string toolchange_prefix() const;
    // One "G1 F..." line; `marker` (a cooling marker) follows the comment raw.
    std::string set_speed(double feed_rate, std::string_view comment = {}, std::string_view marker = {});
    static std::string set_fan(GCodeFlavor flavor, unsigned int speed, bool comments);
    std::string set_fan(unsigned int speed) const { return set_fan(config.gcode_flavor.value, speed, m_full_gcode_comment); }
    static std::string set_additional_fan(unsigned int speed, bool comments);
    std::string set_additional_fan(unsigned int speed) const { return set_additional_fan(speed, m_full_gcode_comment); }
    static std::string set_exhaust_fan(int speed, bool end_line);
    void add_object_start_labels(std::string &gcode);
    void add_object_end_labels(std::string &gcode);
    void add_object_change_labels(std::string &gcode);

    // ---- Motion
    std::string travel_to_xy(const Vec2d &point, std::string_view comment = {});
    std::string travel_to_xyz(const Vec3d &point, std::string_view comment = {}, bool always_z = false);
    std::string travel_to_z(double z, std::string_view comment = {});
    bool will_move_z(double z) const;
    std::string extrude_to_xy(const Vec2d &point, double e_delta, std::string_view comment = {}, bool no_extrusion = false);
    std::string extrude_arc_to_xy(const Vec2d &point, const Vec2d &center_offset, double e_delta, bool counter_clockwise,
                                  std::string_view comment = {}, bool no_extrusion = false);
    std::string extrude_to_xyz(const Vec3d &point, double e_delta, std::string_view comment = {}, bool no_extrusion = false);
    std::string retract(bool before_wipe = false, double length = 0.);
    std::string retract_for_toolchange(bool before_wipe = false, double length = 0.);
    std::string unretract();
    std::string lift(LiftType kind = NormalLift, bool in_vase_mode = false);
    std::string unlift();

private:
    Extruder &current();
    double plane_travel_speed() const;
    double z_travel_speed() const;
    Vec2d written_xy(double x, double y) const { return {x - m_plate_offset.x(), y - m_plate_offset.y()}; }
    std::string _travel_to_z(double z, std::string_view comment);
    std::string _spiral_travel_to_z(double z, const Vec2d &ij_offset, std::string_view comment);
    std::string _retract(double length, double restart_extra, std::string_view comment);

    bool m_full_gcode_comment = true;
    bool m_multi_tool = false;
    std::vector<Extruder> m_extruders;
    ExtruderShare m_share;
    bool m_single_extruder_multi_material = false;
    int m_current = -1;
    unsigned int m_last_acceleration = 0;
    unsigned int m_last_travel_acceleration = 0;
    unsigned int m_max_travel_acceleration = 0;
    unsigned int m_max_acceleration = 0;
    double m_max_jerk_x = 0.;
    double m_max_jerk_y = 0.;
    double m_last_jerk = 0.;
    int m_last_bed_temperature = 0;
    bool m_last_bed_temperature_reached = true;
    // Lift state: performed lift, pending lift and its kind.
    double m_lifted = 0.;
    double m_to_lift = 0.;
    LiftType m_to_lift_kind = NormalLift;
    Vec3d m_pos = Vec3d::Zero();
    bool m_pos_known = false;
    Vec2d m_plate_offset = Vec2d::Zero();
    std::string m_start_labels;
    std::string m_end_labels;
    double m_current_speed = 3600.;
    bool m_first_layer = true;
};

} // namespace Kerfa

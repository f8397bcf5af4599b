#pragma once
// The cooling stage of the layer pipeline: collects layer text until a flush,
// parses it into timed lines per extruder, slows the adjustable extrusion
// blocks so that each extruder's layer time reaches its minimum (never below
// its minimum speed), then writes the text again with new feed rates, part-fan
// and auxiliary-fan commands, and without the cooling markers. One per export;
// called serially, in layer order, possibly from different threads.
//
// Feed rates are mm/s inside, mm/min in the text; fan speeds are percent.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/config/PrintConfig.hpp"
#include "core/geometry/primitives/Point.hpp"

namespace Kerfa {

class GCodeWriter;

struct CoolingLine
{
    enum Type : uint64_t {
        TYPE_SET_TOOL = 1 << 0,
        TYPE_EXTRUDE_END = 1 << 1,
        TYPE_OVERHANG_FAN_START = 1 << 2,
        TYPE_OVERHANG_FAN_END = 1 << 3,
        TYPE_G0 = 1 << 4,
        TYPE_G1 = 1 << 5,
        // A feed-rate line opening a block whose speed may be lowered.
        TYPE_ADJUSTABLE = 1 << 6,
        TYPE_EXTERNAL_PERIMETER = 1 << 7,
        TYPE_HAS_F = 1 << 8,
        TYPE_WIPE = 1 << 9,
        TYPE_G4 = 1 << 10,
        TYPE_G92 = 1 << 11,
        TYPE_G2 = 1 << 12,
        TYPE_G3 = 1 << 13,
        TYPE_FORCE_RESUME_FAN = 1 << 14,
        TYPE_SUPPORT_INTERFACE_FAN_START = 1 << 15,
        TYPE_SUPPORT_INTERFACE_FAN_END = 1 << 16,
        TYPE_INTERNAL_BRIDGE_FAN_START = 1 << 17,
        TYPE_INTERNAL_BRIDGE_FAN_END = 1 << 18,
    };
    static constexpr float UNLIMITED = std::numeric_limits<float>::max();

    CoolingLine(uint64_t type, size_t begin, size_t end) : type(type), line_start(begin), line_end(end) {}
    bool adjustable() const { return (type & TYPE_ADJUSTABLE) && time < time_max; }

    uint64_t type;
    // Byte offsets into the collected text; line_end lies past the "\n".
    size_t line_start;
    size_t line_end;
    float length = 0.f;   // mm
    float feedrate = 0.f; // mm/s
    float time = 0.f;     // s
    float time_max = 0.f; // s; UNLIMITED when there is no lower speed limit
    bool slowdown = false;
};

struct PerExtruderAdjustments
{
    float elapsed_time_total() const;
    float maximum_time_after_slowdown() const;
    float adjustable_time() const;
    // Adjustable lines first, faster first; sets adjustable_count and fixed time.
    void sort_lines_by_decreasing_feedrate();

    unsigned int extruder_id = 0;
    bool cooling_slow_down_enabled = false;
    float slow_down_layer_time = 0.f;
    float min_print_speed = 0.f;
    bool dont_slow_down_outer_wall = false;
    std::vector<CoolingLine> lines;
    size_t n_lines_adjustable = 0;
    float time_non_adjustable = 0.f;
    float time_total = 0.f;
    float time_maximum = 0.f;
    size_t idx_line_begin = 0;
    size_t idx_line_end = 0;
};

class CoolingBuffer
{
public:
    // Keeps a reference to `config` (the print's); takes the tool prefix, the
    // extruders, the comment switch and the position from the writer.
    CoolingBuffer(const PrintConfig &config, const GCodeWriter &writer);

    // Position of a new start (objects printed one after another); fan state forgotten.
    void reset(const Vec3d &position);
    // The tool printing where the next collected text begins.
    void set_current_extruder(unsigned int extruder_id) { m_current_extruder = extruder_id; }
    unsigned int current_extruder() const { return m_current_extruder; }

    // Collects `gcode`; with `flush`, processes everything collected and
    // returns it, otherwise returns "". `layer_id` (0-based) of the flushing
    // call decides the fan.
    std::string process_layer(std::string &&gcode, size_t layer_id, bool flush);

    // The stages, public for tests and benchmarks.
    std::vector<PerExtruderAdjustments> parse_layer_gcode(const std::string &gcode, std::vector<float> &current_pos) const;
    static float calculate_layer_slowdown(std::vector<PerExtruderAdjustments> &per_extruder_adjustments);
    std::string apply_layer_cooldown(const std::string &gcode, size_t layer_id, float layer_time,
                                     std::vector<PerExtruderAdjustments> &per_extruder_adjustments);

private:
    const PrintConfig &m_config;
    std::string m_pending_gcode;
    // X, Y, Z, E, F (mm/s), I, J (absolute arc centre).
    std::vector<float> m_current_pos;
    int m_fan_speed = -1;
    int m_additional_fan_speed = -1;
    int m_current_fan_speed = -1;
    std::vector<unsigned int> m_extruder_ids;
    unsigned int m_num_extruders = 0;
    std::string m_toolchange_prefix;
    unsigned int m_current_extruder = 0;
    bool m_comments = true;
};

} // namespace Kerfa

#pragma once
// The pressure equaliser stage of the layer pipeline: limits how fast the
// volumetric extrusion rate may rise or fall from one extrusion move to the
// next, by lowering the rate at the ends of moves and writing the changed
// moves again as shorter G1 pieces with stepped feed rates. It holds one layer
// back so that the next layer's first moves can still slow down the end of the
// layer before. Reads the ";_EXTRUSION_ROLE:" markers (and drops them) and the
// cooling markers (and writes them again).
//
// Rates are mm³/min, feeds mm/min, lengths mm. One per export; serial, in
// layer order.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/PrintConfig.hpp"
#include "core/gcode/LayerResult.hpp"

namespace Kerfa {

class PressureEqualizer
{
public:
    explicit PressureEqualizer(const GCodeConfig &config);

    // The one-layer delay: returns the layer handed in the previous call (a
    // no-op result on the first call). Pass one no-op result after the last
    // layer to receive it.
    LayerResult process_layer(LayerResult &&input);

    static constexpr size_t NUM_ROLES = 20;

    struct GCodeLine
    {
        bool extruding() const
        {
            return (pos_end[0] != pos_start[0] || pos_end[1] != pos_start[1]) && pos_end[3] > pos_start[3];
        }
        float dist_xyz() const;
        float dist_xy() const;
        // dist_xyz() of the move as read, kept for the rate limits.
        float length = 0.f;
        // End feed rate, mm/min.
        float feedrate() const { return pos_end[4]; }
        float volumetric_correction_avg() const;

        // Into the layer text it came from, held in m_texts.
        std::string_view raw;
        bool modified = false;
        // X, Y, Z, E (absolute), F.
        float pos_start[5] = {};
        float pos_end[5] = {};
        bool pos_provided[5] = {};
        uint8_t extrusion_role = 0;
        float volumetric_extrusion_rate = 0.f;
        float volumetric_extrusion_rate_start = 0.f;
        float volumetric_extrusion_rate_end = 0.f;
        float max_volumetric_extrusion_rate_slope_positive = 0.f;
        float max_volumetric_extrusion_rate_slope_negative = 0.f;
        bool adjustable_flow = false;
    };

private:
    void process_layer_text(const std::string &gcode);
    bool process_line(const char *line, const char *line_end, GCodeLine &out);
    void adjust_volumetric_rate(size_t first, size_t last);
    void output_gcode_line(size_t idx);
    void push_line_to_output(size_t idx, float new_feedrate, std::string_view comment);
    void push_to_output(const char *text, size_t len, bool add_eol);
    static bool is_just_line_with_extrude_set_speed_tag(std::string_view line);

    std::vector<float> m_filament_crossections;
    struct Slope
    {
        float positive = 0.f;
        float negative = 0.f;
    };
    std::array<Slope, NUM_ROLES> m_max_volumetric_extrusion_rate_slopes;
    float m_max_segment_length = 2.f;
    bool m_outer_wall_only = false;
    bool m_use_relative_e_distances = false;

    float m_current_pos[5] = {};
    size_t m_current_extruder = 0;
    uint8_t m_current_extrusion_role = 0;
    bool m_inside_speed_block = false;

    std::vector<GCodeLine> m_gcode_lines;
    // The texts of the held and the current layer, which the lines point into.
    std::deque<std::string> m_texts;
    std::deque<LayerResult> m_layer_results;
    std::string m_output;
    size_t m_output_last_line_start = 0;
    // A re-emitted move left its own feed in force.
    bool m_feed_changed = false;

    friend struct PressureEqualizerTestAccess;
};

} // namespace Kerfa

#pragma once
// Pressure-advance calibration prints: the drawing primitives (travel, line,
// box, digits, numbers) and the two generators built on them, the line test
// that replaces the object layers of an export and the chevron pattern given
// as per-layer custom G-code. Every operation returns G-code text for the
// caller to append in call order; nothing writes a file.
//
// Units: mm, feed rates in mm/min, speeds in mm/s.

#include <string>

#include "core/config/PrintConfig.hpp"
#include "core/gcode/CalibParams.hpp"
#include "core/gcode/GCodeWriter.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/model/CustomGCode.hpp"

namespace Kerfa {

class GCode;
class ModelObject;

class CalibPressureAdvance
{
public:
    enum class DrawDigitMode { Horizontal = 0, Vertical = 1 };

    struct DrawBoxOptArgs
    {
        bool filled = false;
        int perimeter_count = 1;
        double height = 0.2;    // layer height the amounts are computed for
        double width = 0.4;     // line width
        double feed_rate = 600; // mm/min
    };

    explicit CalibPressureAdvance(const FullPrintConfig &config);
    explicit CalibPressureAdvance(const DynamicPrintConfig &config);

    // Test speed (mm/s) from the filament's volumetric limit, at most
    // max(outer_wall_speed, 100). The filament index is not consulted.
    static float find_optimal_PA_speed(const DynamicPrintConfig &config, double line_width, double layer_height,
                                       int filament_idx);

    // Filament millimetres per millimetre of line.
    static double e_per_mm(double line_width, double layer_height, float nozzle_diameter, float filament_diameter,
                           float flow_ratio);
    // "%g" with `precision` significant digits from 1000 up, one fewer below
    // (room for the point); 0 means 6.
    static std::string convert_number_to_string(double value, unsigned precision);
    static double get_distance(const Vec2d &from, const Vec2d &to) { return (to - from).norm(); }

    // Retract, travel (with a hop when hop_z > 0.0001 and return_z >= 0), unretract.
    std::string move_to(const Vec2d &point, GCodeWriter &writer, std::string comment = {}, double hop_z = 0.,
                        double return_z = -1.);
    std::string draw_digit(double x, double y, char c, DrawDigitMode mode, double line_width, double e_per_mm,
                           GCodeWriter &writer);
    std::string draw_number(double x, double y, double value, DrawDigitMode mode, double line_width, double e_per_mm,
                            double feed_rate, GCodeWriter &writer);
    std::string draw_line(GCodeWriter &writer, const Vec2d &to, double line_width, double layer_height, double feed_rate,
                          const std::string &comment = {});
    std::string draw_box(GCodeWriter &writer, double min_x, double min_y, double size_x, double size_y, DrawBoxOptArgs opt_args);

    const Vec3d &pen_position() const { return m_pen_position; }
    const DynamicPrintConfig &option_set() const { return m_option_set; }
    size_t number_length() const { return m_number_length; }
    void set_number_length(size_t length) { m_number_length = length; }

protected:
    // First value of a float or float-list option; a clear error when missing.
    static double first_value(const DynamicPrintConfig &config, const std::string &key);

    Vec3d m_pen_position = Vec3d::Zero();
    DynamicPrintConfig m_option_set;
    double m_fill_overlap = 1. / 3.;
    DrawDigitMode m_digit_mode = DrawDigitMode::Horizontal;
    double m_digit_segment = 2.0;
    double m_digit_gap = 1.0;
    size_t m_number_length_limit = 5;
    size_t m_number_length = 5;
};

// The line test: one line per value, slow, fast, slow, and optionally a box
// carrying the values of every second line.
class CalibPressureAdvanceLine : public CalibPressureAdvance
{
public:
    explicit CalibPressureAdvanceLine(GCode *generator);

    // The whole test for the generator's bed. Throws RuntimeError when the bed
    // has no room for it.
    std::string generate_test(double start_pa, double step_pa, int count);
    std::string print_pa_lines(double start_x, double start_y, double start_pa, double step_pa, int num);

    bool is_delta() const;
    void delta_modify_start(double &start_x, double &start_y, int count) const;

    void set_speed(double slow, double fast)
    {
        m_slow_speed = slow;
        m_fast_speed = fast;
    }
    void set_with_numbers(bool on) { m_with_numbers = on; }
    double line_width() const { return m_test_line_width; }
    double height_layer() const { return m_test_layer_height; }
    double long_length() const { return m_long_length; }

private:
    GCode *m_gcode;
    double m_nozzle_dia;
    double m_slow_speed = 0.;
    double m_fast_speed = 0.;
    double m_test_layer_height;
    double m_test_line_width;
    double m_number_line_width;
    double m_row_pitch = 3.5;
    double m_short_length = 20.;
    double m_long_length = 40.;
    bool m_with_numbers = true;
};

// The text the export writes in place of the object layers for the line
// test: acceleration and jerk, then the test with speeds from the filament.
std::string pressure_advance_line_test(GCode &generator, const Calib_Params &params);

// The chevron pattern, one custom G-code entry per layer.
class CalibPressureAdvancePattern : public CalibPressureAdvance
{
public:
    CalibPressureAdvancePattern(const Calib_Params &params, const DynamicPrintConfig &config, bool is_bbl_machine,
                                const ModelObject &object, const Vec3d &origin);
    CalibPressureAdvancePattern(const CalibPressureAdvancePattern &) = delete;
    CalibPressureAdvancePattern &operator=(const CalibPressureAdvancePattern &) = delete;

    void refresh_setup(const DynamicPrintConfig &config, bool is_bbl_machine, const ModelObject &object, const Vec3d &origin);
    CustomGCode::Info generate_custom_gcodes(const DynamicPrintConfig &config, bool is_bbl_machine, const ModelObject &object,
                                             const Vec3d &origin);

    void set_start_offset(const Vec3d &offset)
    {
        m_anchor = offset;
        m_anchor_fixed = true;
    }
    Vec3d get_start_offset() const { return m_anchor; }

    void _refresh_starting_point(const ModelObject &object);
    void _refresh_writer(bool is_bbl_machine, const ModelObject &object, const Vec3d &origin);

    int num_patterns() const;
    double line_width() const;
    double line_width_first_layer() const;
    double line_spacing_first_layer() const;
    double line_spacing_angle() const;
    double pattern_shift() const;
    double max_layer_z() const;
    size_t max_numbering_length() const;
    double max_numbering_height() const;
    double flow_val() const;
    double object_size_x() const;
    double object_size_y() const;
    double glyph_start_x(int index) const;
    double glyph_length_x() const;
    double glyph_tab_max_x() const;
    Vec3d handle_pos_offset() const;

    const GCodeWriter &writer() const { return m_writer; }

private:
    double half_angle() const { return m_corner_angle * M_PI / 180. / 2.; }
    double opt(const std::string &key) const { return first_value(m_option_set, key); }

    const Calib_Params &m_params;
    GCodeWriter m_writer;
    Vec3d m_anchor = Vec3d::Zero();
    bool m_anchor_fixed = false;
    double m_handle_width = 5.0;
    double m_start_margin = 1.2;
    int m_layer_count = 4;
    double m_wall_length = 30.;
    int m_corner_angle = 90;
    int m_pattern_gap = 2;
    double m_glyph_pad_x = 1.0;
    double m_glyph_pad_y = 1.0;
};

} // namespace Kerfa

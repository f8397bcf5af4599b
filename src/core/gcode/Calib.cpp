#include "core/gcode/Calib.hpp"

#include "core/Exception.hpp"
#include "core/gcode/GCode.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Flow.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace Kerfa {

namespace {

const double SIN45 = std::sin(M_PI / 4.);

double cross_section(double width, double height, double nozzle)
{
    const float w = float(width), h = float(height);
    return Flow(w, h, Flow::rounded_rectangle_extrusion_spacing(w, h), float(nozzle), false).mm3_per_mm();
}

} // namespace

// ------------------------------------------------------------ primitives

CalibPressureAdvance::CalibPressureAdvance(const FullPrintConfig &config)
{
    m_option_set.apply(config, true);
}

CalibPressureAdvance::CalibPressureAdvance(const DynamicPrintConfig &config) : m_option_set(config) {}

double CalibPressureAdvance::first_value(const DynamicPrintConfig &config, const std::string &key)
{
    const ConfigOption *opt = config.optptr(key);
    if (opt == nullptr)
        throw RuntimeError("The calibration print needs the setting \"" + key + "\", which is missing");
    if (const auto *floats = dynamic_cast<const ConfigOptionFloats *>(opt))
        return floats->values.empty() ? 0. : floats->values.front();
    if (const auto *ints = dynamic_cast<const ConfigOptionInts *>(opt))
        return ints->values.empty() ? 0. : double(ints->values.front());
    if (opt->type() == coInt)
        return double(opt->getInt());
    try {
        return opt->getFloat();
    } catch (const std::exception &) {
        throw RuntimeError("The calibration print cannot read the setting \"" + key + "\" as a number");
    }
}

float CalibPressureAdvance::find_optimal_PA_speed(const DynamicPrintConfig &config, double line_width, double layer_height,
                                                  int /*filament_idx*/)
{
    const double volumetric = first_value(config, "filament_max_volumetric_speed");
    const double nozzle = first_value(config, "nozzle_diameter");
    const double area = cross_section(line_width, layer_height, nozzle);
    const double outer = first_value(config, "outer_wall_speed");
    const double upper = outer > 100. ? outer : 100.;
    return float(std::floor(std::min(volumetric / area, upper)));
}

double CalibPressureAdvance::e_per_mm(double line_width, double layer_height, float nozzle_diameter, float filament_diameter,
                                      float flow_ratio)
{
    const double area = cross_section(line_width, layer_height, nozzle_diameter);
    const float radius = filament_diameter / 2.f;
    return area * flow_ratio / (M_PI * double(radius) * double(radius));
}

std::string CalibPressureAdvance::convert_number_to_string(double value, unsigned precision)
{
    int digits = 6;
    if (precision != 0)
        digits = value >= 1000. ? int(precision) : int(precision) - 1;
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.*g", digits, value);
    return buffer;
}

std::string CalibPressureAdvance::move_to(const Vec2d &point, GCodeWriter &writer, std::string comment, double hop_z,
                                          double return_z)
{
    std::string out = writer.retract(false, 0.);
    if (hop_z > 0.0001 && return_z >= 0.) {
        out += writer.travel_to_z(hop_z, "z-hop");
        out += writer.travel_to_xy(point, comment);
        out += writer.travel_to_z(return_z, "undo z-hop");
    } else {
        out += writer.travel_to_xy(point, comment);
    }
    out += writer.unretract();
    m_pen_position = Vec3d(point.x(), point.y(), 0.);
    return out;
}

std::string CalibPressureAdvance::draw_line(GCodeWriter &writer, const Vec2d &to, double line_width, double layer_height,
                                            double feed_rate, const std::string &comment)
{
    const double nozzle = first_value(m_option_set, "nozzle_diameter");
    const double filament = first_value(m_option_set, "filament_diameter");
    const double flow_ratio = first_value(m_option_set, "filament_flow_ratio");
    const double length = get_distance(Vec2d(m_pen_position.x(), m_pen_position.y()), to);
    const double amount = e_per_mm(line_width, layer_height, float(nozzle), float(filament), float(flow_ratio)) * length;
    std::string out = writer.set_speed(feed_rate, "", "");
    out += writer.extrude_to_xy(to, amount, comment, false);
    m_pen_position = Vec3d(to.x(), to.y(), 0.);
    return out;
}

std::string CalibPressureAdvance::draw_box(GCodeWriter &writer, double min_x, double min_y, double size_x, double size_y,
                                           DrawBoxOptArgs args)
{
    const double spacing = args.width - args.height * (1. - M_PI / 4.);
    const double d = spacing / SIN45;
    const int limit = int(std::min(std::floor(size_x * SIN45) / d, std::floor(size_y * SIN45) / d));
    args.perimeter_count = std::min(args.perimeter_count, limit);

    std::string out = move_to(Vec2d(min_x, min_y), writer, "Move to box start");
    double x = min_x, y = min_y;
    for (int i = 0; i < args.perimeter_count; ++i) {
        if (i > 0) {
            x += spacing;
            y += spacing;
            out += move_to(Vec2d(x, y), writer, "Step inwards to print next perimeter");
        }
        const double dy = size_y - 2 * i * spacing, dx = size_x - 2 * i * spacing;
        y += dy;
        out += draw_line(writer, Vec2d(x, y), args.width, args.height, args.feed_rate, "Draw perimeter (up)");
        x += dx;
        out += draw_line(writer, Vec2d(x, y), args.width, args.height, args.feed_rate, "Draw perimeter (right)");
        y -= dy;
        out += draw_line(writer, Vec2d(x, y), args.width, args.height, args.feed_rate, "Draw perimeter (down)");
        x -= dx;
        out += draw_line(writer, Vec2d(x, y), args.width, args.height, args.feed_rate, "Draw perimeter (left)");
    }
    if (!args.filled)
        return out;

    const double m = spacing * (args.perimeter_count - 1) + args.width * (1. - m_fill_overlap);
    const double xlo = min_x + m, xhi = min_x + size_x - m, ylo = min_y + m, yhi = min_y + size_y - m;
    const double wx = xhi - xlo, wy = yhi - ylo;
    double rx = std::fmod(wx, d), ry = std::fmod(wy, d);
    const int cx = int(std::floor(wx / d)), cy = int(std::floor(wy / d));

    out += move_to(Vec2d(xlo, ylo), writer, "Move to fill start");
    x = xlo;
    y = ylo;
    auto line = [&](double tx, double ty, const char *comment) {
        out += draw_line(writer, Vec2d(tx, ty), args.width, args.height, args.feed_rate, comment);
    };
    for (int i = 0; i < cx + cy + (rx + ry >= d ? 1 : 0); ++i) {
        const double r = i == cx ? rx : 0.;
        const double r2 = i == cy ? ry : 0.;
        const bool even = i % 2 == 0;
        if (i < std::min(cx, cy)) {
            if (even) {
                x += d;
                out += move_to(Vec2d(x, ylo), writer, "Fill: Step right");
                const double ty = ylo + (x - xlo);
                line(xlo, ty, "Fill: Print up/left");
                x = xlo;
                y = ty;
            } else {
                y += d;
                out += move_to(Vec2d(xlo, y), writer, "Fill: Step up");
                const double tx = xlo + (y - ylo);
                line(tx, ylo, "Fill: Print down/right");
                x = tx;
                y = ylo;
            }
        } else if (i < std::max(cx, cy)) {
            if (cy >= cx) {
                if (even) {
                    y += d - r;
                    if (i == cx)
                        rx = 0.;
                    out += move_to(Vec2d(xhi, y), writer, "Fill: Step up");
                    line(xlo, y + wx, "Fill: Print up/left");
                    x = xlo;
                    y = y + wx;
                } else {
                    y += d;
                    out += move_to(Vec2d(xlo, y), writer, "Fill: Step up");
                    line(xhi, y - wx, "Fill: Print down/right");
                    x = xhi;
                    y = y - wx;
                }
            } else {
                if (even) {
                    x += d;
                    out += move_to(Vec2d(x, ylo), writer, "Fill: Step right");
                    line(x - wy, yhi, "Fill: Print up/left");
                    x = x - wy;
                    y = yhi;
                } else {
                    x += d - r2;
                    if (i == cy)
                        ry = 0.;
                    out += move_to(Vec2d(x, yhi), writer, "Fill: Step right");
                    line(x + wy, ylo, "Fill: Print down/right");
                    x = x + wy;
                    y = ylo;
                }
            }
        } else {
            if (even) {
                y += d - r;
                out += move_to(Vec2d(xhi, y), writer, "Fill: Step up");
                const double tx = xhi - (yhi - y);
                line(tx, yhi, "Fill: Print up/left");
                x = tx;
                y = yhi;
            } else {
                x += d - r2;
                out += move_to(Vec2d(x, yhi), writer, "Fill: Step right");
                const double ty = yhi - (xhi - x);
                line(xhi, ty, "Fill: Print down/right");
                x = xhi;
                y = ty;
            }
        }
    }
    return out;
}

std::string CalibPressureAdvance::draw_digit(double x, double y, char c, DrawDigitMode mode, double line_width,
                                             double e_per_mm, GCodeWriter &writer)
{
    const double s = m_digit_segment, hw = line_width / 2., U = s * e_per_mm;
    const bool vertical = mode == DrawDigitMode::Vertical;
    auto at = [&](double u, double v) { return vertical ? Vec2d(x + v, y + u) : Vec2d(x + u, y - v); };
    const Vec2d A = at(0, 0), B = at(s, 0), C = at(s, s), D = at(0, s), E = at(0, 2 * s), F = at(s, 2 * s),
                G = at(s / 2, 2 * s), H = at(0, hw), M = at(s / 2, 0), N = at(s / 2, 1.5 * s),
                K = at(vertical ? s + hw : s - hw, s);

    std::string out;
    const std::string glyph = std::string("Glyph: ") + c;
    auto stroke = [&](const Vec2d &to, double amount) { out += writer.extrude_to_xy(to, amount, "", false); };
    switch (c) {
    case '.':
        out += move_to(G, writer, glyph);
        stroke(N, U);
        break;
    case '0':
        out += move_to(A, writer, glyph);
        stroke(B, U), stroke(F, 2 * U), stroke(E, U), stroke(H, 2 * U);
        break;
    case '1':
        out += move_to(M, writer, glyph);
        stroke(G, 2 * U);
        break;
    case '2':
        out += move_to(A, writer, glyph);
        stroke(B, U), stroke(C, U), stroke(D, U), stroke(E, U), stroke(F, U);
        break;
    case '3':
        out += move_to(A, writer, glyph);
        stroke(B, U), stroke(F, 2 * U), stroke(E, U);
        out += move_to(K, writer);
        stroke(D, U);
        break;
    case '4':
        out += move_to(A, writer, glyph);
        stroke(D, U), stroke(C, U);
        out += move_to(B, writer);
        stroke(F, 2 * U);
        break;
    case '5':
        out += move_to(B, writer, glyph);
        stroke(A, U), stroke(D, U), stroke(C, U), stroke(F, U), stroke(E, U);
        break;
    case '6':
        out += move_to(B, writer, glyph);
        stroke(A, U), stroke(E, 2 * U), stroke(F, U), stroke(C, U), stroke(D, U);
        break;
    case '7':
        out += move_to(A, writer, glyph);
        stroke(B, U), stroke(F, 2 * U);
        break;
    case '8':
        out += move_to(C, writer, glyph);
        stroke(D, U), stroke(E, U), stroke(F, U), stroke(B, 2 * U), stroke(A, U), stroke(D, U);
        break;
    case '9':
        out += move_to(F, writer, glyph);
        stroke(B, 2 * U), stroke(A, U), stroke(D, U), stroke(C, U);
        break;
    default:
        break;
    }
    return out;
}

std::string CalibPressureAdvance::draw_number(double x, double y, double value, DrawDigitMode mode, double line_width,
                                              double e_per_mm, double feed_rate, GCodeWriter &writer)
{
    const std::string text = convert_number_to_string(value, unsigned(m_number_length));
    std::string out = writer.set_speed(feed_rate, "", "");
    const double pitch = m_digit_segment + m_digit_gap;
    for (size_t i = 0; i < text.size() && i < m_number_length; ++i) {
        if (mode == DrawDigitMode::Vertical)
            out += draw_digit(x, y + double(i) * pitch, text[i], mode, line_width, e_per_mm, writer);
        else
            out += draw_digit(x + double(i) * pitch, y, text[i], mode, line_width, e_per_mm, writer);
    }
    return out;
}

// ------------------------------------------------------------ line test

CalibPressureAdvanceLine::CalibPressureAdvanceLine(GCode *generator)
    : CalibPressureAdvance(generator->config()), m_gcode(generator)
{
    m_nozzle_dia = generator->config().nozzle_diameter.get_at(0);
    m_test_layer_height = generator->config().initial_layer_print_height.value;
    m_test_line_width = m_nozzle_dia < 0.51 ? m_nozzle_dia * 1.5 : m_nozzle_dia * 1.05;
    m_number_line_width = m_nozzle_dia;
}

bool CalibPressureAdvanceLine::is_delta() const { return m_gcode->config().printable_area.values.size() > 4; }

void CalibPressureAdvanceLine::delta_modify_start(double &start_x, double &start_y, int count) const
{
    start_x = -start_x;
    start_y = -(count * m_row_pitch) / 2.;
}

std::string CalibPressureAdvanceLine::generate_test(double start_pa, double step_pa, int count)
{
    const auto &area = m_gcode->config().printable_area.values;
    if (area.empty())
        throw RuntimeError("The pressure-advance line test needs the printable area of the printer");
    BoundingBoxf bed;
    for (const Vec2d &p : area)
        bed.merge(p);
    if (is_delta()) {
        const double scale = double(0.7071085572242737f);
        bed.min *= scale;
        bed.max *= scale;
    }
    const Vec2d size = bed.size();
    const int rows = std::min(count, int((size.y() - 10.) / m_row_pitch));
    m_long_length = size.x() - 120. > 0. ? 40. : size.x() - 80.;
    // A narrower bed would reverse the fast segment; one shorter than a row
    // would leave nothing to print.
    if (m_long_length <= 0. || rows < 1) {
        std::ostringstream msg;
        msg << "The bed (" << size.x() << " x " << size.y()
            << " mm) is too small for the pressure-advance line test: it needs more than 80 mm in X and at least "
            << 10. + m_row_pitch << " mm in Y";
        throw RuntimeError(msg.str());
    }
    const double start_x = bed.min.x() + (size.x() - 2 * m_short_length - m_long_length - 20.) / 2.;
    const double start_y = bed.min.y() + (size.y() - rows * m_row_pitch) / 2.;
    return print_pa_lines(start_x, start_y, start_pa, step_pa, rows);
}

std::string CalibPressureAdvanceLine::print_pa_lines(double x0, double y0, double p0, double dp, int n)
{
    GCodeWriter &writer = m_gcode->writer();
    const FullPrintConfig &config = m_gcode->config();
    const double filament = config.filament_diameter.get_at(0);
    const double flow_ratio = config.print_flow_ratio.value;
    const double z_offset = config.z_offset.value;
    const double a = e_per_mm(m_test_line_width, m_test_layer_height, float(m_nozzle_dia), float(filament), float(flow_ratio));
    const double b = e_per_mm(m_number_line_width, m_test_layer_height, float(m_nozzle_dia), float(filament), float(flow_ratio));
    const int slow = int(m_slow_speed * 60.);
    const int fast = int(m_fast_speed * 60.);

    std::string out = writer.travel_to_z(m_test_layer_height + z_offset);
    out += move_to(Vec2d(x0, y0 + n * m_row_pitch), writer);
    out += writer.set_speed(slow, "", "");
    out += writer.extrude_to_xy(Vec2d(x0, y0), a * m_row_pitch * n * 1.2);
    for (int i = 0; i < n; ++i) {
        const double yi = y0 + i * m_row_pitch;
        out += writer.set_pressure_advance(p0 + i * dp);
        out += move_to(Vec2d(x0, yi), writer);
        out += writer.set_speed(slow, "", "");
        out += writer.extrude_to_xy(Vec2d(x0 + m_short_length, yi), a * m_short_length);
        out += writer.set_speed(fast, "", "");
        out += writer.extrude_to_xy(Vec2d(x0 + m_short_length + m_long_length, yi), a * m_long_length);
        out += writer.set_speed(slow, "", "");
        out += writer.extrude_to_xy(Vec2d(x0 + 2 * m_short_length + m_long_length, yi), a * m_short_length);
    }
    out += writer.set_pressure_advance(0.);

    if (m_with_numbers) {
        const double xb = x0 + 2 * m_short_length + m_long_length;
        DrawBoxOptArgs box;
        box.filled = true;
        box.perimeter_count = 2;
        box.height = m_test_layer_height;
        box.width = m_test_line_width;
        box.feed_rate = fast;
        out += draw_box(writer, xb, y0 - m_row_pitch, (m_digit_segment + m_digit_gap) * 8, m_row_pitch * (n + 1), box);
        out += writer.travel_to_z(2 * m_test_layer_height + z_offset);
        for (int i = 0; i < n; i += 2)
            out += draw_number(xb + 3 + m_test_line_width, y0 + i * m_row_pitch + m_row_pitch / 2., p0 + i * dp, m_digit_mode,
                               m_number_line_width, b, 3600, writer);
    }
    return out;
}

std::string pressure_advance_line_test(GCode &generator, const Calib_Params &params)
{
    if (!(params.step > 0.) || !(params.end >= params.start))
        throw RuntimeError("The pressure-advance line test needs a start value, an end value not below it and a step above 0");
    const FullPrintConfig &config = generator.config();
    GCodeWriter &writer = generator.writer();
    std::string out;
    if (config.outer_wall_acceleration.value > 0.)
        out += writer.set_acceleration_internal(GCodeWriter::Acceleration::Print,
                                                unsigned(std::floor(config.outer_wall_acceleration.value + 0.5)));
    if (config.outer_wall_jerk.value > 0.)
        out += writer.set_jerk_xy(config.outer_wall_jerk.value);

    CalibPressureAdvanceLine test(&generator);
    float fast = CalibPressureAdvance::find_optimal_PA_speed(test.option_set(), test.line_width(), test.height_layer(), 0);
    const float slow = std::max(fast / 10.f, 10.f);
    if (fast < slow + 5.f)
        fast = slow + 5.f;
    test.set_speed(slow, fast);
    test.set_with_numbers(params.print_numbers);
    const int count = int(std::lround(std::ceil((params.end - params.start) / params.step))) + 1;
    out += test.generate_test(params.start, params.step, count);
    return out;
}

// ------------------------------------------------------------ pattern

CalibPressureAdvancePattern::CalibPressureAdvancePattern(const Calib_Params &params, const DynamicPrintConfig &config,
                                                         bool is_bbl_machine, const ModelObject &object, const Vec3d &origin)
    : CalibPressureAdvance(config), m_params(params)
{
    m_digit_mode = DrawDigitMode::Vertical;
    refresh_setup(config, is_bbl_machine, object, origin);
}

int CalibPressureAdvancePattern::num_patterns() const
{
    return int(std::ceil((m_params.end - m_params.start) / m_params.step + 1));
}

double CalibPressureAdvancePattern::line_width() const
{
    return m_option_set.get_abs_value("line_width", opt("nozzle_diameter"));
}

double CalibPressureAdvancePattern::line_width_first_layer() const
{
    return m_option_set.get_abs_value("initial_layer_line_width", opt("nozzle_diameter"));
}

double CalibPressureAdvancePattern::line_spacing_first_layer() const
{
    return line_width_first_layer() - opt("initial_layer_print_height") * (1. - M_PI / 4.);
}

double CalibPressureAdvancePattern::line_spacing_angle() const
{
    return (line_width() - opt("layer_height") * (1. - M_PI / 4.)) / std::sin(half_angle());
}

double CalibPressureAdvancePattern::pattern_shift() const
{
    return (opt("wall_loops") - 1) * line_spacing_first_layer() + line_width_first_layer() + m_glyph_pad_x;
}

double CalibPressureAdvancePattern::max_layer_z() const
{
    return opt("initial_layer_print_height") + (m_layer_count - 1) * opt("layer_height");
}

size_t CalibPressureAdvancePattern::max_numbering_length() const
{
    size_t longest = 0;
    const int n = num_patterns();
    for (int j = 0; j < n; j += 2)
        longest = std::max(longest, convert_number_to_string(m_params.start + j * m_params.step, 0).size());
    longest = std::max(longest, convert_number_to_string(opt("outer_wall_acceleration"), 0).size());
    return std::min(longest, m_number_length_limit);
}

double CalibPressureAdvancePattern::max_numbering_height() const
{
    const double L = double(max_numbering_length());
    return L * m_digit_segment + (L - 1) * m_digit_gap;
}

double CalibPressureAdvancePattern::flow_val() const
{
    return opt("filament_flow_ratio") * opt("outer_wall_speed") * cross_section(line_width(), opt("layer_height"), opt("nozzle_diameter"));
}

double CalibPressureAdvancePattern::object_size_x() const
{
    const int n = num_patterns();
    const double walls = opt("wall_loops");
    return n * (walls - 1) * line_spacing_angle() + (n - 1) * (line_width() + m_pattern_gap) +
           m_wall_length * std::cos(half_angle()) + walls * line_spacing_first_layer();
}

double CalibPressureAdvancePattern::object_size_y() const
{
    return 2 * m_wall_length * std::sin(half_angle()) + max_numbering_height() + 2 * m_glyph_pad_y + line_width_first_layer();
}

double CalibPressureAdvancePattern::glyph_start_x(int index) const
{
    const double walls = opt("wall_loops");
    return m_anchor.x() + pattern_shift() + index * ((walls - 1) * line_spacing_angle() + line_width() + m_pattern_gap) +
           walls * line_spacing_angle() / 2. - (line_width() + 2 * m_digit_segment) / 2.;
}

double CalibPressureAdvancePattern::glyph_length_x() const { return 2 * m_digit_segment + line_width(); }

double CalibPressureAdvancePattern::glyph_tab_max_x() const
{
    const int n = num_patterns();
    const int m = n % 2 == 0 ? n - 2 : n - 1;
    return (glyph_start_x(0) - m_anchor.x()) + glyph_start_x(m) + 2 * m_digit_segment + line_width() / 2.;
}

Vec3d CalibPressureAdvancePattern::handle_pos_offset() const
{
    return Vec3d(m_start_margin + m_handle_width / 2. - (object_size_x() + pattern_shift()) / 2.,
                 -max_numbering_height() / 2. - m_glyph_pad_y, max_layer_z() / 2.);
}

void CalibPressureAdvancePattern::refresh_setup(const DynamicPrintConfig &config, bool is_bbl_machine,
                                                const ModelObject &object, const Vec3d &origin)
{
    if (object.instances.empty() || object.volumes.empty())
        throw RuntimeError("The pressure-advance pattern needs a calibration object with an instance and a volume");
    m_option_set.clear();
    m_option_set.apply(config, true);
    m_option_set.apply(object.config.get(), true);
    m_option_set.apply(object.volumes.front()->config.get(), true);
    if (!m_anchor_fixed)
        _refresh_starting_point(object);
    _refresh_writer(is_bbl_machine, object, origin);
}

void CalibPressureAdvancePattern::_refresh_starting_point(const ModelObject &object)
{
    const BoundingBoxf3 box = object.instance_bounding_box(*object.instances.front(), false);
    m_anchor = Vec3d(box.min.x() - m_start_margin,
                     box.max.y() - (m_wall_length * std::sin(half_angle()) + (box.max.y() - box.min.y()) / 2.), 0.);
}

void CalibPressureAdvancePattern::_refresh_writer(bool /*is_bbl_machine*/, const ModelObject &object, const Vec3d &origin)
{
    PrintConfig print_config;
    print_config.apply(m_option_set, true);
    m_writer.apply_print_config(print_config);
    m_writer.set_plate_offset(Vec2d(origin.x(), origin.y()));
    const int id = object.volumes.front()->extruder_id();
    // Extruder ids of the model are 1-based; the writer counts from 0.
    const unsigned int extruder = id > 0 ? unsigned(id - 1) : 0u;
    m_writer.set_extruders({ extruder });
    if (m_writer.extruder() == nullptr || m_writer.extruder()->id() != extruder)
        m_writer.toolchange(extruder);
}

CustomGCode::Info CalibPressureAdvancePattern::generate_custom_gcodes(const DynamicPrintConfig &config, bool is_bbl_machine,
                                                                      const ModelObject &object, const Vec3d &origin)
{
    if (!(m_params.step > 0.) || !(m_params.end >= m_params.start))
        throw RuntimeError("The pressure-advance pattern needs a start value, an end value not below it and a step above 0");
    std::string gcode = "; start pressure advance pattern for layer\n";
    refresh_setup(config, is_bbl_machine, object, origin);

    const double k = 1. - M_PI / 4.;
    const double A = half_angle();
    const double lw = line_width(), lwf = line_width_first_layer(), lsf = line_spacing_first_layer();
    const double h0 = opt("initial_layer_print_height"), h = opt("layer_height"), zo = opt("z_offset");
    const int walls = int(opt("wall_loops"));
    const double fh = 2 * m_wall_length * std::sin(A);
    const double hop = opt("z_hop");
    const double acc = opt("outer_wall_acceleration");
    const int F0 = int(opt("initial_layer_speed") * 60.);
    const int F = int(opt("outer_wall_speed") * 60.);
    const double start = m_params.start, step = m_params.step;
    const int N = num_patterns();

    gcode += move_to(Vec2d(m_anchor.x(), m_anchor.y()), m_writer, "Move to start XY position");
    gcode += m_writer.travel_to_z(h0 + zo, "Move to start Z position");
    gcode += m_writer.set_pressure_advance(start);

    DrawBoxOptArgs frame;
    frame.filled = false;
    frame.perimeter_count = walls;
    frame.height = h0;
    frame.width = lwf;
    frame.feed_rate = F0;
    gcode += draw_box(m_writer, m_anchor.x(), m_anchor.y(), object_size_x() + pattern_shift(), fh, frame);
    DrawBoxOptArgs tab = frame;
    tab.filled = true;
    gcode += draw_box(m_writer, m_anchor.x(), m_anchor.y() + fh + lsf, object_size_x() + pattern_shift(),
                      lsf + max_numbering_height() + 2 * m_glyph_pad_y, tab);

    CustomGCode::Info info;
    info.mode = CustomGCode::SingleExtruder;
    auto push_entry = [&info](double print_z, std::string &&text) {
        CustomGCode::Item item;
        item.print_z = print_z;
        item.type = CustomGCode::Custom;
        item.extruder = 1;
        item.extra = std::move(text);
        info.gcodes.push_back(std::move(item));
    };

    for (int i = 0; i < m_layer_count; ++i) {
        const double z = h0 + zo + i * h;
        double x0, y0, leg;
        if (i > 0) {
            gcode += "; end pressure advance pattern for layer\n";
            push_entry(h0 + (i - 1) * h, std::move(gcode));
            gcode = "; start pressure advance pattern for layer\n";
            gcode += m_writer.travel_to_z(z, "Move to layer height");
            gcode += m_writer.reset_e(false);
            if (i == 1) {
                m_number_length = max_numbering_length();
                gcode += m_writer.set_pressure_advance(start);
                const double b = cross_section(lw, h, opt("nozzle_diameter")) * opt("filament_flow_ratio") /
                                 (M_PI * std::pow(opt("filament_diameter") / 2., 2));
                const double yn = m_anchor.y() + fh + m_glyph_pad_y + lw;
                for (int j = 0; j < N; j += 2)
                    gcode += draw_number(glyph_start_x(j), yn, start + j * step, m_digit_mode, lw, b, F0, m_writer);
                gcode += draw_number(glyph_start_x(N + 2), yn, flow_val(), m_digit_mode, lw, b, F0, m_writer);
                gcode += draw_number(glyph_start_x(N + 4), yn, acc, m_digit_mode, lw, b, F0, m_writer);
            }
            gcode += m_writer.set_acceleration_internal(GCodeWriter::Acceleration::Print, unsigned(std::max(0., acc - 10)));
            gcode += move_to(Vec2d(m_anchor.x(), m_anchor.y()), m_writer, "Move to starting point", hop + z, z);
            gcode += draw_line(m_writer, Vec2d(m_anchor.x(), m_anchor.y() + fh), lw, h, int((opt("outer_wall_speed") - 10) * 60.),
                               "Accel/flow trick line");
            gcode += m_writer.set_acceleration_internal(GCodeWriter::Acceleration::Print, unsigned(std::max(0., acc)));
            x0 = m_anchor.x() + pattern_shift();
            y0 = m_anchor.y();
            leg = m_wall_length;
        } else {
            const double inset = ((walls - 1) * lsf + lwf * (1. - m_fill_overlap)) / std::sin(A);
            leg = m_wall_length - inset;
            x0 = m_anchor.x() + pattern_shift() + inset * std::cos(A);
            y0 = m_anchor.y() + (walls - 1) * lsf + lwf * (1. - m_fill_overlap);
        }
        const double layer_h = i == 0 ? h0 : h;
        const int feed = i == 0 ? F0 : F;
        gcode += move_to(Vec2d(x0, y0), m_writer, "Move to pattern start", hop + z, z);
        double x = x0;
        for (int p = 0; p < N; ++p) {
            gcode += m_writer.set_pressure_advance(start + p * step);
            for (int w = 0; w < walls; ++w) {
                gcode += draw_line(m_writer, Vec2d(x + leg * std::cos(A), y0 + leg * std::sin(A)), lw, layer_h, feed,
                                   "Print pattern wall");
                gcode += draw_line(m_writer, Vec2d(x, y0 + 2 * leg * std::sin(A)), lw, layer_h, feed, "Print pattern wall");
                if (w + 1 < walls) {
                    x += (lw - h * k) / std::sin(A);
                    gcode += move_to(Vec2d(x, y0), m_writer, "Move to start next pattern wall", hop + z, z);
                } else if (p + 1 < N) {
                    x += lw + m_pattern_gap;
                    gcode += move_to(Vec2d(x, y0), m_writer, "Move to next pattern", hop + z, z);
                } else if (i + 1 < m_layer_count) {
                    gcode += move_to(Vec2d(x0, y0), m_writer, "Move back to start position", hop + z, z);
                    gcode += m_writer.reset_e(false);
                }
            }
        }
    }
    gcode += m_writer.set_pressure_advance(start);
    gcode += "; end pressure advance pattern for layer\n";
    push_entry(max_layer_z(), std::move(gcode));
    return info;
}

} // namespace Kerfa

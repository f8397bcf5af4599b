#pragma once
// Builder of one motion line ("G1 X12.5 Y.25 E.0123 ; perimeter\n") and the
// number format every motion line shares: X, Y, Z, I, J and F with 3 decimals,
// E with 5, halves rounded away from zero, trailing zeros and a bare point
// dropped, no zero before the point. Digits come from integer arithmetic, never
// from a locale. Short-lived: one builder per line, on the caller's stack.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/geometry/primitives/Point.hpp"

namespace Kerfa {

class GCodeFormatter
{
public:
    static constexpr unsigned XYZF_DECIMALS = 3;
    static constexpr unsigned E_DECIMALS = 5;

    GCodeFormatter() = default;
    explicit GCodeFormatter(std::string_view command) { emit_string(command); }
    GCodeFormatter(const GCodeFormatter &) = delete;
    GCodeFormatter &operator=(const GCodeFormatter &) = delete;

    // A blank, the axis letter and the value with `decimals` (0 to 9) digits
    // after the point, trimmed as described above.
    void emit_axis(char axis, double value, unsigned decimals);

    void emit_xy(const Vec2d &point)
    {
        emit_axis('X', point.x(), XYZF_DECIMALS);
        emit_axis('Y', point.y(), XYZF_DECIMALS);
    }
    void emit_xyz(const Vec3d &point)
    {
        emit_xy(Vec2d(point.x(), point.y()));
        emit_axis('Z', point.z(), XYZF_DECIMALS);
    }
    void emit_z(double z) { emit_axis('Z', z, XYZF_DECIMALS); }
    void emit_ij(const Vec2d &offset)
    {
        emit_axis('I', offset.x(), XYZF_DECIMALS);
        emit_axis('J', offset.y(), XYZF_DECIMALS);
    }
    void emit_e(double e) { emit_axis('E', e, E_DECIMALS); }
    // Feed rate in mm/min.
    void emit_f(double f) { emit_axis('F', f, XYZF_DECIMALS); }

    // Raw text, no separator.
    void emit_string(std::string_view text);
    // " ; " and the text, only when allowed and not empty.
    void emit_comment(bool allow, std::string_view text);

    // Appends the line end and returns the whole line; call once, last.
    std::string string();

    // The number alone as emit_axis writes it (for tests and other writers).
    static std::string format_number(double value, unsigned decimals);

private:
    static constexpr size_t BUFFER_SIZE = 256;
    void append(const char *text, size_t length);

    char m_buffer[BUFFER_SIZE];
    size_t m_used = 0;
    // A line longer than the buffer (a long comment) continues here whole.
    std::string m_overflow;
    bool m_overflowed = false;
};

class GCodeG1Formatter : public GCodeFormatter
{
public:
    GCodeG1Formatter() : GCodeFormatter("G1") {}
};

} // namespace Kerfa

#include "core/gcode/GCodeFormatter.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace Kerfa {

namespace {

constexpr double POW10[] = {1., 10., 100., 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Writes the value's text (without blank and letter) to `out`; returns its
// length. `out` holds at least 48 characters.
size_t write_number(char *out, double value, unsigned decimals)
{
    if (decimals > 9)
        decimals = 9;
    const double scaled = value * POW10[decimals];
    char *p = out;
    char digits[32];
    size_t count = 0;
    bool negative = false;
    // llround is exact and halves go away from zero; beyond int64 (or for NaN)
    // the plain fixed form of to_chars is the best text there is.
    if (!(std::abs(scaled) < 9.2e18)) {
        auto res = std::to_chars(out, out + 47, value, std::chars_format::fixed, int(decimals));
        // Too long even for that: the shortest exact form, which always fits.
        if (res.ec != std::errc())
            res = std::to_chars(out, out + 47, value);
        size_t length = size_t(res.ptr - out);
        // Same trimming as below for a fixed-point text.
        if (std::memchr(out, '.', length) && !std::memchr(out, 'e', length)) {
            while (out[length - 1] == '0')
                --length;
            if (out[length - 1] == '.')
                --length;
        }
        return length;
    }
    const long long n = std::llround(scaled);
    if (n < 0)
        negative = true;
    const unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    count = size_t(std::to_chars(digits, digits + sizeof(digits), magnitude).ptr - digits);

    if (negative)
        *p++ = '-';
    // Integer part: the digits before the last `decimals` ones; none when zero.
    const size_t int_len = count > decimals ? count - decimals : 0;
    std::memcpy(p, digits, int_len);
    p += int_len;
    // Fraction: zeros padding short values, then the remaining digits, with
    // trailing zeros cut.
    if (decimals > 0) {
        char frac[16];
        const size_t pad = count < decimals ? decimals - count : 0;
        std::memset(frac, '0', pad);
        std::memcpy(frac + pad, digits + int_len, count - int_len);
        size_t frac_len = decimals;
        while (frac_len > 0 && frac[frac_len - 1] == '0')
            --frac_len;
        if (frac_len > 0) {
            *p++ = '.';
            std::memcpy(p, frac, frac_len);
            p += frac_len;
        }
    }
    if (p == out || (p == out + 1 && negative)) {
        // A lone "-" cannot happen (n would be 0), but keep the word readable.
        p = out;
        *p++ = '0';
    }
    return size_t(p - out);
}

} // namespace

void GCodeFormatter::append(const char *text, size_t length)
{
    if (!m_overflowed && m_used + length + 1 <= BUFFER_SIZE) {
        std::memcpy(m_buffer + m_used, text, length);
        m_used += length;
        return;
    }
    if (!m_overflowed) {
        m_overflow.assign(m_buffer, m_used);
        m_overflowed = true;
    }
    m_overflow.append(text, length);
}

void GCodeFormatter::emit_axis(char axis, double value, unsigned decimals)
{
    char text[64];
    text[0] = ' ';
    text[1] = axis;
    const size_t length = write_number(text + 2, value, decimals);
    append(text, length + 2);
}

void GCodeFormatter::emit_string(std::string_view text) { append(text.data(), text.size()); }

void GCodeFormatter::emit_comment(bool allow, std::string_view text)
{
    if (!allow || text.empty())
        return;
    append(" ; ", 3);
    append(text.data(), text.size());
}

std::string GCodeFormatter::string()
{
    append("\n", 1);
    return m_overflowed ? std::move(m_overflow) : std::string(m_buffer, m_used);
}

std::string GCodeFormatter::format_number(double value, unsigned decimals)
{
    char text[64];
    return std::string(text, write_number(text, value, decimals));
}

} // namespace Kerfa

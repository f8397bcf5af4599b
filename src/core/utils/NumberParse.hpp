#pragma once
// Decimal numbers read from text with a point as separator, whatever locale
// the process or the calling thread runs in. Settings, project files and
// readers all turn text into floating-point numbers here.

#include <cstddef>
#include <string_view>

namespace Kerfa {

struct NumberSyntax
{
    // White space before the number is skipped (and counted as consumed).
    bool skip_blanks = false;
    // A '+' sign may stand before the number ("+-1" is no number).
    bool allow_plus = false;
};

// Reads one number at the start of `text`: fixed or scientific notation, also
// "inf", "infinity" and "nan" in any case. A magnitude beyond the type gives
// an infinity, one below its smallest a zero, as strtod does; callers that
// store settings refuse what is not finite. Returns the number of characters
// consumed, 0 when no number stands there (`out` is then left untouched).
size_t parse_number(std::string_view text, double &out, NumberSyntax syntax = {});
size_t parse_number(std::string_view text, float &out, NumberSyntax syntax = {});

} // namespace Kerfa

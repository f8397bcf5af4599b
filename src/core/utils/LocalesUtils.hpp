#pragma once
// Numbers as text with a point as decimal separator, whatever locale the
// process or the calling thread runs in.

#include <cstddef>
#include <string>
#include <string_view>

#include <locale.h>

namespace Kerfa {

// Switches the calling thread (only) to the "C" numeric category for its
// lifetime; created and destroyed on one thread, nested guards in reverse
// order.
class CNumericLocalesSetter
{
public:
    CNumericLocalesSetter();
    ~CNumericLocalesSetter();
    CNumericLocalesSetter(const CNumericLocalesSetter &) = delete;
    CNumericLocalesSetter &operator=(const CNumericLocalesSetter &) = delete;

private:
    locale_t m_saved_locale;
    locale_t m_numeric_locale;
};

// Whether the C library formats 0.5 with a point under the current locale.
bool is_decimal_separator_point();

// Parses a double at the start of str with a point as separator (fixed or
// scientific). *pos gets the number of characters consumed, 0 when no number
// could be read (the result is then 0).
double string_to_double_decimal_point(std::string_view str, size_t *pos = nullptr);

// precision < 0: the stream's default format ("%g"-like, six significant
// digits); otherwise fixed notation with that many digits.
std::string float_to_string_decimal_point(double value, int precision = -1);

} // namespace Kerfa

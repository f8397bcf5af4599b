#include "core/utils/LocalesUtils.hpp"

#include <cstdio>
#include <locale>
#include <sstream>

#include <fast_float/fast_float.h>

namespace Kerfa {

CNumericLocalesSetter::CNumericLocalesSetter()
{
    m_saved_locale = uselocale(nullptr);
    // newlocale may consume its base argument, so base the new one on a copy.
    locale_t base = duplocale(m_saved_locale);
    m_numeric_locale = base ? newlocale(LC_NUMERIC_MASK, "C", base) : nullptr;
    if (m_numeric_locale == nullptr) {
        if (base)
            freelocale(base);
        return;
    }
    uselocale(m_numeric_locale);
}

CNumericLocalesSetter::~CNumericLocalesSetter()
{
    if (m_numeric_locale == nullptr)
        return;
    uselocale(m_saved_locale);
    freelocale(m_numeric_locale);
}

bool is_decimal_separator_point()
{
    char str[5] = "";
    std::snprintf(str, sizeof(str), "%.1f", 0.5);
    return str[1] == '.';
}

double string_to_double_decimal_point(std::string_view str, size_t *pos)
{
    double out = 0.;
    fast_float::parse_options options{ fast_float::chars_format::general, '.' };
    const fast_float::from_chars_result res = fast_float::from_chars_advanced(str.data(), str.data() + str.size(), out, options);
    const bool ok = res.ec == std::errc();
    if (pos)
        *pos = ok ? size_t(res.ptr - str.data()) : 0;
    return ok ? out : 0.;
}

std::string float_to_string_decimal_point(double value, int precision)
{
    std::ostringstream buf;
    buf.imbue(std::locale::classic());
    if (precision >= 0) {
        buf << std::fixed;
        buf.precision(precision);
    }
    buf << value;
    return buf.str();
}

} // namespace Kerfa

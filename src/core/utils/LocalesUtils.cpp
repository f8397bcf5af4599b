#include "core/utils/LocalesUtils.hpp"

#include "core/utils/NumberParse.hpp"

#include <cstdio>
#include <locale>
#include <sstream>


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
    const size_t n = parse_number(str, out);
    if (pos)
        *pos = n;
    return out;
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

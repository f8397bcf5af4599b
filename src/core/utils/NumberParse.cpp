#include "core/utils/NumberParse.hpp"

#include <fast_float/fast_float.h>

#include <system_error>

namespace Kerfa {

namespace {

// The C locale's white space, independent of the current locale.
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

template<class T>
size_t parse_number_impl(std::string_view text, T &out, NumberSyntax syntax)
{
    const char *const first = text.data();
    const char *const last = first + text.size();
    const char *p = first;
    if (syntax.skip_blanks)
        while (p != last && is_blank(*p))
            ++p;
    if (syntax.allow_plus && p != last && *p == '+') {
        // fast_float refuses a second sign by itself; "+" alone is no number.
        ++p;
        if (p != last && (*p == '+' || *p == '-'))
            return 0;
    }
    T value{};
    const fast_float::from_chars_result res = fast_float::from_chars(p, last, value, fast_float::chars_format::general);
    if (res.ec != std::errc() || res.ptr == p)
        return 0;
    out = value;
    return size_t(res.ptr - first);
}

} // namespace

size_t parse_number(std::string_view text, double &out, NumberSyntax syntax) { return parse_number_impl(text, out, syntax); }
size_t parse_number(std::string_view text, float &out, NumberSyntax syntax) { return parse_number_impl(text, out, syntax); }

} // namespace Kerfa

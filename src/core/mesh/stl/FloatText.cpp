#include "core/mesh/stl/FloatText.hpp"

#include <cctype>
#include <charconv>
#include <cmath>

namespace Kerfa::detail {

void append_sci8(std::string &out, float value)
{
    char buf[64];
    const double v = double(value);
    if (std::isnan(v)) {
        out += std::signbit(v) ? "-NAN" : " NAN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-INF" : " INF";
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific, 8);
    if (!std::signbit(v))
        out.push_back(' ');
    for (char *p = buf; p != r.ptr; ++p)
        out.push_back(*p == 'e' ? 'E' : *p);
}

void append_fixed6(std::string &out, float value)
{
    char buf[128];
    const double v = double(value);
    if (!std::isfinite(v)) {
        out += std::isnan(v) ? (std::signbit(v) ? "-nan" : "nan") : (v < 0 ? "-inf" : "inf");
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, 6);
    out.append(buf, r.ptr);
}

} // namespace Kerfa::detail

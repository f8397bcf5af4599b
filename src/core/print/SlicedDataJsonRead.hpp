#pragma once
// Reading helpers shared by the JSON forms of sliced data (their units only:
// this pulls in the whole JSON library).

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace Kerfa::SlicedJson {

// An integer field: any JSON number (a float truncated toward zero) or a
// boolean, cut to the field's width. A float beyond the 64-bit range fails
// instead of converting with undefined results.
template<class T> T integer(const nlohmann::json &j)
{
    if (j.is_number_float()) {
        const double d = j.get<double>();
        if (!(d > -9.2e18 && d < 9.2e18))
            throw std::out_of_range("number " + j.dump() + " is out of range");
        return T(int64_t(d));
    }
    if (j.is_number_unsigned())
        return T(j.get<uint64_t>());
    return T(j.get<int64_t>());
}

// A length or angle: any JSON number, finite in the field's type (a value
// that would not write back as a number is refused).
template<class T> T real(const nlohmann::json &j)
{
    const double d = j.get<double>();
    if (!std::isfinite(d) || std::abs(d) > double(std::numeric_limits<T>::max()))
        throw std::out_of_range("number " + j.dump() + " is out of range");
    return T(d);
}

// Null is an empty list; anything but an array (or an empty object) fails
// when its first element is asked for.
template<class Fn> void for_each_element(const nlohmann::json &j, Fn &&fn)
{
    if (j.is_null())
        return;
    const size_t n = j.size();
    for (size_t i = 0; i < n; ++i)
        fn(j.at(i));
}

} // namespace Kerfa::SlicedJson

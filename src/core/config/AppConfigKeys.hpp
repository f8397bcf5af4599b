#pragma once
// Keys shared by the settings file's reader and the accessors.

#include <cstddef>
#include <string>

namespace Kerfa {

// Key of entry i (from 1) of a numbered list: 01..09, then 10, 11, ...
inline std::string two_digit_key(size_t i)
{
    return i < 10 ? "0" + std::to_string(i) : std::to_string(i);
}

} // namespace Kerfa

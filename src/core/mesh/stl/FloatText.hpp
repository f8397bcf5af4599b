#pragma once
// Locale-independent text of floats for the mesh text writers.

#include <string>

namespace Kerfa::detail {

// printf "% .8E" of a float, independent of the locale.
void append_sci8(std::string &out, float value);
// printf "%f" of a float, independent of the locale.
void append_fixed6(std::string &out, float value);

} // namespace Kerfa::detail

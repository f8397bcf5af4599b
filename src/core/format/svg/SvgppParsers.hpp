#pragma once

// The SVG library's value grammars (Boost.Spirit) are compiled once each in
// units of their own (SvgParse*.cpp) instead of inside the document
// traversal of SvgReader.cpp, which took about five CPU minutes and 4 GB to
// compile as one unit. Every unit that includes the library must see these
// switches first, so that the traversal calls the functions the grammar
// units define.
#define SVGPP_USE_EXTERNAL_PATH_DATA_PARSER 1
#define SVGPP_USE_EXTERNAL_TRANSFORM_PARSER 1
#define SVGPP_USE_EXTERNAL_PRESERVE_ASPECT_RATIO_PARSER 1
#define SVGPP_USE_EXTERNAL_PAINT_PARSER 1
#define SVGPP_USE_EXTERNAL_MISC_PARSER 1
#define SVGPP_USE_EXTERNAL_COLOR_PARSER 1
#define SVGPP_USE_EXTERNAL_LENGTH_PARSER 1

#include <svgpp/factory/color.hpp>
#include <svgpp/factory/unitless_length.hpp>

namespace Kerfa::SvgParsers {

// The types the reader parses with; the grammar units instantiate exactly
// these (a mismatch shows as an undefined reference when linking).
using Iterator = const char *;
using Number = double;
using LengthFactory = svgpp::factory::length::unitless<>;
using ColorFactory = svgpp::factory::color::default_factory;
using IccColorFactory = svgpp::factory::icc_color::default_factory;

} // namespace Kerfa::SvgParsers

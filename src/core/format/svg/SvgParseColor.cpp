// The SVG library's grammar for colours and paints, for the reader in SvgReader.cpp.
#include "core/format/svg/SvgppParsers.hpp"

// Spirit's number parser, fully inlined without the sanitizers, trips a
// false "may be used uninitialized" on its sign handling.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <svgpp/parser/external_function/parse_color_impl.hpp>
#include <svgpp/parser/external_function/parse_paint_impl.hpp>

using namespace Kerfa::SvgParsers;

SVGPP_PARSE_COLOR_IMPL(Iterator, ColorFactory, IccColorFactory)
SVGPP_PARSE_PAINT_IMPL(Iterator, ColorFactory, IccColorFactory)

// The SVG library's grammar for viewBox, preserveAspectRatio and the other small values, for the reader in SvgReader.cpp.
#include "core/format/svg/SvgppParsers.hpp"

// Spirit's number parser, fully inlined without the sanitizers, trips a
// false "may be used uninitialized" on its sign handling.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <svgpp/parser/external_function/parse_misc_impl.hpp>
#include <svgpp/parser/external_function/parse_preserveAspectRatio_impl.hpp>

using namespace Kerfa::SvgParsers;

SVGPP_PARSE_MISC_IMPL(Iterator, Number)
SVGPP_PARSE_CLIP_IMPL(Iterator, LengthFactory)
SVGPP_PARSE_PRESERVE_ASPECT_RATIO_IMPL(Iterator)

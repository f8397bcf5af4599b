// The SVG library's grammar for transform lists, for the reader in SvgReader.cpp.
#include "core/format/svg/SvgppParsers.hpp"

// Spirit's number parser, fully inlined without the sanitizers, trips a
// false "may be used uninitialized" on its sign handling.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <svgpp/parser/external_function/parse_transform_impl.hpp>

using namespace Kerfa::SvgParsers;

SVGPP_PARSE_TRANSFORM_IMPL(Iterator, Number)

// The SVG library's grammar for lengths, for the reader in SvgReader.cpp.
#include "core/format/svg/SvgppParsers.hpp"

// Spirit's number parser, fully inlined without the sanitizers, trips a
// false "may be used uninitialized" on its sign handling.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <svgpp/parser/external_function/parse_length_impl.hpp>

using namespace Kerfa::SvgParsers;

SVGPP_PARSE_LENGTH_IMPL(Iterator, LengthFactory)

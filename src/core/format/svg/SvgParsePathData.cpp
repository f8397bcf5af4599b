// The SVG library's grammar for path data ("d"), for the reader in SvgReader.cpp.
#include "core/format/svg/SvgppParsers.hpp"

// Spirit's number parser, fully inlined without the sanitizers, trips a
// false "may be used uninitialized" on its sign handling.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <svgpp/parser/external_function/parse_path_data_impl.hpp>

using namespace Kerfa::SvgParsers;

SVGPP_PARSE_PATH_DATA_IMPL(Iterator, Number)

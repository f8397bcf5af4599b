#pragma once
// Parses SVG documents into the SvgImage model. The XML and SVG libraries stay
// inside SvgBuilder.cpp and SvgReader.cpp.
//
// Handled: rect, circle, ellipse, line, polyline, polygon and path (arcs and
// quadratic curves become cubic ones), nested groups and svg elements with
// their viewBox, transforms, presentation attributes and style sheets in
// "style" attributes, inherited as the document says. Elements inside defs,
// clipPath, mask, marker, pattern and symbol are not drawn.

#include "core/format/svg/SvgImage.hpp"

#include <string>
#include <string_view>

namespace Kerfa {

// units: "px", "pt", "pc", "mm", "cm" or "in"; dpi: pixels per inch of the
// drawing's user units. Throws RuntimeError with a message naming the problem
// when the text is not a well-formed SVG document.
SvgImage read_svg(std::string_view data, std::string_view units = "mm", float dpi = 96.f);

// The same over a file; throws RuntimeError also when the file cannot be read.
SvgImage read_svg_file(const std::string &path, std::string_view units = "mm", float dpi = 96.f);

} // namespace Kerfa

#pragma once
// SVG drawings into the model as solids: every shape of the drawing becomes
// a 10 mm high volume of one new object. OpenCASCADE stays inside SVG.cpp;
// SVGProfile.hpp holds the building steps for the tests.

#include <string>

namespace Kerfa {

class Model;

// Adds one object with a volume per shape that yields a solid. On false
// nothing is added and `message` says why (an unreadable or empty drawing,
// or one from which no solid could be made).
bool load_svg(const char *path, Model *model, std::string &message);

} // namespace Kerfa

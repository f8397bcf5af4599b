#pragma once
// Painted facets of a print object's model parts as polygons per layer.

#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace Kerfa {

class PrintObject;
enum class EnforcerBlockerType : int8_t;

// The facets of the model parts painted with `type` (support paint, or seam
// paint with `seam`), one Polygons per layer, appended to `out` (in support
// mode `out` is empty or holds one entry per layer). `vertical_points`
// receives centre and unit normal of vertical painted facets (support paint
// only). Reads the object and its model only.
void project_and_append_custom_facets(const PrintObject &object, bool seam, EnforcerBlockerType type, std::vector<Polygons> &out,
                                      std::vector<std::pair<Vec3f, Vec3f>> *vertical_points = nullptr);

} // namespace Kerfa

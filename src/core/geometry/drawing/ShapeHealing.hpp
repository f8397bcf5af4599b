#pragma once
// Turning raw outlines into clean regions for embossed shapes.

#include "core/geometry/primitives/ExPolygon.hpp"

#include <cstdint>

namespace Kerfa {

struct HealedExPolygons
{
    ExPolygons shapes;
    bool       healed = false; // no duplicate point and no crossing is left
};

namespace Emboss {

// Unites the polygons under the non-zero (true) or even-odd (false) fill rule
// and removes repeated points. An empty union gives an empty list, false.
// The input is not changed.
HealedExPolygons heal_polygons(const Polygons &shape, bool is_non_zero = true, uint32_t max_iteration = 10);

} // namespace Emboss
} // namespace Kerfa

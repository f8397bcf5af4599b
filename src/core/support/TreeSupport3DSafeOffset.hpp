#pragma once
// Growing organic tree-support areas without passing through thin walls of
// the model, a union that never loses thin areas, and moving a point into a
// set of polygons. Stateless; safe to call from many threads at once.

#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"

#include <cstddef>

namespace Kerfa::TreeSupport3D {

// Union of both sets; non-empty input never gives an empty result: slivers
// the clipper would drop come back as thin bands around their outlines.
[[nodiscard]] Polygons safe_union(const Polygons &first, const Polygons &second = {});

// `me` grown by `distance` in steps of at most `safe_step`, the collision
// removed after every step so that the area flows around obstacles instead
// of jumping over them. The last `unchecked_last_step` of the distance may be
// grown at once; the collision is then removed at the end.
[[nodiscard]] Polygons safe_offset_inc(const Polygons &me, coord_t distance, const Polygons &collision, coord_t safe_step,
                                       coord_t unchecked_last_step, size_t min_steps);

// `from` when it lies inside or on the border of `polygons`, else the nearest
// point on their outlines (`from` when there are none).
[[nodiscard]] Point move_inside_if_outside(const Polygons &polygons, Point from);

} // namespace Kerfa::TreeSupport3D

#pragma once
// Classic wall loops to ordered extrusion loops: roles, flows, fuzzy outline,
// overhang split against the layer below, and the order of each subtree
// (a contour after its children, a hole before them).

#include <cstdint>

#include "core/geometry/primitives/Polyline.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/perimeters/PerimeterGenerator.hpp"

namespace Kerfa {

// The loops of one tree level (with their subtrees) and, at the top level, the
// thin walls (consumed), as one sortable collection. Loops leave it counter-
// clockwise with their depth as wall index. `steep` only ever gains flags.
ExtrusionEntityCollection traverse_loops(const PerimeterGenerator &generator, const PerimeterGeneratorLoops &loops,
                                         ThickPolylines &thin_walls, SteepOverhangFlags &steep);

// Makes clockwise the top-level loops of the kinds `steep` flags; with
// `reverse_internal_only` a loop holding an outer-wall path stays.
void reorient_perimeters(ExtrusionEntityCollection &entities, const SteepOverhangFlags &steep, bool reverse_internal_only);

// One path per polyline of at least two points (moved in); `polylines` ends empty.
void extrusion_paths_append(ExtrusionPaths &paths, Polylines &polylines, double overhang_degree, int curve_degree,
                            ExtrusionRole role, double mm3_per_mm, float width, float height);
void extrusion_paths_append(ExtrusionPaths &paths, Polyline &&polyline, double overhang_degree, int curve_degree,
                            ExtrusionRole role, double mm3_per_mm, float width, float height);

// One surface per expolygon, each a copy of `templ` with that area.
void surfaces_append(Surfaces &surfaces, const ExPolygons &expolygons, const Surface &templ);

} // namespace Kerfa

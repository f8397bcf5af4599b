#pragma once
// What an instance tells the arrangement and the plates about its placement:
// its outline for packing, its 2D hull, small transformation helpers and the
// plate data kept for printers with two independent extruders (IDEX).
// Main thread only.

#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/model/ArrangePolygon.hpp"
#include "core/model/ModelInstance.hpp"

namespace Kerfa {

class DynamicPrintConfig;

// The vector as a point under the instance's matrix (without the offset on
// request).
Vec3d transform_vector(const ModelInstance &instance, const Vec3d &v, bool dont_translate = false);
// Turns the polygon about the origin by the instance's z angle, then scales
// it by the x and y factors; x and y rotations are ignored.
void transform_polygon(const ModelInstance &instance, Polygon *polygon);
// The object's 2D hull under the instance (scaled), recomputed on every call
// and kept in the instance's cache.
Polygon convex_hull_2d(ModelInstance &instance);
void invalidate_convex_hull_2d(ModelInstance &instance);

// Fills the item's outline (the hull without the z turn and the bed
// position), translation (scaled, truncated toward zero), rotation (the z
// angle) and extruder ids (model parts in order, then support filaments when
// supports are on; {1} when none); nothing else. The object's own settings
// come first, the global ones fill in.
void get_arrange_polygon(const ModelInstance &instance, arrangement::ArrangePolygon &item,
                         const DynamicPrintConfig &config);

// In the order bed origin, bed size, area offset, set flag, plate index.
void set_idex_params(ModelInstance &instance, const Vec2d &bed_origin, const Vec2d &bed_size, const Vec2d &area_offset,
                     bool params_set, int plate_index);
void get_idex_params(const ModelInstance &instance, Vec2d &bed_origin, Vec2d &bed_size, Vec2d &area_offset,
                     bool &params_set, int &plate_index);

} // namespace Kerfa

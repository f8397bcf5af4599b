#pragma once
// Layer infill: how the fill groups of a layer are handed to their fillers
// (Layer::make_fills is defined in LayerFill.cpp).

#include "core/fill/FillBase.hpp"
#include "core/fill/FillGroup.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"

namespace Kerfa {

class Layer;
class PrintObject;
namespace FillLightning { class Generator; }

// The box every filler of the object lays its pattern over (scaled), the same
// on every layer so patterns line up from layer to layer: centred on the
// origin, just wide and tall enough to hold the islands of all the object's
// layers. Undefined when the object has no islands or the box has no area.
BoundingBox fill_bounding_box(const PrintObject &object);

// Settings of `filler` and parameters for filling group `fill` of `layer`:
// layer, height, angle, box, octree, configurations, link and loop-clip
// lengths, and the pattern shift and mirror flag of "crosszag". Densities are
// fractions here; the bridge density overrides apply per area in make_fills.
void setup_filler(const Layer &layer, const SurfaceFill &fill, const BoundingBox &box,
                  const FillAdaptive::Octree *adaptive_fill_octree, const FillAdaptive::Octree *support_fill_octree,
                  Fill &filler, FillParams &params);

// The sparse infill lines of `layer` as polylines, without extrusions, in
// group order and area order within a group: what internal bridges are
// anchored to. Reads only; an area whose filler fails adds nothing.
Polylines generate_sparse_infill_polylines_for_anchoring(const Layer &layer,
                                                         const FillAdaptive::Octree *adaptive_fill_octree,
                                                         const FillAdaptive::Octree *support_fill_octree,
                                                         const FillLightning::Generator *lightning_generator);

} // namespace Kerfa

#pragma once
// Object-wide data of the adaptive cubic, support cubic and lightning infill
// patterns, built by the bridge-over-infill stage before any layer is filled.

#include <utility>
#include <vector>

#include "core/fill/FillAdaptive.hpp"
#include "core/fill/FillLightning.hpp"

namespace Kerfa {

class PrintObject;
class Surface;

// Octrees from the object's mesh and the internal bridge surfaces (each with
// the z of its bottom, mm): adaptive cubic first, support cubic second; null
// where no region uses the pattern. Throws CanceledException when the print
// is cancelled.
std::pair<FillAdaptive::OctreePtr, FillAdaptive::OctreePtr>
prepare_adaptive_infill_data(const PrintObject &object,
                             const std::vector<std::pair<const Surface *, float>> &surfaces_w_bottom_z);

// The lightning trees of the object, from the first region with the lightning
// pattern and a density above 0; null when there is none.
FillLightning::GeneratorPtr prepare_lightning_infill_data(const PrintObject &object);

} // namespace Kerfa

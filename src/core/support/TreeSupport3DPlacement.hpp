#pragma once
// Final positions of organic tree-support elements, given from the bottom
// layer upwards by the driver, and the clipping of the finished support
// layers to the bed. Lengths are scaled.

#include "core/support/SupportGeneratorLayer.hpp"
#include "core/support/TreeSupport3DElements.hpp"

#include <functional>
#include <string>

namespace Kerfa::TreeSupport3D {

class TreeModelVolumes;

// Receives a warning meant for the print step running the supports.
using WarningSink = std::function<void(const std::string &)>;

// Places the unplaced parents of `element` (on `layer_above`, null when there
// is none) as close to the element as their influence areas allow and marks
// all its parents. An element without a final position is reported (log and
// `warn`) and skipped; returns false then. Called from one thread, layer by
// layer: it writes the parents.
bool set_points_on_areas(const SupportElement &element, SupportElements *layer_above, const WarningSink &warn = {});

// Gives `element` its position as a plain, non-gracious contact with the model.
void set_to_model_contact_simple(SupportElement &element);

// Clips every non-null layer to the bed outline of the volumes, in parallel.
void clip_layers_to_bed(SupportGeneratorLayersPtr &layers, const TreeModelVolumes &volumes);

} // namespace Kerfa::TreeSupport3D

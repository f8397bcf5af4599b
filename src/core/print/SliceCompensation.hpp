#pragma once
// The last stage of slicing an object: XY contour and hole compensation of
// every layer's region slices, elephant-foot compensation of the first
// layers, and the merge of the regions into the layer's islands. The islands
// of compensated first layers keep their uncompensated outline.

#include <functional>

namespace Kerfa {

class PrintObject;

// In parallel over the object's layers.
void compensate_layer_slices(PrintObject &object, const std::function<void()> &throw_on_cancel);

} // namespace Kerfa

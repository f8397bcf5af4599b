#pragma once
// Organic tree supports of one print object: the driver that builds the
// model volumes, places the tips, grows and merges the branches down to the
// bed, places and draws them, and turns the result into the object's support
// layers with their tool paths.

#include <cstddef>
#include <functional>
#include <vector>

namespace Kerfa {

class BuildVolume;
class Print;
class PrintObject;
class TreeSupport;

// Builds the bed in the object's coordinates and runs the driver for the one
// object. `tree_support` has been constructed for the object.
void generate_tree_support_3D(PrintObject &print_object, TreeSupport *tree_support,
                              std::function<void()> throw_on_cancel);

namespace TreeSupport3D {

// The driver over the objects `object_indices` of `print`, each on its own.
// `throw_on_cancel` throws the print's cancellation exception, which leaves
// through this call.
void generate_support_areas(Print &print, TreeSupport *tree_support, const BuildVolume &build_volume,
                            const std::vector<size_t> &object_indices, std::function<void()> throw_on_cancel);

} // namespace TreeSupport3D
} // namespace Kerfa

#pragma once
// The last stage of organic tree supports: smoothing the branch centre lines
// in 3D away from the model, cutting the element graph into trees of
// unbranched branches and drawing them into support layers.

#include "core/support/SupportGeneratorLayer.hpp"
#include "core/support/TreeModelVolumes.hpp"
#include "core/support/TreeSupport3DElements.hpp"
#include "core/support/TreeSupport3DSettings.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace Kerfa {

class PrintObject;

namespace TreeSupport3D {

// Every element in layer order with the index (in the layer below) of an
// element that carries it, -1 for none.
using LinearElements = std::vector<std::pair<SupportElement *, int32_t>>;

// Fills `linear_elements` and `layer_starts` (offset of every layer, plus
// the total at the end) from the placed elements.
void linearize_elements(std::vector<SupportElements> &move_bounds, LinearElements &linear_elements,
                        std::vector<size_t> &layer_starts);

// Moves the unlocked branch centres away from the model's outlines and
// towards their neighbours, writing the results into `result_on_layer`.
void organic_smooth_branches_avoid_collisions(const PrintObject &print_object, const TreeModelVolumes &volumes,
                                              const TreeSupportSettings &config,
                                              std::vector<SupportElements> &move_bounds,
                                              const LinearElements &linear_elements,
                                              const std::vector<size_t> &layer_starts, ThrowOnCancel throw_on_cancel);

// Smooths, then draws the branches into base and bottom-contact layers
// (slots per support layer, allocated from `layer_storage`). The volumes'
// caches but the collision and radius-0 placeable areas are released.
void organic_draw_branches(PrintObject &print_object, TreeModelVolumes &volumes, const TreeSupportSettings &config,
                           std::vector<SupportElements> &move_bounds, SupportGeneratorLayersPtr &bottom_contacts,
                           SupportGeneratorLayersPtr &top_contacts, SupportGeneratorLayersPtr &intermediate_layers,
                           SupportGeneratorLayerStorage &layer_storage, const ThrowOnCancel &throw_on_cancel);

} // namespace TreeSupport3D
} // namespace Kerfa

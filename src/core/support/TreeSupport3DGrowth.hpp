#pragma once
// Carrying organic tree-support branches from their tips down to the bed:
// growing every influence area by one layer, merging the areas that can
// join, the layer loop that drives both, and choosing every element's
// position from the bed upwards. Lengths are scaled.
//
// Results do not depend on the number of threads: every parallel task writes
// only its own record or range, and merging runs in a fixed order.

#include "core/support/TreeModelVolumes.hpp"
#include "core/support/TreeSupport3DElements.hpp"
#include "core/support/TreeSupport3DSettings.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace Kerfa::TreeSupport3D {

// (0.001 mm)² in scaled units: smaller areas count as lost.
inline constexpr double tiny_area_threshold = 1e6;

// Sum of the signed areas.
double polygons_area(const Polygons &polygons);

// ---- Growth by one layer ----------------------------------------------------

// Grows every record (each with one parent index into `upper_elements`, the
// elements of `layer_idx`) to the layer below. A record that cannot grow keeps
// empty areas and its parent gets `growth_failed`.
void increase_areas_one_layer(const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                              std::vector<SupportElementMerging> &records, LayerIndex layer_idx,
                              SupportElements &upper_elements, bool will_merge, const ThrowOnCancel &throw_on_cancel);

// Evaluates one growth attempt of `parent` (on `layer_idx`); the areas are
// outputs. Empty when the attempt leaves no usable area.
std::optional<SupportElementState>
increase_single_area(const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                     const AreaIncreaseSettings &settings, LayerIndex layer_idx, const SupportElement &parent,
                     const Polygons &moved_area, Polygons &to_plate_area, Polygons &to_model_area, Polygons &grown_area,
                     coord_t extra_distance, bool will_merge);

// Sideways distance a state keeps from the model while its area grows; never
// 0, so zero xy distances still grow in bounded steps.
coord_t safe_movement_distance(const TreeSupportSettings &config, const SupportElementState &state);

// ---- Merging ----------------------------------------------------------------

// Merges `src` into `dst` (records of the layer below `layer_idx`) when their
// areas can join; `src` is emptied then.
bool merge_influence_areas_two_elements(const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                                        LayerIndex layer_idx, SupportElementMerging &dst, SupportElementMerging &src);

// Reorders the records so that records close to each other are neighbours.
void order_records_spatially(std::vector<SupportElementMerging> &records);

// Consecutive ranges [first, end) of records merged as one unit.
using MergeBuckets = std::vector<std::pair<size_t, size_t>>;
// Buckets of 2 or 4 records over `count` records. The choice depends on the
// count only, never on the machine.
MergeBuckets merge_buckets(size_t count);

// Merges the records bucket by bucket, then buckets pairwise until one is
// left. Merged-away records stay in the vector with empty areas.
void merge_influence_areas(const TreeModelVolumes &volumes, const TreeSupportSettings &config, LayerIndex layer_idx,
                           std::vector<SupportElementMerging> &records, const ThrowOnCancel &throw_on_cancel);

// True when the record needs no merging: it is dropped (empty area) or
// appended at once to `below` (the elements of layer `layer_idx` - 1).
bool merge_pass_through(SupportElementMerging &record, SupportElements &below, LayerIndex layer_idx);

// ---- The layer loop ---------------------------------------------------------

// Carries the elements of `move_bounds` (one queue per support layer) down
// from the top layer to layer 0, growing and merging on every layer.
void create_layer_pathing(const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                          std::vector<SupportElements> &move_bounds, const ThrowOnCancel &throw_on_cancel);

// ---- Placement --------------------------------------------------------------

// Chooses every element's centre from layer 0 upwards, drops elements that
// cannot stand and compacts the queues, renumbering parent indices.
void create_nodes_from_area(const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                            std::vector<SupportElements> &move_bounds, const ThrowOnCancel &throw_on_cancel);

} // namespace Kerfa::TreeSupport3D

#pragma once
// Layers of a print object from its layer list, their slice heights, and the
// slicing of model volumes at those heights (collected per volume as the
// object's VolumeSlices). Heights in millimetres.

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"

#include <functional>
#include <utility>
#include <vector>

namespace Kerfa {

class Layer;
class MeshEdgeIdsCache;
class ModelVolume;
class PrintObject;

// New layers owned by the caller, linked to their neighbours, one per
// (bottom, top) pair of `object_layers` (from the object's bottom); ids
// count on from the object's raft layers.
std::vector<Layer *> new_layers(PrintObject *print_object, const std::vector<double> &object_layers);

// Each layer's slice height, in layer order.
std::vector<float> zs_from_layers(const std::vector<Layer *> &layers);

// The volume cut at every height (one entry per height); `params.trafo` is the
// object's placement, the volume's own placement applies first. Empty when
// zs is empty or the mesh has no faces. With `edge_ids` the facet edge ids of
// the volume's mesh come from (and go to) that cache.
std::vector<ExPolygons> slice_volume(const ModelVolume &volume, const std::vector<float> &zs,
                                     const MeshSlicingParamsEx &params, const std::function<void()> &throw_on_cancel,
                                     MeshEdgeIdsCache *edge_ids = nullptr);

// The same, cut only at the heights inside one of `ranges` ([low, high)); the
// other entries stay empty. Empty when no height lies in a range.
std::vector<ExPolygons> slice_volume(const ModelVolume &volume, const std::vector<float> &zs,
                                     const std::vector<std::pair<double, double>> &ranges,
                                     const MeshSlicingParamsEx &params, const std::function<void()> &throw_on_cancel,
                                     MeshEdgeIdsCache *edge_ids = nullptr);

// The surfaces' polygons with holes in order; the surfaces are left empty.
ExPolygons to_expolygons(Surfaces &&surfaces);

} // namespace Kerfa

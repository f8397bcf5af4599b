#pragma once
// Splitting model objects and volumes into their pieces and merging them
// back, with the cached piece and symmetry queries of volumes that the
// interface asks before offering these. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "core/model/Model.hpp"

namespace Kerfa {

// Marks the exterior faces of a group of meshes, each placed by its
// transformation, in their per-face properties (the exterior-face detector of
// the print layer, which this layer cannot include); the last argument is the
// sampling step in mm.
using ExteriorFaceMarker =
    std::function<void(std::vector<TriangleMesh> &meshes, const std::vector<Transform3d> &trafos, double step)>;

// One new object per model part of `object` (per connected piece when it has
// a single part), added to the object's model and appended to `new_objects`;
// parts of fewer than 3 facets and other volume kinds are left out. The
// object stays. `mark_exterior` marks the pieces' exterior faces, which travel
// with them; without it a warning says they are not marked. Throws
// InvalidArgument outside a model or without a list.
void split(ModelObject &object, std::vector<ModelObject *> *new_objects,
           const ExteriorFaceMarker &mark_exterior = {});
// Replaces the volume by one volume per connected piece of its mesh, in
// place in its object; returns the number of pieces (1 when one piece).
// Every piece keeps the volume's extruder; `max_extruders` is not used.
size_t split(ModelVolume &volume, unsigned int max_extruders);

// Joins every volume's mesh (untransformed) into one model part.
void merge(ModelObject &object);
// A new object outside any model in which the listed volumes are merged into
// its first part; the listed volumes of `object` are left with empty meshes.
// Empty for an object of one volume. An index out of range throws
// InvalidArgument before anything changes.
std::vector<std::unique_ptr<ModelObject>> merge_volumes(ModelObject &object, std::vector<int> &vol_indices);

// Cached in the volume: its mesh has more than one connected piece.
bool is_splittable(ModelVolume &volume);
// Fills the symmetry cache: mirror planes through the mesh box's centre,
// perpendicular to x, y or z, that map sampled vertices onto vertices.
void check_symmetry(ModelVolume &volume);
bool is_symmetric(ModelVolume &volume);
// Axis indices (0 x, 1 y, 2 z), increasing.
const std::vector<int> &get_symmetry_axes(ModelVolume &volume);

} // namespace Kerfa

#pragma once
// Steps shared by the plane, groove and contour cuts (Cut.cpp, CutGroove.cpp).
// Not part of the model's interface.

#include <string>
#include <vector>

#include "core/model/Cut.hpp"

namespace Kerfa::cut_internal {

// A connector already cut (both flags set).
bool is_cut_connector(const ModelVolume &volume);
// Strict overlap on all three axes: touching boxes do not overlap.
bool boxes_overlap(const BoundingBoxf3 &a, const BoundingBoxf3 &b);

// Instances lose scaling and mirroring; their rotation becomes the flip
// and/or the turn that lays the cut face on the bed, other instances keeping
// their former z angle.
void reset_instance_transformation(ModelObject &object, size_t src_instance_idx,
                                   const Transform3d &cut_matrix = Transform3d::Identity(), bool place_on_cut = false,
                                   bool flip = false);

// Cuts a copy of the volume's mesh, placed in the cut frame, into closed
// halves (only the kept sides are filled in).
void process_volume_cut(const ModelVolume &volume, const Transform3d &instance_matrix, const Transform3d &cut_matrix,
                        ModelObjectCutAttributes attributes, TriangleMesh &upper_mesh, TriangleMesh &lower_mesh);

// Adds a half (cut frame) back to `object` in object coordinates, named and
// set up after `src_volume`. Nothing for an empty mesh or a null object.
void add_cut_volume(TriangleMesh &mesh, ModelObject *object, const ModelVolume &src_volume, const Transform3d &cut_matrix,
                    const std::string &suffix, ModelVolumeType type);

// Enlarges a processed connector by its tolerances, along its own axis.
void apply_tolerance(ModelVolume &volume);

// Deletes modifiers (not connectors) that no longer overlap the object's parts.
void prune_modifiers(ModelObject &object, size_t instance_idx);

// Copies the modifiers of `from` to the targets whose boxes they overlap.
void distribute_modifiers_from_object(ModelObject *from, int instance_index, ModelObject *to1, ModelObject *to2);

// Joins each object's solid parts (not connectors) into one part named after
// the object, solid parts first.
void merge_solid_parts_inside_object(ModelObjectPtrs &objects);

} // namespace Kerfa::cut_internal

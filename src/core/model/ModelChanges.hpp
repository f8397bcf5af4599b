#pragma once
// What changed between an older and a newer version of the model or of one
// object, told by ids and timestamps (never mesh contents); only volume
// transformations are compared numerically. The print uses these to decide
// what to slice again. Pure: nothing is changed.

#include <initializer_list>

#include "core/model/ModelVolume.hpp"

namespace Kerfa {

class Model;
class ModelObject;

// Same objects, by id, in the same order.
bool model_object_list_equal(const Model &model_old, const Model &model_new);
// The old objects, by id and in order, followed by at least one more.
bool model_object_list_extended(const Model &model_old, const Model &model_new);
// The volumes of `type` were added, removed, reordered, replaced or moved.
bool model_volume_list_changed(const ModelObject &model_object_old, const ModelObject &model_object_new,
                               ModelVolumeType type);
// The same over several types, a change of type among them included.
bool model_volume_list_changed(const ModelObject &model_object_old, const ModelObject &model_object_new,
                               const std::initializer_list<ModelVolumeType> &types);
// Painting of the model parts (pairs walked in order; extra parts ignored).
bool model_custom_supports_data_changed(const ModelObject &mo, const ModelObject &mo_new);
bool model_custom_seam_data_changed(const ModelObject &mo, const ModelObject &mo_new);
bool model_mmu_segmentation_data_changed(const ModelObject &mo, const ModelObject &mo_new);
bool model_brim_points_data_changed(const ModelObject &mo, const ModelObject &mo_new);
// Some object is not a single model part.
bool model_has_multi_part_objects(const Model &model);
// Some object has several instances, settings beyond "extruder", or a volume
// that is not a model part or has such settings.
bool model_has_advanced_features(const Model &model);

} // namespace Kerfa

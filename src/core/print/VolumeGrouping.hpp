#pragma once
// Groups of touching model parts of an object with the first-layer islands
// that belong to them, so that a brim can be laid per group. Scaled units;
// `resolution` is the simplification tolerance in scaled units.

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/print/PrintObject.hpp"

#include <vector>

namespace Kerfa {

class Layer;
class ModelVolume;

// Rebuilds object->m_first_layer_groups from the volume slices at `layer`
// and the islands of layers[0].
void groupingVolumesForBrim(PrintObject *object, std::vector<Layer *> &layers, int layer);
// The entries of `all` that belong to model parts, in the order of `all`.
std::vector<VolumeSlices> findPartVolumes(const std::vector<VolumeSlices> &all, std::vector<ModelVolume *> volumes);
// Groups of volumes touching on a layer or across adjacent layers.
void groupingVolumes(std::vector<VolumeSlices> volumes, std::vector<groupedVolumeSlices> &groups, double resolution, int layer);
// The two volumes touch (always for the same id).
bool doesVolumeIntersect(const VolumeSlices &a, const VolumeSlices &b);
// Cuts the first-layer area of negative volumes out of every group.
void applyNegtiveVolumes(std::vector<ModelVolume *> volumes, const std::vector<VolumeSlices> &all,
                         std::vector<groupedVolumeSlices> &groups, double resolution);
// Every group's slices become the islands it covers most.
void reGroupingLayerPolygons(std::vector<groupedVolumeSlices> &groups, const ExPolygons &polys, double resolution);

} // namespace Kerfa

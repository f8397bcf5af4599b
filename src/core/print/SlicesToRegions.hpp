#pragma once
// Distributes the slices of an object's volumes to its print regions: model
// parts print with their own region, modifiers take their overlap from the
// entry they modify, negative volumes cut what comes before them, and
// overlapping parts clip each other, the later one winning.

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/print/PrintObject.hpp"

#include <functional>
#include <vector>

namespace Kerfa {

class PrintObjectRegions;

// For every region of `regions.all_regions`, one ExPolygons per height of zs.
// `volume_slices` is sorted by volume id; its slices are moved out.
std::vector<std::vector<ExPolygons>> slices_to_regions(const PrintObjectRegions &regions, const std::vector<float> &zs,
                                                       std::vector<VolumeSlices> &&volume_slices,
                                                       bool clip_multipart_objects,
                                                       const std::function<void()> &throw_on_cancel);

} // namespace Kerfa

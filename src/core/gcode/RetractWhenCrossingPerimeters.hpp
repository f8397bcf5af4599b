#pragma once
// Whether a travel stays inside one internal region of a layer, so that its
// retraction can be skipped. The internal islands of the last layer asked
// about are cached with a box tree over them.

#include "core/geometry/index/AABBTreeIndirect.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"

#include <vector>

namespace Kerfa {

class Layer;

class RetractWhenCrossingPerimeters
{
public:
    // `travel` is in the layer's (object) coordinates.
    bool travel_inside_internal_regions(const Layer &layer, const Polyline &travel);
    // How many times the cache was built (for tests).
    size_t cache_builds() const { return m_builds; }

private:
    const Layer *m_cached_layer = nullptr;
    std::vector<const ExPolygon *> m_internal_islands;
    AABBTreeIndirect::Tree<2, int64_t> m_island_tree;
    size_t m_builds = 0;
};

} // namespace Kerfa

#pragma once
// One layer of an object's support: its heights and the support extrusions
// printed at it. Owned by its print object.

#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"

namespace Kerfa {

class SupportLayer : public Layer
{
public:
    using Layer::Layer;

    // Collections of support, support-interface and transition extrusions.
    ExtrusionEntityCollection support_fills;
    // 0: a layer of normal supports; 1: of tree supports, whose islands are
    // the inherited sliced_polygons.
    int support_type { 0 };
    // Counts the interface heights below; its parity turns interface fills.
    int interface_id { 0 };
    // Merged support areas of this layer (normal supports).
    ExPolygons support_islands;

    bool has_extrusions() const override { return !support_fills.empty(); }
};

using SupportLayers = std::vector<SupportLayer *>;

} // namespace Kerfa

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

    // Tree supports: one drawn area and how its tool paths are made.
    struct AreaGroup
    {
        enum Type : int { BaseType = 0, RoofType = 1, FloorType = 2, Roof1stLayer = 3 };
        ExPolygon *area { nullptr }; // into one of the area lists below, not owned
        int    type { BaseType };
        int    interface_id { 0 };     // roof groups: turns interlaced interfaces
        double dist_to_top { 0 };      // mm
        bool   need_infill { false };
        bool   need_extra_wall { false };
    };
    // Tree supports, written by the drawing stage.
    ExPolygons base_areas;
    ExPolygons roof_areas;
    ExPolygons roof_first_layer_areas;
    ExPolygons floor_areas;
    ExPolygons roof_gap_areas;
    // Base, roof, floor, then first-roof-layer groups.
    std::vector<AreaGroup> area_groups;

    bool has_extrusions() const override { return !support_fills.empty(); }
};

using SupportLayers = std::vector<SupportLayer *>;

} // namespace Kerfa

#pragma once
// One item to arrange on the plates: its outline, where it stands, the plate
// it is on, the room it needs and the per-object data that the multi-plate
// selection compares. A plain value (lists, strings and the setter copied).
//
// It lives beside the model because model instances fill it; the arrangement
// code above includes it from here.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"

namespace Kerfa::arrangement {

struct ArrangePolygon
{
    // Own frame, before rotation and translation; the nesting reads the
    // contour only. Scaled units.
    ExPolygon outline;
    // Scaled position on the bed: input the current one, output the arranged one.
    Point translation{ 0, 0 };
    // Radians, counter-clockwise about the outline's origin.
    double rotation = 0.;
    // Outward growth while packing, scaled.
    int64_t inflation = 0;
    // Plate index; -1: on no plate (input), not packed (output).
    int32_t bed_idx = -1;
    // Higher is packed earlier.
    int32_t priority = 0;
    // Locked plate holding the item, -1 for none (plate list only).
    int32_t locked_plate = -1;
    // Stands for no model instance (wipe tower, excluded region).
    bool virtual_object = false;
    bool wipe_tower = false;
    bool has_tree_support = false;
    // Grid place of the plate holding the item (plate list only).
    int32_t row = 0;
    int32_t col = 0;
    // One-based filament numbers; never empty for model instances.
    std::vector<int32_t> extruder_ids;
    // -1: not determined.
    int32_t filament_temp_type = -1;
    int32_t plate_temp = 0;
    int32_t print_temp = 0;
    int32_t bed_temp = 0;
    int32_t print_temp_initial_layer = 0;
    int32_t vitrification_temp = 0;
    // Sequence number given when packed (0 for the first of a run).
    int32_t pack_index = 0;
    // 1 once a caller has applied the item through `setter`.
    int32_t applied = 0;
    double height = 0.; // mm
    double margin = 0.; // mm
    std::string name;
    // Applies the arranged item back to what it was made from.
    std::function<void(const ArrangePolygon &)> setter;
};

using ArrangePolygons = std::vector<ArrangePolygon>;

} // namespace Kerfa::arrangement

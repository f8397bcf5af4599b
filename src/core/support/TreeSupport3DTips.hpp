#pragma once
// The tip stage of the organic tree supports: every overhang gets roofs and
// tips (the first support elements of the branches) before any branch is
// grown, and the raft contact replaces what a raft already carries.
// Lengths are scaled.

#include "core/geometry/primitives/Polygon.hpp"
#include "core/support/TreeSupport3DElements.hpp"
#include "core/support/TreeSupport3DInterfacePlacer.hpp"
#include "core/support/TreeSupport3DSettings.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Kerfa {

class PrintObject;

namespace TreeSupport3D {

class TreeModelVolumes;

// Values shared by all tips of one object.
struct TipPlacementValues
{
    bool    use_min_xy_dist { false };     // forbidden areas use the minimum xy distance
    bool    roof_enabled { false };
    size_t  roof_layers { 0 };
    coord_t tip_outset { 0 };              // how far overhang parts near walls may be pushed out
    coord_t tip_chord_half_length { 0 };   // outset step while the outset is small
    coord_t tip_spacing { 0 };             // largest distance between neighbouring tips
    bool    tips_to_roof { false };        // tips also carry roof layers
};

TipPlacementValues tip_placement_values(const TreeSupportSettings &config,
                                        const TreeSupportMeshGroupSettings &mesh_group_settings,
                                        const SupportParameters &support_params);

// Roofs and tips for one connected overhang region (contour then holes) on
// `layer_idx`, handed to the placer. `connect_length` is the largest distance
// between neighbouring tips on a line.
void sample_overhang_area(Polygons &&overhang_area, bool roof, size_t layer_idx, size_t roof_layers,
                          coord_t connect_length, const TreeSupportMeshGroupSettings &mesh_group_settings,
                          RichInterfacePlacer &interface_placer);

// Roofs and tips of one overhang layer: `layer_idx` is the support layer of
// the tips, `overhang` the polygons they carry.
void generate_initial_areas_for_layer(const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                                      size_t layer_idx, const Polygons &overhang,
                                      const TreeSupportMeshGroupSettings &mesh_group_settings,
                                      const TipPlacementValues &values, RichInterfacePlacer &interface_placer,
                                      const std::function<void()> &throw_on_cancel);

// The tip stage of one object: raft contact, roofs and tips of every overhang
// layer (in parallel, committed in layer order) and the raft clean-up.
// `overhangs` holds one polygon list per support layer (raft layers first);
// `move_bounds` one element queue per support layer. The placer's layer lists
// receive the contact and interface layers. `throw_on_cancel` throws the
// print's cancellation exception and may be empty. A tip coordinate outside
// the allowed range throws SlicingError.
void generate_initial_areas(const PrintObject &print_object, const TreeModelVolumes &volumes,
                            const TreeSupportSettings &config, const std::vector<Polygons> &overhangs,
                            std::vector<SupportElements> &move_bounds, InterfacePlacer &interface_placer,
                            const std::function<void()> &throw_on_cancel);

} // namespace TreeSupport3D
} // namespace Kerfa

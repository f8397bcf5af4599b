#pragma once
// Numbers the organic tree-support stages read: the options of one print
// object in the units the stages need, and the settings derived from them and
// the object's slicing parameters. Both are plain values, copied freely.
// Lengths marked scaled are coord_t; angles are radians.

#include "core/config/PrintConfigEnums.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/support/SupportGeneratorLayer.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kerfa {

class PrintObject;
struct SlicingParameters;

namespace TreeSupport3D {

struct TreeSupportMeshGroupSettings
{
    TreeSupportMeshGroupSettings() = default;
    explicit TreeSupportMeshGroupSettings(const PrintObject &object);

    coord_t layer_height { mm(0.15) };
    coord_t resolution { mm(0.025) };
    coord_t min_feature_size { mm(0.1) };
    double  support_angle { 0.8726646259971648 };
    coord_t support_line_width { mm(0.4) };
    coord_t support_roof_line_width { mm(0.4) };
    bool    support_bottom_enable { false };
    coord_t support_bottom_height { mm(1.) };
    bool    support_buildplate_only { false };
    coord_t support_xy_distance { mm(0.7) };
    coord_t support_first_layer_gap { mm(0.7) };
    coord_t support_xy_distance_overhang { mm(0.2) };
    coord_t support_top_distance { mm(0.1) };
    coord_t support_bottom_distance { mm(0.1) };
    coord_t support_interface_skip_height { mm(0.3) };
    bool    support_roof_enable { false };
    int64_t support_roof_layers { 2 };
    bool    support_floor_enable { false };
    int64_t support_floor_layers { 2 };
    double  minimum_roof_area { 1e12 };
    std::vector<double> support_infill_angles;
    SupportMaterialPattern support_pattern { SupportMaterialPattern(0) };
    SupportMaterialInterfacePattern support_roof_pattern { SupportMaterialInterfacePattern(1) };
    coord_t support_line_spacing { mm(2.26) };
    coord_t support_bottom_offset { 0 };
    int32_t support_wall_count { 1 };
    coord_t support_roof_line_distance { mm(0.4) };
    coord_t minimum_support_area { 0 };
    coord_t minimum_bottom_area { mm(1.) };
    coord_t support_offset { 0 };
    double  branch_angle { 1.0471975511965976 };
    double  branch_diameter_angle { 0.08726646259971647 };
    coord_t branch_distance { mm(1.) };
    coord_t branch_diameter { mm(2.) };
    double  branch_angle_slow { 0.8726646259971648 };
    coord_t to_model_merge_diameter_increase_max { mm(1.) };
    coord_t to_model_min_height { mm(1.) };
    coord_t base_diameter { mm(7.5) };
    double  top_rate { 15. };
    coord_t tip_diameter { mm(0.4) };

private:
    static coord_t mm(double v) { return coord_t(v / SCALING_FACTOR); }
};

struct TreeSupportSettings
{
    TreeSupportSettings() = default;
    // `soluble` belongs to the run: it raises the xy distances to at least
    // 0.1 mm for this object only.
    TreeSupportSettings(const TreeSupportMeshGroupSettings &m, const SlicingParameters &slicing_params,
                        bool soluble = false);

    coord_t support_line_width { 0 };
    coord_t layer_height { 0 };
    coord_t branch_radius { 0 };
    coord_t min_radius { 0 };
    coord_t max_move { 0 };
    coord_t max_move_slow { 0 };
    size_t  bottom_interface_layers { 0 };
    size_t  tip_layers { 0 };
    double  radius_increase_per_layer { 0 };
    coord_t to_model_merge_radius_increase_max { 0 };
    size_t  to_model_min_layers { 0 };
    coord_t grow_radius_until_radius { 0 };
    size_t  grow_radius_until_layer { 0 };
    bool    rests_on_model { false };
    coord_t xy_distance { 0 };
    coord_t base_radius { 0 };
    int32_t base_radius_start_layer { 0 };
    double  base_radius_increase_per_layer { 0 };
    coord_t xy_min_distance { 0 };
    size_t  z_distance_top_layers { 0 };
    size_t  z_distance_bottom_layers { 0 };
    std::vector<double> support_infill_angles;
    SupportMaterialPattern support_pattern { SupportMaterialPattern(0) };
    SupportMaterialInterfacePattern support_roof_pattern { SupportMaterialInterfacePattern(1) };
    coord_t support_roof_line_width { 0 };
    coord_t support_line_spacing { 0 };
    coord_t support_bottom_offset { 0 };
    int32_t support_wall_count { 0 };
    coord_t resolution { 0 };
    coord_t support_roof_line_distance { 0 };
    int32_t interface_preference { 0 };
    TreeSupportMeshGroupSettings settings;
    coord_t min_feature_size { 0 };
    // Print heights (mm) of the raft layers and of the gap layers up to the
    // object: their count is added to an object layer index to get a support
    // layer index.
    std::vector<double> raft_z;
    bool soluble { false };

    // Branch radius (scaled) `distance_to_top` layers below its tip, widened
    // `elephant_foot_increases` times near the bed.
    coord_t get_radius(size_t distance_to_top, double elephant_foot_increases = 0.) const;
};

// True when any of the objects has a zero top z distance, which makes the
// supports of that run soluble.
bool tree_support_run_is_soluble(const std::vector<const PrintObject *> &objects);

// A new empty layer of `type` at the heights of support layer `layer_idx`.
// Takes no lock: the caller holds the storage's lock or is its only writer.
SupportGeneratorLayer *layer_allocate_unguarded(SupportGeneratorLayerStorage &storage, SupporLayerType type,
                                                const SlicingParameters &slicing_params,
                                                const TreeSupportSettings &config, size_t layer_idx);

} // namespace TreeSupport3D
} // namespace Kerfa

#pragma once
// How one print object is cut into layers: nominal and allowed layer heights,
// the first layer, the raft under the object, the vertical gaps between
// object, raft and support, and where the object starts and ends in print
// coordinates. A plain value, copied freely. All lengths in millimetres; tops
// and bottoms are print heights from the bed (z = 0), raft included.

#include "core/geometry/primitives/Point.hpp"

#include <cstddef>
#include <vector>

namespace Kerfa {

class PrintConfig;
class PrintObjectConfig;
class DynamicPrintConfig;

struct SlicingParameters
{
    // Throws ConfigurationError when a per-extruder list (nozzle_diameter,
    // min_layer_height, max_layer_height) is empty or shorter than the number
    // of extruders (the length of nozzle_diameter).
    static SlicingParameters create_from_config(const PrintConfig &print_config, const PrintObjectConfig &object_config,
                                                double object_height, const std::vector<unsigned int> &object_extruders,
                                                const Vec3d &shrinkage_compensation = Vec3d(1., 1., 1.));

    // Stands on a raft.
    bool has_raft() const { return raft_layers() > 0; }
    size_t raft_layers() const { return raft_base_layers + raft_interface_layers; }
    // A fixed first layer always has object_first_layer_height.
    bool first_object_layer_height_fixed() const { return !has_raft() || object_first_layer_bridging; }
    double object_print_z_height() const { return object_top_z - object_bottom_z; }
    double object_print_z_uncompensated_height() const { return object_top_z_uncompensated - object_bottom_z; }

    bool   computed { false };
    size_t raft_base_layers { 0 };
    size_t raft_interface_layers { 0 }; // the topmost is the contact layer
    double raft_base_layer_height { 0 };
    double raft_interface_layer_height { 0 };
    double raft_contact_layer_height { 0 };
    double layer_height { 0 };
    double min_layer_height { 0 };
    double max_layer_height { 0 };
    // 0 when the object has no support, raft or enforced support layers.
    double max_support_layer_height { 0 };
    double print_first_layer_height { 0 };
    double object_first_layer_height { 0 };
    bool   object_first_layer_bridging { false };
    // The support's top distance is zero: no gaps between object, raft, support.
    bool   soluble_support_interface { false };
    double raft_object_gap { 0 };
    double object_support_gap { 0 };
    double support_object_gap { 0 };
    double raft_base_top { 0 };
    double raft_interface_top { 0 };
    double raft_contact_top { 0 };
    double object_bottom_z { 0 };
    double object_top_z { 0 };               // with the Z shrinkage compensation
    double object_top_z_uncompensated { 0 };
    double shrinkage_compensation_z { 1 };
};

namespace Slicing {

// Per-extruder layer-height limits of a full configuration; `extruder_id` is
// 1-based, 0 or an id past the lists reads the first extruder. Throw
// ConfigurationError when an option is missing or a list is too short.
double min_layer_height_from_nozzle(const DynamicPrintConfig &print_config, int extruder_id);
double max_layer_height_from_nozzle(const DynamicPrintConfig &print_config, int extruder_id);

} // namespace Slicing

} // namespace Kerfa

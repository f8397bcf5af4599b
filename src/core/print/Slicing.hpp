#pragma once
// How one print object is cut into layers: nominal and allowed layer heights,
// the first layer, the raft under the object, the vertical gaps between
// object, raft and support, and where the object starts and ends in print
// coordinates. A plain value, copied freely. All lengths in millimetres; tops
// and bottoms are print heights from the bed (z = 0), raft included.

#include "core/geometry/primitives/Point.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Kerfa {

class ModelConfig;
class ModelObject;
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

// ---- layer height profiles --------------------------------------------------
// A profile is a flat list (z0, h0, z1, h1, ...): z in mm from the object's
// bottom over its uncompensated height, non-decreasing, h the layer height
// there, linear between points; two points may share a z (a step).

using t_layer_height_range = std::pair<double, double>;
using t_layer_config_ranges = std::map<t_layer_height_range, ModelConfig>;

// The default profile: fixed first layer, the ranges' layer heights (later
// overlapping ranges cut at the end of the earlier one), nominal elsewhere.
// A range without its own layer_height takes the nominal height.
std::vector<double> layer_height_profile_from_ranges(const SlicingParameters &params,
                                                     const t_layer_config_ranges &ranges);

// A profile from the object's surface slopes; quality 0 finest .. 1 coarsest.
std::vector<double> layer_height_profile_adaptive(const SlicingParameters &params, const ModelObject &object,
                                                  float quality_factor);

struct HeightProfileSmoothingParams
{
    unsigned int radius { 5 }; // half-width of the window in points; below 1 acts as 1
    bool         keep_min { false }; // never raise a height
};

std::vector<double> smooth_height_profile(const std::vector<double> &profile, const SlicingParameters &params,
                                          const HeightProfileSmoothingParams &smoothing);

enum class LayerHeightEditActionType : unsigned int {
    RaiseHeight      = 0,
    LowerHeight      = 1,
    TowardBaseHeight = 2,
    SmoothHeights    = 3,
};

// One stroke of the layer editor at z over a band of band_width (mm), in
// place; heights in and near the object's layer-height ranges stay.
void adjust_layer_height_profile(const ModelObject &object, const SlicingParameters &params,
                                 std::vector<double> &profile, double z, double layer_thickness_delta,
                                 double band_width, LayerHeightEditActionType action);

// The profile is the plain first layer then constant layers.
bool check_object_layers_fixed(const SlicingParameters &params, const std::vector<double> &profile);

// ---- object layers ----------------------------------------------------------
// A layer list is a flat list (bottom0, top0, bottom1, top1, ...) in mm from the
// object's bottom over its compensated height; each bottom is the last top.

std::vector<double> generate_object_layers(const SlicingParameters &params, const std::vector<double> &profile,
                                           bool is_precise_z_height);

// Stretches or shrinks the last five layers so the last top is the object's
// top; false (layers unchanged) with fewer than six layers or all five at
// their limit.
bool adjust_layer_series_to_align_object_height(const SlicingParameters &params, std::vector<double> &layers);

// Paints the layers coloured by thickness into an RGBA buffer of rows x cols
// pixels followed, with `level_of_detail_2nd_level`, by a level of
// (rows / 2) x (cols / 2) pixels. Returns the first level's number of cells.
int generate_layer_height_texture(const SlicingParameters &params, const std::vector<double> &layers, void *data,
                                  int rows, int cols, bool level_of_detail_2nd_level);

} // namespace Kerfa

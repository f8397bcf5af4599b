#include "core/support/TreeSupport3DSettings.hpp"

#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/Slicing.hpp"
#include "core/print/SupportFlow.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Kerfa::TreeSupport3D {

namespace {

coord_t scaled_mm(double v) { return coord_t(v / SCALING_FACTOR); }
double  radians(double degrees) { return degrees * std::numbers::pi / 180.; }

constexpr double max_angle = std::numbers::pi / 2. - 0.0001;

double clamp_angle(double a) { return std::clamp(a, 0., max_angle); }

// Half the widest outer wall of the object's regions, scaled; 0 without regions.
coord_t half_widest_outer_wall(const PrintObject &object)
{
    double widest = 0.;
    for (const PrintRegion *region : object.all_regions())
        widest = std::max(widest, double(region->flow(object, frOuterWall, object.config().layer_height.value, false).width()));
    return scaled_mm(widest * 0.5);
}

} // namespace

TreeSupportMeshGroupSettings::TreeSupportMeshGroupSettings(const PrintObject &object)
{
    const PrintObjectConfig &config = object.config();
    const PrintConfig &print_config = object.print()->config();

    layer_height = scaled_mm(config.layer_height.value);
    resolution   = scaled_mm(print_config.resolution.value);
    // The option is a percentage of the support nozzle's diameter.
    const double nozzle = detail::support_nozzle(print_config.nozzle_diameter, config.support_filament.value);
    min_feature_size = scaled_mm(config.min_feature_size.value * 0.01 * nozzle);

    const double threshold = radians(double(config.support_threshold_angle.value) + 1.);
    support_angle = threshold < 0. ? std::numbers::pi / 2. : threshold > std::numbers::pi / 2. ? 0. : std::numbers::pi / 2. - threshold;

    support_line_width      = scaled_mm(support_material_flow(object, float(config.layer_height.value)).width());
    support_roof_line_width = scaled_mm(support_material_interface_flow(object, float(config.layer_height.value)).width());

    const int top_layers    = config.support_interface_top_layers.value;
    const int bottom_layers = config.support_interface_bottom_layers.value;
    support_bottom_enable   = top_layers > 0 && bottom_layers != 0;
    support_bottom_height   = support_bottom_enable ? layer_height * (bottom_layers > 0 ? bottom_layers : top_layers) : 0;
    support_buildplate_only = config.support_on_build_plate_only.value;
    support_xy_distance     = scaled_mm(config.support_object_xy_distance.value);
    support_first_layer_gap = scaled_mm(config.support_object_first_layer_gap.value);
    support_xy_distance_overhang = std::min(support_xy_distance, half_widest_outer_wall(object));

    const SlicingParameters &slicing = object.slicing_parameters();
    support_top_distance    = scaled_mm(slicing.support_object_gap);
    support_bottom_distance = scaled_mm(slicing.object_support_gap);

    support_roof_enable  = top_layers > 0;
    support_roof_layers  = top_layers;
    support_floor_enable = bottom_layers > 0;
    support_floor_layers = bottom_layers;

    support_pattern      = config.support_base_pattern.value;
    support_roof_pattern = config.support_interface_pattern.value;
    support_line_spacing = scaled_mm(config.support_base_pattern_spacing.value);
    support_wall_count   = std::max(1, config.tree_support_wall_count.value);
    support_roof_line_distance = support_roof_line_width + scaled_mm(config.support_interface_spacing.value);

    branch_angle          = clamp_angle(radians(config.tree_support_branch_angle_organic.value));
    branch_diameter_angle = clamp_angle(radians(config.tree_support_branch_diameter_angle.value));
    branch_distance       = scaled_mm(config.tree_support_branch_distance_organic.value);
    branch_diameter       = scaled_mm(config.tree_support_branch_diameter_organic.value);

    const double slow = radians(config.tree_support_angle_slow.value);
    branch_angle_slow = slow < 0. ? 0. : std::min(branch_angle - 0.0001, slow);

    top_rate = config.tree_support_top_rate.value;

    const coord_t tip = scaled_mm(config.tree_support_tip_diameter.value);
    tip_diameter = tip < 0 ? 0 : std::min(tip, branch_diameter);
}

namespace {

coord_t move_per_layer(double angle, coord_t layer_height)
{
    return angle < std::numbers::pi / 2. ? coord_t(std::tan(angle) * double(layer_height))
                                         : std::numeric_limits<coord_t>::max();
}

std::vector<double> raft_heights(const SlicingParameters &p)
{
    std::vector<double> out;
    const size_t base = p.raft_base_layers;
    const size_t iface = p.raft_interface_layers;
    if (base + iface == 0)
        return out;
    double z = p.print_first_layer_height;
    out.push_back(z);
    for (size_t i = 1; i < base; ++i)
        out.push_back(z += p.raft_base_layer_height);
    for (size_t i = 1; i < iface; ++i)
        out.push_back(z += p.raft_interface_layer_height);
    if (base + iface > 1)
        out.push_back(z = p.raft_contact_top);
    const double object_z = p.raft_contact_top + p.raft_object_gap;
    const double gap = object_z - z;
    if (gap > 0.0001 && p.max_support_layer_height > 0.) {
        const size_t n = size_t(std::ceil(gap / p.max_support_layer_height));
        for (size_t i = 1; i <= n; ++i)
            out.push_back(i == n ? object_z : z + gap * double(i) / double(n));
    }
    return out;
}

} // namespace

TreeSupportSettings::TreeSupportSettings(const TreeSupportMeshGroupSettings &m, const SlicingParameters &slicing_params,
                                         bool soluble_run)
    : support_line_width(m.support_line_width)
    , layer_height(m.layer_height)
    , branch_radius(m.branch_diameter / 2)
    , min_radius(m.tip_diameter / 2)
    , max_move(move_per_layer(m.branch_angle, m.layer_height))
    , max_move_slow(move_per_layer(m.branch_angle_slow, m.layer_height))
    , radius_increase_per_layer(std::tan(m.branch_diameter_angle) * double(m.layer_height))
    , to_model_merge_radius_increase_max(m.to_model_merge_diameter_increase_max / 2)
    , grow_radius_until_radius(m.branch_diameter / 2)
    , rests_on_model(!m.support_buildplate_only)
    , xy_distance(m.support_xy_distance)
    , base_radius(m.base_diameter / 2)
    , base_radius_increase_per_layer(std::min(double(m.support_line_width) * 0.5, double(m.layer_height) * 0.8422883804630793))
    , xy_min_distance(std::min(m.support_xy_distance_overhang, m.support_xy_distance))
    , support_infill_angles(m.support_infill_angles)
    , support_pattern(m.support_pattern)
    , support_roof_pattern(m.support_roof_pattern)
    , support_roof_line_width(m.support_roof_line_width)
    , support_line_spacing(m.support_line_spacing)
    , support_bottom_offset(m.support_bottom_offset)
    , support_wall_count(m.support_wall_count)
    , resolution(m.resolution)
    , support_roof_line_distance(m.support_roof_line_distance)
    , settings(m)
    , min_feature_size(m.min_feature_size)
    , raft_z(raft_heights(slicing_params))
    , soluble(soluble_run)
{
    // A zero layer height would divide by zero in every layer count below;
    // such settings describe no printable layer, so the counts stay 0.
    if (layer_height > 0) {
        bottom_interface_layers = m.support_bottom_enable ? size_t((m.support_bottom_height + layer_height / 2) / layer_height) : 0;
        to_model_min_layers = size_t((m.to_model_min_height + layer_height - 1) / layer_height);
        z_distance_top_layers    = size_t(std::llround(double(m.support_top_distance) / double(layer_height)));
        z_distance_bottom_layers = size_t(std::llround(double(m.support_bottom_distance) / double(layer_height)));
    }
    const coord_t tip_step = support_line_width / 3;
    const coord_t by_width = tip_step != 0 ? (branch_radius - min_radius) / tip_step : 0;
    const coord_t by_height = layer_height != 0 ? branch_radius / layer_height : 0;
    tip_layers = size_t(std::max<coord_t>(0, std::max(by_width, by_height)));
    grow_radius_until_layer = tip_layers;
    base_radius_start_layer = base_radius_increase_per_layer != 0.
        ? int32_t(double(base_radius - branch_radius) / base_radius_increase_per_layer)
        : 0;
    if (soluble) {
        xy_min_distance = std::max(xy_min_distance, scaled_mm(0.1));
        xy_distance     = std::max(xy_distance, xy_min_distance);
    }
}

coord_t TreeSupportSettings::get_radius(size_t distance_to_top, double elephant_foot_increases) const
{
    double base;
    if (distance_to_top > tip_layers)
        base = double(branch_radius) + double(distance_to_top - tip_layers) * radius_increase_per_layer;
    else
        base = double(uint64_t(min_radius) +
                      (tip_layers == 0 ? 0 : uint64_t(branch_radius - min_radius) * uint64_t(distance_to_top) / uint64_t(tip_layers)));
    return coord_t(base + elephant_foot_increases * std::max(0., base_radius_increase_per_layer - radius_increase_per_layer));
}

bool tree_support_run_is_soluble(const std::vector<const PrintObject *> &objects)
{
    return std::any_of(objects.begin(), objects.end(),
                       [](const PrintObject *o) { return o->config().support_top_z_distance.value < 0.0001; });
}

SupportGeneratorLayer *layer_allocate_unguarded(SupportGeneratorLayerStorage &storage, SupporLayerType type,
                                                const SlicingParameters &slicing_params,
                                                const TreeSupportSettings &config, size_t layer_idx)
{
    const size_t n = config.raft_z.size();
    auto z_of = [&](size_t idx) {
        return idx < n ? config.raft_z[idx]
                       : slicing_params.object_bottom_z +
                             slicing_params.object_first_layer_height + double(idx - n) * slicing_params.layer_height;
    };
    SupportGeneratorLayer &layer = storage.allocate_unguarded(type);
    layer.object_layer_above = SupportGeneratorLayer::NoIndex;
    layer.object_layer_below = SupportGeneratorLayer::NoIndex;
    layer.print_z  = z_of(layer_idx);
    layer.bottom_z = layer_idx == 0 ? 0. : z_of(layer_idx - 1);
    layer.height   = layer.print_z - layer.bottom_z;
    return &layer;
}

} // namespace Kerfa::TreeSupport3D

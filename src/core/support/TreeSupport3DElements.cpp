#include "core/support/TreeSupport3DElements.hpp"

#include "core/geometry/primitives/BoundingBox.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa::TreeSupport3D {

void SupportElementMerging::set_bbox(const BBox &box)
{
    const coord_t grow = coord_t(0.0001 / SCALING_FACTOR);
    bbox_data = box;
    bbox_data.min().array() -= grow;
    bbox_data.max().array() += grow;
}

void SupportElementMerging::set_bbox(const BoundingBox &box)
{
    this->set_bbox(BBox(box.min, box.max));
}

coord_t support_element_collision_radius(const TreeSupportSettings &config, const SupportElementState &state)
{
    return config.get_radius(state.effective_radius_height, state.elephant_foot_increases);
}

coord_t support_element_radius(const TreeSupportSettings &config, const SupportElementState &state)
{
    size_t height = state.effective_radius_height;
    if (height < config.grow_radius_until_layer)
        height = std::min<size_t>(config.grow_radius_until_layer, state.distance_to_top);
    return config.get_radius(height, state.elephant_foot_increases);
}

SupportElementState merge_support_element_states(const SupportElementState &first, const SupportElementState &second,
                                                 const Point &next_position, coord_t layer_idx,
                                                 const TreeSupportSettings &config)
{
    SupportElementState out;
    out.next_position = next_position;
    out.layer_idx     = int32_t(layer_idx);
    out.result_on_layer_reset();

    out.to_buildplate       = first.to_buildplate && second.to_buildplate;
    out.to_model_gracious   = first.to_model_gracious && second.to_model_gracious;
    out.use_min_xy_dist     = first.use_min_xy_dist || second.use_min_xy_dist;
    out.supports_roof       = first.supports_roof || second.supports_roof;
    out.can_use_safe_radius = first.can_use_safe_radius || second.can_use_safe_radius;

    const SupportElementState &target = first.target_height > second.target_height ? first : second;
    out.target_height   = target.target_height;
    out.target_position = target.target_position;

    out.effective_radius_height = std::max(first.effective_radius_height, second.effective_radius_height);
    out.distance_to_top         = std::max(first.distance_to_top, second.distance_to_top);
    out.dont_move_until         = std::max(first.dont_move_until, second.dont_move_until);
    out.missing_roof_layers     = std::min(first.missing_roof_layers, second.missing_roof_layers);

    // Keep the wider of the two bases: express the lost width as widenings of the merged branch.
    out.elephant_foot_increases = 0;
    const double widening = config.base_radius_increase_per_layer - config.radius_increase_per_layer;
    if (config.base_radius_increase_per_layer > 0 && widening > 0) {
        const coord_t merged = support_element_collision_radius(config, out);
        const coord_t wider  = std::max(support_element_collision_radius(config, second),
                                        support_element_collision_radius(config, first));
        out.elephant_foot_increases = std::abs(double(wider - merged)) / widening;
    }

    const AreaIncreaseSettings &a = first.last_area_increase;
    const AreaIncreaseSettings &b = second.last_area_increase;
    out.last_area_increase = AreaIncreaseSettings(std::min(a.type, b.type), std::min(a.increase_speed, b.increase_speed),
                                                  a.increase_radius || b.increase_radius, a.no_error || b.no_error,
                                                  a.use_min_distance && b.use_min_distance, a.move || b.move);
    return out;
}

} // namespace Kerfa::TreeSupport3D

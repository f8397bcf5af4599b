// Growing the influence areas of organic tree-support branches by one layer:
// a list of attempts in order of preference (slow before fast, radius growth
// before none, regular xy distance before the minimum one), the first that
// leaves an area wins.

#include "core/support/TreeSupport3DGrowth.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/support/TreeSupport3DSafeOffset.hpp"

#include <boost/log/trivial.hpp>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include <algorithm>
#include <cmath>

namespace Kerfa::TreeSupport3D {

namespace {

constexpr coord_t scaled_mm(double v) { return coord_t(v / SCALING_FACTOR); }

coord_t collision_radius(const TreeSupportSettings &config, const SupportElementState &state)
{
    return support_element_collision_radius(config, state);
}

// Radius the branch should have at least on `layer_idx` near the bed.
coord_t recommended_min_radius(const TreeSupportSettings &config, LayerIndex layer_idx)
{
    const double n = double(config.base_radius_start_layer) - double(layer_idx);
    return n > 0 ? coord_t(double(config.branch_radius) + n * config.base_radius_increase_per_layer) : 0;
}

// The volumes' cache radius of r for the minimum-xy flag.
coord_t ceiled_radius(const TreeModelVolumes &volumes, coord_t r, bool min_xy_dist)
{
    return volumes.getRadiusNextCeil(r, min_xy_dist);
}

coord_t next_ceiled_radius(const TreeModelVolumes &volumes, coord_t r, bool min_xy_dist)
{
    if (min_xy_dist)
        return volumes.ceilRadius(r);
    const coord_t delta = volumes.xy_distance_delta();
    return volumes.ceilRadius(r + delta) - delta;
}

void add_unique(std::vector<AreaIncreaseSettings> &list, const AreaIncreaseSettings &a)
{
    if (std::find(list.begin(), list.end(), a) == list.end())
        list.push_back(a);
}

const char *bit(bool b) { return b ? "1" : "0"; }

} // namespace

double polygons_area(const Polygons &polygons)
{
    double a = 0;
    for (const Polygon &p : polygons)
        a += p.area();
    return a;
}

coord_t safe_movement_distance(const TreeSupportSettings &config, const SupportElementState &state)
{
    coord_t d = state.use_min_xy_dist ? config.xy_min_distance : config.xy_distance;
    if (config.z_distance_top_layers > 0 && config.z_distance_bottom_layers > 0)
        d += config.min_feature_size;
    // Zero xy distances would leave no step to grow in (and a division by
    // zero); a small step still keeps areas from jumping through thin walls.
    return std::max(d, scaled_mm(0.1));
}

std::optional<SupportElementState>
increase_single_area(const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                     const AreaIncreaseSettings &settings, LayerIndex layer_idx, const SupportElement &parent,
                     const Polygons &moved_area, Polygons &to_plate_area, Polygons &to_model_area, Polygons &grown_area,
                     coord_t extra_distance, bool will_merge)
{
    SupportElementState current = parent.state.propagate_down();
    if (settings.increase_radius)
        ++current.effective_radius_height;
    coord_t radius = collision_radius(config, current);
    const bool umd = settings.use_min_distance;
    const LayerIndex below = layer_idx - 1;

    to_plate_area.clear();
    to_model_area.clear();
    if (settings.move) {
        grown_area = moved_area;
        if (extra_distance > 0) {
            const coord_t s = safe_movement_distance(config, current);
            grown_area = safe_offset_inc(grown_area,
                                         extra_distance,
                                         volumes.getWallRestriction(collision_radius(config, parent.state), layer_idx,
                                                                    parent.state.use_min_xy_dist),
                                         s, s + radius, 1);
        }
        if (settings.no_error)
            grown_area = polygons_simplify(grown_area, double(scaled_mm(0.025)));
    } else {
        grown_area = parent.influence_area;
    }

    if (will_merge || current.to_buildplate) {
        to_plate_area = safe_union(diff_clipped(grown_area, volumes.getAvoidance(radius, below, settings.type, false, umd)));
        if (!current.to_buildplate && polygons_area(to_plate_area) > tiny_area_threshold) {
            current.to_buildplate = true;
            BOOST_LOG_TRIVIAL(debug) << "Corrected taint leading to a wrong to model value on layer " << below
                                     << " targeting " << current.target_height << " with radius " << radius;
        }
    }
    if (config.rests_on_model) {
        if (will_merge || current.to_model_gracious)
            to_model_area =
                safe_union(diff_clipped(grown_area, volumes.getAvoidance(radius, below, settings.type, true, umd)));
        if (!current.to_model_gracious) {
            if (will_merge && polygons_area(to_model_area) >= tiny_area_threshold) {
                current.to_model_gracious = true;
                BOOST_LOG_TRIVIAL(debug) << "Corrected taint leading to a wrong non gracious value on layer " << below
                                         << " targeting " << current.target_height << " with radius " << radius;
            } else {
                // Pushed away from the model and still routed down.
                to_model_area = safe_union(diff_clipped(grown_area, volumes.getCollision(radius, below, umd)));
            }
        }
    }

    auto check_area = [&]() -> const Polygons & { return current.to_buildplate ? to_plate_area : to_model_area; };

    if (settings.increase_radius && polygons_area(check_area()) > tiny_area_threshold) {
        const coord_t ceil_before = ceiled_radius(volumes, radius, umd);
        // A larger radius is usable when it still leaves an area.
        auto valid = [&](coord_t r) {
            if (ceiled_radius(volumes, r, umd) <= ceil_before)
                return true;
            Polygons test;
            if (current.to_buildplate)
                test = diff_clipped(grown_area, volumes.getAvoidance(r, below, settings.type, false, umd));
            else if (config.rests_on_model)
                test = current.to_model_gracious
                           ? diff_clipped(grown_area, volumes.getAvoidance(r, below, settings.type, true, umd))
                           : diff_clipped(grown_area, volumes.getCollision(r, below, umd));
            return polygons_area(test) > tiny_area_threshold;
        };

        const coord_t real_radius = support_element_radius(config, current);
        if (collision_radius(config, current) < config.grow_radius_until_radius &&
            collision_radius(config, current) < real_radius) {
            const coord_t target = std::min(real_radius, config.grow_radius_until_radius);
            coord_t candidate = next_ceiled_radius(volumes, radius, umd);
            while (candidate < target) {
                const coord_t next = next_ceiled_radius(volumes, candidate + 1, umd);
                if (next <= candidate || !valid(next))
                    break;
                candidate = next;
            }
            uint32_t h = current.effective_radius_height;
            while (h + 1 < current.distance_to_top) {
                const coord_t r = config.get_radius(h + 1, current.elephant_foot_increases);
                if (r > candidate || r > real_radius)
                    break;
                ++h;
            }
            current.effective_radius_height = h;
        }
        radius = collision_radius(config, current);

        // Widening of the base near the bed.
        const coord_t f = coord_t(std::max(0., config.base_radius_increase_per_layer - config.radius_increase_per_layer));
        const coord_t real_now = support_element_radius(config, current);
        const coord_t missing  = recommended_min_radius(config, below) - real_now;
        const double planned   = f == 0 ? (missing >= 0 ? 1. : 0.) : std::min(1., double(missing) / double(f));
        if (planned > 0 && current.to_buildplate && real_now >= config.branch_radius &&
            real_now >= config.grow_radius_until_radius &&
            valid(config.get_radius(current.effective_radius_height, current.elephant_foot_increases + planned))) {
            current.elephant_foot_increases += planned;
            radius = collision_radius(config, current);
        }

        if (ceiled_radius(volumes, radius, umd) != ceil_before) {
            if (current.to_buildplate)
                to_plate_area =
                    safe_union(diff_clipped(grown_area, volumes.getAvoidance(radius, below, settings.type, false, umd)));
            if (config.rests_on_model && (!current.to_buildplate || will_merge))
                to_model_area = safe_union(diff_clipped(
                    grown_area, current.to_model_gracious ? volumes.getAvoidance(radius, below, settings.type, true, umd)
                                                          : volumes.getCollision(radius, below, umd)));
            if (polygons_area(check_area()) < tiny_area_threshold)
                BOOST_LOG_TRIVIAL(warning) << "Lost area by doing catch up from " << ceil_before << " to radius "
                                           << ceiled_radius(volumes, radius, umd)
                                           << ": area lost catching up radius. May not cause visible malformation.";
        }
    }
    if (polygons_area(check_area()) > tiny_area_threshold)
        return current;
    return std::nullopt;
}

namespace {

void grow_one_record(const TreeModelVolumes &volumes, const TreeSupportSettings &config, SupportElementMerging &record,
                     LayerIndex layer_idx, SupportElements &upper_elements, bool will_merge)
{
    SupportElement &parent = upper_elements[size_t(record.parents.front())];
    const SupportElementState &ps = parent.state;
    SupportElementState elem = ps.propagate_down();
    const coord_t parent_radius = collision_radius(config, ps);
    const Polygons &wall_restriction = volumes.getWallRestriction(parent_radius, layer_idx, ps.use_min_xy_dist);
    const coord_t radius = collision_radius(config, elem);

    // Speeds: the radius growth expected in this layer moves the area along.
    coord_t extra_speed = 5;
    coord_t extra_slow_speed = 0;
    const coord_t ceiled_parent = ceiled_radius(volumes, parent_radius, ps.use_min_xy_dist);
    const coord_t projected = config.get_radius(ps.effective_radius_height + 1, ps.elephant_foot_increases);
    const coord_t projected_delta = projected - parent_radius;
    if (ceiled_radius(volumes, projected, ps.use_min_xy_dist) == ceiled_parent ||
        projected < config.grow_radius_until_radius)
        extra_speed += projected_delta;
    else
        extra_slow_speed = std::min(projected_delta, config.max_move + 5 - config.max_move_slow);
    if (config.base_radius_start_layer > layer_idx && recommended_min_radius(config, layer_idx - 1) < projected) {
        if (ceiled_radius(volumes, config.get_radius(ps.effective_radius_height + 1, ps.elephant_foot_increases + 1),
                          ps.use_min_xy_dist) == ceiled_parent)
            extra_speed = coord_t(double(extra_speed) + config.base_radius_increase_per_layer);
        else
            extra_slow_speed += std::min(coord_t(config.base_radius_increase_per_layer),
                                         config.max_move - (config.max_move_slow + extra_slow_speed));
    }
    const coord_t fast_speed = config.max_move + extra_speed;
    const coord_t slow_speed = config.max_move_slow + extra_speed + extra_slow_speed;

    // Attempts in order of preference.
    using AT = AvoidanceType;
    std::vector<AreaIncreaseSettings> order;
    const AreaIncreaseSettings &last = ps.last_area_increase;
    if (last.move && last.no_error && ps.can_use_safe_radius && !will_merge) {
        const bool moved_slow = last.increase_speed < config.max_move;
        if (!(moved_slow && last.type != AT::Slow) && (elem.distance_to_top >= config.tip_layers || moved_slow)) {
            const coord_t speed = moved_slow ? slow_speed : fast_speed;
            add_unique(order, AreaIncreaseSettings(last.type, speed, true, true, false, true));
            add_unique(order, AreaIncreaseSettings(last.type, speed, false, true, false, true));
        }
    }
    if (!ps.can_use_safe_radius) {
        add_unique(order, AreaIncreaseSettings(AT::Slow, slow_speed, true, true, false, false));
        if (elem.distance_to_top < (config.tip_layers + 1) / 2)
            add_unique(order, AreaIncreaseSettings(AT::Fast, slow_speed, true, true, false, false));
        add_unique(order, AreaIncreaseSettings(AT::FastSafe, fast_speed, true, true, false, false));
        add_unique(order, AreaIncreaseSettings(AT::FastSafe, fast_speed, false, true, false, true));
        add_unique(order, AreaIncreaseSettings(AT::Fast, fast_speed, false, true, false, true));
    } else {
        add_unique(order, AreaIncreaseSettings(AT::Slow, slow_speed, true, true, false, true));
        add_unique(order, AreaIncreaseSettings(AT::Slow, slow_speed, false, true, false, true));
        if (elem.distance_to_top < config.tip_layers)
            add_unique(order, AreaIncreaseSettings(AT::FastSafe, slow_speed, true, true, false, true));
        add_unique(order, AreaIncreaseSettings(AT::FastSafe, fast_speed, true, true, false, true));
        add_unique(order, AreaIncreaseSettings(AT::FastSafe, fast_speed, false, true, false, true));
    }
    if (ps.use_min_xy_dist) {
        std::vector<AreaIncreaseSettings> with_min;
        for (AreaIncreaseSettings a : order) {
            add_unique(with_min, a);
            a.use_min_distance = true;
            add_unique(with_min, a);
        }
        order = std::move(with_min);
    }
    if (ps.to_buildplate ||
        (ps.to_model_gracious &&
         intersection(parent.influence_area, volumes.getPlaceableAreas(radius, layer_idx, {})).empty()))
        add_unique(order, AreaIncreaseSettings(AT::Fast, fast_speed, false, false, ps.use_min_xy_dist, true));
    if (ps.can_use_safe_radius && elem.distance_to_top < ps.dont_move_until) {
        const AreaIncreaseSettings stay(AT::Slow, 0, true, true, false, false);
        if (std::find(order.begin(), order.end(), stay) == order.end())
            order.insert(order.begin(), stay);
    }

    // Offsets, each computed at most once.
    const coord_t s = safe_movement_distance(config, ps);
    const coord_t slow_total = extra_speed + extra_slow_speed + config.max_move_slow;
    const bool independent =
        radius / s - (fast_speed < radius + s ? 1 : 0) > (slow_total + s - 1) / s;
    Polygons offset_slow, offset_fast;

    Polygons to_plate, to_model, grown;
    std::optional<SupportElementState> result;
    bool bypass = false;
    for (const AreaIncreaseSettings &a : order) {
        if (a.move) {
            if (offset_slow.empty() && (a.increase_speed == slow_speed || !independent))
                offset_slow = safe_offset_inc(parent.influence_area, slow_total, wall_restriction, s,
                                              independent ? s + radius : 0, 2);
            if (offset_fast.empty() && a.increase_speed != slow_speed) {
                if (independent)
                    offset_fast = safe_offset_inc(parent.influence_area, extra_speed + config.max_move,
                                                  wall_restriction, s, s + radius, 1);
                else
                    offset_fast = safe_offset_inc(offset_slow,
                                                  config.max_move - (config.max_move_slow + extra_slow_speed),
                                                  wall_restriction, s, s + radius, 1);
            }
        }
        grown.clear();
        if (a.no_error) {
            result = increase_single_area(volumes, config, a, layer_idx, parent,
                                          a.increase_speed == slow_speed ? offset_slow : offset_fast, to_plate,
                                          to_model, grown, 0, will_merge);
        } else {
            // Emergency: move faster than allowed rather than lose the branch.
            Polygons band = offset(to_polylines(parent.influence_area), float(scaled_mm(0.005)), ClipperLib::jtMiter,
                                   1.2);
            const Polygons widened = union_(parent.influence_area, band);
            result = increase_single_area(volumes, config, a, layer_idx, parent, widened, to_plate, to_model, grown,
                                          coord_t(double(config.max_move + extra_speed) * 1.5), will_merge);
            BOOST_LOG_TRIVIAL(warning)
                << "Influence area could not be increased! Data about the Influence area: Radius: " << radius
                << " at layer: " << layer_idx - 1 << " NextTarget: " << elem.layer_idx
                << " Distance to top: " << elem.distance_to_top
                << " Elephant foot increases " << elem.elephant_foot_increases << " use_min_xy_dist "
                << bit(elem.use_min_xy_dist) << " to buildplate " << bit(elem.to_buildplate) << " gracious "
                << bit(elem.to_model_gracious) << " safe " << bit(elem.can_use_safe_radius) << " until move "
                << elem.dont_move_until << " \n Parent " << &parent << ": Radius: " << parent_radius
                << " at layer: " << layer_idx << " NextTarget: " << ps.layer_idx
                << " Distance to top: " << ps.distance_to_top << " Elephant foot increases "
                << ps.elephant_foot_increases << "  use_min_xy_dist " << bit(ps.use_min_xy_dist)
                << " to buildplate " << bit(ps.to_buildplate) << " gracious " << bit(ps.to_model_gracious)
                << " safe " << bit(ps.can_use_safe_radius) << " until move " << ps.dont_move_until
                << ": potentially lost branch!";
        }
        if (result) {
            elem = *result;
            elem.last_area_increase = a;
            bypass = !a.move || (a.use_min_distance && elem.distance_to_top < config.tip_layers);
            if (a.move)
                elem.dont_move_until = 0;
            else
                elem.result_on_layer = ps.result_on_layer;
            elem.can_use_safe_radius = a.type != AT::Fast;
            if (!a.use_min_distance)
                elem.use_min_xy_dist = false;
            if (!a.no_error)
                BOOST_LOG_TRIVIAL(info) << "Trying to keep area by moving faster than intended: Success";
            break;
        }
        if (!a.no_error)
            BOOST_LOG_TRIVIAL(warning) << "Trying to keep area by moving faster than intended: FAILURE! WRONG BRANCHES LIKLY!";
    }

    if (result) {
        const coord_t r = collision_radius(config, elem);
        Polygons influence = safe_union(diff_clipped(grown, volumes.getCollision(r, layer_idx - 1, elem.use_min_xy_dist)),
                                        safe_union(to_plate, to_model));
        record.state = elem;
        record.set_bbox(get_extents(influence));
        record.areas.influence_areas = std::move(influence);
        if (!bypass) {
            if (elem.to_buildplate)
                record.areas.to_bp_areas = std::move(to_plate);
            if (config.rests_on_model)
                record.areas.to_model_areas = std::move(to_model);
        }
    } else {
        parent.state.result_on_layer_reset();
        parent.state.to_model_gracious = false;
        parent.state.growth_failed = true;
    }
}

} // namespace

void increase_areas_one_layer(const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                              std::vector<SupportElementMerging> &records, LayerIndex layer_idx,
                              SupportElements &upper_elements, bool will_merge, const ThrowOnCancel &throw_on_cancel)
{
    tbb::parallel_for(tbb::blocked_range<size_t>(0, records.size(), 1),
                      [&](const tbb::blocked_range<size_t> &range) {
                          for (size_t i = range.begin(); i < range.end(); ++i) {
                              grow_one_record(volumes, config, records[i], layer_idx, upper_elements, will_merge);
                              if (throw_on_cancel)
                                  throw_on_cancel();
                          }
                      },
                      tbb::simple_partitioner());
}

} // namespace Kerfa::TreeSupport3D

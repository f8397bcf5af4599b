// Avoidance, placeable and wall-restriction areas of the model volumes.

#include "core/support/TreeModelVolumes.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/support/TreeModelVolumesParallel.hpp"
#include "core/support/TreeSupport3DReport.hpp"

#include <boost/format.hpp>
#include <boost/log/trivial.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>

namespace Kerfa::TreeSupport3D {

namespace {

void call(const ThrowOnCancel &throw_on_cancel)
{
    if (throw_on_cancel)
        throw_on_cancel();
}

// Nothing is placeable where supports may not rest on the model.
const Polygons &no_polygons()
{
    static const Polygons empty;
    return empty;
}

} // namespace

TreeModelVolumes::RadiusLayerPolygonCache &TreeModelVolumes::avoidance_store(AvoidanceType type, bool to_model) const
{
    switch (type) {
    case AvoidanceType::Slow: return to_model ? m_avoid_model_slow_store : m_avoid_plate_slow_store;
    case AvoidanceType::FastSafe: return to_model ? m_avoid_model_safe_store : m_avoid_plate_safe_store;
    case AvoidanceType::Fast: break;
    }
    return to_model ? m_avoid_model_fast_store : m_avoid_plate_fast_store;
}

const TreeModelVolumes::RadiusLayerPolygonCache &TreeModelVolumes::avoidance_cache(AvoidanceType type, bool to_model) const
{
    return this->avoidance_store(type, to_model);
}

const Polygons &TreeModelVolumes::getAvoidance(coord_t radius, LayerIndex layer_idx, AvoidanceType type, bool to_model,
                                               bool min_xy_dist) const
{
    if (layer_idx == 0)
        return this->getCollision(radius, 0, min_xy_dist);
    const coord_t r = this->getRadiusNextCeil(radius, min_xy_dist);
    if (type == AvoidanceType::FastSafe && r >= m_growth_limit_radius + m_xy_gap_extra)
        type = AvoidanceType::Fast;
    if (auto hit = this->avoidance_store(type, to_model).find_area({ r, layer_idx }))
        return hit->get();
    this->check_layer(layer_idx);
    if (to_model)
        this->report_miss("Had to calculate Avoidance to model at radius ", r, layer_idx,
                          "Not precalculated Avoidance(to model) requested.");
    else
        this->report_miss("Had to calculate Avoidance at radius ", r, layer_idx,
                          "Not precalculated Avoidance(to buildplate) requested.");
    const_cast<TreeModelVolumes *>(this)->calculateAvoidance({ r, layer_idx }, !to_model, to_model);
    return this->getAvoidance(radius, layer_idx, type, to_model, min_xy_dist);
}

void TreeModelVolumes::calculateAvoidance(RadiusLayerKey key, bool to_build_plate, bool to_model)
{
    this->calculateAvoidance(std::vector<RadiusLayerKey>{ key }, to_build_plate, to_model, {});
}

void TreeModelVolumes::calculateAvoidance(const std::vector<RadiusLayerKey> &keys, bool to_build_plate, bool to_model,
                                          ThrowOnCancel throw_on_cancel)
{
    std::vector<AvoidanceTask> tasks;
    tasks.reserve(size_t(int(to_build_plate) + int(to_model)) * keys.size() * 3);
    const coord_t holefree_bound = m_growth_limit_radius + m_xy_gap_extra;
    // Per key: bed Slow, FastSafe, Fast, then model Slow, FastSafe, Fast.
    for (size_t i = 0; i < 6 * keys.size(); ++i) {
        const RadiusLayerKey &key    = keys[i / 6];
        const bool            model  = (i / 3) % 2 == 1;
        const AvoidanceType   type   = AvoidanceType(i % 3);
        const LayerIndex      held   = std::max(0, this->avoidance_store(type, model).highest_layer_held(key.first));
        if (held >= key.second) {
            BOOST_LOG_TRIVIAL(debug) << "Calculation requested for value already calculated?";
            continue;
        }
        if ((model ? to_model : to_build_plate) && (type != AvoidanceType::FastSafe || key.first < holefree_bound))
            tasks.push_back({ type, key.first, key.second, model, held + 1 });
    }
    call(throw_on_cancel);

    tbb::parallel_for(tbb::blocked_range<size_t>(0, tasks.size(), 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t i = range.begin(); i < range.end(); ++i)
            this->run_avoidance_task(tasks[i], throw_on_cancel);
    });
}

void TreeModelVolumes::run_avoidance_task(const AvoidanceTask &task, const ThrowOnCancel &throw_on_cancel) const
{
    const coord_t R = task.radius;
    if (task.to_model)
        this->getPlaceableAreas(R, task.max_required_layer, throw_on_cancel);
    const bool holefree = (task.type == AvoidanceType::Slow || task.type == AvoidanceType::FastSafe) &&
                          R < m_growth_limit_radius + m_xy_gap_extra;

    // The move of one layer is made in steps no longer than the branch is
    // wide, merging the collision after each, so that thin walls are not skipped.
    const float max_move  = float(task.type == AvoidanceType::Slow ? m_layer_move_slow : m_layer_move);
    float       move_step = float(1.9 * double(std::max(R, m_min_xy_gap)));
    int64_t     steps     = 1;
    float       last_step = max_move;
    const int64_t step_int = int64_t(move_step);
    if (step_int > 0) {
        steps     = std::max<int64_t>(1, (int64_t(max_move) + step_int - 1) / step_int);
        last_step = max_move - float(steps - 1) * move_step;
        if (steps > 1 && last_step < float(0.05 / SCALING_FACTOR)) {
            --steps;
            move_step = last_step = max_move / float(steps);
        }
    } else
        move_step = max_move; // one step per layer: the layer's collision is still merged

    Polygons latest = this->getAvoidance(R, task.start_layer - 1, task.type, task.to_model, true);
    std::vector<std::pair<RadiusLayerKey, Polygons>> data;
    data.reserve(size_t(std::max(0, task.max_required_layer - task.start_layer + 1)));
    for (LayerIndex layer = task.start_layer; layer <= task.max_required_layer; ++layer) {
        const Polygons &collision = holefree ? this->getCollisionHolefree(R, layer) : this->getCollision(R, layer, true);
        for (int64_t s = 1; s <= steps; ++s) {
            const float step = s == steps ? last_step : move_step;
            latest = union_(collision, offset(latest, -step, ClipperLib::jtRound, double(m_finest_resolution)));
        }
        if (task.to_model)
            latest = diff(latest, this->getPlaceableAreas(R, layer, throw_on_cancel));
        latest = polygons_simplify(latest, double(m_finest_resolution), false);
        data.emplace_back(RadiusLayerKey(R, layer), latest);
        call(throw_on_cancel);
    }
    this->avoidance_store(task.type, task.to_model).insert(std::move(data));
}

const Polygons &TreeModelVolumes::getPlaceableAreas(coord_t radius, LayerIndex layer_idx,
                                                    ThrowOnCancel throw_on_cancel) const
{
    const coord_t r = this->ceilRadius(radius);
    if (auto hit = m_placeable_store.find_area({ r, layer_idx }))
        return hit->get();
    this->check_layer(layer_idx);
    this->report_miss("Had to calculate Placeable Areas at radius ", r, layer_idx,
                      (boost::format("Not precalculated Placeable areas requested, radius %1%, layer %2%") % r % layer_idx)
                          .str());
    if (r == 0) {
        // The placeable areas of radius 0 come with the collision of radius 0.
        this->getCollision(0, layer_idx, true);
        if (auto hit = m_placeable_store.find_area({ 0, layer_idx }))
            return hit->get();
        return no_polygons();
    }
    const_cast<TreeModelVolumes *>(this)->calculatePlaceables(r, layer_idx, throw_on_cancel);
    return this->getPlaceableAreas(radius, layer_idx, throw_on_cancel);
}

void TreeModelVolumes::calculatePlaceables(const std::vector<RadiusLayerKey> &keys, ThrowOnCancel throw_on_cancel)
{
    tbb::parallel_for(tbb::blocked_range<size_t>(0, keys.size(), 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t i = range.begin(); i < range.end(); ++i)
            this->calculatePlaceables(keys[i].first, keys[i].second, ThrowOnCancel(throw_on_cancel));
    });
}

void TreeModelVolumes::calculatePlaceables(coord_t radius, LayerIndex max_required_layer, ThrowOnCancel throw_on_cancel)
{
    const LayerIndex start = m_placeable_store.highest_layer_held(radius) + 1;
    if (start > max_required_layer) {
        BOOST_LOG_TRIVIAL(debug) << "Requested calculation for value already calculated ?";
        return;
    }
    // Layer 0 stays empty: nothing above radius 0 is placeable on the bed layer.
    std::vector<Polygons> data(size_t(max_required_layer - start + 1));
    const float shrink = -float(radius + m_min_xy_gap + m_xy_gap_extra);
    if (!parallel_for_all(std::max(1, start), max_required_layer + 1, [&](LayerIndex layer) {
            data[size_t(layer - start)] = offset(union_ex(this->getPlaceableAreas(0, layer, throw_on_cancel)), shrink,
                                                 ClipperLib::jtMiter, 1.2);
            call(throw_on_cancel);
        }))
        return;
    m_placeable_store.insert(std::move(data), start, radius);
}

const Polygons &TreeModelVolumes::getWallRestriction(coord_t radius, LayerIndex layer_idx, bool min_xy_dist) const
{
    if (layer_idx == 0)
        return this->getCollision(radius, 0, min_xy_dist);
    const coord_t r   = this->ceilRadius(radius);
    const bool    min = min_xy_dist && m_xy_gap_extra > 0;
    if (auto hit = (min ? m_wall_store_min_gap : m_wall_store).find_area({ r, layer_idx }))
        return hit->get();
    this->check_layer(layer_idx);
    this->report_miss("Had to calculate Wall restricions at radius ", r, layer_idx,
                      min ? "Not precalculated Wall restriction of minimum xy distance requested )."
                          : "Not precalculated Wall restriction requested ).");
    const_cast<TreeModelVolumes *>(this)->calculateWallRestrictions({ r, layer_idx });
    return this->getWallRestriction(radius, layer_idx, min);
}

void TreeModelVolumes::calculateWallRestrictions(RadiusLayerKey key)
{
    this->calculateWallRestrictions(std::vector<RadiusLayerKey>{ key }, {});
}

void TreeModelVolumes::calculateWallRestrictions(const std::vector<RadiusLayerKey> &keys, ThrowOnCancel throw_on_cancel)
{
    tbb::parallel_for(tbb::blocked_range<size_t>(0, keys.size(), 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t i = range.begin(); i < range.end(); ++i) {
            const coord_t    R      = keys[i].first;
            const LayerIndex max    = keys[i].second;
            const LayerIndex bottom = std::max(1, m_wall_store.highest_layer_held(R));
            if (bottom > max)
                continue;
            std::vector<Polygons> data(size_t(max - bottom + 1));
            std::vector<Polygons> data_min(m_xy_gap_extra > 0 ? data.size() : 0);
            if (!parallel_for_all(bottom, max + 1, [&](LayerIndex layer) {
                    const Polygons &below = this->getCollision(R, layer - 1, true);
                    data[size_t(layer - bottom)] = polygons_simplify(
                        intersection(this->getCollision(0, layer, false), below), double(m_finest_resolution), false);
                    if (!data_min.empty())
                        data_min[size_t(layer - bottom)] = polygons_simplify(
                            intersection(this->getCollision(0, layer, true), below), double(m_finest_resolution), false);
                    call(throw_on_cancel);
                }))
                continue;
            m_wall_store.insert(std::move(data), bottom, R);
            if (!data_min.empty())
                m_wall_store_min_gap.insert(std::move(data_min), bottom, R);
        }
    });
}

} // namespace Kerfa::TreeSupport3D

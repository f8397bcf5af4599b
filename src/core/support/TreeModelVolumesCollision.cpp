// Collision and hole-free collision of the model volumes, and the placeable
// areas of radius 0 that fall out of the collision of radius 0.

#include "core/support/TreeModelVolumes.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/support/TreeModelVolumesParallel.hpp"
#include "core/support/TreeSupport3DReport.hpp"

#include <boost/log/trivial.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <numeric>

namespace Kerfa::TreeSupport3D {

namespace {

void call(const ThrowOnCancel &throw_on_cancel)
{
    if (throw_on_cancel)
        throw_on_cancel();
}

Polygons grow_outline(const Polygons &outline, coord_t delta)
{
    const ExPolygons islands = union_ex(outline);
    return delta == 0 ? to_polygons(islands) : offset(islands, float(delta), ClipperLib::jtMiter, 1.2);
}

} // namespace

void TreeModelVolumes::check_layer(LayerIndex layer_idx) const
{
    if (layer_idx < 0 || size_t(layer_idx) >= this->layer_count())
        throw OutOfRange("Tree support: layer " + std::to_string(layer_idx) + " outside of the object's " +
                         std::to_string(this->layer_count()) + " layers");
}

const Polygons &TreeModelVolumes::getCollision(coord_t radius, LayerIndex layer_idx, bool min_xy_dist) const
{
    const coord_t r = this->getRadiusNextCeil(radius, min_xy_dist);
    if (auto hit = m_collision_store.find_area({ r, layer_idx }))
        return hit->get();
    this->check_layer(layer_idx);
    this->report_miss("Had to calculate collision at radius ", r, layer_idx, "Not precalculated Collision requested.");
    const_cast<TreeModelVolumes *>(this)->calculateCollision(r, layer_idx, {});
    return this->getCollision(radius, layer_idx, min_xy_dist);
}

const Polygons &TreeModelVolumes::getCollisionHolefree(coord_t radius, LayerIndex layer_idx) const
{
    if (auto hit = m_closed_collision_store.find_area({ radius, layer_idx }))
        return hit->get();
    this->check_layer(layer_idx);
    this->report_miss("Had to calculate collision holefree at radius ", radius, layer_idx,
                      "Not precalculated Holefree Collision requested.");
    const_cast<TreeModelVolumes *>(this)->calculateCollisionHolefree({ radius, layer_idx });
    return this->getCollisionHolefree(radius, layer_idx);
}

void TreeModelVolumes::calculateCollision(const std::vector<RadiusLayerKey> &keys, ThrowOnCancel throw_on_cancel)
{
    tbb::parallel_for(tbb::blocked_range<size_t>(0, keys.size(), 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t i = range.begin(); i < range.end(); ++i)
            this->calculateCollision(keys[i].first, keys[i].second, ThrowOnCancel(throw_on_cancel));
    });
}

void TreeModelVolumes::calculateCollision(coord_t radius, LayerIndex max_layer_idx, ThrowOnCancel throw_on_cancel)
{
    // Entries with the fewest layer outlines first, so that the last one
    // (the active object) finishes every layer.
    std::vector<size_t> order(m_outline_sets.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        return m_outline_sets[a].second.size() < m_outline_sets[b].second.size();
    });

    const LayerIndex start = std::max(0, m_collision_store.highest_layer_held(radius) + 1);
    const LayerIndex end   = std::min(max_layer_idx + 1, LayerIndex(this->layer_count()));
    if (start >= end)
        return;
    LayerPolygonCache  collisions(start, end);
    const bool         with_placeable = radius == 0 && m_model_landing;
    LayerPolygonCache  placeables(start, end);

    for (size_t order_idx = 0; order_idx < order.size(); ++order_idx) {
        const size_t outline_idx = order[order_idx];
        const bool   last        = order_idx + 1 == order.size();
        const TreeSupportMeshGroupSettings &settings = m_outline_sets[outline_idx].first;
        const std::vector<Polygons>        &outlines = m_outline_sets[outline_idx].second;
        if (outlines.empty())
            continue;
        const LayerIndex n = LayerIndex(outlines.size());
        const int z_top    = settings.layer_height > 0
            ? int(std::lround(double(settings.support_top_distance) / double(settings.layer_height))) : 0;
        const int z_bottom = settings.layer_height > 0
            ? int(std::lround(double(settings.support_bottom_distance) / double(settings.layer_height))) : 0;
        const coord_t xy = outline_idx == m_active_outline ? m_min_xy_gap : settings.support_xy_distance;

        // Each outline is grown once and read by the layers that look at it from above.
        const LayerIndex grown_begin = std::max(start - z_bottom, 0);
        const LayerIndex grown_end   = std::min(end, n);
        std::vector<Polygons> grown(size_t(std::max(0, grown_end - grown_begin)));
        if (!parallel_for_all(grown_begin, grown_end, [&](LayerIndex l) {
                grown[size_t(l - grown_begin)] = grow_outline(outlines[size_t(l)], radius + xy);
                call(throw_on_cancel);
            }))
            return;
        auto grown_at = [&](LayerIndex l) -> const Polygons * {
            return l >= grown_begin && l < grown_end ? &grown[size_t(l - grown_begin)] : nullptr;
        };

        if (!parallel_for_all(start, std::min(end, n), [&](LayerIndex l) {
                Polygons collision;
                for (int i = -z_bottom; i <= 0; ++i)
                    if (const Polygons *g = grown_at(l + i))
                        polygons_append(collision, *g);
                // The xy distance shrinks layer by layer towards the object above.
                for (int k = 1; k <= z_top; ++k) {
                    if (l + k >= n)
                        break;
                    const double  c = z_top == 1 ? 0.5 : 0.;
                    const coord_t d = coord_t(double(xy) - (double(k) - c) * double(xy) / double(z_top));
                    polygons_append(collision, grow_outline(outlines[size_t(l + k)], radius + d));
                }
                if (last) {
                    if (size_t(l) < m_blocker_areas.size())
                        polygons_append(collision, grow_outline(m_blocker_areas[size_t(l)], radius));
                    polygons_append(collision, std::move(collisions[l]));
                    collisions[l] = polygons_simplify(union_(collision), double(m_finest_resolution), false);
                } else
                    polygons_append(collisions[l], union_(collision));
                call(throw_on_cancel);
            }))
            return;

        const LayerIndex placeable_begin = std::max(start, z_bottom + 1);
        if (with_placeable && !parallel_for_all(placeable_begin, std::min(end, n), [&](LayerIndex l) {
                    const LayerIndex below    = l - z_bottom - 1;
                    const Polygons   standing = offset(outlines[size_t(below)], float(xy), ClipperLib::jtMiter, 3.);
                    Polygons blocked = *grown_at(l);
                    if (size_t(below) < m_blocker_areas.size())
                        blocked = union_(blocked, m_blocker_areas[size_t(below)]);
                    Polygons placeable = diff(standing, blocked);
                    if (last) {
                        polygons_append(placeable, std::move(placeables[l]));
                        placeables[l] = polygons_simplify(union_(placeable), double(m_finest_resolution), false);
                    } else
                        polygons_append(placeables[l], std::move(placeable));
                    call(throw_on_cancel);
                }))
            return;
    }

    call(throw_on_cancel);
    m_collision_store.insert(std::move(collisions), radius);
    if (with_placeable)
        m_placeable_store.insert(std::move(placeables), 0);
}

void TreeModelVolumes::calculateCollisionHolefree(const std::vector<RadiusLayerKey> &keys, ThrowOnCancel throw_on_cancel)
{
    LayerIndex max_layer = 0;
    for (const RadiusLayerKey &key : keys)
        max_layer = std::max(max_layer, key.second);
    if (keys.empty())
        return;
    // A branch of the growth-limit radius cannot enter what this closes.
    const coord_t big_radius = this->getRadiusNextCeil(m_growth_limit_radius, false);

    tbb::parallel_for(tbb::blocked_range<LayerIndex>(0, max_layer + 1, std::max<size_t>(1, keys.size())),
                      [&](const tbb::blocked_range<LayerIndex> &range) {
        std::vector<std::pair<RadiusLayerKey, Polygons>> data;
        data.reserve(range.size() * keys.size());
        for (LayerIndex l = range.begin(); l < range.end(); ++l)
            for (const RadiusLayerKey &key : keys) {
                if (l > key.second)
                    continue;
                const Polygons &area = this->getCollision(m_growth_limit_radius, l, false);
                data.emplace_back(RadiusLayerKey(key.first, l),
                                  polygons_simplify(offset(union_ex(area), float(key.first - big_radius + 5),
                                                           ClipperLib::jtRound, double(m_finest_resolution)),
                                                    double(m_finest_resolution), false));
                call(throw_on_cancel);
            }
        m_closed_collision_store.insert(std::move(data));
    });
}

void TreeModelVolumes::calculateCollisionHolefree(RadiusLayerKey key)
{
    this->calculateCollisionHolefree(std::vector<RadiusLayerKey>{ key }, {});
}

} // namespace Kerfa::TreeSupport3D

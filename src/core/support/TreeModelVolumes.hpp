#pragma once
// Where an organic tree-support branch of a given radius may stand on each
// layer of one print object: collision, hole-free collision, avoidance
// towards the bed and the model, placeable and wall-restriction areas.
// Lengths are scaled; every answer is a polygon list cached per rounded
// radius and layer index (raft layers first).
//
// Thread safety: the getters may be called from many threads at once. Each
// cache has its own mutex, held only for one lookup, scan or insert; areas
// are computed without locks. Two threads missing the same entry both
// compute it and the first insert wins (both results are equal). Returned
// references stay valid until the cache is cleared: entries live in map
// nodes and are never replaced. The clear operations take no lock and must
// run while nothing else uses the volumes.

#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/support/TreeSupport3DElements.hpp"
#include "core/support/TreeSupport3DSettings.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Kerfa {

class BuildVolume;
class PrintObject;

namespace TreeSupport3D {

using LayerIndex     = int32_t;
using RadiusLayerKey = std::pair<coord_t, LayerIndex>; // (radius, layer index)
// Throws CanceledException once the print is cancelled; may be empty.
using ThrowOnCancel = std::function<void()>;

class TreeModelVolumes
{
public:
    using AvoidanceType = TreeSupport3D::AvoidanceType;

    // One radius' results for the layers [begin, end), waiting to be inserted.
    struct LayerPolygonCache
    {
        LayerPolygonCache(LayerIndex begin, LayerIndex end)
            : begin(begin), end(end), data(size_t(std::max(0, end - begin)))
        {}
        Polygons &operator[](LayerIndex layer) { return data[size_t(layer - begin)]; }
        LayerIndex            begin;
        LayerIndex            end;
        std::vector<Polygons> data;
    };

    // Per layer index an ordered map from radius to area, behind one mutex.
    class RadiusLayerPolygonCache
    {
    public:
        using AreaRef = std::reference_wrapper<const Polygons>;

        std::optional<AreaRef> find_area(const RadiusLayerKey &key) const;
        // Highest layer above 0 that holds `radius`, -1 when none does.
        LayerIndex highest_layer_held(coord_t radius) const;
        // The inserts never replace an entry already held.
        void insert(LayerPolygonCache &&in, coord_t radius);
        void insert(std::vector<Polygons> &&in, LayerIndex first_layer, coord_t radius);
        void insert(std::vector<std::pair<RadiusLayerKey, Polygons>> &&in);
        // The entry at the key's radius, else the one with the largest radius below it.
        std::optional<std::pair<coord_t, AreaRef>> get_lower_bound_area(const RadiusLayerKey &key) const;
        // Every entry as (radius, layer, area), by layer then radius. No lock.
        std::vector<std::tuple<coord_t, LayerIndex, const Polygons *>> sorted() const;
        // Keeps the smallest-radius entry of every layer. No lock.
        void clear_all_but_radius0();
        // Empties every layer. No lock.
        void clear() { m_data.clear(); }
        size_t layer_count() const;
        size_t entry_count() const;

    private:
        using LayerData = std::map<coord_t, Polygons>;
        // Caller holds m_mutex.
        void allocate_layers(size_t count);

        std::vector<LayerData> m_data;
        mutable std::mutex     m_mutex;
    };

    // `layer_move` and `layer_move_slow` are the largest sideways moves per
    // layer (scaled). `object_index` and `extra_excluded_areas` are accepted
    // for the caller's convenience and change no result.
    TreeModelVolumes(const PrintObject &print_object, const BuildVolume &build_volume, coord_t layer_move,
                     coord_t layer_move_slow, size_t object_index, const std::vector<Polygons> &extra_excluded_areas);
    TreeModelVolumes(const TreeModelVolumes &) = delete;
    TreeModelVolumes &operator=(const TreeModelVolumes &) = delete;

    // Fills every cache the branch growth will read, up to `max_layer`
    // (0 or more, below layer_count()), in parallel. Call once, before the
    // getters are used from parallel code.
    void precalculate(const PrintObject &print_object, coord_t max_layer, ThrowOnCancel throw_on_cancel);

    // Rounds a radius up to the next radius step.
    coord_t ceilRadius(coord_t radius) const;
    // Radius under which a request is cached.
    coord_t getRadiusNextCeil(coord_t radius, bool min_xy_dist) const;
    // The regular xy distance minus the minimum one.
    coord_t xy_distance_delta() const { return m_xy_gap_extra; }

    // Centres where a branch of `radius` would touch the object on the layer.
    const Polygons &getCollision(coord_t radius, LayerIndex layer_idx, bool min_xy_dist) const;
    // The collision without holes narrower than the growth-limit radius;
    // `radius` must already be rounded.
    const Polygons &getCollisionHolefree(coord_t radius, LayerIndex layer_idx) const;
    // The cached collision with the largest radius not above `max_radius`.
    std::optional<std::pair<coord_t, std::reference_wrapper<const Polygons>>>
    get_collision_lower_bound_area(LayerIndex layer_idx, coord_t max_radius) const;
    // Centres from which a branch cannot reach the bed (or the model).
    const Polygons &getAvoidance(coord_t radius, LayerIndex layer_idx, AvoidanceType type, bool to_model,
                                 bool min_xy_dist) const;
    // Centres where a branch may rest on the model.
    const Polygons &getPlaceableAreas(coord_t radius, LayerIndex layer_idx, ThrowOnCancel throw_on_cancel) const;
    // Blocked at radius 0 on the layer and at `radius` on the layer below.
    const Polygons &getWallRestriction(coord_t radius, LayerIndex layer_idx, bool min_xy_dist) const;

    void calculateCollision(const std::vector<RadiusLayerKey> &keys, ThrowOnCancel throw_on_cancel);
    void calculateCollision(coord_t radius, LayerIndex max_layer_idx, ThrowOnCancel throw_on_cancel);
    void calculateCollisionHolefree(const std::vector<RadiusLayerKey> &keys, ThrowOnCancel throw_on_cancel);
    void calculateCollisionHolefree(RadiusLayerKey key);
    void calculateAvoidance(const std::vector<RadiusLayerKey> &keys, bool to_build_plate, bool to_model,
                            ThrowOnCancel throw_on_cancel);
    void calculateAvoidance(RadiusLayerKey key, bool to_build_plate, bool to_model);
    void calculatePlaceables(const std::vector<RadiusLayerKey> &keys, ThrowOnCancel throw_on_cancel);
    void calculatePlaceables(coord_t radius, LayerIndex max_required_layer, ThrowOnCancel throw_on_cancel);
    void calculateWallRestrictions(const std::vector<RadiusLayerKey> &keys, ThrowOnCancel throw_on_cancel);
    void calculateWallRestrictions(RadiusLayerKey key);

    // Empties every cache but the collision and the smallest-radius
    // placeable areas. No lock: only while nothing else uses the volumes.
    void clear_all_but_object_collision();

    const Polygon &bed_outline() const { return m_bed_outline; }
    // Raft layers plus object layers.
    size_t layer_count() const { return m_outline_sets.front().second.size(); }
    bool   model_landing() const { return m_model_landing; }
    // Getter misses answered by computing after precalculate() started.
    size_t misses_after_precalculate() const { return m_misses.load(); }
    // The caches, for diagnostics and tests.
    const RadiusLayerPolygonCache &collision_cache() const { return m_collision_store; }
    const RadiusLayerPolygonCache &holefree_cache() const { return m_closed_collision_store; }
    const RadiusLayerPolygonCache &avoidance_cache(AvoidanceType type, bool to_model) const;
    const RadiusLayerPolygonCache &placeable_cache() const { return m_placeable_store; }
    const RadiusLayerPolygonCache &wall_cache(bool min_xy_dist) const
    {
        return min_xy_dist ? m_wall_store_min_gap : m_wall_store;
    }

private:
    struct AvoidanceTask
    {
        AvoidanceType type;
        coord_t       radius;
        LayerIndex    max_required_layer;
        bool          to_model;
        LayerIndex    start_layer;
    };

    // Throws OutOfRange for a layer the object does not have.
    void check_layer(LayerIndex layer_idx) const;
    RadiusLayerPolygonCache &avoidance_store(AvoidanceType type, bool to_model) const;
    void run_avoidance_task(const AvoidanceTask &task, const ThrowOnCancel &throw_on_cancel) const;
    // Counts and reports a getter miss once precalculate() has started.
    void report_miss(const char *lead, coord_t radius, LayerIndex layer_idx, const std::string &message) const;

    Polygon m_bed_outline;
    coord_t m_layer_move { 0 };
    coord_t m_layer_move_slow { 0 };
    coord_t m_finest_resolution { std::numeric_limits<coord_t>::max() };
    bool    m_bulk_filled { false };
    size_t  m_active_outline { 0 };
    coord_t m_min_xy_gap { 0 };
    coord_t m_xy_gap_extra { 0 };
    bool    m_model_landing { false };
    coord_t m_growth_limit_radius { 0 };
    std::vector<std::pair<TreeSupportMeshGroupSettings, std::vector<Polygons>>> m_outline_sets;
    std::vector<Polygons> m_blocker_areas;
    std::vector<coord_t>  m_skipped_radii; // ascending
    coord_t               m_tip_radius { 0 };
    std::vector<double>   m_raft_heights;

    // The getters are const and fill these on a miss.
    mutable RadiusLayerPolygonCache m_collision_store;
    mutable RadiusLayerPolygonCache m_closed_collision_store;
    mutable RadiusLayerPolygonCache m_avoid_plate_fast_store;
    mutable RadiusLayerPolygonCache m_avoid_plate_slow_store;
    mutable RadiusLayerPolygonCache m_avoid_model_fast_store;
    mutable RadiusLayerPolygonCache m_avoid_model_slow_store;
    mutable RadiusLayerPolygonCache m_placeable_store;
    mutable RadiusLayerPolygonCache m_avoid_plate_safe_store;
    mutable RadiusLayerPolygonCache m_avoid_model_safe_store;
    mutable RadiusLayerPolygonCache m_wall_store;
    mutable RadiusLayerPolygonCache m_wall_store_min_gap;

    mutable std::atomic<size_t> m_misses { 0 };
};

} // namespace TreeSupport3D
} // namespace Kerfa

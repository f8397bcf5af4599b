// The model volumes: construction, the caches, radius rounding and the bulk
// precalculation. Collision and avoidance are in their own files.

#include "core/support/TreeModelVolumes.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/BuildVolume.hpp"
#include "core/print/Layer.hpp"
#include "core/print/PrintObject.hpp"
#include "core/support/TreeSupport3DReport.hpp"

#include <boost/log/trivial.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <bit>
#include <chrono>
#include <type_traits>

namespace Kerfa::TreeSupport3D {

// References into the maps survive the layer vector growing only if the maps
// are moved, never copied, when it reallocates.
static_assert(std::is_nothrow_move_constructible_v<std::map<coord_t, Polygons>>);

// ---- RadiusLayerPolygonCache --------------------------------------------------

void TreeModelVolumes::RadiusLayerPolygonCache::allocate_layers(size_t count)
{
    if (count > m_data.capacity())
        m_data.reserve(std::bit_ceil(count));
    if (count > m_data.size())
        m_data.resize(count);
}

std::optional<TreeModelVolumes::RadiusLayerPolygonCache::AreaRef>
TreeModelVolumes::RadiusLayerPolygonCache::find_area(const RadiusLayerKey &key) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (key.second < 0 || size_t(key.second) >= m_data.size())
        return {};
    const LayerData &layer = m_data[size_t(key.second)];
    auto it = layer.find(key.first);
    if (it == layer.end())
        return {};
    return std::cref(it->second);
}

LayerIndex TreeModelVolumes::RadiusLayerPolygonCache::highest_layer_held(coord_t radius) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (size_t layer = m_data.size(); layer > 1; --layer)
        if (m_data[layer - 1].count(radius))
            return LayerIndex(layer - 1);
    return -1;
}

void TreeModelVolumes::RadiusLayerPolygonCache::insert(LayerPolygonCache &&in, coord_t radius)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (in.end <= in.begin)
        return;
    this->allocate_layers(size_t(in.end));
    for (LayerIndex layer = in.begin; layer < in.end; ++layer)
        m_data[size_t(layer)].emplace(radius, std::move(in[layer]));
}

void TreeModelVolumes::RadiusLayerPolygonCache::insert(std::vector<Polygons> &&in, LayerIndex first_layer, coord_t radius)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (in.empty())
        return;
    this->allocate_layers(size_t(first_layer) + in.size());
    for (size_t i = 0; i < in.size(); ++i)
        m_data[size_t(first_layer) + i].emplace(radius, std::move(in[i]));
}

void TreeModelVolumes::RadiusLayerPolygonCache::insert(std::vector<std::pair<RadiusLayerKey, Polygons>> &&in)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (auto &[key, polygons] : in) {
        this->allocate_layers(size_t(key.second) + 1);
        m_data[size_t(key.second)].emplace(key.first, std::move(polygons));
    }
}

std::optional<std::pair<coord_t, TreeModelVolumes::RadiusLayerPolygonCache::AreaRef>>
TreeModelVolumes::RadiusLayerPolygonCache::get_lower_bound_area(const RadiusLayerKey &key) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (key.second < 0 || size_t(key.second) >= m_data.size())
        return {};
    const LayerData &layer = m_data[size_t(key.second)];
    if (layer.empty())
        return {};
    // The first entry above the radius; the one before it is the answer.
    auto it = layer.upper_bound(key.first);
    if (it == layer.begin())
        return {};
    --it;
    return std::make_pair(it->first, std::cref(it->second));
}

std::vector<std::tuple<coord_t, LayerIndex, const Polygons *>> TreeModelVolumes::RadiusLayerPolygonCache::sorted() const
{
    std::vector<std::tuple<coord_t, LayerIndex, const Polygons *>> out;
    for (size_t layer = 0; layer < m_data.size(); ++layer)
        for (const auto &[radius, polygons] : m_data[layer])
            out.emplace_back(radius, LayerIndex(layer), &polygons);
    return out;
}

void TreeModelVolumes::RadiusLayerPolygonCache::clear_all_but_radius0()
{
    for (LayerData &layer : m_data)
        if (layer.size() > 1)
            layer.erase(std::next(layer.begin()), layer.end());
}

size_t TreeModelVolumes::RadiusLayerPolygonCache::layer_count() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_data.size();
}

size_t TreeModelVolumes::RadiusLayerPolygonCache::entry_count() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    size_t n = 0;
    for (const LayerData &layer : m_data)
        n += layer.size();
    return n;
}

// ---- TreeModelVolumes ---------------------------------------------------------

TreeModelVolumes::TreeModelVolumes(const PrintObject &print_object, const BuildVolume &build_volume, coord_t layer_move,
                                   coord_t layer_move_slow, size_t /*object_index*/,
                                   const std::vector<Polygons> & /*extra_excluded_areas*/)
    : m_bed_outline(build_volume.polygon())
    , m_layer_move(std::max<coord_t>(layer_move, 2) - 2)
    , m_layer_move_slow(std::max<coord_t>(layer_move_slow, 2) - 2)
{
    if (print_object.model_object() != nullptr)
        m_blocker_areas = print_object.slice_support_volumes(ModelVolumeType::SupportBlocker);

    const TreeSupportMeshGroupSettings mesh_settings(print_object);
    const TreeSupportSettings          config(mesh_settings, print_object.slicing_parameters());
    m_min_xy_gap          = config.xy_min_distance;
    m_xy_gap_extra        = std::max<coord_t>(0, config.xy_distance - config.xy_min_distance);
    m_growth_limit_radius = config.grow_radius_until_radius;
    m_tip_radius          = config.get_radius(0);
    m_raft_heights        = config.raft_z;

    m_active_outline = 0;
    const size_t raft_count = m_raft_heights.size();
    const size_t n          = raft_count + print_object.layer_count();
    m_outline_sets.emplace_back(mesh_settings, std::vector<Polygons>(n));
    std::vector<Polygons> &outlines = m_outline_sets.back().second;
    if (raft_count < n)
        tbb::parallel_for(tbb::blocked_range<size_t>(raft_count, n, 1), [&](const tbb::blocked_range<size_t> &range) {
            for (size_t l = range.begin(); l < range.end(); ++l)
                outlines[l] = polygons_simplify(to_polygons(print_object.get_layer(l - raft_count)->sliced_polygons),
                                                double(mesh_settings.resolution), false);
        });

    m_model_landing     = false;
    m_finest_resolution = std::numeric_limits<coord_t>::max();
    for (const auto &entry : m_outline_sets) {
        m_model_landing |= !entry.first.support_buildplate_only;
        m_finest_resolution = std::min(m_finest_resolution, entry.first.resolution);
    }
}

coord_t TreeModelVolumes::ceilRadius(coord_t radius) const
{
    if (radius == 0)
        return 0;
    if (radius <= m_tip_radius)
        return m_tip_radius;
    auto ignorable = [this](coord_t r) { return std::binary_search(m_skipped_radii.begin(), m_skipped_radii.end(), r); };

    const coord_t T = coord_t(1.5 / SCALING_FACTOR);
    const coord_t R = coord_t(0.5 / SCALING_FACTOR);
    const coord_t d = T - m_tip_radius;
    coord_t candidate;
    if (d > R) {
        const int32_t n = int32_t((d + T - 1) / T);
        const int32_t s = int32_t(d / n);
        candidate       = m_tip_radius + s;
        for (int32_t i = 0; i < n; ++i) {
            if (candidate >= radius && !ignorable(candidate))
                return candidate;
            candidate += s;
        }
    } else
        candidate = m_tip_radius + R;
    while (candidate < radius || ignorable(candidate))
        candidate = coord_t(double(candidate) * 1.5);
    return candidate;
}

coord_t TreeModelVolumes::getRadiusNextCeil(coord_t radius, bool min_xy_dist) const
{
    if (min_xy_dist)
        return this->ceilRadius(radius);
    return radius > 0 ? this->ceilRadius(radius + m_xy_gap_extra) : m_xy_gap_extra;
}

std::optional<std::pair<coord_t, std::reference_wrapper<const Polygons>>>
TreeModelVolumes::get_collision_lower_bound_area(LayerIndex layer_idx, coord_t max_radius) const
{
    return m_collision_store.get_lower_bound_area({ max_radius, layer_idx });
}

void TreeModelVolumes::report_miss(const char *lead, coord_t radius, LayerIndex layer_idx, const std::string &message) const
{
    if (!m_bulk_filled)
        return;
    ++m_misses;
    BOOST_LOG_TRIVIAL(debug) << lead << radius << " and layer " << layer_idx
                             << ", but precalculate was called. Performance may suffer!";
    tree_support_error_report(message, false);
}

void TreeModelVolumes::clear_all_but_object_collision()
{
    m_closed_collision_store.clear();
    m_avoid_plate_fast_store.clear();
    m_avoid_plate_slow_store.clear();
    m_avoid_model_fast_store.clear();
    m_avoid_model_slow_store.clear();
    m_avoid_plate_safe_store.clear();
    m_avoid_model_safe_store.clear();
    m_wall_store.clear();
    m_wall_store_min_gap.clear();
    m_placeable_store.clear_all_but_radius0();
}

// ---- Precalculation -----------------------------------------------------------

void TreeModelVolumes::precalculate(const PrintObject &print_object, coord_t max_layer, ThrowOnCancel throw_on_cancel)
{
    using Clock = std::chrono::steady_clock;
    const auto t_start = Clock::now();
    m_bulk_filled      = true;
    auto cancel_check  = [&throw_on_cancel]() {
        if (throw_on_cancel)
            throw_on_cancel();
    };
    max_layer = std::clamp<coord_t>(max_layer, 0, coord_t(std::max<size_t>(this->layer_count(), 1) - 1));

    const TreeSupportSettings config(m_outline_sets[m_active_outline].first, print_object.slicing_parameters());
    auto widened = [&config](coord_t layer) -> coord_t {
        const coord_t w = coord_t(config.base_radius_start_layer) - layer;
        return w >= 1 ? coord_t(double(config.branch_radius) + double(w) * config.base_radius_increase_per_layer) : 0;
    };

    std::vector<coord_t> tip_radii;
    for (size_t d = 0; d <= config.tip_layers; ++d) {
        tip_radii.push_back(this->ceilRadius(config.get_radius(d)));
        tip_radii.push_back(this->ceilRadius(config.get_radius(d) + m_xy_gap_extra));
    }
    std::sort(tip_radii.begin(), tip_radii.end());
    tip_radii.erase(std::unique(tip_radii.begin(), tip_radii.end()), tip_radii.end());

    // Steps between tip radii that no tip layer reaches are never computed.
    for (coord_t r = m_tip_radius; r <= config.branch_radius; r = this->ceilRadius(r + 1))
        if (!std::binary_search(tip_radii.begin(), tip_radii.end(), r))
            m_skipped_radii.push_back(r);
    cancel_check();

    // From the top down, each radius keeps the highest layer a branch can have it on.
    std::map<coord_t, LayerIndex> radius_until_layer;
    for (coord_t d = 0; d <= max_layer; ++d) {
        const LayerIndex l = LayerIndex(max_layer - d);
        const coord_t    r = config.get_radius(size_t(d));
        radius_until_layer.emplace(this->ceilRadius(r + m_xy_gap_extra), l);
        radius_until_layer.emplace(this->ceilRadius(r), l);
        radius_until_layer.emplace(this->ceilRadius(widened(l) + m_xy_gap_extra), l);
    }
    cancel_check();

    const std::vector<RadiusLayerKey> avoidance_keys(radius_until_layer.begin(), radius_until_layer.end());
    const coord_t holefree_bound = m_growth_limit_radius + m_xy_gap_extra;
    radius_until_layer[this->ceilRadius(holefree_bound)] = LayerIndex(max_layer);
    radius_until_layer[0]                                = LayerIndex(max_layer);
    if (m_xy_gap_extra != 0)
        radius_until_layer[m_xy_gap_extra] = LayerIndex(max_layer);
    const std::vector<RadiusLayerKey> collision_keys(radius_until_layer.begin(), radius_until_layer.end());

    this->calculateCollision(collision_keys, throw_on_cancel);
    std::vector<RadiusLayerKey> holefree_keys;
    for (const RadiusLayerKey &key : avoidance_keys)
        if (key.first < holefree_bound)
            holefree_keys.push_back(key);
    this->calculateCollisionHolefree(holefree_keys, throw_on_cancel);
    if (m_model_landing)
        this->calculatePlaceables(avoidance_keys, throw_on_cancel);
    const auto t_collision = Clock::now();

    tbb::task_group group;
    group.run([this, keys = avoidance_keys, cancel = throw_on_cancel]() {
        this->calculateAvoidance(keys, true, m_model_landing, cancel);
    });
    group.run([this, keys = avoidance_keys, cancel = throw_on_cancel]() { this->calculateWallRestrictions(keys, cancel); });
    group.wait();
    const auto t_end = Clock::now();

    auto ms = [](Clock::duration d) {
        return double(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) * 0.001;
    };
    BOOST_LOG_TRIVIAL(info) << "Precalculating collision took" << ms(t_collision - t_start)
                            << " ms. Precalculating avoidance took " << ms(t_end - t_collision) << " ms.";
}

} // namespace Kerfa::TreeSupport3D

// Merging the influence areas of organic tree-support branches on one layer:
// two branches whose areas overlap enough become one branch carrying both.
// Records are ordered spatially, merged within small buckets, then bucket
// pairs are merged until one bucket is left.

#include "core/support/TreeSupport3DGrowth.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/support/TreeSupport3DSafeOffset.hpp"

#include <boost/log/trivial.hpp>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include <algorithm>
#include <cstdlib>

namespace Kerfa::TreeSupport3D {

namespace {

constexpr coord_t scaled_mm(double v) { return coord_t(v / SCALING_FACTOR); }

// Bucket sizes are chosen as if this many threads ran, whatever the machine
// has: the merge order, and so the supports, must not depend on it.
constexpr size_t merge_concurrency = 8;

void extend(SupportElementMerging::BBox &box, const Polygons &polygons)
{
    if (polygons.empty())
        return;
    const BoundingBox b = get_extents(polygons);
    if (b.defined)
        box.extend(SupportElementMerging::BBox(b.min, b.max));
}

void order_recursive(std::vector<SupportElementMerging> &records, size_t left, size_t right)
{
    while (left < right) {
        SupportElementMerging::BBox box = records[left].bbox();
        for (size_t i = left + 1; i <= right; ++i)
            box.extend(records[i].bbox());
        const auto size = box.sizes();
        const int axis = size.y() > size.x() ? 1 : 0;
        const size_t center = (left + right) / 2;
        std::nth_element(records.begin() + ptrdiff_t(left), records.begin() + ptrdiff_t(center),
                         records.begin() + ptrdiff_t(right) + 1,
                         [axis](const SupportElementMerging &a, const SupportElementMerging &b) {
                             return a.centroid()(axis) < b.centroid()(axis);
                         });
        order_recursive(records, left, center);
        left = center + 1;
    }
}

// Merges within [first, end); returns the new end.
size_t merge_bucket(const TreeModelVolumes &volumes, const TreeSupportSettings &config, LayerIndex layer_idx,
                    std::vector<SupportElementMerging> &records, size_t first, size_t end)
{
    for (size_t dst = first; dst + 1 < end; ++dst) {
        for (size_t i = dst + 1; i < end;) {
            if (merge_influence_areas_two_elements(volumes, config, layer_idx, records[dst], records[i])) {
                // The emptied record goes behind the bucket's new end.
                if (i + 1 != end)
                    std::swap(records[i], records[end - 1]);
                --end;
                i = dst + 1;
            } else {
                ++i;
            }
        }
    }
    return end;
}

// Merges the source range [src_first, src_end) into [dst_first, dst_end),
// src_first == dst_end; returns the end of the combined range starting at dst_first.
size_t merge_two_buckets(const TreeModelVolumes &volumes, const TreeSupportSettings &config, LayerIndex layer_idx,
                         std::vector<SupportElementMerging> &records, size_t dst_first, size_t dst_end,
                         size_t src_first, size_t src_end)
{
    size_t front = src_first; // merged-away sources collect in [src_first, front)
    for (size_t si = src_first; si < src_end; ++si) {
        for (size_t di = dst_first; di < dst_end; ++di) {
            if (!merge_influence_areas_two_elements(volumes, config, layer_idx, records[di], records[si]))
                continue;
            if (front != si)
                std::swap(records[si], records[front]);
            ++front;
            // The grown destination may now reach others of its own set.
            for (size_t dj = di + 1; dj < dst_end;) {
                if (merge_influence_areas_two_elements(volumes, config, layer_idx, records[di], records[dj])) {
                    if (dj + 1 != dst_end)
                        std::swap(records[dj], records[dst_end - 1]);
                    --dst_end;
                } else {
                    ++dj;
                }
            }
            break;
        }
    }
    // Kept sources move right behind the destination.
    const size_t kept = src_end - front;
    if (front != dst_end)
        for (size_t k = 0; k < kept; ++k)
            std::swap(records[dst_end + k], records[front + k]);
    return dst_end + kept;
}

} // namespace

bool merge_influence_areas_two_elements(const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                                        LayerIndex layer_idx, SupportElementMerging &dst, SupportElementMerging &src)
{
    const SupportElementState &ds = dst.state;
    const SupportElementState &ss = src.state;
    if (ds.to_model_gracious != ss.to_model_gracious || ds.use_min_xy_dist != ss.use_min_xy_dist)
        return false;

    const bool dst_bigger = support_element_collision_radius(config, ds) > support_element_collision_radius(config, ss);
    SupportElementMerging &smaller = dst_bigger ? src : dst;
    SupportElementMerging &bigger  = dst_bigger ? dst : src;
    const coord_t real_dst = support_element_radius(config, ds);
    const coord_t real_src = support_element_radius(config, ss);
    const coord_t delta = std::abs(real_dst - real_src);

    {
        SupportElementMerging::BBox grown = smaller.bbox();
        grown.min().array() -= delta;
        grown.max().array() += delta;
        const SupportElementMerging::BBox &other = bigger.bbox();
        if ((grown.min().array() > other.max().array()).any() || (other.min().array() > grown.max().array()).any())
            return false;
    }

    const bool to_bp = ds.to_buildplate && ss.to_buildplate;
    coord_t increased_to_model_radius = 0;
    if (!to_bp) {
        if (ds.to_buildplate != ss.to_buildplate) {
            if (ds.to_buildplate && real_src < real_dst)
                increased_to_model_radius = ss.increased_to_model_radius + real_dst - real_src;
            else if (ss.to_buildplate && real_src > real_dst)
                increased_to_model_radius = ds.increased_to_model_radius + real_src - real_dst;
            if (increased_to_model_radius > config.to_model_merge_radius_increase_max)
                return false;
        }
        if (!ds.supports_roof && !ss.supports_roof &&
            std::max(ds.distance_to_top, ss.distance_to_top) < config.to_model_min_layers)
            return false;
    }
    if (!bigger.state.can_use_safe_radius && smaller.state.can_use_safe_radius)
        return false;

    const coord_t collision_radius = support_element_collision_radius(config, smaller.state);
    const bool use_min = ds.use_min_xy_dist && ss.use_min_xy_dist;
    const Polygons &collision = volumes.getCollision(collision_radius, layer_idx - 1, use_min);
    auto grow_into = [&](const Polygons &small_area, const Polygons &big_area) {
        return intersection(safe_offset_inc(small_area, delta, collision,
                                            2 * (config.xy_distance + collision_radius - 3), 0, 0),
                            big_area);
    };

    Polygons overlap = to_bp ? grow_into(smaller.areas.to_bp_areas, bigger.areas.to_bp_areas)
                             : grow_into(smaller.areas.to_model_areas, bigger.areas.to_model_areas);
    if (polygons_area(overlap) <= tiny_area_threshold ||
        polygons_area(offset(overlap, -float(scaled_mm(0.025)), ClipperLib::jtMiter, 1.2)) <= tiny_area_threshold)
        return false;

    const Point next_position = move_inside_if_outside(overlap, ds.next_position);
    SupportElementState state = merge_support_element_states(ds, ss, next_position, layer_idx - 1, config);
    state.increased_to_model_radius = increased_to_model_radius != 0
                                          ? increased_to_model_radius
                                          : std::max(ds.increased_to_model_radius, ss.increased_to_model_radius);

    Polygons influence = safe_union(grow_into(smaller.areas.influence_areas, bigger.areas.influence_areas), overlap);
    Polygons model_area;
    if (to_bp && config.rests_on_model)
        model_area = state.to_model_gracious
                         ? safe_union(grow_into(smaller.areas.to_model_areas, bigger.areas.to_model_areas), overlap)
                         : influence;

    dst.parents.insert(dst.parents.end(), src.parents.begin(), src.parents.end());
    dst.state = state;
    dst.areas.influence_areas = std::move(influence);
    dst.areas.to_bp_areas.clear();
    dst.areas.to_model_areas.clear();
    if (to_bp) {
        dst.areas.to_bp_areas = std::move(overlap);
        if (config.rests_on_model)
            dst.areas.to_model_areas = std::move(model_area);
    } else {
        dst.areas.to_model_areas = std::move(overlap);
    }
    SupportElementMerging::BBox box;
    box.setEmpty();
    extend(box, dst.areas.influence_areas);
    extend(box, dst.areas.to_bp_areas);
    extend(box, dst.areas.to_model_areas);
    dst.set_bbox(box);

    src.areas.clear();
    src.parents.clear();
    return true;
}

void order_records_spatially(std::vector<SupportElementMerging> &records)
{
    if (records.size() > 1)
        order_recursive(records, 0, records.size() - 1);
}

MergeBuckets merge_buckets(size_t count)
{
    MergeBuckets buckets;
    const size_t size = (count + 2) / 4 < merge_concurrency ? 2 : 4;
    const size_t n = size == 2 ? count / 2 : (count + 2) / 4;
    for (size_t b = 0; b < n; ++b)
        buckets.emplace_back(b * size, std::min((b + 1) * size, count));
    const size_t covered = buckets.empty() ? 0 : buckets.back().second;
    if (covered < count)
        buckets.emplace_back(covered, count);
    return buckets;
}

void merge_influence_areas(const TreeModelVolumes &volumes, const TreeSupportSettings &config, LayerIndex layer_idx,
                           std::vector<SupportElementMerging> &records, const ThrowOnCancel &throw_on_cancel)
{
    if (records.size() < 2)
        return;
    order_records_spatially(records);
    if (throw_on_cancel)
        throw_on_cancel();

    MergeBuckets buckets = merge_buckets(records.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, buckets.size(), 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t b = range.begin(); b < range.end(); ++b) {
            buckets[b].second = merge_bucket(volumes, config, layer_idx, records, buckets[b].first, buckets[b].second);
            if (throw_on_cancel)
                throw_on_cancel();
        }
    });
    while (buckets.size() > 1) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, buckets.size() / 2, 1),
                          [&](const tbb::blocked_range<size_t> &range) {
                              for (size_t k = range.begin(); k < range.end(); ++k) {
                                  auto &dst = buckets[2 * k];
                                  const auto &src = buckets[2 * k + 1];
                                  dst.second = merge_two_buckets(volumes, config, layer_idx, records, dst.first,
                                                                 dst.second, src.first, src.second);
                                  if (throw_on_cancel)
                                      throw_on_cancel();
                              }
                          });
        MergeBuckets kept;
        for (size_t b = 0; b < buckets.size(); b += 2)
            kept.push_back(buckets[b]);
        buckets = std::move(kept);
    }
}

bool merge_pass_through(SupportElementMerging &record, SupportElements &below, LayerIndex layer_idx)
{
    if (record.areas.influence_areas.empty())
        return true;
    if (!record.areas.to_bp_areas.empty() || !record.areas.to_model_areas.empty())
        return false;
    if (polygons_area(record.areas.influence_areas) < tiny_area_threshold)
        BOOST_LOG_TRIVIAL(warning) << "Insert Error of Influence area bypass on layer " << layer_idx - 1
                                   << ": tiny area after bypassing merge";
    below.emplace_back(record.state, std::move(record.parents), std::move(record.areas.influence_areas));
    record.parents.clear();
    record.areas.clear();
    return true;
}

} // namespace Kerfa::TreeSupport3D

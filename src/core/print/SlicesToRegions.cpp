#include "core/print/SlicesToRegions.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/PrintObjectRegions.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace Kerfa {

namespace {

constexpr double EPSILON = 1e-4;

using VolumeRegion = PrintObjectRegions::VolumeRegion;
using LayerRangeRegions = PrintObjectRegions::LayerRangeRegions;

bool present_at(const VolumeRegion &vr, float z) { return vr.bbox->min.z() <= z && z <= vr.bbox->max.z(); }

// Touching boxes overlap.
bool overlap_xy(const BoundingBoxf3f &a, const BoundingBoxf3f &b)
{
    return !(a.max.x() < b.min.x() || a.min.x() > b.max.x() || a.max.y() < b.min.y() || a.min.y() > b.max.y());
}

VolumeSlices *find_volume_slices(std::vector<VolumeSlices> &all, ObjectID id)
{
    auto it = std::lower_bound(all.begin(), all.end(), id, [](const VolumeSlices &v, ObjectID key) { return v.volume_id < key; });
    return it != all.end() && it->volume_id == id ? &*it : nullptr;
}

void append_moved(ExPolygons &dst, ExPolygons &&src)
{
    if (dst.empty())
        dst = std::move(src);
    else
        dst.insert(dst.end(), std::make_move_iterator(src.begin()), std::make_move_iterator(src.end()));
}

struct RegionSlice
{
    ExPolygons expolygons;
    int region_id { -1 };
};

// The range of a height: the first whose top is not below z, or the next one
// when z sits exactly on their border.
size_t find_range(const std::vector<LayerRangeRegions> &ranges, float z)
{
    size_t r = 0;
    while (r + 1 < ranges.size() && ranges[r].z_range.second < double(z) - EPSILON)
        ++r;
    if (r + 1 < ranges.size() && ranges[r].z_range.second == double(z) && ranges[r + 1].z_range.first == double(z))
        ++r;
    return r;
}

} // namespace

std::vector<std::vector<ExPolygons>> slices_to_regions(const PrintObjectRegions &regions, const std::vector<float> &zs,
                                                       std::vector<VolumeSlices> &&volume_slices,
                                                       bool clip_multipart_objects,
                                                       const std::function<void()> &throw_on_cancel)
{
    std::vector<std::vector<ExPolygons>> out(regions.all_regions.size(), std::vector<ExPolygons>(zs.size()));
    auto volume_slices_at = [&volume_slices](const VolumeRegion &vr, size_t layer) -> ExPolygons * {
        VolumeSlices *vs = find_volume_slices(volume_slices, vr.model_volume->id());
        return vs != nullptr && layer < vs->slices.size() ? &vs->slices[layer] : nullptr;
    };

    // Pass 1: layers where no present boxes overlap take their slices as they are.
    std::vector<std::pair<size_t, float>> complex_layers;
    size_t z_idx = 0;
    for (const LayerRangeRegions &range : regions.layer_ranges) {
        while (z_idx < zs.size() && double(zs[z_idx]) < range.z_range.first)
            ++z_idx;
        for (; z_idx < zs.size() && double(zs[z_idx]) < range.z_range.second; ++z_idx) {
            const float z = zs[z_idx];
            const auto &vrs = range.volume_regions;
            if (vrs.empty())
                continue;
            if (vrs.size() == 1) {
                const VolumeRegion &vr = vrs.front();
                if (vr.model_volume->is_model_part() && vr.region != nullptr)
                    if (ExPolygons *src = volume_slices_at(vr, z_idx))
                        append_moved(out[size_t(vr.region->print_object_region_id())][z_idx], std::move(*src));
                continue;
            }
            int  first_part = -1;
            bool complex = false;
            for (int idx = 0; idx < int(vrs.size()) && !complex; ++idx) {
                const VolumeRegion &vr = vrs[size_t(idx)];
                if (!present_at(vr, z))
                    continue;
                if (first_part < 0) {
                    if (vr.model_volume->is_model_part())
                        first_part = idx;
                    continue;
                }
                for (int j = first_part; j < idx; ++j)
                    if (present_at(vrs[size_t(j)], z) && overlap_xy(*vrs[size_t(j)].bbox, *vr.bbox)) {
                        complex = true;
                        break;
                    }
            }
            if (complex) {
                complex_layers.emplace_back(z_idx, z);
                continue;
            }
            for (const VolumeRegion &vr : vrs)
                if (vr.model_volume->is_model_part() && vr.region != nullptr && present_at(vr, z))
                    if (ExPolygons *src = volume_slices_at(vr, z_idx))
                        append_moved(out[size_t(vr.region->print_object_region_id())][z_idx], std::move(*src));
        }
        throw_on_cancel();
    }
    if (complex_layers.empty())
        return out;

    // Pass 2: the layers with overlapping boxes through the boolean operations.
    std::vector<std::vector<VolumeSlices *>> range_volumes(regions.layer_ranges.size());
    for (size_t r = 0; r < regions.layer_ranges.size(); ++r)
        for (const VolumeRegion &vr : regions.layer_ranges[r].volume_regions)
            range_volumes[r].push_back(find_volume_slices(volume_slices, vr.model_volume->id()));

    const float scaled_eps = float(SCALED_GEOMETRY_EPSILON.value());
    parallel_for_chunks(
        size_t(0), complex_layers.size(),
        [&](size_t begin, size_t end) {
            std::vector<RegionSlice> temp;
            size_t range_idx = find_range(regions.layer_ranges, complex_layers[begin].second);
            for (size_t k = begin; k < end; ++k) {
                const auto [layer, z] = complex_layers[k];
                while (range_idx + 1 < regions.layer_ranges.size() &&
                       regions.layer_ranges[range_idx].z_range.second <= double(z) + EPSILON)
                    ++range_idx;
                const LayerRangeRegions &range = regions.layer_ranges[range_idx];
                const auto &vrs = range.volume_regions;
                temp.assign(vrs.size(), RegionSlice());
                for (size_t j = 0; j < vrs.size(); ++j) {
                    VolumeSlices *vs = range_volumes[range_idx][j];
                    if (vs != nullptr && layer < vs->slices.size())
                        temp[j].expolygons = std::move(vs->slices[layer]);
                    temp[j].region_id = vrs[j].region != nullptr ? vrs[j].region->print_object_region_id() : -1;
                }
                for (size_t j = 0; j < vrs.size(); ++j) {
                    if (temp[j].expolygons.empty())
                        continue;
                    const VolumeRegion &vr = vrs[j];
                    if (vr.model_volume->is_modifier()) {
                        ExPolygons source = std::move(temp[j].expolygons);
                        temp[j].expolygons.clear();
                        if (vr.parent >= 0) {
                            ExPolygons &target = temp[size_t(vr.parent)].expolygons;
                            if (!target.empty()) {
                                temp[j].expolygons = intersection_ex(target, source);
                                target = diff_ex(target, source);
                            }
                        }
                        if (j + 1 < vrs.size() && vrs[j + 1].model_volume == vr.model_volume)
                            temp[j + 1].expolygons = std::move(source);
                    } else if (vr.model_volume->is_negative_volume() ||
                               (clip_multipart_objects && vr.model_volume->is_model_part())) {
                        for (size_t i = 0; i < j; ++i)
                            if (!temp[i].expolygons.empty() && !vrs[i].model_volume->is_negative_volume() &&
                                overlap_xy(*vrs[i].bbox, *vr.bbox))
                                temp[i].expolygons = diff_ex(temp[i].expolygons, temp[j].expolygons);
                    }
                }
                std::stable_sort(temp.begin(), temp.end(), [](const RegionSlice &a, const RegionSlice &b) {
                    const bool va = a.region_id >= 0 && !a.expolygons.empty();
                    const bool vb = b.region_id >= 0 && !b.expolygons.empty();
                    return va && vb ? a.region_id < b.region_id : va > vb;
                });
                auto last = std::find_if(temp.begin(), temp.end(),
                                         [](const RegionSlice &s) { return s.region_id < 0 || s.expolygons.empty(); });
                temp.erase(last, temp.end());
                for (size_t i = 0; i < temp.size();) {
                    ExPolygons &area = temp[i].expolygons;
                    bool merged = false;
                    size_t j = i + 1;
                    for (; j < temp.size() && temp[j].region_id == temp[i].region_id; ++j)
                        if (!temp[j].expolygons.empty()) {
                            if (area.empty())
                                area = std::move(temp[j].expolygons);
                            else {
                                append_moved(area, std::move(temp[j].expolygons));
                                merged = true;
                            }
                        }
                    if (merged && clip_multipart_objects)
                        area = offset2_ex(area, scaled_eps, -scaled_eps);
                    out[size_t(temp[i].region_id)][layer] = std::move(area);
                    i = j;
                }
                throw_on_cancel();
            }
        },
        ParallelOptions().with_grain(1));
    return out;
}

} // namespace Kerfa

// Boxes of the volumes of an object per layer range, cached by volume id
// across regenerations of the region set: transforming every triangle and
// clipping it against every range is the expensive part of building regions,
// so only new or moved volumes are measured again.

#include "core/print/PrintObjectRegions.hpp"

#include "core/model/ModelVolume.hpp"

#include <algorithm>

namespace Kerfa {

namespace {

using LayerRangeRegions = PrintObjectRegions::LayerRangeRegions;
using VolumeExtents     = PrintObjectRegions::VolumeExtents;

bool is_solid_or_modifier(const ModelVolume &v)
{
    return v.is_model_part() || v.is_negative_volume() || v.is_modifier();
}

bool is_cached(const std::vector<ObjectID> &cached, ObjectID id)
{
    return std::binary_search(cached.begin(), cached.end(), id);
}

const VolumeExtents *find_extents(const std::vector<VolumeExtents> &extents, ObjectID id)
{
    auto it = std::lower_bound(extents.begin(), extents.end(), id, [](const VolumeExtents &e, ObjectID v) { return e.volume_id < v; });
    return it != extents.end() && it->volume_id == id ? &*it : nullptr;
}

// x and y by the offset, z by 1e-4: the slicing planes may sit on a face.
void grow(BoundingBoxf3f &box, float offset)
{
    box.min.x() -= offset;
    box.min.y() -= offset;
    box.max.x() += offset;
    box.max.y() += offset;
    box.min.z() -= 1e-4f;
    box.max.z() += 1e-4f;
}

// The volume's matrix under the object transformation, without X and Y
// translation: the boxes must not depend on where the object stands.
Transform3f volume_box_trafo(const Transform3d &object_trafo, const ModelVolume &volume)
{
    Transform3d trafo = object_trafo * volume.get_matrix();
    trafo.translation().x() = 0.;
    trafo.translation().y() = 0.;
    return trafo.cast<float>();
}

bool matrices_approx_equal(const Transform3d &a, const Transform3d &b)
{
    const auto &ma = a.matrix();
    const auto &mb = b.matrix();
    return (ma - mb).squaredNorm() <= std::min(ma.squaredNorm(), mb.squaredNorm()) * 1e-24;
}

} // namespace

void update_volume_bboxes(std::vector<LayerRangeRegions> &layer_ranges, std::vector<ObjectID> &cached_volume_ids,
                          ModelVolumePtrs model_volumes, const Transform3d &object_trafo, float offset)
{
    model_volumes_sort_by_id(model_volumes);

    if (layer_ranges.size() == 1) {
        LayerRangeRegions &range = layer_ranges.front();
        std::vector<VolumeExtents> old = std::move(range.volume_extents);
        range.volume_extents.clear();
        range.volume_extents.reserve(model_volumes.size());
        for (const ModelVolume *volume : model_volumes) {
            if (!is_solid_or_modifier(*volume))
                continue;
            if (is_cached(cached_volume_ids, volume->id())) {
                if (const VolumeExtents *e = find_extents(old, volume->id()))
                    range.volume_extents.push_back(*e);
                continue;
            }
            const indexed_triangle_set &its = volume->mesh().its;
            const Transform3f trafo = volume_box_trafo(object_trafo, *volume);
            BoundingBoxf3f box;
            for (const stl_triangle_vertex_indices &tri : its.indices)
                for (int i = 0; i < 3; ++i)
                    box.merge(Vec3f(trafo * its.vertices[size_t(tri(i))]));
            if (!box.defined)
                continue; // a volume without triangles reaches no range
            grow(box, offset);
            range.volume_extents.push_back({ volume->id(), box });
        }
    } else {
        std::vector<std::vector<VolumeExtents>> old(layer_ranges.size());
        for (size_t r = 0; r < layer_ranges.size(); ++r) {
            old[r] = std::move(layer_ranges[r].volume_extents);
            layer_ranges[r].volume_extents.clear();
        }
        std::vector<std::pair<double, double>> limits;
        limits.reserve(layer_ranges.size());
        for (const LayerRangeRegions &range : layer_ranges)
            limits.emplace_back(range.z_range.first - 1e-4, range.z_range.second + 1e-4);

        std::vector<BoundingBoxf3f> boxes(layer_ranges.size());
        for (const ModelVolume *volume : model_volumes) {
            if (!is_solid_or_modifier(*volume))
                continue;
            if (is_cached(cached_volume_ids, volume->id())) {
                for (size_t r = 0; r < layer_ranges.size(); ++r)
                    if (const VolumeExtents *e = find_extents(old[r], volume->id()))
                        layer_ranges[r].volume_extents.push_back(*e);
                continue;
            }
            for (BoundingBoxf3f &box : boxes)
                box.reset();
            const indexed_triangle_set &its = volume->mesh().its;
            const Transform3f trafo = volume_box_trafo(object_trafo, *volume);
            for (const stl_triangle_vertex_indices &tri : its.indices) {
                const Vec3f p[3] = { trafo * its.vertices[size_t(tri(0))], trafo * its.vertices[size_t(tri(1))],
                                     trafo * its.vertices[size_t(tri(2))] };
                for (size_t r = 0; r < layer_ranges.size(); ++r) {
                    const auto [first, second] = limits[r];
                    BoundingBoxf3f &box = boxes[r];
                    auto crossing = [](const Vec3f &lo, const Vec3f &hi, double z) {
                        const float t = float((z - double(lo.z())) / double(hi.z() - lo.z()));
                        Vec3f out = lo + (hi - lo) * t;
                        out.z() = float(z);
                        return out;
                    };
                    for (int e = 0; e < 3; ++e) {
                        // Edges (p2, p0), (p0, p1), (p1, p2).
                        Vec3f lo = p[(e + 2) % 3];
                        Vec3f hi = p[e];
                        if (lo.z() > hi.z())
                            std::swap(lo, hi);
                        if (double(hi.z()) <= first || double(lo.z()) >= second)
                            continue;
                        const bool below = double(lo.z()) < first;
                        const bool above = double(hi.z()) > second;
                        if (below && above) {
                            box.merge(crossing(lo, hi, first));
                            box.merge(crossing(lo, hi, second));
                        } else if (below) {
                            box.merge(crossing(lo, hi, first));
                            box.merge(hi);
                        } else if (above) {
                            box.merge(crossing(lo, hi, second));
                            box.merge(lo);
                        } else {
                            box.merge(lo);
                            box.merge(hi);
                        }
                    }
                }
            }
            for (size_t r = 0; r < layer_ranges.size(); ++r)
                if (boxes[r].defined) {
                    grow(boxes[r], offset);
                    layer_ranges[r].volume_extents.push_back({ volume->id(), boxes[r] });
                }
        }
    }

    cached_volume_ids.clear();
    cached_volume_ids.reserve(model_volumes.size());
    for (const ModelVolume *volume : model_volumes)
        if (is_solid_or_modifier(*volume))
            cached_volume_ids.push_back(volume->id());
}

void print_objects_regions_invalidate_keep_some_volumes(PrintObjectRegions &print_object_regions, ModelVolumePtrs old_volumes,
                                                        ModelVolumePtrs new_volumes)
{
    print_object_regions.all_regions.clear();
    model_volumes_sort_by_id(old_volumes);
    model_volumes_sort_by_id(new_volumes);
    std::vector<ObjectID> &cached = print_object_regions.cached_volume_ids;
    size_t i_cached = 0;
    size_t i_kept   = 0;
    auto it_old = old_volumes.begin();
    for (const ModelVolume *volume : new_volumes) {
        if (!is_solid_or_modifier(*volume))
            continue;
        while (it_old != old_volumes.end() && (*it_old)->id() < volume->id())
            ++it_old;
        if (it_old == old_volumes.end() || (*it_old)->id() != volume->id() ||
            !matrices_approx_equal((*it_old)->get_matrix(), volume->get_matrix()))
            continue;
        while (i_cached < cached.size() && cached[i_cached] < volume->id())
            ++i_cached;
        if (i_cached < cached.size() && cached[i_cached] == volume->id())
            cached[i_kept++] = volume->id();
    }
    cached.resize(i_kept);
}

} // namespace Kerfa

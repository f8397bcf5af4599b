#include "core/print/VolumeGrouping.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Layer.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>
#include <atomic>

namespace Kerfa {

namespace {

constexpr double GROUPING_MARGIN_MM = 0.05;

void simplify_all(ExPolygons &expolys, double resolution)
{
    for (ExPolygon &e : expolys)
        e.douglas_peucker(resolution);
}

double area_of(const ExPolygons &expolys)
{
    double a = 0.;
    for (const ExPolygon &e : expolys)
        a += e.area();
    return a;
}

} // namespace

std::vector<VolumeSlices> findPartVolumes(const std::vector<VolumeSlices> &all, std::vector<ModelVolume *> volumes)
{
    std::vector<VolumeSlices> out;
    for (const VolumeSlices &vs : all)
        for (const ModelVolume *v : volumes)
            if (v->id() == vs.volume_id && v->type() == ModelVolumeType::NormalPart)
                out.push_back(vs);
    return out;
}

bool doesVolumeIntersect(const VolumeSlices &a, const VolumeSlices &b)
{
    if (a.volume_id == b.volume_id)
        return true;
    if (a.slices.size() != b.slices.size())
        return false;
    const size_t n = a.slices.size();
    std::atomic<bool> found { false };
    parallel_for_chunks(
        size_t(0), n,
        [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                if (a.slices[i].empty())
                    continue;
                if (overlaps(a.slices[i], b.slices[i]) || (i + 1 < n && overlaps(a.slices[i], b.slices[i + 1])) ||
                    (i >= 1 && overlaps(a.slices[i], b.slices[i - 1]))) {
                    found.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        },
        ParallelOptions().with_grain(1));
    return found.load();
}

void groupingVolumes(std::vector<VolumeSlices> volumes, std::vector<groupedVolumeSlices> &groups, double resolution, int layer)
{
    const size_t n = volumes.size();
    // Other layers than `layer` only serve the touch tests between volumes:
    // a single volume needs none of them.
    std::vector<std::pair<size_t, size_t>> items;
    for (size_t v = 0; v < n; ++v)
        for (size_t l = 0; l < volumes[v].slices.size(); ++l)
            if (n > 1 || l == size_t(layer))
                items.emplace_back(v, l);
    const float margin = float(scale_(GROUPING_MARGIN_MM));
    parallel_for(size_t(0), items.size(), [&](size_t k) {
        simplify_all(volumes[items[k].first].slices[items[k].second], resolution);
    });
    parallel_for(size_t(0), items.size(), [&](size_t k) {
        ExPolygons &s = volumes[items[k].first].slices[items[k].second];
        s = offset_ex(s, margin);
    });

    std::vector<int> label(n, -1);
    for (size_t d = 0; d < n; ++d) {
        if (label[d] < 0)
            label[d] = int(d);
        for (size_t i = d + 1; i < n; ++i)
            if (doesVolumeIntersect(volumes[d], volumes[i])) {
                if (label[i] < 0)
                    label[i] = label[d];
                if (label[i] != label[d]) {
                    const int hi = std::max(label[i], label[d]), lo = std::min(label[i], label[d]);
                    std::replace(label.begin(), label.end(), hi, lo);
                }
            }
    }
    std::vector<int> distinct;
    for (int l : label)
        if (std::find(distinct.begin(), distinct.end(), l) == distinct.end())
            distinct.push_back(l);

    groups.clear();
    for (int g : distinct) {
        groupedVolumeSlices group;
        group.group_id = g;
        for (size_t v = 0; v < n; ++v)
            if (label[v] == g) {
                group.volume_ids.push_back(volumes[v].volume_id);
                if (layer >= 0 && size_t(layer) < volumes[v].slices.size())
                    group.slices.insert(group.slices.end(), volumes[v].slices[size_t(layer)].begin(),
                                        volumes[v].slices[size_t(layer)].end());
            }
        group.slices = offset_ex(union_ex(group.slices), -margin);
        simplify_all(group.slices, resolution);
        groups.push_back(std::move(group));
    }
}

void applyNegtiveVolumes(std::vector<ModelVolume *> volumes, const std::vector<VolumeSlices> &all,
                         std::vector<groupedVolumeSlices> &groups, double resolution)
{
    ExPolygons cut;
    for (const VolumeSlices &vs : all)
        for (const ModelVolume *v : volumes)
            if (v->id() == vs.volume_id && v->type() == ModelVolumeType::NegativePart && !vs.slices.empty())
                cut.insert(cut.end(), vs.slices.front().begin(), vs.slices.front().end());
    for (groupedVolumeSlices &group : groups) {
        group.slices = diff_ex(group.slices, cut);
        simplify_all(group.slices, resolution);
    }
}

void reGroupingLayerPolygons(std::vector<groupedVolumeSlices> &groups, const ExPolygons &polys, double resolution)
{
    std::vector<int> owner(polys.size(), -1);
    ExPolygons islands = polys;
    simplify_all(islands, resolution);
    std::vector<groupedVolumeSlices> simplified = groups;
    for (groupedVolumeSlices &g : simplified)
        simplify_all(g.slices, resolution);
    parallel_for(size_t(0), islands.size(), [&](size_t k) {
        const ExPolygon &p = islands[k];
        double best = p.area();
        if (best <= 0.)
            return;
        for (size_t j = 0; j < simplified.size(); ++j) {
            const double rest = area_of(diff_ex(ExPolygons { p }, simplified[j].slices));
            if (rest < best) {
                owner[k] = int(j);
                best = rest;
            }
        }
    });
    for (groupedVolumeSlices &g : groups)
        g.slices.clear();
    for (size_t k = 0; k < polys.size(); ++k)
        if (owner[k] >= 0)
            groups[size_t(owner[k])].slices.push_back(polys[k]);
}

void groupingVolumesForBrim(PrintObject *object, std::vector<Layer *> &layers, int layer)
{
    const double resolution = scale_(object->print()->config().resolution.value);
    std::vector<ModelVolume *> volumes;
    for (const auto &v : object->model_object()->volumes)
        volumes.push_back(v.get());
    std::vector<VolumeSlices> parts = findPartVolumes(object->volume_slices(), volumes);
    std::vector<groupedVolumeSlices> groups;
    groupingVolumes(parts, groups, resolution, layer);
    applyNegtiveVolumes(volumes, object->volume_slices(), groups, resolution);
    if (!layers.empty())
        reGroupingLayerPolygons(groups, layers.front()->sliced_polygons, resolution);
    object->set_first_layer_groups(std::move(groups));
}

} // namespace Kerfa

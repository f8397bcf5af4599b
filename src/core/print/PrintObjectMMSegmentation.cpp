// The hand-over of colour segmentation to an object's layers: the painted
// areas of every layer move from the region they lie in to that region's
// painted region for the painted filament.

#include "core/print/MultiMaterialSegmentation.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintObjectRegions.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>

namespace Kerfa {

namespace {

constexpr double EPSILON = 1e-4;

// The range holding slice_z: the first whose high is not below it by more
// than EPSILON, or the next one when slice_z lies exactly on the boundary.
size_t first_layer_range(const std::vector<PrintObjectRegions::LayerRangeRegions> &ranges, double slice_z)
{
    size_t idx = 0;
    while (idx + 1 < ranges.size() && ranges[idx].z_range.second < slice_z - EPSILON)
        ++idx;
    if (idx + 1 < ranges.size() && ranges[idx].z_range.second == slice_z && ranges[idx + 1].z_range.first == slice_z)
        ++idx;
    return idx;
}

struct RegionArea
{
    ExPolygons area;
    bool       merged = false;

    void add(ExPolygons &&more)
    {
        if (area.empty()) {
            area = std::move(more);
        } else {
            append(area, std::move(more));
            merged = true;
        }
    }
};

} // namespace

void apply_mm_segmentation(PrintObject &object, const ThrowOnCancel &throw_on_cancel)
{
    std::vector<std::vector<ExPolygons>> segmentation = multi_material_segmentation_by_painting(object, throw_on_cancel);
    const PrintObjectRegions *shared = object.shared_regions();
    if (shared == nullptr || shared->layer_ranges.empty())
        return;
    const auto &ranges = shared->layer_ranges;
    const size_t num_filaments = object.print()->config().filament_diameter.values.size();
    const std::vector<Layer *> &layers = object.layers();
    const size_t num_layers = std::min(segmentation.size(), layers.size());
    const float trim = float(5. * EPSILON / SCALING_FACTOR);
    const float close = float(10. * EPSILON / SCALING_FACTOR);

    parallel_for_chunks(
        size_t(0), num_layers,
        [&](size_t begin, size_t end) {
            size_t range_idx = first_layer_range(ranges, layers[begin]->slice_z);
            std::vector<ExPolygons> by_filament;
            std::vector<BoundingBox> filament_boxes;
            std::vector<RegionArea> by_region;
            for (size_t i = begin; i < end; ++i) {
                throw_on_cancel();
                Layer &layer = *layers[i];
                while (range_idx + 1 < ranges.size() && ranges[range_idx].z_range.second <= layer.slice_z + EPSILON)
                    ++range_idx;
                if (num_filaments == 0)
                    continue;
                by_filament.assign(num_filaments, ExPolygons());
                filament_boxes.assign(num_filaments, BoundingBox());
                bool painted = false;
                for (size_t e = 0; e < num_filaments && e < segmentation[i].size(); ++e) {
                    by_filament[e] = std::move(segmentation[i][e]);
                    if (!by_filament[e].empty()) {
                        filament_boxes[e] = get_extents(by_filament[e]);
                        painted = true;
                    }
                }
                if (!painted)
                    continue;

                const auto &range = ranges[range_idx];
                const auto &painted_regions = range.painted_regions;
                auto parent_region_id = [&range](const PrintObjectRegions::PaintedRegion &p) {
                    const PrintRegion *parent = range.volume_regions[size_t(p.parent)].region;
                    return parent == nullptr ? -1 : parent->print_object_region_id();
                };
                by_region.assign(layer.regions().size(), RegionArea());
                size_t cursor = 0;
                for (size_t r = 0; r < layer.regions().size(); ++r) {
                    const LayerRegion &layer_region = *layer.get_region(r);
                    if (layer_region.slices.surfaces.empty())
                        continue;
                    ExPolygons slices;
                    slices.reserve(layer_region.slices.surfaces.size());
                    for (const Surface &s : layer_region.slices.surfaces)
                        slices.push_back(s.expolygon);
                    const BoundingBox B = get_extents(slices);
                    while (cursor < painted_regions.size() && parent_region_id(painted_regions[cursor]) < int(r))
                        ++cursor;
                    // Filaments whose area stays with this region: its own
                    // filament, and any pair the region set lacks (moving
                    // the area nowhere would lose it).
                    std::vector<bool> keep(num_filaments + 1, false);
                    for (size_t f = 1; f <= num_filaments; ++f) {
                        if (!filament_boxes[f - 1].defined || !filament_boxes[f - 1].overlap(B))
                            continue;
                        while (cursor < painted_regions.size() && parent_region_id(painted_regions[cursor]) == int(r) &&
                               painted_regions[cursor].extruder_id < f)
                            ++cursor;
                        if (cursor >= painted_regions.size() || parent_region_id(painted_regions[cursor]) != int(r) ||
                            painted_regions[cursor].extruder_id != f || painted_regions[cursor].region == nullptr) {
                            keep[f] = true;
                            continue;
                        }
                        const PrintRegion *target = painted_regions[cursor].region;
                        if (target == &layer_region.region()) {
                            keep[f] = true;
                            continue;
                        }
                        ExPolygons stolen = intersection_ex(slices, by_filament[f - 1]);
                        if (!stolen.empty() && target->print_object_region_id() >= 0 &&
                            size_t(target->print_object_region_id()) < by_region.size())
                            by_region[size_t(target->print_object_region_id())].add(std::move(stolen));
                    }
                    Polygons mine = to_polygons(slices);
                    for (size_t f = 1; f <= num_filaments && !mine.empty(); ++f)
                        if (!keep[f] && filament_boxes[f - 1].defined && filament_boxes[f - 1].overlap(B))
                            mine = diff(mine, by_filament[f - 1]);
                    if (!mine.empty()) {
                        // The painted outlines are imprecise: drop the slivers they leave.
                        Polygons trimmed = opening(union_ex(mine), trim, trim, ClipperLib::jtMiter, 3.);
                        if (!trimmed.empty())
                            by_region[r].add(union_ex(trimmed));
                    }
                }
                for (size_t r = 0; r < by_region.size(); ++r) {
                    RegionArea &entry = by_region[r];
                    if (entry.merged)
                        entry.area = offset2_ex(entry.area, close, -close, ClipperLib::jtMiter, 3.);
                    LayerRegion &layer_region = *layer.get_region(r);
                    layer_region.slices.surfaces.clear();
                    surfaces_append(layer_region.slices.surfaces, std::move(entry.area), SurfaceType::Internal);
                }
            }
        },
        ParallelOptions().with_grain(std::max<size_t>(1, num_layers / 128)));
}

} // namespace Kerfa

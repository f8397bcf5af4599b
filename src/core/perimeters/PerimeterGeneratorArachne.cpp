// Variable-width walls: each island's walls come from the skeleton of its
// outline (WallToolPaths), are put in print order, turned into extrusions by
// the variable-width traversal, and the area inside them is left for infill.

#include <algorithm>
#include <cmath>

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/perimeters/ArachneTraversal.hpp"
#include "core/perimeters/ArachneWallOrder.hpp"
#include "core/perimeters/ClassicLoopTraversal.hpp"
#include "core/perimeters/PerimeterGenerator.hpp"
#include "core/perimeters/arachne/WallToolPaths.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

namespace Kerfa {

namespace {

using Arachne::VariableWidthLines;

Polygons to_polygons_of(const ExPolygons &areas)
{
    Polygons out;
    for (const ExPolygon &area : areas) {
        out.push_back(area.contour);
        out.insert(out.end(), area.holes.begin(), area.holes.end());
    }
    return out;
}

} // namespace

void PerimeterGenerator::process_arachne()
{
    shared_start();

    SurfaceCollection working = *slices;
    const double resolution = surface_resolution();

    auto to_scaled = [](float mm) { return coord_t(double(mm) / SCALING_FACTOR); };
    const coord_t ps = to_scaled(perimeter_flow.spacing());
    const coord_t pw = to_scaled(perimeter_flow.width());
    const coord_t ew = to_scaled(ext_perimeter_flow.width());
    const coord_t es = to_scaled(ext_perimeter_flow.spacing());
    const auto mixed_spacing =
        coord_t(0.5f * (ext_perimeter_flow.spacing() + perimeter_flow.spacing()) / float(SCALING_FACTOR));
    const coord_t ss = to_scaled(solid_infill_flow.spacing());
    const auto min_infill_spacing = coord_t(double(ss) * 0.6);
    const bool precise = config->precise_outer_wall.value;
    const double outline_shrink = precise ? double(ew - es) : double(ew) / 2. - double(es) / 2.;
    const coord_t outer_wall_inset = precise ? es / 2 - ew / 2 : 0;
    const bool only_one_wall_top = config->only_one_wall_top.value;
    const WallSequence sequence = config->wall_sequence.value;
    const WallDirection direction = config->wall_direction.value;

    process_no_bridge(working.surfaces, ps, ew);

    for (const Surface &surface : working.surfaces) {
        // Wall count: loop_number 0 means one wall, -1 none.
        int loop_number = config->wall_loops.value + int(surface.extra_perimeters) - 1;
        if (config->alternate_extra_wall.value && layer_id % 2 == 1 && int(config->sparse_infill_density.value) >= 1 &&
            !spiral_vase)
            ++loop_number;
        if (layer_id == object_config->raft_layers.value && config->only_one_wall_first_layer.value)
            loop_number = 0;
        if (upper_slices == nullptr && loop_number >= 1 && only_one_wall_top)
            loop_number = 0;
        const int remaining_loops = only_one_wall_top && upper_slices != nullptr ? loop_number - 1 : -1;
        const int wall_count = loop_number > 0 && only_one_wall_top ? 1 : loop_number + 1;

        const Polygons outline =
            offset(surface.expolygon.simplify_p(resolution), -float(outline_shrink), ClipperLib::jtMiter, 3.);
        Arachne::WallToolPathsParams params = Arachne::make_paths_params(layer_id, *object_config, *print_config);
        params.is_top_or_bottom_layer = layer_id == object_config->raft_layers.value || upper_slices == nullptr;

        std::vector<VariableWidthLines> insets;
        ExPolygons infill_contour;
        {
            Arachne::WallToolPaths walls(outline, es, ps, uint64_t(std::max(wall_count, 0)), outer_wall_inset,
                                         layer_height, params);
            insets = walls.getToolPaths();
            infill_contour = union_ex(walls.getInnerContour());
        }

        // One wall over top surfaces: the inner walls only where the layer
        // above covers the island.
        ExPolygons top_area;
        if (remaining_loops >= 0) {
            ExPolygons upper_area;
            BoundingBox box;
            if (!infill_contour.empty()) {
                box = get_extents(infill_contour).inflated(100);
                ExPolygons upper_outlines;
                if (object_config->interface_shells.value) {
                    if (upper_region_slices != nullptr)
                        for (const Surface &s : upper_region_slices->surfaces)
                            upper_outlines.push_back(s.expolygon);
                } else {
                    upper_outlines = *upper_slices;
                }
                upper_area = union_ex(ClipperUtils::clip_clipper_polygons_with_subject_bbox(upper_outlines, box));
            }
            top_area = diff_ex(infill_contour, upper_area);

            if (top_area.empty()) {
                Arachne::WallToolPaths walls(outline, es, ps, uint64_t(remaining_loops + 2), outer_wall_inset,
                                             layer_height, params);
                insets = walls.getToolPaths();
                infill_contour = union_ex(walls.getInnerContour());
            } else {
                if (lower_slices != nullptr) {
                    const ExPolygons lower_clipped = union_ex(ClipperUtils::clip_clipper_polygons_with_subject_bbox(*lower_slices, box));
                    const ExPolygons bridges =
                        offset_ex(diff_ex(top_area, lower_clipped), float(std::max(es, pw)), ClipperLib::jtMiter, 3.);
                    top_area = diff_ex(top_area, bridges);
                }
                const double min_width_top = std::max(
                    double(float(es) / 4.f + 10.f),
                    scale_(config->min_width_top_surface.get_abs_value(double(pw) * SCALING_FACTOR)) / 4.);
                top_area = offset2_ex(top_area, -float(min_width_top), float(min_width_top + 0.85 * double(pw)),
                                      ClipperLib::jtMiter, 3.);
                const ExPolygons not_top_area = diff_ex(infill_contour, top_area);
                top_area = intersection_ex(top_area, infill_contour);

                const Polygons inner_outline =
                    to_polygons_of(offset_ex(not_top_area, float(outer_wall_inset), ClipperLib::jtMiter, 3.));
                Arachne::WallToolPaths inner_walls(inner_outline, ps, ps, uint64_t(remaining_loops + 1), 0, layer_height,
                                                   params);
                std::vector<VariableWidthLines> inner_insets = inner_walls.getToolPaths();
                if (!insets.empty())
                    for (VariableWidthLines &inset : inner_insets)
                        for (Arachne::ExtrusionLine &line : inset)
                            ++line.inset_index;
                insets.insert(insets.end(), std::make_move_iterator(inner_insets.begin()),
                              std::make_move_iterator(inner_insets.end()));
                infill_contour = union_ex(top_area, inner_walls.getInnerContour());
            }
        }

        // Print order.
        const bool outer_to_inner = sequence == wsOuterInner || (sequence == wsInnerOuterInner && layer_id != 0);
        PerimeterGeneratorArachneExtrusions ordered = order_arachne_walls(insets, outer_to_inner);
        if (sequence == wsInnerOuterInner && ordered.size() > 2 && layer_id >= 1) {
            bringContoursToFront(ordered);
            const uint64_t threshold_internal = uint64_t(ps);
            const uint64_t threshold_external = precise ? uint64_t(double(es) + double(ps) / 2.)
                                                        : uint64_t((double(es) + double(ps)) / 2.);
            ordered = reorderPerimetersByProximity(std::move(ordered), threshold_external, threshold_internal);
            rewrite_inner_outer_inner(ordered);
        }

        SteepOverhangFlags steep;
        if (direction != wdAuto)
            steep.contour = steep.hole = true;
        ExtrusionEntityCollection entities = traverse_extrusions(*this, ordered, steep);
        if (!entities.empty()) {
            if (direction != wdCounterClockwise)
                reorient_perimeters(entities, steep,
                                    config->overhang_reverse_internal_only.value && direction == wdAuto);
            loops->append(entities);
        }

        // Area left for infill.
        const coord_t spacing = insets.size() == 1 ? mixed_spacing : ps;
        if (offset_ex(infill_contour, -float(spacing / 2.), ClipperLib::jtMiter, 3.).empty())
            infill_contour.clear();
        const coord_t inset = insets.empty() ? 0 : insets.size() == 1 ? es : ps;
        const double overlap_percent = params.is_top_or_bottom_layer ? config->top_bottom_infill_wall_overlap.value
                                                                     : config->infill_wall_overlap.value;
        const auto overlap = coord_t(scale_(double(inset) * SCALING_FACTOR * overlap_percent / 100.));
        const auto top_overlap =
            coord_t(scale_(double(inset) * SCALING_FACTOR * config->top_bottom_infill_wall_overlap.value / 100.));

        Polygons simplified;
        for (const ExPolygon &area : infill_contour)
            area.simplify_p(scaled_resolution, &simplified);
        const ExPolygons merged = union_ex(simplified);

        const double half_min = double(min_infill_spacing) / 2.;
        ExPolygons infill = offset2_ex(merged, -float(half_min), float(double(overlap) + half_min), ClipperLib::jtMiter, 3.);
        if (!top_area.empty())
            infill = union_ex(infill, offset_ex(top_area, float(top_overlap), ClipperLib::jtMiter, 3.), false);
        for (const ExPolygon &area : infill)
            fill_surfaces->surfaces.emplace_back(SurfaceType::Internal, area);
        apply_extra_perimeters(infill);

        ExPolygons no_overlap = offset2_ex(merged, -float(half_min), float(half_min), ClipperLib::jtMiter, 3.);
        if (!top_area.empty())
            no_overlap = union_ex(no_overlap, top_area, false);
        append(*fill_no_overlap, std::move(no_overlap));
    }
}

} // namespace Kerfa

// Fixed-width walls: the area is peeled inward one wall at a time by offsets;
// what is too thin for a wall becomes a thin wall or a narrow outer wall, the
// slivers between rings become gap fill, and the rest is left for infill.

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"
#include "core/perimeters/ClassicLoopTraversal.hpp"
#include "core/perimeters/PerimeterGenerator.hpp"
#include "core/perimeters/VariableWidth.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

namespace Kerfa {

namespace {

// Nests the rings into a tree: holes into the nearest enclosing hole (deeper)
// or contour, then contours into the next contour outward. Returns the roots.
PerimeterGeneratorLoops nest_loops(std::vector<PerimeterGeneratorLoops> &contours,
                                   std::vector<PerimeterGeneratorLoops> &holes, int loop_number)
{
    for (int d = 0; d <= loop_number; ++d) {
        PerimeterGeneratorLoops &list = holes[size_t(d)];
        for (size_t j = 0; j < list.size();) {
            const Point &first = list[j].polygon.points.front();
            PerimeterGeneratorLoop *finder = nullptr;
            for (int t = d + 1; t <= loop_number && finder == nullptr; ++t)
                for (PerimeterGeneratorLoop &candidate : holes[size_t(t)])
                    if (contains(candidate.polygon, first, true)) {
                        finder = &candidate;
                        break;
                    }
            for (int t = loop_number; t >= 0 && finder == nullptr; --t)
                for (PerimeterGeneratorLoop &candidate : contours[size_t(t)])
                    if (contains(candidate.polygon, first, true)) {
                        finder = &candidate;
                        break;
                    }
            if (finder == nullptr) {
                ++j;
                continue;
            }
            finder->children.push_back(list[j]);
            list.erase(list.begin() + ptrdiff_t(j));
        }
    }
    for (int d = loop_number; d >= 1; --d) {
        PerimeterGeneratorLoops &list = contours[size_t(d)];
        for (size_t j = 0; j < list.size();) {
            const Point &first = list[j].polygon.points.front();
            PerimeterGeneratorLoop *finder = nullptr;
            for (int t = d - 1; t >= 0 && finder == nullptr; --t)
                for (PerimeterGeneratorLoop &candidate : contours[size_t(t)])
                    if (contains(candidate.polygon, first, true)) {
                        finder = &candidate;
                        break;
                    }
            if (finder == nullptr) {
                ++j;
                continue;
            }
            finder->children.push_back(std::move(list[j]));
            list.erase(list.begin() + ptrdiff_t(j));
        }
    }
    return std::move(contours.front());
}

// Per island: the walls from the innermost out to the second inner wall, then
// the outer wall, then the first inner wall. `entities` runs outer to inner.
void reorder_inner_outer_inner(ExtrusionEntityCollection &entities)
{
    ExtrusionEntitiesPtr &E = entities.entities;
    // Stable snapshot: the replacements below copy from it.
    std::vector<std::unique_ptr<ExtrusionEntity>> snapshot;
    snapshot.reserve(E.size());
    for (const ExtrusionEntity *e : E)
        snapshot.emplace_back(e->clone());

    std::vector<size_t> R, S;
    bool found = false;
    for (size_t k = 0; k < E.size(); ++k) {
        const int idx = E[k]->inset_idx;
        if (idx == 0) {
            if (found) {
                R.insert(R.end(), S.begin(), S.end());
                S.clear();
            }
            R.push_back(k);
        } else if (idx == 1) {
            R.push_back(k);
        } else {
            S.push_back(k);
            found = true;
        }
    }
    if (R.size() < E.size())
        R.insert(R.end(), S.begin(), S.end());

    size_t position = 0;
    while (position < R.size()) {
        long outer = -1, first = -1, second = -1;
        size_t max_internal = R.size() - 1, end = R.size();
        for (size_t k = position; k < R.size(); ++k) {
            const int idx = snapshot[R[k]]->inset_idx;
            if (idx == 0) {
                if (outer != -1 && first != -1 && second != -1) {
                    end = k - 1;
                    max_internal = k - 1;
                    break;
                }
                if (outer == -1)
                    outer = long(k);
            } else if (idx == 1) {
                if (first == -1 && outer != -1 && long(k) > outer)
                    first = long(k);
            } else if (idx == 2) {
                if (second == -1 && outer != -1 && long(k) > first)
                    second = long(k);
            }
        }
        if (outer == -1 || first == -1 || second == -1)
            break;
        std::vector<size_t> T;
        for (long j = long(max_internal); j >= long(position); --j)
            if (j >= second)
                T.push_back(R[size_t(j)]);
        for (size_t j = position; long(j) < second; ++j)
            T.push_back(R[j]);
        for (size_t j = position; j <= max_internal && j - position < T.size(); ++j)
            entities.replace(j, *snapshot[T[j - position]]);
        position = end + 1;
    }
}

} // namespace

void PerimeterGenerator::process_classic()
{
    shared_start();
    classic_overhang_data();

    SurfaceCollection working = *slices;
    const double resolution = surface_resolution();

    const auto pw = coord_t(scale_(double(perimeter_flow.width())));
    const auto ps = coord_t(scale_(double(perimeter_flow.spacing())));
    const auto ew = coord_t(scale_(double(ext_perimeter_flow.width())));
    const auto es = coord_t(scale_(double(ext_perimeter_flow.spacing())));
    const bool precise = config->precise_outer_wall.value;
    const float wall_a = precise ? ext_perimeter_flow.width() : ext_perimeter_flow.spacing();
    const float wall_b = precise ? perimeter_flow.width() : perimeter_flow.spacing();
    const auto es2 = coord_t((wall_a + wall_b) * 0.5f / float(SCALING_FACTOR));
    const auto min_spacing = coord_t(double(ps) * 0.6);
    const auto ext_min_spacing = coord_t(double(es) * 0.6);
    const auto narrow_test_spacing = coord_t(double(es) * 0.78);
    const auto nw = coord_t(double(narrow_ext_perimeter_flow.width()) / SCALING_FACTOR);
    const auto ss = coord_t(scale_(double(solid_infill_flow.spacing())));
    const auto M = coord_t(double(ss) * 0.6);
    const bool gap_fill_on = config->gap_infill_speed.value > 0.;
    const double density = config->sparse_infill_density.value;

    // Counterbore overhangs go to the infill before any wall is built.
    process_no_bridge(working.surfaces, ps, ew);

    ExPolygons surface_areas;
    surface_areas.reserve(working.surfaces.size());
    for (const Surface &s : working.surfaces)
        surface_areas.push_back(s.expolygon);

    for (size_t surface_index : chain_expolygons(surface_areas)) {
        const Surface &surface = working.surfaces[surface_index];

        // 1. Loop count (-1: no wall).
        int loop_number = config->wall_loops.value + int(surface.extra_perimeters) - 1;
        if (config->alternate_extra_wall.value && layer_id > 0 && layer_id % 2 == 1 && int(density) > 0 && !spiral_vase)
            ++loop_number;
        if (layer_id == object_config->raft_layers.value && config->only_one_wall_first_layer.value)
            loop_number = 0;
        else if (loop_number >= 1 && config->only_one_wall_top.value && upper_slices == nullptr)
            loop_number = 0;

        // 2. Start area.
        ExPolygons last = union_ex(surface.expolygon.simplify_p(resolution));
        ExPolygons gaps, top_fills, fill_clip;
        ThickPolylines thin_walls;
        PerimeterGeneratorLoops root;
        const bool had_walls = loop_number >= 0;

        if (had_walls) {
            std::vector<PerimeterGeneratorLoops> contours(size_t(loop_number) + 1), holes(size_t(loop_number) + 1);
            // 3. Wall rings.
            for (int i = 0;; ++i) {
                ExPolygons offsets, narrow_rings;
                if (i == 0) {
                    if (config->detect_thin_wall.value) {
                        offsets = offset2_ex(last, -float(ew / 2. + ext_min_spacing / 2. - 1.),
                                             float(ext_min_spacing / 2. - 1.));
                        const auto min_width = coord_t(scale_(double(ext_perimeter_flow.nozzle_diameter() / 3.f)));
                        const ExPolygons thin = offset2_ex(diff_ex(last, offset(offsets, float(ew / 2. + 10.))),
                                                           -float(min_width / 2.), float(min_width / 2.));
                        for (const ExPolygon &area : thin)
                            area.medial_axis(double(min_width), double(ew + es2), &thin_walls);
                    } else {
                        for (const ExPolygon &island : last) {
                            const bool narrow =
                                offset2_ex(ExPolygons{ island }, -float(ew / 2. + narrow_test_spacing / 2.),
                                           float(narrow_test_spacing / 2.))
                                    .empty() &&
                                island.area() < scale_(10.) * double(ew + narrow_test_spacing);
                            if (narrow)
                                append(narrow_rings, offset_ex(island, -float(nw / 2.)));
                            else
                                append(offsets, offset_ex(island, -float(ew / 2.)));
                        }
                    }
                    if (spiral_vase && (offsets.size() > 1 || narrow_rings.size() >= 2)) {
                        keep_largest_contour_only(offsets);
                        if (offsets.empty())
                            keep_largest_contour_only(narrow_rings);
                        else
                            narrow_rings.clear();
                    }
                } else {
                    const coord_t distance = i == 1 ? es2 : ps;
                    offsets = offset2_ex(last, -float(min_spacing / 2. + double(distance) - 1.),
                                         float(min_spacing / 2. - 1.));
                    if (gap_fill_on)
                        append(gaps, diff_ex(offset_ex(last, -float(distance / 2.)),
                                             offset(offsets, float(distance / 2. + 10.))));
                }

                if (offsets.empty() && narrow_rings.empty()) {
                    loop_number = i - 1;
                    last.clear();
                    break;
                }
                if (i > loop_number)
                    break;

                for (const ExPolygon &ring : offsets) {
                    contours[size_t(i)].emplace_back(ring.contour, uint16_t(i), true);
                    for (const Polygon &hole : ring.holes)
                        holes[size_t(i)].emplace_back(hole, uint16_t(i), false);
                }
                for (const ExPolygon &ring : narrow_rings) {
                    contours[size_t(i)].emplace_back(ring.contour, uint16_t(i), true);
                    contours[size_t(i)].back().is_narrow = true;
                    for (const Polygon &hole : ring.holes) {
                        holes[size_t(i)].emplace_back(hole, uint16_t(i), false);
                        holes[size_t(i)].back().is_narrow = true;
                    }
                }
                last = std::move(offsets);

                const bool bridge = surface.surface_type == SurfaceType::BottomBridge ||
                                    surface.surface_type == SurfaceType::InternalBridge;
                if (i == 0 && loop_number != 0 && config->only_one_wall_top.value && !bridge && upper_slices != nullptr)
                    split_top_surfaces(last, top_fills, last, fill_clip);

                if (i == loop_number && (!gap_fill_on || int(density) == 0))
                    break;
            }

            // 4. Nesting.
            if (loop_number >= 0)
                root = nest_loops(contours, holes, loop_number);
        }

        if (had_walls) {
            // 5. Wall extrusions.
            SteepOverhangFlags steep;
            const WallDirection direction = config->wall_direction.value;
            if (direction != wdAuto)
                steep.contour = steep.hole = true;
            ExtrusionEntityCollection entities = traverse_loops(*this, root, thin_walls, steep);
            if (direction != wdCounterClockwise)
                reorient_perimeters(entities, steep, direction == wdAuto && config->overhang_reverse_internal_only.value);
            if (config->wall_sequence.value == wsOuterInner) {
                entities.reverse();
            } else if (layer_id == 0) {
                if (object_config->brim_type.value == btOuterOnly && object_config->brim_width.value > 0.)
                    entities.reverse();
            } else if (config->wall_sequence.value == wsInnerOuterInner) {
                entities.reverse();
                if (entities.entities.size() > 2)
                    reorder_inner_outer_inner(entities);
            }
            if (!entities.empty())
                loops->entities.push_back(new ExtrusionEntityCollection(std::move(entities)));
        }

        // 7. Gap fill.
        if (!gaps.empty()) {
            const double min = double(pw) * 0.2 * 0.6;
            const double max = 2. * double(ps);
            ExPolygons gap_areas = diff_ex(offset2_ex(gaps, -float(min / 2.), float(min / 2.)),
                                           offset2_ex(gaps, -float(max / 2.), float(max / 2. + 10.)));
            ThickPolylines polylines;
            for (ExPolygon &area : gap_areas) {
                area.douglas_peucker(resolution);
                area.medial_axis(min, max, &polylines);
            }
            const double min_length = scale_(config->filter_out_gap_fill.value);
            std::erase_if(polylines, [min_length](const ThickPolyline &p) { return p.length() < min_length; });
            if (!polylines.empty()) {
                ExtrusionEntitiesPtr gap_entities;
                variable_width(polylines, ExtrusionRole::GapInfill, solid_infill_flow, gap_entities);
                Polygons covered;
                for (const ExtrusionEntity *e : gap_entities)
                    e->polygons_covered_by_width(covered, 10.f);
                last = diff_ex(last, covered);
                gap_fill->entities.insert(gap_fill->entities.end(), gap_entities.begin(), gap_entities.end());
            }
        }

        // 8. Infill area.
        const coord_t inset0 = loop_number < 0 ? 0 : loop_number == 0 ? es / 2 : ps / 2;
        coord_t inset = inset0, overlap = 0, top_overlap = 0;
        if (inset > 0) {
            const double base = double(inset + ss / 2) * SCALING_FACTOR;
            if (layer_id == 0 || upper_slices == nullptr) {
                overlap = coord_t(scale_(config->top_bottom_infill_wall_overlap.get_abs_value(base)));
            } else {
                overlap = coord_t(scale_(config->infill_wall_overlap.get_abs_value(base)));
                top_overlap = coord_t(scale_(config->top_bottom_infill_wall_overlap.get_abs_value(base)));
            }
            inset -= overlap;
        }
        Polygons simplified;
        for (const ExPolygon &area : last)
            area.simplify_p(scaled_resolution, &simplified);
        const ExPolygons not_filled = union_ex(simplified);
        ExPolygons infill = offset2_ex(not_filled, -float(double(inset) + M / 2.), float(M / 2.));
        ExPolygons top_infill;
        if (!top_fills.empty()) {
            top_infill = intersection_ex(fill_clip, offset_ex(top_fills, float(es / 2)));
            infill = union_ex(infill, offset_ex(top_infill, float(top_overlap)), false);
        }
        for (const ExPolygon &area : infill)
            fill_surfaces->surfaces.emplace_back(SurfaceType::Internal, area);
        apply_extra_perimeters(infill);

        ExPolygons no_overlap = M / 2 - overlap > 0
            ? offset2_ex(not_filled, -float(double(inset) + M / 2.), float(M / 2 - overlap))
            : offset_ex(not_filled, -float(inset0));
        if (!top_fills.empty())
            no_overlap = union_ex(no_overlap, top_infill, false);
        append(*fill_no_overlap, std::move(no_overlap));
    }
}

} // namespace Kerfa

#include "core/perimeters/ClassicLoopTraversal.hpp"

#include <utility>

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"
#include "core/perimeters/FuzzySkin.hpp"
#include "core/perimeters/OverhangDegree.hpp"
#include "core/perimeters/VariableWidth.hpp"

namespace Kerfa {

namespace {

// What one loop is printed with.
struct LoopFlow
{
    ExtrusionRole role;
    float width;
    double mm3_per_mm;
    const std::vector<Polygons> *series;
    std::pair<double, double> boundary;
};

LoopFlow loop_flow(const PerimeterGenerator &g, const PerimeterGeneratorLoop &loop)
{
    if (loop.depth != 0)
        return { ExtrusionRole::InnerWall, g.perimeter_flow.width(), g.mm3_per_mm, &g.lower_polygons_series,
                 g.lower_overhang_boundary };
    if (loop.is_narrow)
        return { ExtrusionRole::OuterWall, g.narrow_ext_perimeter_flow.width(), g.narrow_ext_mm3_per_mm,
                 &g.narrow_external_lower_polygons_series, g.narrow_external_overhang_boundary };
    return { ExtrusionRole::OuterWall, g.ext_perimeter_flow.width(), g.ext_mm3_per_mm,
             &g.external_lower_polygons_series, g.external_overhang_boundary };
}

ExtrusionLoopRole loop_role(const PerimeterGeneratorLoop &loop)
{
    if (!loop.is_contour)
        return elrHole;
    return loop.is_internal_contour() ? elrInnermostContour : elrDefault;
}

// Does any part of the wall centre line lie beyond the reversal threshold?
bool is_steep(const PerimeterGenerator &g, const Polygon &outline, const BoundingBox &box, float width)
{
    const double t = g.config->overhang_reverse_threshold.get_abs_value(double(width));
    if (t < 1e-4)
        return true;
    if (g.lower_slices == nullptr)
        return false;
    const Polygons lower = offset(ClipperUtils::clip_clipper_polygons_with_subject_bbox(*g.lower_slices, box),
                                  float(scale_(t - double(width) / 2.)));
    return !diff_pl(Polygons{ outline }, lower).empty();
}

// The carried part of one loop cut by overhang degree.
void split_carried(const PerimeterGenerator &g, Polylines &&carried, const LoopFlow &flow, const BoundingBox &box,
                   ExtrusionPaths &paths)
{
    const Polygons &inner_edge = flow.series->front();
    const Polygons clipped = ClipperUtils::clip_clipper_polygons_with_subject_bbox(inner_edge, box);
    // With no inner band edge near, all of the carried part is partly carried.
    Polylines full = clipped.empty() ? Polylines{} : intersection_pl(carried, clipped);
    Polylines partial = clipped.empty() ? std::move(carried) : diff_pl(carried, clipped);
    extrusion_paths_append(paths, full, 0., 0, flow.role, flow.mm3_per_mm, flow.width, float(g.layer_height));
    if (partial.empty())
        return;
    const OverhangDistancer distancer(inner_edge);
    Polylines short_stretches;
    PolylinesWithDegree pieces;
    split_by_overhang_degree(std::move(partial), flow.boundary, distancer, short_stretches, pieces);
    extrusion_paths_append(paths, short_stretches, 0., 0, flow.role, flow.mm3_per_mm, flow.width, float(g.layer_height));
    for (PolylineWithDegree &piece : pieces)
        extrusion_paths_append(paths, std::move(piece.polyline), piece.degree, 0, flow.role, flow.mm3_per_mm, flow.width,
                               float(g.layer_height));
}

} // namespace

void extrusion_paths_append(ExtrusionPaths &paths, Polylines &polylines, double overhang_degree, int curve_degree,
                            ExtrusionRole role, double mm3_per_mm, float width, float height)
{
    paths.reserve(paths.size() + polylines.size());
    for (Polyline &polyline : polylines)
        if (polyline.points.size() >= 2) {
            paths.emplace_back(overhang_degree, curve_degree, role, mm3_per_mm, width, height);
            paths.back().polyline = std::move(polyline);
        }
    polylines.clear();
}

void extrusion_paths_append(ExtrusionPaths &paths, Polyline &&polyline, double overhang_degree, int curve_degree,
                            ExtrusionRole role, double mm3_per_mm, float width, float height)
{
    if (polyline.points.size() < 2)
        return;
    paths.emplace_back(overhang_degree, curve_degree, role, mm3_per_mm, width, height);
    paths.back().polyline = std::move(polyline);
}

void surfaces_append(Surfaces &surfaces, const ExPolygons &expolygons, const Surface &templ)
{
    size_t count = 0;
    for (const ExPolygon &e : expolygons)
        count += 1 + e.holes.size();
    surfaces.reserve(surfaces.size() + count);
    for (const ExPolygon &e : expolygons)
        surfaces.emplace_back(templ, e);
}

ExtrusionEntityCollection traverse_loops(const PerimeterGenerator &g, const PerimeterGeneratorLoops &loops,
                                         ThickPolylines &thin_walls, SteepOverhangFlags &steep)
{
    const PrintRegionConfig &config = *g.config;
    const int raft_layers = g.object_config->raft_layers.value;
    const bool reversal = config.overhang_reverse.value && g.layer_id % 2 == 1;
    // Without a layer below there is nothing to hang over (and no series to grade against).
    const bool detect = config.detect_overhang_wall.value && g.layer_id > raft_layers && g.lower_slices != nullptr;
    const bool degree_split = config.overhang_speed_classic.value && config.enable_overhang_speed.value && !g.has_fuzzy_skin;

    ExtrusionEntityCollection local;
    // The tree node of every extrusion loop: a loop that yields no paths leaves
    // no entity, so positions alone cannot pair them.
    std::vector<const PerimeterGeneratorLoop *> node_of;

    for (const PerimeterGeneratorLoop &loop : loops) {
        const LoopFlow flow = loop_flow(g, loop);
        Polygon fuzzed;
        bool is_fuzzed = false;
        if (g.has_fuzzy_skin) {
            fuzzed = loop.polygon;
            is_fuzzed = fuzzy_skin_wall(fuzzed.points, loop.is_contour, int(loop.depth), g.layer_id, g.slice_z,
                                        g.regions_by_fuzzify);
        }
        const Polygon &outline = is_fuzzed ? fuzzed : loop.polygon;
        if (outline.points.size() < 2)
            continue;

        ExtrusionPaths paths;
        if (detect) {
            BoundingBox box = get_extents(outline);
            box.offset(scale_(1e-4));
            bool &steep_kind = loop.is_contour ? steep.contour : steep.hole;
            if (reversal && g.has_fuzzy_skin) {
                if (loop.is_contour)
                    steep.contour = true;
                else if (g.has_fuzzy_hole)
                    steep.hole = true;
            }
            if (reversal && !steep_kind && is_steep(g, outline, box, flow.width))
                steep_kind = true;

            // The series is there whenever the layer below is.
            const Polygons grown = ClipperUtils::clip_clipper_polygons_with_subject_bbox(flow.series->back(), box);
            Polylines carried = intersection_pl(Polygons{ outline }, grown);
            Polylines bridging = diff_pl(Polygons{ outline }, grown);
            if (degree_split)
                split_carried(g, std::move(carried), flow, box, paths);
            else
                extrusion_paths_append(paths, carried, 0., 0, flow.role, flow.mm3_per_mm, flow.width, float(g.layer_height));
            if (!bridging.empty())
                extrusion_paths_append(paths, bridging, 5., 0, ExtrusionRole::OverhangWall, g.overhang_mm3_per_mm,
                                       g.overhang_flow.width(), g.overhang_flow.height());
            if (paths.empty())
                continue;
            const Point start = paths.front().first_point();
            chain_and_reorder_extrusion_paths(paths, &start);
        } else {
            if (reversal && g.layer_id > raft_layers)
                steep.contour = steep.hole = true;
            paths.emplace_back(0., 0, flow.role, flow.mm3_per_mm, flow.width, float(g.layer_height));
            paths.back().polyline = outline.split_at_index(0);
        }
        local.entities.push_back(new ExtrusionLoop(std::move(paths), loop_role(loop)));
        node_of.push_back(&loop);
    }

    const size_t loop_count = local.entities.size();
    if (!thin_walls.empty()) {
        variable_width(thin_walls, ExtrusionRole::OuterWall, g.ext_perimeter_flow, local.entities);
        thin_walls.clear();
    }

    const Point origin(0, 0);
    const ChainOrder chain = chain_extrusion_entities(local.entities, &origin);
    ExtrusionEntityCollection out;
    out.entities.reserve(local.entities.size());
    for (const auto &[index, reversed] : chain) {
        ExtrusionEntity *entity = local.entities[index];
        local.entities[index] = nullptr;
        if (index >= loop_count) {
            if (reversed)
                entity->reverse();
            out.entities.push_back(entity);
            continue;
        }
        const PerimeterGeneratorLoop &node = *node_of[index];
        ExtrusionEntityCollection children = traverse_loops(g, node.children, thin_walls, steep);
        auto *eloop = static_cast<ExtrusionLoop *>(entity);
        eloop->make_counter_clockwise();
        eloop->inset_idx = int(node.depth);
        if (node.is_contour) {
            out.entities.insert(out.entities.end(), children.entities.begin(), children.entities.end());
            out.entities.push_back(eloop);
        } else {
            out.entities.push_back(eloop);
            out.entities.insert(out.entities.end(), children.entities.begin(), children.entities.end());
        }
        children.entities.clear();
    }
    // Anything the chain did not list still belongs to `local` and is freed with it.
    std::erase(local.entities, nullptr);
    return out;
}

void reorient_perimeters(ExtrusionEntityCollection &entities, const SteepOverhangFlags &steep, bool reverse_internal_only)
{
    if (!(steep.contour || steep.hole) || entities.empty())
        return;
    for (ExtrusionEntity *entity : entities.entities) {
        if (!entity->is_loop())
            continue;
        auto *loop = static_cast<ExtrusionLoop *>(entity);
        const bool hole = (loop->loop_role() & elrHole) != 0;
        if (!(hole ? steep.hole : steep.contour))
            continue;
        if (reverse_internal_only &&
            std::any_of(loop->paths.begin(), loop->paths.end(),
                        [](const ExtrusionPath &p) { return p.role() == ExtrusionRole::OuterWall; }))
            continue;
        loop->make_clockwise();
    }
}

} // namespace Kerfa

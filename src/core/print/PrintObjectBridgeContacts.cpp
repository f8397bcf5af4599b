// Support contacts under areas a layer bridges by itself: straight walls over
// a gap anchored at both ends, and bottom bridges with a known direction.
// Long bridges stay supported, or are cut into supported strips on request.

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

#include <cmath>

namespace Kerfa {

namespace {

bool on_lower_slices(const Layer &lower, const Point &p)
{
    for (size_t i = 0; i < lower.sliced_polygons.size(); ++i) {
        const BoundingBox &bb = i < lower.sliced_bboxes.size() ? lower.sliced_bboxes[i] : get_extents(lower.sliced_polygons[i].contour);
        if (bb.contains(p) && lower.sliced_polygons[i].contains(p, true))
            return true;
    }
    return false;
}

Polygons bridged_areas(const Layer &lower_layer, const Layer &current_layer, float extrusion_width, float max_bridge_length,
                       bool break_bridge)
{
    const Polygons lower = to_polygons(lower_layer.sliced_polygons);
    const bool thick_bridges = current_layer.object()->config().thick_bridges.value;
    Polygons collected;
    for (const LayerRegion *region : current_layer.regions()) {
        const Polygons grown_lower = offset(lower, extrusion_width / 2.f, ClipperLib::jtSquare, 0.);
        Polylines walls;
        region->perimeters.collect_polylines(walls);
        const Polylines hanging = diff_pl(walls, grown_lower);

        const Flow bridge_flow = region->bridging_flow(frInnerWall, thick_bridges);
        const float bridge_width = float(std::max(coord_t(scale_(bridge_flow.width())), coord_t(scale_(bridge_flow.spacing()))));

        Polygons bridges;
        for (Polyline polyline : hanging) {
            if (!polyline.is_straight())
                continue;
            polyline.extend_start(extrusion_width);
            polyline.extend_end(extrusion_width);
            if (!on_lower_slices(lower_layer, polyline.first_point()) || !on_lower_slices(lower_layer, polyline.last_point()))
                continue;
            Polylines pieces;
            const double length = polyline.length();
            if (length > double(max_bridge_length) + 10.) {
                if (break_bridge) {
                    const float spacing = float(length / std::ceil(length / double(max_bridge_length)));
                    for (Polyline piece : polyline.equally_spaced_lines(spacing)) {
                        if (piece.size() >= 2)
                            piece.clip_start(extrusion_width);
                        if (piece.size() >= 2)
                            piece.clip_end(extrusion_width);
                        pieces.push_back(std::move(piece));
                    }
                }
            } else
                pieces.push_back(polyline);
            polygons_append(bridges, offset(pieces, bridge_width * 0.5f + 10.f, ClipperLib::jtSquare, 0., ClipperLib::etOpenButt));
        }
        bridges = union_(bridges);

        for (const Surface &surface : region->fill_surfaces.surfaces) {
            if (surface.surface_type != SurfaceType::BottomBridge || surface.bridge_angle == -1)
                continue;
            const BoundingBox bbox = get_extents(surface.expolygon);
            const float width = float(bbox.size().x()), height = float(bbox.size().y());
            if (width < max_bridge_length && height < max_bridge_length) {
                polygons_append(bridges, to_polygons(surface.expolygon));
                continue;
            }
            if (!break_bridge)
                continue;
            const coord_t half = coord_t(bridge_width * 0.5f);
            Polygons strips;
            const bool along_x = std::abs(std::cos(float(surface.bridge_angle))) > std::abs(std::sin(float(surface.bridge_angle)));
            if (along_x) {
                const coord_t step = coord_t(width / std::ceil(width / max_bridge_length));
                for (coord_t c = bbox.min.x() + step; step > 0 && c < bbox.max.x(); c += step)
                    strips.push_back(Polygon({ Point(c - half, bbox.min.y()), Point(c + half, bbox.min.y()),
                                               Point(c + half, bbox.max.y()), Point(c - half, bbox.max.y()) }));
            } else {
                const coord_t step = coord_t(height / std::ceil(height / max_bridge_length));
                for (coord_t c = bbox.min.y() + step; step > 0 && c < bbox.max.y(); c += step)
                    strips.push_back(Polygon({ Point(bbox.min.x(), c - half), Point(bbox.min.x(), c + half),
                                               Point(bbox.max.x(), c + half), Point(bbox.max.x(), c - half) }));
            }
            polygons_append(bridges, to_polygons(diff_ex(ExPolygons { surface.expolygon }, strips)));
        }

        bridges = diff(bridges, offset(region->unsupported_bridge_edges, float(scale_(1.2)), ClipperLib::jtSquare, 0.,
                                       ClipperLib::etOpenButt));
        polygons_append(collected, bridges);
    }
    return collected;
}

} // namespace

void PrintObject::remove_bridges_from_contacts(const Layer *lower_layer, const Layer *current_layer, float extrusion_width,
                                               ExPolygons *overhang_regions, float max_bridge_length, bool break_bridge)
{
    const Polygons bridges = bridged_areas(*lower_layer, *current_layer, extrusion_width, max_bridge_length, break_bridge);
    *overhang_regions = diff_ex(*overhang_regions, bridges, ApplySafetyOffset::On);
}

void PrintObject::remove_bridges_from_contacts(const Layer *lower_layer, const Layer *current_layer, float extrusion_width,
                                               Polygons *overhang_regions, float max_bridge_length, bool break_bridge)
{
    const Polygons bridges = bridged_areas(*lower_layer, *current_layer, extrusion_width, max_bridge_length, break_bridge);
    *overhang_regions = diff(*overhang_regions, bridges, ApplySafetyOffset::On);
}

} // namespace Kerfa

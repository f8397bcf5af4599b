// Brim areas into concentric loops.

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Brim.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Print.hpp"

#include <cmath>

namespace Kerfa {

namespace {

// 0.0125 mm: the simplification and arc tolerance of brim outlines.
double brim_tolerance() { return scale_(0.0125); }

void simplify_all(ExPolygons &area)
{
    const double tolerance = brim_tolerance();
    for (ExPolygon &expoly : area)
        expoly.douglas_peucker(tolerance);
}

void append_outline(Polygons &out, const Polygon &polygon)
{
    // Simplification may collapse a tiny outline; it cannot carry a loop.
    if (polygon.points.size() >= 3)
        out.push_back(polygon);
}

} // namespace

Polygons tryExPolygonOffset(ExPolygons area, const Print &print)
{
    const float spacing = float(std::trunc(scale_(print.brim_flow().spacing())));
    const double arc_tolerance = brim_tolerance();
    Polygons loops;
    if (spacing <= 0.f)
        return loops;

    simplify_all(area);
    area = offset_ex(area, -0.5f * spacing, ClipperLib::jtRound, arc_tolerance);
    while (!area.empty()) {
        simplify_all(area);
        for (const ExPolygon &expoly : area) {
            append_outline(loops, expoly.contour);
            for (const Polygon &hole : expoly.holes)
                append_outline(loops, hole);
        }
        // One spacing inwards, by shrinking 1.3 and growing back 0.3: parts
        // that would end up narrower than 0.6 spacing vanish.
        area = offset_ex(area, -1.3f * spacing, ClipperLib::jtRound, arc_tolerance);
        simplify_all(area);
        area = offset_ex(area, 0.3f * spacing, ClipperLib::jtRound, arc_tolerance);
    }
    return loops;
}

ExtrusionEntityCollection makeBrimInfill(const ExPolygons &area, const Print &print)
{
    const Polygons loops = union_pt_chained_outside_in(tryExPolygonOffset(area, print));

    const Vec3d &origin = print.get_plate_origin();
    const Point plate_offset(coord_t(scale_(origin.x())), coord_t(scale_(origin.y())));
    Polylines polylines;
    polylines.reserve(loops.size());
    for (const Polygon &loop : loops) {
        Polyline polyline;
        polyline.points.reserve(loop.points.size() + 1);
        polyline.points.assign(loop.points.begin(), loop.points.end());
        polyline.points.push_back(loop.points.front());
        polyline.translate(plate_offset);
        polylines.push_back(std::move(polyline));
    }

    const Flow flow = print.brim_flow();
    ExtrusionEntityCollection out;
    extrusion_entities_append_loops_and_paths(out.entities, std::move(polylines), ExtrusionRole::Brim,
                                              double(float(flow.mm3_per_mm())), flow.width(),
                                              float(print.skirt_first_layer_height()));
    return out;
}

void extrusion_entities_append_loops_and_paths(ExtrusionEntitiesPtr &dst, Polylines &&polylines, ExtrusionRole role,
                                               double mm3_per_mm, float width, float height)
{
    dst.reserve(dst.size() + polylines.size());
    for (Polyline &polyline : polylines) {
        if (polyline.points.size() < 2)
            continue;
        const bool closed = polyline.points.front() == polyline.points.back();
        ExtrusionPath path(role, mm3_per_mm, width, height);
        path.polyline.points = std::move(polyline.points);
        if (closed) {
            auto *loop = new ExtrusionLoop();
            loop->paths.push_back(std::move(path));
            dst.push_back(loop);
        } else
            dst.push_back(new ExtrusionPath(std::move(path)));
    }
    polylines.clear();
}

} // namespace Kerfa

// Debug drawing of crossing contour edges, through the SVG writer.

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/index/EdgeGrid.hpp"
#include "core/geometry/drawing/SVG.hpp"

namespace Kerfa {

bool export_intersections_to_svg(const std::string &filename, const Polygons &polygons)
{
    const auto crossings = intersecting_edges(polygons);
    const BoundingBox bbox = get_extents(polygons);

    SVG svg;
    if (!svg.open(filename.c_str(), bbox, coord_t(1. / SCALING_FACTOR), true))
        return false;
    svg.draw(union_ex(polygons, ClipperLib::pftNonZero), "gray", 0.25f);
    svg.draw_outline(polygons, "black", 0);

    std::vector<bool> involved(polygons.size(), false);
    for (const auto &[a, b] : crossings) {
        involved[a.first] = true;
        involved[b.first] = true;
    }
    const coord_t width = coord_t(0.01 / SCALING_FACTOR);
    for (size_t i = 0; i < polygons.size(); ++i) {
        if (!involved[i])
            continue;
        svg.draw_outline(polygons[i], "green", 0);
        svg.draw_outline(polygons[i], "black", width);
    }
    auto segment = [&polygons](const PolygonEdgeRef &e) {
        const Points &pts = polygons[e.first].points;
        return Line(pts[e.second], pts[(e.second + 1) % pts.size()]);
    };
    for (const auto &[a, b] : crossings) {
        svg.draw(segment(a), "red", width);
        svg.draw(segment(b), "red", width);
    }
    return svg.Close();
}

} // namespace Kerfa

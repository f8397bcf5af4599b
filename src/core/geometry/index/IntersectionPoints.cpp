#include "core/geometry/index/IntersectionPoints.hpp"

#include "core/geometry/index/AABBTreeLines.hpp"

namespace Kerfa {

namespace {

IntersectionsLines compute_intersections(const Lines &lines)
{
    IntersectionsLines out;
    if (lines.size() < 3)
        return out;
    const auto tree = AABBTreeLines::build_aabb_tree_over_indexed_lines(lines);
    using Box = Eigen::AlignedBox<AABBTreeLines::Scalar<Line>, 2>;
    // The last line makes no query of its own: its crossings were found from
    // the other side.
    for (uint32_t i = 0; i + 1 < uint32_t(lines.size()); ++i) {
        const Line &line = lines[i];
        const Box box(line.a.cwiseMin(line.b), line.a.cwiseMax(line.b));
        for (const auto &[point, k] : AABBTreeLines::detail::get_intersections_with_line(size_t(0), tree, lines, line, box)) {
            // Itself, earlier lines (already reported from their side) and the
            // next line, its neighbour.
            if (k <= size_t(i) + 1)
                continue;
            const Line &other = lines[k];
            if (other.a == line.a || other.a == line.b || other.b == line.a || other.b == line.b)
                continue;
            out.push_back({ i, uint32_t(k), point.cast<double>() });
        }
    }
    return out;
}

} // namespace

IntersectionsLines get_intersections(const Lines &lines) { return compute_intersections(lines); }
IntersectionsLines get_intersections(const Polygon &polygon) { return compute_intersections(to_lines(polygon)); }
IntersectionsLines get_intersections(const Polygons &polygons) { return compute_intersections(to_lines(polygons)); }
IntersectionsLines get_intersections(const ExPolygon &expolygon) { return compute_intersections(to_lines(expolygon)); }
IntersectionsLines get_intersections(const ExPolygons &expolygons) { return compute_intersections(to_lines(expolygons)); }

} // namespace Kerfa

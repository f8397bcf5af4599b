#pragma once
// Helpers over the cells, edges and vertices of a segment Voronoi diagram:
// integer positions of vertices, the input segment or end point behind a
// cell, the run of a cell's edges on one side of its source, and sampling of
// parabolic edges. Included only by Voronoi code (it pulls in the records of
// the Voronoi library).

#include "core/Exception.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/voronoi/PolygonsSegmentIndex.hpp"
#include "core/geometry/voronoi/ColoredLine.hpp"

#include <boost/polygon/voronoi_diagram.hpp>

#include <cmath>
#include <iterator>
#include <type_traits>

namespace Kerfa::Geometry {

using VoronoiLibraryDiagram = boost::polygon::voronoi_diagram<double>;
using VoronoiVertex = VoronoiLibraryDiagram::vertex_type;
using VoronoiEdge = VoronoiLibraryDiagram::edge_type;
using VoronoiCell = VoronoiLibraryDiagram::cell_type;

// A plain input segment (the repair feeds rotated copies of the input as these).
struct VoronoiSegment
{
    Point a; // start (the library's low point)
    Point b; // end (high point)
};

// Start and end point of every supported input element.
inline const Point &segment_low(const Line &l) { return l.a; }
inline const Point &segment_high(const Line &l) { return l.b; }
inline const Point &segment_low(const VoronoiSegment &s) { return s.a; }
inline const Point &segment_high(const VoronoiSegment &s) { return s.b; }
inline const Point &segment_low(const ColoredLine &l) { return l.line.a; }
inline const Point &segment_high(const ColoredLine &l) { return l.line.b; }
inline Point segment_low(const Arachne::PolygonsSegmentIndex &s) { return s.from(); }
inline Point segment_high(const Arachne::PolygonsSegmentIndex &s) { return s.to(); }

// Edges of a segment cell on one side of its segment. The edges point into the
// diagram, which must outlive the range; null when not found.
template <typename PT>
struct SegmentCellRange
{
    PT segment_start;                   // the segment's high point, where the run starts
    PT segment_end;                     // its low point, where the run ends
    const VoronoiEdge *first_edge = nullptr; // leaves segment_start
    const VoronoiEdge *last_edge = nullptr;  // arrives at segment_end
};

// Edges of a point cell inside the polygon.
template <typename PT>
struct PointCellRange
{
    PT source_point;
    const VoronoiEdge *first_edge = nullptr; // leaves source_point
    const VoronoiEdge *last_edge = nullptr;  // arrives at source_point
};

class VoronoiUtils
{
public:
    // Each coordinate rounded to the nearest integer, halves away from zero.
    static Point to_point(const VoronoiVertex *vertex) { return to_point(*vertex); }
    static Point to_point(const VoronoiVertex &vertex)
    {
        return Point(coord_t(std::llround(vertex.x())), coord_t(std::llround(vertex.y())));
    }
    static bool is_finite(const VoronoiVertex &vertex) { return std::isfinite(vertex.x()) && std::isfinite(vertex.y()); }
    // Counter-clockwise rotation about the origin; keeps the incident edge and
    // the user colour.
    static VoronoiVertex make_rotated_vertex(const VoronoiVertex &vertex, double angle);

    template <typename It>
    static const typename std::iterator_traits<It>::value_type &get_source_segment(const VoronoiCell &cell, It begin, It end)
    {
        if (!cell.contains_segment())
            throw InvalidArgument("Voronoi cell doesn't contain a source segment!");
        if (cell.source_index() >= size_t(std::distance(begin, end)))
            throw OutOfRange("Voronoi cell source index is out of range!");
        return *(begin + std::ptrdiff_t(cell.source_index()));
    }

    template <typename It>
    static Point get_source_point(const VoronoiCell &cell, It begin, It /* end */)
    {
        check_point_cell(cell, "Function get_source_point() should only be called on point cells!");
        const auto &segment = *(begin + std::ptrdiff_t(cell.source_index()));
        return cell.source_category() == boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT ?
                   Point(segment_low(segment)) : Point(segment_high(segment));
    }

    template <typename It>
    static Arachne::PathsPointIndex get_source_point_index(const VoronoiCell &cell, It begin, It /* end */)
    {
        check_point_cell(cell, "Function get_source_point_index() should only be called on point cells!");
        const Arachne::PolygonsSegmentIndex &segment = *(begin + std::ptrdiff_t(cell.source_index()));
        Arachne::PathsPointIndex out(segment.polygons, segment.poly_idx, segment.point_idx);
        if (cell.source_category() == boost::polygon::SOURCE_CATEGORY_SEGMENT_END_POINT)
            out.point_idx = uint32_t((size_t(out.point_idx) + 1) % segment.polygon().points.size());
        return out;
    }

    template <typename It>
    static SegmentCellRange<Point> compute_segment_cell_range(const VoronoiCell &cell, It begin, It end)
    {
        const auto &segment = get_source_segment(cell, begin, end);
        SegmentCellRange<Point> range;
        range.segment_start = segment_high(segment);
        range.segment_end = segment_low(segment);
        bool start_seen = false, past_start = false, end_set_before_start = false;
        const VoronoiEdge *edge = cell.incident_edge();
        if (edge == nullptr)
            return range;
        do {
            if (edge->vertex0() == nullptr || edge->vertex1() == nullptr)
                continue;
            const Point v0 = to_point(edge->vertex0());
            const Point v1 = to_point(edge->vertex1());
            if (v0 == range.segment_start && !past_start) {
                range.first_edge = edge;
                start_seen = true;
            } else if (start_seen) {
                past_start = true;
            }
            if (v1 == range.segment_end && (range.last_edge == nullptr || end_set_before_start)) {
                end_set_before_start = !past_start;
                range.last_edge = edge;
            }
        } while ((edge = edge->next()) != cell.incident_edge());
        return range;
    }

    // For cells of polygon-edge indices only.
    template <typename It>
    static PointCellRange<Point> compute_point_cell_range(const VoronoiCell &cell, It begin, It end)
    {
        PointCellRange<Point> range;
        range.source_point = get_source_point(cell, begin, end);
        const VoronoiEdge *incident = cell.incident_edge();
        if (incident == nullptr || incident->vertex0() == nullptr || incident->vertex1() == nullptr ||
            !in_coord_range(*incident->vertex0()) || !in_coord_range(*incident->vertex1()))
            return range;
        const Arachne::PathsPointIndex idx = get_source_point_index(cell, begin, end);
        const Point prev = idx.prev(), here = idx.p(), next = idx.next();
        const Point v0 = to_point(incident->vertex0());
        const Point v1 = to_point(incident->vertex1());
        const Point query = v0 == range.source_point ? v1 : v0;
        if (!is_point_inside_polygon_corner(prev, here, next, query))
            return range;
        const VoronoiEdge *edge = incident;
        do {
            if (edge->vertex1() != nullptr && to_point(edge->vertex1()) == range.source_point) {
                range.first_edge = edge->next();
                range.last_edge = edge;
            }
        } while ((edge = edge->next()) != incident);
        return range;
    }

    // Samples the parabola between point p and segment, from s to e.
    static Points discretize_parabola(const Point &source_point, const Arachne::PolygonsSegmentIndex &source_segment,
                                      const Point &start, const Point &end, coord_t approximate_step_size,
                                      float transitioning_angle);

    // Whether the direction b -> query lies inside the corner a -> b -> c on
    // its left side.
    static bool is_point_inside_polygon_corner(const Point &a, const Point &b, const Point &c, const Point &query);

private:
    static void check_point_cell(const VoronoiCell &cell, const char *other_category_message)
    {
        if (!cell.contains_point())
            throw InvalidArgument("Voronoi cell doesn't contain a source point!");
        if (cell.source_category() == boost::polygon::SOURCE_CATEGORY_SINGLE_POINT)
            throw RuntimeError("Voronoi diagram is always constructed using segments, so cell.source_category() "
                               "shouldn't be SOURCE_CATEGORY_SINGLE_POINT!");
        if (cell.source_category() != boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT &&
            cell.source_category() != boost::polygon::SOURCE_CATEGORY_SEGMENT_END_POINT)
            throw InvalidArgument(other_category_message);
    }
    static bool in_coord_range(const VoronoiVertex &v)
    {
        constexpr double limit = 9.223372036854776e18;
        return is_finite(v) && v.x() >= -limit && v.x() <= limit && v.y() >= -limit && v.y() <= limit;
    }
};

} // namespace Kerfa::Geometry

#include "core/geometry/voronoi/Voronoi.hpp"

#include <boost/log/trivial.hpp>
#include <boost/polygon/voronoi_builder.hpp>

#include <cstdint>
#include <limits>

namespace Kerfa::Geometry {

void VoronoiDiagram::build_library_diagram_of(const std::vector<Segment> &segments, VoronoiLibraryDiagram &out)
{
    boost::polygon::voronoi_builder<int32_t> builder;
    auto fits = [](const Point &p) {
        return p.x() >= std::numeric_limits<int32_t>::min() && p.x() <= std::numeric_limits<int32_t>::max() &&
               p.y() >= std::numeric_limits<int32_t>::min() && p.y() <= std::numeric_limits<int32_t>::max();
    };
    for (const Segment &s : segments) {
        const Point &a = s.a, &b = s.b;
        if (!fits(a) || !fits(b))
            throw InvalidArgument("Voronoi diagram input coordinates exceed the 32-bit range");
        if (a == b)
            // The builder cannot take a segment of zero length; a point keeps
            // the input numbering.
            builder.insert_point(int32_t(a.x()), int32_t(a.y()));
        else
            builder.insert_segment(int32_t(a.x()), int32_t(a.y()), int32_t(b.x()), int32_t(b.y()));
    }
    builder.construct(&out);
}

void VoronoiDiagram::clear()
{
    if (m_modified) {
        m_vertices.clear();
        m_edges.clear();
        m_cells.clear();
        m_modified = false;
    } else {
        m_library_diagram.clear();
    }
    m_state = NOT_CHECKED;
    m_issue_type = UNCHECKED;
}

void VoronoiDiagram::copy_to_local(VoronoiLibraryDiagram &library_diagram)
{
    m_edges.clear();
    m_cells.clear();
    m_vertices.clear();
    const auto &src_edges = library_diagram.edges();
    const auto &src_cells = library_diagram.cells();
    const auto &src_vertices = library_diagram.vertices();
    m_edges.reserve(src_edges.size());
    m_cells.reserve(src_cells.size());
    m_vertices.reserve(src_vertices.size());

    auto edge_ptr = [&](const edge_type *e) -> edge_type * {
        return e ? &m_edges[size_t(e - src_edges.data())] : nullptr;
    };
    auto cell_ptr = [&](const cell_type *c) -> cell_type * {
        return c ? &m_cells[size_t(c - src_cells.data())] : nullptr;
    };
    auto vertex_ptr = [&](const vertex_type *v) -> vertex_type * {
        return v ? &m_vertices[size_t(v - src_vertices.data())] : nullptr;
    };

    for (const edge_type &e : src_edges) {
        m_edges.emplace_back(e.is_linear(), e.is_primary());
        m_edges.back().color(e.color());
    }
    for (const cell_type &c : src_cells) {
        m_cells.emplace_back(c.source_index(), c.source_category());
        m_cells.back().color(c.color());
    }
    for (const vertex_type &v : src_vertices) {
        m_vertices.emplace_back(v.x(), v.y());
        m_vertices.back().color(v.color());
    }
    for (size_t i = 0; i < src_cells.size(); ++i)
        m_cells[i].incident_edge(edge_ptr(src_cells[i].incident_edge()));
    for (size_t i = 0; i < src_vertices.size(); ++i)
        m_vertices[i].incident_edge(edge_ptr(src_vertices[i].incident_edge()));
    for (size_t i = 0; i < src_edges.size(); ++i) {
        const edge_type &src = src_edges[i];
        edge_type &dst = m_edges[i];
        dst.cell(cell_ptr(src.cell()));
        dst.vertex0(vertex_ptr(src.vertex0()));
        dst.twin(edge_ptr(src.twin()));
        dst.next(edge_ptr(src.next()));
        dst.prev(edge_ptr(src.prev()));
    }
    m_library_diagram.clear();
    m_modified = true;
}

VoronoiDiagram::IssueType VoronoiDiagram::detect_known_voronoi_edge_issues(const VoronoiDiagram &diagram)
{
    for (const edge_type &edge : diagram.edges()) {
        if (edge.vertex0() == nullptr || edge.vertex1() == nullptr)
            continue;
        if (!VoronoiUtils::is_finite(*edge.vertex0()) || !VoronoiUtils::is_finite(*edge.vertex1()))
            return NON_FINITE_VERTEX;
        if (edge.is_curved() && edge.cell()->contains_segment() && edge.twin()->cell()->contains_segment())
            return PARABOLA_WITHOUT_FOCUS;
    }
    return NO_ISSUE;
}

void VoronoiDiagram::restore_rotated_vertices(const std::vector<Segment> &rotated, double angle,
                                              const std::vector<Segment> &original)
{
    // Vertices on input end points are marked (colour 2i + 2: start point of
    // segment i, 2i + 3: its end point) and snapped back onto the exact input
    // coordinates; the first cell to mark a vertex wins.
    for (const cell_type &cell : m_cells) {
        if (cell.is_degenerate() || !cell.contains_segment())
            continue;
        const SegmentCellRange<Point> range = VoronoiUtils::compute_segment_cell_range(cell, rotated.begin(), rotated.end());
        if (range.first_edge == nullptr || range.last_edge == nullptr || range.first_edge == range.last_edge)
            continue;
        const size_t i = cell.source_index();
        if (const vertex_type *v = range.last_edge->vertex1(); v && v->color() == 0)
            v->color(2 * i + 2);
        if (const vertex_type *v = range.first_edge->vertex0(); v && v->color() == 0)
            v->color(2 * i + 3);
    }
    for (vertex_type &vertex : m_vertices) {
        const size_t c = vertex.color();
        vertex_type restored = vertex;
        if (c != 0) {
            const Segment &seg = original[(c - 2) / 2];
            const Point &p = c % 2 == 0 ? seg.a : seg.b;
            restored = vertex_type(double(p.x()), double(p.y()));
            restored.incident_edge(const_cast<edge_type *>(vertex.incident_edge()));
        } else {
            restored = VoronoiUtils::make_rotated_vertex(vertex, -angle);
        }
        restored.color(0);
        vertex = restored;
    }
}

void VoronoiDiagram::log_first_message(IssueType issue)
{
    switch (issue) {
    case NON_FINITE_VERTEX:
        BOOST_LOG_TRIVIAL(warning) << "Detected finite Voronoi vertex with non finite vertex, input polygons will be rotated back and forth.";
        break;
    case MISSING_VERTEX:
        BOOST_LOG_TRIVIAL(warning) << "Detected missing Voronoi vertex, input polygons will be rotated back and forth.";
        break;
    case NON_PLANAR:
        BOOST_LOG_TRIVIAL(warning) << "Detected non-planar Voronoi diagram, input polygons will be rotated back and forth.";
        break;
    case EDGE_CROSSES_INPUT:
        BOOST_LOG_TRIVIAL(warning) << "Detected Voronoi edge intersecting input segment, input polygons will be rotated back and forth.";
        break;
    case PARABOLA_WITHOUT_FOCUS:
        BOOST_LOG_TRIVIAL(warning) << "Detected parabolic Voronoi edges without focus point, input polygons will be rotated back and forth.";
        break;
    default:
        BOOST_LOG_TRIVIAL(error) << "Detected unknown Voronoi diagram issue, input polygons will be rotated back and forth.";
        break;
    }
}

void VoronoiDiagram::log_second_message(IssueType issue)
{
    switch (issue) {
    case NON_FINITE_VERTEX:
        BOOST_LOG_TRIVIAL(error) << "Detected finite Voronoi vertex with non finite vertex even after the rotation of input.";
        break;
    case MISSING_VERTEX:
        BOOST_LOG_TRIVIAL(error) << "Detected missing Voronoi vertex even after the rotation of input.";
        break;
    case NON_PLANAR:
        BOOST_LOG_TRIVIAL(error) << "Detected non-planar Voronoi diagram even after the rotation of input.";
        break;
    case EDGE_CROSSES_INPUT:
        BOOST_LOG_TRIVIAL(error) << "Detected Voronoi edge intersecting input segment even after the rotation of input.";
        break;
    case PARABOLA_WITHOUT_FOCUS:
        BOOST_LOG_TRIVIAL(error) << "Detected parabolic Voronoi edges without focus point even after the rotation of input.";
        break;
    default:
        BOOST_LOG_TRIVIAL(error) << "Detected unknown Voronoi diagram issue even after the rotation of input.";
        break;
    }
}

} // namespace Kerfa::Geometry

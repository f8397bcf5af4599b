#pragma once
// The Voronoi diagram of line segments, built by the segment Voronoi builder
// of Boost.Polygon, checked for the defects that builder is known to produce
// on degenerate input and repaired by rebuilding from rotated input. Only
// Voronoi code includes this header.
//
// Input coordinates are scaled units and must fit in 32 bits; vertices are
// doubles in the same units. A diagram object is used by one thread at a time.

#include "core/geometry/voronoi/VoronoiUtils.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace Kerfa::Geometry {

class VoronoiDiagram
{
public:
    using coordinate_type = double;
    using vertex_type = VoronoiVertex;
    using edge_type = VoronoiEdge;
    using cell_type = VoronoiCell;
    using vertex_container_type = std::vector<vertex_type>;
    using edge_container_type = std::vector<edge_type>;
    using cell_container_type = std::vector<cell_type>;
    using Segment = VoronoiSegment;

    enum IssueType : int32_t {
        NO_ISSUE = 0,
        NON_FINITE_VERTEX = 1,
        MISSING_VERTEX = 2,
        NON_PLANAR = 3,
        EDGE_CROSSES_INPUT = 4,
        PARABOLA_WITHOUT_FOCUS = 5,
        UNCHECKED = 6,
    };

    enum RepairState : int32_t {
        NOT_NEEDED = 0,
        REPAIRED = 1,
        NOT_REPAIRED = 2,
        NOT_CHECKED = 3,
    };

    VoronoiDiagram() = default;
    virtual ~VoronoiDiagram() = default;
    // Own lists point into themselves: a diagram is not copied or moved.
    VoronoiDiagram(const VoronoiDiagram &) = delete;
    VoronoiDiagram &operator=(const VoronoiDiagram &) = delete;

    // The lists in use: the own lists after a repair attempt, else the library's.
    const vertex_container_type &vertices() const { return m_modified ? m_vertices : m_library_diagram.vertices(); }
    const edge_container_type &edges() const { return m_modified ? m_edges : m_library_diagram.edges(); }
    const cell_container_type &cells() const { return m_modified ? m_cells : m_library_diagram.cells(); }

    RepairState state() const { return m_state; }
    IssueType issue_type() const { return m_issue_type; }
    bool is_modified() const { return m_modified; }

    void clear();

    // Builds the diagram of the segments in [begin, end); input position i
    // gives cells with source index i. Throws InvalidArgument when a
    // coordinate does not fit in 32 bits.
    template <typename It>
    void construct_voronoi(It begin, It end, bool try_to_repair);

    // Replaces the own lists by a copy of the library diagram (which is left
    // as it is) and makes them the lists in use.
    void copy_to_local(VoronoiLibraryDiagram &library_diagram);

    template <typename It>
    static IssueType detect_known_issues(const VoronoiDiagram &diagram, It begin, It end);
    static IssueType detect_known_voronoi_edge_issues(const VoronoiDiagram &diagram);
    template <typename It>
    static IssueType detect_known_voronoi_cell_issues(const VoronoiDiagram &diagram, It begin, It end);

    template <typename It>
    IssueType try_to_repair_degenerated_voronoi_diagram(It begin, It end);
    template <typename It>
    IssueType try_to_repair_degenerated_voronoi_diagram_by_rotation(It begin, It end, double angle);

private:
    template <typename It>
    static void build_library_diagram(It begin, It end, VoronoiLibraryDiagram &out);
    // Input position i gives cells with source index i; a segment of zero
    // length enters as a point. Throws InvalidArgument when a coordinate does
    // not fit in 32 bits. The builder stays in the .cpp file.
    static void build_library_diagram_of(const std::vector<Segment> &segments, VoronoiLibraryDiagram &out);
    static void log_first_message(IssueType issue);
    static void log_second_message(IssueType issue);
    // Marks and snapping of the repair, over the own lists.
    void restore_rotated_vertices(const std::vector<Segment> &rotated, double angle, const std::vector<Segment> &original);

    VoronoiLibraryDiagram m_library_diagram;
    vertex_container_type m_vertices;
    edge_container_type   m_edges;
    cell_container_type   m_cells;
    bool                  m_modified = false;
    RepairState           m_state = NOT_CHECKED;
    IssueType             m_issue_type = UNCHECKED;
};

// Planarity tests of a finished diagram.
class VoronoiUtilsCgal
{
public:
    // No two straight edges cross other than at shared end points (exact sweep).
    static bool is_voronoi_diagram_planar_intersection(const VoronoiDiagram &diagram);

    // Around every vertex the outgoing edges follow one another counter-clockwise;
    // parabolic edges take part through their tangent at the vertex.
    template <typename It>
    static bool is_voronoi_diagram_planar_angle(const VoronoiDiagram &diagram, It begin, It end);

    // +1 when e2 leaves the common start vertex counter-clockwise from e1 (less
    // than a half turn), -1 when clockwise, 0 when collinear.
    template <typename It>
    static int orientation_of_two_edges(const VoronoiEdge &e1, const VoronoiEdge &e2, It begin, It end);
};

namespace impl {
// Tangent of a parabolic edge (focus F, directrix Sa-Sb) at vertex V, scaled by
// |Sb - Sa|^2 and oriented by o (+1 counter-clockwise turn, else clockwise).
Vec2f64 calculate_parabolic_tangent_vector(const Vec2f64 &V, const Vec2f64 &F, const Vec2f64 &Sa, const Vec2f64 &Sb, int o);
// Exact signs (interval arithmetic first, exact multiprecision when undecided).
int parabolic_tangent_to_parabolic_tangent_orientation(const Vec2f64 &V, const Vec2f64 &F1, const Vec2f64 &Sa1,
                                                       const Vec2f64 &Sb1, int o1, const Vec2f64 &F2,
                                                       const Vec2f64 &Sa2, const Vec2f64 &Sb2, int o2);
int parabolic_tangent_to_segment_orientation(const Vec2f64 &V, const Vec2f64 &W, const Vec2f64 &F, const Vec2f64 &Sa,
                                             const Vec2f64 &Sb, int o);
} // namespace impl

// ---------------------------------------------------------------------------
// Template definitions.

template <typename It>
void VoronoiDiagram::build_library_diagram(It begin, It end, VoronoiLibraryDiagram &out)
{
    std::vector<Segment> segments;
    segments.reserve(size_t(std::distance(begin, end)));
    for (It it = begin; it != end; ++it)
        segments.push_back({segment_low(*it), segment_high(*it)});
    build_library_diagram_of(segments, out);
}

template <typename It>
void VoronoiDiagram::construct_voronoi(It begin, It end, bool try_to_repair)
{
    m_library_diagram.clear();
    m_vertices.clear();
    m_edges.clear();
    m_cells.clear();
    m_modified = false;

    build_library_diagram(begin, end, m_library_diagram);
    if (!try_to_repair) {
        m_state = NOT_CHECKED;
        m_issue_type = UNCHECKED;
        return;
    }
    m_issue_type = detect_known_issues(*this, begin, end);
    if (m_issue_type == NO_ISSUE) {
        m_state = NOT_NEEDED;
        return;
    }
    log_first_message(m_issue_type);
    m_issue_type = try_to_repair_degenerated_voronoi_diagram(begin, end);
    if (m_issue_type == NO_ISSUE) {
        m_state = REPAIRED;
    } else {
        log_second_message(m_issue_type);
        m_state = NOT_REPAIRED;
    }
}

template <typename It>
VoronoiDiagram::IssueType VoronoiDiagram::detect_known_issues(const VoronoiDiagram &diagram, It begin, It end)
{
    if (IssueType issue = detect_known_voronoi_edge_issues(diagram); issue != NO_ISSUE)
        return issue;
    if (IssueType issue = detect_known_voronoi_cell_issues(diagram, begin, end); issue != NO_ISSUE)
        return issue;
    if (!VoronoiUtilsCgal::is_voronoi_diagram_planar_angle(diagram, begin, end))
        return NON_PLANAR;
    return NO_ISSUE;
}

template <typename It>
VoronoiDiagram::IssueType VoronoiDiagram::detect_known_voronoi_cell_issues(const VoronoiDiagram &diagram, It begin, It end)
{
    for (const cell_type &cell : diagram.cells()) {
        if (cell.is_degenerate() || !cell.contains_segment())
            continue;
        const SegmentCellRange<Point> range = VoronoiUtils::compute_segment_cell_range(cell, begin, end);
        if (range.first_edge == nullptr || range.last_edge == nullptr || range.first_edge == range.last_edge)
            return MISSING_VERTEX;
        const auto &segment = VoronoiUtils::get_source_segment(cell, begin, end);
        const Vec2f64 s = segment_low(segment).template cast<double>();
        const Vec2f64 e = segment_high(segment).template cast<double>();
        const Vec2f64 se = e - s;
        for (const edge_type *edge = range.first_edge; edge != range.last_edge; edge = edge->next()) {
            if (edge->vertex0() == nullptr || edge->vertex1() == nullptr)
                return MISSING_VERTEX;
            const vertex_type &v = *edge->vertex1();
            const double cross = se.x() * (v.y() - s.y()) - se.y() * (v.x() - s.x());
            if (cross < 0.)
                return EDGE_CROSSES_INPUT;
        }
    }
    return NO_ISSUE;
}

template <typename It>
VoronoiDiagram::IssueType VoronoiDiagram::try_to_repair_degenerated_voronoi_diagram(It begin, It end)
{
    IssueType issue = NO_ISSUE;
    for (double angle : {0.5235987755982988, 0.6283185307179586, 0.4487989505128276, 0.28559933214452665}) {
        issue = try_to_repair_degenerated_voronoi_diagram_by_rotation(begin, end, angle);
        if (issue == NO_ISSUE)
            return NO_ISSUE;
    }
    return issue;
}

template <typename It>
VoronoiDiagram::IssueType VoronoiDiagram::try_to_repair_degenerated_voronoi_diagram_by_rotation(It begin, It end, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    auto rotate = [c, s](const Point &p) {
        const double x = double(p.x()), y = double(p.y());
        return Point(coord_t(std::llround(x * c - y * s)), coord_t(std::llround(x * s + y * c)));
    };
    std::vector<Segment> original, rotated;
    original.reserve(size_t(std::distance(begin, end)));
    rotated.reserve(original.capacity());
    for (It it = begin; it != end; ++it) {
        original.push_back({segment_low(*it), segment_high(*it)});
        rotated.push_back({rotate(original.back().a), rotate(original.back().b)});
    }
    {
        VoronoiLibraryDiagram rotated_diagram;
        build_library_diagram_of(rotated, rotated_diagram);
        copy_to_local(rotated_diagram);
    }
    const IssueType issue = detect_known_issues(*this, rotated.begin(), rotated.end());
    restore_rotated_vertices(rotated, angle, original);
    return issue;
}

template <typename It>
int VoronoiUtilsCgal::orientation_of_two_edges(const VoronoiEdge &e1, const VoronoiEdge &e2, It begin, It end)
{
    auto vec = [](const VoronoiVertex &v) { return Vec2f64(v.x(), v.y()); };
    // Focus, directrix and turn of a parabolic edge.
    struct Parabola { Vec2f64 F, Sa, Sb; int o; };
    auto parabola = [&](const VoronoiEdge &e) {
        const VoronoiCell &c1 = *e.cell();
        const VoronoiCell &c2 = *e.twin()->cell();
        const VoronoiCell &point_cell = c1.contains_point() ? c1 : c2;
        const VoronoiCell &segment_cell = c1.contains_point() ? c2 : c1;
        Parabola p;
        p.F = VoronoiUtils::get_source_point(point_cell, begin, end).template cast<double>();
        const auto &seg = VoronoiUtils::get_source_segment(segment_cell, begin, end);
        p.Sa = Point(segment_low(seg)).template cast<double>();
        p.Sb = Point(segment_high(seg)).template cast<double>();
        const Vec2f64 V = vec(*e.vertex0()), u = vec(*e.vertex1()) - V, f = p.F - V;
        const double l = u.x() * f.y(), r = u.y() * f.x();
        p.o = l < r ? 1 : (l > r ? -1 : 0);
        return p;
    };
    if (e1.is_linear() && e2.is_linear()) {
        const Vec2f64 V = vec(*e1.vertex0());
        const Vec2f64 u = vec(*e1.vertex1()) - V, w = vec(*e2.vertex1()) - V;
        const double p = u.x() * w.y(), q = u.y() * w.x();
        return p < q ? -1 : (p > q ? 1 : 0);
    }
    if (e1.is_curved() && e2.is_curved()) {
        const Vec2f64 V = vec(*e1.vertex0());
        const Parabola p1 = parabola(e1), p2 = parabola(e2);
        return impl::parabolic_tangent_to_parabolic_tangent_orientation(V, p1.F, p1.Sa, p1.Sb, p1.o, p2.F, p2.Sa, p2.Sb, p2.o);
    }
    const VoronoiEdge &curved = e1.is_curved() ? e1 : e2;
    const VoronoiEdge &linear = e1.is_curved() ? e2 : e1;
    const Vec2f64 V = vec(*curved.vertex0());
    const Parabola p = parabola(curved);
    const int m = impl::parabolic_tangent_to_segment_orientation(V, vec(*linear.vertex1()), p.F, p.Sa, p.Sb, p.o);
    return e1.is_curved() ? m : -m;
}

template <typename It>
bool VoronoiUtilsCgal::is_voronoi_diagram_planar_angle(const VoronoiDiagram &diagram, It begin, It end)
{
    std::vector<const VoronoiEdge *> edges;
    for (const VoronoiVertex &vertex : diagram.vertices()) {
        edges.clear();
        const VoronoiEdge *incident = vertex.incident_edge();
        if (incident == nullptr)
            continue;
        const VoronoiEdge *edge = incident;
        do {
            if (edge->vertex0() && edge->vertex1() && VoronoiUtils::is_finite(*edge->vertex0()) &&
                VoronoiUtils::is_finite(*edge->vertex1()))
                edges.push_back(edge);
            edge = edge->prev()->twin();
        } while (edge != incident);
        const size_t n = edges.size();
        if (n < 3)
            continue;
        auto fails = [&](const VoronoiEdge &A, const VoronoiEdge &B, const VoronoiEdge &C) {
            const int ab = orientation_of_two_edges(A, B, begin, end);
            const int ac = orientation_of_two_edges(A, C, begin, end);
            if (ab == 0)
                return ac != -1;
            const int bc = orientation_of_two_edges(B, C, begin, end);
            if (ab == 1)
                return ac == 1 && bc == -1;
            return ac != -1 && bc != 1;
        };
        if (fails(*edges[n - 1], *edges[0], *edges[1]))
            return false;
        for (size_t i = 0; i + 1 < n; ++i)
            if (fails(*edges[i], *edges[i + 1], *edges[(i + 2) % n]))
                return false;
    }
    return true;
}

} // namespace Kerfa::Geometry

// Colour segmentation: building one layer's colour graph from its coloured
// contours and the Voronoi diagram of their lines. Voronoi edges that reach
// the contour are kept only where its colour changes, so the kept edges split
// the material between the colours and nowhere else.

#include "core/print/MultiMaterialSegmentation.hpp"

#include "core/geometry/voronoi/Voronoi.hpp"
#include "core/utils/Log.hpp"

#include <boost/log/trivial.hpp>

#include <cmath>
#include <limits>

namespace Kerfa {

namespace {

constexpr size_t NO_NODE = std::numeric_limits<size_t>::max();

using Geometry::VoronoiCell;
using Geometry::VoronoiEdge;

Vec2d normalise(const Vec2d &v) { return v.squaredNorm() > 0. ? Vec2d(v / v.norm()) : v; }
Vec2d left_normal(const Point &v) { return Vec2d(-double(v.y()), double(v.x())); }
Point trunc_point(const Vec2d &p) { return Point(coord_t(p.x()), coord_t(p.y())); }
double sq_dist(const Point &p, const Point &q) { return (p - q).cast<double>().squaredNorm(); }

Point cell_point(const VoronoiCell &cell, const Points &points, const Lines &segments)
{
    const size_t idx = cell.source_index();
    switch (cell.source_category()) {
    case boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT: return segments[idx].a;
    case boost::polygon::SOURCE_CATEGORY_SEGMENT_END_POINT: return segments[idx].b;
    default: return points[idx];
    }
}

} // namespace

namespace Voronoi::Internal {

// Two points standing for an infinite edge, `length` away from its vertex.
void clip_infinite_edge(const Points &points, const Lines &segments, const VoronoiEdge &edge, double length, std::vector<Vec2d> &out)
{
    const VoronoiCell &c1 = *edge.cell();
    const VoronoiCell &c2 = *edge.twin()->cell();
    Vec2d d;
    if (c1.contains_segment() && c2.contains_segment()) {
        BOOST_LOG_TRIVIAL(warning) << "Error! clip_infinite_edge - infinite edge separates two segment cells";
        return;
    }
    if (c1.contains_segment() || c2.contains_segment()) {
        const Line &seg = segments[(c1.contains_segment() ? c1 : c2).source_index()];
        d = Vec2d(double(seg.b.y() - seg.a.y()), double(seg.a.x() - seg.b.x()));
    } else {
        const Point p1 = cell_point(c1, points, segments), p2 = cell_point(c2, points, segments);
        d = edge.vertex0() != nullptr ? Vec2d(double(p1.y() - p2.y()), double(p2.x() - p1.x()))
                                      : Vec2d(double(p2.y() - p1.y()), double(p1.x() - p2.x()));
    }
    const double k = length / std::max(std::abs(d.x()), std::abs(d.y()));
    if (edge.vertex0() != nullptr) {
        const Vec2d v(edge.vertex0()->x(), edge.vertex0()->y());
        out.push_back(v);
        out.push_back(v + k * d);
    } else {
        const Vec2d v(edge.vertex1()->x(), edge.vertex1()->y());
        out.push_back(v + k * d);
        out.push_back(v);
    }
}

} // namespace Voronoi::Internal

MMU_Graph build_graph(size_t /*layer_idx*/, const std::vector<ColoredLines> &colored_contours)
{
    using ARC_TYPE = MMU_Graph::ARC_TYPE;
    Polygons contour_polygons;
    contour_polygons.reserve(colored_contours.size());
    for (const ColoredLines &contour : colored_contours) {
        Polygon poly;
        poly.points.reserve(contour.size());
        for (const ColoredLine &l : contour)
            poly.points.push_back(l.line.a);
        contour_polygons.push_back(std::move(poly));
    }
    const Points points = to_points(contour_polygons);
    const Lines segments = to_lines(contour_polygons);

    std::vector<bool> single_color(colored_contours.size());
    for (size_t i = 0; i < colored_contours.size(); ++i) {
        const ColoredLines &c = colored_contours[i];
        single_color[i] = std::all_of(c.begin(), c.end(), [&c](const ColoredLine &l) { return l.color == c.front().color; });
    }
    ColoredLines layer_lines;
    for (const ColoredLines &contour : colored_contours)
        layer_lines.insert(layer_lines.end(), contour.begin(), contour.end());

    Geometry::VoronoiDiagram vd;
    vd.construct_voronoi(layer_lines.begin(), layer_lines.end(), true);

    MMU_Graph graph;
    graph.nodes.reserve(vd.vertices().size() + points.size());
    for (const Point &p : points)
        graph.nodes.push_back({ p.cast<double>(), {} });
    graph.add_contours(colored_contours);
    for (size_t ci = 0; ci < colored_contours.size(); ++ci)
        for (size_t j = 0; j < colored_contours[ci].size(); ++j) {
            layer_lines[graph.contour_first_node[ci] + j].contour_index = int(ci);
            layer_lines[graph.contour_first_node[ci] + j].index_in_contour = int(j);
        }

    BoundingBox bbox = get_extents(contour_polygons);
    const std::vector<size_t> vertex_node = graph.append_voronoi_vertices(vd, contour_polygons, bbox);
    bbox.offset(10. / SCALING_FACTOR);
    const Vec2d bf_min = bbox.min.cast<double>(), bf_max = bbox.max.cast<double>();
    const double D = (bf_max - bf_min).norm();
    const double L = double(std::max(bbox.size().x(), bbox.size().y()));

    const auto &edges = vd.edges();
    const auto &vertices = vd.vertices();
    if (edges.empty()) {
        graph.remove_nodes_with_one_arc();
        return graph;
    }
    const VoronoiEdge *edge0 = &edges.front();
    std::vector<uint8_t> marked(edges.size(), 0);
    auto edge_idx = [edge0](const VoronoiEdge *e) { return size_t(e - edge0); };
    auto mark = [&](const VoronoiEdge &e) {
        marked[edge_idx(&e)] = 1;
        marked[edge_idx(e.twin())] = 1;
    };
    auto node_of = [&](const Geometry::VoronoiVertex *v) {
        return v == nullptr ? NO_NODE : vertex_node[size_t(v - &vertices.front())];
    };
    auto is_voronoi_node = [&graph](size_t n) { return n >= graph.contour_node_count && n < graph.nodes.size(); };
    auto is_node = [&graph](size_t n) { return n < graph.nodes.size(); };
    auto arc_from = [&graph](size_t s) { return s < graph.arcs.size() ? graph.arcs[s].from_node : NO_NODE; };
    auto arc_to = [&graph](size_t s) { return s < graph.arcs.size() ? graph.arcs[s].to_node : NO_NODE; };
    // The node at the nearer end of line s to the crossing of the edge line
    // with that line lengthened by 0.0015 mm; NO_NODE without a crossing.
    const double extension = 15. * (0.0001 / SCALING_FACTOR);
    auto crossing_target = [&](size_t s, const Line &edge_line) {
        if (s >= layer_lines.size())
            return NO_NODE;
        const Line &line = layer_lines[s].line;
        Line ext = line;
        ext.extend(extension);
        Point X;
        if (!ext.intersection(edge_line, &X))
            return NO_NODE;
        return sq_dist(X, line.b) > sq_dist(X, line.a) ? arc_from(s) : arc_to(s);
    };

    for (const VoronoiEdge &E : edges) {
        const size_t s = E.cell()->source_index(), s2 = E.twin()->cell()->source_index();
        if (s > s2 || marked[edge_idx(&E)] || s >= layer_lines.size())
            continue;
        const auto *v0 = E.vertex0();
        const auto *v1 = E.vertex1();
        if (v0 == nullptr && v1 == nullptr)
            continue;
        const size_t F = node_of(v0), G = node_of(v1);
        if (v0 == nullptr || v1 == nullptr) {
            std::vector<Vec2d> clipped;
            Voronoi::Internal::clip_infinite_edge(points, segments, E, L, clipped);
            if (clipped.empty())
                continue;
            const Line edge_line(trunc_point(clipped[0]), trunc_point(clipped[1]));
            const size_t m = crossing_target(s, edge_line);
            const size_t n = v1 != nullptr ? G : F;
            if (n != m && is_node(n) && is_node(m)) {
                graph.append_edge(n, m, -1, ARC_TYPE::VORONOI);
                mark(E);
            }
            continue;
        }
        if (!(F != G && (F >= graph.contour_node_count || G >= graph.contour_node_count)))
            continue;

        Vec2d PF(v0->x(), v0->y()), PG(v1->x(), v1->y());
        auto inside = [&](const Vec2d &p) {
            return bf_min.x() <= p.x() && p.x() <= bf_max.x() && bf_min.y() <= p.y() && p.y() <= bf_max.y();
        };
        const bool f_in = inside(PF), g_in = inside(PG);
        if (f_in != g_in) {
            const Vec2d u = normalise(PG - PF);
            if (f_in)
                PG = PF + D * u;
            else
                PF = PG - D * u;
        }
        const Line edge_line(trunc_point(PF), trunc_point(PG));

        const ColoredLine &Lc = layer_lines[s];
        const size_t contour = size_t(Lc.contour_index);
        const size_t size = graph.contour_sizes[contour], first = graph.contour_first_node[contour];
        const size_t in_contour = size_t(Lc.index_in_contour);
        const ColoredLine &Lp = layer_lines[first + (in_contour + size - 1) % size];
        const ColoredLine &Ln = layer_lines[first + (in_contour + 1) % size];
        const Point &a = Lc.line.a, &b = Lc.line.b;
        const int c = Lc.color, cp = Lp.color, cn = Ln.color;

        // Rule R: ties the end with a node to the contour line the edge crosses.
        auto connect_to_contour = [&](size_t node) {
            size_t target = crossing_target(s2, edge_line);
            if (target == NO_NODE)
                target = crossing_target(s, edge_line);
            if (is_node(target))
                graph.append_edge(node, target, -1, ARC_TYPE::VORONOI);
            mark(E);
        };
        if (F == NO_NODE) {
            if (is_voronoi_node(G))
                connect_to_contour(G);
            continue;
        }
        if (G == NO_NODE) {
            if (F >= graph.contour_node_count)
                connect_to_contour(F);
            continue;
        }
        const Vec2d bisector_a = normalise(normalise(left_normal(Lp.line.b - Lp.line.a)) + normalise(left_normal(b - Lp.line.b)));
        const Vec2d bisector_b = normalise(normalise(left_normal(b - a)) + normalise(left_normal(Ln.line.b - b)));
        if (F < graph.contour_node_count || G < graph.contour_node_count) {
            mark(E);
            const bool f_contour = F < graph.contour_node_count;
            const Point K = f_contour ? edge_line.a : edge_line.b;
            const Point W = f_contour ? edge_line.b : edge_line.a;
            if (sq_dist(K, b) > sq_dist(K, a)) {
                if ((cp != c || single_color[contour]) &&
                    bisector_a.dot(normalise((W - Lp.line.b).cast<double>())) > 0.) {
                    graph.append_edge(F, G, -1, ARC_TYPE::VORONOI);
                    single_color[contour] = false;
                }
            } else if ((cn != c || single_color[contour]) && bisector_b.dot(normalise((W - b).cast<double>())) > 0.) {
                graph.append_edge(F, G, -1, ARC_TYPE::VORONOI);
                single_color[contour] = false;
            }
            continue;
        }
        Line ext = Lc.line;
        ext.extend(extension);
        Point X;
        if (!ext.intersection(edge_line, &X))
            continue;
        mark(E);
        const Point QF = trunc_point(graph.nodes[F].point), QG = trunc_point(graph.nodes[G].point);
        if (sq_dist(X, b) > sq_dist(X, a)) {
            if (cp == c)
                continue;
            for (const auto &[n, Q] : { std::make_pair(F, QF), std::make_pair(G, QG) })
                if (bisector_a.dot(normalise((Q - Lp.line.b).cast<double>())) > 0. && is_node(arc_from(s)))
                    graph.append_edge(n, arc_from(s), -1, ARC_TYPE::VORONOI);
        } else {
            if (cn == c)
                continue;
            for (const auto &[n, Q] : { std::make_pair(F, QF), std::make_pair(G, QG) })
                if (bisector_b.dot(normalise((Q - b).cast<double>())) > 0. && is_node(arc_to(s)))
                    graph.append_edge(n, arc_to(s), -1, ARC_TYPE::VORONOI);
        }
    }

    for (const VoronoiEdge &E : edges) {
        const size_t s = E.cell()->source_index(), s2 = E.twin()->cell()->source_index();
        if (s > s2 || marked[edge_idx(&E)])
            continue;
        const auto *v0 = E.vertex0();
        const auto *v1 = E.vertex1();
        const size_t F = node_of(v0), G = node_of(v1);
        if (v0 != nullptr && v1 != nullptr && is_node(F) && is_node(G)) {
            if (F == G)
                continue;
            graph.append_edge(F, G, -1, ARC_TYPE::VORONOI);
        }
        mark(E);
    }

    graph.remove_nodes_with_one_arc();
    return graph;
}

} // namespace Kerfa

// Colour segmentation: the coloured areas of one layer, by walking the faces
// of its colour graph. Each walk starts on a contour arc and keeps turning
// left, tracing the face on the material side of that arc.

#include "core/print/MultiMaterialSegmentation.hpp"

#include "core/geometry/index/EdgeGrid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kerfa {

namespace {

constexpr size_t CLOSING_ARC = std::numeric_limits<size_t>::max();

Vec2d normalise(const Vec2d &v) { return v.squaredNorm() > 0. ? Vec2d(v / v.norm()) : v; }
double cross(const Vec2d &u, const Vec2d &v) { return u.x() * v.y() - u.y() * v.x(); }

struct RegionLine
{
    size_t arc;
    Vec2d  a, b;
};

Polygon to_polygon(const std::vector<RegionLine> &region)
{
    Polygon poly;
    poly.points.reserve(region.size());
    for (const RegionLine &l : region)
        poly.points.emplace_back(coord_t(std::llround(l.a.x())), coord_t(std::llround(l.a.y())));
    return poly;
}

bool has_crossing_edges(const Polygon &poly)
{
    const Lines lines = poly.lines();
    const size_t n = lines.size();
    Point X;
    for (size_t k = 0; k < n; ++k)
        for (size_t m = k + 2; m < n; ++m) {
            if (k == 0 && m == n - 1)
                continue;
            if (lines[k].intersection(lines[m], &X))
                return true;
        }
    return false;
}

// The sharpest left turn after arriving along `arriving_arc`; the arriving
// arc itself when there is no way on. Equal angles: the first listed wins.
size_t get_next_arc(const MMU_Graph &graph, const std::vector<bool> &used, const RegionLine &arriving_line, size_t arriving_arc,
                    int color)
{
    const MMU_Graph::Arc &arriving = graph.arcs[arriving_arc];
    const Vec2d &arriving_start = graph.nodes[arriving.from_node].point;
    const Vec2d back = normalise(arriving_line.a - arriving_line.b);
    size_t best = arriving_arc;
    double best_angle = std::numeric_limits<double>::max();
    for (size_t idx : graph.nodes[arriving.to_node].arc_indices) {
        const MMU_Graph::Arc &arc = graph.arcs[idx];
        if (graph.nodes[arc.to_node].point == arriving_start || used[idx] ||
            (arc.type == MMU_Graph::ARC_TYPE::CONTOUR && arc.color != color))
            continue;
        const Vec2d dir = normalise(graph.nodes[arc.to_node].point - graph.nodes[arc.from_node].point);
        double angle = std::acos(std::clamp(back.dot(dir), -1., 1.));
        if (cross(back, dir) > 0.)
            angle = 2. * M_PI - angle;
        if (angle < best_angle) {
            best_angle = angle;
            best = idx;
        }
    }
    return best;
}

} // namespace

void remove_multiple_edges_in_vertices(MMU_Graph &graph, const std::vector<ColoredLines> &colored_contours)
{
    std::vector<bool> followed(graph.arcs.size());
    for (size_t k = 0; k < colored_contours.size(); ++k)
        for (const auto &run : get_segments(colored_contours[k])) {
            const size_t v = graph.contour_first_node[k] + run.first;
            if (graph.nodes[v].arc_indices.size() < 3)
                continue;
            std::vector<std::pair<size_t, double>> chains;
            for (size_t A : graph.nodes[v].arc_indices) {
                if (graph.arcs[A].type != MMU_Graph::ARC_TYPE::VORONOI)
                    continue;
                std::fill(followed.begin(), followed.end(), false);
                followed[A] = true;
                size_t prev = v, cur = graph.arcs[A].to_node;
                double length = (graph.nodes[cur].point - graph.nodes[v].point).norm();
                while (graph.nodes[cur].arc_indices.size() == 2) {
                    size_t next = std::numeric_limits<size_t>::max();
                    for (size_t B : graph.nodes[cur].arc_indices) {
                        const MMU_Graph::Arc &arc = graph.arcs[B];
                        if (arc.type != MMU_Graph::ARC_TYPE::VORONOI || followed[B] || arc.to_node == prev)
                            continue;
                        const Vec2d p = normalise(graph.nodes[prev].point - graph.nodes[cur].point);
                        const Vec2d q = normalise(graph.nodes[arc.to_node].point - graph.nodes[cur].point);
                        double angle = std::acos(std::clamp(p.dot(q), -1., 1.));
                        if (cross(p, q) < 0.)
                            angle = 2. * M_PI - angle;
                        if (std::abs(angle - M_PI) < M_PI / 12.) {
                            next = B;
                            break;
                        }
                    }
                    if (next == std::numeric_limits<size_t>::max())
                        break;
                    followed[next] = true;
                    length += (graph.nodes[graph.arcs[next].to_node].point - graph.nodes[cur].point).norm();
                    prev = cur;
                    cur = graph.arcs[next].to_node;
                }
                chains.emplace_back(A, length);
            }
            // Equal lengths keep the order of the arc list.
            std::stable_sort(chains.begin(), chains.end(), [](const auto &l, const auto &r) { return l.second > r.second; });
            while (chains.size() > 1) {
                graph.remove_edge(v, graph.arcs[chains.back().first].to_node);
                chains.pop_back();
            }
        }
}

std::vector<ExPolygons> walk_color_regions(const MMU_Graph &graph, size_t filament_count)
{
    std::vector<ExPolygons> result(filament_count + 1);
    std::vector<bool> used(graph.arcs.size());
    auto line_of = [&graph](size_t arc) {
        return RegionLine{ arc, graph.nodes[graph.arcs[arc].from_node].point, graph.nodes[graph.arcs[arc].to_node].point };
    };
    std::vector<RegionLine> region;
    for (size_t v = 0; v < graph.contour_node_count; ++v)
        for (size_t A : graph.nodes[v].arc_indices) {
            if (graph.arcs[A].type != MMU_Graph::ARC_TYPE::CONTOUR || used[A])
                continue;
            const int color = graph.arcs[A].color;
            used[A] = true;
            region.assign(1, line_of(A));
            const Vec2d start = graph.nodes[graph.arcs[A].from_node].point;
            size_t current = A;
            for (;;) {
                const size_t next = get_next_arc(graph, used, region.back(), current, color);
                if (used[next])
                    break;
                region.push_back(line_of(next));
                used[next] = true;
                current = next;
                const size_t to = graph.arcs[current].to_node;
                if (graph.nodes[to].point == start &&
                    std::all_of(graph.nodes[to].arc_indices.begin(), graph.nodes[to].arc_indices.end(),
                                [&used](size_t i) { return bool(used[i]); }))
                    break;
            }
            if (color < 0 || size_t(color) > filament_count)
                continue;
            Polygon poly = to_polygon(region);
            if (poly.is_counter_clockwise() && poly.points.size() >= 3) {
                result[size_t(color)].emplace_back(std::move(poly));
                continue;
            }
            while (region.size() >= 2) {
                used[region.back().arc] = false;
                region.pop_back();
                region.push_back({ CLOSING_ARC, region.back().b, region.front().a });
                poly = to_polygon(region);
                if (!has_crossing_edges(poly) && poly.is_counter_clockwise() && poly.points.size() >= 3) {
                    result[size_t(color)].emplace_back(std::move(poly));
                    break;
                }
                region.pop_back();
            }
        }
    return result;
}

void segment_painted_layer(size_t begin, size_t end, const std::vector<EdgeGrid::Grid> &layer_edge_grids,
                           const std::vector<ExPolygons> &layer_outlines, std::vector<PaintedLines> &layer_painted_lines,
                           std::vector<std::vector<ExPolygons>> &layer_colour_regions, size_t filament_count,
                           const ThrowOnCancel &throw_on_cancel)
{
    for (size_t i = begin; i < end; ++i) {
        throw_on_cancel();
        if (layer_painted_lines[i].empty())
            continue;
        std::vector<ColoredLines> colored_contours =
            post_process_painted_lines(layer_edge_grids[i].contours(), std::move(layer_painted_lines[i]));
        for (size_t k = 0; k < colored_contours.size(); ++k)
            for (size_t j = 0; j < colored_contours[k].size(); ++j) {
                colored_contours[k][j].contour_index = int(k);
                colored_contours[k][j].index_in_contour = int(j);
            }

        // One colour all round: the whole outline is that colour.
        int c0 = -1;
        bool single = true;
        for (const ColoredLines &contour : colored_contours)
            for (const ColoredLine &l : contour) {
                if (c0 < 0)
                    c0 = l.color;
                else if (l.color != c0)
                    single = false;
            }
        if (single) {
            if (c0 >= 0 && size_t(c0) <= filament_count)
                layer_colour_regions[i][size_t(c0)] = layer_outlines[i];
            continue;
        }
        MMU_Graph graph = build_graph(i, colored_contours);
        remove_multiple_edges_in_vertices(graph, colored_contours);
        graph.remove_nodes_with_one_arc();
        layer_colour_regions[i] = walk_color_regions(graph, filament_count);
    }
}

} // namespace Kerfa

// Colour segmentation: the colour graph of one layer, its arc bookkeeping,
// the snapping of Voronoi vertices onto contour points and onto each other,
// and the pruning of dangling Voronoi chains.

#include "core/print/MultiMaterialSegmentation.hpp"

#include "core/geometry/voronoi/Voronoi.hpp"

#include <bit>
#include <cstring>
#include <deque>
#include <limits>
#include <queue>
#include <unordered_map>

namespace Kerfa {

namespace {

constexpr size_t NO_NODE = std::numeric_limits<size_t>::max();

// A contour point or a Voronoi node as stored in a point lookup.
struct CPoint
{
    Vec2d  position;
    Point  grid_point;
    size_t index = 0;   // point index in its contour, or node index
    size_t contour = 0; // contour index, 0 for Voronoi nodes
};

// Nearest stored point within a radius, looking at four hashed cells.
class PointInRadiusLookup
{
public:
    explicit PointInRadiusLookup(int64_t radius) : m_radius(radius)
    {
        m_log2 = int(std::bit_width(uint64_t(2 * radius + 4)));
        m_cell_size = int64_t(1) << m_log2;
    }

    void insert(const CPoint &value)
    {
        m_values.push_back(value);
        m_cells[key(value.grid_point.x() >> m_log2, value.grid_point.y() >> m_log2)].push_back(m_values.size() - 1);
    }

    std::pair<const CPoint *, double> find(const Point &p) const
    {
        const CPoint *best = nullptr;
        double best_d2 = std::numeric_limits<double>::max();
        visit(p, [&](const CPoint &c, double d2) {
            if (d2 < best_d2) {
                best = &c;
                best_d2 = d2;
            }
        });
        const double r2 = double(m_radius) * double(m_radius);
        if (best != nullptr && best_d2 < r2)
            return { best, best_d2 };
        return { nullptr, std::numeric_limits<double>::max() };
    }

    std::vector<std::pair<const CPoint *, double>> find_all(const Point &p) const
    {
        std::vector<std::pair<const CPoint *, double>> out;
        const double r2 = double(m_radius) * double(m_radius);
        visit(p, [&](const CPoint &c, double d2) {
            if (d2 <= r2)
                out.emplace_back(&c, d2);
        });
        return out;
    }

private:
    static uint64_t key(int64_t cx, int64_t cy) { return uint64_t(cx) * 0x9E3779B97F4A7C15ull ^ uint64_t(cy); }

    template<class Fn> void visit(const Point &p, Fn &&fn) const
    {
        const int64_t cx = (p.x() + m_cell_size / 2) >> m_log2;
        const int64_t cy = (p.y() + m_cell_size / 2) >> m_log2;
        const int64_t cells[4][2] = { { cx - 1, cy - 1 }, { cx, cy - 1 }, { cx - 1, cy }, { cx, cy } };
        for (const auto &c : cells) {
            auto it = m_cells.find(key(c[0], c[1]));
            if (it == m_cells.end())
                continue;
            for (size_t idx : it->second) {
                const CPoint &v = m_values[idx];
                // Cells are told apart by the hash key only: check the cell.
                if ((v.grid_point.x() >> m_log2) != c[0] || (v.grid_point.y() >> m_log2) != c[1])
                    continue;
                const double dx = double(p.x() - v.grid_point.x()), dy = double(p.y() - v.grid_point.y());
                fn(v, dx * dx + dy * dy);
            }
        }
    }

    int64_t m_radius;
    int m_log2 = 0;
    int64_t m_cell_size = 0;
    std::deque<CPoint> m_values; // stable addresses
    std::unordered_map<uint64_t, std::vector<size_t>> m_cells;
};

// Distance in units in the last place, as the Voronoi library compares.
uint64_t ulp_distance(double a, double b)
{
    auto ordered = [](double v) {
        int64_t i;
        std::memcpy(&i, &v, sizeof(i));
        return i < 0 ? int64_t(0x8000000000000000ull) - i : i;
    };
    const int64_t ia = ordered(a), ib = ordered(b);
    return ia > ib ? uint64_t(ia) - uint64_t(ib) : uint64_t(ib) - uint64_t(ia);
}

} // namespace

void MMU_Graph::add_contours(const std::vector<ColoredLines> &colored_contours)
{
    contour_node_count = nodes.size();
    contour_sizes.clear();
    contour_first_node.clear();
    size_t first = 0;
    for (const ColoredLines &contour : colored_contours) {
        contour_first_node.push_back(first);
        contour_sizes.push_back(contour.size());
        first += contour.size();
    }
    for (size_t i = 0; i < colored_contours.size(); ++i) {
        const size_t size = colored_contours[i].size();
        for (size_t j = 0; j < size; ++j)
            append_edge(contour_first_node[i] + j, contour_first_node[i] + (j + 1) % size, colored_contours[i][j].color,
                        ARC_TYPE::CONTOUR);
    }
}

void MMU_Graph::append_edge(size_t from, size_t to, int color, ARC_TYPE type)
{
    for (size_t a : nodes[from].arc_indices)
        if (arcs[a].to_node == to)
            return;
    for (size_t a : nodes[to].arc_indices)
        if (arcs[a].to_node == from)
            return;
    arcs.push_back({ from, to, color, type });
    nodes[from].arc_indices.push_back(arcs.size() - 1);
    if (type == ARC_TYPE::VORONOI) {
        arcs.push_back({ to, from, color, type });
        nodes[to].arc_indices.push_back(arcs.size() - 1);
    }
}

void MMU_Graph::remove_edge(size_t from, size_t to)
{
    auto unlink = [this](size_t node, size_t target) {
        std::list<size_t> &list = nodes[node].arc_indices;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (arcs[*it].to_node == target) {
                list.erase(it);
                return;
            }
    };
    unlink(from, to);
    unlink(to, from);
}

void MMU_Graph::remove_nodes_with_one_arc()
{
    std::queue<size_t> queue;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].arc_indices.size() == 1 && !is_contour_node(i))
            queue.push(i);
    while (!queue.empty()) {
        const size_t v = queue.front();
        queue.pop();
        if (nodes[v].arc_indices.empty())
            continue;
        const size_t w = arcs[nodes[v].arc_indices.front()].to_node;
        remove_edge(v, w);
        if (nodes[w].arc_indices.size() == 1 && !is_contour_node(w))
            queue.push(w);
    }
}

std::vector<size_t> MMU_Graph::append_voronoi_vertices(const Geometry::VoronoiDiagram &vd, const Polygons &contour_polygons,
                                                       BoundingBox bbox)
{
    const double unit = 0.0001 / SCALING_FACTOR;
    bbox.offset(unit);
    PointInRadiusLookup contour_lookup{ int64_t(3 * unit) };
    for (size_t i = 0; i < contour_polygons.size(); ++i)
        for (size_t j = 0; j < contour_polygons[i].points.size(); ++j) {
            const Point &p = contour_polygons[i].points[j];
            contour_lookup.insert({ p.cast<double>(), p, j, i });
        }
    PointInRadiusLookup node_lookup{ int64_t(unit) };
    const double merge_d2 = (unit / 10.) * (unit / 10.);

    const auto &vertices = vd.vertices();
    std::vector<size_t> vertex_node(vertices.size(), NO_NODE);
    for (size_t vi = 0; vi < vertices.size(); ++vi) {
        const auto &vertex = vertices[vi];
        const Vec2d V(vertex.x(), vertex.y());
        auto same = [&V](const Vec2d &p) { return ulp_distance(V.x(), p.x()) <= 128 && ulp_distance(V.y(), p.y()) <= 128; };
        if (const auto *edge = vertex.incident_edge(); edge != nullptr) {
            const size_t s = edge->cell()->source_index(), s2 = edge->twin()->cell()->source_index();
            if (s < contour_node_count && s < arcs.size() && same(nodes[arcs[s].from_node].point)) {
                vertex_node[vi] = arcs[s].from_node;
                continue;
            }
            if (s2 < contour_node_count && s2 < arcs.size() && same(nodes[arcs[s2].from_node].point)) {
                vertex_node[vi] = arcs[s2].from_node;
                continue;
            }
        }
        if (!std::isfinite(V.x()) || !std::isfinite(V.y()))
            continue;
        const Point P(coord_t(V.x()), coord_t(V.y()));
        if (P.x() < bbox.min.x() || P.x() > bbox.max.x() || P.y() < bbox.min.y() || P.y() > bbox.max.y())
            continue;
        if (auto [c, d2] = contour_lookup.find(P); c != nullptr) {
            vertex_node[vi] = contour_first_node[c->contour] + c->index;
            continue;
        }
        if (auto [n, d2] = node_lookup.find(P); n != nullptr && d2 < merge_d2) {
            for (const auto &[candidate, cd2] : node_lookup.find_all(P))
                if ((candidate->position - V).squaredNorm() <= 1e-8) {
                    vertex_node[vi] = candidate->index;
                    break;
                }
            if (vertex_node[vi] != NO_NODE)
                continue;
        }
        nodes.push_back({ V, {} });
        node_lookup.insert({ V, Point(coord_t(std::llround(V.x())), coord_t(std::llround(V.y()))), nodes.size() - 1, 0 });
        vertex_node[vi] = nodes.size() - 1;
    }
    return vertex_node;
}

} // namespace Kerfa

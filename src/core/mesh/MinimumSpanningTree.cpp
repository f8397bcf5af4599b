#include "core/mesh/MinimumSpanningTree.hpp"

#include <cstdint>
#include <unordered_set>

namespace Kerfa {

namespace {

// Squared distance in millimetres; differences taken in 64-bit integers.
double distance_sq_mm(const Point &a, const Point &b)
{
    const double dx = SCALING_FACTOR * double(int64_t(a.x()) - int64_t(b.x()));
    const double dy = SCALING_FACTOR * double(int64_t(a.y()) - int64_t(b.y()));
    return dx * dx + dy * dy;
}

} // namespace

MinimumSpanningTree::Adjacency MinimumSpanningTree::prim(std::vector<Point> input)
{
    // A repeated point would become an edge from a node to itself and leave the
    // node count short of the point count: keep its first occurrence only.
    std::vector<Point> points;
    points.reserve(input.size());
    {
        std::unordered_set<Point, PointHash> seen;
        seen.reserve(input.size());
        for (const Point &p : input)
            if (seen.insert(p).second)
                points.push_back(p);
    }

    Adjacency tree;
    const size_t n = points.size();
    if (n == 0)
        return tree;
    tree.reserve(n);
    if (n == 1) {
        tree[points.front()];
        return tree;
    }

    // Positions not yet in the tree, with their distance to the tree and the
    // tree node that distance is measured to. Kept in input order, so ties go
    // to the earliest position.
    std::vector<size_t> open;
    std::vector<double> distance(n);
    std::vector<size_t> parent(n, 0);
    open.reserve(n - 1);
    for (size_t i = 1; i < n; ++i) {
        open.push_back(i);
        distance[i] = distance_sq_mm(points[i], points[0]);
    }

    while (!open.empty()) {
        size_t best = 0;
        for (size_t k = 1; k < open.size(); ++k)
            if (distance[open[k]] < distance[open[best]])
                best = k;
        const size_t c = open[best];
        const size_t p = parent[c];
        tree[points[c]].push_back(Edge{ points[c], points[p] });
        tree[points[p]].push_back(Edge{ points[p], points[c] });
        open.erase(open.begin() + std::ptrdiff_t(best));
        for (size_t q : open) {
            const double d = distance_sq_mm(points[c], points[q]);
            if (d < distance[q]) {
                distance[q] = d;
                parent[q] = c;
            }
        }
    }
    return tree;
}

std::vector<Point> MinimumSpanningTree::adjacent_nodes(const Point &node) const
{
    std::vector<Point> out;
    auto it = m_adjacency.find(node);
    if (it == m_adjacency.end())
        return out;
    out.reserve(it->second.size());
    for (const Edge &e : it->second)
        out.push_back(e.start == node ? e.end : e.start);
    return out;
}

std::vector<Point> MinimumSpanningTree::leaves() const
{
    std::vector<Point> out;
    for (const auto &[node, edges] : m_adjacency)
        if (edges.size() <= 1)
            out.push_back(node);
    return out;
}

std::vector<Point> MinimumSpanningTree::vertices() const
{
    std::vector<Point> out;
    out.reserve(m_adjacency.size());
    for (const auto &[node, edges] : m_adjacency)
        out.push_back(node);
    return out;
}

} // namespace Kerfa

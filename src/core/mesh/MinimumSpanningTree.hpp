#pragma once
// Euclidean minimum spanning tree over plane points (scaled units), built once
// by Prim's algorithm. Every tree edge is stored from both ends.

#include <unordered_map>
#include <vector>

#include "core/geometry/primitives/Point.hpp"

namespace Kerfa {

class MinimumSpanningTree
{
public:
    // One tree edge seen from the node that owns it.
    struct Edge
    {
        Point start;
        Point end;
    };
    using Adjacency = std::unordered_map<Point, std::vector<Edge>, PointHash>;

    // Repeated points are taken once: a point is one node however often it
    // occurs in the input.
    explicit MinimumSpanningTree(std::vector<Point> points) : m_adjacency(prim(std::move(points))) {}

    // The tree's adjacency over `points`. O(n^2).
    static Adjacency prim(std::vector<Point> points);

    // The other ends of `node`'s edges, in edge order; empty for a point that
    // is not a node.
    std::vector<Point> adjacent_nodes(const Point &node) const;
    // Nodes with at most one edge, in no particular order.
    std::vector<Point> leaves() const;
    // All nodes, in no particular order.
    std::vector<Point> vertices() const;

private:
    Adjacency m_adjacency;
};

} // namespace Kerfa

#pragma once
// A half-edge graph whose nodes and half-edges live in linked lists, so that
// a pointer to an element stays valid until that element is erased, however
// many others are added or erased meanwhile. All links between elements are
// plain pointers into the lists; the graph owns every element.

#include <list>
#include <utility>

#include "core/geometry/primitives/Point.hpp"

namespace Kerfa::Arachne {

template <typename NodeData, typename EdgeData, typename Node, typename Edge>
class HalfEdge
{
public:
    EdgeData data;
    Edge *twin = nullptr; // the same edge run the other way, or null
    Edge *next = nullptr; // the following half-edge of the same face, or null
    Edge *prev = nullptr; // the preceding half-edge of the same face, or null
    Node *from = nullptr;
    Node *to = nullptr;

    explicit HalfEdge(EdgeData data) : data(std::move(data)) {}
    // Elements are told apart by identity.
    bool operator==(const HalfEdge &other) const { return this == &other; }
};

template <typename NodeData, typename EdgeData, typename Node, typename Edge>
class HalfEdgeNode
{
public:
    NodeData data;
    Point point; // scaled units
    Edge *incident_edge = nullptr; // one half-edge leaving this node, or null

    HalfEdgeNode(NodeData data, const Point &point) : data(std::move(data)), point(point) {}
    bool operator==(const HalfEdgeNode &other) const { return this == &other; }
};

template <typename NodeData, typename EdgeData, typename Node, typename Edge>
class HalfEdgeGraph
{
public:
    using Edges = std::list<Edge>;
    using Nodes = std::list<Node>;

    Edges edges;
    Nodes nodes;

    HalfEdgeGraph() = default;
    // A copy would point into the original's lists; moving a list keeps its
    // elements where they are, so moves are safe.
    HalfEdgeGraph(const HalfEdgeGraph &) = delete;
    HalfEdgeGraph &operator=(const HalfEdgeGraph &) = delete;
    HalfEdgeGraph(HalfEdgeGraph &&) = default;
    HalfEdgeGraph &operator=(HalfEdgeGraph &&) = default;
};

} // namespace Kerfa::Arachne

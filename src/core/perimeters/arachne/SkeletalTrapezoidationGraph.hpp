#pragma once
// The skeleton of a wall region cut into quads. A quad is bounded by a piece
// of the outline (its source: part of a segment or a single vertex), two ribs
// from the source up to the medial axis and the medial edge between them.
//
// Half-edges are chained by next/prev, one chain per quad: rib up, at most one
// medial half-edge, rib down. A chain start has no prev, a chain end no next;
// the first quad of a Voronoi cell has no rib up and the last no rib down.
// Medial half-edges and ribs have twins (the neighbouring quad's half-edge run
// the other way). Outline nodes have boundary distance 0.
//
// "Walking around" a node starts at its incident edge and steps from e to
// e->twin->next; it stops on meeting its start again, a missing twin or a
// missing next. Coordinates and distances are scaled units.

#include <optional>

#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/perimeters/arachne/HalfEdgeGraph.hpp"
#include "core/perimeters/arachne/SkeletalTrapezoidationEdge.hpp"
#include "core/perimeters/arachne/SkeletalTrapezoidationJoint.hpp"

namespace Kerfa::Arachne {

class STHalfEdgeNode;

class STHalfEdge
    : public HalfEdge<SkeletalTrapezoidationJoint, SkeletalTrapezoidationEdge, STHalfEdgeNode, STHalfEdge>
{
    using Base = HalfEdge<SkeletalTrapezoidationJoint, SkeletalTrapezoidationEdge, STHalfEdgeNode, STHalfEdge>;

public:
    explicit STHalfEdge(SkeletalTrapezoidationEdge data) : Base(std::move(data)) {}

    // Whether the outline distance rises along this edge, or, over a run of
    // edges at equal distance, further on past its end node.
    bool canGoUp(bool strict = false) const;
    // Distance along the graph to the first place where the outline distance
    // rises: 0 when this edge rises, none when it falls or nothing rises.
    std::optional<coord_t> distToGoUp() const;
    // Whether this edge runs away from the outline; ties between equal
    // distances go to the side that rises sooner, then to the smaller end point.
    bool isUpward() const;
    // The twin of the last half-edge of this chain; null on a closed ring.
    STHalfEdge *getNextUnconnected();
};

class STHalfEdgeNode
    : public HalfEdgeNode<SkeletalTrapezoidationJoint, SkeletalTrapezoidationEdge, STHalfEdgeNode, STHalfEdge>
{
    using Base = HalfEdgeNode<SkeletalTrapezoidationJoint, SkeletalTrapezoidationEdge, STHalfEdgeNode, STHalfEdge>;

public:
    STHalfEdgeNode(SkeletalTrapezoidationJoint data, const Point &point) : Base(std::move(data), point) {}

    // More than two central edges leave this node (a full walk is needed).
    bool isMultiIntersection() const;
    // Some edge met walking around this node is central.
    bool isCentral() const;
    // Off the outline, and no edge leaving it can rise (a full walk is needed).
    bool isLocalMaximum(bool strict = false) const;
};

class SkeletalTrapezoidationGraph
    : public HalfEdgeGraph<SkeletalTrapezoidationJoint, SkeletalTrapezoidationEdge, STHalfEdgeNode, STHalfEdge>
{
public:
    using edge_t = STHalfEdge;
    using node_t = STHalfEdgeNode;

    // Adds a rib from prev_edge's end node down to the line through the two
    // source points (the projection is not clamped; equal points give that
    // point), sets the end node's boundary distance and makes prev_edge the
    // rib up. Used while the graph is built; prev_edge must not be null.
    void makeRib(edge_t *&prev_edge, const Point &start_source_point, const Point &end_source_point);

    // Splits `edge` at mid_node (a node of the graph lying on the edge) and
    // adds a rib from there to the quad's source, clamped to the source
    // segment. The two halves lose their twins for the caller to reconnect;
    // returns (edge, second half).
    std::pair<edge_t *, edge_t *> insertRib(edge_t &edge, node_t *mid_node);

    // Splits `edge` and its twin at `point` with ribs on both sides; returns
    // the half-edge leaving the new node in the direction of `edge`. The edge
    // must have a twin.
    edge_t *insertNode(edge_t *edge, const Point &point, coord_t bead_count);

    // The source of the quad holding `edge`: from the quad start's start
    // point to the quad end's end point.
    Line getSource(const edge_t &edge) const;

    // Removes medial edges and whole quads shorter than snap_dist in both
    // coordinates and in length.
    void collapseSmallEdges(coord_t snap_dist = 5);
};

} // namespace Kerfa::Arachne

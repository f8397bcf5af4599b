#include "core/perimeters/arachne/SkeletalTrapezoidationGraph.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include <boost/log/trivial.hpp>

namespace Kerfa::Arachne {

namespace {

using edge_t = STHalfEdge;
using node_t = STHalfEdgeNode;

// Squared integer components summed, square root in double, truncated.
coord_t integer_length(const Point &d)
{
    const int64_t sq = int64_t(d.x()) * int64_t(d.x()) + int64_t(d.y()) * int64_t(d.y());
    return coord_t(std::sqrt(double(sq)));
}

coord_t R(const node_t *node) { return node->data.boundary_distance; }

// Short in both coordinates and in length.
bool is_short(const Point &d, coord_t snap_dist)
{
    if (std::llabs(d.x()) > snap_dist || std::llabs(d.y()) > snap_dist)
        return false;
    const uint64_t sq = uint64_t(d.x() * d.x()) + uint64_t(d.y() * d.y());
    return sq <= uint64_t(snap_dist) * uint64_t(snap_dist);
}

} // namespace

// ---------------------------------------------------------------------------
// Navigation

bool STHalfEdge::canGoUp(bool strict) const
{
    if (R(to) > R(from))
        return true;
    if (R(to) < R(from) || strict)
        return false;
    // Equal distances: look past the end node, excluding the way back.
    for (const STHalfEdge *outgoing = next; outgoing != twin;) {
        if (outgoing == nullptr)
            return false;
        if (outgoing->canGoUp(false))
            return true;
        if (outgoing->twin == nullptr)
            return false;
        if (outgoing->twin->next == nullptr)
            return true;
        outgoing = outgoing->twin->next;
    }
    return false;
}

std::optional<coord_t> STHalfEdge::distToGoUp() const
{
    if (R(to) > R(from))
        return coord_t(0);
    if (R(to) < R(from))
        return std::nullopt;
    std::optional<coord_t> best;
    for (const STHalfEdge *outgoing = next; outgoing != twin;) {
        if (outgoing == nullptr)
            break;
        if (outgoing->twin == nullptr)
            return std::nullopt;
        if (const std::optional<coord_t> d = outgoing->distToGoUp(); d && (!best || *d < *best))
            best = d;
        if (outgoing->twin->next == nullptr)
            return coord_t(0);
        outgoing = outgoing->twin->next;
    }
    if (!best)
        return std::nullopt;
    return *best + integer_length(to->point - from->point);
}

bool STHalfEdge::isUpward() const
{
    if (R(to) > R(from))
        return true;
    if (R(to) < R(from))
        return false;
    const std::optional<coord_t> mine = distToGoUp();
    const std::optional<coord_t> theirs = twin ? twin->distToGoUp() : std::nullopt;
    if (mine)
        return !theirs || *mine < *theirs;
    if (theirs)
        return false;
    return to->point < from->point;
}

STHalfEdge *STHalfEdge::getNextUnconnected()
{
    STHalfEdge *result = this;
    while (result->next) {
        result = result->next;
        if (result == this)
            return nullptr;
    }
    return result->twin;
}

bool STHalfEdgeNode::isMultiIntersection() const
{
    int central_count = 0;
    const STHalfEdge *outgoing = incident_edge;
    if (outgoing == nullptr)
        return false;
    do {
        if (outgoing->data.isCentral())
            ++central_count;
        if (outgoing->twin == nullptr || outgoing->twin->next == nullptr)
            return false;
        outgoing = outgoing->twin->next;
    } while (outgoing != incident_edge);
    return central_count > 2;
}

bool STHalfEdgeNode::isCentral() const
{
    const STHalfEdge *edge = incident_edge;
    if (edge == nullptr)
        return false;
    do {
        if (edge->data.isCentral())
            return true;
        if (edge->twin == nullptr || edge->twin->next == nullptr)
            return false;
        edge = edge->twin->next;
    } while (edge != incident_edge);
    return false;
}

bool STHalfEdgeNode::isLocalMaximum(bool strict) const
{
    if (data.boundary_distance == 0)
        return false;
    const STHalfEdge *edge = incident_edge;
    if (edge == nullptr)
        return false;
    do {
        if (edge->canGoUp(strict))
            return false;
        if (edge->twin == nullptr || edge->twin->next == nullptr)
            return false;
        edge = edge->twin->next;
    } while (edge != incident_edge);
    return true;
}

// ---------------------------------------------------------------------------
// Graph operations

void SkeletalTrapezoidationGraph::makeRib(edge_t *&prev_edge, const Point &start_source_point,
                                          const Point &end_source_point)
{
    node_t *node = prev_edge->to;
    const double vx = double(end_source_point.x() - start_source_point.x());
    const double vy = double(end_source_point.y() - start_source_point.y());
    Point foot = start_source_point;
    if (vx != 0. || vy != 0.) {
        // Projection onto the line through the source points, not clamped:
        // a node beyond the segment's end gets its foot on the extension.
        const double t = (vx * double(node->point.x() - start_source_point.x()) +
                          vy * double(node->point.y() - start_source_point.y())) /
                         (vx * vx + vy * vy);
        foot = Point(coord_t(double(start_source_point.x()) + t * vx), coord_t(double(start_source_point.y()) + t * vy));
    }
    node->data.boundary_distance = integer_length(node->point - foot);

    SkeletalTrapezoidationJoint foot_data;
    foot_data.boundary_distance = 0;
    nodes.emplace_front(foot_data, foot);
    node_t *foot_node = &nodes.front();

    edges.emplace_front(SkeletalTrapezoidationEdge(SkeletalTrapezoidationEdge::EdgeKind::ExtraRib));
    edge_t *rib_down = &edges.front();
    edges.emplace_front(SkeletalTrapezoidationEdge(SkeletalTrapezoidationEdge::EdgeKind::ExtraRib));
    edge_t *rib_up = &edges.front();

    prev_edge->next = rib_down;
    rib_down->prev = prev_edge;
    rib_down->from = node;
    rib_down->to = foot_node;
    rib_up->from = foot_node;
    rib_up->to = node;
    rib_down->twin = rib_up;
    rib_up->twin = rib_down;
    foot_node->incident_edge = rib_up;

    prev_edge = rib_up;
}

std::pair<STHalfEdge *, STHalfEdge *> SkeletalTrapezoidationGraph::insertRib(edge_t &edge, node_t *mid_node)
{
    edge_t *quad_start = &edge;
    while (quad_start->prev)
        quad_start = quad_start->prev;
    edge_t *quad_end = &edge;
    while (quad_end->next)
        quad_end = quad_end->next;

    const Point a = quad_start->from->point;
    const Point b = quad_end->to->point;
    Point foot = a;
    if (a != b) {
        // Clamped to the source segment.
        const double abx = double(b.x() - a.x()), aby = double(b.y() - a.y());
        const double t = (double(mid_node->point.x() - a.x()) * abx + double(mid_node->point.y() - a.y()) * aby) /
                         (abx * abx + aby * aby);
        if (t <= 0.)
            foot = a;
        else if (t >= 1.)
            foot = b;
        else
            foot = Point(coord_t(double(a.x()) + t * abx), coord_t(double(a.y()) + t * aby));
    }
    mid_node->data.boundary_distance = integer_length(mid_node->point - foot);
    mid_node->data.transition_fraction = 0;

    SkeletalTrapezoidationJoint foot_data;
    foot_data.boundary_distance = 0;
    nodes.emplace_back(foot_data, foot);
    node_t *foot_node = &nodes.back();

    using Kind = SkeletalTrapezoidationEdge::EdgeKind;
    edges.emplace_back(SkeletalTrapezoidationEdge(Kind::Normal));
    edge_t *second = &edges.back();
    edges.emplace_back(SkeletalTrapezoidationEdge(Kind::InsertedRib));
    edge_t *rib_down = &edges.back();
    edges.emplace_back(SkeletalTrapezoidationEdge(Kind::InsertedRib));
    edge_t *rib_up = &edges.back();

    edge_t *old_next = edge.next;
    node_t *old_to = edge.to;

    edge.to = mid_node;
    edge.next = rib_down;

    rib_down->from = mid_node;
    rib_down->to = foot_node;
    rib_down->prev = &edge;

    rib_up->from = foot_node;
    rib_up->to = mid_node;
    rib_up->next = second;

    second->from = mid_node;
    second->to = old_to;
    second->prev = rib_up;
    second->next = old_next;
    if (old_next)
        old_next->prev = second;

    rib_down->twin = rib_up;
    rib_up->twin = rib_down;
    edge.twin = nullptr;
    second->twin = nullptr;

    foot_node->incident_edge = rib_up;
    edge.from->incident_edge = &edge;
    mid_node->incident_edge = rib_down;
    if (old_next)
        old_to->incident_edge = old_next;

    edge.data.setIsCentral(true);
    second->data.setIsCentral(true);
    rib_down->data.setIsCentral(false);
    rib_up->data.setIsCentral(false);

    return {&edge, second};
}

STHalfEdge *SkeletalTrapezoidationGraph::insertNode(edge_t *edge, const Point &point, coord_t bead_count)
{
    nodes.emplace_back(SkeletalTrapezoidationJoint(), point);
    node_t *mid_node = &nodes.back();

    edge_t *twin = edge->twin;
    edge->twin = nullptr;
    if (twin == nullptr) {
        // Only one side to split; the caller asked for a medial edge, which
        // always has a twin once the graph is built.
        BOOST_LOG_TRIVIAL(warning) << "Encountered quad edge without a twin.";
        const auto [a1, a2] = insertRib(*edge, mid_node);
        mid_node->data.bead_count = bead_count;
        return a2;
    }
    twin->twin = nullptr;

    const auto [a1, a2] = insertRib(*edge, mid_node);
    const auto [b1, b2] = insertRib(*twin, mid_node);
    a1->twin = b2;
    b2->twin = a1;
    a2->twin = b1;
    b1->twin = a2;

    mid_node->data.bead_count = bead_count;
    return a2;
}

Line SkeletalTrapezoidationGraph::getSource(const edge_t &edge) const
{
    const edge_t *from_edge = &edge;
    while (from_edge->prev)
        from_edge = from_edge->prev;
    const edge_t *to_edge = &edge;
    while (to_edge->next)
        to_edge = to_edge->next;
    return Line(from_edge->from->point, to_edge->to->point);
}

void SkeletalTrapezoidationGraph::collapseSmallEdges(coord_t snap_dist)
{
    std::unordered_map<edge_t *, Edges::iterator> edge_locator;
    std::unordered_map<node_t *, Nodes::iterator> node_locator;
    for (auto it = edges.begin(); it != edges.end(); ++it)
        edge_locator.emplace(&*it, it);
    for (auto it = nodes.begin(); it != nodes.end(); ++it)
        node_locator.emplace(&*it, it);

    // How many half-edge ends sit on each node. On a well-formed graph the
    // walks below move every reference off a node before it is erased; where
    // a walk breaks off at a missing link the count shows what it missed.
    std::unordered_map<node_t *, size_t> references;
    for (edge_t &edge : edges) {
        ++references[edge.from];
        ++references[edge.to];
    }
    auto set_from = [&](edge_t *edge, node_t *node) {
        --references[edge->from];
        edge->from = node;
        ++references[node];
    };
    auto set_to = [&](edge_t *edge, node_t *node) {
        --references[edge->to];
        edge->to = node;
        ++references[node];
    };

    auto it = edges.begin();
    // Erasing the element under the walk moves the walk on by itself.
    bool walk_moved = false;
    auto erase_edge = [&](edge_t *edge) {
        const auto found = edge_locator.find(edge);
        if (found == edge_locator.end())
            return;
        --references[edge->from];
        --references[edge->to];
        if (it != edges.end() && &*it == edge) {
            it = edges.erase(it);
            walk_moved = true;
        } else {
            edges.erase(found->second);
        }
        edge_locator.erase(found);
    };
    auto erase_node = [&](node_t *node) {
        const auto found = node_locator.find(node);
        if (found == node_locator.end())
            return;
        nodes.erase(found->second);
        node_locator.erase(found);
        references.erase(node);
    };

    while (it != edges.end()) {
        walk_moved = false;
        edge_t *quad_start = &*it;
        if (quad_start->prev) {
            ++it;
            continue;
        }
        edge_t *quad_end = quad_start;
        while (quad_end->next)
            quad_end = quad_end->next;
        edge_t *quad_mid = quad_start->next && quad_start->next != quad_end ? quad_start->next : nullptr;

        if (quad_mid && is_short(quad_mid->from->point - quad_mid->to->point, snap_dist)) {
            if (quad_mid->twin == nullptr) {
                BOOST_LOG_TRIVIAL(warning) << "Encountered quad edge without a twin.";
                ++it;
                continue;
            }
            // Merge the end node of the middle edge into its start node.
            node_t *keep = quad_mid->from;
            node_t *merged = quad_mid->to;
            int count = 0;
            for (edge_t *outgoing = quad_end; outgoing && outgoing != quad_mid->twin; outgoing = outgoing->twin->next) {
                set_from(outgoing, keep);
                if (++count > 51)
                    BOOST_LOG_TRIVIAL(warning) << "Long walk merging a collapsed node: " << unscale(keep->point).x()
                                               << "," << unscale(keep->point).y() << " - "
                                               << unscale(outgoing->to->point).x() << ","
                                               << unscale(outgoing->to->point).y();
                if (outgoing->twin == nullptr)
                    break;
                set_to(outgoing->twin, keep);
                if (count > 1000)
                    break;
            }
            if (keep->incident_edge == quad_mid)
                keep->incident_edge = quad_mid->twin->next ? quad_mid->twin->next : quad_mid->prev->twin;

            quad_mid->prev->next = quad_mid->next;
            quad_mid->next->prev = quad_mid->prev;
            if (quad_mid->twin->prev)
                quad_mid->twin->prev->next = quad_mid->twin->next;
            if (quad_mid->twin->next)
                quad_mid->twin->next->prev = quad_mid->twin->prev;
            erase_edge(quad_mid->twin);
            erase_edge(quad_mid);
            if (merged != keep && references[merged] > 0) {
                // The walk broke off at a missing link: move what it missed.
                for (edge_t &edge : edges) {
                    if (edge.from == merged)
                        set_from(&edge, keep);
                    if (edge.to == merged)
                        set_to(&edge, keep);
                }
            }
            if (merged != keep)
                erase_node(merged);
        }

        // The whole quad: both ribs nearly coincide.
        if (quad_start != quad_end && quad_start->twin && quad_end->twin && quad_start->twin != quad_end &&
            is_short(quad_start->from->point - quad_end->to->point, snap_dist) &&
            is_short(quad_start->to->point - quad_end->from->point, snap_dist)) {
            node_t *start_node = quad_start->from;
            set_to(quad_start->twin, quad_end->to);
            quad_end->to->incident_edge = quad_end->twin;
            if (quad_end->from->incident_edge == quad_end) {
                edge_t *replacement = quad_end->twin->next ? quad_end->twin->next : quad_end->prev->twin;
                // When the quads around the node fold away too, no edge is left
                // to hold it by.
                if (replacement == quad_start || replacement == quad_end)
                    replacement = nullptr;
                quad_end->from->incident_edge = replacement;
            }
            quad_start->twin->twin = quad_end->twin;
            quad_end->twin->twin = quad_start->twin;
            erase_edge(quad_start);
            erase_edge(quad_end);
            if (references[start_node] == 0) {
                erase_node(start_node);
            } else if (start_node->incident_edge == quad_start || start_node->incident_edge == quad_end) {
                // Still an end of other half-edges (a malformed neighbourhood):
                // it stays, without the edge it was held by.
                start_node->incident_edge = nullptr;
            }
        }

        if (!walk_moved)
            ++it;
    }
}

} // namespace Kerfa::Arachne

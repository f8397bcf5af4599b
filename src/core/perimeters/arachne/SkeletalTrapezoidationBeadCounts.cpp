// The first passes over a built skeleton: which edges are central (where
// the walls from both sides meet), how many beads each central node and
// each local maximum gets, closing small non-central gaps between central
// regions, and extra nodes where the beading changes non-linearly.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include <boost/log/trivial.hpp>

#include "core/perimeters/arachne/BeadingStrategy.hpp"
#include "core/perimeters/arachne/SkeletalTrapezoidation.hpp"
#include "core/perimeters/arachne/SkeletalTrapezoidationWalk.hpp"

namespace Kerfa::Arachne {

using namespace SkeletonWalk;

void SkeletalTrapezoidation::updateIsCentral()
{
    const coord_t outer_filter_length = beading_strategy.getTransitionThickness(0) / 2;
    // Along a central edge the distance to the outline grows by less than
    // sin(angle / 2) per unit of length: the two sides enclose a smaller angle.
    const float cap = float(std::sin(beading_strategy.getTransitioningAngle() * 0.5));
    for (edge_t &edge : graph.edges) {
        if (edge.twin == nullptr) {
            BOOST_LOG_TRIVIAL(warning) << "Encountered a Voronoi edge without twin!";
            continue;
        }
        if (edge.twin->data.centralIsSet()) {
            edge.data.setIsCentral(edge.twin->data.isCentral());
        } else if (edge.data.kind == SkeletalTrapezoidationEdge::EdgeKind::ExtraRib) {
            edge.data.setIsCentral(false);
        } else if (std::max(edge.from->data.boundary_distance, edge.to->data.boundary_distance) < outer_filter_length) {
            edge.data.setIsCentral(false);
        } else {
            const coord_t dR = std::llabs(edge.to->data.boundary_distance - edge.from->data.boundary_distance);
            const coord_t dD = length(edge);
            edge.data.setIsCentral(cap * float(dD) > float(dR));
        }
    }
}

void SkeletalTrapezoidation::filterOuterCentral()
{
    for (edge_t &edge : graph.edges)
        if (edge.prev == nullptr) {
            edge.data.setIsCentral(false);
            if (edge.twin)
                edge.twin->data.setIsCentral(false);
        }
}

void SkeletalTrapezoidation::updateBeadCount()
{
    for (edge_t &edge : graph.edges)
        if (edge.data.isCentral())
            edge.to->data.bead_count = beading_strategy.getOptimalBeadCount(edge.to->data.boundary_distance * 2);

    for (node_t &node : graph.nodes) {
        if (!node.isLocalMaximum())
            continue;
        if (node.data.boundary_distance < 0) {
            BOOST_LOG_TRIVIAL(warning) << "Distance to boundary not yet computed for local maximum!";
            coord_t dist = std::numeric_limits<coord_t>::max();
            for_each_outgoing(node, [&](edge_t *x) {
                dist = std::min(dist, x->to->data.boundary_distance + length(*x));
            });
            node.data.boundary_distance = dist;
        }
        node.data.bead_count = beading_strategy.getOptimalBeadCount(node.data.boundary_distance * 2);
    }
}

bool SkeletalTrapezoidation::isEndOfCentral(const edge_t &edge)
{
    if (!edge.data.isCentral())
        return false;
    if (edge.next == nullptr)
        return true;
    return find_onward(const_cast<edge_t *>(&edge), [](edge_t *x) { return x->data.isCentral(); }) == nullptr;
}

void SkeletalTrapezoidation::filterNoncentralRegions()
{
    const coord_t max_dist = scaled_mm(0.4);
    for (edge_t &edge : graph.edges) {
        if (!isEndOfCentral(edge))
            continue;
        if (edge.to->data.bead_count < 0 && edge.to->data.boundary_distance != 0)
            BOOST_LOG_TRIVIAL(warning) << "Encountered an uninitialized bead at the boundary!";
        filterNoncentralRegions(&edge, edge.to->data.bead_count, 0, max_dist);
    }
}

bool SkeletalTrapezoidation::filterNoncentralRegions(edge_t *to_edge, coord_t bead_count, coord_t traveled_dist,
                                                     coord_t max_dist)
{
    // Walked as a loop rather than by recursion: a flat stretch of nodes
    // without counts can be long, and on a flat cycle it would never end.
    const coord_t step_limit = scaled_mm(0.01);
    std::vector<edge_t *> path;
    edge_t *edge = to_edge;
    bool dissolve = false;
    for (;;) {
        const coord_t r = edge->to->data.boundary_distance;
        // The gap only climbs away from the outline, or over tiny steps.
        edge_t *next_edge = find_onward(edge, [&](edge_t *x) {
            return x->to->data.boundary_distance >= r || shorter_than(x->to->point - x->from->point, step_limit);
        });
        if (next_edge == nullptr)
            break;
        if (path.size() > graph.edges.size()) {
            BOOST_LOG_TRIVIAL(warning) << "Gap between central regions runs in a circle.";
            break;
        }
        path.push_back(next_edge);
        traveled_dist += length(*next_edge);
        const coord_t next_count = next_edge->to->data.bead_count;
        if (next_count == bead_count) {
            dissolve = true;
            break;
        }
        if (next_count >= 0) {
            dissolve = traveled_dist < max_dist && std::llabs(next_count - bead_count) == 1;
            break;
        }
        edge = next_edge; // no count yet: the region beyond decides
    }
    if (!dissolve)
        return false;

    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        edge_t *e = *it;
        e->data.setIsCentral(true);
        if (e->twin)
            e->twin->data.setIsCentral(true);
        e->to->data.bead_count = beading_strategy.getOptimalBeadCount(e->to->data.boundary_distance * 2);
        e->to->data.transition_fraction = 0;
    }
    return true;
}

void SkeletalTrapezoidation::generateExtraRibs()
{
    const coord_t snap_dist = scaled_mm(0.02);
    // Edges appended by the insertions are visited too.
    for (auto it = graph.edges.begin(); it != graph.edges.end(); ++it) {
        edge_t &edge = *it;
        if (!edge.data.isCentral() || shorter_than(edge.to->point - edge.from->point, discretization_step) ||
            edge.from->data.boundary_distance >= edge.to->data.boundary_distance)
            continue;

        const std::vector<coord_t> thicknesses = beading_strategy.getNonlinearThicknesses(edge.from->data.bead_count);
        if (thicknesses.empty())
            continue;

        node_t *from = edge.from;
        node_t *to = edge.to;
        const Point a = from->point;
        const Point ab = to->point - a;
        const coord_t ab_size = length(ab);
        const coord_t a_R = from->data.boundary_distance;
        const coord_t b_R = to->data.boundary_distance;

        edge_t *last = &edge;
        for (const coord_t thickness : thicknesses) {
            const coord_t half = thickness / 2;
            if (half <= a_R)
                continue;
            if (half >= b_R)
                break;
            const coord_t new_count = std::min(edge.from->data.bead_count, edge.to->data.bead_count);
            const coord_t end_pos = (half - a_R) * ab_size / (b_R - a_R);
            node_t *close = end_pos < ab_size / 2 ? from : to;
            if ((end_pos < snap_dist || end_pos > ab_size - snap_dist) && close->data.bead_count == new_count) {
                close->data.transition_fraction = 0;
                continue;
            }
            const Point offset = ab_size < 1 ? Point(end_pos, 0)
                                             : Point(ab.x() * end_pos / ab_size, ab.y() * end_pos / ab_size);
            last = graph.insertNode(last, a + offset, new_count);
        }
    }
}

} // namespace Kerfa::Arachne

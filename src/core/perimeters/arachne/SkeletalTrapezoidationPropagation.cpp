// Beadings on the skeleton: computed where the bead count is known, carried
// up to the nodes above without one, then carried back down from the peaks
// and blended into what the lower nodes have. The junction and line steps
// that follow read them.

#include "core/perimeters/arachne/SkeletalTrapezoidation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include <boost/log/trivial.hpp>

namespace Kerfa::Arachne {

namespace {

using edge_t = STHalfEdge;
using node_t = STHalfEdgeNode;

constexpr coord_t max_coord = std::numeric_limits<coord_t>::max();
// How far over the graph a node without bead count looks for a beading.
coord_t nearest_beading_distance() { return coord_t(0.1 / SCALING_FACTOR); }
constexpr int nearest_beading_max_expansions = 1000;

coord_t integer_length(const Point &d)
{
    const int64_t sq = int64_t(d.x()) * int64_t(d.x()) + int64_t(d.y()) * int64_t(d.y());
    return coord_t(std::sqrt(double(sq)));
}

coord_t edge_length(const edge_t &e) { return integer_length(e.to->point - e.from->point); }

coord_t R(const node_t *node) { return node->data.boundary_distance; }

// One blended value: the right side's share in single precision, the sum in
// double, truncated.
coord_t blend(double ratio_left, coord_t left, float ratio_right, coord_t right)
{
    return coord_t(std::fma(ratio_left, double(left), double(ratio_right * float(right))));
}

} // namespace

// ---------------------------------------------------------------------------
// The stage

void SkeletalTrapezoidation::generateSegments()
{
    if (output == nullptr) {
        // generateToolpaths names the destination; without it there is
        // nowhere to put the lines.
        BOOST_LOG_TRIVIAL(error) << "Wall lines generated without a destination; none are kept.";
        return;
    }
    std::vector<edge_t *> upward_quad_mids = collectUpwardQuadMids();

    BeadingOwners node_beadings;
    computeNodeBeadings(node_beadings);
    propagateBeadingsUpward(upward_quad_mids, node_beadings);
    propagateBeadingsDownward(upward_quad_mids, node_beadings);

    JunctionOwners edge_junctions;
    generateJunctions(node_beadings, edge_junctions);
    connectJunctions(edge_junctions);
    generateLocalMaximaSingleBeads();
    // The owners go out of scope here; the graph's references expire.
}

std::vector<STHalfEdge *> SkeletalTrapezoidation::collectUpwardQuadMids()
{
    struct Entry
    {
        edge_t *edge;
        bool flat;
        coord_t key; // for flat edges: how soon they lead up, less their own length
    };
    std::vector<Entry> entries;
    for (edge_t &edge : graph.edges) {
        if (!edge.prev || !edge.next || !edge.isUpward())
            continue;
        const bool flat = R(edge.from) == R(edge.to);
        coord_t key = 0;
        if (flat) {
            const std::optional<coord_t> mine = edge.distToGoUp();
            const std::optional<coord_t> theirs = edge.twin ? edge.twin->distToGoUp() : std::nullopt;
            key = std::min(mine.value_or(max_coord), theirs.value_or(max_coord)) - edge_length(edge);
        }
        entries.push_back({&edge, flat, key});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (R(a.edge->to) != R(b.edge->to))
            return R(a.edge->to) > R(b.edge->to);
        if (!a.flat)
            return false;
        if (!b.flat)
            return true;
        return a.key < b.key;
    });
    std::vector<edge_t *> out;
    out.reserve(entries.size());
    for (const Entry &entry : entries)
        out.push_back(entry.edge);
    return out;
}

void SkeletalTrapezoidation::computeNodeBeadings(BeadingOwners &node_beadings)
{
    for (node_t &node : graph.nodes) {
        if (node.data.bead_count < 1)
            continue;
        const coord_t thickness = 2 * R(&node);
        if (node.data.transition_fraction == 0) {
            node_beadings.emplace_back(std::make_shared<BeadingPropagation>(
                beading_strategy.compute(thickness, node.data.bead_count)));
            node.data.beading = node_beadings.back();
            if (node_beadings.back()->beading.total_thickness != thickness)
                BOOST_LOG_TRIVIAL(warning)
                    << "If transitioning to an endpoint (ratio 0), the node should be exactly in the middle.";
        } else {
            const Beading low = beading_strategy.compute(thickness, node.data.bead_count);
            const Beading high = beading_strategy.compute(thickness, node.data.bead_count + 1);
            node_beadings.emplace_back(std::make_shared<BeadingPropagation>(
                interpolate(low, 1.0 - double(node.data.transition_fraction), high)));
            node.data.beading = node_beadings.back();
            if (node_beadings.back()->beading.total_thickness != thickness)
                BOOST_LOG_TRIVIAL(warning) << "If merging two beads, the new bead must be exactly in the middle.";
        }
    }
}

// ---------------------------------------------------------------------------
// Carrying beadings

void SkeletalTrapezoidation::propagateBeadingsUpward(const std::vector<edge_t *> &upward_quad_mids,
                                                     BeadingOwners &node_beadings)
{
    for (auto it = upward_quad_mids.rbegin(); it != upward_quad_mids.rend(); ++it) {
        edge_t *edge = *it;
        if (edge->to->data.bead_count >= 0 || !edge->from->data.hasBeading() || edge->to->data.hasBeading())
            continue;
        auto carried = std::make_shared<BeadingPropagation>(*edge->from->data.getBeading());
        carried->distance_from_lower_source += edge_length(*edge);
        carried->upward_only = true;
        node_beadings.push_back(carried);
        edge->to->data.beading = carried;
    }
}

void SkeletalTrapezoidation::propagateBeadingsDownward(const std::vector<edge_t *> &upward_quad_mids,
                                                       BeadingOwners &node_beadings)
{
    for (edge_t *edge : upward_quad_mids) {
        if (edge->data.isCentral())
            continue;
        // A flat edge whose lower-looking end already knows its beading
        // carries it the other way.
        if (R(edge->from) == R(edge->to) && edge->from->data.hasBeading() && !edge->to->data.hasBeading()) {
            if (edge->twin)
                propagateBeadingsDownward(edge->twin, node_beadings);
        } else {
            propagateBeadingsDownward(edge, node_beadings);
        }
    }
}

void SkeletalTrapezoidation::propagateBeadingsDownward(edge_t *edge_to_peak, BeadingOwners &node_beadings)
{
    const coord_t length = edge_length(*edge_to_peak);
    node_t *upper = edge_to_peak->to;
    node_t *lower = edge_to_peak->from;
    const std::shared_ptr<BeadingPropagation> top = getOrCreateBeading(upper, node_beadings);
    if (top->beading.total_thickness < 2 * R(upper))
        BOOST_LOG_TRIVIAL(warning) << "Top bead is beyond the center of the total width.";

    if (!lower->data.hasBeading()) {
        auto carried = std::make_shared<BeadingPropagation>(*top);
        carried->distance_from_upper_source += length;
        node_beadings.push_back(carried);
        lower->data.beading = carried;
        if (carried->beading.total_thickness < 2 * R(lower))
            BOOST_LOG_TRIVIAL(warning) << "Propagated bead is beyond the center of the total width.";
        return;
    }

    const std::shared_ptr<BeadingPropagation> bottom = lower->data.getBeading();
    const coord_t total_distance = top->distance_from_upper_source + length + bottom->distance_from_lower_source;
    float ratio_of_top = float(bottom->distance_from_lower_source) /
                         float(std::min(total_distance, propagation_blend_distance));
    if (!(ratio_of_top >= 0.f))
        ratio_of_top = 0.f; // negative, or 0/0 on a zero-length path
    if (ratio_of_top >= 1.f) {
        const BeadingPropagation top_copy = *top; // top and bottom may be one record
        *bottom = top_copy;
        bottom->distance_from_upper_source += length;
    } else {
        const Beading merged = interpolate(top->beading, ratio_of_top, bottom->beading, R(lower));
        *bottom = BeadingPropagation(merged);
        if (merged.total_thickness < 2 * R(lower))
            BOOST_LOG_TRIVIAL(warning) << "Merged bead is beyond the center of the total width.";
    }
}

// ---------------------------------------------------------------------------
// Blending

SkeletalTrapezoidation::Beading SkeletalTrapezoidation::interpolate(const Beading &left, double ratio_left_to_whole,
                                                                    const Beading &right)
{
    Beading ret = left.total_thickness > right.total_thickness ? left : right;
    const float ratio_right = float(1.0 - ratio_left_to_whole);
    const size_t count = std::min({left.bead_widths.size(), right.bead_widths.size(), ret.bead_widths.size()});
    for (size_t i = 0; i < count; ++i) {
        if (left.bead_widths[i] == 0 || right.bead_widths[i] == 0)
            ret.bead_widths[i] = 0;
        else
            ret.bead_widths[i] = blend(ratio_left_to_whole, left.bead_widths[i], ratio_right, right.bead_widths[i]);
        if (i < left.toolpath_locations.size() && i < right.toolpath_locations.size() &&
            i < ret.toolpath_locations.size())
            ret.toolpath_locations[i] =
                blend(ratio_left_to_whole, left.toolpath_locations[i], ratio_right, right.toolpath_locations[i]);
    }
    return ret;
}

SkeletalTrapezoidation::Beading SkeletalTrapezoidation::interpolate(const Beading &left, double ratio_left_to_whole,
                                                                    const Beading &right, coord_t switching_radius)
{
    Beading ret = interpolate(left, ratio_left_to_whole, right);

    // The outermost bead of left that lies inside the switching radius.
    int64_t next_inset_idx = int64_t(left.toolpath_locations.size()) - 1;
    while (next_inset_idx >= 0 && left.toolpath_locations[size_t(next_inset_idx)] >= switching_radius)
        --next_inset_idx;
    if (next_inset_idx < 0 || size_t(next_inset_idx) + 1 == left.toolpath_locations.size())
        return ret;
    const size_t j = size_t(next_inset_idx);
    if (j >= ret.toolpath_locations.size() || ret.toolpath_locations[j] <= switching_radius)
        return ret;
    // Without a right bead j the blend did not move bead j; nothing to correct.
    if (j >= right.toolpath_locations.size())
        return ret;

    // The blend pushed that bead past the radius: lean further toward left,
    // whose bead stays inside.
    float new_ratio = float(switching_radius - right.toolpath_locations[j]) /
                      float(left.toolpath_locations[j] - right.toolpath_locations[j]);
    if (!std::isfinite(new_ratio))
        return ret;
    new_ratio = float(std::min(double(new_ratio) + 0.1, 1.0));
    return interpolate(left, new_ratio, right);
}

// ---------------------------------------------------------------------------
// Beadings on demand

std::shared_ptr<SkeletalTrapezoidation::BeadingPropagation>
SkeletalTrapezoidation::getOrCreateBeading(node_t *node, BeadingOwners &node_beadings)
{
    if (node->data.hasBeading())
        return node->data.getBeading();

    if (node->data.bead_count == -1) {
        if (std::shared_ptr<BeadingPropagation> nearest = getNearestBeading(node, nearest_beading_distance()))
            return nearest;

        bool has_central_edge = false;
        coord_t dist = max_coord;
        const edge_t *edge = node->incident_edge;
        if (edge != nullptr) {
            do {
                has_central_edge = has_central_edge || edge->data.isCentral();
                dist = std::min(dist, R(edge->to) + edge_length(*edge));
                if (edge->twin == nullptr || edge->twin->next == nullptr)
                    break;
                edge = edge->twin->next;
            } while (edge != node->incident_edge);
        }
        if (!has_central_edge)
            BOOST_LOG_TRIVIAL(error) << "Unknown beading for non-central node!";
        if (dist == max_coord)
            dist = std::max(R(node), coord_t(0)); // a node without edges
        node->data.bead_count = beading_strategy.getOptimalBeadCount(2 * dist);
    }

    node_beadings.emplace_back(
        std::make_shared<BeadingPropagation>(beading_strategy.compute(2 * R(node), node->data.bead_count)));
    node->data.beading = node_beadings.back();
    return node_beadings.back();
}

std::shared_ptr<SkeletalTrapezoidation::BeadingPropagation> SkeletalTrapezoidation::getNearestBeading(node_t *node,
                                                                                                       coord_t max_dist)
{
    struct DistEdge
    {
        edge_t *edge;
        coord_t dist;
        size_t order; // ties go to the earlier entry, so the search is repeatable
    };
    const auto farther = [](const DistEdge &a, const DistEdge &b) {
        return a.dist != b.dist ? a.dist > b.dist : a.order > b.order;
    };
    std::priority_queue<DistEdge, std::vector<DistEdge>, decltype(farther)> queue(farther);
    size_t order = 0;

    if (edge_t *edge = node->incident_edge) {
        do {
            queue.push({edge, edge_length(*edge), order++});
            if (edge->twin == nullptr || edge->twin->next == nullptr)
                break;
            edge = edge->twin->next;
        } while (edge != node->incident_edge);
    }

    for (int expansions = 0; expansions < nearest_beading_max_expansions; ++expansions) {
        if (queue.empty())
            return nullptr;
        const DistEdge here = queue.top();
        queue.pop();
        if (here.dist > max_dist)
            return nullptr;
        if (here.edge->to->data.hasBeading())
            return here.edge->to->data.getBeading();
        for (edge_t *onward = here.edge->next; onward && onward != here.edge->twin;) {
            queue.push({onward, here.dist + edge_length(*onward), order++});
            if (onward->twin == nullptr)
                break;
            onward = onward->twin->next;
        }
    }
    return nullptr;
}

} // namespace Kerfa::Arachne

// From beadings to wall lines: junctions where each bead's centre line
// crosses a rising edge, junctions of the same bead on the two sides of a
// quad paired into segments, and segments chained into lines per inset.

#include "core/perimeters/arachne/SkeletalTrapezoidation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <boost/log/trivial.hpp>
#include <tsl/ordered_set.h>

namespace Kerfa::Arachne {

namespace {

using edge_t = STHalfEdge;
using node_t = STHalfEdgeNode;

// Millimetre constants, converted when used: the scaling factor may change.
// Tolerance within which a bead centre counts as lying on a node.
coord_t snap_dist() { return coord_t(0.005 / SCALING_FACTOR); }
// How close a segment must start to a line's end (and how close their widths)
// to extend that line.
coord_t join_dist() { return coord_t(0.01 / SCALING_FACTOR); }

coord_t R(const node_t *node) { return node->data.boundary_distance; }

// Within `limit` in both coordinates and in length.
bool shorter_than(const Point &d, coord_t limit)
{
    if (std::llabs(d.x()) > limit || std::llabs(d.y()) > limit)
        return false;
    return int64_t(d.x()) * int64_t(d.x()) + int64_t(d.y()) * int64_t(d.y()) <= int64_t(limit) * int64_t(limit);
}

// The junctions of an edge, empty when it has none.
ExtrusionJunctions junctions_of(const edge_t *edge)
{
    if (edge == nullptr)
        return {};
    if (const auto list = edge->data.junction_list.lock())
        return *list;
    return {};
}

// Gives the edge an empty list of its own when it has no junctions.
void ensure_junction_list(edge_t *edge, SkeletalTrapezoidation::JunctionOwners &owners)
{
    if (edge->data.hasJunctions())
        return;
    owners.emplace_back(std::make_shared<ExtrusionJunctions>());
    edge->data.junction_list = owners.back();
}

// Appends `tail` (running on from the node where `list` ends) to `list`,
// first dropping the junctions of `list` that `tail` repeats.
void join_at_node(ExtrusionJunctions &list, const ExtrusionJunctions &tail)
{
    while (!list.empty() && !tail.empty() && list.back().inset_index <= tail.front().inset_index)
        list.pop_back();
    list.insert(list.end(), tail.begin(), tail.end());
}

} // namespace

void SkeletalTrapezoidation::generateJunctions(BeadingOwners &node_beadings, JunctionOwners &edge_junctions)
{
    for (edge_t &edge : graph.edges) {
        node_t *upper = edge.to;
        node_t *lower = edge.from;
        if (R(lower) >= R(upper))
            continue; // flat and downward edges: the twin carries them
        if (lower->data.bead_count >= 0 && lower->data.bead_count == upper->data.bead_count)
            continue; // same count at both ends: the beads run straight through

        const Beading &beading = getOrCreateBeading(upper, node_beadings)->beading;
        edge_junctions.emplace_back(std::make_shared<ExtrusionJunctions>());
        ExtrusionJunctions &junctions = *edge_junctions.back();
        edge.data.junction_list = edge_junctions.back();

        const coord_t R_to = R(upper), R_from = R(lower);
        if (beading.total_thickness < 2 * R_to)
            BOOST_LOG_TRIVIAL(warning) << "Generated junction is beyond the center of total width.";

        const int64_t n = int64_t(std::min(beading.toolpath_locations.size(), beading.bead_widths.size()));
        if (n == 0)
            continue;
        const Point a = upper->point;
        const Point ab = lower->point - a;

        // The middle bead, then down to the first bead that lies below the
        // upper node.
        int64_t j = (std::max<int64_t>(n, 1) - 1) / 2;
        while (j >= 0 && beading.toolpath_locations[size_t(j)] > R_to + 1)
            --j;
        if (j + 1 < n && beading.toolpath_locations[size_t(j + 1)] <= R_to + snap_dist() &&
            beading.total_thickness < R_to + snap_dist())
            ++j;

        for (; j >= 0; --j) {
            const coord_t bead_R = beading.toolpath_locations[size_t(j)];
            if (bead_R < R_from)
                break;
            Point junction = upper->point;
            if (bead_R <= R_to - snap_dist()) {
                junction = a + Point(ab.x() * (bead_R - R_to) / (R_from - R_to),
                                     ab.y() * (bead_R - R_to) / (R_from - R_to));
            }
            junctions.emplace_back(junction, beading.bead_widths[size_t(j)], size_t(j));
        }
    }
}

STHalfEdge *SkeletalTrapezoidation::getQuadMaxRedgeTo(edge_t *quad_start_edge)
{
    edge_t *max_edge = quad_start_edge;
    for (edge_t *edge = quad_start_edge->next; edge; edge = edge->next) {
        if (R(edge->to) > R(max_edge->to))
            max_edge = edge;
        if (edge == quad_start_edge)
            break; // a chain that closes on itself
    }
    // A quad end that barely rises is the rib down, not the peak.
    if (max_edge->next == nullptr && max_edge->prev != nullptr && R(max_edge->to) - R(max_edge->from) < snap_dist())
        max_edge = max_edge->prev;
    return max_edge;
}

void SkeletalTrapezoidation::connectJunctions(JunctionOwners &edge_junctions)
{
    // Removing the front quad moves the last one into its place, which decides
    // the order in which domains, and so lines, come out.
    tsl::ordered_set<edge_t *> unprocessed_quad_starts;
    unprocessed_quad_starts.reserve(graph.edges.size() * 5 / 2);
    for (edge_t &edge : graph.edges)
        if (edge.prev == nullptr)
            unprocessed_quad_starts.insert(&edge);
    tsl::ordered_set<edge_t *> passed_odd_edges;

    while (!unprocessed_quad_starts.empty()) {
        edge_t *const domain_start = *unprocessed_quad_starts.begin();
        edge_t *quad_start = domain_start;
        bool new_domain_start = true;
        do {
            edge_t *quad_end = quad_start;
            while (quad_end->next && quad_end->next != quad_start)
                quad_end = quad_end->next;
            edge_t *edge_to_peak = getQuadMaxRedgeTo(quad_start);
            edge_t *edge_from_peak = edge_to_peak->next;
            unprocessed_quad_starts.unordered_erase(quad_start);

            // A quad whose peak is its last edge has no far side to pair with.
            if (edge_from_peak != nullptr) {
                ensure_junction_list(edge_to_peak, edge_junctions);
                ExtrusionJunctions from_junctions = junctions_of(edge_to_peak);
                if (edge_from_peak->twin)
                    ensure_junction_list(edge_from_peak->twin, edge_junctions);
                ExtrusionJunctions to_junctions = junctions_of(edge_from_peak->twin);

                if (edge_to_peak->prev) {
                    join_at_node(from_junctions, junctions_of(edge_to_peak->prev));
                    if (edge_to_peak->prev->prev)
                        BOOST_LOG_TRIVIAL(warning) << "The edge we're about to connect is already connected.";
                }
                if (edge_from_peak->next) {
                    join_at_node(to_junctions, junctions_of(edge_from_peak->next->twin));
                    if (edge_from_peak->next->next)
                        BOOST_LOG_TRIVIAL(warning) << "The edge we're about to connect is already connected!";
                }

                if (std::llabs(int64_t(from_junctions.size()) - int64_t(to_junctions.size())) > 1)
                    BOOST_LOG_TRIVIAL(warning) << "Can't create a transition when connecting two perimeters where "
                                                  "the number of beads differs too much! "
                                               << from_junctions.size() << " vs. " << to_junctions.size();

                const size_t segment_count = std::min(from_junctions.size(), to_junctions.size());
                for (size_t k = 0; k < segment_count; ++k) {
                    // From the outline inward.
                    const ExtrusionJunction &from = from_junctions[from_junctions.size() - 1 - k];
                    const ExtrusionJunction &to = to_junctions[to_junctions.size() - 1 - k];
                    if (from.inset_index != to.inset_index)
                        BOOST_LOG_TRIVIAL(warning) << "Connecting two perimeters with different indices! Perimeter "
                                                   << from.inset_index << " and " << to.inset_index;

                    // The single middle bead, centred on the nodes at both ends.
                    const auto is_odd_end = [&](const node_t *node, const ExtrusionJunction &junction) {
                        return node->data.bead_count > 0 && node->data.bead_count % 2 == 1 &&
                               node->data.transition_fraction == 0 && k == segment_count - 1 &&
                               shorter_than(junction.position - node->point, snap_dist());
                    };
                    const bool from_is_odd = is_odd_end(quad_start->to, from);
                    const bool to_is_odd = is_odd_end(quad_end->from, to);
                    const bool is_odd_segment = from_is_odd && to_is_odd;
                    // The neighbouring quad across the medial edge already
                    // printed the middle bead along it.
                    if (is_odd_segment && quad_start->next && quad_start->next->twin &&
                        passed_odd_edges.count(quad_start->next->twin) > 0)
                        continue;

                    const bool from_is_3way = from_is_odd && quad_start->to->isMultiIntersection();
                    const bool to_is_3way = to_is_odd && quad_end->from->isMultiIntersection();
                    if (quad_start->next)
                        passed_odd_edges.insert(quad_start->next);
                    addToolpathSegment(from, to, is_odd_segment, new_domain_start, from_is_3way, to_is_3way);
                }
            }
            new_domain_start = false;
            quad_start = quad_start->getNextUnconnected();
            // On a broken graph the walk may not come back to its start:
            // stop at the first quad already handled.
            if (quad_start != domain_start && quad_start != nullptr &&
                unprocessed_quad_starts.count(quad_start) == 0) {
                BOOST_LOG_TRIVIAL(warning) << "Quad domain does not close; leaving it.";
                break;
            }
        } while (quad_start != nullptr && quad_start != domain_start);
    }
}

void SkeletalTrapezoidation::addToolpathSegment(const ExtrusionJunction &from, const ExtrusionJunction &to,
                                                bool is_odd, bool force_new_path, bool from_is_3way, bool to_is_3way)
{
    if (from == to)
        return;

    std::vector<VariableWidthLines> &generated_toolpaths = *output;
    const size_t inset_idx = from.inset_index;
    if (generated_toolpaths.size() < inset_idx + 1)
        generated_toolpaths.resize(inset_idx + 1);
    VariableWidthLines &lines = generated_toolpaths[inset_idx];

    force_new_path = force_new_path || lines.empty() || lines.back().odd != is_odd || lines.back().junctions.empty() ||
                     lines.back().junctions.back().inset_index != inset_idx;
    if (!force_new_path) {
        ExtrusionLine &line = lines.back();
        const ExtrusionJunction &last = line.junctions.back();
        if (shorter_than(last.position - from.position, join_dist()) && std::llabs(last.width - from.width) < join_dist() &&
            !from_is_3way) {
            line.junctions.push_back(to);
            return;
        }
        if (shorter_than(last.position - to.position, join_dist()) && std::llabs(last.width - to.width) < join_dist() &&
            !to_is_3way) {
            if (!is_odd)
                BOOST_LOG_TRIVIAL(error) << "Reversing even wall line causes it to be printed CCW instead of CW!";
            line.junctions.push_back(from);
            return;
        }
    }
    lines.emplace_back(inset_idx, is_odd);
    lines.back().junctions.push_back(from);
    lines.back().junctions.push_back(to);
}

void SkeletalTrapezoidation::generateLocalMaximaSingleBeads()
{
    std::vector<VariableWidthLines> &generated_toolpaths = *output;
    for (node_t &node : graph.nodes) {
        if (!node.data.hasBeading())
            continue;
        const Beading &beading = node.data.getBeading()->beading;
        if (beading.bead_widths.size() % 2 == 0 || !node.isLocalMaximum(true) || node.isCentral())
            continue;

        const size_t inset_index = beading.bead_widths.size() / 2;
        if (generated_toolpaths.size() < inset_index + 1)
            generated_toolpaths.resize(inset_index + 1);
        generated_toolpaths[inset_index].emplace_back(inset_index, true);
        ExtrusionLine &line = generated_toolpaths[inset_index].back();

        const coord_t width = beading.bead_widths[inset_index];
        const float r = float(width / 8);
        for (int s = 0; s < 6; ++s) {
            const float angle = float(double(s) * 1.0471975511965976);
            const Point offset(std::lround(r * std::cos(angle)), std::lround(r * std::sin(angle)));
            line.junctions.emplace_back(node.point + offset, width, inset_index);
        }
    }
}

} // namespace Kerfa::Arachne

// Transitions between bead counts: a middle wherever the count steps up
// along an upward central edge, opposite transitions close together and
// transitions that run into the end of a central region dropped, then the
// two ends of each zone found by walking half a transition length each way,
// and a node inserted at every end.
//
// The record lists hang off the edges by weak reference and belong to the
// owner vectors of generateTransitioningRibs, so none survives the pass.

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>

#include <boost/log/trivial.hpp>

#include "core/perimeters/arachne/BeadingStrategy.hpp"
#include "core/perimeters/arachne/SkeletalTrapezoidation.hpp"
#include "core/perimeters/arachne/SkeletalTrapezoidationWalk.hpp"

namespace Kerfa::Arachne {

using namespace SkeletonWalk;

namespace {

// The edge's list, made and handed to the owners if the edge has none.
template <typename List, typename Owners>
std::shared_ptr<List> list_of(std::weak_ptr<List> &ref, Owners &owners)
{
    std::shared_ptr<List> list = ref.lock();
    if (!list) {
        list = std::make_shared<List>();
        owners.push_back(list);
        ref = list;
    }
    return list;
}

} // namespace

void SkeletalTrapezoidation::generateTransitioningRibs()
{
    TransitionMiddleOwners edge_transitions;
    generateTransitionMids(edge_transitions);
    filterTransitionMids();

    TransitionEndOwners edge_transition_ends;
    generateAllTransitionEnds(edge_transition_ends);
    applyTransitions(edge_transition_ends);
    // Both owners go out of scope here and every reference on the edges expires.
}

void SkeletalTrapezoidation::generateTransitionMids(TransitionMiddleOwners &edge_transitions)
{
    for (edge_t &edge : graph.edges) {
        if (!edge.data.isCentral())
            continue;
        const coord_t start_R = edge.from->data.boundary_distance;
        const coord_t end_R = edge.to->data.boundary_distance;
        const int32_t start_count = int32_t(edge.from->data.bead_count);
        const int32_t end_count = int32_t(edge.to->data.bead_count);

        if (start_R == end_R) {
            if (start_count != end_count)
                BOOST_LOG_TRIVIAL(warning) << "Bead count " << start_count << " is different from " << end_count
                                           << " even though distance to boundary is the same.";
            continue;
        }
        // Only edges running away from the outline carry middles.
        if (end_R < start_R || start_count == end_count)
            continue;

        if (start_count > beading_strategy.getOptimalBeadCount(start_R * 2) ||
            end_count > beading_strategy.getOptimalBeadCount(end_R * 2))
            BOOST_LOG_TRIVIAL(error) << "transitioning segment overlap! (?)";

        const coord_t edge_size = length(edge);
        for (int32_t lower = start_count; lower < end_count; ++lower) {
            coord_t mid_R = beading_strategy.getTransitionThickness(lower) / 2;
            if (mid_R > end_R) {
                BOOST_LOG_TRIVIAL(error) << "transition on segment lies outside of segment!";
                mid_R = end_R;
            }
            if (mid_R < start_R) {
                BOOST_LOG_TRIVIAL(error) << "transition on segment lies outside of segment!";
                mid_R = start_R;
            }
            const coord_t offset = (mid_R - start_R) * edge_size / (end_R - start_R);
            if (offset < 0 || offset > edge_size)
                BOOST_LOG_TRIVIAL(warning) << "Transition mid is out of bounds of the edge.";
            list_of(edge.data.transitions, edge_transitions)->emplace_back(offset, lower, mid_R);
        }
    }
}

void SkeletalTrapezoidation::filterTransitionMids()
{
    for (edge_t &edge : graph.edges) {
        if (!edge.data.hasTransitions())
            continue;
        const std::shared_ptr<TransitionMiddles> transitions = edge.data.transitions.lock();
        const coord_t ab = length(edge);

        // Removes the referenced middles, each once; `keep` is left for the
        // caller to erase.
        auto remove_refs = [](std::list<TransitionMidRef> &refs, TransitionMiddles::iterator keep) {
            std::set<const TransitionMiddle *> removed;
            for (TransitionMidRef &ref : refs) {
                if (ref.transition_it == keep || !removed.insert(&*ref.transition_it).second)
                    continue;
                if (const auto list = ref.edge->data.transitions.lock())
                    list->erase(ref.transition_it);
            }
        };

        {
            const auto back_it = std::prev(transitions->end());
            const TransitionMiddle back = *back_it;
            std::list<TransitionMidRef> refs =
                dissolveNearbyTransitions(&edge, back, ab - back.offset, transition_filter_distance, true);
            for (size_t i = 0; i < refs.size(); ++i)
                dissolveBeadCountRegion(&edge, back.lower_count + 1, back.lower_count);
            remove_refs(refs, back_it);
            const coord_t half = coord_t((1.0 - double(beading_strategy.getTransitionAnchorPos(back.lower_count))) *
                                         double(beading_strategy.getTransitioningLength(back.lower_count)));
            const bool at_end = filterEndOfCentralTransition(&edge, ab - back.offset, half, back.lower_count);
            if (!refs.empty() || at_end)
                transitions->erase(back_it);
        }

        if (transitions->empty())
            continue;

        {
            const auto front_it = transitions->begin();
            const TransitionMiddle front = *front_it;
            std::list<TransitionMidRef> refs =
                dissolveNearbyTransitions(edge.twin, front, front.offset, transition_filter_distance, false);
            for (size_t i = 0; i < refs.size(); ++i)
                dissolveBeadCountRegion(edge.twin, front.lower_count, front.lower_count + 1);
            remove_refs(refs, front_it);
            const coord_t half = coord_t(beading_strategy.getTransitionAnchorPos(front.lower_count) *
                                         float(beading_strategy.getTransitioningLength(front.lower_count)));
            const bool at_end = filterEndOfCentralTransition(edge.twin, front.offset, half, front.lower_count + 1);
            if (!refs.empty() || at_end)
                transitions->erase(front_it);
        }
    }
}

std::list<SkeletalTrapezoidation::TransitionMidRef>
SkeletalTrapezoidation::dissolveNearbyTransitions(edge_t *edge_to_start, const TransitionMiddle &origin_transition,
                                                  coord_t traveled_dist, coord_t max_dist, bool going_up)
{
    std::list<TransitionMidRef> result;
    if (traveled_dist > max_dist || edge_to_start == nullptr)
        return result;

    // Dissolving leaves an odd count when lower_count + 1 is dropped from an
    // odd lower count, or an even one is raised; odd middles deviate twice.
    const bool odd_result = (origin_transition.lower_count % 2 != 0) == going_up;
    bool abandon = false;
    for_each_onward(edge_to_start, [&](edge_t *x) {
        if (abandon || !x->data.isCentral())
            return;
        edge_t *aligned = x->isUpward() ? x : x->twin;
        coord_t deviation = std::llabs(origin_transition.radius - x->from->data.boundary_distance);
        if (odd_result)
            deviation *= 2;
        if (deviation > allowed_deviation) {
            abandon = true;
            return;
        }

        const coord_t ab = length(*x);
        bool found = false;
        if (aligned != nullptr && aligned->data.hasTransitions()) {
            const auto list = aligned->data.transitions.lock();
            for (auto it = list->begin(); it != list->end(); ++it) {
                const coord_t pos = aligned == x ? it->offset : ab - it->offset;
                if (traveled_dist + pos < max_dist && it->lower_count == origin_transition.lower_count) {
                    result.push_back({ aligned, it });
                    found = true;
                }
            }
        }
        if (!found) {
            std::list<TransitionMidRef> sub =
                dissolveNearbyTransitions(x, origin_transition, traveled_dist + ab, max_dist, going_up);
            if (sub.empty()) {
                // One branch without an opposite transition keeps them all.
                abandon = true;
                return;
            }
            result.splice(result.end(), sub);
        }
    });
    if (abandon)
        result.clear();
    return result;
}

void SkeletalTrapezoidation::dissolveBeadCountRegion(edge_t *edge_to_start, coord_t from_bead_count,
                                                     coord_t to_bead_count)
{
    if (edge_to_start == nullptr || edge_to_start->to->data.bead_count != from_bead_count)
        return;
    edge_to_start->to->data.bead_count = to_bead_count;
    for_each_onward(edge_to_start, [&](edge_t *x) {
        if (x->data.isCentral())
            dissolveBeadCountRegion(x, from_bead_count, to_bead_count);
    });
}

bool SkeletalTrapezoidation::filterEndOfCentralTransition(edge_t *edge_to_start, coord_t traveled_dist,
                                                          coord_t max_dist, coord_t replacing_bead_count)
{
    if (edge_to_start == nullptr || traveled_dist > max_dist)
        return false;

    bool is_end_of_central = true;
    bool should_dissolve = false;
    for_each_onward(edge_to_start, [&](edge_t *x) {
        if (!x->data.isCentral())
            return;
        is_end_of_central = false;
        should_dissolve |= filterEndOfCentralTransition(x, traveled_dist + length(*x), max_dist, replacing_bead_count);
    });
    if (is_end_of_central && traveled_dist < max_dist)
        should_dissolve = true;

    if (should_dissolve)
        edge_to_start->to->data.bead_count = replacing_bead_count;
    return should_dissolve;
}

void SkeletalTrapezoidation::generateAllTransitionEnds(TransitionEndOwners &edge_transition_ends)
{
    for (edge_t &edge : graph.edges) {
        if (!edge.data.hasTransitions())
            continue;
        const std::shared_ptr<TransitionMiddles> transitions = edge.data.transitions.lock();
        for (const TransitionMiddle &middle : *transitions)
            generateTransitionEnds(edge, middle.offset, middle.lower_count, edge_transition_ends);
    }
}

void SkeletalTrapezoidation::generateTransitionEnds(edge_t &edge, coord_t mid_pos, coord_t lower_bead_count,
                                                    TransitionEndOwners &edge_transition_ends)
{
    const coord_t ab = length(edge);
    const coord_t transition_length = beading_strategy.getTransitioningLength(lower_bead_count);
    const float anchor = beading_strategy.getTransitionAnchorPos(lower_bead_count);

    // The zone is split at the anchor: anchor * length toward the lower count.
    const coord_t half_low = coord_t(anchor * float(transition_length));
    if (edge.twin)
        generateTransitionEnd(*edge.twin, ab - mid_pos, ab - mid_pos + half_low, half_low, anchor, 0.0,
                              lower_bead_count, edge_transition_ends);
    else
        BOOST_LOG_TRIVIAL(warning) << "Encountered a Voronoi edge without twin!";

    const coord_t half_up = coord_t((1.0 - double(anchor)) * double(transition_length));
    generateTransitionEnd(edge, mid_pos, mid_pos + half_up, half_up, anchor, 1.0, lower_bead_count,
                          edge_transition_ends);
}

bool SkeletalTrapezoidation::generateTransitionEnd(edge_t &edge, coord_t start_pos, coord_t end_pos,
                                                   coord_t transition_half_length, double start_rest, double end_rest,
                                                   coord_t lower_bead_count, TransitionEndOwners &edge_transition_ends)
{
    const coord_t ab = length(edge);
    if (start_pos > ab)
        BOOST_LOG_TRIVIAL(warning) << "Start position of edge is beyond edge range.";

    const bool going_up = end_rest > start_rest;

    if (!edge.data.isCentral()) {
        BOOST_LOG_TRIVIAL(warning) << "This function shouldn't generate ends in or beyond non-central regions.";
        return false;
    }

    if (end_pos > ab) {
        // The end lies beyond this edge; `rest` is the progress at edge.to.
        const float rest =
            float(end_rest - (start_rest - end_rest) * double(end_pos - ab) / double(start_pos - end_pos));

        size_t central_count = 0;
        for_each_onward(&edge, [&](edge_t *x) { central_count += x->data.isCentral(); });

        bool only_dead_ends = true;
        bool followed = false;
        for_each_onward(&edge, [&](edge_t *x) {
            if (!x->data.isCentral())
                return;
            if (central_count > 1 && going_up &&
                isGoingDown(x, 0, end_pos - ab + transition_half_length, lower_bead_count))
                return;
            const bool dead_end = generateTransitionEnd(*x, 0, end_pos - ab, transition_half_length, rest, end_rest,
                                                        lower_bead_count, edge_transition_ends);
            only_dead_ends &= dead_end;
            followed = true;
        });

        // The upper half only marks a node when the zone really continues
        // beyond it along some branch.
        if (!going_up || (followed && !only_dead_ends)) {
            edge.to->data.transition_fraction = rest;
            edge.to->data.bead_count = lower_bead_count;
        }
        return only_dead_ends;
    }

    const bool is_lower_end = end_rest == 0;
    edge_t *carrier = &edge;
    coord_t pos = end_pos;
    if (!edge.isUpward()) {
        carrier = edge.twin;
        pos = ab - end_pos;
    }
    if (carrier == nullptr) {
        BOOST_LOG_TRIVIAL(warning) << "Encountered a Voronoi edge without twin!";
        return false;
    }
    const std::shared_ptr<TransitionEnds> ends = list_of(carrier->data.transition_ends, edge_transition_ends);
    // Mostly in order already, which keeps the later sort cheap.
    if (ends->empty() || pos < ends->front().offset)
        ends->emplace_front(pos, int32_t(lower_bead_count), is_lower_end);
    else
        ends->emplace_back(pos, int32_t(lower_bead_count), is_lower_end);
    return false;
}

bool SkeletalTrapezoidation::isGoingDown(edge_t *outgoing, coord_t traveled_dist, coord_t max_dist,
                                         coord_t lower_bead_count) const
{
    if (outgoing->to->data.boundary_distance == 0)
        return true;
    const bool is_upward = outgoing->to->data.boundary_distance >= outgoing->from->data.boundary_distance;
    const edge_t *upward_edge = is_upward ? outgoing : outgoing->twin;
    const bool has_middles = upward_edge != nullptr && upward_edge->data.hasTransitions();

    if (outgoing->to->data.bead_count > lower_bead_count + 1) {
        if (!has_middles)
            BOOST_LOG_TRIVIAL(warning) << "If the bead count is going down there has to be a transition mid!";
        return false;
    }

    const coord_t length_here = length(*outgoing);
    if (has_middles) {
        const auto list = upward_edge->data.transitions.lock();
        const TransitionMiddle &middle = is_upward ? list->front() : list->back();
        const coord_t dist =
            is_upward ? traveled_dist + middle.offset : traveled_dist + length_here - middle.offset;
        if (middle.lower_count == lower_bead_count && dist < max_dist)
            return true;
    }
    if (traveled_dist + length_here > max_dist)
        return false;
    if (outgoing->to->data.bead_count < lower_bead_count ||
        (outgoing->to->data.bead_count == lower_bead_count && !(outgoing->to->data.transition_fraction > 0)))
        return true;

    bool any = false;
    bool all_down = true;
    for_each_onward(outgoing, [&](edge_t *y) {
        if (!y->data.isCentral())
            return;
        any = true;
        all_down &= isGoingDown(y, traveled_dist + length_here, max_dist, lower_bead_count);
    });
    return any && all_down;
}

void SkeletalTrapezoidation::applyTransitions(TransitionEndOwners &edge_transition_ends)
{
    // Gather the records of each pair on whichever half comes later.
    for (edge_t &edge : graph.edges) {
        if (edge.twin == nullptr || !edge.twin->data.hasTransitionEnds())
            continue;
        const coord_t length_here = length(edge);
        const std::shared_ptr<TransitionEnds> twin_ends = edge.twin->data.transition_ends.lock();
        const std::shared_ptr<TransitionEnds> ends = list_of(edge.data.transition_ends, edge_transition_ends);
        for (const TransitionEnd &end : *twin_ends)
            ends->emplace_back(length_here - end.offset, end.lower_count, end.lower_end);
        twin_ends->clear();
    }

    const coord_t snap_dist = scaled_mm(0.02);
    for (edge_t &edge : graph.edges) {
        if (!edge.data.hasTransitionEnds())
            continue;
        const std::shared_ptr<TransitionEnds> ends = edge.data.transition_ends.lock();
        ends->sort([](const TransitionEnd &a, const TransitionEnd &b) { return a.offset < b.offset; });

        node_t *from = edge.from;
        node_t *to = edge.to;
        const Point a = from->point;
        const Point ab = to->point - a;
        const coord_t ab_size = length(ab);

        edge_t *last = &edge;
        for (const TransitionEnd &end : *ends) {
            const coord_t new_count = end.lower_end ? end.lower_count : end.lower_count + 1;
            node_t *close = end.offset < ab_size / 2 ? from : to;
            if ((end.offset < snap_dist || end.offset > ab_size - snap_dist) && close->data.bead_count == new_count) {
                close->data.transition_fraction = 0;
                continue;
            }
            const Point offset = ab_size < 1 ? Point(end.offset, 0)
                                             : Point(ab.x() * end.offset / ab_size, ab.y() * end.offset / ab_size);
            last = graph.insertNode(last, a + offset, new_count);
        }
    }
}

} // namespace Kerfa::Arachne

#pragma once
// What the skeletal trapezoidation stores on each half-edge. The lists behind
// the weak references belong to the pass that made them; once that pass ends
// they expire and read as no list.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "core/geometry/primitives/Point.hpp"
#include "core/perimeters/arachne/ExtrusionLine.hpp"

namespace Kerfa::Arachne {

class SkeletalTrapezoidationEdge
{
public:
    // Where a bead count steps up by one, on an edge that rises from the outline.
    struct TransitionMiddle
    {
        coord_t offset = 0;      // along the edge from its start node, scaled
        int32_t lower_count = 0; // the step goes from lower_count to lower_count + 1
        coord_t radius = 0;      // distance to the outline at the step, scaled

        TransitionMiddle() = default;
        TransitionMiddle(coord_t offset, int32_t lower_count, coord_t radius)
            : offset(offset), lower_count(lower_count), radius(radius) {}
    };

    // One end of a transition zone.
    struct TransitionEnd
    {
        coord_t offset = 0;      // along the carrying edge from its start node, scaled
        int32_t lower_count = 0; // the smaller bead count of the transition
        bool lower_end = false;  // the end on the side of lower_count

        TransitionEnd() = default;
        TransitionEnd(coord_t offset, int32_t lower_count, bool lower_end)
            : offset(offset), lower_count(lower_count), lower_end(lower_end) {}
    };

    enum class EdgeKind : int32_t {
        Normal = 0,      // along the Voronoi diagram
        ExtraRib = 1,    // a rib made while the graph is built
        InsertedRib = 2, // a rib made by insertRib
    };

    EdgeKind kind = EdgeKind::Normal;
    // -1 not decided yet, 0 not central, 1 central.
    int32_t central = -1;
    std::weak_ptr<std::list<TransitionMiddle>> transitions;
    std::weak_ptr<std::list<TransitionEnd>> transition_ends;
    std::weak_ptr<ExtrusionJunctions> junction_list;

    SkeletalTrapezoidationEdge() = default;
    explicit SkeletalTrapezoidationEdge(EdgeKind kind) : kind(kind) {}

    bool isCentral() const { return central == 1; }
    bool centralIsSet() const { return central >= 0; }
    void setIsCentral(bool b) { central = b ? 1 : 0; }

    // A live, non-empty list.
    bool hasTransitions() const
    {
        const auto list = transitions.lock();
        return list && !list->empty();
    }
    bool hasTransitionEnds() const
    {
        const auto list = transition_ends.lock();
        return list && !list->empty();
    }
    bool hasJunctions() const
    {
        const auto list = junction_list.lock();
        return list && !list->empty();
    }
};

} // namespace Kerfa::Arachne

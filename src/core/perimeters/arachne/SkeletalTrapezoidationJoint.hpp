#pragma once
// What the skeletal trapezoidation stores on each node. The beading behind the
// weak reference belongs to the propagation pass that made it.

#include <cstdint>
#include <memory>

#include "core/geometry/primitives/Point.hpp"

namespace Kerfa::Arachne {

class SkeletalTrapezoidationJoint
{
public:
    // A beading carried through the graph; defined with the propagation pass.
    struct BeadingPropagation;

    // Distance from the node to the outline, scaled; -1 while unknown.
    coord_t boundary_distance = -1;
    // Beads across the region at this node; -1 while unknown.
    coord_t bead_count = -1;
    // Position inside a transition.
    float transition_fraction = 0;
    std::weak_ptr<BeadingPropagation> beading;

    SkeletalTrapezoidationJoint() = default;

    bool hasBeading() const { return !beading.expired(); }
    std::shared_ptr<BeadingPropagation> getBeading() const { return beading.lock(); }
};

} // namespace Kerfa::Arachne

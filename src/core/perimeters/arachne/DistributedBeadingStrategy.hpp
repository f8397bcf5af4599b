#pragma once
// The base of every chain: beads of the optimal width, the difference to the
// region's thickness shared among the central beads.

#include "core/perimeters/arachne/BeadingStrategy.hpp"

namespace Kerfa::Arachne {

class DistributedBeadingStrategy : public BeadingStrategy
{
public:
    // `distribution_count`: how many central beads share a thickness
    // difference (below 2: only the one or two middle beads).
    DistributedBeadingStrategy(coord_t optimal_width, coord_t default_transition_length, double transitioning_angle,
                               double split_middle_threshold, double add_middle_threshold, int distribution_count);

    Beading compute(coord_t thickness, coord_t bead_count) const override;
    coord_t getOptimalBeadCount(coord_t thickness) const override;

protected:
    float weight_falloff;
};

} // namespace Kerfa::Arachne

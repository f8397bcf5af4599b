#pragma once
// Caps the bead count across a region (both sides counted) and marks the
// inner edge of the walls with zero-width beads; thicker regions report the
// uncovered middle as left-over, for the infill.

#include "core/perimeters/arachne/BeadingStrategy.hpp"

namespace Kerfa::Arachne {

class LimitedBeadingStrategy : public BeadingStrategy
{
public:
    // `max_bead_count` is twice the wall count and at least 2.
    LimitedBeadingStrategy(coord_t max_bead_count, BeadingStrategyPtr parent);

    Beading compute(coord_t thickness, coord_t bead_count) const override;
    coord_t getOptimalThickness(coord_t bead_count) const override;
    coord_t getTransitionThickness(coord_t lower_bead_count) const override;
    coord_t getOptimalBeadCount(coord_t thickness) const override;
    coord_t getTransitioningLength(coord_t lower_bead_count) const override;
    float getTransitionAnchorPos(coord_t lower_bead_count) const override;
    std::string toString() const override;

protected:
    coord_t max_bead_count;
    BeadingStrategyPtr parent;
};

} // namespace Kerfa::Arachne

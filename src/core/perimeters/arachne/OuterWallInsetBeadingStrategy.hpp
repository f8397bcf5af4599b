#pragma once
// Moves the first (outer) bead inward by a fixed offset.

#include "core/perimeters/arachne/BeadingStrategy.hpp"

namespace Kerfa::Arachne {

class OuterWallInsetBeadingStrategy : public BeadingStrategy
{
public:
    OuterWallInsetBeadingStrategy(coord_t outer_wall_offset, BeadingStrategyPtr parent);

    Beading compute(coord_t thickness, coord_t bead_count) const override;
    coord_t getOptimalThickness(coord_t bead_count) const override;
    coord_t getTransitionThickness(coord_t lower_bead_count) const override;
    coord_t getOptimalBeadCount(coord_t thickness) const override;
    coord_t getTransitioningLength(coord_t lower_bead_count) const override;
    std::string toString() const override;

protected:
    BeadingStrategyPtr parent;
    coord_t outer_wall_offset;
};

} // namespace Kerfa::Arachne

#pragma once
// Keeps the two outermost beads at the outer-wall width and lets the parent
// fill the rest of the region.

#include "core/perimeters/arachne/BeadingStrategy.hpp"

namespace Kerfa::Arachne {

class RedistributeBeadingStrategy : public BeadingStrategy
{
public:
    // `min_variable_width_ratio`: the thinnest region that gets any bead, as a
    // fraction of `outer_wall_width`.
    RedistributeBeadingStrategy(coord_t outer_wall_width, double min_variable_width_ratio, BeadingStrategyPtr parent);

    Beading compute(coord_t thickness, coord_t bead_count) const override;
    coord_t getOptimalThickness(coord_t bead_count) const override;
    coord_t getTransitionThickness(coord_t lower_bead_count) const override;
    coord_t getOptimalBeadCount(coord_t thickness) const override;
    coord_t getTransitioningLength(coord_t lower_bead_count) const override;
    float getTransitionAnchorPos(coord_t lower_bead_count) const override;
    std::string toString() const override;

protected:
    BeadingStrategyPtr parent;
    coord_t outer_wall_width;
    double min_variable_width_ratio;
};

} // namespace Kerfa::Arachne

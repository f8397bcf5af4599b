#pragma once
// Gives features thinner than one bead a single widened bead, down to a
// minimum feature size.

#include "core/perimeters/arachne/BeadingStrategy.hpp"

namespace Kerfa::Arachne {

class WideningBeadingStrategy : public BeadingStrategy
{
public:
    // Regions below `min_input_width` get no bead; a bead is never narrower
    // than `min_output_width`.
    WideningBeadingStrategy(BeadingStrategyPtr parent, coord_t min_input_width, coord_t min_output_width);

    Beading compute(coord_t thickness, coord_t bead_count) const override;
    coord_t getOptimalThickness(coord_t bead_count) const override;
    coord_t getTransitionThickness(coord_t lower_bead_count) const override;
    coord_t getOptimalBeadCount(coord_t thickness) const override;
    coord_t getTransitioningLength(coord_t lower_bead_count) const override;
    float getTransitionAnchorPos(coord_t lower_bead_count) const override;
    std::vector<coord_t> getNonlinearThicknesses(coord_t lower_bead_count) const override;
    std::string toString() const override;

protected:
    BeadingStrategyPtr parent;
    coord_t min_input_width;
    coord_t min_output_width;
};

} // namespace Kerfa::Arachne

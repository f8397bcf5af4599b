#include "core/perimeters/arachne/WideningBeadingStrategy.hpp"

#include <algorithm>

namespace Kerfa::Arachne {

WideningBeadingStrategy::WideningBeadingStrategy(BeadingStrategyPtr parent, coord_t min_input_width, coord_t min_output_width)
    : BeadingStrategy(*parent), parent(std::move(parent)), min_input_width(min_input_width), min_output_width(min_output_width)
{}

BeadingStrategy::Beading WideningBeadingStrategy::compute(coord_t thickness, coord_t bead_count) const
{
    if (thickness >= optimal_width)
        return parent->compute(thickness, bead_count);
    // Thinner than one bead: the bead count asked for does not matter.
    Beading ret;
    ret.total_thickness = thickness;
    if (thickness >= min_input_width) {
        ret.bead_widths.push_back(std::max(thickness, min_output_width));
        ret.toolpath_locations.push_back(thickness / 2);
        ret.left_over = 0;
    } else {
        ret.left_over = thickness;
    }
    return ret;
}

coord_t WideningBeadingStrategy::getOptimalThickness(coord_t bead_count) const { return parent->getOptimalThickness(bead_count); }

coord_t WideningBeadingStrategy::getTransitionThickness(coord_t lower_bead_count) const
{
    return lower_bead_count == 0 ? min_input_width : parent->getTransitionThickness(lower_bead_count);
}

coord_t WideningBeadingStrategy::getOptimalBeadCount(coord_t thickness) const
{
    if (thickness < min_input_width)
        return 0;
    return std::max(parent->getOptimalBeadCount(thickness), coord_t(1));
}

coord_t WideningBeadingStrategy::getTransitioningLength(coord_t lower_bead_count) const
{
    return parent->getTransitioningLength(lower_bead_count);
}

float WideningBeadingStrategy::getTransitionAnchorPos(coord_t lower_bead_count) const
{
    return parent->getTransitionAnchorPos(lower_bead_count);
}

std::vector<coord_t> WideningBeadingStrategy::getNonlinearThicknesses(coord_t lower_bead_count) const
{
    std::vector<coord_t> ret{min_output_width};
    const std::vector<coord_t> more = parent->getNonlinearThicknesses(lower_bead_count);
    ret.insert(ret.end(), more.begin(), more.end());
    return ret;
}

std::string WideningBeadingStrategy::toString() const { return "Widening+" + parent->toString(); }

} // namespace Kerfa::Arachne

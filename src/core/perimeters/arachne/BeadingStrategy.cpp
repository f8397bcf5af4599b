#include "core/perimeters/arachne/BeadingStrategy.hpp"

namespace Kerfa::Arachne {

BeadingStrategy::BeadingStrategy(coord_t optimal_width, double split_middle_threshold, double add_middle_threshold,
                                 coord_t default_transition_length, float transitioning_angle)
    : optimal_width(optimal_width)
    , split_middle_threshold(split_middle_threshold)
    , add_middle_threshold(add_middle_threshold)
    , default_transition_length(default_transition_length)
    , transitioning_angle(transitioning_angle)
{}

coord_t BeadingStrategy::getOptimalThickness(coord_t bead_count) const { return bead_count * optimal_width; }

coord_t BeadingStrategy::getTransitionThickness(coord_t lower_bead_count) const
{
    const coord_t lo = getOptimalThickness(lower_bead_count);
    const coord_t hi = getOptimalThickness(lower_bead_count + 1);
    const double f = lower_bead_count % 2 == 1 ? split_middle_threshold : add_middle_threshold;
    return coord_t(double(lo) + f * double(hi - lo));
}

coord_t BeadingStrategy::getTransitioningLength(coord_t lower_bead_count) const
{
    // The first bead appears over a very short zone.
    return lower_bead_count == 0 ? coord_t(0.01 / SCALING_FACTOR) : default_transition_length;
}

float BeadingStrategy::getTransitionAnchorPos(coord_t lower_bead_count) const
{
    const coord_t T = getTransitionThickness(lower_bead_count);
    const coord_t lo = getOptimalThickness(lower_bead_count);
    const coord_t hi = getOptimalThickness(lower_bead_count + 1);
    return 1.f - float(T - lo) / float(hi - lo);
}

std::vector<coord_t> BeadingStrategy::getNonlinearThicknesses(coord_t) const { return {}; }

std::string BeadingStrategy::toString() const { return name; }

} // namespace Kerfa::Arachne

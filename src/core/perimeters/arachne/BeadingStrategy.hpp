#pragma once
// How many beads (wall lines) of which widths fill a region of a given
// thickness, and where the bead count steps up as the thickness grows.
//
// Thicknesses, widths, locations and lengths are scaled integers; every
// integer division truncates toward zero. Strategies are chained: each
// meta-strategy owns the strategy it wraps. A chain is immutable once built,
// so one chain may be queried from several threads.

#include <memory>
#include <string>
#include <vector>

#include "core/geometry/primitives/Point.hpp"

namespace Kerfa::Arachne {

class BeadingStrategy
{
public:
    // One answer: the beads laid across a region, from its first side across
    // to the other.
    struct Beading
    {
        coord_t total_thickness = 0;
        std::vector<coord_t> bead_widths;
        // Distance of each bead's centre line from the first side.
        std::vector<coord_t> toolpath_locations;
        // Thickness the beads leave uncovered.
        coord_t left_over = 0;
    };

    BeadingStrategy(coord_t optimal_width, double split_middle_threshold, double add_middle_threshold,
                    coord_t default_transition_length, float transitioning_angle);
    BeadingStrategy(const BeadingStrategy &other) = default;
    virtual ~BeadingStrategy() = default;

    virtual Beading compute(coord_t thickness, coord_t bead_count) const = 0;
    virtual coord_t getOptimalThickness(coord_t bead_count) const;
    // Thickness at which `lower_bead_count` beads step up to one more.
    virtual coord_t getTransitionThickness(coord_t lower_bead_count) const;
    virtual coord_t getOptimalBeadCount(coord_t thickness) const = 0;
    // Length of the transition zone along the medial axis.
    virtual coord_t getTransitioningLength(coord_t lower_bead_count) const;
    // Where the step sits inside the transition zone, 0 at the lower count's end.
    virtual float getTransitionAnchorPos(coord_t lower_bead_count) const;
    // Thicknesses between two optima at which the beading changes non-linearly.
    virtual std::vector<coord_t> getNonlinearThicknesses(coord_t lower_bead_count) const;
    virtual std::string toString() const;

    double getSplitMiddleThreshold() const { return split_middle_threshold; }
    double getTransitioningAngle() const { return transitioning_angle; }

protected:
    std::string name = "Unknown";
    coord_t optimal_width;
    // Fractions of the way from the optimum of n beads to that of n + 1 at
    // which an odd (split) or even (add) n steps up.
    double split_middle_threshold;
    double add_middle_threshold;
    coord_t default_transition_length;
    // Radians; carried at float precision.
    double transitioning_angle;
};

using BeadingStrategyPtr = std::unique_ptr<BeadingStrategy>;

} // namespace Kerfa::Arachne

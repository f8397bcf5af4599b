#pragma once
// Builds the chain of beading strategies of one wall generation.

#include "core/perimeters/arachne/BeadingStrategy.hpp"

namespace Kerfa::Arachne {

class BeadingStrategyFactory
{
public:
    // Widths, lengths and offsets are scaled; `transitioning_angle` is in
    // radians; `max_bead_count` counts both sides (twice the wall count, at
    // least 2). The outermost link is always the limited strategy.
    static BeadingStrategyPtr makeStrategy(coord_t outer_wall_width, coord_t inner_wall_width, coord_t transition_length,
                                           float transitioning_angle, bool print_thin_walls, coord_t min_bead_width,
                                           coord_t min_feature_size, double split_middle_threshold,
                                           double add_middle_threshold, coord_t max_bead_count, coord_t outer_wall_offset,
                                           int distribution_count, double min_variable_width_ratio);
};

} // namespace Kerfa::Arachne

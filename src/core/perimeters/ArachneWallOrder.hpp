#pragma once
// Print order of the variable-width wall lines of one island, and the
// rearrangement of the inner-outer-inner sequence, in which each outer wall
// is printed between the walls nested next to it. Thresholds are scaled.

#include <cstdint>
#include <vector>

#include <tsl/ordered_set.h>

#include "core/geometry/primitives/Point.hpp"
#include "core/perimeters/ArachneTraversal.hpp"
#include "core/perimeters/arachne/ExtrusionLine.hpp"

namespace Kerfa {

namespace Arachne {
// The junction positions of the line, in order.
Points to_points(const ExtrusionLine &line);
} // namespace Arachne

// Every line of every inset once, in print order: insets taken outer first
// when `outer_to_inner`, else inner first; a line only after the touching
// lines the region order puts before it, otherwise the nearest line next,
// open lines preferred. The records point into `insets`.
PerimeterGeneratorArachneExtrusions order_arachne_walls(std::vector<Arachne::VariableWidthLines> &insets,
                                                        bool outer_to_inner);

// On a list in outer-to-inner order, each run from an outer wall to the next
// becomes: its walls from the last back to the first of the second inset,
// then the outer wall and the first inset. Runs lacking one of them stay.
void rewrite_inner_outer_inner(PerimeterGeneratorArachneExtrusions &ordered);

// Moves the outer walls of outer contours to the front, keeping the order
// within both groups.
void bringContoursToFront(PerimeterGeneratorArachneExtrusions &ordered);

// Each outer wall followed by the walls touching it, inset by inset: the
// longest first-inset wall last among its group, the longest deeper wall
// first among its own. Every element comes out exactly once.
PerimeterGeneratorArachneExtrusions reorderPerimetersByProximity(PerimeterGeneratorArachneExtrusions extrusions,
                                                                 uint64_t threshold_external,
                                                                 uint64_t threshold_internal);

// Positions of the lines of inset `considered_inset_index` (never 0) that
// come within the threshold of a line at one of `current_indices`; the
// external threshold applies to outer walls. Lines without junctions take
// no part.
std::vector<int> findAllTouchingPerimeters(const PerimeterGeneratorArachneExtrusions &extrusions,
                                           const tsl::ordered_set<int> &current_indices, uint64_t threshold_external,
                                           uint64_t threshold_internal, uint64_t considered_inset_index);

} // namespace Kerfa

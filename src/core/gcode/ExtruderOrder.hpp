#pragma once
// The order of one layer's extruders that purges least: a shortest path
// through all of them from the extruder left active by the layer below.

#include "core/gcode/FlushMatrix.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace Kerfa {

// Up to this many extruders (the start counted) the order is exact: a search
// over all subsets, 2^(n-1) x n entries of 5 bytes (n = 16: 2.6 MB, about 8
// million steps). Above it the order is a nearest-neighbour path improved by
// one pass of moves, and the fallback is logged.
inline constexpr size_t EXACT_EXTRUDER_ORDER_LIMIT = 16;

// The extruders of `extruders` (0-based) in least-cost order, costs[a][b]
// being the cost of changing from a to b. With a start, the path begins at it;
// a start the layer does not use is left out of the result. Ties: the start
// first, then the lowest path position wins, which leaves equal-cost extruders
// in the reverse of their list order. Throws InvalidArgument when an extruder
// or the start has no row in `costs`.
std::vector<unsigned int> get_extruders_order(const FlushMatrix &costs, std::vector<unsigned int> extruders,
                                              std::optional<unsigned int> start = std::nullopt);

} // namespace Kerfa

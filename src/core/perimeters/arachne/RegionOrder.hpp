#pragma once
// Which wall lines must be printed before which: lines of neighbouring insets
// that touch give one ordered pair each.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include <tsl/ordered_set.h>

#include "core/perimeters/arachne/ExtrusionLine.hpp"

namespace Kerfa::Arachne {

using LineOrderPair = std::pair<const ExtrusionLine *, const ExtrusionLine *>;

struct LineOrderPairHash
{
    size_t operator()(const LineOrderPair &pair) const noexcept
    {
        const size_t a = std::hash<const ExtrusionLine *>()(pair.first);
        return a ^ (std::hash<const ExtrusionLine *>()(pair.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

// Each pair once, in the order first found.
using LineOrderPairs = tsl::ordered_set<LineOrderPair, LineOrderPairHash>;

// A pair (a, b) means a is printed before b. Across neighbouring insets the
// outer wall comes first when `outer_to_inner`, else the inner one; an odd
// line always follows a touching even wall of the next lower inset. The lines
// are not owned and must outlive the result.
LineOrderPairs getRegionOrder(const std::vector<const ExtrusionLine *> &input, bool outer_to_inner);

} // namespace Kerfa::Arachne

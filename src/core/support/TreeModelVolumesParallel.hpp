#pragma once
// Parallel loop over layer indices for the model volume computations. When a
// sibling task of the surrounding task group throws (a cancel), oneTBB stops
// nested loops early without an exception. A partial result must never reach
// a cache, and a getter must not retry forever, so a loop cut short throws
// CanceledException (dropped by the group, which already holds the first one).

#include "core/Exception.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Kerfa::TreeSupport3D {

// Calls body(index) for every index of [begin, end), grain 1; true when all
// ran, else throws CanceledException.
template<typename Index, typename Body>
[[nodiscard]] bool parallel_for_all(Index begin, Index end, Body &&body)
{
    if (!(begin < end))
        return true;
    std::atomic<size_t> done { 0 };
    tbb::parallel_for(tbb::blocked_range<Index>(begin, end, 1), [&](const tbb::blocked_range<Index> &range) {
        for (Index i = range.begin(); i < range.end(); ++i)
            body(i);
        done += size_t(range.end() - range.begin());
    });
    if (done.load() != size_t(end - begin))
        throw CanceledException();
    return true;
}

} // namespace Kerfa::TreeSupport3D

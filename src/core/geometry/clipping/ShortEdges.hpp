#pragma once
// Short-edge filtering ahead of an offset, shared by the clipping library's
// offsetter (its integer points) and our own mitred offset (Points).

#include <cstddef>

namespace Kerfa {

// Edges shorter than this only add noise to an offset outline and cost time.
inline double min_offset_edge_length(double delta) { return (delta < 0. ? -delta : delta) * 0.005; }

// Drops the points closer than `min_len` to the last point taken (for closed
// paths, first the trailing points closer than that to the first point).
// Returns `path` itself when nothing can be dropped, else `buffer`. Between
// integer points nothing but a repeat is shorter than 1, so short lengths
// need no pass. dist2(a, b) is the squared distance of two points.
template <class Path, class Dist2>
const Path &drop_short_edges(const Path &path, double min_len, bool closed, Path &buffer, Dist2 dist2)
{
    if (min_len <= 1. || path.size() < 2)
        return path;
    const double min_len2 = min_len * min_len;
    size_t last = path.size() - 1;
    if (closed)
        while (last > 0 && dist2(path[last], path.front()) < min_len2)
            --last;
    buffer.clear();
    buffer.push_back(path.front());
    for (size_t i = 1; i <= last; ++i)
        if (dist2(path[i], buffer.back()) >= min_len2)
            buffer.push_back(path[i]);
    return buffer;
}

} // namespace Kerfa

#pragma once
// Small measures and walks over the skeleton graph shared by the passes that
// run on a built SkeletalTrapezoidation. Scaled units throughout.

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/geometry/primitives/Point.hpp"
#include "core/perimeters/arachne/SkeletalTrapezoidationGraph.hpp"

namespace Kerfa::Arachne::SkeletonWalk {

// Millimetres to scaled units.
inline coord_t scaled_mm(double mm) { return coord_t(std::llround(mm / SCALING_FACTOR)); }

// Euclidean length, truncated.
inline coord_t length(const Point &v)
{
    const double x = double(v.x()), y = double(v.y());
    return coord_t(std::sqrt(x * x + y * y));
}
inline coord_t length(const STHalfEdge &e) { return length(e.to->point - e.from->point); }

// Whether v fits within `limit` in both coordinates and in length.
inline bool shorter_than(const Point &v, coord_t limit)
{
    if (std::llabs(v.x()) > limit || std::llabs(v.y()) > limit)
        return false;
    return int64_t(v.x()) * v.x() + int64_t(v.y()) * v.y() <= int64_t(limit) * limit;
}

// Calls f on every edge leaving e->to other than e->twin: e->next, then
// x->twin->next, stopping at e->twin or a missing link. The following edge
// is taken before f runs.
template <typename F> void for_each_onward(STHalfEdge *e, F &&f)
{
    STHalfEdge *x = e->next;
    while (x != nullptr && x != e->twin) {
        STHalfEdge *following = x->twin ? x->twin->next : nullptr;
        f(x);
        x = following;
    }
}

// As for_each_onward, but stops as soon as f returns true; returns that edge.
template <typename F> STHalfEdge *find_onward(STHalfEdge *e, F &&f)
{
    STHalfEdge *x = e->next;
    while (x != nullptr && x != e->twin) {
        if (f(x))
            return x;
        x = x->twin ? x->twin->next : nullptr;
    }
    return nullptr;
}

// Calls f on every edge leaving n, starting at its incident edge and
// stepping to x->twin->next, until back at the start or a link is missing.
template <typename F> void for_each_outgoing(STHalfEdgeNode &n, F &&f)
{
    STHalfEdge *start = n.incident_edge;
    STHalfEdge *x = start;
    while (x != nullptr) {
        f(x);
        x = x->twin ? x->twin->next : nullptr;
        if (x == start)
            break;
    }
}

} // namespace Kerfa::Arachne::SkeletonWalk

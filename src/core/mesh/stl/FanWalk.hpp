#pragma once
// One step of a walk around the facets sharing a corner (a fan): given the
// corner v and the walk direction, the corner index to update in the current
// facet (pivot) and the edge to cross to the next facet. Shared by vertex
// moving, neighbour linking and shared-vertex generation.

namespace Kerfa::stl_detail {

inline void fan_step(int v, bool &direction, int &pivot, int &next_edge)
{
    if (v > 2) {
        if (direction) {
            pivot = (v + 1) % 3;
            next_edge = v % 3;
        } else {
            pivot = (v + 2) % 3;
            next_edge = pivot;
        }
        direction = !direction;
    } else if (direction) {
        pivot = (v + 2) % 3;
        next_edge = pivot;
    } else {
        pivot = (v + 1) % 3;
        next_edge = v;
    }
}

} // namespace Kerfa::stl_detail

#pragma once
// Fast, coarse decimation by collapsing short edges. Vertices are never moved:
// the ends of a short edge merge into one of them, the one at the sharper spot
// of the surface surviving. The length threshold grows from pass to pass until
// enough faces are gone. Passes visit the faces in a pseudo-random order from
// a fixed seed, so the same input always gives the same output.

#include <cstddef>

#include "core/mesh/stl/stl.hpp"

namespace Kerfa {

// Decimates `mesh` in place to at most `target_triangle_count` faces (often a
// few fewer) when it has more. In any case the result holds only faces with
// three distinct vertices and only the vertices those faces use, numbered in
// order of first use; the per-face properties follow their faces. Throws
// InvalidArgument, leaving the mesh unchanged, when a face refers to a missing
// vertex or to a vertex with a coordinate that is not a finite number.
void its_short_edge_collpase(indexed_triangle_set &mesh, std::size_t target_triangle_count);

inline void its_short_edge_collapse(indexed_triangle_set &mesh, std::size_t target_triangle_count)
{
    its_short_edge_collpase(mesh, target_triangle_count);
}

} // namespace Kerfa

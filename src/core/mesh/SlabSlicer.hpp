#pragma once
// Slab slicing: the outlines, seen from above, of the upward- and the
// downward-facing surface of a mesh inside horizontal slabs, and the
// projection of a whole mesh onto the plane built on it.
//
// With ascending heights z0 < z1 < ... < z(n-1):
//   top layer k    is the slab from z(k) to z(k+1); the last one is everything above z(n-1);
//   bottom layer k is the slab from z(k-1) to z(k); the first one is everything below z0.
// So top layer k covers the same slab as bottom layer k + 1.
//
// Heights are millimetres; loops are scaled integer Points, counter-clockwise
// around the covered area. Facets and layers are processed on the oneTBB task
// pool; the result does not depend on the scheduling.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"

namespace Kerfa {

// How a facet faces, seen from above in slicing space.
enum class FaceOrientation : uint8_t {
    Upward = 0,
    Downward = 1,
    Vertical = 2,     // no area seen from above, three distinct vertices
    Degenerate = 3,   // no area seen from above, two equal vertices; in both classes
};

// The lines of one class (upward or downward facets).
struct SlabLines
{
    // Entry k: lines lying in the plane z(k).
    std::vector<std::vector<IntersectionLine>> slice_lines;
    // Entry k: lines inside the slab of layer k of the class.
    std::vector<std::vector<IntersectionLine>> slab_lines;
};

// Centre and unit normal of a vertical facet, in slicing space.
using VerticalFacet = std::pair<Vec3f, Vec3f>;
using VerticalFacets = std::vector<VerticalFacet>;

using SlabMutexes = std::array<std::mutex, 64>;

// `top_loops` / `bottom_loops`, when given, are replaced by one list of loops
// per height; an absent output is not computed. `vertical_facets`, when given,
// receives one record per vertical facet, appended. `zs` must be ascending.
// Throws InvalidArgument for a face naming a vertex the mesh does not have;
// whatever `throw_on_cancel` throws leaves the function.
void slice_mesh_slabs(const indexed_triangle_set &mesh, const std::vector<float> &zs, const Transform3d &trafo,
                      std::vector<Polygons> *top_loops, std::vector<Polygons> *bottom_loops, VerticalFacets *vertical_facets,
                      const std::function<void()> &throw_on_cancel);

// The stages, exposed for the tests. `face_neighbors` are those of the mesh,
// `face_edge_ids` numbered for every edge (open ones too), `num_edges` of them.
std::pair<SlabLines, SlabLines> slice_slabs_make_lines(const std::vector<Vec3f> &vertices, const std::vector<Vec3i> &faces,
                                                       const std::vector<Vec3i> &face_neighbors, const std::vector<Vec3i> &face_edge_ids,
                                                       int num_edges, const std::vector<FaceOrientation> &face_orientation,
                                                       const std::vector<float> &zs, bool top, bool bottom,
                                                       const std::function<void()> &throw_on_cancel);

// The lines of one facet for the top (upward) or bottom (downward) class.
// `neighbors` holds only the neighbours of the same class, -1 for the others.
template<bool Top>
void slice_facet_with_slabs(const std::vector<Vec3f> &vertices, const std::vector<Vec3i> &faces, int facet_idx, const Vec3i &neighbors,
                            const Vec3i &edge_ids, int num_edges, const std::vector<float> &zs, SlabLines &lines, SlabMutexes &mutexes);

// Closed loops of every layer of the class; lines that do not close are
// dropped (logged at trace severity).
template<bool Top>
std::vector<Polygons> make_slab_loops(const SlabLines &lines, int num_edges, const std::function<void()> &throw_on_cancel);

// Outline of the upward-facing (`top_loops`) and of the downward-facing
// (`bottom_loops`) surface of the whole mesh seen from above; each output is
// replaced when given.
void project_mesh(const indexed_triangle_set &mesh, const Transform3d &trafo, Polygons *top_loops, Polygons *bottom_loops,
                  const std::function<void()> &throw_on_cancel);
// The union of both outlines: the area the mesh covers seen from above.
Polygons project_mesh(const indexed_triangle_set &mesh, const Transform3d &trafo, const std::function<void()> &throw_on_cancel);

} // namespace Kerfa

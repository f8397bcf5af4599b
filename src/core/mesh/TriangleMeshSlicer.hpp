#pragma once
// Slicing a triangle mesh into closed contours at a list of heights.
//
// Mesh coordinates and heights are millimetres (floats); contours are scaled
// integer Points (X and Y divided by SCALING_FACTOR, Z never scaled). Outer
// contours come out counter-clockwise, holes clockwise. Slicing runs on the
// oneTBB task pool and gives the same contours on any thread count.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/mesh/stl/stl.hpp"

namespace Kerfa {

enum class MeshSlicingMode : uint32_t {
    Regular = 0,                 // all loops as chained; union under non-zero
    EvenOdd = 1,                 // all loops as chained; union under even-odd
    Positive = 2,                // all loops made counter-clockwise
    PositiveLargestContour = 3,  // only the loop of largest area, counter-clockwise
};

struct MeshSlicingParams
{
    MeshSlicingMode mode = MeshSlicingMode::Regular;
    // Heights with an index below this count use mode_below (0: never).
    size_t mode_below_layers = 0;
    MeshSlicingMode mode_below = MeshSlicingMode::Regular;
    // Applied to the vertices before cutting; the identity only when all
    // sixteen entries are exactly those of the identity.
    Transform3d trafo = Transform3d::Identity();
};

struct MeshSlicingParamsEx : public MeshSlicingParams
{
    float closing_radius = 0.f;   // mm: grow then shrink by this much
    float extra_offset = 0.f;     // mm: further offset, outward when positive
    double resolution = 0.;       // mm: simplification tolerance, 0 = none
};

enum class IntersectionLineKind : uint32_t {
    Crossing = 0,      // the plane crosses the facet
    TopEdge = 1,       // an edge lies in the plane, the third vertex below
    BottomEdge = 2,    // an edge lies in the plane, the third vertex above
    InnerTopEdge = 3,  // slab slicing only
    SlabEdge = 5,      // slab slicing only
};

// One segment of the cut of a facet by a horizontal plane, running with the
// inside of the mesh on its left. Each Crossing end carries exactly one id.
class IntersectionLine : public Line
{
public:
    enum : uint32_t {
        NO_SEED = 0x100,   // may join a chain but never starts one
        USED = 0x200,      // already part of a chain
    };

    bool is_seed_candidate() const { return (flags & (NO_SEED | USED)) == 0; }
    void set_used() { flags |= USED; }
    bool used() const { return (flags & USED) != 0; }
    void reverse()
    {
        std::swap(a, b);
        std::swap(a_vertex_id, b_vertex_id);
        std::swap(a_edge_id, b_edge_id);
    }

    int32_t a_vertex_id = -1;
    int32_t b_vertex_id = -1;
    int32_t a_edge_id = -1;
    int32_t b_edge_id = -1;
    IntersectionLineKind kind = IntersectionLineKind::Crossing;
    uint32_t flags = 0;
};

enum class FacetZirevOesult : uint32_t {
    NoLine = 0,
    SliceLine = 1,   // part of the slice contour
    CutLine = 2,     // an edge in the plane bounding the facet from below
};

// Slicing-space vertices: X and Y scaled (not rounded), Z in millimetres.
std::vector<Vec3f> transform_mesh_vertices_for_slicing(const indexed_triangle_set &mesh, const Transform3d &trafo);

// Cuts one facet (vertices in slicing space, face order) at height z.
// `lowest` is the position of a vertex of least Z. `line` is untouched on NoLine.
FacetZirevOesult slice_facet(float z, const Vec3f vertices[3], const Vec3i &face, const Vec3i &edge_ids, int lowest,
                             IntersectionLine &line);

// Lines of every height, facets cut in parallel. `vertex_map` maps a vertex of
// `vertices` into slicing space. Lines of one height come out ordered by facet.
std::vector<std::vector<IntersectionLine>> slice_make_lines(const std::vector<Vec3f> &vertices, const std::function<Vec3f(const Vec3f &)> &vertex_map,
                                                const std::vector<Vec3i> &faces, const std::vector<Vec3i> &face_edge_ids,
                                                const std::vector<float> &zs, const std::function<void()> &throw_on_cancel);

// Chains the lines of one height into closed loops (five passes, gaps up to
// 2 mm bridged). Chains that cannot be closed are dropped; their number is
// stored through `num_open_dropped` when given.
Polygons make_loops(std::vector<IntersectionLine> &lines, size_t *num_open_dropped = nullptr);

// `zs` must be ascending (InvalidArgument otherwise). One entry per height.
std::vector<Polygons> slice_mesh(const indexed_triangle_set &mesh, const std::vector<float> &zs, const MeshSlicingParams &params,
                                 std::function<void()> throw_on_cancel = [] {});
Polygons slice_mesh(const indexed_triangle_set &mesh, float z, const MeshSlicingParams &params = MeshSlicingParams());
std::vector<ExPolygons> slice_mesh_ex(const indexed_triangle_set &mesh, const std::vector<float> &zs, const MeshSlicingParamsEx &params,
                                      std::function<void()> throw_on_cancel = [] {});
// The same with the facet edge ids of the mesh (its_face_edge_ids) given, so a
// mesh cut at several sets of heights numbers its edges once. InvalidArgument
// when their count differs from the facet count.
std::vector<Polygons> slice_mesh(const indexed_triangle_set &mesh, const std::vector<Vec3i> &edge_ids, const std::vector<float> &zs,
                                 const MeshSlicingParams &params, std::function<void()> throw_on_cancel = [] {});
std::vector<ExPolygons> slice_mesh_ex(const indexed_triangle_set &mesh, const std::vector<Vec3i> &edge_ids, const std::vector<float> &zs,
                                      const MeshSlicingParamsEx &params, std::function<void()> throw_on_cancel = [] {});

// |a - b| <= 0.001 in single precision; false when either is NaN.
bool is_equal(float a, float b);
bool is_equal(const Vec3f &a, const Vec3f &b);
bool is_equal_for_sort(float a, float b);

} // namespace Kerfa

#pragma once
// Quadric edge collapse decimation of an indexed triangle set.
//
// Repeatedly collapses the edge whose collapse adds the least quadric error
// (sum of squared distances to the planes of the faces around both end
// vertices) until the face count reaches a target, the least remaining error
// reaches a limit, or no edge can be collapsed any more. Collapses that would
// break the surface (an open edge, a face getting a repeated vertex, two faces
// becoming one, a face turning over or becoming a sliver) are never made, so a
// closed mesh stays closed.
//
// The result depends only on the input: the parallel set-up produces per-face
// values and everything order dependent runs on the calling thread.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/geometry/primitives/Point.hpp"
#include "core/mesh/stl/stl.hpp"

namespace Kerfa {

// Decimates `mesh` in place.
// - `triangle_count`: the target face count. A mesh with no more faces is
//   returned untouched, without any callback.
// - `max_error`: optional; on entry the error limit (a limit that is not
//   positive returns at once, untouched), on return the error of the last
//   collapse (0 when none). Without it there is no limit.
// - `cancel`: polled regularly, throws to abort; `status`: progress 0..100.
//   Both may be called from worker threads during set-up, also concurrently.
// On return the mesh keeps only the vertices its faces still use, in their
// former order, and the per-face properties of the faces that are kept.
// Faces whose three corners are not distinct have no area and are dropped.
// Throws InvalidArgument when a face refers to a missing vertex or to a vertex
// with a non-finite coordinate. Whatever is thrown (a cancellation included)
// leaves the mesh as it was.
void its_quadric_edge_collapse(indexed_triangle_set &mesh, uint32_t triangle_count, float *max_error = nullptr,
                               std::function<void()> cancel = nullptr, std::function<void(int)> status = nullptr);

namespace QuadricEdgeCollapse {

using Vertices = std::vector<stl_vertex>;
using Triangle = stl_triangle_vertex_indices;
using Indices = std::vector<Triangle>;

// Symmetric 4x4 matrix stored as its upper triangle by rows:
//   m0 m1 m2 m3 / m1 m4 m5 m6 / m2 m5 m7 m8 / m3 m6 m8 m9
struct SymMat
{
    double m[10] = {};

    SymMat() = default;
    // Quadric of the plane a x + b y + c z + d = 0.
    SymMat(double a, double b, double c, double d) : m{ a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d } {}

    double operator[](int i) const { return m[i]; }
    SymMat &operator+=(const SymMat &o)
    {
        for (int i = 0; i < 10; ++i)
            m[i] += o.m[i];
        return *this;
    }
    friend SymMat operator+(SymMat a, const SymMat &b) { return a += b; }
};

struct TriangleInfo
{
    // Unit normal, the zero vector for a face of no area. normal.x() > 2
    // marks a deleted face.
    Vec3f normal = Vec3f::Zero();
    // Edge proposed for collapse (edge k: corner k to corner k + 1), 3 when
    // every edge was rejected.
    uint8_t best_edge = 0;

    bool is_deleted() const { return normal.x() > 2.f; }
    void set_deleted() { normal.x() = 3.f; }
};

struct VertexInfo
{
    SymMat quadric;
    // This vertex's slice of the edge-info list: [first_edge, first_edge + edge_count).
    uint32_t first_edge = 0;
    // Live faces using the vertex; 0 drops it in the compaction.
    uint32_t edge_count = 0;
};

// Vertex-to-face incidence: the face and the owning vertex's corner in it.
struct EdgeInfo
{
    uint32_t face = 0;
    uint8_t corner = 0;
};

// Queue element: the error of collapsing the face's best edge.
struct Error
{
    float value = -1.f;
    uint32_t face = 0;
};

// A pending move of `count` edge-info slots from `first` by `shift` slots to the right.
struct CopyEdgeInfo
{
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t shift = 0;
};

using TriangleInfos = std::vector<TriangleInfo>;
using VertexInfos = std::vector<VertexInfo>;
using EdgeInfos = std::vector<EdgeInfo>;
using Errors = std::vector<Error>;
using CopyEdgeInfos = std::vector<CopyEdgeInfo>;

struct InitResult
{
    TriangleInfos triangle_infos;
    VertexInfos vertex_infos;
    EdgeInfos edge_infos;
    Errors errors;
};

// Builds all per-face and per-vertex data. Expects valid indices and faces
// with distinct corners.
InitResult init(const indexed_triangle_set &its, const std::function<void()> &cancel, const std::function<void(int)> &status);

Vec3d create_normal(const Triangle &triangle, const Vertices &vertices);
SymMat create_quadric(const Triangle &triangle, const Vec3d &normal, const Vertices &vertices);
// Determinant of the upper-left 3x3 part.
double calculate_determinant(const SymMat &q);
// The point of least error of a regular quadric.
Vec3d calculate_vertex(double determinant, const SymMat &q);
// Position of the vertex replacing the edge (a, b), rounded to float.
Vec3f calculate_vertex(uint32_t va, uint32_t vb, const SymMat &q, const Vertices &vertices);
// a, b and their midpoint.
std::array<Vec3d, 3> create_vertices(uint32_t va, uint32_t vb, const Vertices &vertices);
double vertex_error(const SymMat &q, const Vec3d &p);
Vec3d vertices_error(const SymMat &q, const std::array<Vec3d, 3> &points);
// Error of collapsing the edge (a, b) with q = quadric(a) + quadric(b).
double calculate_error(uint32_t va, uint32_t vb, const SymMat &q, const Vertices &vertices);
// Errors of edges 0, 1 and 2 of a face.
Vec3d calculate_3errors(const Triangle &t, const Vertices &vertices, const VertexInfos &v_infos);
// The face's least edge error (rounded to float) and its edge.
Error calculate_error(uint32_t face, const Triangle &t, const Vertices &vertices, const VertexInfos &v_infos, uint8_t &edge);

// The face other than `skip` in the slice of `info` that shares the edge to `other`.
std::optional<uint32_t> find_triangle_index1(uint32_t other, const VertexInfo &info, uint32_t skip, const EdgeInfos &e_infos,
                                             const Indices &indices);
// Moves the entries of t0 and t1 to the last two slots of the slice.
void reorder_edges(EdgeInfos &e_infos, const VertexInfo &info, uint32_t t0, uint32_t t1);
// True when a face of the slice other than its last two holds `v`.
bool degenerate(uint32_t v, uint32_t t0, uint32_t t1, const VertexInfo &info, const EdgeInfos &e_infos, const Indices &indices);
// True when a remaining face around `lo` and one around `hi` have the same two
// other corners, so the collapse would make them coincide.
bool create_no_volume(uint32_t lo, uint32_t hi, uint32_t t0, uint32_t t1, const VertexInfo &info_lo, const VertexInfo &info_hi,
                      const EdgeInfos &e_infos, const Indices &indices);
// True when lo and hi have a common neighbour other than the top vertices of
// the edge's two faces: the collapse would then join two edges into one shared
// by four faces, breaking a closed two-manifold mesh (e.g. pinching a hole shut).
bool breaks_link(uint32_t lo, uint32_t hi, uint32_t top0, uint32_t top1, const VertexInfo &info_lo, const VertexInfo &info_hi,
                 const EdgeInfos &e_infos, const Indices &indices);
// True when moving the slice's vertex to `p` turns a remaining face over or
// makes it a sliver.
bool is_flipped(const Vec3f &p, uint32_t t0, uint32_t t1, const VertexInfo &info, const TriangleInfos &t_infos,
                const EdgeInfos &e_infos, const indexed_triangle_set &its);
// Drops one face from a vertex's slice.
void remove_triangle(EdgeInfos &e_infos, VertexInfo &info, uint32_t face);
// Rewires the incidence lists after collapsing hi into lo, t0 and t1 being the
// two faces of the edge.
void change_neighbors(EdgeInfos &e_infos, VertexInfos &v_infos, uint32_t t0, uint32_t t1, uint32_t lo, uint32_t hi, uint32_t top0,
                      const Triangle &t1_corners, CopyEdgeInfos &moves, EdgeInfos &moved);
// Writes the live faces and used vertices back; renumbers the faces' corners.
void compact(const VertexInfos &v_infos, const TriangleInfos &t_infos, const EdgeInfos &e_infos, indexed_triangle_set &its);

} // namespace QuadricEdgeCollapse
} // namespace Kerfa

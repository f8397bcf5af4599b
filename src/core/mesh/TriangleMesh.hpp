#pragma once
// The triangle mesh of the core: an indexed triangle set with statistics that
// are computed once when the mesh is built, plus the free its_* functions over
// a bare indexed triangle set (volume, merging, neighbours, patches, edge ids,
// welding, STL writers).
//
// Coordinates are millimetres (single precision). Faces wind counter-clockwise
// seen from outside. A TriangleMesh is not synchronised; a shared mesh is
// constant and may be read from several threads.

#include <cstdint>
#include <functional>
#include <type_traits>
#include <string>
#include <vector>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/mesh/Execution.hpp"
#include "core/mesh/stl/stl.hpp"

namespace Kerfa {

static_assert(std::is_same_v<Vec3f, ::stl_vertex> && std::is_same_v<Vec3i, ::stl_triangle_vertex_indices>,
              "the STL library and the geometry types share their vectors");

// Counters of the repairs made to a mesh; the names are also the keys under
// which projects store them.
struct RepairedMeshErrors
{
    int32_t edges_fixed = 0;
    int32_t degenerate_facets = 0;
    int32_t facets_removed = 0;
    int32_t facets_reversed = 0;
    int32_t backwards_edges = 0;

    void clear() { *this = RepairedMeshErrors(); }
    void merge(const RepairedMeshErrors &rhs)
    {
        edges_fixed += rhs.edges_fixed;
        degenerate_facets += rhs.degenerate_facets;
        facets_removed += rhs.facets_removed;
        facets_reversed += rhs.facets_reversed;
        backwards_edges += rhs.backwards_edges;
    }
    bool repaired() const { return degenerate_facets > 0 || edges_fixed > 0 || facets_removed > 0 || facets_reversed > 0 || backwards_edges > 0; }
    bool operator==(const RepairedMeshErrors &) const = default;
};

struct TriangleMeshStats
{
    uint32_t number_of_facets = 0;
    Vec3f max = Vec3f::Zero();
    Vec3f min = Vec3f::Zero();
    Vec3f size = Vec3f::Zero();   // always max - min
    float volume = -1.f;          // -1: not computed yet
    int number_of_parts = 0;
    int open_edges = 0;
    RepairedMeshErrors repaired_errors;
    // The file the mesh was read from ended early (see stl_statistics::truncated):
    // the loader tells the user that the model may be incomplete.
    bool truncated_file = false;

    bool manifold() const { return open_edges == 0; }
    bool repaired() const { return repaired_errors.repaired(); }
};

class TriangleMesh
{
public:
    TriangleMesh() = default;
    TriangleMesh(const std::vector<Vec3f> &vertices, const std::vector<Vec3i> &faces);
    TriangleMesh(std::vector<Vec3f> &&vertices, const std::vector<Vec3i> &&faces);
    explicit TriangleMesh(const indexed_triangle_set &its);
    TriangleMesh(indexed_triangle_set &&its, const RepairedMeshErrors &errors = RepairedMeshErrors());

    // Loads an ASCII or binary STL file; the mesh only changes when it returns true.
    bool ReadSTLFile(const char *path, bool repair = true, stl_progress_fn progress = {}, int header_length = 80);
    // Replaces geometry and statistics from the record, repairing it first if asked.
    // The counts of the repairs made reach stats().repaired_errors.
    bool from_stl(stl_file &stl, bool repair = true);
    bool write_ascii(const char *path) const;
    bool write_binary(const char *path) const;
    bool WriteOBJFile(const char *path) const;

    const TriangleMeshStats &stats() const { return m_stats; }
    bool empty() const { return m_stats.number_of_facets == 0; }
    // Computes and caches the volume on first use.
    float volume();
    void merge(const TriangleMesh &other);
    size_t memsize() const;
    bool is_splittable() const;
    std::vector<TriangleMesh> split() const;

    // The stored box widened to double; always defined (degenerate at the
    // origin for an empty mesh).
    BoundingBoxf3 bounding_box() const;

    // Transformations in place. Facet, part and open-edge counts stay; box and
    // volume follow (a volume of -1, not computed, is left alone). Mirroring
    // flips the faces so the mesh stays outward-facing.
    void scale(float factor);
    // A negative factor does not re-sort min and max of the stored box.
    void scale(const Vec3f &factors);
    void translate(const Vec3f &displacement);
    void translate(float x, float y, float z);
    // Angle in radians; an axis outside X, Y, Z changes nothing.
    void rotate(float angle, const Axis &axis);
    // Angle in radians about any non-zero axis (normalised here).
    void rotate(float angle, const Vec3d &axis);
    // Angle in degrees about the vertical line through `center`, whose two
    // coordinates are taken as millimetres (null: the origin).
    void rotate(double angle, Point *center);
    void mirror(Axis axis);
    // With fix_left_handed, a mirroring transformation also flips the faces so
    // the volume stays positive.
    void transform(const Transform3d &t, bool fix_left_handed);
    void transform(const Matrix3d &m, bool fix_left_handed);
    void flip_triangles();
    // Moves the stored box minimum to the origin (relies on a current box).
    void align_to_origin();

    // Footprint and extent; none changes the mesh. Plane results are scaled.
    // The area the mesh covers seen from above, as regions with holes.
    ExPolygons horizontal_projection() const;
    // Hull of all vertices seen from above; empty for < 3 distinct points.
    Polygon convex_hull() const;
    TriangleMesh convex_hull_3d() const;
    // Undefined for a mesh without vertices.
    BoundingBoxf3 transformed_bounding_box(const Transform3d &trafo) const;
    // Only what lies at or above world_min_z (single precision); undefined when
    // nothing does.
    BoundingBoxf3 transformed_bounding_box(const Transform3d &trafo, double world_min_z) const;
    // One list of regions per height (mm).
    std::vector<ExPolygons> slice(const std::vector<double> &z) const;

    size_t facets_count() const { return its.indices.size(); }
    const Vec3d &origin_offset() const { return m_origin_offset; }
    void set_origin_offset(const Vec3d &offset) { m_origin_offset = offset; }

    indexed_triangle_set its;

private:
    void fill_initial_stats();
    // min, max and size over all vertices ((0, 0, 0) for none).
    void recompute_bounding_box();
    // Volume times det, faces flipped first for a mirroring when asked; box recomputed.
    void apply_determinant(double det, bool fix_left_handed);

    TriangleMeshStats m_stats;
    Vec3d m_origin_offset = Vec3d::Zero();
};

// Volume by the divergence sum over the faces, single precision; 0 for an empty set.
float its_volume(const indexed_triangle_set &its);
// Appends b to a; the appended faces get no property entries.
void its_merge(indexed_triangle_set &a, const indexed_triangle_set &b);
// Appends a triangle soup (three points per triangle; a trailing partial
// triangle is ignored).
void its_merge(indexed_triangle_set &its, const std::vector<Vec3f> &triangles);
void its_merge(indexed_triangle_set &its, const std::vector<Vec3d> &triangles);

// Vertex -> incident faces, as a flat counting-sort index.
class VertexFaceIndex
{
public:
    VertexFaceIndex() = default;
    explicit VertexFaceIndex(const indexed_triangle_set &its) { create(its); }
    void create(const indexed_triangle_set &its);
    void clear() { m_face_offsets.clear(); m_incident_faces.clear(); }

    struct Range
    {
        const size_t *b;
        const size_t *e;
        const size_t *begin() const { return b; }
        const size_t *end() const { return e; }
        size_t size() const { return size_t(e - b); }
        bool empty() const { return b == e; }
    };
    Range operator[](size_t vertex) const
    {
        return { m_incident_faces.data() + m_face_offsets[vertex], m_incident_faces.data() + m_face_offsets[vertex + 1] };
    }
    size_t vertex_count() const { return m_face_offsets.empty() ? 0 : m_face_offsets.size() - 1; }
    const std::vector<size_t> &face_offsets() const { return m_face_offsets; }
    const std::vector<size_t> &incident_faces() const { return m_incident_faces; }

private:
    std::vector<size_t> m_face_offsets;
    std::vector<size_t> m_incident_faces;
};

// Face-neighbour table: entry k of face f is the face across edge k (corner k
// to corner k + 1), -1 for none. Only faces running the edge in opposite
// directions pair. Both policies agree when no edge has more than two faces.
std::vector<Vec3i> create_face_neighbors_index(ExecutionSeq, const indexed_triangle_set &its);
std::vector<Vec3i> create_face_neighbors_index(ExecutionTBB, const indexed_triangle_set &its);
std::vector<Vec3i> its_face_neighbors(const indexed_triangle_set &its);
std::vector<Vec3i> its_face_neighbors_par(const indexed_triangle_set &its);
size_t its_num_open_edges(const std::vector<Vec3i> &face_neighbors);
size_t its_num_open_edges(const indexed_triangle_set &its);
std::vector<Vec3f> its_face_normals(const indexed_triangle_set &its);
float its_average_edge_length(const indexed_triangle_set &its);
void its_reverse_all_facets(indexed_triangle_set &its);

// Connected patches of faces (through the face-neighbour table).
struct ItsNeighborsWrapper
{
    const indexed_triangle_set &its;
    const std::vector<Vec3i> &neighbors;
};
size_t its_number_of_patches(const indexed_triangle_set &its);
size_t its_number_of_patches(const indexed_triangle_set &its, const std::vector<Vec3i> &face_neighbors);
size_t its_number_of_patches(const ItsNeighborsWrapper &mesh);
bool its_is_splittable(const indexed_triangle_set &its);
bool its_is_splittable(const indexed_triangle_set &its, const std::vector<Vec3i> &face_neighbors);
bool its_is_splittable(const ItsNeighborsWrapper &mesh);
// One set per patch, in ascending order of the patch's lowest face.
std::vector<indexed_triangle_set> its_split(const indexed_triangle_set &its);
void its_split(const indexed_triangle_set &its, const std::function<void(indexed_triangle_set &&)> &out);

// Face edge ids: one triple per face, equal for the two faces of a shared edge.
std::vector<Vec3i> its_face_edge_ids(const indexed_triangle_set &its);
std::vector<Vec3i> its_face_edge_ids(const indexed_triangle_set &its, std::function<void()> throw_on_cancel);
std::vector<Vec3i> its_face_edge_ids(const indexed_triangle_set &its, const std::vector<bool> &face_mask);
std::vector<Vec3i> its_face_edge_ids(const indexed_triangle_set &its, std::vector<Vec3i> &face_neighbors,
                                     bool assign_unbound_edges = false, int *num_edges = nullptr);

// Flips the winding of every face (a, b, c) -> (a, c, b).
void its_flip_triangles(indexed_triangle_set &its);

// Appends the scaled plane points of the part of the transformed mesh at or
// above height z: corners at or above it and crossings of edges through it.
void its_collect_mesh_projection_points_above(const indexed_triangle_set &its, const Matrix3f &m, float z, Points &all_pts);
void its_collect_mesh_projection_points_above(const indexed_triangle_set &its, const Transform3f &t, float z, Points &all_pts);
// Convex hull of those points; empty when fewer than three distinct.
Polygon its_convex_hull_2d_above(const indexed_triangle_set &its, const Matrix3f &m, float z);
Polygon its_convex_hull_2d_above(const indexed_triangle_set &its, const Transform3f &t, float z);

// Splits `mesh` by the plane z = height into the part above and the part
// below (either may be null; each given one is overwritten, and must not be
// `mesh`). Facets crossing the plane are split; with triangulate_caps each
// part is closed over the cut, the upper cap facing down, the lower up.
void cut_mesh(const indexed_triangle_set &mesh, float height, indexed_triangle_set *upper, indexed_triangle_set *lower,
              bool triangulate_caps = true);

// Welding and compaction; each returns the number of items removed.
int its_merge_vertices(indexed_triangle_set &its, bool shrink_to_fit = true);
int its_remove_degenerate_faces(indexed_triangle_set &its, bool shrink_to_fit = true);
int its_compactify_vertices(indexed_triangle_set &its, bool shrink_to_fit = true);
void its_shrink_to_fit(indexed_triangle_set &its);
bool its_store_triangle(const indexed_triangle_set &its, const char *obj_filename, size_t triangle_idx);
bool its_store_triangles(const indexed_triangle_set &its, const char *obj_filename, const std::vector<size_t> &triangles);

// STL writers. False when the file cannot be opened or a write fails.
bool its_write_stl_ascii(const char *file, const char *label, const std::vector<Vec3i> &indices, const std::vector<Vec3f> &vertices);
bool its_write_stl_binary(const char *file, const char *label, const std::vector<Vec3i> &indices, const std::vector<Vec3f> &vertices);

} // namespace Kerfa

#pragma once
// The paint state of one triangle mesh: every mesh facet is the root of a
// small tree of subdivided triangles, and every leaf carries one paint state.
// Trees live in two flat arrays with LIFO free lists; children keep no parent
// or neighbour links, so walks carry neighbours down from the roots.
//
// Vertex positions are in the mesh's own coordinates (millimetres). Faces keep
// the mesh's counter-clockwise order. Side i of a triangle lies opposite vertex
// i; edge j runs from vertex j to vertex j + 1 (mod 3), so side i is edge i + 1.
//
// Not thread-safe for writing; const operations may run concurrently on a
// selector nobody changes. The mesh is referenced and must outlive it.

#include "core/geometry/primitives/Point.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"
#include "core/model/TriangleSplittingData.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Kerfa {

class TriangleMesh;

class TriangleSelector
{
public:
    using TriangleSplittingData = Kerfa::TriangleSplittingData;

    // A half of a split edge, seen from the vertex where the edge starts.
    enum class Partition : int8_t { First = 0, Second = 1 };

    // Inactive while offset is the largest finite float.
    struct ClippingPlane
    {
        Vec3f normal = Vec3f(0.f, 0.f, 1.f);
        float offset = 3.4028235e38f;

        bool is_active() const { return offset != 3.4028235e38f; }
        // p in mesh coordinates; a point on the plane is kept.
        bool is_mesh_point_clipped(const Vec3f &p) const { return is_active() && normal.dot(p) - offset > 0.f; }
    };

    struct Vertex
    {
        explicit Vertex(const Vec3f &pos) : position(pos) {}
        Vec3f position;
        // Live triangles using the vertex; 0 on the free list, where the x
        // component's bytes hold the next free slot.
        int ref_count = 0;
    };

    struct Triangle
    {
        Triangle(int a, int b, int c, int source, EnforcerBlockerType st)
            : vertex_indices{a, b, c}, source_triangle(source), state(st), seed_fill_selected(false), valid(true)
        {}

        bool is_split() const { return split_sides != 0; }
        void set_division(int sides, int special)
        {
            split_sides = int8_t(sides);
            special_side = int8_t(special);
        }

        std::array<int, 3> vertex_indices;
        // Mesh facet this triangle descends from (a root's own index).
        int source_triangle;
        // 0..split_sides meaningful while split; children[0] links the free list.
        std::array<int, 4> children{-1, -1, -1, -1};
        int8_t split_sides = 0;
        // Orients the child layout: the split side when one side is split,
        // the unsplit one when two are, 0 when three are.
        int8_t special_side = 0;
        // Meaningful for leaves; a split triangle keeps its state from before.
        EnforcerBlockerType state;
        bool seed_fill_selected : 1;
        bool valid : 1;
    };

    // The brushes offered by the painting tools; only CIRCLE, SPHERE and
    // HEIGHT_RANGE lead to a Cursor, POINTER and FILL are served by the
    // bucket fill.
    enum class CursorType : int { CIRCLE = 0, SPHERE, POINTER, HEIGHT_RANGE, FILL };

    // Brush of one painting step; the selector owns the current one. Built
    // from mesh coordinates and the volume-to-world transformation. Under
    // uniform scaling it measures in mesh units (radius converted), otherwise
    // its points and every tested point go to world coordinates. Single
    // precision throughout. Concrete brushes: TriangleSelectorCursors.hpp.
    class Cursor
    {
    public:
        Cursor(const Vec3f &source, float radius_world, const Transform3d &trafo,
               const ClippingPlane &clipping_plane);
        virtual ~Cursor() = default;

        virtual bool is_mesh_point_inside(const Vec3f &point) const = 0;
        // Whether the pointer ray through the brush centre crosses the triangle.
        virtual bool is_pointer_in_triangle(const Vec3f &p1, const Vec3f &p2, const Vec3f &p3) const = 0;
        // Corners of the triangle inside the brush, 0 to 3.
        virtual int vertices_inside(const Triangle &tr, const std::vector<Vertex> &vertices) const;
        virtual bool is_edge_inside_cursor(const Triangle &tr, const std::vector<Vertex> &vertices) const = 0;
        virtual bool is_facet_visible(int facet_idx, const std::vector<Vec3f> &face_normals) const = 0;

        bool is_pointer_in_triangle(const Triangle &tr, const std::vector<Vertex> &vertices) const;
        // Facing the eye: the (world) face normal points against dir.
        static bool is_facet_visible(const Cursor &cursor, int facet_idx, const std::vector<Vec3f> &face_normals);

        Transform3f trafo = Transform3f::Identity();
        // Eye position; world coordinates under non-uniform scaling.
        Vec3f source = Vec3f::Zero();
        // Set: mesh coordinates are used as they are; clear: points go to
        // world coordinates through trafo before measuring.
        bool uniform_scaling = true;
        // Transposed inverse of trafo's linear part (non-uniform scaling only).
        Transform3f trafo_normal = Transform3f::Identity();
        float radius = 0.f;
        float radius_sqr = 0.f;
        // Unit viewing direction; zero until a point brush sets it.
        Vec3f dir = Vec3f::Zero();
        ClippingPlane clipping_plane;

    protected:
        // The point measured: p itself, or trafo * p under non-uniform scaling.
        Vec3f test_point(const Vec3f &p) const { return uniform_scaling ? p : Vec3f(trafo * p); }
    };
    class SinglePointCursor;
    class DoublePointCursor;
    class Sphere;
    class Circle;
    class HeightRange;
    class Capsule3D;
    class Capsule2D;

    // edge_limit is accepted for callers' sake; splitting uses set_edge_limit.
    explicit TriangleSelector(const TriangleMesh &mesh, float edge_limit = 0.6f);
    TriangleSelector(const TriangleSelector &) = delete;
    TriangleSelector &operator=(const TriangleSelector &) = delete;
    virtual ~TriangleSelector();

    // Back to the unsplit mesh with every root NONE.
    void reset();
    void set_edge_limit(float edge_limit) { m_edge_limit_sqr = edge_limit * edge_limit; }
    void set_cursor(std::unique_ptr<Cursor> cursor);
    const Cursor *cursor() const { return m_cursor.get(); }

    // Undivides the facet and paints it as one leaf.
    void set_facet(int facet_idx, EnforcerBlockerType state);
    // Splits triangle facet_idx by the edge-length rule (no-op when split).
    void split_triangle(int facet_idx, const Vec3i &neighbors);
    void undivide_triangle(int facet_idx);
    // Merges children that are all leaves of one state, bottom up.
    void remove_useless_children(int facet_idx);
    // Drops free slots; roots and mesh vertices keep their indices, all other
    // indices held outside go stale.
    void garbage_collect();

    bool has_facets(EnforcerBlockerType state) const;
    int num_facets(EnforcerBlockerType state) const;

    // Valid leaves in `state`, vertices in order of first use.
    indexed_triangle_set get_facets(EnforcerBlockerType state) const;
    // 17 sets, set k the leaves in state k.
    void get_facets(std::vector<indexed_triangle_set> &out) const;
    // Leaves in `state` split further so no neighbour's vertex lies inside an
    // output edge; every referenced selector vertex is output.
    indexed_triangle_set get_facets_strict(EnforcerBlockerType state) const;

    TriangleSplittingData serialize() const;
    // Rebuilds trees from stored data. States above max_state become NONE;
    // leaves in state_to_delete take replace_state and higher states move
    // down by one. Data naming a facet the mesh lacks is logged and nothing
    // is restored. Roots named in the data are expected unsplit.
    void deserialize(const TriangleSplittingData &data, bool needs_reset = true,
                     EnforcerBlockerType max_state = EnforcerBlockerType::ExtruderMax,
                     EnforcerBlockerType state_to_delete = EnforcerBlockerType::NONE,
                     EnforcerBlockerType replace_state = EnforcerBlockerType::NONE);
    // Answers from the stored form alone.
    static bool has_facets(const TriangleSplittingData &data, EnforcerBlockerType state);

    // Neighbour triples derived on the way down (entry j across edge j, -1 for
    // none). Propagated triples fall back to the parent's neighbour, the
    // finest triangle across the edge that still covers it.
    Vec3i child_neighbors(const Triangle &tr, const Vec3i &neighbors, int child_idx) const;
    Vec3i child_neighbors_propagated(const Triangle &tr, const Vec3i &neighbors_propagated, int child_idx,
                                     const Vec3i &child_neighbors) const;
    // (neighbours, propagated neighbours), one triple per triangle slot.
    std::pair<std::vector<Vec3i>, std::vector<Vec3i>> precompute_all_neighbors() const;
    // Leaves of itriangle along its edge starting at vertexi, in order from it.
    void append_touching_subtriangles(int itriangle, int vertexi, int vertexj, std::vector<int> &out) const;
    // Leaf edge pieces along that edge whose leaves are not seed-fill marked.
    void append_touching_edges(int itriangle, int vertexi, int vertexj, std::vector<Vec2i> &out) const;
    // Leaf under `hit` (a point on the surface, mesh coordinates) in the tree
    // of facet_idx, or -1.
    int select_unsplit_triangle(const Vec3f &hit, int facet_idx) const;
    int select_unsplit_triangle(const Vec3f &hit, int facet_idx, const Vec3i &neighbors) const;

    // Edge walks over the edge of itriangle that starts at vertexi (vertexj,
    // its other end, is not consulted); -1 for itriangle gives -1.
    int triangle_midpoint(int itriangle, int vertexi, int vertexj) const;
    int triangle_midpoint(const Triangle &tr, int vertexi, int vertexj) const;
    std::pair<int, int> triangle_subtriangles(int itriangle, int vertexi, int vertexj) const;
    std::pair<int, int> triangle_subtriangles(const Triangle &tr, int vertexi, int vertexj) const;
    int neighbor_child(int itriangle, int vertexi, int vertexj, Partition partition) const;
    int neighbor_child(const Triangle &tr, int vertexi, int vertexj, Partition partition) const;

    // Painting and fills (TriangleSelectorPaint.cpp). Facet indices are roots;
    // `hit` is in mesh coordinates. Triangle indices held by callers go stale
    // after select_patch and select_triangle, which may compact the arrays.
    // Paints what the cursor covers, spreading from facet_start through
    // touched facets; with highlight_angle_deg > 0 only facets whose world
    // normal points down by more than that angle are painted.
    void select_patch(int facet_start, std::unique_ptr<Cursor> &&cursor, EnforcerBlockerType new_state,
                      const Transform3d &volume_trafo, bool triangle_splitting, float highlight_angle_deg = 0.f);
    // Paints the part of one root's tree under the current cursor; true when touched.
    bool select_triangle(int facet_idx, EnforcerBlockerType type, bool triangle_splitting);
    bool is_facet_clipped(int facet_idx, const ClippingPlane &clp) const;
    // Marks every leaf of the roots reachable from facet_start across edges
    // whose face normals differ by at most seed_fill_angle_deg.
    void seed_fill_select_triangles(const Vec3f &hit, int facet_start, const Transform3d &volume_trafo,
                                    const ClippingPlane &clp, float seed_fill_angle_deg,
                                    float highlight_angle_deg = 0.f, bool force_reselection = false);
    void seed_fill_unselect_all_triangles();
    // Marks the leaves of the start leaf's state connected to the leaf under
    // hit; a negative angle drops the angle limit, no propagation marks the
    // start leaf alone.
    void bucket_fill_select_triangles(const Vec3f &hit, int facet_start, const ClippingPlane &clp,
                                      float fill_angle_deg, bool propagate, bool force_reselection = false);
    // Paints the marked leaves and merges what became uniform; marks stay.
    void seed_fill_apply_on_triangles(EnforcerBlockerType new_state);
    // Edges (selector vertex indices) between marked and unmarked leaves.
    std::vector<Vec2i> get_seed_fill_contour() const;

    const std::vector<Triangle> &triangles() const { return m_triangles; }
    const std::vector<Vertex> &vertices() const { return m_vertices; }
    const std::vector<Vec3i> &neighbors() const { return m_neighbors; }
    const std::vector<Vec3f> &face_normals() const { return m_face_normals; }
    int orig_triangle_count() const { return m_orig_triangle_count; }
    int orig_vertex_count() const { return m_orig_vertex_count; }
    int invalid_triangle_count() const { return m_invalid_triangles; }
    const TriangleMesh &mesh() const { return m_mesh; }

protected:
    int push_triangle(int a, int b, int c, int source_triangle,
                      EnforcerBlockerType state = EnforcerBlockerType::NONE);
    // Creates children for the division already stored in the triangle.
    void perform_split(int facet_idx, const Vec3i &neighbors, EnforcerBlockerType state);
    int triangle_midpoint_or_allocate(int itriangle, int vertexi, int vertexj);

    void get_facets_strict_recursive(const Triangle &tr, const Vec3i &neighbors, EnforcerBlockerType state,
                                     std::vector<Vec3i> &out) const;
    void get_facets_split_by_tjoints(const Vec3i &vertices, const Vec3i &neighbors, std::vector<Vec3i> &out) const;
    bool select_triangle_recursive(int facet_idx, const Vec3i &neighbors, EnforcerBlockerType type,
                                   bool triangle_splitting);
    void get_seed_fill_contour_recursive(int facet_idx, const Vec3i &neighbors, const Vec3i &neighbors_propagated,
                                         std::vector<Vec2i> &edges_out) const;
    void precompute_all_neighbors_recursive(int facet_idx, const Vec3i &neighbors, const Vec3i &neighbors_propagated,
                                            std::vector<Vec3i> &neighbors_out,
                                            std::vector<Vec3i> &neighbors_propagated_out) const;

    std::vector<Vertex> m_vertices;
    std::vector<Triangle> m_triangles;
    const TriangleMesh &m_mesh;
    std::vector<Vec3i> m_neighbors;
    std::vector<Vec3f> m_face_normals;
    int m_invalid_triangles = 0;
    float m_edge_limit_sqr = 1.f;
    int m_orig_vertex_count = 0;
    int m_orig_triangle_count = 0;
    std::unique_ptr<Cursor> m_cursor;
    float m_old_cursor_radius_sqr = 0.f;
    int m_free_triangles_head = -1;
    int m_free_vertices_head = -1;

private:
    void push_free_vertex(int vertex_idx);
    int pop_free_vertex();
};

} // namespace Kerfa

#pragma once
// Geometric queries against one indexed triangle set: first and all ray hits,
// the nearest triangle to a point, face normals, and surface normals at many
// points. Coordinates are millimetres; the vertices stay single precision in
// the set, queries work in double.
//
// The set is borrowed: it must outlive the IndexedMesh and must not change
// while it exists (the index is built once). All queries are const and may run
// from any number of threads at once.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "core/geometry/primitives/Point.hpp"
#include "core/mesh/stl/stl.hpp"

namespace Kerfa {

class TriangleMesh;
struct RayHit;

namespace sla {

class IndexedMesh
{
public:
    // The answer to a ray query. A hit has a face index of 0 or more and a
    // finite distance; the distance counts in lengths of the direction vector.
    class hit_result
    {
    public:
        double distance() const { return m_distance; }
        int face() const { return m_face; }
        const Vec3d &direction() const { return m_direction; }
        const Vec3d &source() const { return m_source; }
        Vec3d position() const { return m_source + m_distance * m_direction; }
        // Unit normal of the hit face; zero without a hit.
        const Vec3d &normal() const { return m_normal; }
        bool is_valid() const { return m_mesh != nullptr; }
        bool is_hit() const { return m_face >= 0 && std::isfinite(m_distance); }
        const IndexedMesh *mesh() const { return m_mesh; }

    private:
        friend class IndexedMesh;
        double m_distance = std::numeric_limits<double>::infinity();
        int m_face = -1;
        const IndexedMesh *m_mesh = nullptr;
        Vec3d m_direction = Vec3d::Zero();
        Vec3d m_source = Vec3d::Zero();
        Vec3d m_normal = Vec3d::Zero();
    };

    // With `calculate_epsilon` the threshold of the ray-triangle test scales
    // with the square of the mean edge length instead of being 1e-6. Throws
    // InvalidArgument when a face names a vertex the set lacks.
    explicit IndexedMesh(const indexed_triangle_set &its, bool calculate_epsilon = false);
    explicit IndexedMesh(const TriangleMesh &mesh, bool calculate_epsilon = false);
    // Copies share the set and hold their own copy of the index.
    IndexedMesh(const IndexedMesh &other);
    IndexedMesh &operator=(const IndexedMesh &other);
    // A moved-from mesh answers like an empty one; it may be assigned to again.
    IndexedMesh(IndexedMesh &&other) noexcept;
    IndexedMesh &operator=(IndexedMesh &&other) noexcept;
    ~IndexedMesh();

    const std::vector<Vec3f> &vertices() const { return m_its->vertices; }
    const std::vector<Vec3i> &indices() const { return m_its->indices; }
    // No bounds checks: callers pass valid indices.
    const Vec3f &vertices(size_t idx) const { return m_its->vertices[idx]; }
    const Vec3i &indices(size_t idx) const { return m_its->indices[idx]; }

    // Unit normal (B - A) x (C - A) of a face; zero for a degenerate face.
    Vec3d normal_by_face_id(int face_id) const;

    // Nearest hit at a ray parameter above 0; distance +inf and face -1 without one.
    hit_result query_ray_hit(const Vec3d &source, const Vec3d &direction) const;
    // Every hit at a ray parameter above 0, by ascending distance. A ray through
    // a shared edge or vertex gives one record per face it meets there.
    std::vector<hit_result> query_ray_hits(const Vec3d &source, const Vec3d &direction) const;
    // Squared distance to the nearest face, that face and the closest point on
    // it; -1 with face 0 and the point itself for a mesh without faces.
    double squared_distance(const Vec3d &point, int &face_idx, Vec3d &closest) const;

    double ray_epsilon() const;

private:
    struct AABBImpl;

    void init(bool calculate_epsilon);
    hit_result make_hit_result(const RayHit &hit, const Vec3d &source, const Vec3d &direction) const;

    const indexed_triangle_set *m_its;
    std::unique_ptr<AABBImpl> m_index;
};

// Unit surface normal at each selected point (row of `points`, x, y, z in the
// first three columns; an empty selection takes every row, repeats allowed):
// the normal of the nearest face, or, for a point closer than `eps` to a
// vertex or to the line of an edge of that face, the normalised sum of the
// distinct normals of every face sharing that vertex or edge. One output row
// per selected point. `thr` is called from worker threads, also concurrently,
// and throws to cancel; its exception reaches the caller. A selection naming a
// missing row, or fewer than three columns, throws InvalidArgument.
Eigen::MatrixXd normals(const Eigen::MatrixXd &points, const IndexedMesh &mesh, double eps, std::function<void()> thr,
                        const std::vector<uint32_t> &selected_points = {});

} // namespace sla
} // namespace Kerfa

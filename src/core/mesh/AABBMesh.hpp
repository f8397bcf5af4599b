#pragma once
// A triangle mesh paired with a bounding-box tree, for the questions the
// interactive tools ask: first and all ray hits, the nearest face to a point,
// face normals. Works in the mesh's own coordinates. Immutable once built; all
// queries are const and may run from any number of threads. The mesh is not
// owned: it must outlive this object and stay unchanged.

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/geometry/primitives/Point.hpp"
#include "core/mesh/TriangleMesh.hpp"

namespace Kerfa {

class AABBMesh
{
public:
    class hit_result
    {
    public:
        double distance() const { return m_t; }
        const Vec3d &direction() const { return m_dir; }
        const Vec3d &source() const { return m_source; }
        Vec3d position() const { return m_source + m_t * m_dir; }
        int face() const { return m_face; }
        bool is_valid() const { return m_mesh != nullptr; }
        bool is_hit() const { return m_face != -1; }
        const Vec3d &normal() const { return m_normal; }

    private:
        friend class AABBMesh;
        double m_t = std::numeric_limits<double>::infinity();
        int m_face = -1;
        const AABBMesh *m_mesh = nullptr;
        Vec3d m_dir = Vec3d::Zero();
        Vec3d m_source = Vec3d::Zero();
        Vec3d m_normal = Vec3d::Zero();
    };

    // With `calculate_epsilon` the ray test threshold follows the mean edge length.
    explicit AABBMesh(const indexed_triangle_set &its, bool calculate_epsilon = false);
    explicit AABBMesh(const TriangleMesh &mesh, bool calculate_epsilon = false);
    AABBMesh(const AABBMesh &other);
    AABBMesh &operator=(const AABBMesh &other);
    AABBMesh(AABBMesh &&other) noexcept;
    AABBMesh &operator=(AABBMesh &&other) noexcept;
    ~AABBMesh();

    const std::vector<Vec3f> &vertices() const { return m_tm->vertices; }
    const std::vector<Vec3i> &indices() const { return m_tm->indices; }
    const Vec3f &vertices(size_t idx) const { return m_tm->vertices[idx]; }
    const Vec3i &indices(size_t idx) const { return m_tm->indices[idx]; }

    // Unit normal of a face; the zero vector for a degenerate face.
    Vec3d normal_by_face_id(int face_id) const;

    // Nearest hit in front of the source; a ray starting on a face does not hit it.
    hit_result query_ray_hit(const Vec3d &source, const Vec3d &direction) const;
    // One result per distinct hit distance, nearest first.
    std::vector<hit_result> query_ray_hits(const Vec3d &source, const Vec3d &direction) const;
    // Squared distance to the nearest face (-1 for an empty mesh), its index and
    // the nearest point on it.
    double squared_distance(const Vec3d &point, int &face_idx, Vec3d &closest) const;

    double triangle_ray_epsilon() const;
    const VertexFaceIndex &vertex_face_index() const { return m_vfidx; }
    const std::vector<Vec3i> &face_neighbors() const { return m_fnidx; }

private:
    struct AABBImpl;

    const indexed_triangle_set *m_tm;
    std::unique_ptr<AABBImpl> m_aabb;
    VertexFaceIndex m_vfidx;
    std::vector<Vec3i> m_fnidx;
};

} // namespace Kerfa

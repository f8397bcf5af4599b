#include "core/mesh/AABBMesh.hpp"

#include <algorithm>
#include <cmath>

#include "core/geometry/index/AABBTreeIndirect.hpp"

namespace Kerfa {

struct AABBMesh::AABBImpl
{
    AABBTreeIndirect::Tree3f tree;
    double triangle_ray_epsilon = 1e-6;
};

AABBMesh::AABBMesh(const indexed_triangle_set &its, bool calculate_epsilon)
    : m_tm(&its), m_aabb(std::make_unique<AABBImpl>()), m_vfidx(its), m_fnidx(its_face_neighbors(its))
{
    if (calculate_epsilon) {
        const float l = its_average_edge_length(its);
        if (l > 0.f)
            m_aabb->triangle_ray_epsilon = (double(l) * 1e-6) * double(l);
    }
    m_aabb->tree = AABBTreeIndirect::build_aabb_tree_over_indexed_triangle_set(its.vertices, its.indices, 0.f);
}

AABBMesh::AABBMesh(const TriangleMesh &mesh, bool calculate_epsilon) : AABBMesh(mesh.its, calculate_epsilon) {}

AABBMesh::AABBMesh(const AABBMesh &other)
    : m_tm(other.m_tm), m_aabb(other.m_aabb ? std::make_unique<AABBImpl>(*other.m_aabb) : nullptr),
      m_vfidx(other.m_vfidx), m_fnidx(other.m_fnidx)
{}

AABBMesh &AABBMesh::operator=(const AABBMesh &other)
{
    if (this != &other) {
        m_tm = other.m_tm;
        m_aabb = other.m_aabb ? std::make_unique<AABBImpl>(*other.m_aabb) : nullptr;
        m_vfidx = other.m_vfidx;
        m_fnidx = other.m_fnidx;
    }
    return *this;
}

AABBMesh::AABBMesh(AABBMesh &&other) noexcept
    : m_tm(other.m_tm), m_aabb(std::move(other.m_aabb)), m_vfidx(std::move(other.m_vfidx)),
      m_fnidx(std::move(other.m_fnidx))
{
    other.m_vfidx.clear();
    other.m_fnidx.clear();
}

AABBMesh &AABBMesh::operator=(AABBMesh &&other) noexcept
{
    if (this != &other) {
        m_tm = other.m_tm;
        m_aabb = std::move(other.m_aabb);
        m_vfidx = std::move(other.m_vfidx);
        m_fnidx = std::move(other.m_fnidx);
        other.m_vfidx.clear();
        other.m_fnidx.clear();
    }
    return *this;
}

AABBMesh::~AABBMesh() = default;

double AABBMesh::triangle_ray_epsilon() const
{
    return m_aabb ? m_aabb->triangle_ray_epsilon : 1e-6;
}

Vec3d AABBMesh::normal_by_face_id(int face_id) const
{
    const Vec3i &face = m_tm->indices[face_id];
    const Vec3f &a = m_tm->vertices[face(0)];
    const Vec3f &b = m_tm->vertices[face(1)];
    const Vec3f &c = m_tm->vertices[face(2)];
    Vec3d n = (b - a).cross(c - a).cast<double>();
    const double len2 = n.squaredNorm();
    if (len2 > 0.)
        n /= std::sqrt(len2);
    return n;
}

AABBMesh::hit_result AABBMesh::query_ray_hit(const Vec3d &source, const Vec3d &direction) const
{
    RayHit hit;
    hit.t = std::numeric_limits<float>::infinity();
    if (m_aabb && !m_aabb->tree.empty())
        AABBTreeIndirect::intersect_ray_first_hit(m_tm->vertices, m_tm->indices, m_aabb->tree, source, direction, hit,
                                                  m_aabb->triangle_ray_epsilon);
    hit_result out;
    out.m_t = double(hit.t);
    out.m_mesh = this;
    out.m_dir = direction;
    out.m_source = source;
    if (!std::isinf(out.m_t) && !std::isnan(out.m_t)) {
        out.m_face = hit.id;
        out.m_normal = normal_by_face_id(hit.id);
    }
    return out;
}

std::vector<AABBMesh::hit_result> AABBMesh::query_ray_hits(const Vec3d &source, const Vec3d &direction) const
{
    std::vector<hit_result> out;
    std::vector<RayHit> hits;
    if (!m_aabb || m_aabb->tree.empty())
        return out;
    AABBTreeIndirect::intersect_ray_all_hits(m_tm->vertices, m_tm->indices, m_aabb->tree, source, direction, hits,
                                             m_aabb->triangle_ray_epsilon);
    std::sort(hits.begin(), hits.end(), [](const RayHit &l, const RayHit &r) { return l.t < r.t; });
    // A ray through a shared edge or vertex reports one hit per face there.
    hits.erase(std::unique(hits.begin(), hits.end(), [](const RayHit &l, const RayHit &r) { return l.t == r.t; }),
               hits.end());
    out.reserve(hits.size());
    for (const RayHit &hit : hits) {
        hit_result r;
        r.m_t = double(hit.t);
        r.m_mesh = this;
        r.m_dir = direction;
        r.m_source = source;
        if (!std::isinf(r.m_t) && !std::isnan(r.m_t)) {
            r.m_face = hit.id;
            r.m_normal = normal_by_face_id(hit.id);
        }
        out.push_back(r);
    }
    return out;
}

double AABBMesh::squared_distance(const Vec3d &point, int &face_idx, Vec3d &closest) const
{
    face_idx = 0;
    if (!m_aabb || m_aabb->tree.empty())
        return -1.;
    size_t idx = 0;
    Vec3d c = point;
    const double d =
        AABBTreeIndirect::squared_distance_to_indexed_triangle_set(m_tm->vertices, m_tm->indices, m_aabb->tree, point, idx, c);
    face_idx = int(idx);
    closest = c;
    return d;
}

} // namespace Kerfa

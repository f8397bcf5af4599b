#include "core/mesh/IndexedMesh.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Exception.hpp"
#include "core/geometry/index/AABBTreeIndirect.hpp"
#include "core/geometry/index/RayHit.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/Parallel.hpp"

namespace Kerfa::sla {

struct IndexedMesh::AABBImpl
{
    AABBTreeIndirect::Tree3f m_tree;
    double m_ray_epsilon = 1e-6;
};

namespace {

// (B - A) x (C - A) in float, each component one fused multiply-subtract.
Vec3f face_cross(const Vec3f &a, const Vec3f &b, const Vec3f &c)
{
    const Vec3f u = b - a, v = c - a;
    return { std::fma(u.y(), v.z(), -(u.z() * v.y())), std::fma(u.z(), v.x(), -(u.x() * v.z())),
             std::fma(u.x(), v.y(), -(u.y() * v.x())) };
}

} // namespace

IndexedMesh::IndexedMesh(const indexed_triangle_set &its, bool calculate_epsilon) : m_its(&its) { init(calculate_epsilon); }

IndexedMesh::IndexedMesh(const TriangleMesh &mesh, bool calculate_epsilon) : m_its(&mesh.its) { init(calculate_epsilon); }

void IndexedMesh::init(bool calculate_epsilon)
{
    auto index = std::make_unique<AABBImpl>();
    if (calculate_epsilon) {
        const float l = its_average_edge_length(*m_its);
        if (l > 0.f)
            index->m_ray_epsilon = (double(l) * 1e-6) * double(l);
    }
    index->m_tree = AABBTreeIndirect::build_aabb_tree_over_indexed_triangle_set(m_its->vertices, m_its->indices, 0.f);
    m_index = std::move(index);
}

IndexedMesh::IndexedMesh(const IndexedMesh &other)
    : m_its(other.m_its), m_index(other.m_index ? std::make_unique<AABBImpl>(*other.m_index) : nullptr)
{}

IndexedMesh &IndexedMesh::operator=(const IndexedMesh &other)
{
    // Copy first, then drop the old index: self-assignment is harmless.
    std::unique_ptr<AABBImpl> copy = other.m_index ? std::make_unique<AABBImpl>(*other.m_index) : nullptr;
    m_its = other.m_its;
    m_index = std::move(copy);
    return *this;
}

IndexedMesh::IndexedMesh(IndexedMesh &&other) noexcept = default;
IndexedMesh &IndexedMesh::operator=(IndexedMesh &&other) noexcept = default;
IndexedMesh::~IndexedMesh() = default;

double IndexedMesh::ray_epsilon() const { return m_index ? m_index->m_ray_epsilon : 1e-6; }

Vec3d IndexedMesh::normal_by_face_id(int face_id) const
{
    const Vec3i &face = m_its->indices[size_t(face_id)];
    const Vec3d n = face_cross(m_its->vertices[size_t(face(0))], m_its->vertices[size_t(face(1))],
                               m_its->vertices[size_t(face(2))])
                        .cast<double>();
    const double len2 = n.squaredNorm();
    return len2 > 0. ? Vec3d(n / std::sqrt(len2)) : n;
}

IndexedMesh::hit_result IndexedMesh::query_ray_hit(const Vec3d &source, const Vec3d &direction) const
{
    RayHit hit{ -1, -1, 0.f, 0.f, std::numeric_limits<float>::infinity() };
    if (m_index && !m_index->m_tree.empty())
        AABBTreeIndirect::intersect_ray_first_hit(m_its->vertices, m_its->indices, m_index->m_tree, source, direction, hit,
                                                  m_index->m_ray_epsilon);
    return this->make_hit_result(hit, source, direction);
}

IndexedMesh::hit_result IndexedMesh::make_hit_result(const RayHit &hit, const Vec3d &source, const Vec3d &direction) const
{
    hit_result out;
    out.m_distance = double(hit.t);
    out.m_mesh = this;
    out.m_direction = direction;
    out.m_source = source;
    if (std::isfinite(out.m_distance)) {
        out.m_normal = normal_by_face_id(hit.id);
        out.m_face = hit.id;
    }
    return out;
}

std::vector<IndexedMesh::hit_result> IndexedMesh::query_ray_hits(const Vec3d &source, const Vec3d &direction) const
{
    std::vector<hit_result> out;
    if (!m_index || m_index->m_tree.empty())
        return out;
    std::vector<RayHit> hits;
    AABBTreeIndirect::intersect_ray_all_hits(m_its->vertices, m_its->indices, m_index->m_tree, source, direction, hits,
                                             m_index->m_ray_epsilon);
    // Already sorted by t; hits at equal t (shared edges, vertices) all stay.
    out.reserve(hits.size());
    for (const RayHit &hit : hits)
        out.push_back(this->make_hit_result(hit, source, direction));
    return out;
}

double IndexedMesh::squared_distance(const Vec3d &point, int &face_idx, Vec3d &closest) const
{
    face_idx = 0;
    if (!m_index || m_index->m_tree.empty()) {
        closest = point;
        return -1.;
    }
    size_t idx = 0;
    Vec3d c = point;
    const double d = AABBTreeIndirect::squared_distance_to_indexed_triangle_set(m_its->vertices, m_its->indices,
                                                                               m_index->m_tree, point, idx, c);
    face_idx = int(idx);
    closest = c;
    return d;
}

namespace {

// Distance from q to the unbounded line through s and t; |q - s| when s == t.
double distance_to_line(const Vec3d &q, const Vec3d &s, const Vec3d &t)
{
    Vec3d dir = t - s;
    const double len = dir.norm();
    if (len > 0.)
        dir /= len;
    const Vec3d sq = q - s;
    return (sq - dir * dir.dot(sq)).norm();
}

Vec3d normal_at_point(const IndexedMesh &mesh, const Vec3d &p, double eps, const std::function<void()> &thr)
{
    int face = 0;
    Vec3d q = p;
    mesh.squared_distance(p, face, q);
    const Vec3i &idx = mesh.indices(size_t(face));
    const Vec3d a = mesh.vertices(size_t(idx(0))).cast<double>();
    const Vec3d b = mesh.vertices(size_t(idx(1))).cast<double>();
    const Vec3d c = mesh.vertices(size_t(idx(2))).cast<double>();

    // Where on the nearest face the closest point lies: a vertex, an edge
    // (as an unbounded line) or inside; the first test that holds wins.
    int v0 = -1, v1 = -1;
    if ((q - a).norm() < eps)
        v0 = idx(0);
    else if ((q - b).norm() < eps)
        v0 = idx(1);
    else if ((q - c).norm() < eps)
        v0 = idx(2);
    else if (distance_to_line(q, a, b) < eps) {
        v0 = idx(0);
        v1 = idx(1);
    } else if (distance_to_line(q, b, c) < eps) {
        v0 = idx(1);
        v1 = idx(2);
    } else if (distance_to_line(q, a, c) < eps) {
        v0 = idx(0);
        v1 = idx(2);
    }

    std::vector<Vec3d> neighbours;
    if (v0 >= 0) {
        const std::vector<Vec3i> &faces = mesh.indices();
        for (size_t f = 0; f < faces.size(); ++f) {
            thr();
            const Vec3i &t = faces[f];
            const bool has_v0 = t(0) == v0 || t(1) == v0 || t(2) == v0;
            const bool has_v1 = v1 < 0 || t(0) == v1 || t(1) == v1 || t(2) == v1;
            if (has_v0 && has_v1)
                neighbours.emplace_back(mesh.normal_by_face_id(int(f)));
        }
    }

    if (neighbours.empty()) {
        Vec3d n = (b - a).cross(c - a);
        const double len2 = n.squaredNorm();
        if (len2 > 0.)
            n /= std::sqrt(len2);
        return n;
    }

    // Equal normals (faces of one plane) count once.
    std::sort(neighbours.begin(), neighbours.end(), [](const Vec3d &l, const Vec3d &r) { return l.sum() < r.sum(); });
    Vec3d sum = neighbours.front();
    const Vec3d *last = &neighbours.front();
    for (size_t i = 1; i < neighbours.size(); ++i) {
        const Vec3d &n = neighbours[i];
        if (std::abs(n.x() - last->x()) < 0.001 && std::abs(n.y() - last->y()) < 0.001 && std::abs(n.z() - last->z()) < 0.001)
            continue;
        sum += n;
        last = &n;
    }
    const double len2 = sum.squaredNorm();
    if (len2 > 0.)
        sum /= std::sqrt(len2);
    return sum;
}

} // namespace

Eigen::MatrixXd normals(const Eigen::MatrixXd &points, const IndexedMesh &mesh, double eps, std::function<void()> thr,
                        const std::vector<uint32_t> &selected_points)
{
    if (points.rows() == 0 || mesh.vertices().empty() || mesh.indices().empty())
        return Eigen::MatrixXd();
    if (points.cols() < 3)
        throw InvalidArgument("Surface normals need points of three coordinates, got " + std::to_string(points.cols()));

    std::vector<uint32_t> work = selected_points;
    if (work.empty()) {
        work.resize(size_t(points.rows()));
        for (size_t i = 0; i < work.size(); ++i)
            work[i] = uint32_t(i);
    }
    for (uint32_t row : work)
        if (Eigen::Index(row) >= points.rows())
            throw InvalidArgument("Surface normal requested for point " + std::to_string(row) + " of " +
                                  std::to_string(points.rows()));

    Eigen::MatrixXd out(Eigen::Index(work.size()), 3);
    parallel_for_chunks(size_t(0), work.size(), [&](size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r) {
            thr();
            const Eigen::Index row = Eigen::Index(work[r]);
            const Vec3d p(points(row, 0), points(row, 1), points(row, 2));
            out.row(Eigen::Index(r)) = normal_at_point(mesh, p, eps, thr).transpose();
        }
    });
    return out;
}

} // namespace Kerfa::sla

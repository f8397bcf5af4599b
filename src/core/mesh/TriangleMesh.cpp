#include "core/mesh/TriangleMesh.hpp"

#include "core/utils/NumberParse.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include <boost/log/trivial.hpp>

namespace Kerfa {

TriangleMesh::TriangleMesh(const std::vector<Vec3f> &vertices, const std::vector<Vec3i> &faces)
    : its(faces, vertices)
{
    fill_initial_stats();
}

TriangleMesh::TriangleMesh(std::vector<Vec3f> &&vertices, const std::vector<Vec3i> &&faces)
    : its(faces, std::move(vertices))
{
    fill_initial_stats();
}

TriangleMesh::TriangleMesh(const indexed_triangle_set &its_) : its(its_)
{
    fill_initial_stats();
}

TriangleMesh::TriangleMesh(indexed_triangle_set &&its_, const RepairedMeshErrors &errors) : its(std::move(its_))
{
    m_stats.repaired_errors = errors;
    fill_initial_stats();
}

void TriangleMesh::fill_initial_stats()
{
    m_stats.number_of_facets = uint32_t(its.indices.size());
    m_stats.volume = its.empty() ? 0.f : its_volume(its);
    this->recompute_bounding_box();
    std::vector<Vec3i> neighbors = create_face_neighbors_index(ex_tbb, its);
    m_stats.number_of_parts = int(its_number_of_patches(ItsNeighborsWrapper{ its, neighbors }));
    m_stats.open_edges = int(its_num_open_edges(neighbors));
}

float its_volume(const indexed_triangle_set &its)
{
    if (its.indices.empty() || its.vertices.empty())
        return 0.f;
    // The facets' terms in parallel, their sum in facet order: the same float
    // on any number of threads. Chunk by chunk, so that the terms fit one
    // small buffer.
    constexpr size_t CHUNK = 0x40000;
    const size_t count = its.indices.size();
    const Vec3f p = its.vertices.front();
    std::vector<float> terms(std::min(count, CHUNK));
    float sum = 0.f;
    for (size_t first = 0; first < count; first += CHUNK) {
        const size_t in_chunk = std::min(CHUNK, count - first);
        parallel_for_chunks(size_t(0), in_chunk, [&](size_t lo, size_t hi) {
            for (size_t i = lo; i < hi; ++i) {
                const Vec3i &face = its.indices[first + i];
                const Vec3f &a = its.vertices[face[0]];
                const Vec3f &b = its.vertices[face[1]];
                const Vec3f &c = its.vertices[face[2]];
                Vec3f n = (b - a).cross(c - a);
                const float len = n.norm();
                Vec3f u = n;
                if (len * len > 0.f)
                    u = n / len;
                const float h = (a.x() - p.x()) * u.x() + (a.y() - p.y()) * u.y() + (a.z() - p.z()) * u.z();
                terms[i] = (len * 0.5f * h) / 3.f;
            }
        }, ParallelOptions().with_grain(0x2000));
        for (size_t i = 0; i < in_chunk; ++i)
            sum += terms[i];
    }
    return sum;
}

float TriangleMesh::volume()
{
    if (m_stats.volume != -1.f)
        return m_stats.volume;
    m_stats.volume = its.empty() ? 0.f : its_volume(its);
    return m_stats.volume;
}

void its_merge(indexed_triangle_set &a, const indexed_triangle_set &b)
{
    const int n = int(a.vertices.size());
    const size_t m = a.indices.size();
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    a.indices.insert(a.indices.end(), b.indices.begin(), b.indices.end());
    for (size_t i = m; i < a.indices.size(); ++i)
        a.indices[i] += Vec3i(n, n, n);
}

void its_merge(indexed_triangle_set &its, const std::vector<Vec3f> &triangles)
{
    const size_t n = its.vertices.size();
    // Whole triangles only: trailing points that don't make a triangle are ignored.
    const size_t count = triangles.size() - triangles.size() % 3;
    its.vertices.insert(its.vertices.end(), triangles.begin(), triangles.begin() + ptrdiff_t(count));
    its.indices.reserve(its.indices.size() + its.vertices.size() / 3);
    for (size_t i = n; i < n + count; i += 3)
        its.indices.emplace_back(int(i), int(i + 1), int(i + 2));
}

void its_merge(indexed_triangle_set &its, const std::vector<Vec3d> &triangles)
{
    std::vector<Vec3f> pts;
    pts.reserve(triangles.size());
    for (const Vec3d &p : triangles)
        pts.emplace_back(p.cast<float>());
    its_merge(its, pts);
}

void TriangleMesh::merge(const TriangleMesh &other)
{
    its_merge(its, other.its);
    if (m_stats.number_of_facets == 0) {
        m_stats = other.m_stats;
    } else if (other.m_stats.number_of_facets > 0) {
        m_stats.number_of_facets += other.m_stats.number_of_facets;
        m_stats.volume += other.m_stats.volume;
        m_stats.number_of_parts += other.m_stats.number_of_parts;
        m_stats.open_edges += other.m_stats.open_edges;
        m_stats.min = m_stats.min.cwiseMin(other.m_stats.min);
        m_stats.max = m_stats.max.cwiseMax(other.m_stats.max);
        m_stats.size = m_stats.max - m_stats.min;
        m_stats.repaired_errors.merge(other.m_stats.repaired_errors);
        m_stats.truncated_file = m_stats.truncated_file || other.m_stats.truncated_file;
    }
}

BoundingBoxf3 TriangleMesh::bounding_box() const
{
    BoundingBoxf3 bb;
    bb.min = m_stats.min.cast<double>();
    bb.max = m_stats.max.cast<double>();
    bb.defined = true;
    return bb;
}

size_t TriangleMesh::memsize() const
{
    return 152 + 12 * its.vertices.size() + 28 * its.indices.size();
}

bool TriangleMesh::is_splittable() const
{
    return its_is_splittable(its);
}

std::vector<TriangleMesh> TriangleMesh::split() const
{
    std::vector<indexed_triangle_set> parts = its_split(its);
    std::vector<TriangleMesh> out;
    out.reserve(parts.size());
    for (indexed_triangle_set &part : parts) {
        out.emplace_back(std::move(part), RepairedMeshErrors{});
        TriangleMesh &m = out.back();
        if (m.m_stats.volume < 0.f) {
            for (Vec3i &f : m.its.indices)
                std::swap(f[1], f[2]);
            m.m_stats.volume = -m.m_stats.volume;
        }
    }
    return out;
}

} // namespace Kerfa

// FaceProperty's text form: "<type> <area>", the area printed round-trip exact
// and independent of the locale.
std::string Kerfa::FaceProperty::to_string() const
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), area);
    return std::to_string(type) + " " + std::string(buf, r.ptr);
}

bool Kerfa::FaceProperty::from_string(const std::string &text)
{
    const char *p = text.data();
    const char *end = p + text.size();
    int t = 0;
    auto r1 = std::from_chars(p, end, t);
    if (r1.ec != std::errc() || r1.ptr == end || *r1.ptr != ' ')
        return false;
    double a = 0.;
    const std::string_view rest(r1.ptr + 1, size_t(end - r1.ptr - 1));
    if (rest.empty() || Kerfa::parse_number(rest, a) != rest.size())
        return false;
    type = t;
    area = a;
    return true;
}

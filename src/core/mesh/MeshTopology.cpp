// Face neighbours, normals, edge measures and connected patches of a mesh.

#include "core/mesh/TriangleMesh.hpp"
#include "core/mesh/HugePages.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>


namespace Kerfa {

void VertexFaceIndex::create(const indexed_triangle_set &its)
{
    m_face_offsets.assign(its.vertices.size() + 1, 0);
    for (const Vec3i &face : its.indices)
        for (int c = 0; c < 3; ++c)
            ++m_face_offsets[size_t(face[c]) + 1];
    for (size_t i = 2; i < m_face_offsets.size(); ++i)
        m_face_offsets[i] += m_face_offsets[i - 1];
    m_incident_faces.assign(m_face_offsets.back(), 0);
    for (size_t f = 0; f < its.indices.size(); ++f)
        for (int c = 0; c < 3; ++c)
            m_incident_faces[m_face_offsets[size_t(its.indices[f][c])]++] = f;
    for (size_t i = m_face_offsets.size() - 1; i > 0; --i)
        m_face_offsets[i] = m_face_offsets[i - 1];
    m_face_offsets.front() = 0;
}

namespace {

// Corner of `face` holding vertex w whose next corner holds u, i.e. the edge
// (w, u) of face, running opposite to an edge (u, w); -1 when there is none.
inline int opposite_edge_corner(const Vec3i &face, int u, int w)
{
    for (int g = 0; g < 3; ++g)
        if (face[g] == w)
            return face[(g + 1) % 3] == u ? g : -1;
    return -1;
}

} // namespace

std::vector<Vec3i> create_face_neighbors_index(ExecutionSeq, const indexed_triangle_set &its)
{
    std::vector<Vec3i> out;
    if (its.indices.empty())
        return out;
    VertexFaceIndex index(its);
    out.assign(its.indices.size(), Vec3i(-1, -1, -1));
    for (size_t a = 0; a < its.indices.size(); ++a) {
        const Vec3i &face = its.indices[a];
        for (int k = 0; k < 3; ++k) {
            if (out[a][k] != -1)
                continue;
            const int u = face[k];
            const int w = face[(k + 1) % 3];
            for (size_t f : index[size_t(u)]) {
                if (f <= a)
                    continue;
                const int g = opposite_edge_corner(its.indices[f], u, w);
                if (g < 0 || out[f][g] != -1)
                    continue;
                out[a][k] = int(f);
                out[f][g] = int(a);
                break;
            }
        }
    }
    return out;
}

namespace {

// Facets around each vertex in ascending order (a facet holding the vertex
// twice is listed twice), 32-bit entries, built in parallel.
struct FacesAroundVertices
{
    std::vector<uint32_t> offsets;   // vertex count + 1
    std::unique_ptr<uint32_t[]> faces;

    explicit FacesAroundVertices(const indexed_triangle_set &its)
    {
        const size_t n_vertices = its.vertices.size();
        const size_t n_faces = its.indices.size();
        // Counted, then placed through one atomic cursor per vertex; the
        // order of one vertex's list is restored by sorting it.
        std::unique_ptr<std::atomic<uint32_t>[]> cursor(new std::atomic<uint32_t>[n_vertices + 1]);
        parallel_for_chunks(size_t(0), n_vertices + 1, [&](size_t b, size_t e) {
            for (size_t v = b; v < e; ++v)
                cursor[v].store(0, std::memory_order_relaxed);
        }, ParallelOptions().with_grain(0x10000));
        parallel_for_chunks(size_t(0), n_faces, [&](size_t b, size_t e) {
            for (size_t f = b; f < e; ++f)
                for (int c = 0; c < 3; ++c)
                    cursor[size_t(its.indices[f][c]) + 1].fetch_add(1, std::memory_order_relaxed);
        }, ParallelOptions().with_grain(0x10000));
        offsets.resize(n_vertices + 1);
        uint32_t sum = 0;
        for (size_t v = 0; v <= n_vertices; ++v) {
            sum += cursor[v].load(std::memory_order_relaxed);
            offsets[v] = sum;
            cursor[v].store(sum, std::memory_order_relaxed);
        }
        faces.reset(new uint32_t[size_t(sum)]);
        advise_huge_pages(faces.get(), size_t(sum) * sizeof(uint32_t));
        parallel_for_chunks(size_t(0), n_faces, [&](size_t b, size_t e) {
            for (size_t f = b; f < e; ++f)
                for (int c = 0; c < 3; ++c)
                    faces[cursor[size_t(its.indices[f][c])].fetch_add(1, std::memory_order_relaxed)] = uint32_t(f);
        }, ParallelOptions().with_grain(0x10000));
        parallel_for_chunks(size_t(0), n_vertices, [&](size_t b, size_t e) {
            for (size_t v = b; v < e; ++v)
                std::sort(faces.get() + offsets[v], faces.get() + offsets[v + 1]);
        }, ParallelOptions().with_grain(0x4000));
    }

    size_t vertex_count() const { return offsets.size() - 1; }
    const uint32_t *begin(size_t v) const { return faces.get() + offsets[v]; }
    const uint32_t *end(size_t v) const { return faces.get() + offsets[v + 1]; }
};

} // namespace

// The serial table, found in parallel. The serial rule (in facet order, an
// edge takes the first later facet running it the other way whose edge is
// still free) only ever links edges of one vertex pair, so the edges of each
// pair are handled by the task of the pair's lower vertex, in the serial
// order: ties on edges of more than two facets resolve the same way.
std::vector<Vec3i> create_face_neighbors_index(ExecutionTBB, const indexed_triangle_set &its)
{
    std::vector<Vec3i> out;
    if (its.indices.empty())
        return out;
    // Facet numbers are kept in 32 bits; larger sets take the serial table.
    if (its.indices.size() >= size_t(std::numeric_limits<uint32_t>::max()) / 3)
        return create_face_neighbors_index(ex_seq, its);
    const FacesAroundVertices index(its);
    out.reserve(its.indices.size());
    advise_huge_pages(out);
    out.assign(its.indices.size(), Vec3i(-1, -1, -1));
    parallel_for_chunks(size_t(0), index.vertex_count(), [&](size_t begin, size_t end) {
        for (size_t v = begin; v < end; ++v) {
            const uint32_t *faces_begin = index.begin(v), *faces_end = index.end(v);
            for (const uint32_t *it = faces_begin; it != faces_end; ++it) {
                const uint32_t a = *it;
                // A facet holding the vertex twice is listed twice.
                if (it != faces_begin && *(it - 1) == a)
                    continue;
                const Vec3i &face = its.indices[a];
                for (int k = 0; k < 3; ++k) {
                    const int u = face[k];
                    const int w = face[(k + 1) % 3];
                    if (size_t(std::min(u, w)) != v || out[a][k] != -1)
                        continue;
                    // The list is sorted: later facets follow this one.
                    for (const uint32_t *jt = it + 1; jt != faces_end; ++jt) {
                        const uint32_t f = *jt;
                        if (f == a)
                            continue;
                        const int g = opposite_edge_corner(its.indices[f], u, w);
                        if (g < 0 || out[f][g] != -1)
                            continue;
                        out[a][k] = int(f);
                        out[f][g] = int(a);
                        break;
                    }
                }
            }
        }
    }, ParallelOptions().with_grain(0x1000));
    return out;
}

std::vector<Vec3i> its_face_neighbors(const indexed_triangle_set &its)
{
    return create_face_neighbors_index(ex_seq, its);
}

std::vector<Vec3i> its_face_neighbors_par(const indexed_triangle_set &its)
{
    return create_face_neighbors_index(ex_tbb, its);
}

size_t its_num_open_edges(const std::vector<Vec3i> &face_neighbors)
{
    size_t n = 0;
    for (const Vec3i &t : face_neighbors)
        n += size_t(t[0] < 0) + size_t(t[1] < 0) + size_t(t[2] < 0);
    return n;
}

size_t its_num_open_edges(const indexed_triangle_set &its)
{
    return its_num_open_edges(its_face_neighbors(its));
}

std::vector<Vec3f> its_face_normals(const indexed_triangle_set &its)
{
    std::vector<Vec3f> out;
    out.reserve(its.indices.size());
    for (const Vec3i &f : its.indices) {
        const Vec3f &a = its.vertices[f[0]];
        const Vec3f &b = its.vertices[f[1]];
        const Vec3f &c = its.vertices[f[2]];
        Vec3f n = (b - a).cross(c - b);
        if (n.squaredNorm() > 0.f) {
            n /= n.norm();
            if (n.squaredNorm() > 0.f)
                n /= n.norm();
        }
        out.push_back(n);
    }
    return out;
}

float its_average_edge_length(const indexed_triangle_set &its)
{
    if (its.indices.empty())
        return 0.f;
    auto len = [](const Vec3f &p, const Vec3f &q) {
        const Vec3f d = p - q;
        return std::sqrt(double(d.x()) * double(d.x()) + double(d.y()) * double(d.y()) + double(d.z()) * double(d.z()));
    };
    double sum = 0.;
    for (const Vec3i &f : its.indices) {
        const Vec3f &a = its.vertices[f[0]];
        const Vec3f &b = its.vertices[f[1]];
        const Vec3f &c = its.vertices[f[2]];
        sum += len(b, c) + len(b, a) + len(c, a);
    }
    return float(sum / (3. * double(its.indices.size())));
}

void its_reverse_all_facets(indexed_triangle_set &its)
{
    for (Vec3i &f : its.indices)
        std::swap(f[0], f[1]);
}

namespace meshsplit_detail {

// Flood fill over the face-neighbour table, one patch per visit().
class NeighborVisitor
{
public:
    NeighborVisitor(const indexed_triangle_set &its, std::vector<Vec3i> &&neighbors)
        : m_its(&its), m_owned(std::move(neighbors))
    {
        m_neighbors = &m_owned;
        init();
    }
    NeighborVisitor(const indexed_triangle_set &its, const std::vector<Vec3i> &neighbors)
        : m_its(&its), m_neighbors(&neighbors)
    {
        init();
    }
    NeighborVisitor(const NeighborVisitor &) = delete;
    NeighborVisitor &operator=(const NeighborVisitor &) = delete;

    template<class Fn> bool visit(Fn &&fn)
    {
        const size_t n = m_visited.size();
        while (m_seed < n && m_visited[m_seed])
            ++m_seed;
        if (m_seed >= n)
            return false;
        const size_t s = m_seed++;
        fn(s);
        m_visited[s] = 1;
        m_stack.push_back(s);
        while (!m_stack.empty()) {
            const size_t c = m_stack.back();
            m_stack.pop_back();
            for (int k = 0; k < 3; ++k) {
                const int nb = (*m_neighbors)[c][k];
                if (nb >= 0 && !m_visited[size_t(nb)]) {
                    fn(size_t(nb));
                    m_visited[size_t(nb)] = 1;
                    m_stack.push_back(size_t(nb));
                }
            }
        }
        return true;
    }

    // True when a face is left unvisited after the cursor (advancing past it).
    bool any_unvisited()
    {
        while (m_seed < m_visited.size() && m_visited[m_seed])
            ++m_seed;
        return m_seed < m_visited.size();
    }

private:
    void init()
    {
        m_visited.assign(m_its->indices.size(), 0);
        m_stack.reserve(m_its->indices.size());
    }

    const indexed_triangle_set *m_its;
    const std::vector<Vec3i> *m_neighbors;
    std::vector<Vec3i> m_owned;
    std::vector<char> m_visited;
    std::vector<size_t> m_stack;
    size_t m_seed = 0;
};

} // namespace meshsplit_detail

using meshsplit_detail::NeighborVisitor;

static size_t count_patches(NeighborVisitor &visitor)
{
    size_t count = 0;
    while (visitor.visit([](size_t) {}))
        ++count;
    return count;
}

size_t its_number_of_patches(const indexed_triangle_set &its)
{
    NeighborVisitor visitor(its, create_face_neighbors_index(ex_tbb, its));
    return count_patches(visitor);
}

size_t its_number_of_patches(const indexed_triangle_set &its, const std::vector<Vec3i> &face_neighbors)
{
    NeighborVisitor visitor(its, face_neighbors);
    return count_patches(visitor);
}

size_t its_number_of_patches(const ItsNeighborsWrapper &mesh)
{
    return its_number_of_patches(mesh.its, mesh.neighbors);
}

static bool splittable(NeighborVisitor &visitor)
{
    return visitor.visit([](size_t) {}) && visitor.any_unvisited();
}

bool its_is_splittable(const indexed_triangle_set &its)
{
    NeighborVisitor visitor(its, create_face_neighbors_index(ex_tbb, its));
    return splittable(visitor);
}

bool its_is_splittable(const indexed_triangle_set &its, const std::vector<Vec3i> &face_neighbors)
{
    NeighborVisitor visitor(its, face_neighbors);
    return splittable(visitor);
}

bool its_is_splittable(const ItsNeighborsWrapper &mesh)
{
    return its_is_splittable(mesh.its, mesh.neighbors);
}

void its_split(const indexed_triangle_set &its, const std::function<void(indexed_triangle_set &&)> &out)
{
    struct VertexRecord
    {
        size_t part = std::numeric_limits<size_t>::max();
        int new_index = 0;
    };
    std::vector<VertexRecord> records(its.vertices.size());
    NeighborVisitor visitor(its, create_face_neighbors_index(ex_tbb, its));
    std::vector<size_t> faces;
    for (size_t part = 0;; ++part) {
        faces.clear();
        visitor.visit([&faces](size_t f) { faces.push_back(f); });
        if (faces.empty())
            break;
        indexed_triangle_set mesh;
        mesh.indices.reserve(faces.size());
        mesh.vertices.reserve(std::min(its.vertices.size(), 3 * faces.size()));
        for (size_t f : faces) {
            Vec3i nf;
            for (int c = 0; c < 3; ++c) {
                VertexRecord &rec = records[size_t(its.indices[f][c])];
                if (rec.part != part) {
                    rec.part = part;
                    rec.new_index = int(mesh.vertices.size());
                    mesh.vertices.push_back(its.vertices[size_t(its.indices[f][c])]);
                }
                nf[c] = rec.new_index;
            }
            mesh.indices.push_back(nf);
        }
        out(std::move(mesh));
    }
}

std::vector<indexed_triangle_set> its_split(const indexed_triangle_set &its)
{
    std::vector<indexed_triangle_set> parts;
    parts.reserve(3);
    its_split(its, [&parts](indexed_triangle_set &&m) { parts.push_back(std::move(m)); });
    return parts;
}

} // namespace Kerfa

// Face edge ids, vertex welding, degenerate face removal and compaction.

#include "core/mesh/TriangleMesh.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>

#include <tbb/parallel_sort.h>

#include "core/utils/Parallel.hpp"

namespace Kerfa {

namespace {

// One directed facet edge, keyed by its undirected vertex pair. Records sort
// by key, then by facet and edge: the order in which they were made.
struct EdgeToFace
{
    uint64_t key;      // low vertex (sign-flipped) in the high half, high vertex in the low half
    int32_t face;
    int8_t edge;       // k + 1, negated when the edge runs from high to low
    bool paired;

    bool operator<(const EdgeToFace &r) const
    {
        return key < r.key || (key == r.key && (face < r.face || (face == r.face && std::abs(edge) < std::abs(r.edge))));
    }
};

inline uint64_t edge_key(int low, int high)
{
    // Flipping the sign bit keeps the order of signed indices as unsigned.
    return (uint64_t(uint32_t(low) ^ 0x80000000u) << 32) | uint64_t(uint32_t(high) ^ 0x80000000u);
}

// Gives edge record i the id `id`, and the same id to one unpaired record
// after it in its group of equal keys: preferably one of a facet running the
// edge the other way, else any.
template<class Record, class SameKey>
void number_edge(std::vector<Vec3i> &out, std::vector<Record> &recs, size_t i, size_t end, SameKey same_key, int id)
{
    const Record &rec = recs[i];
    Record *partner = nullptr;
    for (size_t j = i + 1; j < end && same_key(recs[j]); ++j)
        if (!recs[j].paired && (recs[j].edge > 0) != (rec.edge > 0)) {
            partner = &recs[j];
            break;
        }
    if (!partner)
        for (size_t j = i + 1; j < end && same_key(recs[j]); ++j)
            if (!recs[j].paired) {
                partner = &recs[j];
                break;
            }
    out[size_t(rec.face)][std::abs(rec.edge) - 1] = id;
    if (partner) {
        out[size_t(partner->face)][std::abs(partner->edge) - 1] = id;
        partner->paired = true;
    }
}

// Records of one block are numbered by one task; the numbering needs whole
// groups of equal keys, so a block ends where a group ends.
constexpr size_t EDGE_BLOCK = 0x10000;

// Fallback for faces naming vertices outside the vertex list: one global sort.
template<class FaceFilter, class Cancel>
std::vector<Vec3i> edge_ids_sorted(const indexed_triangle_set &its, FaceFilter use_face, Cancel throw_on_cancel)
{
    const size_t num_faces = its.indices.size();
    std::vector<Vec3i> out(num_faces, Vec3i(-1, -1, -1));

    // Facets in blocks: count the used ones, then fill each block's slots.
    const size_t face_blocks = (num_faces + EDGE_BLOCK - 1) / EDGE_BLOCK;
    std::vector<size_t> block_start(face_blocks + 1, 0);
    parallel_for(size_t(0), face_blocks, [&](size_t b) {
        size_t n = 0;
        for (size_t f = b * EDGE_BLOCK; f < std::min(num_faces, (b + 1) * EDGE_BLOCK); ++f)
            n += use_face(f) ? 3 : 0;
        block_start[b + 1] = n;
    });
    for (size_t b = 0; b < face_blocks; ++b)
        block_start[b + 1] += block_start[b];
    std::vector<EdgeToFace> records(block_start.back());
    parallel_for(size_t(0), face_blocks, [&](size_t b) {
        size_t r = block_start[b];
        for (size_t f = b * EDGE_BLOCK; f < std::min(num_faces, (b + 1) * EDGE_BLOCK); ++f) {
            if (!use_face(f))
                continue;
            const Vec3i &face = its.indices[f];
            for (int k = 0; k < 3; ++k) {
                const int a = face[k], c = face[(k + 1) % 3];
                records[r++] = { edge_key(std::min(a, c), std::max(a, c)), int32_t(f), int8_t(a > c ? -(k + 1) : k + 1), false };
            }
        }
    });
    throw_on_cancel();
    // The keys with facet and edge are unique, so any sort gives the one order.
    tbb::parallel_sort(records.begin(), records.end());

    // Each block numbers its groups from zero, then shifts by the ids of the
    // blocks before it: the ids are those of one pass over all records.
    const size_t n_records = records.size();
    std::vector<size_t> bounds;
    for (size_t b = 0; b < n_records;) {
        bounds.push_back(b);
        size_t e = std::min(n_records, b + EDGE_BLOCK);
        while (e < n_records && records[e].key == records[e - 1].key)
            ++e;
        b = e;
    }
    bounds.push_back(n_records);
    const size_t blocks = bounds.size() - 1;
    std::vector<int> block_ids(blocks + 1, 0);
    auto number_block = [&](size_t b) {
        throw_on_cancel();
        int n = 0;
        const size_t end = bounds[b + 1];
        for (size_t i = bounds[b]; i < end; ++i) {
            EdgeToFace &rec = records[i];
            if (rec.paired)
                continue;
            number_edge(out, records, i, end, [&](const EdgeToFace &r) { return r.key == rec.key; }, n++);
        }
        block_ids[b + 1] = n;
    };
    if (blocks == 1)
        number_block(0);
    else
        parallel_for(size_t(0), blocks, number_block);
    for (size_t b = 0; b < blocks; ++b)
        block_ids[b + 1] += block_ids[b];
    parallel_for(size_t(1), blocks, [&](size_t b) {
        const int shift = block_ids[b];
        for (size_t i = bounds[b]; i < bounds[b + 1]; ++i)
            out[size_t(records[i].face)][std::abs(records[i].edge) - 1] += shift;
    });
    return out;
}

struct VertexEdge
{
    int high;
    int face;
    int edge;   // k + 1, negated when the edge runs from high to low
    bool paired;
};

constexpr size_t VERTEX_BLOCK = 0x4000;

// Edges are numbered in order of their lower vertex, then higher vertex,
// facet and edge. The edges of one lower vertex are found through the
// vertex's facets, so each block of vertices numbers its own edges from zero,
// and the blocks before it shift them: the ids of one serial pass, without a
// global sort.
template<class FaceFilter, class Cancel>
std::vector<Vec3i> edge_ids_from_faces(const indexed_triangle_set &its, FaceFilter use_face, Cancel throw_on_cancel)
{
    const int num_vertices = int(std::min<size_t>(its.vertices.size(), size_t(std::numeric_limits<int>::max())));
    for (const Vec3i &face : its.indices)
        if (face.minCoeff() < 0 || face.maxCoeff() >= num_vertices)
            return edge_ids_sorted(its, use_face, throw_on_cancel);
    std::vector<Vec3i> out(its.indices.size(), Vec3i(-1, -1, -1));
    const VertexFaceIndex index(its);
    throw_on_cancel();
    const size_t nv = index.vertex_count();
    const size_t blocks = (nv + VERTEX_BLOCK - 1) / VERTEX_BLOCK;
    std::vector<int> block_ids(blocks + 1, 0);

    // Calls fn(face, k) for each used facet edge whose lower vertex is v, once.
    auto for_edges_of = [&](size_t v, auto &&fn) {
        const VertexFaceIndex::Range faces = index[v];
        for (const size_t *it = faces.begin(); it != faces.end(); ++it) {
            const size_t f = *it;
            if ((it != faces.begin() && *(it - 1) == f) || !use_face(f))
                continue;
            const Vec3i &face = its.indices[f];
            for (int k = 0; k < 3; ++k)
                if (size_t(std::min(face[k], face[(k + 1) % 3])) == v)
                    fn(f, k);
        }
    };
    auto number_block = [&](size_t b) {
        throw_on_cancel();
        std::vector<VertexEdge> recs;
        int n = 0;
        for (size_t v = b * VERTEX_BLOCK; v < std::min(nv, (b + 1) * VERTEX_BLOCK); ++v) {
            recs.clear();
            for_edges_of(v, [&](size_t f, int k) {
                const int a = its.indices[f][k], c = its.indices[f][(k + 1) % 3];
                recs.push_back({ std::max(a, c), int(f), a > c ? -(k + 1) : k + 1, false });
            });
            std::sort(recs.begin(), recs.end(), [](const VertexEdge &l, const VertexEdge &r) {
                return l.high < r.high || (l.high == r.high && (l.face < r.face || (l.face == r.face && std::abs(l.edge) < std::abs(r.edge))));
            });
            for (size_t i = 0; i < recs.size(); ++i) {
                VertexEdge &rec = recs[i];
                if (rec.paired)
                    continue;
                number_edge(out, recs, i, recs.size(), [&](const VertexEdge &r) { return r.high == rec.high; }, n++);
            }
        }
        block_ids[b + 1] = n;
    };
    if (blocks == 1)
        number_block(0);
    else
        parallel_for(size_t(0), blocks, number_block);
    for (size_t b = 0; b < blocks; ++b)
        block_ids[b + 1] += block_ids[b];
    parallel_for(size_t(1), blocks, [&](size_t b) {
        const int shift = block_ids[b];
        for (size_t v = b * VERTEX_BLOCK; v < std::min(nv, (b + 1) * VERTEX_BLOCK); ++v)
            for_edges_of(v, [&](size_t f, int k) { out[f][k] += shift; });
    });
    return out;
}

} // namespace

std::vector<Vec3i> its_face_edge_ids(const indexed_triangle_set &its)
{
    return edge_ids_from_faces(its, [](size_t) { return true; }, []() {});
}

std::vector<Vec3i> its_face_edge_ids(const indexed_triangle_set &its, std::function<void()> throw_on_cancel)
{
    return edge_ids_from_faces(its, [](size_t) { return true; }, throw_on_cancel);
}

std::vector<Vec3i> its_face_edge_ids(const indexed_triangle_set &its, const std::vector<bool> &face_mask)
{
    return edge_ids_from_faces(its, [&face_mask](size_t f) { return f < face_mask.size() && face_mask[f]; }, []() {});
}

std::vector<Vec3i> its_face_edge_ids(const indexed_triangle_set &its, std::vector<Vec3i> &face_neighbors, bool assign_unbound_edges, int *num_edges)
{
    std::vector<Vec3i> out(face_neighbors.size(), Vec3i(-1, -1, -1));
    int n = 0;
    for (size_t i = 0; i < face_neighbors.size() && i < its.indices.size(); ++i) {
        const Vec3i &face = its.indices[i];
        for (int k = 0; k < 3; ++k) {
            const int j = face_neighbors[i][k];
            if (j < 0) {
                out[i][k] = assign_unbound_edges ? n++ : -1;
                continue;
            }
            if (size_t(j) <= i || size_t(j) >= its.indices.size())
                continue;
            const int a = face[k], b = face[(k + 1) % 3];
            const Vec3i &other = its.indices[size_t(j)];
            int found = -1;
            for (int e = 0; e < 3 && found < 0; ++e)
                if (other[e] == b && other[(e + 1) % 3] == a)
                    found = e;
            for (int e = 0; e < 3 && found < 0; ++e)
                if (other[e] == a && other[(e + 1) % 3] == b)
                    found = e;
            out[i][k] = n;
            if (found >= 0)
                out[size_t(j)][found] = n;
            ++n;
        }
    }
    if (num_edges)
        *num_edges = n;
    return out;
}

int its_merge_vertices(indexed_triangle_set &its, bool shrink_to_fit)
{
    const size_t v = its.vertices.size();
    std::vector<int> order(v);
    // Through the core's loop, which also sets up the pool's threads the sort runs on.
    parallel_for_chunks(size_t(0), v, [&order](size_t begin, size_t end) { std::iota(order.begin() + ptrdiff_t(begin), order.begin() + ptrdiff_t(end), int(begin)); },
                        ParallelOptions().with_grain(0x10000));
    auto less = [&its](int a, int b) {
        const Vec3f &p = its.vertices[size_t(a)], &q = its.vertices[size_t(b)];
        if (p.x() != q.x()) return p.x() < q.x();
        if (p.y() != q.y()) return p.y() < q.y();
        if (p.z() != q.z()) return p.z() < q.z();
        return a < b;
    };
    // Ties are broken by index: one order, however the sort runs.
    tbb::parallel_sort(order.begin(), order.end(), less);
    std::vector<int> map(v, -1);
    for (size_t i = 0; i < v;) {
        size_t j = i + 1;
        while (j < v && its.vertices[size_t(order[j])] == its.vertices[size_t(order[i])]) {
            map[size_t(order[j])] = order[i];
            ++j;
        }
        i = j;
    }
    int m = 0;
    for (size_t i = 0; i < v; ++i) {
        if (map[i] == -1) {
            map[i] = m;
            if (size_t(m) < i)
                its.vertices[size_t(m)] = its.vertices[i];
            ++m;
        } else
            map[i] = map[size_t(map[i])];
    }
    if (size_t(m) == v)
        return 0;
    its.vertices.resize(size_t(m));
    for (Vec3i &f : its.indices)
        for (int c = 0; c < 3; ++c)
            f[c] = map[size_t(f[c])];
    if (shrink_to_fit)
        its.vertices.shrink_to_fit();
    return int(v) - m;
}

int its_remove_degenerate_faces(indexed_triangle_set &its, bool shrink_to_fit)
{
    const size_t before = its.indices.size();
    its.indices.erase(std::remove_if(its.indices.begin(), its.indices.end(),
                                     [](const Vec3i &f) { return f[0] == f[1] || f[1] == f[2] || f[0] == f[2]; }),
                      its.indices.end());
    const int removed = int(before - its.indices.size());
    if (removed > 0 && shrink_to_fit)
        its.indices.shrink_to_fit();
    return removed;
}

int its_compactify_vertices(indexed_triangle_set &its, bool shrink_to_fit)
{
    std::vector<int> mark(its.vertices.size(), -1);
    for (const Vec3i &f : its.indices)
        for (int c = 0; c < 3; ++c)
            mark[size_t(f[c])] = 0;
    int m = 0;
    for (size_t i = 0; i < mark.size(); ++i)
        if (mark[i] != -1) {
            if (size_t(m) < i)
                its.vertices[size_t(m)] = its.vertices[i];
            mark[i] = m++;
        }
    const int removed = int(its.vertices.size()) - m;
    if (removed == 0)
        return 0;
    its.vertices.resize(size_t(m));
    for (Vec3i &f : its.indices)
        for (int c = 0; c < 3; ++c)
            f[c] = mark[size_t(f[c])];
    if (shrink_to_fit)
        its.vertices.shrink_to_fit();
    return removed;
}

void its_shrink_to_fit(indexed_triangle_set &its)
{
    its.indices.shrink_to_fit();
    its.vertices.shrink_to_fit();
}

bool its_store_triangle(const indexed_triangle_set &its, const char *obj_filename, size_t triangle_idx)
{
    if (triangle_idx >= its.indices.size())
        return false;
    const Vec3i &f = its.indices[triangle_idx];
    indexed_triangle_set one({ Vec3i(0, 1, 2) },
                             { its.vertices[size_t(f[0])], its.vertices[size_t(f[1])], its.vertices[size_t(f[2])] });
    return its_write_obj(one, obj_filename);
}

bool its_store_triangles(const indexed_triangle_set &its, const char *obj_filename, const std::vector<size_t> &triangles)
{
    indexed_triangle_set out;
    out.vertices.reserve(3 * triangles.size());
    out.indices.reserve(triangles.size());
    std::vector<int> map(its.vertices.size(), -1);
    for (size_t t : triangles) {
        if (t >= its.indices.size())
            return false;
        Vec3i nf;
        for (int c = 0; c < 3; ++c) {
            int &mapped = map[size_t(its.indices[t][c])];
            if (mapped == -1) {
                mapped = int(out.vertices.size());
                out.vertices.push_back(its.vertices[size_t(its.indices[t][c])]);
            }
            nf[c] = mapped;
        }
        out.indices.push_back(nf);
    }
    return its_write_obj(out, obj_filename);
}

} // namespace Kerfa

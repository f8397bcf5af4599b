// Neighbour detection of the STL record: exact and nearby edge matching,
// removal of degenerate and unconnected facets, hole filling, verification.

#include "core/mesh/HugePages.hpp"
#include "core/mesh/stl/FanWalk.hpp"
#include "core/mesh/stl/HashBuckets.hpp"
#include "core/mesh/stl/stl.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>

#include "core/utils/Parallel.hpp"

#include <boost/log/trivial.hpp>

namespace {

struct HashEdge
{
    uint32_t key[6];
    int facet_index;
    int edge_code;   // edge number 0..2, plus 3 when stored backwards
    HashEdge *next;

    bool key_equal(const HashEdge &rhs) const { return std::memcmp(key, rhs.key, sizeof(key)) == 0; }
};

inline float edge_extent(const stl_vertex &a, const stl_vertex &b)
{
    return (a - b).cwiseAbs().maxCoeff();
}

inline uint32_t float_key(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u == 0x80000000u ? 0u : u;   // -0 and +0 match
}

// Exact key of the edge from a to b, direction-free.
void make_exact_key(stl_file *stl, HashEdge &edge, const stl_vertex &a, const stl_vertex &b)
{
    stl->stats.min_edge_extent = std::min(stl->stats.min_edge_extent, edge_extent(a, b));
    const bool a_first = a.x() < b.x() || (a.x() == b.x() && (a.y() < b.y() || (a.y() == b.y() && a.z() < b.z())));
    const stl_vertex &p = a_first ? a : b;
    const stl_vertex &q = a_first ? b : a;
    if (!a_first)
        edge.edge_code += 3;
    for (int i = 0; i < 3; ++i) {
        edge.key[i] = float_key(p[i]);
        edge.key[i + 3] = float_key(q[i]);
    }
}

inline int32_t grid_cell(float value, float origin, float tolerance)
{
    const double c = std::trunc((double(value) - double(origin)) / double(tolerance));
    if (std::isnan(c))
        return 0;
    if (c >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (c <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(c);
}

// Nearby key: grid cells of the end points; false when both fall into one cell.
bool make_nearby_key(const stl_file *stl, HashEdge &edge, const stl_vertex &a, const stl_vertex &b, float tolerance)
{
    int32_t ca[3], cb[3];
    for (int i = 0; i < 3; ++i) {
        ca[i] = grid_cell(a[i], stl->stats.bbox_min[i], tolerance);
        cb[i] = grid_cell(b[i], stl->stats.bbox_min[i], tolerance);
    }
    if (ca[0] == cb[0] && ca[1] == cb[1] && ca[2] == cb[2])
        return false;
    const bool a_first = ca[0] < cb[0] || (ca[0] == cb[0] && (ca[1] < cb[1] || (ca[1] == cb[1] && ca[2] < cb[2])));
    const int32_t *p = a_first ? ca : cb;
    const int32_t *q = a_first ? cb : ca;
    if (!a_first)
        edge.edge_code += 3;
    for (int i = 0; i < 3; ++i) {
        edge.key[i] = uint32_t(p[i]);
        edge.key[i + 3] = uint32_t(q[i]);
    }
    return true;
}

void record_neighbors(stl_file *stl, const HashEdge &a, const HashEdge &b)
{
    const int ea = a.edge_code, eb = b.edge_code;
    stl_neighbors &na = stl->neighbors[size_t(a.facet_index)];
    stl_neighbors &nb = stl->neighbors[size_t(b.facet_index)];
    na.facet[ea % 3] = b.facet_index;
    na.opposite_vertex[ea % 3] = int8_t((eb + 2) % 3);
    nb.facet[eb % 3] = a.facet_index;
    nb.opposite_vertex[eb % 3] = int8_t((ea + 2) % 3);
    if ((ea < 3 && eb < 3) || (ea >= 3 && eb >= 3)) {
        na.opposite_vertex[ea % 3] += 3;
        nb.opposite_vertex[eb % 3] += 3;
    }
    stl->stats.linked_edges += 2;
    for (int facet : { a.facet_index, b.facet_index }) {
        switch (stl->neighbors[size_t(facet)].num_neighbors()) {
        case 1: ++stl->stats.facets_linked_1; break;
        case 2: ++stl->stats.facets_linked_2; break;
        case 3: ++stl->stats.facets_linked_3; break;
        default: break;
        }
    }
}

// Moves one corner in every facet of the fan around it.
void move_fan_vertex(stl_file *stl, int facet, int v, const stl_vertex &position)
{
    const int first = facet;
    bool direction = false;
    for (;;) {
        int pivot, next_edge;
        Kerfa::stl_detail::fan_step(v, direction, pivot, next_edge);
        stl->facets[size_t(facet)].vertex[pivot] = position;
        const stl_neighbors &nb = stl->neighbors[size_t(facet)];
        v = nb.opposite_vertex[next_edge];
        facet = nb.facet[next_edge];
        if (facet == -1)
            break;
        if (facet == first) {
            BOOST_LOG_TRIVIAL(info) << "Back to the first facet changing vertices: probably a mobius part. Try using a smaller tolerance or don't do a nearby check.";
            break;
        }
    }
}

void match_neighbors_nearby(stl_file *stl, const HashEdge &a, const HashEdge &b)
{
    record_neighbors(stl, a, b);
    auto ends = [](int e, int &p1, int &p2) {
        if (e < 3) {
            p1 = e;
            p2 = (e + 1) % 3;
        } else {
            p1 = (e + 1) % 3;
            p2 = e % 3;
        }
    };
    int a1, a2, b1, b2;
    ends(a.edge_code, a1, a2);
    ends(b.edge_code, b1, b2);
    const int eb = b.edge_code;
    const std::pair<int, int> pairs[2] = { { a1, b1 }, { a2, b2 } };
    for (const auto &[ca, cb] : pairs) {
        const stl_vertex pa = stl->facets[size_t(a.facet_index)].vertex[ca];
        if (pa == stl->facets[size_t(b.facet_index)].vertex[cb])
            continue;
        int v = (eb + 2) % 3;
        if ((v + 2) % 3 == cb)
            v += 3;
        move_fan_vertex(stl, b.facet_index, v, pa);
    }
    stl->stats.edges_fixed += 2;
}

class HashTableEdges
{
public:
    explicit HashTableEdges(size_t number_of_faces)
    {
        static const int primes[] = { 98317, 196613, 393241, 786433, 1572869, 3145739, 6291469, 12582917, 25165843,
                                      50331653, 100663319, 201326611, 402653189, 805306457, 1610612741 };
        bucket_count = primes[std::size(primes) - 1];
        for (int p : primes)
            if (int64_t(p) > int64_t(number_of_faces) * 6 - 1) {
                bucket_count = p;
                break;
            }
        pool.emplace_back();
        sentinel = &pool.back();
        sentinel->next = sentinel;
        buckets.assign(size_t(bucket_count), sentinel);
    }

    void insert_edge_exact(stl_file *stl, const HashEdge &edge) { insert_edge(stl, edge, record_neighbors); }
    void insert_edge_nearby(stl_file *stl, const HashEdge &edge) { insert_edge(stl, edge, match_neighbors_nearby); }

    int bucket_count = 0;

private:
    size_t hash(const HashEdge &e) const
    {
        const uint32_t h = (e.key[0] / 11 + e.key[1] / 7 + e.key[2] / 3) ^ (e.key[3] / 11 + e.key[4] / 7 + e.key[5] / 3);
        return size_t(h % uint32_t(bucket_count));
    }

    template<class MatchAction> void insert_edge(stl_file *stl, const HashEdge &edge, MatchAction match)
    {
        HashEdge **link = &buckets[hash(edge)];
        while (*link != sentinel) {
            HashEdge *rec = *link;
            if (rec->facet_index != edge.facet_index && rec->key_equal(edge)) {
                match(stl, edge, *rec);
                *link = rec->next;
                return;
            }
            link = &rec->next;
        }
        pool.push_back(edge);
        pool.back().next = sentinel;
        *link = &pool.back();
    }

    std::vector<HashEdge *> buckets;
    HashEdge *sentinel = nullptr;
    std::deque<HashEdge> pool;   // stable addresses, released as a whole
};

inline bool is_degenerate(const stl_facet &f)
{
    return f.vertex[0] == f.vertex[1] || f.vertex[1] == f.vertex[2] || f.vertex[0] == f.vertex[2];
}

// One link fewer for a facet: lowers the counter of its current link count.
void lose_one_link(stl_file *stl, int facet)
{
    switch (stl->neighbors[size_t(facet)].num_neighbors()) {
    case 3: --stl->stats.facets_linked_3; break;
    case 2: --stl->stats.facets_linked_2; break;
    case 1: --stl->stats.facets_linked_1; break;
    default: break;
    }
}

// Removes facet i, moving the last facet into its slot; false when a back link
// of the moved facet is inconsistent (the arrays then stay one entry longer).
bool drop_facet(stl_file *stl, uint32_t i)
{
    ++stl->stats.facets_removed;
    const int k = stl->neighbors[i].num_neighbors();
    if (k >= 1) --stl->stats.facets_linked_1;
    if (k >= 2) --stl->stats.facets_linked_2;
    if (k >= 3) --stl->stats.facets_linked_3;
    --stl->stats.facet_count;
    const uint32_t last = stl->stats.facet_count;
    if (i < last) {
        stl->facets[i] = stl->facets[last];
        stl->neighbors[i] = stl->neighbors[last];
        for (int j = 0; j < 3; ++j) {
            const int n = stl->neighbors[i].facet[j];
            if (n == -1)
                continue;
            int8_t &code = stl->neighbors[i].opposite_vertex[j];
            int32_t &back = stl->neighbors[size_t(n)].facet[(code + 1) % 3];
            if (back != int32_t(last)) {
                BOOST_LOG_TRIVIAL(info) << "in remove_facet: neighbor = " << back << " numfacets = " << last << " this is wrong";
                return false;
            }
            back = int32_t(i);
        }
    }
    stl->facets.pop_back();
    stl->neighbors.pop_back();
    return true;
}

} // namespace

namespace {

using Kerfa::stl_detail::hash_group_bounds;
using Kerfa::stl_detail::record_hash;
using Kerfa::stl_detail::record_place;
using Kerfa::stl_detail::sort_places_by_hash;

// The hash table pass: every edge in facet order meets the first unmatched
// edge of the same key from another facet.
void link_exact_hashed(stl_file *stl)
{
    HashTableEdges table(stl->stats.facet_count);
    for (uint32_t i = 0; i < stl->stats.facet_count; ++i) {
        const stl_facet &f = stl->facets[i];
        for (int j = 0; j < 3; ++j) {
            HashEdge edge;
            edge.facet_index = int(i);
            edge.edge_code = j;
            edge.next = nullptr;
            make_exact_key(stl, edge, f.vertex[j], f.vertex[(j + 1) % 3]);
            table.insert_edge_exact(stl, edge);
        }
    }
}

inline uint64_t mix64(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

inline uint64_t key_hash(const uint32_t key[6])
{
    uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (int i = 0; i < 6; i += 2)
        h = mix64(h ^ (uint64_t(key[i]) | (uint64_t(key[i + 1]) << 32)));
    return h;
}

// Exact key and edge code of edge j of facet i, as the hash table pass makes them.
inline HashEdge exact_edge(const stl_file *stl, uint32_t place)
{
    HashEdge edge;
    edge.facet_index = int(place / 3);
    edge.edge_code = int(place % 3);
    edge.next = nullptr;
    const stl_facet &f = stl->facets[place / 3];
    const stl_vertex &a = f.vertex[edge.edge_code], &b = f.vertex[(edge.edge_code + 1) % 3];
    const bool a_first = a.x() < b.x() || (a.x() == b.x() && (a.y() < b.y() || (a.y() == b.y() && a.z() < b.z())));
    const stl_vertex &p = a_first ? a : b;
    const stl_vertex &q = a_first ? b : a;
    if (!a_first)
        edge.edge_code += 3;
    for (int i = 0; i < 3; ++i) {
        edge.key[i] = float_key(p[i]);
        edge.key[i + 3] = float_key(q[i]);
    }
    return edge;
}

// Links the two facets of a matched pair (statistics are counted afterwards).
inline void link_pair(stl_file *stl, const HashEdge &a, const HashEdge &b)
{
    const int ea = a.edge_code, eb = b.edge_code;
    stl_neighbors &na = stl->neighbors[size_t(a.facet_index)];
    stl_neighbors &nb = stl->neighbors[size_t(b.facet_index)];
    const bool same_way = (ea < 3 && eb < 3) || (ea >= 3 && eb >= 3);
    na.facet[ea % 3] = b.facet_index;
    na.opposite_vertex[ea % 3] = int8_t((eb + 2) % 3 + (same_way ? 3 : 0));
    nb.facet[eb % 3] = a.facet_index;
    nb.opposite_vertex[eb % 3] = int8_t((ea + 2) % 3 + (same_way ? 3 : 0));
}

constexpr size_t SORTED_BLOCK = 0x10000;

// The same links as the hash table pass, found by sorting the edges by key
// hash and place in parallel. Within one key the edges are met in place
// order, each pairing with the first unmatched edge of another facet before
// it: the hash table's rule, so ties on edges of more than two facets resolve
// the same way.
void link_exact_sorted(stl_file *stl)
{
    const size_t n_facets = stl->stats.facet_count;
    const size_t n_edges = n_facets * 3;
    // Every record is written below: no zero fill first.
    const std::unique_ptr<uint64_t[]> edge_store(new uint64_t[n_edges]);
    uint64_t *const edges = edge_store.get();
    Kerfa::advise_huge_pages(edges, n_edges * sizeof(uint64_t));

    const size_t blocks = (n_edges + SORTED_BLOCK - 1) / SORTED_BLOCK;
    std::vector<float> block_min(blocks, std::numeric_limits<float>::max());
    Kerfa::parallel_for(size_t(0), blocks, [&](size_t b) {
        float m = std::numeric_limits<float>::max();
        for (size_t e = b * SORTED_BLOCK; e < std::min(n_edges, (b + 1) * SORTED_BLOCK); ++e) {
            const stl_facet &f = stl->facets[e / 3];
            const int j = int(e % 3);
            m = std::min(m, edge_extent(f.vertex[j], f.vertex[(j + 1) % 3]));
        }
        block_min[b] = m;
    });
    for (float m : block_min)
        stl->stats.min_edge_extent = std::min(stl->stats.min_edge_extent, m);
    sort_places_by_hash(n_edges, [stl](size_t e) { return key_hash(exact_edge(stl, uint32_t(e)).key); }, edges);

    // Blocks of whole hash groups, each linked by one task.
    const std::vector<size_t> bounds = hash_group_bounds(edges, n_edges, SORTED_BLOCK);
    std::vector<int32_t> block_pairs(bounds.size() - 1, 0);
    Kerfa::parallel_for(size_t(0), bounds.size() - 1, [&](size_t b) {
        std::vector<HashEdge> open;
        int32_t pairs = 0;
        for (size_t g = bounds[b]; g < bounds[b + 1];) {
            size_t g_end = g + 1;
            while (g_end < bounds[b + 1] && record_hash(edges[g_end]) == record_hash(edges[g]))
                ++g_end;
            open.clear();
            for (size_t i = g; i < g_end; ++i) {
                // Facets are met in hash order, far apart in memory: fetch ahead.
                if (i + 16 < bounds[b + 1]) {
                    const char *ahead = reinterpret_cast<const char *>(&stl->facets[record_place(edges[i + 16]) / 3]);
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(ahead + sizeof(stl_facet) - 1);
                }
                const HashEdge edge = exact_edge(stl, record_place(edges[i]));
                auto it = std::find_if(open.begin(), open.end(),
                                       [&edge](const HashEdge &o) { return o.facet_index != edge.facet_index && o.key_equal(edge); });
                if (it == open.end()) {
                    open.push_back(edge);
                } else {
                    link_pair(stl, edge, *it);
                    open.erase(it);
                    ++pairs;
                }
            }
            g = g_end;
        }
        block_pairs[b] = pairs;
    });
    int32_t pairs = 0;
    for (int32_t p : block_pairs)
        pairs += p;
    stl->stats.linked_edges = 2 * pairs;

    // Each edge is linked at most once, so a facet counted once per link it
    // gained is counted here by its final number of links.
    const size_t facet_blocks = (n_facets + SORTED_BLOCK - 1) / SORTED_BLOCK;
    std::vector<std::array<int32_t, 3>> block_linked(facet_blocks, { 0, 0, 0 });
    Kerfa::parallel_for(size_t(0), facet_blocks, [&](size_t b) {
        std::array<int32_t, 3> c{ 0, 0, 0 };
        for (size_t i = b * SORTED_BLOCK; i < std::min(n_facets, (b + 1) * SORTED_BLOCK); ++i) {
            const int k = stl->neighbors[i].num_neighbors();
            for (int l = 0; l < k; ++l)
                ++c[size_t(l)];
        }
        block_linked[b] = c;
    });
    for (const std::array<int32_t, 3> &c : block_linked) {
        stl->stats.facets_linked_1 += c[0];
        stl->stats.facets_linked_2 += c[1];
        stl->stats.facets_linked_3 += c[2];
    }
}

} // namespace

void stl_check_facets_exact(stl_file *stl)
{
    stl->stats.linked_edges = 0;
    stl->stats.facets_linked_1 = 0;
    stl->stats.facets_linked_2 = 0;
    stl->stats.facets_linked_3 = 0;

    // The first degenerate facet is found in parallel; the removal, which
    // moves facets around, runs from there in order.
    constexpr size_t BLOCK = 0x8000;
    const size_t count = stl->stats.facet_count;
    const size_t blocks = (count + BLOCK - 1) / BLOCK;
    std::vector<uint32_t> first_degenerate(blocks, uint32_t(count));
    Kerfa::parallel_for(size_t(0), blocks, [&](size_t b) {
        for (size_t i = b * BLOCK; i < std::min(count, (b + 1) * BLOCK); ++i)
            if (is_degenerate(stl->facets[i])) {
                first_degenerate[b] = uint32_t(i);
                break;
            }
    });
    uint32_t start = uint32_t(count);
    for (uint32_t i : first_degenerate)
        start = std::min(start, i);
    for (uint32_t i = start; i < stl->stats.facet_count;) {
        if (is_degenerate(stl->facets[i])) {
            const uint32_t last = stl->stats.facet_count - 1;
            stl->facets[i] = stl->facets[last];
            stl->facets.pop_back();
            stl->neighbors.pop_back();
            --stl->stats.facet_count;
            ++stl->stats.degenerate_facets;
            ++stl->stats.facets_removed;
        } else
            ++i;
    }

    Kerfa::parallel_for_chunks(size_t(0), stl->neighbors.size(), [stl](size_t lo, size_t hi) {
        std::fill(stl->neighbors.begin() + ptrdiff_t(lo), stl->neighbors.begin() + ptrdiff_t(hi), stl_neighbors());
    }, Kerfa::ParallelOptions().with_grain(0x10000));
    if (uint64_t(stl->stats.facet_count) * 3 < uint64_t(UINT32_MAX))
        link_exact_sorted(stl);
    else
        link_exact_hashed(stl);
}

void stl_check_facets_nearby(stl_file *stl, float tolerance)
{
    if (uint32_t(stl->stats.facets_linked_3) >= stl->stats.facet_count)
        return;
    // A zero or invalid tolerance makes every grid cell degenerate.
    if (!(tolerance > 0.f) || !std::isfinite(tolerance))
        return;
    HashTableEdges table(stl->stats.facet_count);
    for (uint32_t i = 0; i < stl->stats.facet_count; ++i) {
        const stl_facet f = stl->facets[i];
        for (int j = 0; j < 3; ++j) {
            if (stl->neighbors[i].facet[j] != -1)
                continue;
            HashEdge edge;
            edge.facet_index = int(i);
            edge.edge_code = j;
            edge.next = nullptr;
            if (make_nearby_key(stl, edge, f.vertex[j], f.vertex[(j + 1) % 3], tolerance))
                table.insert_edge_nearby(stl, edge);
        }
    }
}

void stl_remove_unconnected_facets(stl_file *stl)
{
    if (stl->stats.facet_count == 0)
        return;
    for (uint32_t i = 0; i < stl->stats.facet_count;) {
        const stl_facet &f = stl->facets[i];
        if (!is_degenerate(f)) {
            ++i;
            continue;
        }
        stl_neighbors &own = stl->neighbors[i];
        int c;
        if (f.vertex[0] == f.vertex[1] && f.vertex[1] == f.vertex[2])
            c = own.facet[0] == -1 ? 0 : own.facet[1] == -1 ? 1 : 2;
        else if (f.vertex[0] == f.vertex[1])
            c = 0;
        else if (f.vertex[1] == f.vertex[2])
            c = 1;
        else
            c = 2;
        const int P = own.facet[(c + 1) % 3];
        int p = own.opposite_vertex[(c + 1) % 3];
        const int Q = own.facet[(c + 2) % 3];
        int q = own.opposite_vertex[(c + 2) % 3];
        const int R = own.facet[c];
        const int r = own.opposite_vertex[c];
        if (P == -1 && Q != -1)
            lose_one_link(stl, Q);
        if (Q == -1 && P != -1)
            lose_one_link(stl, P);
        if (P != -1 && Q != -1) {
            if (p > 2 && q > 2) {
                p -= 3;
                q -= 3;
            } else if (p > 2)
                q += 3;
            else if (q > 2)
                p += 3;
        }
        if (P != -1) {
            stl_neighbors &np = stl->neighbors[size_t(P)];
            np.facet[(p + 1) % 3] = P == Q ? -1 : Q;
            np.opposite_vertex[(p + 1) % 3] = int8_t(q);
        }
        if (Q != -1) {
            stl_neighbors &nq = stl->neighbors[size_t(Q)];
            nq.facet[(q + 1) % 3] = P == Q ? -1 : P;
            nq.opposite_vertex[(q + 1) % 3] = int8_t(p);
        }
        if (R != -1) {
            lose_one_link(stl, R);
            stl->neighbors[size_t(R)].facet[(r + 1) % 3] = -1;
        }
        if (!drop_facet(stl, i))
            return;
    }
    if (uint32_t(stl->stats.facets_linked_1) < stl->stats.facet_count) {
        for (uint32_t i = 0; i < stl->stats.facet_count;) {
            if (stl->neighbors[i].num_neighbors() == 0) {
                if (!drop_facet(stl, i))
                    return;
            } else
                ++i;
        }
    }
}

void stl_add_facet(stl_file *stl, const stl_facet *new_facet)
{
    stl->facets.push_back(*new_facet);
    stl->facets.back().normal = stl_normal::Zero();
    stl->neighbors.emplace_back();
    ++stl->stats.facets_added;
    ++stl->stats.facet_count;
}

void stl_fill_holes(stl_file *stl)
{
    HashTableEdges table(stl->stats.facet_count);
    auto insert_exact = [&](uint32_t i, int j) {
        HashEdge edge;
        edge.facet_index = int(i);
        edge.edge_code = j;
        edge.next = nullptr;
        const stl_facet &f = stl->facets[i];
        make_exact_key(stl, edge, f.vertex[j], f.vertex[(j + 1) % 3]);
        table.insert_edge_exact(stl, edge);
    };
    for (uint32_t i = 0; i < stl->stats.facet_count; ++i)
        for (int j = 0; j < 3; ++j)
            if (stl->neighbors[i].facet[j] == -1)
                insert_exact(i, j);

    for (uint32_t i = 0; i < stl->stats.facet_count; ++i) {
        const stl_facet facet = stl->facets[i];
        const int neighbors_initial[3] = { stl->neighbors[i].facet[0], stl->neighbors[i].facet[1], stl->neighbors[i].facet[2] };
        for (int j = 0; j < 3; ++j) {
            if (stl->neighbors[i].facet[j] != -1)
                continue;
            stl_facet new_facet = stl_facet::zero();
            new_facet.vertex[0] = facet.vertex[j];
            new_facet.vertex[1] = facet.vertex[(j + 1) % 3];
            bool direction = neighbors_initial[(j + 2) % 3] == -1;
            int facet_num = int(i);
            int v = (j + 2) % 3;
            for (;;) {
                int pivot, next_edge;
                Kerfa::stl_detail::fan_step(v, direction, pivot, next_edge);
                (void)pivot;
                const int next_facet = stl->neighbors[size_t(facet_num)].facet[next_edge];
                if (next_facet == -1) {
                    new_facet.vertex[2] = stl->facets[size_t(facet_num)].vertex[v % 3];
                    stl_add_facet(stl, &new_facet);
                    for (int k = 0; k < 3; ++k)
                        insert_exact(stl->stats.facet_count - 1, k);
                    break;
                }
                v = stl->neighbors[size_t(facet_num)].opposite_vertex[next_edge];
                facet_num = next_facet;
                if (facet_num == int(i)) {
                    BOOST_LOG_TRIVIAL(info) << "Back to the first facet filling holes: probably a mobius part. Try using a smaller tolerance or don't do a nearby check.";
                    return;
                }
            }
        }
    }
}

void stl_write_vertex(const stl_file *stl, int facet, int vertex)
{
    const stl_vertex &v = stl->facets[size_t(facet)].vertex[vertex];
    std::printf("  vertex %d/%d % .8E % .8E % .8E\n", vertex, facet, double(v.x()), double(v.y()), double(v.z()));
}

void stl_write_facet(const stl_file *stl, const char *label, int facet)
{
    std::printf("facet (%d)/ %s\n", facet, label);
    for (int i = 0; i < 3; ++i)
        stl_write_vertex(stl, facet, i);
}

void stl_write_neighbor(const stl_file *stl, int facet)
{
    const stl_neighbors &n = stl->neighbors[size_t(facet)];
    std::printf("Neighbors %d: %d, %d, %d ;  %d, %d, %d\n", facet, n.facet[0], n.facet[1], n.facet[2], n.opposite_vertex[0],
                n.opposite_vertex[1], n.opposite_vertex[2]);
}

namespace {

// Checks the links of facets [begin, end): counts the backwards ones and, when
// `log` is set, reports the ones whose end points differ. True when every
// link matches.
bool verify_links(const stl_file *stl, size_t begin, size_t end, int32_t &backwards, bool log)
{
    bool all_match = true;
    for (size_t i = begin; i < end; ++i) {
        for (int j = 0; j < 3; ++j) {
            const int m = stl->neighbors[i].facet[j];
            if (m == -1)
                continue;
            const int o = stl->neighbors[i].opposite_vertex[j];
            const stl_vertex &a0 = stl->facets[i].vertex[j];
            const stl_vertex &a1 = stl->facets[i].vertex[(j + 1) % 3];
            const stl_facet &other = stl->facets[size_t(m)];
            stl_vertex b0, b1;
            if (o <= 2) {
                b0 = other.vertex[(o + 2) % 3];
                b1 = other.vertex[(o + 1) % 3];
            } else {
                ++backwards;
                b0 = other.vertex[(o + 1) % 3];
                b1 = other.vertex[(o + 2) % 3];
            }
            if (a0 != b0 || a1 != b1) {
                all_match = false;
                // Reported through the log rather than standard output.
                if (log)
                    BOOST_LOG_TRIVIAL(info) << "edge " << j << " of facet " << i << " doesn't match edge " << (o + 1) << " of facet " << m;
            }
        }
    }
    return all_match;
}

} // namespace

void stl_verify_neighbors(stl_file *stl)
{
    // Blocks are checked in parallel; blocks with a mismatch are checked
    // again in order to log, so the log reads as one pass would write it.
    constexpr size_t BLOCK = 0x8000;
    const size_t count = stl->stats.facet_count;
    const size_t blocks = (count + BLOCK - 1) / BLOCK;
    std::vector<int32_t> backwards(blocks, 0);
    std::vector<char> mismatch(blocks, 0);
    Kerfa::parallel_for(size_t(0), blocks, [&](size_t b) {
        mismatch[b] = !verify_links(stl, b * BLOCK, std::min(count, (b + 1) * BLOCK), backwards[b], false);
    });
    stl->stats.backwards_edges = 0;
    for (size_t b = 0; b < blocks; ++b) {
        stl->stats.backwards_edges += backwards[b];
        if (mismatch[b]) {
            int32_t ignored = 0;
            verify_links(stl, b * BLOCK, std::min(count, (b + 1) * BLOCK), ignored, true);
        }
    }
}

// Orientation of the facets of an STL record, stored normals, volume, shared
// vertices and the one-call repair driver.

#include "core/mesh/HugePages.hpp"
#include "core/mesh/stl/FanWalk.hpp"
#include "core/mesh/stl/stl.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/utils/Parallel.hpp"

#include <boost/log/trivial.hpp>

namespace {

inline bool within(const stl_normal &a, const stl_normal &b, float eps)
{
    return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps && std::abs(a.z() - b.z()) < eps;
}

stl_normal normalized_like_facet(const stl_normal &n)
{
    const double length = std::sqrt(double(n.x()) * double(n.x()) + double(n.y()) * double(n.y()) + double(n.z()) * double(n.z()));
    if (length < 1e-12)
        return stl_normal::Zero();
    return n * float(1. / length);
}

} // namespace

namespace {

// Whether the stored normal points against the corners' one; `fixed` tells
// whether the stored normal was off and, with `fix`, got replaced.
bool check_facet_normal(stl_facet &facet, bool fix, bool &fixed)
{
    const float eps = 0.001f;
    const stl_normal n = stl_facet_normal(facet);
    fixed = false;
    if (within(n, facet.normal, eps)) {
        facet.normal = n;
        return false;
    }
    const stl_normal s = normalized_like_facet(facet.normal);
    bool backwards = false;
    if (within(n, s, eps))
        backwards = false;
    else if (within(n, -s, eps))
        backwards = true;
    if (fix) {
        facet.normal = n;
        fixed = true;
    }
    return backwards;
}

} // namespace

bool check_normal_vector(stl_file *stl, int facet_num, bool fix)
{
    bool fixed = false;
    const bool backwards = check_facet_normal(stl->facets[size_t(facet_num)], fix, fixed);
    if (fixed)
        ++stl->stats.normals_fixed;
    return backwards;
}

void reverse_facet(stl_file *stl, int facet_num)
{
    ++stl->stats.facets_reversed;
    stl_facet &facet = stl->facets[size_t(facet_num)];
    std::swap(facet.vertex[0], facet.vertex[1]);
    stl_neighbors &own = stl->neighbors[size_t(facet_num)];
    const int add[3] = { 3, 4, 2 };
    for (int e = 0; e < 3; ++e) {
        const int n = own.facet[e];
        if (n == -1)
            continue;
        int8_t &code = stl->neighbors[size_t(n)].opposite_vertex[(own.opposite_vertex[e] + 1) % 3];
        code = int8_t((code + add[e]) % 6);
    }
    std::swap(own.facet[1], own.facet[2]);
    std::swap(own.opposite_vertex[1], own.opposite_vertex[2]);
    for (int8_t &code : own.opposite_vertex)
        code = int8_t(((code + 3) % 6 + 6) % 6);
}

void stl_reverse_all_facets(stl_file *stl)
{
    for (uint32_t i = 0; i < stl->stats.facet_count; ++i) {
        reverse_facet(stl, int(i));
        stl->facets[i].normal = stl_facet_normal(stl->facets[i]);
    }
}

void stl_fix_normal_values(stl_file *stl)
{
    constexpr size_t BLOCK = 0x10000;
    const size_t count = stl->stats.facet_count;
    const size_t blocks = (count + BLOCK - 1) / BLOCK;
    std::vector<int32_t> fixed(blocks, 0);
    Kerfa::parallel_for(size_t(0), blocks, [&](size_t b) {
        for (size_t i = b * BLOCK; i < std::min(count, (b + 1) * BLOCK); ++i) {
            bool f = false;
            check_facet_normal(stl->facets[i], true, f);
            fixed[b] += f ? 1 : 0;
        }
    });
    for (int32_t f : fixed)
        stl->stats.normals_fixed += f;
}

void stl_fix_normal_directions(stl_file *stl)
{
    const uint32_t count = stl->stats.facet_count;
    if (count == 0)
        return;
    std::vector<int> stack;
    std::vector<char> marked(count, 0);
    std::vector<int> reversed;
    reversed.reserve(count);
    uint32_t num_marked = 0;

    auto undo = [&]() {
        for (auto it = reversed.rbegin(); it != reversed.rend(); ++it)
            reverse_facet(stl, *it);
    };

    int current = 0;
    if (check_normal_vector(stl, 0, false)) {
        reverse_facet(stl, 0);
        reversed.push_back(0);
    }
    marked[0] = 1;
    num_marked = 1;
    uint32_t lowest_unmarked = 0;
    for (;;) {
        for (int j = 0; j < 3; ++j) {
            const stl_neighbors &nb = stl->neighbors[size_t(current)];
            const int m = nb.facet[j];
            if (nb.opposite_vertex[j] > 2 && m != -1) {
                if (marked[size_t(m)]) {
                    // This facet would have to turn twice: the part cannot be
                    // oriented consistently. Undo everything of this call.
                    undo();
                    return;
                }
                reverse_facet(stl, m);
                reversed.push_back(m);
            }
            const int m2 = stl->neighbors[size_t(current)].facet[j];
            if (m2 != -1 && !marked[size_t(m2)])
                stack.push_back(m2);
        }
        if (!stack.empty()) {
            const int t = stack.back();
            stack.pop_back();
            if (!marked[size_t(t)]) {
                marked[size_t(t)] = 1;
                ++num_marked;
            }
            current = t;
            continue;
        }
        ++stl->stats.part_count;
        if (num_marked >= count)
            return;
        while (lowest_unmarked < count && marked[lowest_unmarked])
            ++lowest_unmarked;
        current = int(lowest_unmarked);
        if (check_normal_vector(stl, current, false)) {
            reverse_facet(stl, current);
            reversed.push_back(current);
        }
        marked[size_t(current)] = 1;
        ++num_marked;
    }
}

float get_area(const stl_facet *facet)
{
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (int i = 0; i < 3; ++i)
        sum += facet->vertex[i].cast<double>().cross(facet->vertex[(i + 1) % 3].cast<double>());
    const stl_normal n = stl_facet_normal(*facet);
    return 0.5f * sum.cast<float>().dot(n);
}

void stl_calculate_volume(stl_file *stl)
{
    if (stl->stats.facet_count == 0) {
        stl->stats.volume = 0.f;
        return;
    }
    // The facets' terms in parallel, their sum in facet order: the same float
    // on any number of threads.
    // Chunk by chunk, so that the terms fit one small buffer.
    constexpr size_t CHUNK = 0x40000;
    const size_t count = stl->stats.facet_count;
    const stl_vertex p0 = stl->facets.front().vertex[0];
    std::vector<float> terms(std::min(count, CHUNK));
    float volume = 0.f;
    for (size_t first = 0; first < count; first += CHUNK) {
        const size_t in_chunk = std::min(CHUNK, count - first);
        Kerfa::parallel_for_chunks(size_t(0), in_chunk, [&](size_t lo, size_t hi) {
            for (size_t i = lo; i < hi; ++i) {
                const stl_facet &f = stl->facets[first + i];
                const float height = f.normal.dot(f.vertex[0] - p0);
                terms[i] = (get_area(&f) * height) / 3.f;
            }
        }, Kerfa::ParallelOptions().with_grain(0x2000));
        for (size_t i = 0; i < in_chunk; ++i)
            volume += terms[i];
    }
    stl->stats.volume = volume;
    if (volume < 0.f) {
        stl_reverse_all_facets(stl);
        stl->stats.volume = -volume;
    }
}

void stl_generate_shared_vertices(stl_file *stl, Kerfa::indexed_triangle_set &its)
{
    const uint32_t count = stl->stats.facet_count;
    if (count == 0 || stl->facets.size() != count || stl->neighbors.size() != count) {
        BOOST_LOG_TRIVIAL(info) << "[stage] stl_generate_shared_vertices: skip (inconsistent/empty stl), facets=" << count;
        its.indices.clear();
        its.vertices.clear();
        its.properties.clear();
        return;
    }
    BOOST_LOG_TRIVIAL(info) << "[stage] stl_generate_shared_vertices: start, facets=" << count;
    its.indices.clear();
    its.indices.reserve(count);
    Kerfa::advise_huge_pages(its.indices);
    its.indices.assign(count, stl_triangle_vertex_indices(-1, -1, -1));
    its.vertices.clear();
    its.vertices.reserve(count / 2);
    Kerfa::advise_huge_pages(its.vertices);
    // Walks one way around the corner, assigning the index; true when the walk
    // came back around (the second sweep is then not needed). A facet already
    // met while placing x holds x: only these walks hand it out.
    auto sweep = [&](uint32_t start, int v, bool direction, int x) -> bool {
        int facet = int(start);
        for (;;) {
            int pivot, next_edge;
            Kerfa::stl_detail::fan_step(v, direction, pivot, next_edge);
            its.indices[size_t(facet)][pivot] = x;
            const stl_neighbors &nb = stl->neighbors[size_t(facet)];
            const int next = nb.facet[next_edge];
            if (next == -1)
                return false;
            if (next == int(start) || next < 0 || uint32_t(next) >= count)
                return true;
            const stl_triangle_vertex_indices &met = its.indices[size_t(next)];
            if (met[0] == x || met[1] == x || met[2] == x)
                return true;
            v = nb.opposite_vertex[next_edge];
            facet = next;
        }
    };

    for (uint32_t i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k) {
            if (its.indices[i][k] != -1)
                continue;
            its.vertices.push_back(stl->facets[i].vertex[k]);
            const int x = int(its.vertices.size()) - 1;
            if (!sweep(i, (k + 2) % 3, false, x))
                sweep(i, (k + 1) % 3, true, x);
        }
    }
    BOOST_LOG_TRIVIAL(info) << "[stage] stl_generate_shared_vertices: done";
}

void stl_repair(stl_file *stl, bool fixall_flag, bool exact_flag, bool tolerance_flag, float tolerance, bool increment_flag,
                float increment, bool nearby_flag, int iterations, bool remove_unconnected_flag, bool fill_holes_flag,
                bool normal_directions_flag, bool normal_values_flag, bool reverse_all_flag, bool verbose_flag)
{
    auto all_connected = [stl]() { return uint32_t(stl->stats.facets_linked_3) >= stl->stats.facet_count; };
    auto say = [verbose_flag](const char *text) {
        if (verbose_flag)
            std::printf("%s\n", text);
    };
    const bool exact = fixall_flag || exact_flag || nearby_flag || remove_unconnected_flag || fill_holes_flag || normal_directions_flag;
    if (exact) {
        say("Checking exact...");
        stl_check_facets_exact(stl);
        stl->stats.facets_open_1 = stl->stats.facets_linked_2 - stl->stats.facets_linked_3;
        stl->stats.facets_open_2 = stl->stats.facets_linked_1 - stl->stats.facets_linked_2;
        stl->stats.facets_open_3 = int32_t(stl->stats.facet_count) - stl->stats.facets_linked_1;
    }
    if (fixall_flag || nearby_flag) {
        if (!tolerance_flag)
            tolerance = stl->stats.min_edge_extent;
        if (!increment_flag)
            increment = stl->stats.bbox_diagonal / 10000.f;
    }
    if (all_connected()) {
        say("All facets connected.  No nearby check necessary.");
    } else {
        for (int i = 1; i <= iterations; ++i) {
            if (all_connected()) {
                say("All facets connected.  No further nearby check necessary.");
                break;
            }
            if (verbose_flag)
                std::printf("Checking nearby. Tolerance= %f Iteration=%d of %d...", double(tolerance), i, iterations);
            const int before = stl->stats.edges_fixed;
            stl_check_facets_nearby(stl, tolerance);
            if (verbose_flag)
                std::printf("  Fixed %d edges.\n", stl->stats.edges_fixed - before);
            tolerance += increment;
        }
    }
    if (fixall_flag || remove_unconnected_flag || fill_holes_flag) {
        if (!all_connected()) {
            say("Removing unconnected facets...");
            stl_remove_unconnected_facets(stl);
        } else
            say("No unconnected need to be removed.");
    }
    if (fixall_flag || fill_holes_flag) {
        if (!all_connected()) {
            say("Filling holes...");
            stl_fill_holes(stl);
        } else
            say("No holes need to be filled.");
    }
    if (reverse_all_flag) {
        say("Reversing all facets...");
        stl_reverse_all_facets(stl);
    }
    if (fixall_flag || normal_directions_flag) {
        say("Checking normal directions...");
        stl_fix_normal_directions(stl);
    }
    if (fixall_flag || normal_values_flag) {
        say("Checking normal values...");
        stl_fix_normal_values(stl);
    }
    say("Calculating volume...");
    stl_calculate_volume(stl);
    if (exact) {
        say("Verifying neighbors...");
        stl_verify_neighbors(stl);
    }
}

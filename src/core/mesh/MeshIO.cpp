// STL writers for indexed meshes and the STL side of TriangleMesh.

#include "core/mesh/TriangleMesh.hpp"
#include "core/mesh/HugePages.hpp"
#include "core/mesh/stl/HashBuckets.hpp"
#include "core/mesh/stl/FloatText.hpp"
#include "core/utils/AtomicFile.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include <boost/log/trivial.hpp>

namespace Kerfa {

namespace {

Vec3f facet_normal(const Vec3f &a, const Vec3f &b, const Vec3f &c)
{
    Vec3f n = (b - a).cross(c - b);
    if (n.squaredNorm() > 0.f)
        n /= n.norm();
    // No negative zeros in the files: -0 + 0 is +0.
    return n + Vec3f::Zero();
}

void append_triple(std::string &out, const Vec3f &v)
{
    detail::append_sci8(out, v.x());
    out += ' ';
    detail::append_sci8(out, v.y());
    out += ' ';
    detail::append_sci8(out, v.z());
    out += '\n';
}

} // namespace

bool its_write_stl_ascii(const char *file, const char *label, const std::vector<Vec3i> &indices, const std::vector<Vec3f> &vertices)
{
    Kerfa::AtomicFile out(file != nullptr ? file : "");
    if (!out.is_open()) {
        BOOST_LOG_TRIVIAL(error) << "its_write_stl_ascii: Couldn't open " << (file ? file : "(null)") << " for writing";
        return false;
    }
    const std::string name = label ? label : "";
    out.write("solid  " + name + "\n");
    std::string text;
    for (const Vec3i &f : indices) {
        const Vec3f &a = vertices[size_t(f[0])], &b = vertices[size_t(f[1])], &c = vertices[size_t(f[2])];
        text = "  facet normal ";
        append_triple(text, facet_normal(a, b, c));
        text += "    outer loop\n";
        for (const Vec3f *v : { &a, &b, &c }) {
            text += "      vertex ";
            append_triple(text, *v);
        }
        text += "    endloop\n  endfacet\n";
        out.write(text);
    }
    out.write("endsolid  " + name + "\n");
    if (!out.commit()) {
        BOOST_LOG_TRIVIAL(error) << "its_write_stl_ascii: Couldn't write " << file << ": " << out.error_message();
        return false;
    }
    return true;
}

bool its_write_stl_binary(const char *file, const char *label, const std::vector<Vec3i> &indices, const std::vector<Vec3f> &vertices)
{
    Kerfa::AtomicFile out(file != nullptr ? file : "");
    if (!out.is_open()) {
        BOOST_LOG_TRIVIAL(error) << "its_write_stl_binary: Couldn't open " << (file ? file : "(null)") << " for writing";
        return false;
    }
    char header[80] = {};
    if (label) {
        const size_t n = std::min<size_t>(std::strlen(label), 80);
        std::memcpy(header, label, n);
    }
    out.write(header, 80);
    const uint32_t count = uint32_t(indices.size());
    const unsigned char raw_count[4] = { uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24) };
    out.write(raw_count, 4);
    // Records are assembled in blocks to keep the number of writes small.
    std::vector<char> block;
    block.reserve(50 * 4096);
    for (const Vec3i &f : indices) {
        stl_facet facet = stl_facet::zero();
        facet.vertex[0] = vertices[size_t(f[0])];
        facet.vertex[1] = vertices[size_t(f[1])];
        facet.vertex[2] = vertices[size_t(f[2])];
        facet.normal = facet_normal(facet.vertex[0], facet.vertex[1], facet.vertex[2]);
        char record[SIZEOF_STL_FACET];
        facet.to_bytes(record);
        block.insert(block.end(), record, record + SIZEOF_STL_FACET);
        if (block.size() >= 50 * 4096) {
            out.write(block.data(), block.size());
            block.clear();
        }
    }
    out.write(block.data(), block.size());
    if (!out.commit()) {
        BOOST_LOG_TRIVIAL(error) << "its_write_stl_binary: Couldn't write " << file << ": " << out.error_message();
        return false;
    }
    return true;
}

namespace {

// Shared vertices of a record without neighbour links: corners at equal
// positions (== on floats, so -0 meets +0) become one vertex, numbered in the
// order of first use and keeping the first corner's value. Corners are
// sorted by a hash of their position in parallel; each hash group is split
// by position, every corner pointing at the first corner of its position.
void weld_corners(const stl_file &stl, indexed_triangle_set &its)
{
    using namespace stl_detail;
    const size_t n_facets = stl.stats.facet_count;
    const size_t n_corners = n_facets * 3;
    auto position = [&stl](size_t c) -> const stl_vertex & { return stl.facets[c / 3].vertex[c % 3]; };
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u == 0x80000000u ? 0u : u;
    };
    auto hash_of = [&](size_t c) {
        const stl_vertex &p = position(c);
        uint64_t h = (uint64_t(bits(p.x())) | (uint64_t(bits(p.y())) << 32)) * 0x9e3779b97f4a7c15ULL;
        h ^= h >> 29;
        h = (h ^ bits(p.z())) * 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 32;
        return h * 0x94d049bb133111ebULL;
    };
    its.indices.clear();
    its.vertices.clear();
    {
        const std::unique_ptr<uint64_t[]> sorted(new uint64_t[n_corners]);
        advise_huge_pages(sorted.get(), n_corners * sizeof(uint64_t));
        sort_places_by_hash(n_corners, hash_of, sorted.get());
        // The first corner of each position is written into the face slots
        // (laid out as one int per corner), in parallel over groups.
        its.indices.reserve(n_facets);
        advise_huge_pages(its.indices);
        its.indices.resize(n_facets);
        int *first = its.indices.front().data();
        const std::vector<size_t> bounds = hash_group_bounds(sorted.get(), n_corners, 0x10000);
        parallel_for(size_t(0), bounds.size() - 1, [&](size_t b) {
            std::vector<uint32_t> seen;
            for (size_t g = bounds[b]; g < bounds[b + 1];) {
                size_t g_end = g + 1;
                while (g_end < bounds[b + 1] && record_hash(sorted[g_end]) == record_hash(sorted[g]))
                    ++g_end;
                // Places ascend within a group: the first corner of a position is met first.
                seen.clear();
                for (size_t i = g; i < g_end; ++i) {
                    const uint32_t c = record_place(sorted[i]);
                    auto it = std::find_if(seen.begin(), seen.end(), [&](uint32_t s) { return position(s) == position(c); });
                    if (it == seen.end()) {
                        seen.push_back(c);
                        first[c] = int(c);
                    } else
                        first[c] = int(*it);
                }
                g = g_end;
            }
        });
    }
    // Numbering in corner order: a first corner takes the next number, any
    // other the number its first corner already took.
    int *slot = its.indices.front().data();
    size_t unique = 0;
    for (size_t c = 0; c < n_corners; ++c)
        unique += size_t(slot[c]) == c;
    its.vertices.reserve(unique);
    advise_huge_pages(its.vertices);
    for (size_t c = 0; c < n_corners; ++c) {
        if (size_t(slot[c]) == c) {
            slot[c] = int(its.vertices.size());
            its.vertices.push_back(position(c));
        } else
            slot[c] = slot[size_t(slot[c])];
    }
}

// Repair (when asked) and shared vertices of a read record; the counters the
// user is told about go to `stats`. Returns false when the record is empty.
// With `owned`, arrays of the record no longer needed are freed on the way.
bool index_stl(stl_file &stl, bool repair, bool owned, indexed_triangle_set &its, TriangleMeshStats &stats)
{
    stats.truncated_file = stl.stats.truncated;
    if (repair && stl.stats.facet_count > 0) {
        BOOST_LOG_TRIVIAL(debug) << "TriangleMesh::repair() started";
        stl_check_facets_exact(&stl);
        stl.stats.facets_open_1 = stl.stats.facets_linked_2 - stl.stats.facets_linked_3;
        stl.stats.facets_open_2 = stl.stats.facets_linked_1 - stl.stats.facets_linked_2;
        stl.stats.facets_open_3 = int32_t(stl.stats.facet_count) - stl.stats.facets_linked_1;
        if (uint32_t(stl.stats.facets_linked_3) < stl.stats.facet_count) {
            float tolerance = stl.stats.min_edge_extent;
            stl_check_facets_nearby(&stl, tolerance);
            if (uint32_t(stl.stats.facets_linked_3) < stl.stats.facet_count) {
                tolerance = stl.stats.min_edge_extent + stl.stats.bbox_diagonal / 10000.f;
                stl_check_facets_nearby(&stl, tolerance);
            }
        }
        if (uint32_t(stl.stats.facets_linked_3) < stl.stats.facet_count)
            stl_remove_unconnected_facets(&stl);
        stl_fix_normal_directions(&stl);
        stl_fix_normal_values(&stl);
        stl_calculate_volume(&stl);
        stl_verify_neighbors(&stl);
        if (stl.stats.facet_count > 0 && stl.stats.degenerate_facets > 0)
            stl_check_facets_exact(&stl);
        BOOST_LOG_TRIVIAL(debug) << "TriangleMesh::repair() finished";

        // The user is told how many errors were repaired: carry the counters over.
        stats.repaired_errors.edges_fixed = stl.stats.edges_fixed;
        stats.repaired_errors.degenerate_facets = stl.stats.degenerate_facets;
        stats.repaired_errors.facets_removed = stl.stats.facets_removed;
        stats.repaired_errors.facets_reversed = stl.stats.facets_reversed;
        stats.repaired_errors.backwards_edges = stl.stats.backwards_edges;
    }

    if (stl.stats.facet_count == 0) {
        its.clear();
        stats.number_of_facets = 0;
        stats.max = stats.min = stats.size = Vec3f::Zero();
        stats.volume = 0.f;
        return false;
    }
    BOOST_LOG_TRIVIAL(info) << "[stage] TriangleMesh::from_stl: before stl_generate_shared_vertices, facets=" << stl.stats.facet_count;
    // Without repair there are no neighbour links to share corners
    // through: weld equal corners instead.
    if (repair || stl.facets.size() != stl.stats.facet_count || uint64_t(stl.stats.facet_count) * 3 >= uint64_t(INT32_MAX)) {
        stl_generate_shared_vertices(&stl, its);
        if (!repair)
            its_merge_vertices(its, true);
    } else {
        if (owned)
            std::vector<stl_neighbors>().swap(stl.neighbors);
        weld_corners(stl, its);
    }
    return true;
}

} // namespace

bool TriangleMesh::ReadSTLFile(const char *path, bool repair, stl_progress_fn progress, int header_length)
{
    const char *shown = path ? path : "(null)";
    BOOST_LOG_TRIVIAL(info) << "[stage] ReadSTLFile: start file=" << shown;
    stl_file stl;
    if (!path || !stl_open(&stl, path, progress, header_length))
        return false;
    if (stl.stats.facet_count == 0)
        BOOST_LOG_TRIVIAL(warning) << "ReadSTLFile: the file " << shown << " holds no facets";
    if (index_stl(stl, repair, true, its, m_stats)) {
        // The facet soup is no longer needed: free it before the statistics
        // build their own tables.
        std::vector<stl_facet>().swap(stl.facets);
        std::vector<stl_neighbors>().swap(stl.neighbors);
        fill_initial_stats();
    }
    BOOST_LOG_TRIVIAL(info) << "[stage] ReadSTLFile: done file=" << shown;
    return true;
}

bool TriangleMesh::from_stl(stl_file &stl, bool repair)
{
    if (index_stl(stl, repair, false, its, m_stats)) {
        BOOST_LOG_TRIVIAL(info) << "[stage] TriangleMesh::from_stl: before fill_initial_stats";
        fill_initial_stats();
        BOOST_LOG_TRIVIAL(info) << "[stage] TriangleMesh::from_stl: done";
    }
    return true;
}

bool TriangleMesh::write_ascii(const char *path) const
{
    return its_write_stl_ascii(path, "", its.indices, its.vertices);
}

bool TriangleMesh::write_binary(const char *path) const
{
    return its_write_stl_binary(path, "", its.indices, its.vertices);
}

bool TriangleMesh::WriteOBJFile(const char *path) const
{
    return its_write_obj(its, path);
}

} // namespace Kerfa

#pragma once
// Our STL library: a triangle mesh kept as a flat list of facets with a
// neighbour table and statistics, and its conversion to and from the plain
// indexed triangle set (IndexedTriangleSet.hpp) the rest of the mesh code
// works on. C-style free functions over a record passed
// by pointer; failures are reported by bool results and log records, never by
// exceptions. The caller that knows what the file is to the user (the model
// loader) turns a false into an exception naming the file (see ZipArchive.hpp
// for the rule shared by the ZIP, STL and PLY readers).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "core/mesh/IndexedTriangleSet.hpp"

// One facet. The first 50 bytes are exactly the facet record of a binary STL
// file (normal, three corners, attribute bytes), so the binary reader and
// writer copy them as one block.
struct stl_facet
{
    stl_normal normal;
    stl_vertex vertex[3];
    char extra[2];

    static stl_facet zero()
    {
        stl_facet f;
        f.normal = stl_normal::Zero();
        for (stl_vertex &v : f.vertex)
            v = stl_vertex::Zero();
        f.extra[0] = f.extra[1] = 0;
        return f;
    }
    // The 50-byte binary record (little-endian host).
    void from_bytes(const char *p)
    {
        std::memcpy(normal.data(), p, 12);
        for (int i = 0; i < 3; ++i)
            std::memcpy(vertex[i].data(), p + 12 + 12 * i, 12);
        extra[0] = p[48];
        extra[1] = p[49];
    }
    void to_bytes(char *p) const
    {
        std::memcpy(p, normal.data(), 12);
        for (int i = 0; i < 3; ++i)
            std::memcpy(p + 12 + 12 * i, vertex[i].data(), 12);
        p[48] = extra[0];
        p[49] = extra[1];
    }

    stl_facet rotated() const
    {
        stl_facet out;
        out.normal = normal;
        out.vertex[0] = vertex[1];
        out.vertex[1] = vertex[2];
        out.vertex[2] = vertex[0];
        out.extra[0] = extra[0];
        out.extra[1] = extra[1];
        return out;
    }
};

static constexpr size_t SIZEOF_STL_FACET = 50;
static_assert(offsetof(stl_facet, normal) == 0, "binary facet layout");
static_assert(offsetof(stl_facet, vertex) == 12, "binary facet layout");
static_assert(offsetof(stl_facet, extra) == 48, "binary facet layout");

enum stl_file_type : int32_t { stl_binary = 0, stl_ascii = 1, stl_in_memory = 2 };

// Neighbour entry of one facet. For edge j (corner j to corner (j + 1) mod 3):
// the facet across it (-1 when open) and that facet's corner not on the edge;
// 3 is added to that corner when both facets run the edge the same way.
struct stl_neighbors
{
    int32_t facet[3] = { -1, -1, -1 };
    int8_t opposite_vertex[3] = { -1, -1, -1 };

    int num_neighbors() const { return (facet[0] != -1) + (facet[1] != -1) + (facet[2] != -1); }
    // Neighbour's edge index that is shared with our edge j.
    int which_vertex_not(int j) const { return opposite_vertex[j] < 3 ? opposite_vertex[j] : opposite_vertex[j] - 3; }
};

struct stl_statistics
{
    std::vector<char> header;   // L + 1 bytes after a read, zero-terminated
    stl_file_type file_type = stl_binary;
    uint32_t facet_count = 0;
    stl_vertex bbox_max = stl_vertex::Zero();
    stl_vertex bbox_min = stl_vertex::Zero();
    stl_vertex bbox_size = stl_vertex::Zero();
    float bbox_diagonal = 0.f;
    float min_edge_extent = 0.f;
    float volume = -1.f;
    int32_t linked_edges = 0;
    int32_t facets_linked_1 = 0;
    int32_t facets_linked_2 = 0;
    int32_t facets_linked_3 = 0;
    int32_t facets_open_1 = 0;
    int32_t facets_open_2 = 0;
    int32_t facets_open_3 = 0;
    int32_t facets_read = 0;
    int32_t edges_fixed = 0;
    int32_t degenerate_facets = 0;
    int32_t facets_removed = 0;
    int32_t facets_added = 0;
    int32_t facets_reversed = 0;
    int32_t backwards_edges = 0;
    int32_t normals_fixed = 0;
    int32_t part_count = 0;
    // The ASCII file ended early: no closing "endsolid" line, or a last facet
    // cut off mid-way (that facet is dropped). The facets before it are kept.
    bool truncated = false;

    void clear() { *this = stl_statistics(); }
};

struct stl_file
{
    std::vector<stl_facet> facets;
    std::vector<stl_neighbors> neighbors;
    stl_statistics stats;

    void clear()
    {
        facets.clear();
        neighbors.clear();
        stats.clear();
    }
    size_t memsize() const { return sizeof(*this) + sizeof(stl_facet) * facets.size() + sizeof(stl_neighbors) * neighbors.size(); }
};

// Progress of the reader: facet index, facet count, cancel flag the callback may
// set, and the two tag values of the last tagged ASCII file.
using stl_progress_fn = std::function<void(int, int, bool &, std::string &, std::string &)>;

// Reading (stl_open resets the record first; false on any failure, logged).
extern bool stl_open(stl_file *stl, const char *path, stl_progress_fn progress_fn = {}, int header_length = 80);
extern void stl_allocate(stl_file *stl);
extern void stl_reallocate(stl_file *stl);
extern void stl_facet_stats(stl_file *stl, stl_facet facet, bool &first);
extern void stl_get_size(stl_file *stl);
extern bool stl_validate(const stl_file *stl);
extern bool stl_validate(const stl_file *stl, const Kerfa::indexed_triangle_set &its);
// The tag of the last tagged ASCII file read (process-wide, guarded inside).
extern std::string stl_tag_value_1();
extern std::string stl_tag_value_2();

// Neighbours and hole filling.
extern void stl_check_facets_exact(stl_file *stl);
extern void stl_check_facets_nearby(stl_file *stl, float tolerance);
extern void stl_remove_unconnected_facets(stl_file *stl);
extern void stl_fill_holes(stl_file *stl);
extern void stl_add_facet(stl_file *stl, const stl_facet *new_facet);
extern void stl_verify_neighbors(stl_file *stl);

// Orientation, normals, volume, shared vertices, the repair driver.
extern bool check_normal_vector(stl_file *stl, int facet_num, bool fix);
extern void reverse_facet(stl_file *stl, int facet_num);
extern void stl_fix_normal_directions(stl_file *stl);
extern void stl_fix_normal_values(stl_file *stl);
extern void stl_reverse_all_facets(stl_file *stl);
extern void stl_calculate_volume(stl_file *stl);
extern float get_area(const stl_facet *facet);
extern void stl_generate_shared_vertices(stl_file *stl, Kerfa::indexed_triangle_set &its);
extern void stl_repair(stl_file *stl, bool fixall_flag, bool exact_flag, bool tolerance_flag, float tolerance,
                       bool increment_flag, float increment, bool nearby_flag, int iterations, bool remove_unconnected_flag,
                       bool fill_holes_flag, bool normal_directions_flag, bool normal_values_flag, bool reverse_all_flag,
                       bool verbose_flag);

// Facet normal by the right-hand rule over corners 0 -> 1 -> 2, unit length, or
// zero for a degenerate facet.
extern stl_normal stl_facet_normal(const stl_facet &facet);

// Diagnostic printers (standard output).
extern void stl_write_vertex(const stl_file *stl, int facet, int vertex);
extern void stl_write_facet(const stl_file *stl, const char *label, int facet);
extern void stl_write_neighbor(const stl_file *stl, int facet);

// Writers. True once the whole file is written; false (logged) when it cannot be
// opened or a write fails, an existing file then staying as it was. Text
// formats always use a decimal point. A null label counts as empty.
extern bool stl_write_ascii(const stl_file *stl, const char *file, const char *label);
// 80-byte header from the label (cut or zero-padded), facet count, 50-byte records.
extern bool stl_write_binary(const stl_file *stl, const char *file, const char *label);
extern bool stl_write_dxf(const stl_file *stl, const char *file, const char *label);
extern bool stl_write_quad_object(const stl_file *stl, const char *file);
// One line per facet: index, then neighbour and opposite-vertex code per edge.
extern bool stl_print_neighbors(const stl_file *stl, const char *file);
extern bool its_write_off(const Kerfa::indexed_triangle_set &its, const char *file);
extern bool its_write_vrml(const Kerfa::indexed_triangle_set &its, const char *file);
// Wavefront OBJ: vertices, then faces with one-based indices.
extern bool its_write_obj(const Kerfa::indexed_triangle_set &its, const char *file);
// Plain-text report of the record's statistics (original and current counts).
extern void stl_stats_out(const stl_file *stl, std::ostream &out, const char *input_file);

// Transforms of a record in place. stl_translate moves the box minimum to
// (x, y, z); the relative form moves by (x, y, z). Neither touches normals or
// the box size. Angles are in degrees; rotations recompute the box and the
// normals. Mirrors negate one axis and keep every facet's orientation.
extern void stl_translate(stl_file *stl, float x, float y, float z);
extern void stl_translate_relative(stl_file *stl, float x, float y, float z);
extern void stl_scale_versor(stl_file *stl, const stl_vertex &versor);
extern void stl_rotate_x(stl_file *stl, float angle);
extern void stl_rotate_y(stl_file *stl, float angle);
extern void stl_rotate_z(stl_file *stl, float angle);
extern void stl_mirror_xy(stl_file *stl);
extern void stl_mirror_yz(stl_file *stl);
extern void stl_mirror_xz(stl_file *stl);
// Every stored normal recomputed from the corners.
extern void calculate_normals(stl_file *stl);
// Rotate every vertex of the set about one axis (degrees); nothing else changes.
extern void its_rotate_x(Kerfa::indexed_triangle_set &its, float angle);
extern void its_rotate_y(Kerfa::indexed_triangle_set &its, float angle);
extern void its_rotate_z(Kerfa::indexed_triangle_set &its, float angle);

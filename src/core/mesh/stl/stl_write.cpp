// Text and binary writers of an STL record and of an indexed triangle set, and
// the plain-text statistics report.
//
// Every file goes through AtomicFile: a failed write or flush (full disk) is
// reported and an existing file is only replaced once the new one is complete.
// The text formats are always written with a decimal point, whatever numeric
// locale the calling thread runs in, so the files read back anywhere.

#include "core/mesh/stl/FloatText.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/mesh/stl/stl.hpp"
#include "core/utils/LocalesUtils.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ostream>

#include <boost/log/trivial.hpp>

namespace {

using Kerfa::AtomicFile;

// printf into a std::string.
__attribute__((format(printf, 2, 3))) void appendf(std::string &out, const char *fmt, ...)
{
    char buf[512];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    if (n < 0)
        return;
    if (size_t(n) < sizeof(buf)) {
        out.append(buf, size_t(n));
        return;
    }
    // Very long labels or huge numbers in "%f".
    std::string big(size_t(n) + 1, '\0');
    va_start(args, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    va_end(args);
    big.resize(size_t(n));
    out += big;
}

// Opens the file and logs "<who>: Couldn't open <path> for writing" on failure.
bool open_or_log(AtomicFile &out, const char *who, const char *path)
{
    if (out.is_open())
        return true;
    BOOST_LOG_TRIVIAL(error) << who << ": Couldn't open " << (path ? path : "(null)") << " for writing";
    return false;
}

bool commit_or_log(AtomicFile &out, const char *who, const char *path)
{
    if (out.commit())
        return true;
    BOOST_LOG_TRIVIAL(error) << who << ": Couldn't write " << path << ": " << out.error_message();
    return false;
}

// Facets the record really holds: never more than the array, whatever the
// statistics say.
size_t facets_to_write(const stl_file *stl)
{
    return std::min<size_t>(stl->stats.facet_count, stl->facets.size());
}

// Text is collected and written in blocks of about this size.
constexpr size_t block_size = 1 << 16;

void flush_block(AtomicFile &out, std::string &text, bool force = false)
{
    if (force || text.size() >= block_size) {
        out.write(text);
        text.clear();
    }
}

} // namespace

bool stl_write_ascii(const stl_file *stl, const char *file, const char *label)
{
    static const char *who = "stl_write_ascii";
    Kerfa::AtomicFile out(file != nullptr ? file : "");
    if (!open_or_log(out, who, file))
        return false;
    Kerfa::CNumericLocalesSetter locale_guard;
    const char *name = label ? label : "";
    std::string text;
    appendf(text, "solid  %s\n", name);
    for (size_t i = 0; i < facets_to_write(stl); ++i) {
        const stl_facet &f = stl->facets[i];
        appendf(text, "  facet normal % .8E % .8E % .8E\n", f.normal(0), f.normal(1), f.normal(2));
        text += "    outer loop\n";
        for (const stl_vertex &v : f.vertex)
            appendf(text, "      vertex % .8E % .8E % .8E\n", v(0), v(1), v(2));
        text += "    endloop\n";
        text += "  endfacet\n";
        flush_block(out, text);
    }
    appendf(text, "endsolid  %s\n", name);
    flush_block(out, text, true);
    return commit_or_log(out, who, file);
}

bool stl_write_binary(const stl_file *stl, const char *file, const char *label)
{
    static const char *who = "stl_write_binary";
    Kerfa::AtomicFile out(file != nullptr ? file : "");
    if (!open_or_log(out, who, file))
        return false;
    // The label fills the 80-byte header from its start; the facet count
    // follows at byte 80 whatever the label's length.
    char header[84] = {};
    if (label)
        std::memcpy(header, label, std::min<size_t>(std::strlen(label), 80));
    const size_t n = facets_to_write(stl);
    const uint32_t count = uint32_t(n);
    header[80] = char(count & 0xff);
    header[81] = char((count >> 8) & 0xff);
    header[82] = char((count >> 16) & 0xff);
    header[83] = char((count >> 24) & 0xff);
    out.write(header, sizeof(header));
    std::vector<char> block;
    block.reserve(SIZEOF_STL_FACET * 4096);
    char record[SIZEOF_STL_FACET];
    for (size_t i = 0; i < n; ++i) {
        stl->facets[i].to_bytes(record);
        block.insert(block.end(), record, record + SIZEOF_STL_FACET);
        if (block.size() >= SIZEOF_STL_FACET * 4096) {
            out.write(block.data(), block.size());
            block.clear();
        }
    }
    out.write(block.data(), block.size());
    return commit_or_log(out, who, file);
}

bool stl_write_dxf(const stl_file *stl, const char *file, const char *label)
{
    static const char *who = "stl_write_dxf";
    Kerfa::AtomicFile out(file != nullptr ? file : "");
    if (!open_or_log(out, who, file))
        return false;
    Kerfa::CNumericLocalesSetter locale_guard;
    std::string text;
    appendf(text, "999\n%s\n", label ? label : "");
    text += "0\nSECTION\n2\nHEADER\n0\nENDSEC\n";
    text += "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n1\n\t0\nLAYER\n2\n0\n70\n0\n62\n7\n6\nCONTINUOUS\n0\nENDTAB\n0\nENDSEC\n";
    text += "0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n";
    text += "0\nSECTION\n2\nENTITIES\n";
    for (size_t i = 0; i < facets_to_write(stl); ++i) {
        const stl_facet &f = stl->facets[i];
        text += "0\n3DFACE\n8\n0\n";
        // A triangle is a 3D face whose fourth corner repeats the third.
        appendf(text, "10\n%f\n20\n%f\n30\n%f\n", f.vertex[0](0), f.vertex[0](1), f.vertex[0](2));
        appendf(text, "11\n%f\n21\n%f\n31\n%f\n", f.vertex[1](0), f.vertex[1](1), f.vertex[1](2));
        appendf(text, "12\n%f\n22\n%f\n32\n%f\n", f.vertex[2](0), f.vertex[2](1), f.vertex[2](2));
        appendf(text, "13\n%f\n23\n%f\n33\n%f\n", f.vertex[2](0), f.vertex[2](1), f.vertex[2](2));
        flush_block(out, text);
    }
    text += "0\nENDSEC\n0\nEOF\n";
    flush_block(out, text, true);
    return commit_or_log(out, who, file);
}

bool stl_write_quad_object(const stl_file *stl, const char *file)
{
    static const char *who = "stl_write_quad_object";
    Kerfa::AtomicFile out(file != nullptr ? file : "");
    if (!open_or_log(out, who, file))
        return false;
    Kerfa::CNumericLocalesSetter locale_guard;
    // One colour for every facet.
    const double r = 0., g = 0., b = 0.;
    std::string text = "CQUAD\n";
    for (size_t i = 0; i < facets_to_write(stl); ++i) {
        const stl_facet &f = stl->facets[i];
        for (int k : { 0, 1, 2, 2 })
            appendf(text, "%f %f %f    %1.1f %1.1f %1.1f 1\n", f.vertex[k](0), f.vertex[k](1), f.vertex[k](2), r, g, b);
        flush_block(out, text);
    }
    flush_block(out, text, true);
    return commit_or_log(out, who, file);
}

bool stl_print_neighbors(const stl_file *stl, const char *file)
{
    static const char *who = "stl_print_neighbors";
    Kerfa::AtomicFile out(file != nullptr ? file : "");
    if (!open_or_log(out, who, file))
        return false;
    const size_t n = std::min(facets_to_write(stl), stl->neighbors.size());
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        const stl_neighbors &nb = stl->neighbors[i];
        appendf(text, "%d, %d,%d, %d,%d, %d,%d\n", int(i), nb.facet[0], int(nb.opposite_vertex[0]), nb.facet[1],
                int(nb.opposite_vertex[1]), nb.facet[2], int(nb.opposite_vertex[2]));
        flush_block(out, text);
    }
    flush_block(out, text, true);
    return commit_or_log(out, who, file);
}

bool its_write_off(const Kerfa::indexed_triangle_set &its, const char *file)
{
    static const char *who = "its_write_off";
    Kerfa::AtomicFile out(file != nullptr ? file : "");
    if (!open_or_log(out, who, file))
        return false;
    Kerfa::CNumericLocalesSetter locale_guard;
    std::string text = "OFF\n";
    appendf(text, "%d %d 0\n", int(its.vertices.size()), int(its.indices.size()));
    for (const stl_vertex &v : its.vertices) {
        appendf(text, "\t%f %f %f\n", v(0), v(1), v(2));
        flush_block(out, text);
    }
    for (const stl_triangle_vertex_indices &f : its.indices) {
        appendf(text, "\t3 %d %d %d\n", f(0), f(1), f(2));
        flush_block(out, text);
    }
    flush_block(out, text, true);
    return commit_or_log(out, who, file);
}

bool its_write_vrml(const Kerfa::indexed_triangle_set &its, const char *file)
{
    static const char *who = "stl_write_vrml";
    Kerfa::AtomicFile out(file != nullptr ? file : "");
    if (!open_or_log(out, who, file))
        return false;
    Kerfa::CNumericLocalesSetter locale_guard;
    std::string text = "#VRML V1.0 ascii\n\n"
                       "Separator {\n"
                       "\tDEF STLShape ShapeHints {\n"
                       "\t\tvertexOrdering COUNTERCLOCKWISE\n"
                       "\t\tfaceType CONVEX\n"
                       "\t\tshapeType SOLID\n"
                       "\t\tcreaseAngle 0.0\n"
                       "\t}\n"
                       "\tDEF STLModel Separator {\n"
                       "\t\tDEF STLColor Material {\n"
                       "\t\t\temissiveColor 0.700000 0.700000 0.000000\n"
                       "\t\t}\n"
                       "\t\tDEF STLVertices Coordinate3 {\n"
                       "\t\t\tpoint [\n";
    // Each list closes with "]" after its last entry; an empty list is closed
    // on a line of its own.
    if (its.vertices.empty())
        text += "\t\t\t]\n";
    for (size_t i = 0; i < its.vertices.size(); ++i) {
        const stl_vertex &v = its.vertices[i];
        appendf(text, i + 1 < its.vertices.size() ? "\t\t\t\t%f %f %f,\n" : "\t\t\t\t%f %f %f]\n", v(0), v(1), v(2));
        flush_block(out, text);
    }
    text += "\t\t}\n"
            "\t\tDEF STLTriangles IndexedFaceSet {\n"
            "\t\t\tcoordIndex [\n";
    if (its.indices.empty())
        text += "\t\t\t]\n";
    for (size_t i = 0; i < its.indices.size(); ++i) {
        const stl_triangle_vertex_indices &f = its.indices[i];
        appendf(text, i + 1 < its.indices.size() ? "\t\t\t\t%d, %d, %d, -1,\n" : "\t\t\t\t%d, %d, %d, -1]\n", f(0), f(1), f(2));
        flush_block(out, text);
    }
    text += "\t\t}\n"
            "\t}\n"
            "}\n";
    flush_block(out, text, true);
    return commit_or_log(out, who, file);
}

void stl_stats_out(const stl_file *stl, std::ostream &out, const char *input_file)
{
    const stl_statistics &s = stl->stats;
    std::string text = "\n================= Results produced by Trimar version unknown ================\n";
    appendf(text, "Input file         : %s\n", input_file ? input_file : "");
    text += s.file_type == stl_binary ? "File type          : Binary STL file\n" : "File type          : ASCII STL file\n";
    // The header buffer is zero-terminated after a read; never read past it.
    const std::string header(s.header.data(), std::find(s.header.begin(), s.header.end(), '\0') - s.header.begin());
    appendf(text, "Header             : %s\n", header.c_str());
    text += "============== Size ==============\n";
    appendf(text, "Min X = % f, Max X = % f\n", s.bbox_min(0), s.bbox_max(0));
    appendf(text, "Min Y = % f, Max Y = % f\n", s.bbox_min(1), s.bbox_max(1));
    appendf(text, "Min Z = % f, Max Z = % f\n", s.bbox_min(2), s.bbox_max(2));
    const int facet_count = int(s.facet_count);
    text += "========= Facet Status ========== Original ============ Final ====\n";
    appendf(text, "Number of facets                 : %5d               %5d\n", s.facets_read, facet_count);
    appendf(text, "Facets with 1 disconnected edge  : %5d               %5d\n", s.facets_open_1, s.facets_linked_2 - s.facets_linked_3);
    appendf(text, "Facets with 2 disconnected edges : %5d               %5d\n", s.facets_open_2, s.facets_linked_1 - s.facets_linked_2);
    appendf(text, "Facets with 3 disconnected edges : %5d               %5d\n", s.facets_open_3, facet_count - s.facets_linked_1);
    appendf(text, "Total disconnected facets        : %5d               %5d\n", s.facets_open_1 + s.facets_open_2 + s.facets_open_3,
            facet_count - s.facets_linked_3);
    text += "=== Processing Statistics ===     ===== Other Statistics =====\n";
    appendf(text, "Number of parts       : %5d        Volume   : %f\n", s.part_count, double(s.volume));
    appendf(text, "Degenerate facets     : %5d\n", s.degenerate_facets);
    appendf(text, "Edges fixed           : %5d\n", s.edges_fixed);
    appendf(text, "Facets removed        : %5d\n", s.facets_removed);
    appendf(text, "Facets added          : %5d\n", s.facets_added);
    appendf(text, "Facets reversed       : %5d\n", s.facets_reversed);
    appendf(text, "Backwards edges       : %5d\n", s.backwards_edges);
    appendf(text, "Normals fixed         : %5d\n", s.normals_fixed);
    out << text;
}

// Reading ASCII and binary STL files into an stl_file record.

#include "core/mesh/stl/stl.hpp"

#include "core/mesh/HugePages.hpp"
#include "core/utils/NumberParse.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <boost/log/trivial.hpp>

static_assert(std::endian::native == std::endian::little, "the binary STL reader copies little-endian records as they are");

namespace {

// The tag of the last tagged ASCII file read, shared by all readers.
std::mutex g_tag_mutex;
std::string g_tag_value_1;
std::string g_tag_value_2;

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

inline bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A cursor over an in-memory text that scans the way the C scanf family does:
// white space in a pattern skips any white space, literals are matched char by
// char (consuming the matched prefix), %s reads a bounded word, %f a number.
class TextCursor
{
public:
    TextCursor(const char *begin, const char *end) : m_p(begin), m_end(end) {}

    bool at_end() const { return m_p >= m_end; }
    const char *pos() const { return m_p; }

    void skip_ws()
    {
        while (m_p < m_end && is_space(*m_p))
            ++m_p;
    }
    bool literal(const char *text)
    {
        for (; *text; ++text) {
            if (m_p >= m_end || *m_p != *text)
                return false;
            ++m_p;
        }
        return true;
    }
    // %s: skips white space, then reads one word (at most max_len characters).
    bool word(std::string &out, size_t max_len = std::string::npos)
    {
        skip_ws();
        out.clear();
        while (m_p < m_end && !is_space(*m_p) && out.size() < max_len)
            out.push_back(*m_p++);
        return !out.empty();
    }
    bool starts_with(std::string_view text) const
    {
        return size_t(m_end - m_p) >= text.size() && std::string_view(m_p, text.size()) == text;
    }
    // Moves past the next line feed (or to the end).
    void skip_line()
    {
        while (m_p < m_end && *m_p++ != '\n')
            ;
    }
    // %f: skips white space, then reads one number (sign, digits, exponent, inf, nan).
    bool number(float &out)
    {
        skip_ws();
        const size_t n = Kerfa::parse_number(std::string_view(m_p, size_t(m_end - m_p)), out, Kerfa::NumberSyntax{ false, true });
        if (n == 0)
            return false;
        m_p += n;
        return true;
    }
    // One line, line feed included, of any length.
    std::string_view get_line()
    {
        const char *start = m_p;
        skip_line();
        return std::string_view(start, size_t(m_p - start));
    }

private:
    const char *m_p;
    const char *m_end;
};

bool float_from_word(const std::string &word, float &out)
{
    TextCursor c(word.data(), word.data() + word.size());
    return c.number(out);
}

// The line begins with the keyword, followed by a blank, a line end or the
// end of the text (a file cut right after the keyword still has it whole).
bool begins_with_keyword(std::string_view line, std::string_view keyword)
{
    if (line.size() < keyword.size() || line.substr(0, keyword.size()) != keyword)
        return false;
    if (line.size() == keyword.size())
        return true;
    const char c = line[keyword.size()];
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

enum class FacetRead { Ok, Cut, Bad };

// The next line must begin with the keyword; a line that the end of the text
// cuts inside the keyword is a cut, not a wrong word.
FacetRead closing_keyword(TextCursor &in, std::string_view keyword)
{
    in.skip_ws();
    const std::string_view line = in.get_line();
    if (begins_with_keyword(line, keyword))
        return FacetRead::Ok;
    if (in.at_end() && (line.empty() || (line.back() != '\n' && keyword.substr(0, line.size()) == line)))
        return FacetRead::Cut;
    return FacetRead::Bad;
}

// One facet of an ASCII file. Cut when the text ends inside the facet, Bad on
// a syntax error before the end.
FacetRead read_ascii_facet(TextCursor &in, stl_facet &facet)
{
    auto fail = [&in] { return in.at_end() ? FacetRead::Cut : FacetRead::Bad; };
    std::string normal_words[3];
    in.skip_ws();
    if (!in.literal("facet"))
        return fail();
    in.skip_ws();
    if (!in.literal("normal"))
        return fail();
    for (std::string &w : normal_words)
        if (!in.word(w))
            return fail();
    in.skip_ws();
    // A missing "outer loop" line is tolerated.
    if (in.literal("outer")) {
        in.skip_ws();
        in.literal("loop");
    }
    for (int v = 0; v < 3; ++v) {
        in.skip_ws();
        if (!in.literal("vertex"))
            return fail();
        for (int k = 0; k < 3; ++k)
            if (!in.number(facet.vertex[v][k]))
                return fail();
    }
    for (std::string_view keyword : { "endloop", "endfacet" })
        if (const FacetRead r = closing_keyword(in, keyword); r != FacetRead::Ok)
            return r;
    for (int k = 0; k < 3; ++k)
        if (!float_from_word(normal_words[k], facet.normal[k])) {
            facet.normal = stl_normal::Zero();
            break;
        }
    return FacetRead::Ok;
}

// Sets the process-wide tags from the first line of an ASCII file.
void read_ascii_tags(const std::string &text)
{
    try {
        TextCursor in(text.data(), text.data() + text.size());
        in.skip_ws();
        if (!in.literal("solid"))
            return;
        in.skip_ws();
        std::string_view rest(in.pos(), size_t(text.data() + text.size() - in.pos()));
        const size_t eol = rest.find('\n');
        std::string name(rest.substr(0, std::min<size_t>(eol == std::string_view::npos ? rest.size() : eol, 2047)));
        if (name.empty())
            return;
        std::lock_guard<std::mutex> lock(g_tag_mutex);
        const size_t zk = name.find("ZK");
        if (zk == std::string::npos) {
            g_tag_value_1.clear();
            g_tag_value_2.clear();
            return;
        }
        // The words start three characters after "ZK"; never past the name.
        const size_t start = std::min(zk + 3, name.size());
        TextCursor words(name.data() + start, name.data() + name.size());
        std::string w[3];
        int found = 0;
        while (found < 3 && words.word(w[found], 255))
            ++found;
        if (found < 3) {
            g_tag_value_1.clear();
            g_tag_value_2.clear();
        } else if (w[0] == "1.0") {
            g_tag_value_1 = w[1];
            g_tag_value_2 = w[2];
        }
    } catch (...) {
        // Tags are a convenience: never fail a read over them.
    }
}

bool facet_has_bad_coordinate(const stl_facet &facet)
{
    // NaN and infinite corners alike: an infinite corner would poison the box,
    // the volume and the slicing of the whole mesh.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(facet.vertex[i][k]))
                return true;
    return false;
}

inline float edge_extent(const stl_vertex &a, const stl_vertex &b)
{
    return (a - b).cwiseAbs().maxCoeff();
}

} // namespace

std::string stl_tag_value_1()
{
    std::lock_guard<std::mutex> lock(g_tag_mutex);
    return g_tag_value_1;
}

std::string stl_tag_value_2()
{
    std::lock_guard<std::mutex> lock(g_tag_mutex);
    return g_tag_value_2;
}

stl_normal stl_facet_normal(const stl_facet &facet)
{
    const stl_normal n = (facet.vertex[1] - facet.vertex[0]).cross(facet.vertex[2] - facet.vertex[0]);
    const double length = std::sqrt(double(n.x()) * double(n.x()) + double(n.y()) * double(n.y()) + double(n.z()) * double(n.z()));
    if (length < 1e-12)
        return stl_normal::Zero();
    return n * float(1. / length);
}

void stl_facet_stats(stl_file *stl, stl_facet facet, bool &first)
{
    if (first) {
        stl->stats.bbox_min = stl->stats.bbox_max = facet.vertex[0];
        stl->stats.min_edge_extent = edge_extent(facet.vertex[0], facet.vertex[1]);
        first = false;
    }
    for (int i = 0; i < 3; ++i) {
        stl->stats.bbox_min = stl->stats.bbox_min.cwiseMin(facet.vertex[i]);
        stl->stats.bbox_max = stl->stats.bbox_max.cwiseMax(facet.vertex[i]);
    }
}

void stl_get_size(stl_file *stl)
{
    if (stl->facets.empty())
        return;
    stl->stats.bbox_min = stl->stats.bbox_max = stl->facets.front().vertex[0];
    for (const stl_facet &f : stl->facets)
        for (int i = 0; i < 3; ++i) {
            stl->stats.bbox_min = stl->stats.bbox_min.cwiseMin(f.vertex[i]);
            stl->stats.bbox_max = stl->stats.bbox_max.cwiseMax(f.vertex[i]);
        }
    stl->stats.bbox_size = stl->stats.bbox_max - stl->stats.bbox_min;
    stl->stats.bbox_diagonal = stl->stats.bbox_size.norm();
}

void stl_allocate(stl_file *stl)
{
    stl_facet zero = stl_facet::zero();
    stl->facets.assign(stl->stats.facet_count, zero);
    stl->neighbors.assign(stl->stats.facet_count, stl_neighbors());
}

void stl_reallocate(stl_file *stl)
{
    stl_facet zero = stl_facet::zero();
    stl->facets.resize(stl->stats.facet_count, zero);
    stl->neighbors.resize(stl->stats.facet_count, stl_neighbors());
}

bool stl_validate(const stl_file *)
{
    return true;
}

bool stl_validate(const stl_file *, const Kerfa::indexed_triangle_set &)
{
    return true;
}

namespace {

// Calls the progress callback where it is due; true when it asks to cancel.
bool report_progress(const stl_progress_fn &progress_fn, uint32_t i, uint32_t count)
{
    if (!progress_fn || i >= count || i % (count / 5 + 1) != 0)
        return false;
    bool cancel = false;
    std::string t1 = stl_tag_value_1(), t2 = stl_tag_value_2();
    progress_fn(int(i), int(count), cancel, t1, t2);
    return cancel;
}

// Stores a read facet at its slot; a facet with a non-finite corner stays all
// zero (repair removes it as degenerate) and stays out of the box.
void store_facet(stl_file *stl, uint32_t i, const stl_facet &facet, bool &first)
{
    if (facet_has_bad_coordinate(facet))
        return;
    stl->facets[i] = facet;
    stl_facet_stats(stl, facet, first);
}

// Facets of an ASCII file, read until the text ends. The line count only
// estimates the facet count for progress; the facets read decide the result.
bool read_ascii_facets(stl_file *stl, const std::string &text, const char *path, const stl_progress_fn &progress_fn)
{
    uint64_t lines = 1;
    for (TextCursor counter(text.data(), text.data() + text.size()); !counter.at_end();) {
        const std::string_view line = counter.get_line();
        if (line.size() >= 5 && line.substr(0, 5) != "solid" && line.substr(0, 8) != "endsolid")
            ++lines;
    }
    const uint32_t expected = uint32_t(std::min<uint64_t>(lines / 7, INT32_MAX));
    stl->facets.reserve(expected);
    Kerfa::advise_huge_pages(stl->facets);

    TextCursor in(text.data(), text.data() + text.size());
    bool first = true;
    bool closed = false;   // the last thing read was an "endsolid" line
    FacetRead last = FacetRead::Ok;
    for (uint32_t i = 0;;) {
        in.skip_ws();
        if (in.at_end())
            break;
        if (in.starts_with("endsolid")) {
            in.skip_line();
            closed = true;
            in.skip_ws();
            // Only another solid (or its facets) may follow; other trailing text is ignored.
            if (!in.starts_with("solid") && !in.starts_with("facet"))
                break;
            continue;
        }
        if (in.starts_with("solid")) {
            in.skip_line();
            closed = false;
            continue;
        }
        closed = false;
        if (report_progress(progress_fn, i, expected))
            return false;
        stl_facet facet = stl_facet::zero();
        last = read_ascii_facet(in, facet);
        if (last == FacetRead::Bad) {
            BOOST_LOG_TRIVIAL(error) << "Something is syntactically very wrong with this ASCII STL! " << path << " (facet " << i + 1 << ")";
            return false;
        }
        if (last == FacetRead::Cut)
            break;
        if (i == uint32_t(INT32_MAX)) {
            BOOST_LOG_TRIVIAL(error) << "stl_open: the file " << path << " holds too many facets.";
            return false;
        }
        stl->facets.push_back(stl_facet::zero());
        store_facet(stl, i, facet, first);
        ++i;
    }
    stl->stats.facet_count = uint32_t(stl->facets.size());
    stl->stats.facets_read = int32_t(stl->facets.size());
    stl->neighbors.reserve(stl->facets.size());
    Kerfa::advise_huge_pages(stl->neighbors);
    stl->neighbors.assign(stl->facets.size(), stl_neighbors());

    // A cut file keeps what was read, but the user must learn that it is incomplete.
    if (last == FacetRead::Cut) {
        stl->stats.truncated = true;
        BOOST_LOG_TRIVIAL(warning) << "stl_open: the ASCII STL file " << path << " ends inside facet " << stl->facets.size() + 1
                                   << "; that facet is dropped and the " << stl->facets.size() << " facets before it are kept. The file may be truncated.";
    } else if (!closed) {
        stl->stats.truncated = true;
        BOOST_LOG_TRIVIAL(warning) << "stl_open: the ASCII STL file " << path << " has no closing \"endsolid\" line after its "
                                   << stl->facets.size() << " facets. The file may be truncated.";
    }
    return true;
}

// Facets of a binary file, read in large blocks straight into place; the
// facet array is only reserved, never filled with zeros first.
bool read_binary_facets(stl_file *stl, std::FILE *fp, const char *path, const stl_progress_fn &progress_fn)
{
    const uint32_t count = stl->stats.facet_count;
    constexpr uint32_t BLOCK = 0x4000;
    std::vector<char> buffer(size_t(BLOCK) * SIZEOF_STL_FACET);
    stl->facets.clear();
    stl->facets.reserve(count);
    Kerfa::advise_huge_pages(stl->facets);
    bool first = true;
    for (uint32_t start = 0; start < count; start += BLOCK) {
        const uint32_t n = std::min(BLOCK, count - start);
        const size_t got = std::fread(buffer.data(), SIZEOF_STL_FACET, n, fp);
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t i = start + k;
            if (report_progress(progress_fn, i, count))
                return false;
            if (k >= got) {
                BOOST_LOG_TRIVIAL(error) << "stl_open: unexpected end of file " << path << " at facet " << i;
                return false;
            }
            stl_facet facet;
            facet.from_bytes(buffer.data() + size_t(k) * SIZEOF_STL_FACET);
            if (facet_has_bad_coordinate(facet)) {
                stl->facets.push_back(stl_facet::zero());
            } else {
                stl->facets.push_back(facet);
                stl_facet_stats(stl, facet, first);
            }
        }
    }
    stl->neighbors.reserve(count);
    Kerfa::advise_huge_pages(stl->neighbors);
    stl->neighbors.assign(count, stl_neighbors());
    return true;
}

} // namespace

bool stl_open(stl_file *stl, const char *path, stl_progress_fn progress_fn, int header_length)
{
    const size_t L = size_t(header_length > 80 ? header_length : 80);
    stl->clear();
    stl->stats.header.assign(L + 1, 0);
    if (path == nullptr) {
        BOOST_LOG_TRIVIAL(error) << "stl_open_count_facets: Couldn't open (null) for reading";
        return false;
    }

    FilePtr fp(std::fopen(path, "rb"));
    if (!fp) {
        BOOST_LOG_TRIVIAL(error) << "stl_open_count_facets: Couldn't open " << path << " for reading";
        return false;
    }
    if (fseeko(fp.get(), 0, SEEK_END) != 0) {
        BOOST_LOG_TRIVIAL(error) << "stl_open_count_facets: Couldn't open " << path << " for reading";
        return false;
    }
    const off_t file_size_signed = ftello(fp.get());
    if (file_size_signed < 0) {
        BOOST_LOG_TRIVIAL(error) << "stl_open_count_facets: Couldn't open " << path << " for reading";
        return false;
    }
    const uint64_t file_size = uint64_t(file_size_signed);

    // A file of at least the probe's size whose length is exactly the header,
    // the count and that many facets is binary, whatever its bytes: a part
    // with zero normals and coordinates like 10 or 0.5 has no byte of 128 or
    // more near the start.
    bool sized_binary = false;
    if (file_size >= L + 4 + 4 * SIZEOF_STL_FACET) {
        unsigned char raw[4];
        if (fseeko(fp.get(), off_t(L), SEEK_SET) == 0 && std::fread(raw, 1, 4, fp.get()) == 4) {
            const uint64_t declared = uint64_t(raw[0]) | (uint64_t(raw[1]) << 8) | (uint64_t(raw[2]) << 16) | (uint64_t(raw[3]) << 24);
            sized_binary = declared > 0 && L + 4 + declared * SIZEOF_STL_FACET == file_size;
        }
    }
    unsigned char probe[128];
    bool binary = sized_binary;
    if (!binary) {
        if (fseeko(fp.get(), off_t(L + 4), SEEK_SET) != 0 || std::fread(probe, 1, sizeof(probe), fp.get()) != sizeof(probe)) {
            BOOST_LOG_TRIVIAL(error) << "stl_open_count_facets: The input is an empty file: " << path;
            return false;
        }
        for (unsigned char c : probe)
            if (c >= 128) {
                binary = true;
                break;
            }
    }
    stl->stats.file_type = binary ? stl_binary : stl_ascii;
    std::rewind(fp.get());

    if (!binary) {
        std::string text(size_t(file_size), '\0');
        if (file_size > 0 && std::fread(text.data(), 1, text.size(), fp.get()) != text.size()) {
            BOOST_LOG_TRIVIAL(error) << "stl_open_count_facets: Couldn't open " << path << " for reading";
            return false;
        }
        fp.reset();
        const size_t eol = text.find('\n');
        const size_t n = std::min(eol == std::string::npos ? text.size() : eol, L);
        std::memcpy(stl->stats.header.data(), text.data(), n);
        read_ascii_tags(text);
        if (!read_ascii_facets(stl, text, path, progress_fn))
            return false;
    } else {
        if (file_size < 284 || (file_size - L - 4) % SIZEOF_STL_FACET != 0) {
            BOOST_LOG_TRIVIAL(error) << "stl_open_count_facets: The file " << path << " has the wrong size.";
            return false;
        }
        const uint64_t count = (file_size - L - 4) / SIZEOF_STL_FACET;
        if (count > uint64_t(INT32_MAX)) {
            BOOST_LOG_TRIVIAL(error) << "stl_open_count_facets: The file " << path << " has the wrong size.";
            return false;
        }
        if (std::fread(stl->stats.header.data(), 1, L, fp.get()) != L) {
            BOOST_LOG_TRIVIAL(error) << "stl_open_count_facets: The input is an empty file: " << path;
            return false;
        }
        unsigned char raw[4];
        const bool got_count = std::fread(raw, 1, 4, fp.get()) == 4;
        const uint32_t header_count = uint32_t(raw[0]) | (uint32_t(raw[1]) << 8) | (uint32_t(raw[2]) << 16) | (uint32_t(raw[3]) << 24);
        if (!got_count || header_count != uint32_t(count))
            BOOST_LOG_TRIVIAL(info) << "stl_open_count_facets: Warning: File size doesn't match number of facets in the header: " << path;

        stl->stats.facet_count = uint32_t(count);
        stl->stats.facets_read = int32_t(count);
        {
            std::lock_guard<std::mutex> lock(g_tag_mutex);
            g_tag_value_1.clear();
            g_tag_value_2.clear();
        }
        if (fseeko(fp.get(), off_t(L + 4), SEEK_SET) != 0 || !read_binary_facets(stl, fp.get(), path, progress_fn))
            return false;
    }
    stl->stats.bbox_size = stl->stats.bbox_max - stl->stats.bbox_min;
    stl->stats.bbox_diagonal = stl->stats.bbox_size.norm();
    return true;
}

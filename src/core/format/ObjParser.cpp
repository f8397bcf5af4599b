#include "ObjParser.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

#include <boost/log/trivial.hpp>

#include "core/utils/LocalesUtils.hpp"

namespace ObjParser {

namespace {

constexpr size_t block_size = 65536;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_blank_or_end(char c) { return c == 0 || is_blank(c); }

const char *skip_blanks(const char *p)
{
    while (is_blank(*p))
        ++p;
    return p;
}

bool only_blanks(const char *p) { return *skip_blanks(p) == 0; }

// A number after optional blanks (an empty remainder reads as 0); p moves past
// it, or stays on the first character that is no number.
float read_float(const char *&p)
{
    p = skip_blanks(p);
    char *end = nullptr;
    const double v = std::strtod(p, &end);
    p = end;
    return float(v);
}

// An integer at p, or false when it does not fit 32 bits.
bool read_int(const char *&p, long long &out)
{
    char *end = nullptr;
    out = std::strtoll(p, &end, 10);
    p = end;
    return out >= INT_MIN && out <= INT_MAX;
}

// 1-based, 0 absent, negative counted back from the latest of `count`.
int32_t resolve_index(long long i, size_t count)
{
    if (i > 0)
        return int32_t(i - 1);
    if (i == 0)
        return -1;
    const long long r = (long long)count + i;
    // Before the first entry: kept negative (below -1) so the importer refuses it.
    return r < 0 ? INT_MIN : int32_t(r);
}

void parse_vertex(const char *p, ObjData &data)
{
    float v[7] = { 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f };
    v[0] = read_float(p);
    if (!is_blank(*p))
        return;
    v[1] = read_float(p);
    if (!is_blank(*p))
        return;
    v[2] = read_float(p);
    if (!is_blank_or_end(*p))
        return;
    if (!only_blanks(p)) {
        data.has_colors = true;
        for (int i = 3; i < 6; ++i) {
            v[i] = read_float(p);
            if (!is_blank_or_end(*p))
                return;
        }
        if (only_blanks(p)) {
            v[6] = 1.f;
        } else {
            v[6] = read_float(p);
            if (!is_blank_or_end(*p))
                return;
        }
    }
    data.positions.insert(data.positions.end(), v, v + 7);
}

void parse_uv(const char *p, ObjData &data)
{
    const float u = read_float(p);
    if (!is_blank(*p))
        return;
    float v = 0.f;
    if (!only_blanks(p)) {
        v = read_float(p);
        if (!is_blank_or_end(*p) || !only_blanks(p))
            return;
    }
    data.uv_values.push_back(u);
    data.uv_values.push_back(v);
}

void parse_normal(const char *p, ObjData &data)
{
    float n[3];
    for (int i = 0; i < 3; ++i) {
        n[i] = read_float(p);
        if (i < 2 ? !is_blank(*p) : !is_blank_or_end(*p))
            return;
    }
    if (!only_blanks(p))
        return;
    data.normal_values.insert(data.normal_values.end(), n, n + 3);
}

void parse_param(const char *p, ObjData &data)
{
    float w[3] = { 0.f, 0.f, 0.f };
    for (int i = 0; i < 2; ++i) {
        w[i] = read_float(p);
        if (!is_blank_or_end(*p))
            return;
    }
    if (!only_blanks(p)) {
        w[2] = read_float(p);
        if (!is_blank_or_end(*p) || !only_blanks(p))
            return;
    }
    data.param_values.insert(data.param_values.end(), w, w + 3);
}

void close_face(ObjData &data)
{
    if (!data.material_uses.empty()) {
        ObjUseMtl &use = data.material_uses.back();
        use.end_corner = int32_t(data.face_corners.size());
        size_t n = 0;
        for (auto it = data.face_corners.rbegin(); it != data.face_corners.rend() && !it->is_end_marker(); ++it)
            ++n;
        if (n == 3)
            use.last_triangle += 1;
        else if (n == 4)
            use.last_triangle += 2;
    }
    data.face_corners.push_back(ObjVertex{});
}

void parse_face(const char *p, ObjData &data)
{
    p = skip_blanks(p);
    if (*p == 0)
        return;
    for (;;) {
        ObjVertex corner;
        long long i = 0;
        if (!read_int(p, i))
            return;
        corner.position_index = resolve_index(i, data.positions.size() / 7);
        if (*p == '/') {
            ++p;
            if (*p != '/') {
                if (!read_int(p, i))
                    return;
                corner.uv_index = resolve_index(i, data.uv_values.size() / 2);
            }
            if (*p == '/') {
                ++p;
                if (!read_int(p, i))
                    return;
                corner.normal_index = resolve_index(i, data.normal_values.size() / 3);
                if (!is_blank_or_end(*p))
                    return;
            } else if (!is_blank_or_end(*p)) {
                return;
            }
        } else if (!is_blank_or_end(*p)) {
            return;
        }
        data.face_corners.push_back(corner);
        p = skip_blanks(p);
        if (*p == 0) {
            close_face(data);
            return;
        }
    }
}

void parse_smoothing(const char *p, ObjData &data)
{
    if (!is_blank(*p))
        return;
    long long id = 0;
    if (!read_int(p, id) || !is_blank_or_end(*p) || !only_blanks(p))
        return;
    data.smoothing_marks.push_back({ int32_t(data.face_corners.size()), int32_t(id) });
}

void parse_object(const char *p, ObjData &data)
{
    p = skip_blanks(p);
    const char *end = p;
    while (!is_blank_or_end(*end))
        ++end;
    if (!only_blanks(end))
        return;
    data.object_marks.push_back({ int32_t(data.face_corners.size()), std::string(p, end) });
}

void parse_usemtl(const char *p, ObjData &data)
{
    const int32_t corners = int32_t(data.face_corners.size());
    ObjUseMtl use;
    use.first_corner = corners;
    if (!data.material_uses.empty()) {
        data.material_uses.back().end_corner = corners;
        use.first_triangle = data.material_uses.back().last_triangle + 1;
    }
    use.last_triangle = use.first_triangle - 1;
    use.material_name = skip_blanks(p);
    data.material_uses.push_back(std::move(use));
}

void obj_parseline(const char *line, ObjData &data)
{
    switch (*line) {
    case 0:
    case '#': return;
    case 'v':
        if (is_blank(line[1]))
            parse_vertex(line + 1, data);
        else if (line[1] == 't' && is_blank(line[2]))
            parse_uv(line + 2, data);
        else if (line[1] == 'n' && is_blank(line[2]))
            parse_normal(line + 2, data);
        else if (line[1] == 'p' && is_blank(line[2]))
            parse_param(line + 2, data);
        return;
    case 'f': parse_face(line + 1, data); return;
    case 'g': data.group_marks.push_back({ int32_t(data.face_corners.size()), std::string(line + 1) }); return;
    case 'o': parse_object(line + 1, data); return;
    case 's': parse_smoothing(line + 1, data); return;
    case 'm':
        if (std::strncmp(line, "mtllib", 6) == 0)
            data.material_libraries.emplace_back(skip_blanks(line + 6));
        return;
    case 'u':
        if (std::strncmp(line, "usemtl", 6) == 0)
            parse_usemtl(line + 6, data);
        return;
    default: BOOST_LOG_TRIVIAL(error) << "ObjParser: Unknown command: " << *line;
    }
}

// Three numbers, the first two followed by a blank, the third by a blank or
// the end.
bool read_rgb(const char *p, float out[3])
{
    float v[3];
    p = skip_blanks(p);
    for (int i = 0; i < 3; ++i) {
        v[i] = read_float(p);
        if (i < 2 ? !is_blank(*p) : !is_blank_or_end(*p))
            return false;
    }
    std::copy(v, v + 3, out);
    return true;
}

float read_single(const char *p)
{
    p = skip_blanks(p);
    return read_float(p);
}

void mtl_parseline(const char *line, MtlData &data, std::string &current)
{
    if (std::strchr("KNTdimn", *line) == nullptr || *line == 0)
        return;
    if (std::strncmp(line, "newmtl", 6) == 0) {
        current = skip_blanks(line + 6);
        data.materials[current] = std::make_shared<ObjNewMtl>();
        return;
    }
    auto it = data.materials.find(current);
    if (it == data.materials.end())
        return;
    ObjNewMtl &m = *it->second;
    switch (line[0]) {
    case 'K':
        switch (line[1]) {
        case 'a': read_rgb(line + 2, m.ambient); break;
        case 'd': read_rgb(line + 2, m.diffuse); break;
        case 's': read_rgb(line + 2, m.specular); break;
        case 'e': read_rgb(line + 2, m.emissive); break;
        default: break;
        }
        break;
    case 'T':
        if (line[1] == 'f')
            read_rgb(line + 2, m.transmission_filter);
        else if (line[1] == 'r')
            m.transparency = read_single(line + 2);
        break;
    case 'N':
        if (line[1] == 's')
            m.shininess = read_single(line + 2);
        else if (line[1] == 'i')
            m.optical_density = read_single(line + 2);
        break;
    case 'd': m.dissolve = read_single(line + 1); break;
    case 'i':
        if (std::strncmp(line, "illum", 5) == 0)
            m.illumination = read_single(line + 5);
        break;
    case 'm':
        if (std::strncmp(line, "map_Kd", 6) == 0)
            m.diffuse_map = skip_blanks(line + 6);
        break;
    default: break;
    }
}

// Cuts the stream into lines in one fixed buffer and hands each line, blanks
// at its start skipped, to `parse_line`. False on a line over one block or
// when memory runs out; the last line needs no line end.
template<typename ParseLine> bool read_lines(std::istream &in, const char *who, ParseLine &&parse_line)
{
    const Kerfa::CNumericLocalesSetter locale_guard;
    try {
        // Two blocks and a terminator for a tail at the very end.
        std::vector<char> buffer(2 * block_size + 1);
        size_t tail = 0;
        for (;;) {
            in.read(buffer.data() + tail, std::streamsize(block_size));
            const size_t got = size_t(in.gcount());
            const size_t end = tail + got;
            if (got == 0) {
                if (tail > 0) {
                    buffer[tail] = 0;
                    parse_line(skip_blanks(buffer.data()));
                }
                return true;
            }
            size_t line_start = 0;
            for (size_t i = 0; i < end; ++i)
                if (buffer[i] == '\n' || buffer[i] == '\r') {
                    if (i - line_start > block_size) {
                        BOOST_LOG_TRIVIAL(error) << who << ": Excessive line length";
                        return false;
                    }
                    buffer[i] = 0;
                    parse_line(skip_blanks(buffer.data() + line_start));
                    line_start = i + 1;
                }
            tail = end - line_start;
            if (tail > block_size) {
                BOOST_LOG_TRIVIAL(error) << who << ": Excessive line length";
                return false;
            }
            std::memmove(buffer.data(), buffer.data() + line_start, tail);
        }
    } catch (const std::bad_alloc &) {
        // A partial record is no success: the caller would show half a model.
        BOOST_LOG_TRIVIAL(error) << who << ": Out of memory";
        return false;
    }
}

// ---- binary cache ----------------------------------------------------------------

static_assert(std::endian::native == std::endian::little, "the cache layout is written as stored in memory");

void put_u64(std::ostream &out, uint64_t v) { out.write(reinterpret_cast<const char *>(&v), sizeof v); }

template<typename T> void put_vector(std::ostream &out, const std::vector<T> &v)
{
    put_u64(out, v.size());
    out.write(reinterpret_cast<const char *>(v.data()), std::streamsize(v.size() * sizeof(T)));
}

void put_strings(std::ostream &out, const std::vector<std::string> &v)
{
    put_u64(out, v.size());
    for (const std::string &s : v) {
        put_u64(out, s.size());
        out.write(s.data(), std::streamsize(s.size()));
    }
}

template<typename T> void put_name_index(std::ostream &out, const std::vector<T> &v, std::string T::*name)
{
    put_u64(out, v.size());
    for (const T &r : v) {
        out.write(reinterpret_cast<const char *>(&r.first_corner), sizeof r.first_corner);
        put_u64(out, (r.*name).size());
        out.write((r.*name).data(), std::streamsize((r.*name).size()));
    }
}

bool get_bytes(std::istream &in, void *dst, size_t n)
{
    in.read(static_cast<char *>(dst), std::streamsize(n));
    return size_t(in.gcount()) == n;
}

bool get_u64(std::istream &in, uint64_t &v) { return get_bytes(in, &v, sizeof v); }


// Counts come from the file: grow in bounded steps so a forged count fails at
// the short read instead of allocating first.
template<typename T> bool get_vector(std::istream &in, std::vector<T> &v)
{
    v.clear();
    uint64_t n = 0;
    if (!get_u64(in, n))
        return false;
    constexpr uint64_t step = (1u << 20) / sizeof(T) + 1;
    while (n > 0) {
        const size_t k = size_t(std::min(n, step));
        const size_t at = v.size();
        v.resize(at + k);
        if (!get_bytes(in, v.data() + at, k * sizeof(T))) {
            v.resize(at);
            return false;
        }
        n -= k;
    }
    return true;
}

bool get_string(std::istream &in, std::string &s)
{
    uint64_t n = 0;
    if (!get_u64(in, n))
        return false;
    s.clear();
    constexpr uint64_t step = 1u << 20;
    while (n > 0) {
        const size_t k = size_t(std::min(n, step));
        const size_t at = s.size();
        s.resize(at + k);
        if (!get_bytes(in, s.data() + at, k))
            return false;
        n -= k;
    }
    return true;
}

bool get_strings(std::istream &in, std::vector<std::string> &v)
{
    v.clear();
    uint64_t n = 0;
    if (!get_u64(in, n))
        return false;
    for (uint64_t i = 0; i < n; ++i) {
        std::string s;
        if (!get_string(in, s))
            return false;
        v.push_back(std::move(s));
    }
    return true;
}

template<typename T> bool get_name_index(std::istream &in, std::vector<T> &v, std::string T::*name)
{
    v.clear();
    uint64_t n = 0;
    if (!get_u64(in, n))
        return false;
    for (uint64_t i = 0; i < n; ++i) {
        T r{};
        if (!get_bytes(in, &r.first_corner, sizeof r.first_corner) || !get_string(in, r.*name))
            return false;
        v.push_back(std::move(r));
    }
    return true;
}

template<typename T> bool name_index_equal(const std::vector<T> &a, const std::vector<T> &b, std::string T::*name)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [name](const T &x, const T &y) {
               return x.first_corner == y.first_corner && x.*name == y.*name;
           });
}

} // namespace

bool objparse(std::istream &stream, ObjData &data)
{
    return read_lines(stream, "ObjParser", [&data](const char *line) { obj_parseline(line, data); });
}

bool objparse(const char *path, ObjData &data)
{
    std::ifstream in(path, std::ios::binary);
    return in.is_open() && objparse(in, data);
}

bool mtlparse(std::istream &stream, MtlData &data)
{
    std::string current;
    return read_lines(stream, "MtlParser", [&](const char *line) { mtl_parseline(line, data, current); });
}

bool mtlparse(const char *path, MtlData &data)
{
    std::ifstream in(path, std::ios::binary);
    return in.is_open() && mtlparse(in, data);
}

bool objbinsave(const char *path, const ObjData &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return false;
    put_u64(out, 1);
    put_vector(out, data.positions);
    put_vector(out, data.uv_values);
    put_vector(out, data.normal_values);
    put_vector(out, data.param_values);
    put_strings(out, data.material_libraries);
    put_name_index(out, data.material_uses, &ObjUseMtl::material_name);
    put_name_index(out, data.object_marks, &ObjObject::name);
    put_name_index(out, data.group_marks, &ObjGroup::name);
    put_vector(out, data.smoothing_marks);
    put_vector(out, data.face_corners);
    out.flush();
    return bool(out);
}

bool objbinload(const char *path, ObjData &data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    uint64_t version = 0;
    if (!get_u64(in, version) || version != 1)
        return false;
    data.version = uint32_t(version);
    return get_vector(in, data.positions) && get_vector(in, data.uv_values) && get_vector(in, data.normal_values) &&
           get_vector(in, data.param_values) && get_strings(in, data.material_libraries) &&
           get_name_index(in, data.material_uses, &ObjUseMtl::material_name) &&
           get_name_index(in, data.object_marks, &ObjObject::name) &&
           get_name_index(in, data.group_marks, &ObjGroup::name) && get_vector(in, data.smoothing_marks) &&
           get_vector(in, data.face_corners);
}

bool objequal(const ObjData &a, const ObjData &b)
{
    auto corners_equal = [](const ObjVertex &x, const ObjVertex &y) {
        return x.position_index == y.position_index && x.uv_index == y.uv_index && x.normal_index == y.normal_index;
    };
    // operator== on float vectors: NaN never equals anything.
    return a.positions == b.positions && a.uv_values == b.uv_values && a.normal_values == b.normal_values &&
           a.param_values == b.param_values && a.material_libraries == b.material_libraries &&
           name_index_equal(a.material_uses, b.material_uses, &ObjUseMtl::material_name) &&
           name_index_equal(a.object_marks, b.object_marks, &ObjObject::name) &&
           name_index_equal(a.group_marks, b.group_marks, &ObjGroup::name) &&
           a.face_corners.size() == b.face_corners.size() &&
           std::equal(a.face_corners.begin(), a.face_corners.end(), b.face_corners.begin(), corners_equal);
}

} // namespace ObjParser

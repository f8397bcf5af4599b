#include "core/platform/PlyReader.hpp"

#include <bit>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace Kerfa {

namespace {

enum class Format { Ascii, BinaryLE, BinaryBE };
enum class Scalar { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

struct Property
{
    std::string name;
    bool is_list = false;
    Scalar count_type = Scalar::UInt8;
    Scalar type = Scalar::Float32;
};

struct Element
{
    std::string name;
    uint64_t count = 0;
    std::vector<Property> properties;
};

bool parse_scalar(const std::string &s, Scalar &out)
{
    static const std::pair<const char *, Scalar> names[] = {
        {"char", Scalar::Int8},     {"int8", Scalar::Int8},       {"uchar", Scalar::UInt8},   {"uint8", Scalar::UInt8},
        {"short", Scalar::Int16},   {"int16", Scalar::Int16},     {"ushort", Scalar::UInt16}, {"uint16", Scalar::UInt16},
        {"int", Scalar::Int32},     {"int32", Scalar::Int32},     {"uint", Scalar::UInt32},   {"uint32", Scalar::UInt32},
        {"float", Scalar::Float32}, {"float32", Scalar::Float32}, {"double", Scalar::Float64}, {"float64", Scalar::Float64},
    };
    for (const auto &[name, type] : names)
        if (s == name) {
            out = type;
            return true;
        }
    return false;
}

size_t scalar_size(Scalar t)
{
    switch (t) {
    case Scalar::Int8: case Scalar::UInt8: return 1;
    case Scalar::Int16: case Scalar::UInt16: return 2;
    case Scalar::Int32: case Scalar::UInt32: case Scalar::Float32: return 4;
    case Scalar::Float64: return 8;
    }
    return 1;
}

// Reads values one at a time from the body, whatever its encoding.
class BodyReader
{
public:
    BodyReader(const std::string &data, size_t pos, Format format) : m_data(data), m_pos(pos), m_format(format) {}

    bool read(Scalar type, double &value)
    {
        if (m_format == Format::Ascii)
            return read_ascii(value);
        const size_t n = scalar_size(type);
        if (m_data.size() - m_pos < n)
            return false;
        unsigned char bytes[8];
        std::memcpy(bytes, m_data.data() + m_pos, n);
        m_pos += n;
        const bool swap = (m_format == Format::BinaryLE) != (std::endian::native == std::endian::little);
        if (swap)
            for (size_t i = 0; i < n / 2; ++i)
                std::swap(bytes[i], bytes[n - 1 - i]);
        switch (type) {
        case Scalar::Int8: { int8_t v; std::memcpy(&v, bytes, 1); value = v; break; }
        case Scalar::UInt8: { uint8_t v; std::memcpy(&v, bytes, 1); value = v; break; }
        case Scalar::Int16: { int16_t v; std::memcpy(&v, bytes, 2); value = v; break; }
        case Scalar::UInt16: { uint16_t v; std::memcpy(&v, bytes, 2); value = v; break; }
        case Scalar::Int32: { int32_t v; std::memcpy(&v, bytes, 4); value = v; break; }
        case Scalar::UInt32: { uint32_t v; std::memcpy(&v, bytes, 4); value = v; break; }
        case Scalar::Float32: { float v; std::memcpy(&v, bytes, 4); value = v; break; }
        case Scalar::Float64: { double v; std::memcpy(&v, bytes, 8); value = v; break; }
        }
        return true;
    }

    size_t remaining() const { return m_data.size() - m_pos; }

private:
    bool read_ascii(double &value)
    {
        while (m_pos < m_data.size() && std::isspace(static_cast<unsigned char>(m_data[m_pos])))
            ++m_pos;
        if (m_pos >= m_data.size())
            return false;
        size_t end = m_pos;
        while (end < m_data.size() && !std::isspace(static_cast<unsigned char>(m_data[end])))
            ++end;
        const char *first = m_data.data() + m_pos;
        const auto [ptr, ec] = std::from_chars(first, m_data.data() + end, value);
        if (ec != std::errc() || ptr != m_data.data() + end)
            return false;
        m_pos = end;
        return true;
    }

    const std::string &m_data;
    size_t m_pos;
    Format m_format;
};

bool is_integer_type(Scalar t) { return t != Scalar::Float32 && t != Scalar::Float64; }

} // namespace

bool read_ply_from_memory(const std::string &data, PlyMesh &mesh, std::string &error)
{
    mesh = PlyMesh();
    // Header: lines up to "end_header".
    size_t pos = 0;
    auto next_line = [&](std::string &line) {
        if (pos >= data.size())
            return false;
        size_t eol = data.find('\n', pos);
        if (eol == std::string::npos)
            eol = data.size();
        line = data.substr(pos, eol - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A last line without a line end leaves the position at the end, never past it.
        pos = eol < data.size() ? eol + 1 : data.size();
        return true;
    };

    std::string line;
    if (!next_line(line) || line != "ply") {
        error = "Not a PLY file: the first line is not \"ply\".";
        return false;
    }
    Format format = Format::Ascii;
    bool have_format = false, have_end = false;
    std::vector<Element> elements;
    while (next_line(line)) {
        std::istringstream ls(line);
        std::string word;
        ls >> word;
        if (word.empty() || word == "comment" || word == "obj_info")
            continue;
        if (word == "end_header") {
            have_end = true;
            break;
        }
        if (word == "format") {
            std::string kind, version;
            ls >> kind >> version;
            if (kind == "ascii") format = Format::Ascii;
            else if (kind == "binary_little_endian") format = Format::BinaryLE;
            else if (kind == "binary_big_endian") format = Format::BinaryBE;
            else {
                error = "PLY file has an unknown format \"" + kind + "\".";
                return false;
            }
            have_format = true;
        } else if (word == "element") {
            Element el;
            long long count = -1;
            ls >> el.name >> count;
            if (el.name.empty() || ls.fail() || count < 0) {
                error = "PLY header has a malformed element line: " + line;
                return false;
            }
            el.count = static_cast<uint64_t>(count);
            elements.push_back(std::move(el));
        } else if (word == "property") {
            if (elements.empty()) {
                error = "PLY header has a property before any element.";
                return false;
            }
            Property prop;
            std::string type;
            ls >> type;
            if (type == "list") {
                std::string count_type, item_type;
                ls >> count_type >> item_type >> prop.name;
                prop.is_list = true;
                if (!parse_scalar(count_type, prop.count_type) || !parse_scalar(item_type, prop.type) ||
                    !is_integer_type(prop.count_type)) {
                    error = "PLY header has an unsupported list property: " + line;
                    return false;
                }
            } else {
                ls >> prop.name;
                if (!parse_scalar(type, prop.type)) {
                    error = "PLY header has an unsupported property type: " + line;
                    return false;
                }
            }
            if (prop.name.empty()) {
                error = "PLY header has a property without a name: " + line;
                return false;
            }
            elements.back().properties.push_back(std::move(prop));
        } else {
            error = "PLY header has an unknown line: " + line;
            return false;
        }
    }
    if (!have_format || !have_end) {
        error = "PLY header is incomplete (format or end_header missing).";
        return false;
    }

    BodyReader body(data, pos, format);
    // Every value takes at least one byte (binary) or one character and a
    // separator (ASCII), so an entry has a least size and a count larger than
    // the rest of the file allows is a lie: refuse it before reserving memory
    // for it or looping over it.
    auto least_entry_size = [&](const Element &el) {
        uint64_t size = 0;
        for (const Property &p : el.properties)
            size += format == Format::Ascii ? 1 : scalar_size(p.is_list ? p.count_type : p.type);
        return size;
    };
    // A list count, still a double as read: checked before it becomes an integer.
    auto plausible_list = [&](double count) { return count <= double(body.remaining()); };

    for (const Element &el : elements) {
        const uint64_t least = least_entry_size(el);
        // An element without properties holds no data whatever it counts.
        if (least == 0)
            continue;
        if (el.count > body.remaining() / least) {
            error = "PLY file is truncated: element \"" + el.name + "\" announces more entries than the file holds.";
            return false;
        }
        const bool is_vertex = el.name == "vertex";
        const bool is_face = el.name == "face";
        int ix = -1, iy = -1, iz = -1, iface = -1;
        for (size_t i = 0; i < el.properties.size(); ++i) {
            const Property &p = el.properties[i];
            if (is_vertex && !p.is_list) {
                if (p.name == "x") ix = int(i);
                else if (p.name == "y") iy = int(i);
                else if (p.name == "z") iz = int(i);
            }
            if (is_face && p.is_list && (p.name == "vertex_indices" || p.name == "vertex_index"))
                iface = int(i);
        }
        if (is_vertex && (ix < 0 || iy < 0 || iz < 0)) {
            error = "PLY vertex element lacks one of the x, y, z properties.";
            return false;
        }
        if (is_vertex)
            mesh.vertices.reserve(el.count);
        std::vector<uint32_t> corners;
        for (uint64_t n = 0; n < el.count; ++n) {
            std::array<float, 3> v{};
            for (size_t i = 0; i < el.properties.size(); ++i) {
                const Property &p = el.properties[i];
                double value = 0;
                if (p.is_list) {
                    if (!body.read(p.count_type, value) || !(value >= 0) || value != std::floor(value)) {
                        error = "PLY file is truncated or malformed in element \"" + el.name + "\".";
                        return false;
                    }
                    if (!plausible_list(value)) {
                        error = "PLY file is truncated in element \"" + el.name + "\".";
                        return false;
                    }
                    const uint64_t count = static_cast<uint64_t>(value);
                    corners.clear();
                    for (uint64_t k = 0; k < count; ++k) {
                        if (!body.read(p.type, value)) {
                            error = "PLY file is truncated in element \"" + el.name + "\".";
                            return false;
                        }
                        if (int(i) == iface) {
                            if (value < 0 || value != std::floor(value) || value >= double(mesh.vertices.size())) {
                                error = "PLY face refers to a vertex that does not exist.";
                                return false;
                            }
                            corners.push_back(static_cast<uint32_t>(value));
                        }
                    }
                    if (int(i) == iface && corners.size() >= 3)
                        for (size_t k = 1; k + 1 < corners.size(); ++k)
                            mesh.triangles.push_back({corners[0], corners[k], corners[k + 1]});
                } else {
                    if (!body.read(p.type, value)) {
                        error = "PLY file is truncated or malformed in element \"" + el.name + "\".";
                        return false;
                    }
                    if (int(i) == ix || int(i) == iy || int(i) == iz) {
                        // A coordinate a float cannot hold would turn into an
                        // infinity (or worse) in the mesh.
                        if (!(std::fabs(value) <= double(std::numeric_limits<float>::max()))) {
                            error = "PLY vertex " + std::to_string(mesh.vertices.size()) + " has a coordinate that is not a finite number in range.";
                            return false;
                        }
                        v[int(i) == ix ? 0 : int(i) == iy ? 1 : 2] = float(value);
                    }
                }
            }
            if (is_vertex)
                mesh.vertices.push_back(v);
        }
    }
    if (mesh.triangles.empty()) {
        error = "PLY file holds no faces to convert.";
        return false;
    }
    return true;
}

bool read_ply(const std::string &path, PlyMesh &mesh, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot open the file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        error = "Cannot read the file " + path + ".";
        return false;
    }
    return read_ply_from_memory(ss.str(), mesh, error);
}

bool write_binary_stl(const std::string &path, const PlyMesh &mesh, std::string &error)
{
    if (mesh.triangles.size() > std::numeric_limits<uint32_t>::max()) {
        error = "The model has too many triangles for an STL file.";
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "Cannot create the file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string out;
    out.reserve(84 + mesh.triangles.size() * 50);
    out.append(80, '\0');
    auto put_u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(char((v >> (8 * i)) & 0xff));
    };
    auto put_f32 = [&](float f) { put_u32(std::bit_cast<uint32_t>(f)); };
    put_u32(uint32_t(mesh.triangles.size()));
    for (const auto &t : mesh.triangles) {
        const auto &a = mesh.vertices[t[0]], &b = mesh.vertices[t[1]], &c = mesh.vertices[t[2]];
        const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
        const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
        double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (len > 0) {
            nx /= len;
            ny /= len;
            nz /= len;
        }
        put_f32(float(nx)); put_f32(float(ny)); put_f32(float(nz));
        for (const auto *p : {&a, &b, &c})
            for (float x : *p)
                put_f32(x);
        out.push_back('\0');
        out.push_back('\0');
    }
    size_t written = 0;
    while (written < out.size()) {
        const ssize_t n = ::write(fd, out.data() + written, out.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "Cannot write the file " + path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        written += size_t(n);
    }
    if (::close(fd) != 0) {
        error = "Cannot write the file " + path + ": " + std::strerror(errno);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

} // namespace Kerfa

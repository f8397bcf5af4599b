// Value forms, entry lookup and streamed XML parsing shared by the entries of
// a project archive, and the error list of a load or store.
#include "Vds3mf.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include <boost/log/trivial.hpp>

#include "core/format/XmlParser.hpp"
#include "core/utils/NumberParse.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/utils/ZipArchive.hpp"

namespace Kerfa {

void _VDS_3MF_Base::add_error(const std::string &message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors.push_back(message);
}

void _VDS_3MF_Base::log_errors() const
{
    for (const std::string &e : m_errors)
        BOOST_LOG_TRIVIAL(error) << e;
}

namespace vds3mf {

std::string rel_type_cover_middle() { return std::string(SCHEMA_BASE) + "/package/2021/cover-thumbnail-middle"; }
std::string rel_type_cover_small() { return std::string(SCHEMA_BASE) + "/package/2021/cover-thumbnail-small"; }
std::string rel_type_gcode() { return std::string(SCHEMA_BASE) + "/package/2021/gcode"; }

void append_number(std::string &out, double value, int digits)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, digits);
    out.append(buf, r.ptr);
}

std::string number_text(double value, int digits)
{
    std::string s;
    append_number(s, value, digits);
    return s;
}

std::string transform_text(const Transform3d &t, int digits)
{
    std::string s;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) {
            if (!s.empty())
                s += ' ';
            append_number(s, t.matrix()(r, c), digits);
        }
    return s;
}

Transform3d transform_from_text(const std::string &text)
{
    Transform3d t = Transform3d::Identity();
    std::vector<std::string_view> pieces;
    std::string_view rest(text);
    for (;;) {
        const size_t space = rest.find(' ');
        pieces.push_back(rest.substr(0, space));
        if (space == std::string_view::npos)
            break;
        rest.remove_prefix(space + 1);
    }
    if (pieces.size() != 12)
        return t;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) {
            const double v = double_from_text(pieces[size_t(c * 3 + r)]);
            if (!std::isfinite(v))
                return Transform3d::Identity();
            t.matrix()(r, c) = v;
        }
    return t;
}

int int_from_text(std::string_view s)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t(INT_MAX) + 1);
    return int(std::clamp<int64_t>(negative ? -v : v, INT_MIN, INT_MAX));
}

double double_from_text(std::string_view s)
{
    double v = 0.;
    return parse_number(s, v) != 0 ? v : 0.;
}

std::string attribute_string(const char **attributes, const char *name)
{
    const char *v = XmlParser::attribute(attributes, name);
    return v != nullptr ? std::string(v) : std::string();
}

int attribute_int(const char **attributes, const char *name)
{
    const char *v = XmlParser::attribute(attributes, name);
    return v != nullptr ? int_from_text(v) : 0;
}

double attribute_double(const char **attributes, const char *name)
{
    const char *v = XmlParser::attribute(attributes, name);
    return v != nullptr ? double_from_text(v) : 0.;
}

std::string hex8(uint32_t value)
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%08x", value);
    return buf;
}

std::string safe_name_component(const std::string &name)
{
    std::string out;
    out.reserve(name.size());
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || std::strchr("/\\:*?\"<>|", ch) != nullptr)
            out += '_';
        else
            out += ch;
    }
    if (out.empty() || out == "." || out == "..")
        out = "_";
    return out;
}

bool istarts_with(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

bool iends_with(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && iequals_ascii(s.substr(s.size() - suffix.size()), suffix);
}

bool is_approx_identity(const Transform3d &m)
{
    const Eigen::Matrix4d id = Eigen::Matrix4d::Identity();
    const double diff = (m.matrix() - id).squaredNorm();
    return diff <= 1e-20 * std::min(m.matrix().squaredNorm(), id.squaredNorm());
}

std::string unicode_path_from_extra(const std::string &extra)
{
    // Blocks of (id 2 bytes, size 2 bytes, data); the Unicode Path block is
    // id 0x7075, version 1, the CRC-32 of the stored name, then the UTF-8 name.
    size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const auto id = uint16_t(uint8_t(extra[pos]) | (uint8_t(extra[pos + 1]) << 8));
        const size_t size = size_t(uint8_t(extra[pos + 2]) | (uint8_t(extra[pos + 3]) << 8));
        if (pos + 4 + size > extra.size())
            break;
        if (id == 0x7075 && size > 5 && uint8_t(extra[pos + 4]) == 1)
            return extra.substr(pos + 9, size - 5);
        pos += 4 + size;
    }
    return {};
}

std::string entry_name(const ZipEntryStat &stat)
{
    std::string name = stat.filename;
    if (!stat.is_utf8) {
        std::string unicode = unicode_path_from_extra(stat.extra);
        if (!unicode.empty())
            name = std::move(unicode);
    }
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

int find_entry(const ZipArchive &archive, std::string name)
{
    if (!name.empty() && name.front() == '/')
        name.erase(0, 1);
    const int index = archive.locate_file(name);
    if (index >= 0)
        return index;
    for (size_t i = 0; i < archive.num_entries(); ++i) {
        const ZipEntryStat *e = archive.entry(i);
        if (e != nullptr && !e->extra.empty() && unicode_path_from_extra(e->extra) == name)
            return int(i);
    }
    return -1;
}

void XmlEntryHandler::stop(std::string message)
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_stop_message = std::move(message);
    if (m_parser != nullptr)
        static_cast<XmlParser *>(m_parser)->stop();
}

namespace {

struct HandlerBridge : XmlParser::Handler
{
    XmlEntryHandler &h;
    explicit HandlerBridge(XmlEntryHandler &handler) : h(handler) {}
    void on_start(const char *name, const char **attributes) override
    {
        if (!h.stopped())
            h.on_start(name, attributes);
    }
    void on_end(const char *name) override
    {
        if (!h.stopped())
            h.on_end(name);
    }
    void on_text(const char *text, size_t length) override
    {
        if (!h.stopped())
            h.on_text(text, length);
    }
};

} // namespace

bool parse_xml_entry(ZipArchive &archive, size_t index, XmlEntryHandler &handler, uint64_t max_size, std::string &error)
{
    const ZipEntryStat *stat = archive.entry(index);
    if (stat == nullptr) {
        error = "Unable to read archive entry";
        return false;
    }
    const std::string name = entry_name(*stat);
    if (stat->uncomp_size == 0) {
        error = "Found invalid size for " + name;
        return false;
    }
    if (stat->uncomp_size > max_size || stat->size_unknown) {
        error = "Entry " + name + " is too large (" + std::to_string(stat->uncomp_size) + " bytes)";
        return false;
    }
    HandlerBridge bridge(handler);
    XmlParser parser(bridge);
    if (!parser.valid()) {
        error = "Unable to create parser";
        return false;
    }
    handler.reset_stop();
    handler.m_parser = &parser;
    const uint64_t saved_max = archive.max_entry_size();
    archive.set_max_entry_size(std::min(saved_max, max_size));
    bool parse_failed = false;
    const bool extracted = archive.extract_to_callback(index, [&](const char *data, size_t n) {
        if (!parser.feed(data, n, false)) {
            parse_failed = true;
            return false;
        }
        return true;
    });
    if (extracted && !parse_failed && !parser.feed(nullptr, 0, true))
        parse_failed = true;
    archive.set_max_entry_size(saved_max);
    handler.m_parser = nullptr;

    if (parse_failed || handler.stopped()) {
        const std::string what = handler.stopped() ? handler.stop_message() : parser.error_string();
        error = string_printf("Error (%s) while parsing '%s' at line %lu", what.c_str(), name.c_str(),
                              parser.current_line());
        if (error.size() > 1023)
            error.resize(1023);
        return false;
    }
    if (!extracted) {
        error = "Error while extracting model data from zip archive for " + name;
        if (archive.last_error() != MZ_ZIP_NO_ERROR)
            error += ": " + MZ_Archive::get_errorstr(archive.last_error());
        return false;
    }
    return true;
}

// ---- relationships and content types --------------------------------------------

namespace {

struct RelationshipsHandler : XmlEntryHandler
{
    Relationships &rels;
    explicit RelationshipsHandler(Relationships &r) : rels(r) {}
    void on_start(const char *name, const char **attributes) override
    {
        if (std::strcmp(name, "Relationship") != 0)
            return;
        std::string target = attribute_string(attributes, "Target");
        const std::string type = attribute_string(attributes, "Type");
        if (type.empty())
            return;
        if (!target.empty() && target.front() == '/')
            target.erase(0, 1);
        auto ends = [&type](const char *suffix) {
            const size_t n = std::strlen(suffix);
            return type.size() >= n && type.compare(type.size() - n, n, suffix) == 0;
        };
        const std::string own = std::string(SCHEMA_BASE) + "/";
        if (type.rfind(REL_MODEL_PREFIX, 0) == 0 && ends("3dmodel")) {
            if (rels.start_part.empty())
                rels.start_part = target;
            else
                rels.sub_models.push_back(target);
        } else if (type.rfind(REL_OPC_PREFIX, 0) == 0 && ends("thumbnail")) {
            if (target.size() >= 4 && target.compare(target.size() - 4, 4, ".png") == 0)
                rels.thumbnail = target;
        } else if (type.rfind(own, 0) == 0 && ends("cover-thumbnail-middle")) {
            rels.cover_middle = target;
        } else if (type.rfind(own, 0) == 0 && ends("cover-thumbnail-small")) {
            rels.cover_small = target;
        } else if (type.rfind(own, 0) == 0 && ends("/gcode")) {
            rels.gcodes.push_back(target);
        }
    }
    void on_end(const char *) override {}
};

} // namespace

bool read_relationships(ZipArchive &archive, size_t index, Relationships &rels, std::string &error)
{
    RelationshipsHandler handler(rels);
    return parse_xml_entry(archive, index, handler, MAX_XML_ENTRY_SIZE, error);
}

std::string relationships_document(const std::vector<std::string> &targets, const std::vector<std::string> &types)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"";
    out += RELATIONSHIPS_NAMESPACE;
    out += "\">\n";
    int id = 0;
    for (const std::string &target : targets)
        for (const std::string &type : types) {
            out += " <Relationship Target=\"/" + xml_escape(target) + "\" Id=\"rel-" + std::to_string(++id) +
                   "\" Type=\"" + type + "\"/>\n";
        }
    out += "</Relationships>";
    return out;
}

std::string content_types_document()
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types xmlns=\"";
    out += CONTENT_TYPES_NAMESPACE;
    out += "\">\n"
           " <Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
           " <Default Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>\n"
           " <Default Extension=\"png\" ContentType=\"image/png\"/>\n"
           " <Default Extension=\"gcode\" ContentType=\"text/x.gcode\"/>\n"
           "</Types>";
    return out;
}

bool resolves_inside(const std::filesystem::path &path, const std::filesystem::path &root)
{
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        return false;
    const std::filesystem::path r = std::filesystem::weakly_canonical(root, ec);
    if (ec)
        return false;
    auto pi = p.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
        if (ri->empty())
            continue;
        if (pi == p.end() || *pi != *ri)
            return false;
    }
    return true;
}

} // namespace vds3mf
} // namespace Kerfa

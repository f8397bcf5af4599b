#include "core/gcode/GCodeReader.hpp"

#include <boost/log/trivial.hpp>

#include <charconv>
#include <cstdio>
#include <system_error>
#include <memory>

#include "core/utils/NumberParse.hpp"

namespace Kerfa {

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_end_of_word(char c) { return is_blank(c) || c == '\r' || c == '\n' || c == 0 || c == ';'; }
inline bool is_end_of_gcode(char c) { return c == ';' || c == 0 || c == '\r' || c == '\n'; }
inline bool is_end_of_line(char c) { return c == 0 || c == '\r' || c == '\n'; }

// Reads past the end of a text as NUL, so pointer-and-end texts and
// NUL-terminated ones scan alike.
inline char at(const char *p, const char *end) { return p < end ? *p : 0; }

int axis_of_letter(char c)
{
    switch (c) {
    case 'X': return X;
    case 'Y': return Y;
    case 'Z': return Z;
    case 'E': return E;
    case 'F': return F;
    case 'I': return I;
    case 'J': return J;
    case 'P': return P;
    default: return (c >= 'A' && c <= 'Z') ? int(UNKNOWN_AXIS) : -1;
    }
}

constexpr size_t ReadBlockSize = 65536 * 10;

} // namespace

std::string_view GCodeReader::GCodeLine::cmd_view(std::string_view raw)
{
    size_t i = 0;
    while (i < raw.size() && is_blank(raw[i]))
        ++i;
    size_t j = i;
    while (j < raw.size() && !is_end_of_word(raw[j]))
        ++j;
    return raw.substr(i, j - i);
}

std::string_view GCodeReader::GCodeLine::comment() const
{
    const size_t pos = m_raw.find(';');
    return pos == std::string::npos ? std::string_view() : std::string_view(m_raw).substr(pos + 1);
}

bool GCodeReader::GCodeLine::has(char letter) const
{
    float unused;
    return has_value_impl(letter, unused, false);
}

bool GCodeReader::GCodeLine::has_value(char letter, float &value) const { return has_value_impl(letter, value, true); }

bool GCodeReader::GCodeLine::has_value_impl(char letter, float &value, bool need_value) const
{
    const char *p = m_raw.data();
    const char *const end = p + m_raw.size();
    while (is_blank(at(p, end)))
        ++p;
    while (!is_end_of_word(at(p, end)))
        ++p;
    for (;;) {
        while (is_blank(at(p, end)))
            ++p;
        if (is_end_of_gcode(at(p, end)))
            return false;
        if (*p == letter) {
            if (!need_value)
                return true;
            double v = 0.;
            const size_t used = parse_number(std::string_view(p + 1, size_t(end - p - 1)), v);
            if (is_end_of_word(at(p + 1 + used, end))) {
                value = float(used == 0 ? 0. : v);
                return true;
            }
        }
        while (!is_end_of_word(at(p, end)))
            ++p;
    }
}

void GCodeReader::GCodeLine::set(int axis, float new_value, int decimal_digits)
{
    static constexpr char letters[] = "XYZEFIJ";
    if (axis > J)
        return;
    // Fixed notation as printf's "%.*f" writes it, but never with a locale's comma.
    char buf[64];
    buf[0] = ' ';
    buf[1] = letters[axis];
    auto res = std::to_chars(buf + 2, buf + sizeof(buf), double(new_value), std::chars_format::fixed, decimal_digits);
    if (res.ec != std::errc()) // beyond any coordinate: the shortest exact form
        res = std::to_chars(buf + 2, buf + sizeof(buf), double(new_value));
    const std::string_view number(buf + 2, size_t(res.ptr - buf - 2));
    const std::string_view pair(buf, 2);
    if (has(axis)) {
        const size_t pos = m_raw.find(pair);
        if (pos != std::string::npos) {
            const size_t start = pos + 2;
            const size_t stop = m_raw.find(' ', start);
            m_raw.replace(start, (stop == std::string::npos ? m_raw.size() : stop) - start, number);
        }
    } else {
        const std::string_view inserted(buf, size_t(res.ptr - buf));
        const size_t blank = m_raw.find(' ');
        if (blank == std::string::npos)
            m_raw += inserted;
        else
            m_raw.insert(blank, inserted);
    }
    m_axis[axis] = new_value;
    m_mask |= 1u << axis;
}

void GCodeReader::apply_config(const DynamicPrintConfig &config) { m_config.apply(config, true); }

const char *GCodeReader::parse_line_internal(const char *ptr, const char *end, GCodeLine &line,
                                             std::pair<const char *, const char *> &command)
{
    const char *c = ptr;
    while (is_blank(at(c, end)))
        ++c;
    command.first = c;
    while (!is_end_of_word(at(c, end)))
        ++c;
    command.second = c;

    while (!is_end_of_gcode(at(c, end))) {
        while (is_blank(at(c, end)))
            ++c;
        if (is_end_of_gcode(at(c, end)))
            break;
        const int axis = axis_of_letter(*c);
        if (axis >= 0) {
            ++c;
            double v = 0.;
            const size_t used = parse_number(std::string_view(c, size_t(end - c)), v);
            if (used > 0 && is_end_of_word(at(c + used, end))) {
                if (axis == UNKNOWN_AXIS)
                    line.m_mask |= 1u << UNKNOWN_AXIS;
                else {
                    line.m_axis[axis] = float(v);
                    line.m_mask |= 1u << axis;
                }
                c += used;
                continue;
            }
        }
        while (!is_end_of_word(at(c, end)))
            ++c;
    }

    if (line.has(E) && m_config.use_relative_e_distances.value)
        m_position[E] = 0.f;

    while (!is_end_of_line(at(c, end)))
        ++c;
    line.m_raw.assign(ptr, c);
    if (at(c, end) == '\r')
        ++c;
    if (at(c, end) == '\n')
        ++c;
    return c;
}

void GCodeReader::update_coordinates(GCodeLine &line, std::pair<const char *, const char *> &command)
{
    const size_t len = size_t(command.second - command.first);
    const char *cmd = command.first;
    const bool move = len == 2 && cmd[0] == 'G' && cmd[1] >= '0' && cmd[1] <= '3';
    const bool set_position = len == 3 && cmd[0] == 'G' && cmd[1] == '9' && cmd[2] == '2';
    if (!move && !set_position)
        return;
    for (int a = X; a < NUM_AXES; ++a)
        if (line.has(a))
            m_position[a] = line.m_axis[a];
}

void GCodeReader::parse_file_line(const char *begin, const char *end, GCodeLine &line, const Callback &callback)
{
    line.reset();
    const char *p = begin;
    while (p < end && is_blank(*p))
        ++p;
    if (p < end && (*p == 'N' || *p == 'n')) {
        while (p < end && !is_end_of_word(*p))
            ++p;
        while (p < end && is_blank(*p))
            ++p;
    }
    std::pair<const char *, const char *> command(nullptr, nullptr);
    parse_line_internal(p, end, line, command);
    callback(*this, line);
    update_coordinates(line, command);
}

template<class LineFn>
bool GCodeReader::read_lines(const std::string &path, LineFn &&on_line, std::vector<size_t> *line_end_offsets)
{
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    std::vector<char> buffer(ReadBlockSize, 0);
    std::string carry;
    size_t file_offset = 0;
    // A CR that ended the previous block: an LF starting this block belongs to it.
    bool pending_cr = false;
    m_parsing = true;
    for (;;) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (std::ferror(file.get()))
            return false;
        if (n == 0)
            break;
        const char *p = buffer.data();
        const char *const end = p + n;
        if (pending_cr && *p == '\n') {
            ++p;
            if (line_end_offsets)
                line_end_offsets->push_back(file_offset + 1);
        }
        pending_cr = false;
        while (p < end) {
            const char *eol = p;
            while (eol < end && *eol != '\r' && *eol != '\n')
                ++eol;
            if (eol == end) {
                carry.append(p, eol);
                break;
            }
            if (carry.empty())
                on_line(p, eol);
            else {
                carry.append(p, eol);
                on_line(carry.data(), carry.data() + carry.size());
                carry.clear();
            }
            if (!m_parsing)
                return true;
            p = eol;
            if (*p == '\r') {
                ++p;
                if (p == end)
                    pending_cr = true;
            }
            if (p < end && *p == '\n') {
                ++p;
                if (line_end_offsets)
                    line_end_offsets->push_back(file_offset + size_t(p - buffer.data()));
            }
        }
        file_offset += n;
    }
    if (!carry.empty())
        on_line(carry.data(), carry.data() + carry.size());
    return true;
}

bool GCodeReader::parse_file(const std::string &path, const Callback &callback)
{
    BOOST_LOG_TRIVIAL(info) << "parse_file" << ":  before parse_file " << path;
    GCodeLine line;
    const bool ok = read_lines(
        path, [&](const char *b, const char *e) { parse_file_line(b, e, line, callback); }, nullptr);
    BOOST_LOG_TRIVIAL(info) << "parse_file" << ":  finished parse_file " << path;
    return ok;
}

bool GCodeReader::parse_file(const std::string &path, const Callback &callback, std::vector<size_t> &line_end_offsets)
{
    BOOST_LOG_TRIVIAL(info) << "parse_file" << ":  before parse_file " << path;
    GCodeLine line;
    const bool ok = read_lines(
        path, [&](const char *b, const char *e) { parse_file_line(b, e, line, callback); }, &line_end_offsets);
    BOOST_LOG_TRIVIAL(info) << "parse_file" << ":  finished parse_file " << path;
    return ok;
}

bool GCodeReader::parse_file_raw(const std::string &path, const RawCallback &callback)
{
    return read_lines(
        path, [&](const char *b, const char *e) { callback(*this, b, e); }, nullptr);
}

} // namespace Kerfa

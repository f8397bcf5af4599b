#include "core/mesh/stl/FileWriter.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace Kerfa::detail {

FileWriter::FileWriter(const char *path, const char *mode) : m_target(path ? path : "")
{
    if (m_target.empty()) {
        m_errno = ENOENT;
        return;
    }
    struct stat st;
    const bool exists = ::stat(path, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        m_file = std::fopen(path, mode);
    } else {
        m_temp = m_target + ".part" + std::to_string(::getpid());
        m_file = std::fopen(m_temp.c_str(), mode);
        if (m_file && exists)
            ::chmod(m_temp.c_str(), st.st_mode & 07777);
    }
    if (!m_file)
        m_errno = errno;
}

FileWriter::~FileWriter()
{
    if (m_file) {
        std::fclose(m_file);
        if (!m_temp.empty())
            std::remove(m_temp.c_str());
    }
}

void FileWriter::write(const void *data, size_t size)
{
    if (!m_file || m_failed || size == 0)
        return;
    if (std::fwrite(data, 1, size, m_file) != size) {
        m_failed = true;
        m_errno = errno;
    }
}

bool FileWriter::commit()
{
    if (!m_file)
        return false;
    bool ok = !m_failed;
    if (std::fflush(m_file) != 0 || std::ferror(m_file)) {
        ok = false;
        if (m_errno == 0)
            m_errno = errno;
    }
    if (std::fclose(m_file) != 0) {
        ok = false;
        if (m_errno == 0)
            m_errno = errno;
    }
    m_file = nullptr;
    if (!m_temp.empty()) {
        if (ok && std::rename(m_temp.c_str(), m_target.c_str()) != 0) {
            ok = false;
            m_errno = errno;
        }
        if (!ok)
            std::remove(m_temp.c_str());
    }
    return ok;
}

void append_sci8(std::string &out, float value)
{
    char buf[64];
    const double v = double(value);
    if (std::isnan(v)) {
        out += std::signbit(v) ? "-NAN" : " NAN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-INF" : " INF";
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific, 8);
    if (!std::signbit(v))
        out.push_back(' ');
    for (char *p = buf; p != r.ptr; ++p)
        out.push_back(*p == 'e' ? 'E' : *p);
}

void append_fixed6(std::string &out, float value)
{
    char buf[128];
    const double v = double(value);
    if (!std::isfinite(v)) {
        out += std::isnan(v) ? (std::signbit(v) ? "-nan" : "nan") : (v < 0 ? "-inf" : "inf");
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, 6);
    out.append(buf, r.ptr);
}

} // namespace Kerfa::detail

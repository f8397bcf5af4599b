#pragma once
// Writes a file through a temporary sibling that replaces the target only once
// everything was written and flushed, so a failed write (disk full, closed
// stream) leaves the old file in place and is reported. Targets that are not
// regular files (devices, pipes) are written directly.

#include <cstdio>
#include <string>
#include <string_view>

namespace Kerfa::detail {

class FileWriter
{
public:
    // mode: "w" or "wb".
    FileWriter(const char *path, const char *mode);
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    bool is_open() const { return m_file != nullptr; }
    void write(const void *data, size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // Flushes, closes and moves the file into place; false when any step failed.
    bool commit();
    int error() const { return m_errno; }

private:
    std::FILE *m_file = nullptr;
    std::string m_target;
    std::string m_temp;   // empty when writing the target directly
    bool m_failed = false;
    int m_errno = 0;
};

// printf "% .8E" of a float, independent of the locale.
void append_sci8(std::string &out, float value);
// printf "%f" of a float, independent of the locale.
void append_fixed6(std::string &out, float value);

} // namespace Kerfa::detail

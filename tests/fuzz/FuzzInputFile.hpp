#pragma once
// For fuzz targets whose reader takes a path: the input bytes written to a
// file in a folder of this process's own (made once with mkdtemp below the
// private temporary folder, removed at exit), so parallel runs never share it.

#include "core/platform/Platform.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace KerfaFuzz {

class InputFile
{
public:
    InputFile(const char *name)
    {
        std::string templ = Kerfa::private_temp_dir() + "/fuzz-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr)
            std::abort();
        m_dir = templ;
        m_path = m_dir + "/" + name;
    }
    ~InputFile()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Replaces the file's contents with the input; returns its path.
    const std::string &write(const uint8_t *data, size_t size)
    {
        std::FILE *f = std::fopen(m_path.c_str(), "wb");
        if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
            std::abort();
        return m_path;
    }

private:
    std::string m_dir;
    std::string m_path;
};

} // namespace KerfaFuzz

#include "core/platform/Platform.hpp"

#include "core/platform/PlyReader.hpp"
#include "core/utils/Dirs.hpp"
#include "core/utils/Version.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Kerfa {

std::string executable_path() { return process_executable_path(0); }

std::string resolve_data_dir(const std::string &datadir_option, const std::string &exe_path)
{
    if (!datadir_option.empty())
        return datadir_option;
    if (!exe_path.empty()) {
        const fs::path beside = fs::path(exe_path).parent_path() / "data_dir";
        std::error_code ec;
        if (fs::is_directory(beside, ec))
            return beside.string();
    }
    return os_user_data_dir(KERFA_APP_KEY);
}

std::string resolve_data_dir(const std::string &datadir_option)
{
    return resolve_data_dir(datadir_option, executable_path());
}

namespace {

// A folder we may keep private files in: a real directory (not a link), ours,
// and closed to everybody else.
bool is_private_dir(const std::string &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

std::string private_temp_dir_in(std::string base)
{
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string wanted = base + "/" + KERFA_APP_KEY + "-" + std::to_string(::geteuid());
    if (::mkdir(wanted.c_str(), 0700) == 0 || errno == EEXIST) {
        if (is_private_dir(wanted))
            return wanted;
    }
    // The predictable name is taken by something we cannot trust: use a fresh
    // unpredictable folder instead.
    std::string templ = base + "/" + KERFA_APP_KEY + "-XXXXXX";
    if (::mkdtemp(templ.data()) != nullptr && is_private_dir(templ))
        return templ;
    throw std::runtime_error("Cannot create a private temporary folder in " + base + ": " + std::strerror(errno));
}

std::string private_temp_dir()
{
    static std::mutex mutex;
    static std::string dir;
    std::lock_guard<std::mutex> lock(mutex);
    // Re-check every time: the folder may have been cleaned away meanwhile.
    if (dir.empty() || !is_private_dir(dir)) {
        std::string base = "/tmp";
        if (const char *t = std::getenv("TMPDIR"); t != nullptr && t[0] == '/')
            base = t;
        dir = private_temp_dir_in(base);
    }
    return dir;
}

bool process_resident_memory(uint64_t &bytes)
{
    std::ifstream in("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    if (!(in >> size >> resident))
        return false;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return false;
    bytes = resident * uint64_t(page);
    return true;
}

bool process_peak_memory(uint64_t &bytes)
{
    struct rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return false;
    // ru_maxrss is in KiB on Linux.
    bytes = uint64_t(usage.ru_maxrss) * 1024u;
    return true;
}

uint64_t physical_memory_bytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0)
        return 0;
    return uint64_t(pages) * uint64_t(page);
}

std::string process_executable_path(int pid)
{
    const std::string link = pid == 0 ? std::string("/proc/self/exe") : "/proc/" + std::to_string(pid) + "/exe";
    char buf[4096];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof(buf));
    if (n <= 0 || size_t(n) >= sizeof(buf))
        return {};
    return std::string(buf, size_t(n));
}

std::string random_uuid_v4()
{
    unsigned char b[16];
    bool ok = false;
    if (FILE *f = std::fopen("/dev/urandom", "rb")) {
        ok = std::fread(b, 1, sizeof(b), f) == sizeof(b);
        std::fclose(f);
    }
    if (!ok) {
        std::random_device rd;
        for (auto &c : b)
            c = static_cast<unsigned char>(rd());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(hex[b[i] >> 4]);
        out.push_back(hex[b[i] & 0x0f]);
    }
    return out;
}

bool is_macos_support_boost_add_file_log() { return true; }

std::string run_with_platform_exception_guard(const std::function<void()> &fn)
{
    if (!fn)
        return {};
    try {
        fn();
    } catch (const PlatformException &e) {
        return e.has_reason() ? e.reason() : std::string("(no reason)");
    }
    return {};
}

std::string make_temp_stl_with_modelio(const std::string &path, std::string *error)
{
    std::string err;
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::string result;
    if (ext != ".ply") {
        err = "Cannot import " + fs::path(path).filename().string() +
              ": this file format is not supported on this system. Please convert the model to STL, OBJ or 3MF.";
    } else {
        PlyMesh mesh;
        if (read_ply(path, mesh, err)) {
            try {
                const std::string out = (fs::path(private_temp_dir()) / (random_uuid_v4() + ".stl")).string();
                if (write_binary_stl(out, mesh, err))
                    result = out;
            } catch (const std::exception &e) {
                err = e.what();
            }
        }
    }
    if (error != nullptr)
        *error = result.empty() ? err : std::string();
    return result;
}

void delete_temp_file(const std::string &path)
{
    std::error_code ec;
    fs::remove(fs::path(path), ec);
}

} // namespace Kerfa

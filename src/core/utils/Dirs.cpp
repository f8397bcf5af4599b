#include "core/utils/Dirs.hpp"

#include <atomic>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include <boost/format.hpp>

namespace fs = std::filesystem;

namespace Kerfa {

namespace {
// One folder setting. Read from any thread while another may set it: a value
// once set is kept for the life of the process, so a reference handed out by
// a getter never dangles; setting swaps the current one atomically.
class FolderSetting
{
public:
    const std::string &get() const
    {
        const std::string *v = m_value.load(std::memory_order_acquire);
        return v != nullptr ? *v : empty();
    }
    void set(const std::string &dir)
    {
        static std::mutex mutex;
        // Reachable for the whole process (never freed), so never reported as a leak.
        static std::deque<std::string> *kept = new std::deque<std::string>();
        std::lock_guard<std::mutex> lock(mutex);
        kept->push_back(dir);
        m_value.store(&kept->back(), std::memory_order_release);
    }

private:
    static const std::string &empty()
    {
        static const std::string value;
        return value;
    }
    std::atomic<const std::string *> m_value{ nullptr };
};

struct Folders
{
    FolderSetting user_data, temporary, var, resources, localization, sys_shapes, custom_gcodes;
};

Folders &folders()
{
    static Folders f;
    return f;
}
} // namespace

std::string os_user_data_dir(const char *name)
{
    std::string base;
    const char *xdg = std::getenv("XDG_DATA_HOME");
    // The XDG rules ignore a relative value.
    if (xdg != nullptr && xdg[0] == '/')
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home != nullptr)
        base = std::string(home) + "/.local/share";
    return (boost::format("%1%/%2%") % base % (name != nullptr ? name : "os_user_data_dir")).str();
}

void set_user_data_dir(const std::string &dir)
{
    folders().user_data.set(dir);
    if (!dir.empty() && !PathUtils::path_exists(dir))
        fs::create_directories(fs::path(dir));
}
const std::string &user_data_dir() { return folders().user_data.get(); }

void set_temporary_dir(const std::string &dir) { folders().temporary.set(dir); }
const std::string &temporary_dir() { return folders().temporary.get(); }
void set_var_dir(const std::string &dir) { folders().var.set(dir); }
const std::string &var_dir() { return folders().var.get(); }
void set_resources_dir(const std::string &dir) { folders().resources.set(dir); }
const std::string &resources_dir() { return folders().resources.get(); }
void set_local_dir(const std::string &dir) { folders().localization.set(dir); }
const std::string &localization_dir() { return folders().localization.get(); }
void set_sys_shapes_dir(const std::string &dir) { folders().sys_shapes.set(dir); }
const std::string &sys_shapes_dir() { return folders().sys_shapes.get(); }
void set_custom_gcodes_dir(const std::string &dir) { folders().custom_gcodes.set(dir); }
const std::string &custom_gcodes_dir() { return folders().custom_gcodes.get(); }

std::string var(const std::string &file_name)
{
    std::error_code ec;
    if (fs::exists(fs::path(file_name), ec))
        return file_name;
    return (fs::path(var_dir()) / file_name).string();
}

std::string custom_shapes_dir() { return (fs::path(user_data_dir()) / "shapes").string(); }

namespace PathUtils {

bool path_exists(const std::string &path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    return fs::exists(fs::path(path), ec);
}

bool path_exists(const fs::path &path) { return path_exists(path.string()); }

bool dir_exists(const std::string &path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    return fs::is_directory(fs::path(path), ec);
}

std::string path_to_utf8(const fs::path &path) { return path.native(); }

std::string get_resource_path(const std::string &relative) { return (fs::path(resources_dir()) / relative).string(); }
std::string get_resource_file(const std::string &relative) { return get_resource_path(relative); }

std::string read_file_content(const std::string &path)
{
    if (path.empty())
        return {};
    try {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in.is_open())
            return {};
        const std::streamoff size = in.tellg();
        if (size < 1)
            return {};
        in.seekg(0, std::ios::beg);
        std::string data(static_cast<size_t>(size), '\0');
        in.read(data.data(), size);
        if (in.fail() || in.bad())
            return {};
        return data;
    } catch (...) {
        return {};
    }
}

int chdir_utf8(const std::string &dir)
{
    if (dir.empty())
        return -1;
    return ::chdir(dir.c_str()) == 0 ? 0 : -1;
}

} // namespace PathUtils
} // namespace Kerfa

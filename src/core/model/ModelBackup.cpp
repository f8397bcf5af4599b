// The model's project backup folder: named, created, handed over and removed
// only below one private per-user root (mode 0700), because its names are
// predictable.
#include "Model.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/log/trivial.hpp>

#include "core/format/ProjectBackup.hpp"
#include "core/platform/Platform.hpp"
#include "core/utils/Version.hpp"

namespace fs = std::filesystem;

namespace Kerfa {

namespace {

std::string quoted(const std::string &path)
{
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '&')
            out += '&';
        out += c;
    }
    return out + "\"";
}

// Creates every missing folder from `root` down to `path`, each 0700.
void make_private_dirs(const fs::path &path)
{
    fs::path current;
    for (const fs::path &part : path) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            throw fs::filesystem_error("cannot create folder", current, std::error_code(errno, std::generic_category()));
    }
}

// True when `path` lies strictly below `root`, both before and after
// resolving links, so neither ".." nor a link leads out of it.
bool inside_root(const fs::path &path, const fs::path &root)
{
    auto below = [](const fs::path &p, const fs::path &r) {
        auto pi = p.begin();
        for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
            if (ri->empty())
                continue;
            if (pi == p.end() || *pi != *ri)
                return false;
        }
        for (; pi != p.end(); ++pi)
            if (!pi->empty() && *pi != ".")
                return true;
        return false;
    };
    if (!path.is_absolute())
        return false;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const fs::path resolved_root = fs::weakly_canonical(root, ec);
    if (ec)
        return false;
    return below(path.lexically_normal(), root.lexically_normal()) && below(resolved, resolved_root);
}

// Removes a backup folder, never anything outside the root.
void remove_backup_folder(const std::string &path)
{
    if (!inside_root(path, Model::backup_root())) {
        BOOST_LOG_TRIVIAL(error) << "Refused to remove " << quoted(path) << ": not inside the backup folder "
                                 << quoted(Model::backup_root());
        return;
    }
    fs::remove_all(path);
}

} // namespace

std::string Model::backup_root()
{
    std::string app = KERFA_APP_KEY;
    for (char &c : app)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return private_temp_dir() + "/" + app + "_model";
}

std::string Model::get_backup_path()
{
    if (m_backup_path.empty()) {
        const std::time_t now = std::time(nullptr);
        std::tm local {};
        ::localtime_r(&now, &local);
        char when[64];
        std::strftime(when, sizeof(when), "%a_%b_%d/%H_%M_%S#", &local);
        const std::string base = backup_root() + "/" + when + std::to_string(::getpid()) + "#" + std::to_string(id().id);
        // The name repeats within one second for a model whose folder was
        // handed to another (load_from): that folder is another model's now,
        // so a free name is taken instead of clearing it.
        m_backup_path = base;
        for (int n = 1; fs::exists(fs::symlink_status(m_backup_path)); ++n)
            m_backup_path = base + "-" + std::to_string(n);
        BOOST_LOG_TRIVIAL(info) << "model " << this << ", id " << id().id << ", backup_path empty, set to " << m_backup_path;
    }
    std::error_code ec;
    if (!fs::exists(m_backup_path, ec)) {
        try {
            BOOST_LOG_TRIVIAL(info) << "create /3D/Objects in " << quoted(m_backup_path);
            make_private_dirs(fs::path(m_backup_path) / "3D" / "Objects");
            BOOST_LOG_TRIVIAL(info) << "create /Metadata in " << quoted(m_backup_path);
            make_private_dirs(fs::path(m_backup_path) / "Metadata");
            BOOST_LOG_TRIVIAL(info) << "create /lock.txt in " << quoted(m_backup_path);
            const fs::path lock = fs::path(m_backup_path) / "lock.txt";
            std::ofstream out(lock, std::ios::binary | std::ios::trunc);
            out << ::getpid();
            out.close();
            if (!out)
                throw fs::filesystem_error("cannot write the lock file", lock, std::error_code(EIO, std::generic_category()));
        } catch (const std::exception &e) {
            BOOST_LOG_TRIVIAL(error) << "Failed to create backup path" << quoted(m_backup_path) << ": " << e.what();
        }
    }
    return m_backup_path;
}

std::string Model::get_backup_path(const std::string &sub_path)
{
    const std::string path = get_backup_path() + "/" + sub_path;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        try {
            if (!inside_root(path, backup_root()))
                throw std::runtime_error("the sub-folder leads outside the backup folder");
            BOOST_LOG_TRIVIAL(info) << "create missing sub_path" << path;
            make_private_dirs(path);
        } catch (const std::exception &e) {
            BOOST_LOG_TRIVIAL(error) << "Failed to create missing sub_path" << path << ": " << e.what();
        }
    }
    return path;
}

void Model::set_backup_path(const std::string &path)
{
    if (path == m_backup_path)
        return;
    if (path == "detach") {
        m_backup_path.clear();
        return;
    }
    if (!inside_root(path, backup_root())) {
        BOOST_LOG_TRIVIAL(error) << "set_backup_path, model " << this << ", id " << id().id << ", refused "
                                 << quoted(path) << ": not inside " << quoted(backup_root());
        return;
    }
    if (!m_backup_path.empty()) {
        BOOST_LOG_TRIVIAL(info) << "set_backup_path, model " << this << ", id " << id().id << ", remove previous backup "
                                << m_backup_path;
        // A backed-up model's folder goes through the backup thread, which
        // also drops its pending writes; other models have no queued work.
        if (m_need_backup)
            remove_backup(*this, true);
        else
            remove_backup_folder(m_backup_path);
    }
    m_backup_path = path;
    BOOST_LOG_TRIVIAL(info) << "set_backup_path, model " << this << ", id " << id().id << ", set backup to " << m_backup_path;
}

void Model::remove_backup_path_if_exist()
{
    if (m_backup_path.empty())
        return;
    std::error_code ec;
    if (fs::exists(m_backup_path, ec)) {
        BOOST_LOG_TRIVIAL(info) << "remove_backup_path_if_exist" << "model " << this << ", id " << id().id
                                << " remove backup_path " << m_backup_path;
        if (m_need_backup)
            remove_backup(*this, true);
        else
            remove_backup_folder(m_backup_path);
    }
    m_backup_path.clear();
}

void Model::load_from(Model &other)
{
    if (this != &other) {
        set_backup_path(other.get_backup_path());
        other.m_backup_path.clear();
    }
    if (this != &other)
        m_object_backup_ids = other.m_object_backup_ids;
    m_next_object_backup_id = other.m_next_object_backup_id;
    stl_header_id_a = other.stl_header_id_a;
    stl_header_id_b = other.stl_header_id_b;
    design_info = other.design_info;
    model_info = other.model_info;
    profile_info = other.profile_info;
    fl_name = other.fl_name;
    fl_version = other.fl_version;
    if (this != &other) {
        metadata_names = other.metadata_names;
        metadata_values = other.metadata_values;
    }
    other.design_info.reset();
    other.model_info.reset();
    other.profile_info.reset();
}

} // namespace Kerfa

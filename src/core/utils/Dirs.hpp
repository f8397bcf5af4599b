#pragma once
// Process-wide folder settings and small path helpers.
//
// The folders are normally set by the start-up step. Getters and setters may
// run on any thread at once: a getter returns the value set last, and the
// reference it returns stays valid (with its value) after a later set.

#include <filesystem>
#include <string>

namespace Kerfa {

// Per-user data folder for an application name (null gives "os_user_data_dir"):
// $XDG_DATA_HOME/<name> when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/<name>, else "/<name>". Creates nothing.
std::string os_user_data_dir(const char *name);

// Root of all per-user data. Setting a non-empty value creates the folder with
// its parents when nothing exists there (a failure throws the filesystem error).
void set_user_data_dir(const std::string &dir);
const std::string &user_data_dir();

void set_temporary_dir(const std::string &dir);
const std::string &temporary_dir();
void set_var_dir(const std::string &dir);
const std::string &var_dir();
void set_resources_dir(const std::string &dir);
const std::string &resources_dir();
void set_local_dir(const std::string &dir);
const std::string &localization_dir();
void set_sys_shapes_dir(const std::string &dir);
const std::string &sys_shapes_dir();
void set_custom_gcodes_dir(const std::string &dir);
const std::string &custom_gcodes_dir();

// The file name itself when something exists there, else var_dir() joined with it.
std::string var(const std::string &file_name);
// The user's own shapes folder: user_data_dir()/shapes, computed on every call.
std::string custom_shapes_dir();

namespace PathUtils {

bool path_exists(const std::string &path);
bool path_exists(const std::filesystem::path &path);
bool dir_exists(const std::string &path);
std::string path_to_utf8(const std::filesystem::path &path);
std::string get_resource_path(const std::string &relative);
std::string get_resource_file(const std::string &relative);
// The whole file as bytes; empty for an empty path, an unreadable or empty file.
std::string read_file_content(const std::string &path);
// 0 on success, -1 on failure (errno left set).
int chdir_utf8(const std::string &dir);

} // namespace PathUtils
} // namespace Kerfa

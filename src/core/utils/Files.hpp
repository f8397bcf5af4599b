#pragma once
// File operations: copying with a check, replacing files safely, copying
// folder trees, whole-file texts, file digests, debug output paths and
// file-type tests by extension.

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace Kerfa {

enum CopyOutcome : int {
    COPY_OK = 0,
    COPY_FAILED = 1,              // the copy itself failed; the error text says why
    COPY_MISMATCH = 2,            // the check found a difference in size or content
    COPY_RENAME_FAILED = 3,       // the temporary copy failed to take the destination's name
    COPY_SOURCE_UNREADABLE = 4,   // the check failed to open the source
    COPY_TARGET_UNREADABLE = 5,   // the check failed to open the copy
};

// Copies through an AtomicFile: a temporary file beside the destination,
// optionally compared with the source, then renamed over the destination, so
// the old destination stays intact until the new one is complete. The copy
// keeps the source's access rights (never more; the owner may read and write).
CopyOutcome copy_file(const std::string &from, const std::string &to, std::string &error_message, bool with_check = false);
// The same copy without the check.
CopyOutcome copy_file_inner(const std::string &from, const std::string &to, std::string &error_message);
CopyOutcome check_copy(const std::string &origin, const std::string &copy);

// rename() over the target, which POSIX does atomically; the target is never
// removed first. Non-zero (generic category, errno value) on failure.
std::error_code rename_file(const std::string &from, const std::string &to);

// Replaces `target` by a copy of the folder tree `source`. Files of the top
// folder for which `filter` returns true are skipped. The copy is built beside
// the target and swapped in at the end, so a failure leaves the old target as
// it was. Files and folders keep their source's access rights (never more).
// Throws CriticalException on failure.
void copy_directory_recursively(const std::filesystem::path &source, const std::filesystem::path &target,
                                std::function<bool(const std::string &)> filter = {});

// Writes the text as the whole file through AtomicFile (mode of the old file
// kept). Throws FileIOError naming the file.
void save_string_file(const std::filesystem::path &path, const std::string &text);
// Reads the whole file. Throws when it cannot be opened or read.
void load_string_file(const std::filesystem::path &path, std::string &text);

// user_data_dir()/SVG/<formatted name>; creates the folders it needs.
std::string debug_out_path(const char *name, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// MD5 of a file's bytes as 32 upper-case hex digits. A missing file throws
// std::filesystem::filesystem_error; a file that cannot be read returns false
// and leaves `md5_out` empty.
bool vdl_calc_md5(const std::string &file_name, std::string &md5_out);

bool makedir(const std::string &path);
// Runs one task-pool limit of a single worker and lifts it again.
void disable_multi_threading();

bool is_plain_file(const std::filesystem::directory_entry &path);
bool is_ini_file(const std::filesystem::directory_entry &path);
bool is_idx_file(const std::filesystem::directory_entry &path);
bool is_gcode_file(const std::string &path);
bool is_json_file(const std::string &path);
bool is_img_file(const std::string &path);
bool is_gallery_file(const std::filesystem::directory_entry &path, const char *type);
bool is_gallery_file(const std::string &path, const char *type);
bool is_shapes_dir(const std::string &dir);

} // namespace Kerfa

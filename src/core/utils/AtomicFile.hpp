#pragma once
// The one way a file is replaced: the new content goes into a temporary file
// with a fresh name in the target's folder, is flushed to disk and renamed
// over the target. Until commit() succeeds the old file stays as it was; on
// any failure the temporary file is removed and the old file is untouched.
//
// The new file gets the mode it is given (e.g. 0600 for files holding
// secrets), else the mode of the file it replaces, else 0666 less the umask.
// A target that exists and is not a regular file (a folder, a device node, a
// pipe) is refused. A target that is a link to a file replaces the file it
// names, so the link stays.
//
// Failures are reported by false results and error()/error_message(); nothing
// here throws except replace_file(). One object belongs to one thread.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Kerfa {

class AtomicFile
{
public:
    // The step that failed first.
    enum class Stage { None, Create, Write, Sync, Rename };

    // Creates the temporary file; is_open() tells whether that worked.
    // `mode` holds permission bits (e.g. 0600).
    explicit AtomicFile(const std::filesystem::path &target, std::optional<unsigned> mode = std::nullopt);
    // Discards the temporary file unless committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    bool is_open() const { return m_file != nullptr; }
    // False once any write failed; later writes are ignored.
    bool write(const void *data, size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // The temporary file as a stdio stream, for libraries that write through
    // one; its errors are picked up by flush() and commit(). Null when not open.
    std::FILE *stream() const { return m_file; }
    // Pushes what was written to the disk, so that the temporary file can be
    // read back by its path before commit().
    bool flush();
    // Flushes, syncs and renames the temporary file over the target. False
    // (and the old file untouched) when any step failed.
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void discard();

    const std::filesystem::path &target() const { return m_target; }
    const std::filesystem::path &temp_path() const { return m_temp; }
    bool failed() const { return m_stage != Stage::None; }
    Stage failed_stage() const { return m_stage; }
    // errno of the first failure (0 when none).
    int error() const { return m_errno; }
    // "<step>: <reason>" of the first failure (e.g. "write: No space left on
    // device"); empty when none.
    std::string error_message() const;

private:
    bool fail(Stage stage, const char *step, int err, const char *reason = nullptr);
    void close_and_remove();

    std::filesystem::path m_target;   // the file finally replaced (a link resolved)
    std::filesystem::path m_temp;
    std::FILE *m_file = nullptr;
    std::optional<unsigned> m_final_mode;   // set with fchmod before the rename
    Stage m_stage = Stage::None;
    int m_errno = 0;
    std::string m_step;
    std::string m_reason;
    bool m_committed = false;
};

// Replaces `target` by `data` through AtomicFile. Throws FileIOError naming
// the file, the step and the reason.
void replace_file(const std::filesystem::path &target, std::string_view data, std::optional<unsigned> mode = std::nullopt);

} // namespace Kerfa

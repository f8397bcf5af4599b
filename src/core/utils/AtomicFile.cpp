#include "core/utils/AtomicFile.hpp"

#include "core/Exception.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Kerfa {

namespace {

// A name nobody else uses, beside the target: the random part keeps it
// unpredictable, O_EXCL makes sure nothing planted there is reused.
std::string temp_suffix()
{
    static std::atomic<unsigned> counter{0};
    static constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::string s = ".tmp-";
    for (int i = 0; i < 10; ++i)
        s.push_back(digits[rd() % (sizeof(digits) - 1)]);
    s += "-" + std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    return s;
}

} // namespace

AtomicFile::AtomicFile(const fs::path &target, std::optional<unsigned> mode)
{
    m_target = target;
    if (target.empty() || !target.has_filename()) {
        fail(Stage::Create, "create", ENOENT, "no file name");
        return;
    }
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path real = fs::weakly_canonical(target, ec);
        if (ec) {
            fail(Stage::Create, "resolve link", ec.value());
            return;
        }
        m_target = real;
    }

    struct stat st;
    const bool exists = ::stat(m_target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        fail(Stage::Create, "create", EINVAL, "the target exists and is not a regular file");
        return;
    }
    // A new file gets 0666 less the umask from open() itself; otherwise the
    // exact mode is set before the rename. The temporary file starts private.
    unsigned create_mode = 0666;
    if (mode) {
        m_final_mode = *mode & 07777u;
        create_mode = 0600;
    } else if (exists) {
        m_final_mode = unsigned(st.st_mode) & 0777u;
        create_mode = 0600;
    }

    const fs::path dir = m_target.has_parent_path() ? m_target.parent_path() : fs::path(".");
    const std::string base = m_target.filename().string();
    for (int attempt = 0; attempt < 32; ++attempt) {
        const fs::path candidate = dir / (base + temp_suffix());
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            fail(Stage::Create, "create", errno);
            return;
        }
        m_temp = candidate;
        m_file = ::fdopen(fd, "w+b");
        if (m_file == nullptr) {
            const int err = errno;
            ::close(fd);
            ::unlink(m_temp.c_str());
            m_temp.clear();
            fail(Stage::Create, "create", err);
        }
        return;
    }
    fail(Stage::Create, "create", EEXIST, "no free temporary name");
}

AtomicFile::~AtomicFile()
{
    if (!m_committed)
        close_and_remove();
}

bool AtomicFile::fail(Stage stage, const char *step, int err, const char *reason)
{
    if (m_stage == Stage::None) {
        m_stage = stage;
        m_errno = err;
        m_step = step;
        m_reason = reason != nullptr ? reason : std::strerror(err);
    }
    return false;
}

std::string AtomicFile::error_message() const
{
    if (m_stage == Stage::None)
        return {};
    return m_step + ": " + m_reason;
}

bool AtomicFile::write(const void *data, size_t size)
{
    if (m_file == nullptr || failed())
        return false;
    if (size == 0)
        return true;
    if (std::fwrite(data, 1, size, m_file) != size)
        return fail(Stage::Write, "write", errno != 0 ? errno : EIO);
    return true;
}

bool AtomicFile::flush()
{
    if (m_file == nullptr || failed())
        return fail(Stage::Write, "write", EBADF);
    errno = 0;
    if (std::fflush(m_file) != 0 || std::ferror(m_file))
        return fail(Stage::Write, "write", errno != 0 ? errno : EIO);
    if (::fsync(::fileno(m_file)) != 0)
        return fail(Stage::Sync, "fsync", errno);
    return true;
}

bool AtomicFile::commit()
{
    if (m_committed)
        return true;
    if (!flush()) {
        close_and_remove();
        return false;
    }
    if (m_final_mode && ::fchmod(::fileno(m_file), mode_t(*m_final_mode)) != 0) {
        fail(Stage::Write, "set mode", errno);
        close_and_remove();
        return false;
    }
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (closed != 0) {
        fail(Stage::Write, "close", errno);
        close_and_remove();
        return false;
    }
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        fail(Stage::Rename, "rename", errno);
        close_and_remove();
        return false;
    }
    m_committed = true;
    // Make the new name itself durable. The file is already in place, so a
    // folder that cannot be synced (some file systems refuse) is no failure.
    const fs::path dir = m_target.has_parent_path() ? m_target.parent_path() : fs::path(".");
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

void AtomicFile::discard()
{
    if (!m_committed)
        close_and_remove();
}

void AtomicFile::close_and_remove()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

void replace_file(const fs::path &target, std::string_view data, std::optional<unsigned> mode)
{
    AtomicFile file(target, mode);
    if (!file.write(data) || !file.commit())
        throw FileIOError("Failed to write the file \"" + target.string() + "\": " + file.error_message());
}

} // namespace Kerfa

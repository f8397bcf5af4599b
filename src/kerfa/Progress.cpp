#include "kerfa/Progress.hpp"

#include "core/Exception.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Kerfa {

namespace {

// How long a pipe may go without a reader before we give up on it.
constexpr auto pipe_reader_wait = std::chrono::seconds(5);

} // namespace

ProgressReporter::~ProgressReporter()
{
    if (m_pipe >= 0)
        ::close(m_pipe);
}

void ProgressReporter::open_pipe(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw RuntimeError("--pipe: cannot use \"" + path + "\": " + std::strerror(errno));
    // Progress never goes into a regular file or a device: only a pipe some
    // other program reads from.
    if (!S_ISFIFO(st.st_mode))
        throw RuntimeError("--pipe: \"" + path + "\" is not a named pipe (create one with mkfifo)");

    // Non-blocking, so that a pipe nobody reads cannot hang the run.
    const auto deadline = std::chrono::steady_clock::now() + pipe_reader_wait;
    int fd = -1;
    for (;;) {
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd < 0) {
        const int err = errno;
        throw RuntimeError("--pipe: cannot open \"" + path + "\": " +
                           (err == ENXIO ? std::string("no program is reading from it") : std::strerror(err)));
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISFIFO(opened.st_mode)) {
        ::close(fd);
        throw RuntimeError("--pipe: \"" + path + "\" is not a named pipe");
    }
    // Writes may wait for the reader from now on.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (m_pipe >= 0)
        ::close(m_pipe);
    m_pipe = fd;
    m_pipe_path = path;
}

void ProgressReporter::report(int percent, const std::string &stage)
{
    const std::string line = std::to_string(std::clamp(percent, 0, 100)) + "% " + stage + "\n";
    std::cerr << line << std::flush;
    if (m_pipe < 0)
        return;
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_pipe, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::cerr << "kerfa: warning: stopped sending progress to \"" << m_pipe_path << "\": " << std::strerror(errno)
                      << std::endl;
            ::close(m_pipe);
            m_pipe = -1;
            return;
        }
        done += size_t(n);
    }
}

} // namespace Kerfa

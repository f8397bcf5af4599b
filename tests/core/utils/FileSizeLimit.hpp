#pragma once
// Runs a piece of code in a forked child whose files cannot grow beyond a
// limit, as on a full disk: writes past it fail with EFBIG instead of killing
// the child. Returns the child's exit code (-1 when it did not exit normally).

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KerfaTest {

inline int run_with_file_size_limit(rlim_t limit, const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
            ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace KerfaTest

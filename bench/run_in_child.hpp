#pragma once
// Each measured run goes in a child process of its own, so its peak memory
// and thread limit are its own and a crash ends only that run.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

namespace KerfaBench {

// Runs `body` in a forked child; true when it returned without throwing.
// A failure is printed with `label` in front.
inline bool run_in_child(const std::string &label, const std::function<void()> &body)
{
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return false;
    }
    if (pid == 0) {
        try {
            body();
            std::fflush(stdout);
            std::_Exit(0);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s: %s\n", label.c_str(), e.what());
            std::_Exit(1);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace KerfaBench

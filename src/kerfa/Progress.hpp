#pragma once
// Progress records of a run: one line "<percent>% <stage>" per stage, to
// standard error and, when a named pipe was given, to that pipe as well.

#include <string>

namespace Kerfa {

class ProgressReporter
{
public:
    ProgressReporter() = default;
    ~ProgressReporter();
    ProgressReporter(const ProgressReporter &) = delete;
    ProgressReporter &operator=(const ProgressReporter &) = delete;

    // Opens `path` for writing; it must be a named pipe (FIFO) with a reader,
    // which gets a few seconds to appear. Throws RuntimeError naming the path
    // otherwise. A reader that goes away later only stops the copies.
    void open_pipe(const std::string &path);

    // `percent` is clamped to 0..100.
    void report(int percent, const std::string &stage);

private:
    int m_pipe = -1;
    std::string m_pipe_path;
};

} // namespace Kerfa

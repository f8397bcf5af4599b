#include "core/gcode/PostProcessor.hpp"

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/utils/Files.hpp"
#include "core/utils/I18N.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>
#include <boost/log/trivial.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

namespace Kerfa {

namespace {

void remove_logged(const std::string &path, const char *format, const std::string &source)
{
    std::error_code ec;
    if (fs::exists(path, ec) && !fs::remove(path, ec) && ec)
        BOOST_LOG_TRIVIAL(error) << boost::format(format) % path % source % ec.message();
}

// The path in single quotes for the shell, a quote inside written as '\''.
std::string shell_quote(const std::string &path)
{
    std::string out = "'";
    for (char c : path) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

// Ours without KERFA_* (those are the configuration's to give), then the
// configuration's variables and the two post-processing ones; "NAME=value".
std::vector<std::string> child_environment(const DynamicPrintConfig &config, const PostProcessRequest &request)
{
    std::map<std::string, std::string> vars;
    for (char **var = environ; var != nullptr && *var != nullptr; ++var) {
        const std::string entry(*var);
        const size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 0 || entry.rfind("KERFA_", 0) == 0)
            continue;
        vars.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    for (auto &[name, value] : config.child_environment())
        vars[name] = value;
    vars["KERFA_PP_HOST"] = request.host;
    vars["KERFA_PP_OUTPUT_NAME"] = request.output_name;
    std::vector<std::string> env;
    env.reserve(vars.size());
    for (const auto &[name, value] : vars)
        env.push_back(name + "=" + value);
    return env;
}

std::string shell_program()
{
    const char *shell = std::getenv("SHELL");
    return shell != nullptr && *shell != '\0' ? std::string(shell) : std::string("/bin/sh");
}

// Appends what is readable now; false at end of file.
bool read_available(int fd, std::string &buffer)
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n > 0) {
            buffer.append(chunk, size_t(n));
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Moves complete lines of `buffer` into `collected`, each with a line feed.
void take_lines(std::string &buffer, std::string &collected, bool all)
{
    size_t start = 0;
    for (size_t eol; (eol = buffer.find('\n', start)) != std::string::npos; start = eol + 1)
        collected.append(buffer, start, eol - start + 1);
    buffer.erase(0, start);
    if (all && !buffer.empty()) {
        collected += buffer;
        collected += '\n';
        buffer.clear();
    }
}

struct ScriptOutcome
{
    int result = 0;        // exit status, or the signal that ended it
    std::string errors;    // standard error, line by line
};

class Pipe
{
public:
    Pipe()
    {
        if (::pipe2(m_fd, O_CLOEXEC) != 0)
            throw RuntimeError(std::string("Cannot create a pipe for a post-processing script: ") + std::strerror(errno));
    }
    ~Pipe()
    {
        close_read();
        close_write();
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
    int read_end() const { return m_fd[0]; }
    int write_end() const { return m_fd[1]; }
    void close_read() { close_fd(m_fd[0]); }
    void close_write() { close_fd(m_fd[1]); }

private:
    static void close_fd(int &fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int m_fd[2] = { -1, -1 };
};

// Runs one command with the shell in a process group of its own; stderr is
// read while it runs and to its end once it has exited, without waiting on
// processes it left behind.
ScriptOutcome run_script(const std::string &shell, const std::string &command, const std::vector<std::string> &env,
                         const std::function<void()> &throw_if_canceled)
{
    Pipe errors;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, errors.write_end(), STDERR_FILENO);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> args{ shell, "-c", command };
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    for (std::string &e : env_copy)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, shell.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        throw RuntimeError("Cannot start the shell " + shell + " for a post-processing script: " + std::strerror(rc));
    errors.close_write();
    const int fd = errors.read_end();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    ScriptOutcome outcome;
    std::string pending;
    bool open = true;
    int status = 0;
    try {
        for (;;) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid)
                break;
            if (done < 0 && errno != EINTR)
                throw RuntimeError(std::string("Lost the post-processing script: ") + std::strerror(errno));
            if (throw_if_canceled)
                throw_if_canceled();
            if (open) {
                pollfd p{ fd, POLLIN, 0 };
                if (::poll(&p, 1, 50) > 0)
                    open = read_available(fd, pending);
                take_lines(pending, outcome.errors, false);
            } else {
                ::usleep(50000);
            }
        }
    } catch (...) {
        // The script and everything it started.
        ::killpg(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw;
    }
    // What the script wrote is in the pipe by now; a process it left running
    // may hold the pipe open, so read only what is there.
    if (open)
        read_available(fd, pending);
    take_lines(pending, outcome.errors, true);
    outcome.result = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : status;
    return outcome;
}

// The requested name, checked for a local export.
std::string validated_output_name(const std::string &line, const std::string &current)
{
    const bool control = std::any_of(line.begin(), line.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
    const fs::path requested(line);
    const std::string leaf = requested.filename().string();
    if (line.empty() || control || leaf.empty() || leaf == "." || leaf == "..")
        throw RuntimeError("Unable to parse desired new path from output name file");
    fs::path result;
    if (requested.has_root_directory())
        result = requested;
    else if (!requested.has_parent_path())
        result = fs::path(current).parent_path() / requested;
    else
        throw RuntimeError("Unable to parse desired new path from output name file");
    const fs::path folder = result.parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::is_directory(folder, ec))
        throw RuntimeError((boost::format("Output directory does not exist: %1%") % folder.string()).str());
    return result.string();
}

} // namespace

std::vector<std::string> post_process_script_lines(const DynamicPrintConfig &config)
{
    std::vector<std::string> lines;
    const ConfigOption *opt = config.optptr("post_process");
    if (opt == nullptr || opt->type() != coStrings)
        return lines;
    for (const std::string &entry : static_cast<const ConfigOptionStrings *>(opt)->values) {
        std::vector<std::string> pieces;
        boost::split(pieces, entry, boost::is_any_of("\r\n"));
        for (std::string &piece : pieces) {
            boost::trim(piece);
            if (!piece.empty())
                lines.push_back(std::move(piece));
        }
    }
    return lines;
}

PostProcessResult run_post_process_scripts(const PostProcessRequest &request, const DynamicPrintConfig &config)
{
    PostProcessResult result;
    result.output_name = request.output_name;
    const std::vector<std::string> scripts = post_process_script_lines(config);
    if (scripts.empty())
        return result;

    if (request.trust != ScriptTrust::Trusted) {
        std::string names;
        for (const std::string &s : scripts)
            names += "\n  " + s;
        throw RuntimeError("Post-processing scripts that came with an opened project or a downloaded preset were not run, "
                           "because they have not been confirmed:" + names);
    }

    const std::string &source = request.gcode_path;
    std::string working = source;
    if (request.make_copy) {
        working = source + ".pp";
        std::error_code ec;
        if (fs::exists(working, ec) && !fs::remove(working, ec) && ec)
            BOOST_LOG_TRIVIAL(error) << boost::format("Failed deleting an old temporary file %1% before running a "
                                                      "post-processing script: %2%") % working % ec.message();
        std::string error_message;
        if (copy_file(source, working, error_message, false) != COPY_OK)
            throw RuntimeError((boost::format("Failed making a temporary copy of G-code file %1% before running a "
                                              "post-processing script: %2%") % source % error_message).str());
    }
    {
        std::error_code ec;
        if (!fs::exists(working, ec))
            throw RuntimeError("Post-processor can't find exported gcode file");
    }

    const std::vector<std::string> env = child_environment(config, request);
    const std::string name_file = working + ".output_name";
    {
        std::error_code ec;
        fs::remove(name_file, ec);
    }

    auto cleanup = [&]() {
        remove_logged(name_file, "Failed deleting a file %1% carrying the final name / path of a G-code file %2%: %3%", source);
        if (request.make_copy)
            remove_logged(working, "Failed deleting a temporary copy %1% of a G-code file %2% : %3%", source);
    };

    try {
        const std::string shell = shell_program();
        for (const std::string &script : scripts) {
            BOOST_LOG_TRIVIAL(info) << "Executing script " << script << " on file " << working;
            const std::string command = script + " " + shell_quote(working);
            BOOST_LOG_TRIVIAL(debug) << boost::format("Executing script, shell: %1%, command: %2%") % shell % command;
            const ScriptOutcome outcome = run_script(shell, command, env, request.throw_if_canceled);
            if (outcome.result != 0) {
                const std::string message =
                    outcome.errors.empty()
                        ? (boost::format("Post-processing script %1% on file %2% failed.\nError code: %3%") % script % working %
                           outcome.result).str()
                        : (boost::format("Post-processing script %1% on file %2% failed.\nError code: %3%\nOutput:\n%4%") %
                           script % working % outcome.result % outcome.errors).str();
                BOOST_LOG_TRIVIAL(error) << message;
                throw RuntimeError(message);
            }
            std::error_code ec;
            if (!fs::exists(working, ec)) {
                const std::string message =
                    (boost::format(I18N::translate(
                         "Post-processing script %1% failed.\n\nThe post-processing script is expected to change the "
                         "G-code file %2% in place, but the G-code file was deleted and likely saved under a new "
                         "name.\nPlease adjust the post-processing script to change the G-code in place and consult the "
                         "manual on how to optionally rename the post-processed G-code file.\n")) %
                     script % working).str();
                BOOST_LOG_TRIVIAL(error) << message;
                throw RuntimeError(message);
            }
        }

        std::error_code ec;
        if (fs::exists(name_file, ec)) {
            try {
                std::ifstream in(name_file, std::ios::binary);
                if (!in)
                    throw RuntimeError(std::strerror(errno));
                std::string line;
                std::getline(in, line);
                if (in.bad())
                    throw RuntimeError("read error");
                const std::string new_name = request.host == "File" ? validated_output_name(line, request.output_name) : line;
                BOOST_LOG_TRIVIAL(trace) << "Post-processing script changed the file name from " << request.output_name
                                         << " to " << new_name;
                result.output_name = new_name;
                result.output_name_changed = true;
            } catch (const std::exception &e) {
                throw RuntimeError((boost::format("run_post_process_scripts: Failed reading a file %1% carrying the final "
                                                  "name / path of a G-code file: %2%") % name_file % e.what()).str());
            }
            fs::remove(name_file, ec);
        }
    } catch (...) {
        cleanup();
        throw;
    }

    result.ran = true;
    result.working_path = working;
    return result;
}

void gcode_add_line_number(const std::string &path, const DynamicPrintConfig &config)
{
    const auto *opt = config.option<ConfigOptionBool>("gcode_add_line_number");
    if (opt == nullptr || !opt->value)
        return;
    std::error_code ec;
    if (!fs::exists(path, ec))
        return;

    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw RuntimeError("Cannot number the lines of \"" + path + "\": " + std::strerror(errno));
    AtomicFile out{ fs::path(path) };
    if (!out.is_open())
        throw RuntimeError("Cannot number the lines of \"" + path + "\": " + out.error_message());
    std::string line;
    std::string numbered;
    for (unsigned long long k = 1; std::getline(in, line); ++k) {
        numbered.clear();
        numbered += 'N';
        numbered += std::to_string(k);
        numbered += ' ';
        numbered += line;
        numbered += '\n';
        if (!out.write(numbered))
            break;
    }
    if (in.bad())
        throw RuntimeError("Cannot number the lines of \"" + path + "\": the file could not be read");
    if (!out.commit())
        throw RuntimeError("Cannot number the lines of \"" + path + "\": " + out.error_message());
}

} // namespace Kerfa

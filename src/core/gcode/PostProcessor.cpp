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
#include <boost/process/args.hpp>
#include <boost/process/child.hpp>
#include <boost/process/env.hpp>
#include <boost/process/environment.hpp>
#include <boost/process/exe.hpp>
#include <boost/process/group.hpp>
#include <boost/process/io.hpp>
#include <boost/process/pipe.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;
namespace bp = boost::process;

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
// configuration's variables and the two post-processing ones.
bp::environment child_environment(const DynamicPrintConfig &config, const PostProcessRequest &request)
{
    bp::environment env;
    for (char **var = environ; var != nullptr && *var != nullptr; ++var) {
        const std::string entry(*var);
        const size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 0 || entry.rfind("KERFA_", 0) == 0)
            continue;
        env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto &[name, value] : config.child_environment())
        env[name] = value;
    env["KERFA_PP_HOST"] = request.host;
    env["KERFA_PP_OUTPUT_NAME"] = request.output_name;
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

// Runs one command with the shell; stderr is read while it runs and to its
// end once it has exited, without waiting on processes it left behind.
ScriptOutcome run_script(const std::string &shell, const std::string &command, const bp::environment &env,
                         const std::function<void()> &throw_if_canceled)
{
    bp::pipe errors;
    bp::group group;
    bp::child child(bp::exe = shell, bp::args = std::vector<std::string>{ "-c", command }, env, bp::std_err > errors, group);
    const int fd = errors.native_source();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);

    ScriptOutcome outcome;
    std::string pending;
    bool open = true;
    try {
        while (child.running()) {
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
        std::error_code ec;
        group.terminate(ec);
        child.wait(ec);
        throw;
    }
    // What the script wrote is in the pipe by now; a process it left running
    // may hold the pipe open, so read only what is there.
    if (open)
        read_available(fd, pending);
    take_lines(pending, outcome.errors, true);
    group.detach();
    outcome.result = child.exit_code();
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

    const bp::environment env = child_environment(config, request);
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
            ScriptOutcome outcome;
            try {
                outcome = run_script(shell, command, env, request.throw_if_canceled);
            } catch (const bp::process_error &e) {
                throw RuntimeError((boost::format("Post-processing script %1% on file %2% could not be run: %3%") % script %
                                    working % e.what()).str());
            }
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

#pragma once
// Steps on a finished G-code file: the user's post-processing scripts, then
// optional line numbers. Both work on the file on disk and block the calling
// (background) thread until done.

#include <functional>
#include <string>
#include <vector>

namespace Kerfa {

class DynamicPrintConfig;

// Where the scripts' configuration came from, as the caller decided it.
// Scripts that arrive inside an opened project or a downloaded preset run
// only once the user has confirmed them.
enum class ScriptTrust { Untrusted, Trusted };

struct PostProcessRequest
{
    // The exported G-code file.
    std::string gcode_path;
    // Run the scripts on a copy named gcode_path + ".pp" instead.
    bool make_copy = false;
    // "File" for a local export; anything else names an upload target, whose
    // requested name is passed on unchecked.
    std::string host = "File";
    // The name the caller means to give the result (a path for "File").
    std::string output_name;
    ScriptTrust trust = ScriptTrust::Untrusted;
    // Called while a script runs; a throw (e.g. CanceledException) stops the
    // script and every process it started, and is passed on.
    std::function<void()> throw_if_canceled;
};

struct PostProcessResult
{
    // False when the configuration holds no script: nothing was touched.
    bool ran = false;
    // The file the scripts worked on (gcode_path, or its ".pp" copy).
    std::string working_path;
    // The final name: the request's output name unless a script asked for
    // another one through the ".output_name" file.
    std::string output_name;
    bool output_name_changed = false;
};

// The script lines of `post_process`, in order: each entry split at CR and
// LF, pieces trimmed, empty pieces left out.
std::vector<std::string> post_process_script_lines(const DynamicPrintConfig &config);

// Runs every script line with the shell ($SHELL, else /bin/sh) as
// `<line> '<working path>'`. The child's environment is ours without any
// KERFA_* variable, plus the configuration's (secrets left out) and
// KERFA_PP_HOST and KERFA_PP_OUTPUT_NAME; our own environment is not changed.
// Throws RuntimeError naming the scripts when they are not trusted, and
// RuntimeError on any failure of a script or of the renaming.
PostProcessResult run_post_process_scripts(const PostProcessRequest &request, const DynamicPrintConfig &config);

// Numbers every line ("N<k> <line>") when the configuration's
// gcode_add_line_number is on. The file is replaced through a temporary file
// in its folder; on failure the old file stays and RuntimeError is thrown.
void gcode_add_line_number(const std::string &path, const DynamicPrintConfig &config);

} // namespace Kerfa

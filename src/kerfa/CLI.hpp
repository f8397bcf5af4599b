#pragma once
// The kerfa command line: model files and settings files in, actions out
// (help, model information, STL and settings export, slicing).

namespace Kerfa {

// Exit statuses of the command.
enum CliExit : int {
    CliSuccess = 0,
    CliFailure = 1, // a problem with the files, the settings or an action
    CliUsage   = 2, // the command line itself could not be read
};

// Runs one command line and returns the exit status. Results (help, model
// information, output paths) go to standard output; progress and every
// error, as one message, to standard error. Nothing is written when a
// problem is found before the actions start.
int run_cli(int argc, const char *const argv[]);

} // namespace Kerfa

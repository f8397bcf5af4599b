#pragma once
// Set-up around the one process-wide logger (Boost.Log trivial logger).
//
// Level numbers: 0 fatal, 1 error, 2 warning, 3 info, 4 debug, 5 trace; any
// level above 5 means trace. Code logs with BOOST_LOG_TRIVIAL(severity).
// Record layout: "[severity]\t<local time %Y-%m-%d %H:%M:%S.%f>[Thread 0x...]:message".

#include <cstdint>
#include <string>

namespace Kerfa {

// Sets the threshold and installs the core filter. Thread-safe.
void set_logging_level(unsigned int level);
unsigned int get_logging_level();
// One of the six names to its level (exact match); anything else gives 4.
unsigned int level_string_to_boost(const std::string &level);
// A level to its name; levels above 5 give "error".
std::string get_string_logging_level(unsigned int level);

// Writes one record at the severity of `level`.
void trace(unsigned int level, const char *message);

// Opens user_data_dir()/log/<file_name>.<N> as a rotating file sink (100 MiB
// per file), or a console sink when `file_name` is empty or the file cannot
// be set up, and sets the level. Call once at start-up on the main thread.
void set_log_path_and_level(const std::string &file_name, unsigned int level);
void flush_logs();
// Removes the sinks this module added (used when shutting down and by tests).
void remove_log_sinks();

// Decimal megabytes, rounded, with thousands separators: "1,234,568MB".
std::string format_memsize_MB(uint64_t bytes);
// " Resident memory: ...; Peak memory usage: ..." when `ignore_loglevel` or the
// threshold is info or finer; otherwise "".
std::string log_memory_info(bool ignore_loglevel = false);
uint64_t total_physical_memory();

} // namespace Kerfa

#pragma once
// The Linux platform layer of the core: which platform the program runs on,
// where the program's folders are, process and memory queries, random
// identifiers, and the model conversion glue for formats the loaders cannot
// read themselves.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace Kerfa {

// ---- Platform detection ----------------------------------------------------

enum class Platform { Uninitialized = 0, Unknown, Windows, OSX, Linux, BSDUnix };

enum class PlatformFlavor {
    Uninitialized = 0,
    Unknown,
    Generic,
    GenericLinux,
    LinuxOnChromium,
    WSL,
    WSL2,
    OpenBSD,
    GenericOSX,
    OSXOnX86,
    OSXOnArm,
};

// Detected once before main(); calling it again re-detects.
void detect_platform();
Platform platform();
PlatformFlavor platform_flavor();
// "Linux", "GenericLinux", ...; the empty text for an unknown value.
std::string platform_to_string(Platform platform);
std::string platform_flavor_to_string(PlatformFlavor flavor);
// Start-up hook for high-DPI set-up; nothing to do here.
inline void initializeDPIAwareness() {}

// ---- Folders -------------------------------------------------------------

// Absolute path of the running executable (/proc/self/exe); empty when unknown.
std::string executable_path();

// The data folder: the `datadir` start-up option when given, else a `data_dir`
// folder beside the executable when one exists, else
// $XDG_DATA_HOME/CorvaneZirevo (default ~/.local/share/CorvaneZirevo).
std::string resolve_data_dir(const std::string &datadir_option, const std::string &exe_path);
std::string resolve_data_dir(const std::string &datadir_option);

// A private per-user temporary folder (mode 0700, owned by us, not a link)
// below $TMPDIR or /tmp. Created on first use; throws std::runtime_error when
// no safe folder can be made.
std::string private_temp_dir();
// The same rule below a given base folder, without caching.
std::string private_temp_dir_in(std::string base);

// ---- Process and memory --------------------------------------------------

// Resident set size of this process in bytes, from /proc/self/statm.
bool process_resident_memory(uint64_t &bytes);
// Peak resident set size of this process in bytes (getrusage, KiB on Linux).
bool process_peak_memory(uint64_t &bytes);
// Physical memory of the machine in bytes; 0 when unknown.
uint64_t physical_memory_bytes();
// Executable path of a process (0 means this one); empty when the system
// cannot tell.
std::string process_executable_path(int pid);

// 16 bytes from the system's random source formatted as an RFC 4122 version-4
// UUID in canonical lower-case form (36 characters).
std::string random_uuid_v4();

// ---- Platform glue -------------------------------------------------------

// File logging works on every Linux system we run on.
bool is_macos_support_boost_add_file_log();

// An error raised by platform code, carrying an optional reason.
class PlatformException : public std::exception
{
public:
    PlatformException() = default;
    explicit PlatformException(std::string reason) : m_reason(std::move(reason)), m_has_reason(true) {}
    bool has_reason() const { return m_has_reason; }
    const std::string &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_has_reason ? m_reason.c_str() : "(no reason)"; }

private:
    std::string m_reason;
    bool m_has_reason = false;
};

// Runs fn; returns "" when it completes, the reason of a PlatformException it
// raised (or "(no reason)"). Other exceptions pass through.
std::string run_with_platform_exception_guard(const std::function<void()> &fn);

// Converts a model file the loaders cannot read into a new temporary STL file
// and returns its path, or "" on failure. Only PLY (ASCII and binary) can be
// converted on this system; other formats are refused. When `error` is given
// it receives a message the user can act on.
std::string make_temp_stl_with_modelio(const std::string &path, std::string *error = nullptr);

// Removes a file; failures are ignored.
void delete_temp_file(const std::string &path);

} // namespace Kerfa

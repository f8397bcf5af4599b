#include "core/platform/Platform.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace Kerfa {

namespace {

// Detected before main; atomic because detect_platform() may run again later
// while other threads read.
std::atomic<Platform> s_platform{Platform::Uninitialized};
std::atomic<PlatformFlavor> s_platform_flavor{PlatformFlavor::Uninitialized};

std::string read_lowercase(const char *path)
{
    std::ifstream f(path);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    return s;
}

struct DetectAtStartUp
{
    DetectAtStartUp() { detect_platform(); }
} s_detect_at_start_up;

} // namespace

void detect_platform()
{
    // Decided in locals and stored once: a reader never sees a passing value.
    Platform p = Platform::Unknown;
    PlatformFlavor flavor = PlatformFlavor::Unknown;
#if defined(__linux__)
    p = Platform::Linux;
    flavor = PlatformFlavor::GenericLinux;
    // Chromium OS marks its Linux container with this file.
    struct stat st;
    if (::stat("/dev/.cros_milestone", &st) == 0) {
        flavor = PlatformFlavor::LinuxOnChromium;
    } else {
        const std::string version = read_lowercase("/proc/version");
        if (version.find("microsoft") != std::string::npos)
            flavor = version.find("wsl2") != std::string::npos ? PlatformFlavor::WSL2 : PlatformFlavor::WSL;
    }
#elif defined(__OpenBSD__)
    p = Platform::BSDUnix;
    flavor = PlatformFlavor::OpenBSD;
#elif defined(__FreeBSD__) || defined(__NetBSD__)
    p = Platform::BSDUnix;
    flavor = PlatformFlavor::Generic;
#endif
    s_platform_flavor = flavor;
    s_platform = p;
}

Platform platform() { return s_platform; }
PlatformFlavor platform_flavor() { return s_platform_flavor; }

std::string platform_to_string(Platform platform)
{
    switch (platform) {
    case Platform::Uninitialized: return "Uninitialized";
    case Platform::Unknown: return "Unknown";
    case Platform::Windows: return "Windows";
    case Platform::OSX: return "OSX";
    case Platform::Linux: return "Linux";
    case Platform::BSDUnix: return "BSDUnix";
    default: return {};
    }
}

std::string platform_flavor_to_string(PlatformFlavor flavor)
{
    switch (flavor) {
    case PlatformFlavor::Uninitialized: return "Uninitialized";
    case PlatformFlavor::Unknown: return "Unknown";
    case PlatformFlavor::Generic: return "Generic";
    case PlatformFlavor::GenericLinux: return "GenericLinux";
    case PlatformFlavor::LinuxOnChromium: return "LinuxOnChromium";
    case PlatformFlavor::WSL: return "WSL";
    case PlatformFlavor::WSL2: return "WSL2";
    case PlatformFlavor::OpenBSD: return "OpenBSD";
    case PlatformFlavor::GenericOSX: return "GenericOSX";
    case PlatformFlavor::OSXOnX86: return "OSXOnX86";
    case PlatformFlavor::OSXOnArm: return "OSXOnArm";
    default: return {};
    }
}

} // namespace Kerfa

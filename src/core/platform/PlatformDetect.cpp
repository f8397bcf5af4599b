#include "core/platform/Platform.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace Kerfa {

namespace {

Platform s_platform = Platform::Uninitialized;
PlatformFlavor s_platform_flavor = PlatformFlavor::Uninitialized;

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
#if defined(__linux__)
    s_platform = Platform::Linux;
    s_platform_flavor = PlatformFlavor::GenericLinux;
    // Chromium OS marks its Linux container with this file.
    struct stat st;
    if (::stat("/dev/.cros_milestone", &st) == 0) {
        s_platform_flavor = PlatformFlavor::LinuxOnChromium;
        return;
    }
    const std::string version = read_lowercase("/proc/version");
    if (version.find("microsoft") != std::string::npos)
        s_platform_flavor = version.find("wsl2") != std::string::npos ? PlatformFlavor::WSL2 : PlatformFlavor::WSL;
#elif defined(__OpenBSD__)
    s_platform = Platform::BSDUnix;
    s_platform_flavor = PlatformFlavor::OpenBSD;
#elif defined(__FreeBSD__) || defined(__NetBSD__)
    s_platform = Platform::BSDUnix;
    s_platform_flavor = PlatformFlavor::Generic;
#else
    s_platform = Platform::Unknown;
    s_platform_flavor = PlatformFlavor::Unknown;
#endif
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

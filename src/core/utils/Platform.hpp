#pragma once
// The platform the program runs on, detected once before main().

#include <string>

namespace Kerfa {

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

// Runs during static initialisation; calling it again re-detects.
void detect_platform();
Platform platform();
PlatformFlavor platform_flavor();
// "Linux", "GenericLinux", ...; the empty text for an unknown value.
std::string platform_to_string(Platform platform);
std::string platform_flavor_to_string(PlatformFlavor flavor);
// Start-up hook for high-DPI set-up; nothing to do here.
inline void initializeDPIAwareness() {}

} // namespace Kerfa

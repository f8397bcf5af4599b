#pragma once
// Per-height custom G-code items: colour changes, pauses, tool changes and
// user G-code inserted at a print height.

#include <string>

namespace Kerfa::CustomGCode {

// Stored in project files by value.
enum Type { ColorChange = 0, PausePrint = 1, ToolChange = 2, Template = 3, Custom = 4, Unknown = 5 };

struct Item
{
    double print_z = 0.;     // mm
    Type type = ColorChange;
    int extruder = 1;        // 1-based
    std::string color;
    std::string extra;

    bool operator==(const Item &rhs) const = default;
};

} // namespace Kerfa::CustomGCode

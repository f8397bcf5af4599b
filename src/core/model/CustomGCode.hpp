#pragma once
// Custom G-code placed at print heights (colour changes, pauses, tool
// changes, snippets); the model keeps one list per plate.

#include <string>
#include <utility>
#include <vector>

namespace Kerfa::CustomGCode {

enum Type : int { ColorChange = 0, PausePrint = 1, ToolChange = 2, Template = 3, Custom = 4, Unknown = 5 };
enum Mode : int { Undef = 0, SingleExtruder = 1, MultiAsSingle = 2, MultiExtruder = 3 };

// Text forms of the modes in project files.
inline constexpr const char *SingleExtruderMode = "SingleExtruder";
inline constexpr const char *MultiAsSingleMode = "MultiAsSingle";
inline constexpr const char *MultiExtruderMode = "MultiExtruder";

struct Item
{
    double print_z = 0.; // mm
    Type type = ColorChange;
    int extruder = 1;    // 1-based
    std::string color;
    std::string extra;   // the G-code of a custom entry

    bool operator==(const Item &) const = default;
};

struct Info
{
    Mode mode = Undef;
    std::vector<Item> gcodes;

    bool operator==(const Info &) const = default;
    void clear()
    {
        gcodes.clear();
        mode = Undef;
    }
};

// Derives an undefined mode from the items: a tool change makes it
// MultiAsSingle, a colour change on extruder >= 2 MultiExtruder, else
// SingleExtruder.
void check_mode_for_custom_gcode_per_print_z(Info &info);

// (print_z, extruder) of every tool change; an extruder beyond the count
// (or negative) becomes 1.
std::vector<std::pair<double, unsigned int>> custom_tool_changes(const Info &info, size_t num_extruders);

} // namespace Kerfa::CustomGCode

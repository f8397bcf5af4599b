#pragma once
// The comment tags the program writes into its own G-code and reads back while
// analysing it. A tag line is ';' directly followed by the tag text (leading
// and trailing blanks of the text included), then its value if it has one.
// The tables are constant and safe to read from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Kerfa::GCodeTags {

// Index into Reserved_Tags_compatible; writers and readers refer to tags by it.
enum class ETags : uint8_t {
    Role = 0,
    Wipe_Start,
    Wipe_End,
    Height,
    Width,
    Layer_Change,
    Color_Change,
    Pause_Print,
    Custom_Code,
    First_Line_M73_Placeholder,
    Last_Line_M73_Placeholder,
    Estimated_Printing_Time_Placeholder,
    Total_Layer_Number_Placeholder,
    Manual_Tool_Change,
    During_Print_Exhaust_Fan,
    Wipe_Tower_Start,
    Wipe_Tower_End,
    PA_Change,
    Count
};

// Tags that user-written custom G-code must not start a comment line with.
inline constexpr std::array<std::string_view, size_t(ETags::Count)> Reserved_Tags_compatible = {
    "TYPE:",
    "WIPE_START",
    "WIPE_END",
    "HEIGHT:",
    "WIDTH:",
    "LAYER_CHANGE",
    "COLOR_CHANGE",
    "PAUSE_PRINT",
    "CUSTOM_GCODE",
    "_GP_FIRST_LINE_M73_PLACEHOLDER",
    "_GP_LAST_LINE_M73_PLACEHOLDER",
    "_GP_ESTIMATED_PRINTING_TIME_PLACEHOLDER",
    "_GP_TOTAL_LAYER_NUMBER_PLACEHOLDER",
    " MANUAL_TOOL_CHANGE ",
    "_DURING_PRINT_EXHAUST_FAN",
    " WIPE_TOWER_START",
    " WIPE_TOWER_END",
    " PA_CHANGE:",
};

constexpr std::string_view reserved_tag(ETags tag) { return Reserved_Tags_compatible[size_t(tag)]; }

// Analyser tags outside the reserved list (custom G-code may carry them).
inline constexpr std::string_view Flush_Start_Tag = " FLUSH_START";
inline constexpr std::string_view Flush_End_Tag = " FLUSH_END";
// Followed by a decimal length in mm of filament purged outside the print.
inline constexpr std::string_view External_Purge_Tag = " EXTERNAL_PURGE";

// True when a comment line of `gcode` begins with a reserved tag. Each finding
// (the comment without its ';') is appended to `found_tags`; the search stops
// once it holds `max_count` entries (a maximum below 1 counts as 1).
bool contains_reserved_tags(const std::string &gcode, unsigned int max_count, std::vector<std::string> &found_tags);
// The single-finding form.
bool contains_reserved_tag(const std::string &gcode, std::string &found_tag);

} // namespace Kerfa::GCodeTags

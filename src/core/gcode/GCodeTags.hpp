#pragma once
// The comment tags the G-code analyser recognises, written as ";" + tag
// (+ value). Their blanks are part of them. The reserved ones may not appear
// in user-written custom G-code; their order is how writers and readers name
// them.

#include <array>
#include <cstddef>
#include <string_view>

namespace Kerfa::GCodeTags {

enum class Reserved : size_t {
    Role,
    WipeStart,
    WipeEnd,
    Height,
    Width,
    LayerChange,
    ColorChange,
    PausePrint,
    CustomGCode,
    FirstLineM73Placeholder,
    LastLineM73Placeholder,
    EstimatedPrintingTimePlaceholder,
    TotalLayerNumberPlaceholder,
    ManualToolChange,
    DuringPrintExhaustFan,
    WipeTowerStart,
    WipeTowerEnd,
    PAChange,
    Count
};

inline constexpr std::array<std::string_view, size_t(Reserved::Count)> reserved_tags = {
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

constexpr std::string_view reserved_tag(Reserved tag) { return reserved_tags[size_t(tag)]; }

// Recognised by the analyser but not reserved.
inline constexpr std::string_view flush_start_tag = " FLUSH_START";
inline constexpr std::string_view flush_end_tag = " FLUSH_END";
inline constexpr std::string_view external_purge_tag = " EXTERNAL_PURGE";

} // namespace Kerfa::GCodeTags

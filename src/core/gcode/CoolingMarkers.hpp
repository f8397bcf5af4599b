#pragma once
// The marker comments the G-code generator writes into layer text for the
// layer filters. Each starts with ";_" so a printer would take it for a
// comment; the cooling buffer removes all but the fan-speed-changing-layer one
// (and an interface-fan end it did not act on). Whole-line markers stand on a
// line of their own; suffix markers follow the feed-rate line's F word directly.

#include <string_view>

namespace Kerfa::CoolingMarkers {

// Suffixes of the feed-rate line written by GCodeWriter::set_speed.
inline constexpr std::string_view ExtrudeSetSpeed = ";_EXTRUDE_SET_SPEED";
inline constexpr std::string_view ExternalPerimeter = ";_EXTERNAL_PERIMETER";
inline constexpr std::string_view Wipe = ";_WIPE";

// Whole lines.
inline constexpr std::string_view ExtrudeEnd = ";_EXTRUDE_END";
inline constexpr std::string_view OverhangFanStart = ";_OVERHANG_FAN_START";
inline constexpr std::string_view OverhangFanEnd = ";_OVERHANG_FAN_END";
inline constexpr std::string_view InternalBridgeFanStart = ";_INTERNAL_BRIDGE_FAN_START";
inline constexpr std::string_view InternalBridgeFanEnd = ";_INTERNAL_BRIDGE_FAN_END";
inline constexpr std::string_view SupportInterfaceFanStart = ";_SUPP_INTERFACE_FAN_START";
inline constexpr std::string_view SupportInterfaceFanEnd = ";_SUPP_INTERFACE_FAN_END";
inline constexpr std::string_view ForceResumeFanSpeed = ";_FORCE_RESUME_FAN_SPEED";
// Followed by the extrusion role number; read only by the pressure equaliser.
inline constexpr std::string_view ExtrusionRole = ";_EXTRUSION_ROLE:";
// Reaches the file unchanged.
inline constexpr std::string_view SetFanSpeedChangingLayer = ";_SET_FAN_SPEED_CHANGING_LAYER";

} // namespace Kerfa::CoolingMarkers

#pragma once
// One analysed G-code move, as the analyser stores it in its result's move
// list and the preview and the build volume read it. The analyser's result
// keeps a list of these (GCodeProcessorResult::MoveVertex names this type),
// so readers take that list by reference.

#include "core/geometry/primitives/ArcFitter.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/print/ExtrusionEntity.hpp"

#include <cstdint>
#include <vector>

namespace Kerfa {

// Kind of analysed move; indexes per-type arrays, so the numbering is fixed.
enum class EMoveType : uint8_t {
    Noop = 0,
    Retract,
    Unretract,
    Seam,
    Tool_change,
    Color_change,
    Pause_Print,
    Custom_GCode,
    Travel,
    Wipe,
    Extrude,
    Count
};

struct GCodeMoveVertex
{
    // G-code line that produced the vertex (after export post-processing, the
    // line number in the final file).
    uint32_t gcode_id = 0;
    EMoveType type = EMoveType::Noop;
    ExtrusionRole extrusion_role = ExtrusionRole::Undefined;
    uint8_t extruder_id = 0;
    uint8_t cp_color_id = 0;
    // End position, mm, extruder offset included.
    Vec3f position = Vec3f::Zero();
    float delta_extruder = 0.f; // mm of filament
    float feedrate = 0.f;       // mm/s
    float width = 0.f;          // mm
    float height = 0.f;         // mm
    float mm3_per_mm = 0.f;
    float fan_speed = 0.f;   // percent
    float temperature = 0.f; // degrees C
    float move_index = 0.f;
    float layer_duration = 0.f;
    // Straight or arc (the geometry layer's kinds of fitted path).
    EMovePathType move_path_type = EMovePathType::none;
    Vec3f arc_center_position = Vec3f::Zero();
    std::vector<Vec3f> interpolation_points;

    bool is_extrusion() const { return type == EMoveType::Extrude; }
};

} // namespace Kerfa

#pragma once
// What the G-code analyser produces for one G-code: the moves the preview
// draws, estimated times and filament volumes per mode, filament and printer
// data, custom G-code met, and slice warnings. Lengths in mm, times in s.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config/PrintConfigEnums.hpp"
#include "core/gcode/ConflictResult.hpp"
#include "core/gcode/GCodeMoveVertex.hpp"
#include "core/geometry/primitives/ArcFitter.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/model/CustomGCode.hpp"
#include "core/print/ExtrusionEntity.hpp"

namespace Kerfa {



struct PrintEstimatedStatistics
{
    enum class ETimeMode : uint8_t { Normal = 0, Stealth = 1, Count };

    struct Mode
    {
        float time = 0.f;
        float prepare_time = 0.f;
        std::vector<std::pair<CustomGCode::Type, std::pair<float, float>>> custom_gcode_times;
        std::vector<std::pair<EMoveType, float>> moves_times;
        std::vector<std::pair<ExtrusionRole, float>> roles_times;
        std::vector<float> layers_times; // index = layer id - 1

        void reset();
    };

    std::vector<double> color_change_volumes;
    std::map<size_t, double> model_volumes;
    std::map<size_t, double> wipe_tower_volumes;
    std::map<size_t, double> support_volumes;
    std::map<size_t, double> total_volumes;
    std::map<size_t, double> flush_per_filament;
    std::map<ExtrusionRole, std::pair<double, double>> role_usage; // metres, grams
    std::array<Mode, size_t(ETimeMode::Count)> modes;
    size_t total_tool_changes = 0;

    PrintEstimatedStatistics() { reset(); }
    void reset();
};

struct GCodeProcessorResult
{
    // One analysed move; the build volume and the preview read the same type.
    using MoveVertex = GCodeMoveVertex;

    struct SettingsIds
    {
        std::string print_settings_id;
        std::vector<std::string> filament_settings_id;
        std::string printer_settings_id;
        void reset()
        {
            print_settings_id.clear();
            filament_settings_id.clear();
            printer_settings_id.clear();
        }
    };

    struct SliceWarning
    {
        int level = 0;
        std::string msg;        // message key
        std::string error_code;
        std::vector<std::string> params;
    };

    struct BedMatchResult
    {
        bool matched = true;
        std::string bed_type_name;
        int filament_id = -1;
    };

    std::optional<ConflictResult> conflict_result;
    BedMatchResult bed_match;
    std::string filename;
    uint32_t id = 0;
    std::vector<MoveVertex> moves;
    std::vector<size_t> line_end_offsets;
    std::vector<Vec2d> printable_area;
    std::vector<Vec2d> bed_exclude_area;
    bool toolpath_outside = false;
    bool label_object_enabled = false;
    bool long_retraction_when_cut = false;
    float printable_height = 0.f;
    SettingsIds settings_ids;
    size_t extruders_count = 0;
    bool backtrace_enabled = false;
    std::vector<std::string> filament_colors;
    std::vector<float> filament_diameters;
    std::vector<int> required_nozzle_HRC;
    std::vector<float> filament_densities;
    std::vector<float> filament_costs;
    std::vector<int> filament_vitrification_temperature;
    PrintEstimatedStatistics print_statistics;
    std::vector<CustomGCode::Item> custom_gcode_per_print_z;
    // Per spiral-vase layer: top Z and the first and last index into moves.
    std::vector<std::pair<float, std::pair<size_t, size_t>>> spiral_vase_layers;
    std::vector<SliceWarning> warnings;
    int nozzle_hrc = 0;
    NozzleType nozzle_type = NozzleType(0);
    BedType bed_type = BedType(7);
    int64_t processing_time_ms = 0;
    int idex_mode = 0;      // 0 none, 1 copy, 2 mirror
    int hot_bed_divide = 0;
    int print_mode = 7;
    int render_mode = 7;
    std::string printer_model;
    // Guards reset and the tool-change count.
    mutable std::mutex result_lock;

    GCodeProcessorResult();
    GCodeProcessorResult(const GCodeProcessorResult &other) { *this = other; }
    // Copies every field but conflict_result and the lock.
    GCodeProcessorResult &operator=(const GCodeProcessorResult &other);
    void reset();
};

} // namespace Kerfa

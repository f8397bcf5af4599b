#pragma once
// The G-code analyser: follows every line of a G-code, simulates the machine
// (positions, units, feed rates, limits, temperatures, fan, tools), estimates
// print time in a normal and a silent mode with a look-ahead planner, accounts
// filament, and fills a GCodeProcessorResult. One analyser is used by one
// thread at a time; analysers share only the atomic result counter and
// read-only static tables. Millimetres, seconds and mm/s throughout.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/PrintConfig.hpp"
#include "core/gcode/GCodeProcessorResult.hpp"
#include "core/gcode/GCodeReader.hpp"
#include "core/gcode/GCodeTags.hpp"

namespace Kerfa {

class GCodeProcessor
{
public:
    using ETimeMode = PrintEstimatedStatistics::ETimeMode;
    static constexpr size_t TimeModes = size_t(ETimeMode::Count);
    static constexpr size_t MoveTypes = size_t(EMoveType::Count);
    static constexpr size_t Roles = size_t(ExtrusionRole::Count);

    static constexpr auto &Reserved_Tags_compatible = GCodeTags::Reserved_Tags_compatible;
    static constexpr std::string_view Flush_Start_Tag = GCodeTags::Flush_Start_Tag;
    static constexpr std::string_view Flush_End_Tag = GCodeTags::Flush_End_Tag;
    static constexpr std::string_view External_Purge_Tag = GCodeTags::External_Purge_Tag;

    static bool contains_reserved_tags(const std::string &gcode, unsigned int max_count, std::vector<std::string> &found)
    {
        return GCodeTags::contains_reserved_tags(gcode, max_count, found);
    }
    static bool contains_reserved_tag(const std::string &gcode, std::string &found)
    {
        return GCodeTags::contains_reserved_tag(gcode, found);
    }

    enum class EProducer { Unknown = 0, Native = 1 };
    // (producer, text) tried in order against the comments of a loaded file.
    static const std::vector<std::pair<EProducer, std::string>> &producers();

    enum class EUnits : uint8_t { Millimeters = 0, Inches = 1 };
    enum class EPositioningType : uint8_t { Absolute = 0, Relative = 1 };

    using AxisCoords = std::array<double, 4>; // X, Y, Z, E

    struct CachedPosition
    {
        AxisCoords position;
        float feedrate;
        void reset();
    };

    struct CpColor
    {
        uint8_t counter = 0;
        uint8_t current = 0;
        void reset() { counter = current = 0; }
    };

    // ---- time estimator ----
    struct Trapezoid
    {
        float acceleration_end = 0.f;
        float deceleration_start = 0.f;
        float cruise_speed = 0.f;

        float acceleration_time(float entry, float acceleration) const;
        float cruise_time() const;
        float deceleration_time(float distance, float acceleration) const;
        float cruise_distance() const { return deceleration_start - acceleration_end; }
    };

    struct TimeBlock
    {
        struct Speeds
        {
            float entry = 0.f;
            float cruise = 0.f;
            float exit = 0.f;
        };

        EMoveType move_type = EMoveType::Noop;
        ExtrusionRole role = ExtrusionRole::Undefined;
        uint32_t g1_line_id = 0;
        uint32_t internal_lines = 0;
        uint32_t layer_id = 0;
        float distance = 0.f;
        float acceleration = 0.f;
        float junction_speed_limit = 0.f;
        float safe_speed = 0.f;
        bool needs_recalculation = false;
        bool long_enough = false;
        bool in_start_gcode = false;
        Speeds speeds;
        Trapezoid trapezoid;

        void calculate_trapezoid();
        float time() const;
    };

    struct TimeMachine
    {
        struct State
        {
            float speed = 0.f;
            float safe_speed = 0.f;
            std::array<double, 4> axis_speed{};
            std::array<double, 4> abs_axis_speed{};
            Vec3f32 enter_direction = Vec3f32::Zero();
            Vec3f32 exit_direction = Vec3f32::Zero();
            void reset() { *this = State(); }
        };

        struct CustomGCodeTime
        {
            bool needed = false;
            float cache = 0.f;
            std::vector<std::pair<CustomGCode::Type, float>> times;
            void reset() { *this = CustomGCodeTime(); }
        };

        struct StopTime
        {
            uint32_t g1_line_id = 0;
            float elapsed_time = 0.f;
        };

        struct G1LinesCacheItem
        {
            uint32_t g1_line_id = 0;
            uint32_t internal_lines = 0;
            float elapsed_time = 0.f;
        };

        bool enabled = false;
        float acceleration = 0.f;
        float max_acceleration = 0.f;
        float retract_acceleration = 0.f;
        float max_retract_acceleration = 0.f;
        float travel_acceleration = 0.f;
        float max_travel_acceleration = 0.f;
        float extrude_factor = 1.f;
        float time = 0.f;
        std::vector<StopTime> stop_times;
        std::string m73_main_format;
        std::string m73_stop_format;
        State curr;
        State prev;
        CustomGCodeTime custom_gcode_time;
        std::vector<TimeBlock> blocks;
        std::vector<G1LinesCacheItem> g1_times;
        std::array<float, MoveTypes> moves_time{};
        std::array<float, Roles> roles_time{};
        std::vector<float> layers_time;
        float prepare_time = 0.f;

        void reset();
        // Plans the queue and books all blocks but the last `keep_last_n_blocks`,
        // adding `additional_time` to the first booked block.
        void calculate_time(size_t keep_last_n_blocks = 0, float additional_time = 0.f);
        void simulate_st_synchronize(float additional_time = 0.f)
        {
            if (enabled)
                calculate_time(0, additional_time);
        }
    };

    struct TimeProcessor
    {
        bool filament_unloaded = true;
        bool apply_limits_to_silent = false;
        MachineEnvelopeConfig machine_limits;
        float filament_load_times = 0.f;
        float filament_unload_times = 0.f;
        float machine_tool_change_time = 0.f;
        std::array<TimeMachine, TimeModes> machines;

        void reset();
    };

    // ---- filament accounting ----
    struct UsedFilaments
    {
        double color_change_cache = 0.;
        std::vector<double> color_change_volumes;
        double model_cache = 0.;
        std::map<size_t, double> model_volumes;
        double wipe_tower_cache = 0.;
        std::map<size_t, double> wipe_tower_volumes;
        double support_cache = 0.;
        std::map<size_t, double> support_volumes;
        std::map<size_t, double> flush_per_filament;
        double total_volume_cache = 0.;
        std::map<size_t, double> total_volumes;
        double role_cache = 0.;
        std::map<ExtrusionRole, std::pair<double, double>> role_usage;

        void reset();
        void increase_model_caches(double volume);
        void increase_support_caches(double volume);
        void increase_wipe_tower_caches(double volume);
        void update_flush_per_filament(size_t slot, float volume);
        void process_color_change_cache();
        void process_model_cache(const GCodeProcessor &processor);
        void process_wipe_tower_cache(const GCodeProcessor &processor);
        void process_support_cache(const GCodeProcessor &processor);
        void process_total_volume_cache(const GCodeProcessor &processor);
        void process_role_cache(const GCodeProcessor &processor);
        void process_caches(const GCodeProcessor &processor);
    };

    // Gives a colour change, pause or custom G-code marker the height of the
    // layer it belongs to, once the next extrusion makes it known.
    struct OptionsZCorrector
    {
        explicit OptionsZCorrector(GCodeProcessorResult &result) : m_result(result) {}
        void set();
        void update(float height);
        void reset()
        {
            m_move_id.reset();
            m_custom_gcode_per_print_z_id.reset();
        }

    private:
        GCodeProcessorResult &m_result;
        std::optional<size_t> m_move_id;
        std::optional<size_t> m_custom_gcode_per_print_z_id;
    };

    GCodeProcessor();
    // The Z corrector refers to this analyser's own result.
    GCodeProcessor(const GCodeProcessor &) = delete;
    GCodeProcessor &operator=(const GCodeProcessor &) = delete;

    // ---- lifecycle ----
    void reset();
    void apply_config(const PrintConfig &config);
    void apply_config(const DynamicPrintConfig &config);
    void enable_stealth_time_estimator(bool enabled) { machine(ETimeMode::Stealth).enabled = enabled; }
    bool is_stealth_time_estimator_enabled() const { return machine(ETimeMode::Stealth).enabled; }

    // Export: the path of the temporary file being written.
    void initialize(const std::string &path);
    void process_buffer(const std::string &buffer);
    void process_gcode_line(const GCodeReader::GCodeLine &line, bool producers_enabled);
    // Completes the analysis; with post_process, rewrites the exported file.
    void finalize(bool post_process);
    // Analyses a whole file; `cancel_callback` (may be empty) runs every 10,000
    // lines and cancels by throwing. Throws RuntimeError when the file cannot
    // be opened or read.
    void process_file(const std::string &path, std::function<void()> cancel_callback = nullptr);

    // The print being exported; not owned. The post-pass reports a corrected
    // tool number to it through the warning sink (a level 1 warning of the
    // running print step).
    void set_attached_print(void *print) { m_attached_print = print; }
    // The XY offset of the plate, the same the writer subtracts.
    void set_plate_offset(const Vec2d &offset) { m_plate_offset = offset; }
    void set_warning_sink(std::function<void(const std::string &)> sink) { m_warning_sink = std::move(sink); }
    // The nozzle hardness of a nozzle type, asked when the printer's own is 0.
    void set_hrc_by_nozzle_type(std::function<int(NozzleType)> lookup) { m_hrc_by_nozzle_type = std::move(lookup); }

    const GCodeProcessorResult &get_result() const { return m_result; }
    GCodeProcessorResult &result() { return m_result; }
    GCodeProcessorResult &&extract_result() { return std::move(m_result); }

    // ---- time queries ----
    float get_time(ETimeMode mode) const;
    float get_prepare_time(ETimeMode mode) const;
    std::string get_time_dhm(ETimeMode mode) const;
    std::vector<std::pair<CustomGCode::Type, std::pair<float, float>>> get_custom_gcode_times(ETimeMode mode,
                                                                                            bool include_remaining) const;
    std::vector<std::pair<EMoveType, float>> get_moves_time(ETimeMode mode) const;
    std::vector<std::pair<ExtrusionRole, float>> get_roles_time(ETimeMode mode) const;
    std::vector<float> get_layers_time(ETimeMode mode) const;

    // ---- machine limits ----
    float minimum_feedrate(ETimeMode mode, float feedrate) const;
    float minimum_travel_feedrate(ETimeMode mode, float feedrate) const;
    float get_axis_max_feedrate(ETimeMode mode, int axis) const;
    float get_axis_max_acceleration(ETimeMode mode, int axis) const;
    float get_axis_max_jerk(ETimeMode mode, int axis) const;
    Vec3f32 get_xyz_max_jerk(ETimeMode mode) const;
    float get_acceleration(ETimeMode mode) const;
    void set_acceleration(ETimeMode mode, float value);
    float get_retract_acceleration(ETimeMode mode) const;
    void set_retract_acceleration(ETimeMode mode, float value);
    float get_travel_acceleration(ETimeMode mode) const;
    void set_travel_acceleration(ETimeMode mode, float value);
    float get_filament_load_time(size_t extruder_id) const;
    float get_filament_unload_time(size_t extruder_id) const;
    int get_filament_vitrification_temperature(size_t extruder_id) const;
    void simulate_st_synchronize(float additional_time = 0.f);

    // ---- scanners of G-code text for the generator ----
    static int get_gcode_last_filament(const std::string &gcode);
    static bool get_last_z_from_gcode(const std::string &gcode, double &z);

    // Read access for the accounting and tests.
    uint8_t extruder_id() const { return m_extruder_id; }
    ExtrusionRole extrusion_role() const { return m_extrusion_role; }
    GCodeFlavor flavor() const { return m_flavor; }
    const TimeProcessor &time_processor() const { return m_time_processor; }
    const UsedFilaments &used_filaments() const { return m_used_filaments; }
    EProducer producer() const { return m_producer; }
    float feedrate() const { return m_feedrate; }
    float fan_speed() const { return m_fan_speed; }
    const AxisCoords &end_position() const { return m_end_position; }
    const std::vector<float> &extruder_temps() const { return m_extruder_temps; }
    int highest_bed_temp() const { return m_highest_bed_temp; }
    EUnits units() const { return m_units; }
    float first_layer_height() const { return m_first_layer_height; }

    // ---- post-pass ----
    void run_post_process();

    static std::atomic<uint32_t> s_result_id;

private:
    TimeMachine &machine(ETimeMode mode) { return m_time_processor.machines[size_t(mode)]; }
    const TimeMachine &machine(ETimeMode mode) const { return m_time_processor.machines[size_t(mode)]; }
    void flush_machines(float additional_time);

    // comment tags
    void process_tags(std::string_view comment, bool producers_enabled);
    void process_color_change(std::string_view comment);
    bool process_corvaner_tags(std::string_view comment);
    void process_custom_gcode_time(CustomGCode::Type type);
    void process_filaments(CustomGCode::Type type);

    // moves
    void process_G0(const GCodeReader::GCodeLine &line) { process_G1(line); }
    // Shared start of G1/G2/G3: counts the line and sets the end position
    // from the line's axes; returns the current filament diameter (mm).
    float start_move(const GCodeReader::GCodeLine &line);
    void process_G1(const GCodeReader::GCodeLine &line, std::optional<uint32_t> remaining_internal_g1_lines = {});
    void process_G2_G3(const GCodeReader::GCodeLine &line);
    void process_G4(const GCodeReader::GCodeLine &line);
    void process_G10(const GCodeReader::GCodeLine &line);
    void process_G11(const GCodeReader::GCodeLine &line);
    void process_G28(const GCodeReader::GCodeLine &line);
    void process_G29(const GCodeReader::GCodeLine &line);
    void process_G92(const GCodeReader::GCodeLine &line);
    void store_move_vertex(EMoveType type, EMovePathType path_type = EMovePathType::none);
    void update_extrusion_quantities(EMoveType type, double delta_e, float length, float filament_area,
                                     float filament_diameter);
    void detect_seam(bool extrusion);
    void update_spiral_vase_layers(bool extrusion, double delta_z);
    void add_linear_blocks(EMoveType type, const AxisCoords &delta, float distance, uint32_t internal_lines);
    void add_arc_blocks(EMoveType type, float arc_length, float length, double delta_z, double delta_e, float radius,
                        const Vec3f32 &enter, const Vec3f32 &exit);
    void push_block(TimeMachine &m, TimeBlock block, float safe_speed, float speed, float distance_for_entry,
                    float acceleration_for_entry);

    // machine commands
    void process_M1(const GCodeReader::GCodeLine &line);
    void process_M104(const GCodeReader::GCodeLine &line);
    void process_M106(const GCodeReader::GCodeLine &line);
    void process_M108(const GCodeReader::GCodeLine &line);
    void process_M109(const GCodeReader::GCodeLine &line);
    void process_M132(const GCodeReader::GCodeLine &line);
    void process_M135(const GCodeReader::GCodeLine &line);
    void process_M140_M190(const GCodeReader::GCodeLine &line);
    void process_M191(const GCodeReader::GCodeLine &line);
    void process_M201(const GCodeReader::GCodeLine &line);
    void process_M203(const GCodeReader::GCodeLine &line);
    void process_M204(const GCodeReader::GCodeLine &line);
    void process_M205(const GCodeReader::GCodeLine &line);
    void process_M221(const GCodeReader::GCodeLine &line);
    void process_M400(const GCodeReader::GCodeLine &line);
    void process_M401(const GCodeReader::GCodeLine &line);
    void process_M402(const GCodeReader::GCodeLine &line);
    void process_M566(const GCodeReader::GCodeLine &line);
    void process_M702(const GCodeReader::GCodeLine &line);
    void process_SET_VELOCITY_LIMIT(const GCodeReader::GCodeLine &line);
    void process_T(const GCodeReader::GCodeLine &line);
    void process_T(std::string_view command);

    void update_estimated_times_stats();
    void update_slice_warnings();

    GCodeReader m_parser;
    GCodeProcessorResult m_result;
    EProducer m_producer = EProducer::Unknown;
    std::chrono::steady_clock::time_point m_start_time;
    void *m_attached_print = nullptr;
    std::function<void(const std::string &)> m_warning_sink;
    std::function<int(NozzleType)> m_hrc_by_nozzle_type;

    // machine state
    EUnits m_units = EUnits::Millimeters;
    EPositioningType m_global_positioning_type = EPositioningType::Absolute;
    EPositioningType m_e_local_positioning_type = EPositioningType::Absolute;
    AxisCoords m_start_position{};
    AxisCoords m_end_position{};
    AxisCoords m_origin{};
    CachedPosition m_cached_position;
    float m_feedrate = 0.f;
    float m_width = 0.f;
    float m_height = 0.f;
    float m_forced_width = 0.f;
    float m_forced_height = 0.f;
    float m_mm3_per_mm = 0.f;
    float m_extruded_last_z = 0.f;
    float m_fan_speed = 0.f;
    ExtrusionRole m_extrusion_role = ExtrusionRole::Undefined;
    uint8_t m_extruder_id = 0;
    uint8_t m_last_extruder_id = 0;
    std::vector<Vec3f32> m_extruder_offsets;
    std::vector<uint8_t> m_extruder_colors;
    std::vector<float> m_extruder_temps;
    std::vector<float> m_extruder_temps_config;
    std::vector<float> m_extruder_temps_first_layer_config;
    CpColor m_cp_color;
    bool m_wiping = false;
    bool m_flushing = false;
    float m_remaining_volume = 0.f;
    Vec2d m_plate_offset = Vec2d::Zero();
    int m_highest_bed_temp = 0;
    bool m_processing_start_custom_gcode = false;
    uint32_t m_line_id = 0;
    uint32_t m_last_line_id = 0;
    uint32_t m_g1_line_id = 0;
    uint32_t m_layer_id = 0;
    EMovePathType m_move_path_type = EMovePathType::none;
    Vec3f32 m_arc_center = Vec3f32::Zero();
    std::vector<Vec3f32> m_interpolation_points;
    bool m_seam_detection_active = false;
    Vec3f32 m_seam_first_vertex = Vec3f32::Zero();
    bool m_seam_has_first_vertex = false;
    uint32_t m_seams_count = 0;
    size_t m_default_color_index = 0;

    // settings
    GCodeFlavor m_flavor = gcfRepRapSprinter;
    float m_nozzle_volume = 0.f;
    bool m_single_extruder_multi_material = false;
    bool m_is_XL_printer = false;
    float m_preheat_time = 0.f;
    int m_preheat_steps = 1;
    bool m_disable_m73 = false;
    float m_first_layer_height = 0.f;
    bool m_detect_layer_based_on_tag = false;
    bool m_manual_filament_change = false;
    float m_z_offset = 0.f;

    UsedFilaments m_used_filaments;
    TimeProcessor m_time_processor;
    OptionsZCorrector m_options_z_corrector{ m_result };

    friend struct UsedFilaments;
};

} // namespace Kerfa

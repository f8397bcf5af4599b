#pragma once
// The G-code generator of one export: turns a sliced print into G-code text.
// One GCode per export, used on the export thread only and destroyed after
// do_export returns or throws; nothing of an export outlives it.
//
// Stages live in their own files: GCodeExport.cpp (entry, output stream,
// coordinate conversions), GCodePlaceholders.cpp (custom G-code), GCodeTravel.cpp
// (travel, retraction, wipe, standby temperatures), GCodeSpeeds.cpp (overhang
// speeds), GCodePath.cpp (one path), GCodeLoops.cpp (loops, multi-paths,
// collections), GCodeLayers.cpp (layers to print, instance order),
// GCodeGrouping.cpp (extrusions by extruder, island and region),
// GCodeLayerStart.cpp (layer prologue), GCodeSkirt.cpp and GCodeLabels.cpp
// (object labels, temperatures, configuration block), GCodeToolChange.cpp
// (tool changes, the purge tower's blocks), GCodePipeline.cpp (the layer
// pipeline), GCodeExportSequence.cpp (the whole file), GCodeStartVariables.cpp,
// GCodeThumbnailBlocks.cpp and GCodeExportEnd.cpp (its parts).
//
// Positions inside the generator are scaled points relative to the current
// instance's origin (set_origin); speeds are mm/s; heights mm.

#include "core/config/PlaceholderParser.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/gcode/ExtrusionQualityEstimator.hpp"
#include "core/gcode/GCodeProcessor.hpp"
#include "core/gcode/GCodeWriter.hpp"
#include "core/gcode/LayerResult.hpp"
#include "core/gcode/ToolOrdering.hpp"
#include "core/gcode/WipeTower.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/model/ObjectID.hpp"
#include "core/print/ExtrusionEntity.hpp"

#include <array>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace Kerfa {

class AdaptivePAProcessor;
class CoolingBuffer;
class FanMover;
class PressureEqualizer;
class SmallAreaInfillFlowCompensator;
class SpiralVase;
class ExtrusionEntityCollection;
class GCode;
class SeamPlacer;
class WipeTowerIntegration;
class Layer;
class Print;
class PrintObject;
class PrintRegion;
class SupportLayer;
struct PrintInstance;
struct ThumbnailData;
struct ThumbnailsParams;
struct UnitThumbnailData;

// Per instance of an object, the extruder that prints an overridden entity:
// e >= 0 prints it as a purge target with extruder e, v < 0 normally with -v - 1.
using ExtruderPerCopy = WipingExtrusions::ExtruderPerCopy;

// The nozzle wipe along the last extruded path while retracting.
class Wipe
{
public:
    bool enable = false;
    // Scaled, object coordinates (the frame of the generator's last position).
    Polyline path;

    bool has_path() const { return !path.points.empty(); }
    void reset_path() { path = Polyline(); }

    struct Retraction
    {
        double before = 0.;
        double during = 0.;
        double after = 0.;
    };
    // The split of the current extruder's retraction around the wipe (mm of filament).
    static Retraction calculateWipeRetractionLengths(GCode &gcodegen, bool toolchange);
    // The wipe moves, retracting `length` over them; consumes the path.
    std::string wipe(GCode &gcodegen, double length, bool toolchange, bool is_last);
};

// Standby and operating temperatures of inactive extruders around tool changes.
class OozePrevention
{
public:
    bool enable = false;
    std::string pre_toolchange(GCode &gcodegen);
    std::string post_toolchange(GCode &gcodegen);

private:
    int _get_temp(const GCode &gcodegen) const;
};

class GCode
{
public:
    // ---- Output file of one export; every chunk also goes to the analyser.
    class GCodeOutputStream
    {
    public:
        GCodeOutputStream(std::FILE *file, GCodeProcessor &analyser) : m_file(file), m_analyser(analyser) {}
        ~GCodeOutputStream() { close(); }
        GCodeOutputStream(const GCodeOutputStream &) = delete;
        GCodeOutputStream &operator=(const GCodeOutputStream &) = delete;

        bool is_open() const { return m_file != nullptr; }
        // Null does nothing.
        void write(const char *text);
        void write(const std::string &text);
        // Adds "\n" unless the text already ends with one; "" writes nothing.
        void writeln(const std::string &text);
        // printf-style; an empty result writes nothing.
        void write_format(const char *format, ...)
#if defined(__GNUC__)
            __attribute__((format(printf, 2, 3)))
#endif
            ;
        void flush();
        bool is_error() const;
        void close();

    private:
        std::FILE *m_file;
        GCodeProcessor &m_analyser;
    };

    // ---- Custom G-code expansion with the writer's state kept in step.
    class PlaceholderParserIntegration
    {
    public:
        PlaceholderParser parser;
        PlaceholderParser::ContextData context;
        // Snippet name to its first error.
        std::map<std::string, std::string> failed_snippets;
        // Variables a snippet may assign: position, e_position, e_retracted, e_restart_extra.
        DynamicConfig outputs;
        ConfigOptionFloats *out_position = nullptr;
        ConfigOptionFloat *out_zhop = nullptr;
        ConfigOptionFloats *out_e_position = nullptr;
        ConfigOptionFloats *out_e_retracted = nullptr;
        ConfigOptionFloats *out_e_restart_extra = nullptr;
        ConfigOptionFloats *extruded_volume = nullptr;
        ConfigOptionFloats *extruded_weight = nullptr;
        ConfigOptionFloat *extruded_volume_total = nullptr;
        ConfigOptionFloat *extruded_weight_total = nullptr;
        size_t extruder_slots = 0;
        std::vector<double> position_sent;
        std::vector<double> e_position_sent;
        std::vector<double> e_retracted_sent;
        std::vector<double> e_restart_extra_sent;

        static constexpr size_t MaxExtruders = 64;

        PlaceholderParserIntegration();
        void reset();
        void init(const GCodeWriter &writer);
        void update_from_gcodewriter(const GCodeWriter &writer);
        // Throws RuntimeError when a snippet resized an output vector.
        void validate_output_vector_variables();
    };

    // ---- Layers of one object at one print height.
    struct LayerToPrint
    {
        const Layer *object_layer = nullptr;
        const SupportLayer *support_layer = nullptr;
        const PrintObject *print_object = nullptr;

        // The object layer when present, else the support layer.
        const Layer *layer() const;
        // Mean print_z of the layers present (mm).
        double print_z() const;
    };

    // ---- What one extruder prints of one object slot on one layer.
    struct ObjectByExtruder
    {
        const ExtrusionEntityCollection *support = nullptr;
        ExtrusionRole support_extrusion_role = ExtrusionRole::Undefined;

        struct Island
        {
            struct Region
            {
                enum Type { PERIMETERS = 0, INFILL = 1 };
                std::vector<const ExtrusionEntity *> perimeters;
                std::vector<const ExtrusionEntity *> infills;
                std::vector<const ExtruderPerCopy *> infills_overrides;
                std::vector<const ExtruderPerCopy *> perimeters_overrides;

                // Throws InvalidArgument "Unknown parameter!" for another type.
                void append(int type, const ExtrusionEntityCollection *collection, const ExtruderPerCopy *overrides);
            };
            std::vector<Region> by_region;

            // The regions restricted to what instance `copy` prints with `extruder`
            // in the wiping pass or the normal pass; `out` is caller-owned scratch.
            const std::vector<Region> &by_region_per_copy(std::vector<Region> &out, unsigned int copy,
                                                          unsigned int extruder, bool wiping) const;
        };
        std::vector<Island> islands;
    };
    using ObjectsByExtruder = std::map<unsigned int, std::vector<ObjectByExtruder>>;

    struct InstanceToPrint
    {
        ObjectByExtruder &object_by_extruder;
        size_t slot_index;
        const PrintObject &print_object;
        size_t instance_id;
        size_t label_object_id;
    };

    // The travel planner around perimeters and the internal-region test; both
    // come with the travel subsystem. Without a planner travels go straight;
    // without the test every qualifying travel retracts.
    struct AvoidCrossingPerimeters
    {
        bool use_external_paths = false;
        bool use_external_paths_once = false;
        bool disabled_once = false;
        std::function<void(const Layer &)> init_layer;
        std::function<Polyline(const GCode &, const Point &target)> travel_to;
    };

    using ThumbnailsGeneratorCallback = std::function<std::vector<ThumbnailData>(const ThumbnailsParams &)>;
    // Plate index -> the images of the units of a copy or mirror print mode.
    using UnitThumbnailsGeneratorCallback = std::function<std::vector<UnitThumbnailData>(int)>;
    // What writes the file between the opening and the checks (the export
    // sequence); replaceable so that tests drive the entry alone.
    using ExportSequence = std::function<void(GCode &, Print &, GCodeOutputStream &)>;

    // What the print's purge-tower step left for the export: its tool
    // ordering and the tower's blocks, kept unchanged by the print while the
    // export runs. Without it the export orders the tools itself and refuses
    // a print whose ordering asks for a purge tower.
    struct PrintToolData
    {
        const ToolOrdering *tool_ordering = nullptr;
        const std::vector<WipeTower::ToolChangeResult> *priming = nullptr;
        // One list of blocks per tower layer.
        const std::vector<std::vector<WipeTower::ToolChangeResult>> *tool_changes = nullptr;
        const WipeTower::ToolChangeResult *final_purge = nullptr;
        // Filament the tower uses, mm per extruder id.
        std::vector<float> used_filament;
        // -1 when not counted.
        int number_of_toolchanges = -1;
    };

    GCode();
    GCode(const GCode &) = delete;
    GCode &operator=(const GCode &) = delete;
    ~GCode();

    // ---- Entry
    void set_plate_offset(double x, double y);
    // Writes the G-code to `path` through `path` + ".tmp"; throws on failure,
    // after which no temporary file is left and an earlier `path` is unchanged.
    // Thumbnails are asked for only with a thumbnail callback; an empty unit
    // callback is skipped.
    void do_export(Print *print, const std::string &path, GCodeProcessorResult *result = nullptr,
                   ThumbnailsGeneratorCallback thumbnail_cb = nullptr,
                   UnitThumbnailsGeneratorCallback unit_thumbnail_cb = nullptr);
    void set_export_sequence(ExportSequence sequence) { m_export_sequence = std::move(sequence); }
    // The file the last do_export wrote: its `path`, or the fallback name
    // taken when `path` could not be replaced. Empty before an export.
    const std::string &output_path() const { return m_output_path; }
    // Before do_export; the pointed-to data must outlive the export.
    void set_print_tool_data(PrintToolData data) { m_print_tool_data = std::move(data); }

    void apply_print_config(const PrintConfig &print_config);
    void set_extruders(const std::vector<unsigned int> &extruder_ids);
    std::string preamble();
    void set_origin(const Vec2d &origin);
    void set_origin(double x, double y) { set_origin(Vec2d(x, y)); }
    const Vec2d &origin() const { return m_origin; }
    Vec2d point_to_gcode(const Point &point) const;
    Vec2d point_to_gcode_quantized(const Point &point) const;
    Point gcode_to_point(const Vec2d &point) const;

    // ---- Custom G-code (GCodePlaceholders.cpp)
    std::string placeholder_parser_process(const std::string &name, const std::string &templ,
                                           unsigned int current_extruder_id, const DynamicConfig *config_override = nullptr);
    // Throws PlaceholderParserError listing every snippet that failed.
    void check_placeholder_parser_failed() const;
    PlaceholderParser &placeholder_parser() { return m_placeholders.parser; }

    // ---- Travel, retraction, wipe (GCodeTravel.cpp)
    std::string travel_to(const Point &point, ExtrusionRole role, const std::string &comment,
                          double z = std::numeric_limits<double>::max());
    bool needs_retraction(const Polyline &travel, ExtrusionRole role, LiftType &lift_type);
    static LiftType to_lift_type(ZHopType z_hop_type);
    std::string retract(bool toolchange = false, bool is_last_retraction = false, LiftType lift_type = SpiralLift,
                        ExtrusionRole role = ExtrusionRole::Undefined);
    std::string unretract() { return m_writer.unlift() + m_writer.unretract(); }

    // ---- Speeds (GCodeSpeeds.cpp)
    double get_overhang_degree_corr_speed(float speed, double overhang_degree) const;

    // ---- One path (GCodePath.cpp)
    std::string _extrude(const ExtrusionPath &path, std::string description, double speed = -1.);
    static std::string extrusion_role_to_string_for_parser(ExtrusionRole role);

    // ---- Loops, multi-paths, collections (GCodeLoops.cpp)
    // The moves that keep idle nozzles of a four-nozzle head clear
    // (IdleNozzleAvoidanceGCode.cpp).
    std::string emit_idle_nozzle_avoidance_if_needed(const ExtrusionEntity &entity);
    std::string extrude_entity(const ExtrusionEntity &entity, const std::string &description, double speed = -1.,
                               const std::vector<const ExtrusionEntity *> &region_perimeters = {});
    std::string extrude_path(ExtrusionPath path, const std::string &description, double speed = -1.);
    std::string extrude_multi_path(ExtrusionMultiPath multipath, const std::string &description, double speed = -1.);
    std::string extrude_loop(ExtrusionLoop loop, const std::string &description, double speed = -1.,
                             const std::vector<const ExtrusionEntity *> &region_perimeters = {});
    std::string extrude_perimeters(const Print &print, const std::vector<ObjectByExtruder::Island::Region> &regions,
                                   bool is_first_layer, bool after_infill);
    std::string extrude_infill(const Print &print, const std::vector<ObjectByExtruder::Island::Region> &regions,
                               bool ironing);
    std::string extrude_support(const ExtrusionEntityCollection &support);

    // ---- Layers and grouping (GCodeLayers.cpp, GCodeGrouping.cpp)
    // Object layers and support layers (both ascending print_z) of one object.
    // Throws SlicingError when the first layer prints nothing; warns about gaps.
    static std::vector<LayerToPrint> collect_layers_to_print(const PrintObject &object);
    // One slot per object at every height; throws SlicingErrors for all refused objects.
    static std::vector<std::pair<double, std::vector<LayerToPrint>>> collect_layers_to_print(const Print &print);
    static std::vector<InstanceToPrint> sort_print_object_instances(std::vector<ObjectByExtruder> &objects_by_extruder,
                                                                    const std::vector<LayerToPrint> &layers,
                                                                    const std::vector<const PrintInstance *> *ordering,
                                                                    size_t single_object_instance_idx);
    static ObjectByExtruder &object_by_extruder(ObjectsByExtruder &by_extruder, unsigned int extruder_id,
                                                size_t slot_index, size_t slot_count);
    // Fills the per-extruder map of one height (the wiping record caches the
    // per-instance lists it hands out, hence the non-const tools).
    static void group_extrusions(const Print &print, const std::vector<LayerToPrint> &layers, LayerTools &layer_tools,
                                 ObjectsByExtruder &by_extruder);

    // ---- Layer start (GCodeLayerStart.cpp)
    // Counts the layer, retracts when the height changes, and records the new
    // height; the Z move itself goes out with the next travel.
    std::string change_layer(double print_z);
    // The time-lapse template of this height, or "" when there is none.
    std::string insert_timelapse_gcode(double print_z);
    // Opens a layer: its result record with the prologue text (tags, templates,
    // height change, acceleration and temperature switches, custom G-code of
    // the height). single_object_instance_idx is the largest size_t when all
    // objects print together. Empty text when the height has no extruders.
    LayerResult start_layer(const Print &print, const std::vector<LayerToPrint> &layers, const LayerTools &layer_tools,
                            bool last_layer, size_t single_object_instance_idx);

    // ---- Layer emission (GCodeProcessLayer.cpp)
    // One print height: prologue, grouping, then per extruder its tool change,
    // skirt and instances. `ordering` is null when one object prints alone
    // (single_object_instance_idx names its instance).
    LayerResult process_layer(const Print &print, const std::vector<LayerToPrint> &layers, LayerTools &layer_tools,
                              bool last_layer, const std::vector<const PrintInstance *> *ordering,
                              size_t single_object_instance_idx);
    // Selects the extruder; "" when it is already active. On printers with
    // several extruders the whole change: retraction, filament end snippet,
    // standby temperature, change-filament snippet, tool command, filament
    // start snippet, temperature and pressure advance.
    std::string set_extruder(unsigned int extruder_id, double print_z, bool by_object = false);

    // ---- Layer pipeline (GCodePipeline.cpp); 12 layers in flight, every stage
    // serial and in order. Stage exceptions stop it and leave unchanged.
    // One instance of one object, layer after layer.
    // The ordering is the export's own copy (its wiping records cache what they hand out).
    void process_layers(const Print &print, ToolOrdering &tool_ordering, std::vector<LayerToPrint> layers_to_print,
                        size_t single_object_instance_idx, GCodeOutputStream &output_stream);
    // All objects together, one print height after another.
    void process_layers(const Print &print, ToolOrdering &tool_ordering,
                        const std::vector<const PrintInstance *> &print_object_instances_ordering,
                        const std::vector<std::pair<double, std::vector<LayerToPrint>>> &layers_to_print,
                        GCodeOutputStream &output_stream);

    // ---- Skirt (GCodeSkirt.cpp)
    std::string generate_skirt(const Print &print, const ExtrusionEntityCollection &skirt, const Point &offset,
                               const LayerTools &layer_tools, const Layer &layer, unsigned int extruder_id);

    // ---- Labels, temperatures, configuration block (GCodeLabels.cpp)
    std::string set_object_info(Print &print);
    void print_machine_envelope(GCodeOutputStream &file, const Print &print) const;
    void _print_first_layer_bed_temperature(GCodeOutputStream &file, const Print &print, const std::string &gcode,
                                            unsigned int first_printing_extruder_id, bool wait);
    void _print_first_layer_extruder_temperatures(GCodeOutputStream &file, const Print &print,
                                                  const std::string &gcode, unsigned int first_printing_extruder_id,
                                                  bool wait);
    int get_bed_temperature(int extruder_id, bool is_first_layer, BedType bed_type) const;
    static void append_full_config(const Print &print, std::string &str);

    // ---- State read and written by the stages (see GCodeExport.cpp for the defaults).
    const FullPrintConfig &config() const { return m_config; }
    FullPrintConfig &config() { return m_config; }
    GCodeWriter &writer() { return m_writer; }
    const GCodeWriter &writer() const { return m_writer; }
    const Point &last_pos() const { return m_last_position; }
    bool last_pos_defined() const { return m_last_position_known; }
    void set_last_pos(const Point &pos)
    {
        m_last_position = pos;
        m_last_position_known = true;
    }
    bool on_first_layer() const;

    double m_path_flow_average = 0.;
    bool m_path_pa_written = false;
    double m_last_pa_flow = 0.;
    ExtrusionQualityEstimator m_quality_estimator;
    Vec2d m_origin = Vec2d::Zero();
    FullPrintConfig m_config;
    DynamicConfig m_calibration_overrides;
    double m_resolution_scaled = 0.;
    GCodeWriter m_writer;
    PlaceholderParserIntegration m_placeholders;
    OozePrevention m_ooze_prevention;
    Wipe m_wipe;
    AvoidCrossingPerimeters m_avoid_crossing;
    std::function<bool(const Layer &, const Polyline &)> m_travel_inside_internal_regions;
    bool m_enable_loop_clipping = true;
    bool m_enable_cooling_markers = false;
    bool m_is_overhang_fan_on = false;
    bool m_is_internal_bridge_fan_on = false;
    bool m_is_supp_interface_fan_on = false;
    bool m_enable_role_markers = false;
    ExtrusionRole m_last_processor_role = ExtrusionRole::Undefined;
    unsigned int m_layer_count = 0;
    int m_layer_index = -1;
    const Layer *m_layer = nullptr;
    bool m_object_layer_over_raft = false;
    ExtrusionRole m_last_role = ExtrusionRole::Undefined;
    ExtrusionRole m_last_non_gap_fill_role = ExtrusionRole::Undefined;
    float m_last_height = 0.f;
    float m_last_layer_z = 0.f;
    float m_max_layer_z = 0.f;
    float m_last_width = 0.f;
    Point m_last_position = Point(0, 0);
    bool m_last_position_known = false;
    Point m_nozzle_positions[4] = {Point(0, 0), Point(0, 0), Point(0, 0), Point(0, 0)};
    Polygon m_nozzle_outline;
    // Present while spiral vase mode is on for the export.
    std::unique_ptr<SpiralVase> m_spiral_vase;
    std::vector<double> m_skirt_heights;
    bool m_exclude_object = false;
    bool m_second_layer_done = false;
    int m_timelapse_warning_code = 0;
    bool m_support_traditional_timelapse = true;
    bool m_silent_estimator_enabled = false;
    GCodeProcessor m_processor;
    const Print *m_print = nullptr;
    int m_toolchange_count = 0;
    double m_nominal_z = 0.;
    bool m_layer_change_lift_pending = false;
    int m_start_filament = -1;
    std::set<unsigned int> m_first_layer_extruders;
    // Objects whose brim (support brim) is still to be printed.
    std::set<ObjectID> m_brim_objects;
    std::set<ObjectID> m_support_brim_objects;
    // The instance printed last (object, shift).
    std::pair<const PrintObject *, Point> m_last_object_copy{nullptr, Point(0, 0)};
    // Created by the export sequence; live until the generator goes.
    std::unique_ptr<CoolingBuffer> m_cooling_buffer;
    // The optional filters, each present only when its settings ask for it
    // (the fan mover is made by its stage on the first layer).
    std::unique_ptr<PressureEqualizer> m_pressure_equalizer;
    std::unique_ptr<FanMover> m_fan_mover;
    std::unique_ptr<SmallAreaInfillFlowCompensator> m_small_area_infill_flow_compensator;
    std::unique_ptr<AdaptivePAProcessor> m_pa_processor;
    std::unique_ptr<SeamPlacer> m_seams;
    std::unique_ptr<WipeTowerIntegration> m_wipe_tower;
    // The head's way to the filament-change place (mm, bed), computed once per
    // export on printers with several extruders.
    Vec2d m_travel_point_1 = Vec2d::Zero();
    Vec2d m_travel_point_2 = Vec2d::Zero();
    Vec2d m_travel_point_3 = Vec2d::Zero();

private:
    friend class Wipe;
    friend class OozePrevention;

    // Splits the loop at the seam the seam planner chose; a loop the planner
    // did not see keeps its start and reports no overhang.
    void place_seam(ExtrusionLoop &loop, float &seam_overhang);
    void update_nozzle_positions();
    // The instance's shift becomes the origin; a new instance routes the next
    // travel around the objects.
    void set_origin_to_instance(const PrintObject &object, size_t instance);
    // An object's brim from the map, then the object leaves `pending`.
    std::string extrude_brim(const PrintObject &object, const std::map<ObjectID, ExtrusionEntityCollection> &brims,
                             std::set<ObjectID> &pending);
    // Retraction, labels when asked, the time-lapse text, and the position it leaves.
    std::string insert_traditional_timelapse(double print_z, bool with_labels);
    // The whole file body (GCodeExportSequence.cpp).
    void _do_export(Print &print, GCodeOutputStream &file, ThumbnailsGeneratorCallback thumbnail_cb,
                    UnitThumbnailsGeneratorCallback unit_thumbnail_cb);
    // Export-wide macro variables for the start G-code (GCodeStartVariables.cpp);
    // returns whether some extruder controls the chamber, and its highest temperature.
    std::pair<bool, int> store_export_variables(const Print &print, const ToolOrdering &tool_ordering,
                                                unsigned int initial_extruder, unsigned int first_non_support_extruder,
                                                bool has_wipe_tower);
    // End of the executable block, statistics and configuration block (GCodeExportEnd.cpp).
    void write_export_end(Print &print, GCodeOutputStream &file, unsigned int initial_extruder, bool has_wipe_tower,
                          bool chamber_set, bool exhaust_fan);
    // The thumbnail images of the print's `thumbnails` list, then the unit images.
    void write_thumbnails(const Print &print, GCodeOutputStream &file, const ThumbnailsGeneratorCallback &thumbnail_cb,
                          const UnitThumbnailsGeneratorCallback &unit_thumbnail_cb);

    ExportSequence m_export_sequence;
    PrintToolData m_print_tool_data;
    std::string m_output_path;
};

// Custom G-code scanners: whether the text selects `next_extruder` with the
// tool-change prefix, and whether it sets a temperature (last S in temp_out, -1 when none).
bool custom_gcode_changes_tool(const std::string &custom_gcode, const std::string &tcode, unsigned next_extruder);
bool custom_gcode_sets_temperature(const std::string &gcode, const int mcode_set_temp_dont_wait,
                                   const int mcode_set_temp_and_wait, const bool include_g10, int &temp_out);

// Object labels.
std::string sanitize_instance_name(const std::string &name);
std::string get_instance_name(const PrintObject *object, size_t inst_id);
std::string polygon_to_string(const Polygon &polygon, const Print &print, bool is_print_space);
std::string get_bed_temp_1st_layer_key(BedType type);
std::string get_bed_temp_key(BedType type);
// The text of "default_filament_colour" in the configuration block.
std::string export_default_filament_colour(const Print &print);

// The print instances ordered by their model instances' arrangement order;
// with init_order the order is renumbered from 1 first.
std::vector<const PrintInstance *> sort_object_instances_by_model_order(const Print &print, bool init_order = false);

// The three-point path of the head to the filament-change place (mm, bed
// coordinates) that keeps clear of the objects.
std::array<Vec2d, 3> get_path_of_change_filament(const Print &print);

// Creates the folder and its missing parents; false when it existed.
bool force_create_directory(const std::string &path);

// Gives the finished temporary G-code file the name `path`; when `path`
// cannot be replaced (permission denied) the file is named
// `path` + ".alt.<milliseconds>.gcode" instead. Returns the name the file
// has now. Throws RuntimeError when neither works, and removes the temporary
// file then. `rename` stands in for the file system's rename (tests).
using RenameFileFn = std::function<std::error_code(const std::string &from, const std::string &to)>;
std::string move_gcode_into_place(const std::string &path_tmp, const std::string &path,
                                  const RenameFileFn &rename = nullptr);

} // namespace Kerfa

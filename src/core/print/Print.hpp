#pragma once
// The slicing job of one print space: the merged configuration, the print
// objects, the print regions and the print's own step table. Objects and
// regions are owned by the print.

#include "core/config/PlaceholderParser.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/gcode/CalibParams.hpp"
#include "core/gcode/ConflictResult.hpp"
#include "core/gcode/ToolOrdering.hpp"
#include "core/gcode/WipeTower.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/model/Model.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Flow.hpp"
#include "core/print/PrintBase.hpp"
#include "core/print/StringObjectException.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Kerfa {

class GCode;
class Layer;
struct GCodeProcessorResult;
struct ThumbnailData;
struct ThumbnailsParams;
struct UnitThumbnailData;
class ModelInstance;
class ModelObject;
class PrintObject;
class PrintRegion;

// One placement of a print object, held by value in the object's list.
struct PrintInstance
{
    PrintObject         *print_object { nullptr };
    const ModelInstance *model_instance { nullptr };
    // Scaled, in the layout of all plates (plate offset included).
    Point shift;

    // The model object's box of this instance, its translation included (mm).
    BoundingBoxf3 get_bounding_box() const;
    // The instance's 2D hull, simplified at 0.1 scaled units.
    Polygon get_convex_hull_2d() const;
    // The shift in print coordinates: minus the print's plate origin.
    Point shift_without_plate_offset() const;
};
using PrintInstances = std::vector<PrintInstance>;

// Totals of one G-code export, filled by the export and read by the output
// name templates.
struct PrintStatistics
{
    std::string estimated_normal_print_time;
    std::string estimated_silent_print_time;
    double total_used_filament { 0 }; // mm
    double total_extruded_volume { 0 };
    double total_cost { 0 };
    int    total_toolchanges { 0 };
    double total_weight { 0 };
    double total_wipe_tower_cost { 0 };
    double total_wipe_tower_filament { 0 };
    int    initial_tool { 0 };
    std::map<size_t, double> filament_stats;

    void clear() { *this = PrintStatistics(); }

    // The eleven statistics placeholders of output names, from the fields.
    DynamicConfig config() const;
    // The same keys, each holding its own placeholder text "{key}".
    static DynamicConfig placeholders();
    // The statistics placeholders of the file stem filled in; the name stays
    // one component in the same folder. Never throws: on error the path comes
    // back unchanged.
    std::string finalize_output_path(const std::string &path) const;

    static const std::string FilamentUsedG;
    static const std::string FilamentUsedGMask;
    static const std::string TotalFilamentUsedG;
    static const std::string TotalFilamentUsedGMask;
    static const std::string TotalFilamentUsedGValueMask;
    static const std::string FilamentUsedCm3;
    static const std::string FilamentUsedCm3Mask;
    static const std::string FilamentUsedMm;
    static const std::string FilamentUsedMmMask;
    static const std::string FilamentCost;
    static const std::string FilamentCostMask;
    static const std::string TotalFilamentCost;
    static const std::string TotalFilamentCostMask;
    static const std::string TotalFilamentCostValueMask;
    static const std::string TotalFilamentUsedWipeTower;
    static const std::string TotalFilamentUsedWipeTowerValueMask;
};

// Stands for the purge tower in the path conflict check.
struct FakeWipeTower
{
    Vec2f pos { Vec2f::Zero() }; // mm
    float width { 0 };
    float height { 0 };
    float layer_height { 0 };
    float depth { 0 };
    std::vector<std::pair<float, float>> z_and_depth_pairs;
    float brim_width { 0 };
    float rotation_angle { 0 }; // degrees
    float cone_angle { 0 };     // degrees
    Vec2d plate_origin { Vec2d::Zero() };
};

// What the purge-tower step planned: the tower's blocks for the G-code
// generator and its size for the preview, validation and the skirt.
struct WipeTowerData
{
    explicit WipeTowerData(ToolOrdering &tool_ordering) : tool_ordering(tool_ordering) { this->clear(); }
    WipeTowerData(const WipeTowerData &) = delete;
    WipeTowerData &operator=(const WipeTowerData &) = delete;

    // The print's own ordering; planning writes through it.
    ToolOrdering &tool_ordering;
    // Priming blocks (plate coordinates), one list of blocks per tower layer
    // (tower frame), and the last unload; kept unchanged while an export runs.
    std::vector<WipeTower::ToolChangeResult> priming;
    std::vector<std::vector<WipeTower::ToolChangeResult>> tool_changes;
    std::unique_ptr<WipeTower::ToolChangeResult> final_purge;
    std::vector<float> used_filament; // per extruder
    int   number_of_toolchanges { -1 };
    float depth { 0 };                 // mm
    // Heights where the depth changes; kept by clear().
    std::vector<std::pair<float, float>> z_and_depth_pairs;
    float brim_width { 0 };
    float height { 0 };                // mm; kept by clear()
    BoundingBoxf bbx;                  // tower coordinates

    void clear()
    {
        priming.clear();
        tool_changes.clear();
        final_purge.reset();
        used_filament.clear();
        number_of_toolchanges = -1;
        depth                 = 0.f;
        brim_width            = 0.f;
        bbx                   = BoundingBoxf();
    }
};

using ThumbnailsGeneratorCallback     = std::function<std::vector<ThumbnailData>(const ThumbnailsParams &)>;
using UnitThumbnailsGeneratorCallback = std::function<std::vector<UnitThumbnailData>(int)>;

class Print : public PrintBaseWithState<PrintStep, PrintStepCount>
{
public:
    Print();
    ~Print() override;

    // Brings the print up to date with the edited model and the merged full
    // configuration: invalidates exactly the steps that depend on what
    // changed, reuses print objects whose transformation is unchanged and
    // rebuilds region sets only where needed. Main thread, while the slicing
    // thread is not working on this print.
    ApplyStatus apply(const Model &model, DynamicPrintConfig config);

    const PrintConfig &config() const { return m_config; }
    const DynamicPrintConfig &full_print_config() const { return m_full_print_config; }
    const PlaceholderParser &placeholder_parser() const { return m_placeholder_parser; }
    PlaceholderParser &placeholder_parser() { return m_placeholder_parser; }
    const PrintObjectConfig &default_object_config() const { return m_default_object_config; }
    const PrintRegionConfig &default_region_config() const { return m_default_region_config; }

    const std::vector<PrintObject *> &objects() const { return m_objects; }
    const std::vector<PrintRegion *> &print_regions() const { return m_print_regions; }

    bool empty() const override { return m_objects.empty(); }
    std::vector<ObjectID> print_object_ids() const override;
    // Invalidates every step (with the cancel callback) and deletes the objects.
    void clear() override;
    // Under the state mutex: whether the G-code export is done.
    bool finished() const override { return this->is_step_done(PrintStep::GCodeExport); }

    // The caller holds the state mutex. Also invalidates the G-code export.
    bool invalidate_step(PrintStep step);
    bool invalidate_steps(std::initializer_list<PrintStep> steps);
    bool invalidate_all_steps() { return PrintBaseWithState::invalidate_all_steps(); }

    // Invalidates what the changed print-level keys make stale (print steps,
    // and the object steps of some keys on every object); an unknown key
    // invalidates every print step. The caller holds the state mutex. True when
    // any step changed.
    bool invalidate_state_by_config_options(const ConfigOptionResolver &new_config,
                                            const std::vector<t_config_option_key> &opt_keys);

    // True when the step is done on every object; false without objects.
    bool is_step_done(PrintObjectStep step) const;
    using PrintBaseWithState::is_step_done;

    // ---- queries; extruder lists are 0-based, sorted and unique ----
    // What the objects print with: region extruders, volume and painted
    // extruders, layer-range extruders.
    std::vector<unsigned int> object_extruders() const;
    // Support and support-interface extruders of objects with supports; an
    // object supported with "current extruder" (0) adds every object extruder.
    std::vector<unsigned int> support_material_extruders() const;
    // Both, plus with `count_toolchanges` the tool changes of the current plate.
    std::vector<unsigned int> extruders(bool count_toolchanges = false) const;
    unsigned int num_object_instances() const;
    // Largest nozzle diameter over the used extruders; 0 when none.
    double max_allowed_layer_height() const;
    bool has_support_material() const;
    // True when some object has a brim.
    bool has_brim() const;
    // Layers with print_z in [start, end + 1e-4] of every object, their overhang
    // boxes and instance shifts (object order); returns the object indices,
    // largest box area first.
    std::vector<size_t> layers_sorted_for_object(float start, float end, std::vector<std::vector<const Layer *>> &layers_of_objects,
                                                 std::vector<BoundingBox> &boundingBox_for_objects,
                                                 std::vector<Points> &objects_instances_shift) const;
    // Gives every part and modifier with a material and no extruder of its own
    // the extruder of its position (1-based).
    static void auto_assign_extruders(ModelObject *model_object);

    const Model &model() const { return m_model; }
    bool has_wipe_tower() const;
    // X, Y and Z factors compensating filament shrinkage: 1 unless all used
    // extruders share the same shrinkage values.
    Vec3d shrinkage_compensation() const;
    bool has_same_shrinkage_compensations() const;
    bool enable_timelapse_print() const { return m_config.timelapse_type.value == tlSmooth; }

    // The position of this print's plate in the layout of all plates (mm).
    const Vec3d &get_plate_origin() const { return m_origin; }
    // The calibration print the export makes, if any.
    const Calib_Params &calib_params() const { return m_calib_params; }
    void set_calib_params(const Calib_Params &params) { m_calib_params = params; }
    void set_plate_origin(const Vec3d &origin) { m_origin = origin; }
    // Layout millimetres to print millimetres, and scaled layout points to
    // print millimetres.
    Vec2d translate_to_print_space(const Vec2d &point) const { return Vec2d(point.x() - m_origin.x(), point.y() - m_origin.y()); }
    Vec2d translate_to_print_space(const Point &point) const
    {
        return Vec2d(unscale(double(point.x())) - m_origin.x(), unscale(double(point.y())) - m_origin.y());
    }

    const ExtrusionEntityCollection &skirt() const { return m_skirt; }
    const std::map<ObjectID, ExtrusionEntityCollection> &brim_map() const { return m_brimMap; }
    const std::map<ObjectID, ExtrusionEntityCollection> &support_brim_map() const { return m_supportBrimMap; }
    const Polygon &first_layer_convex_hull() const { return m_first_layer_convex_hull; }
    const PrintStatistics &print_statistics() const { return m_print_statistics; }
    PrintStatistics &print_statistics() { return m_print_statistics; }
    const FakeWipeTower &fake_wipe_tower() const { return m_fake_wipe_tower; }
    int modified_count() const { return m_modified_count; }
    bool is_support_used() const { return m_support_used; }

    // ---- validation (PrintValidation.cpp, SequentialClearance.cpp) ----
    // Returns the first problem that forbids slicing (empty when none) and
    // writes advisory findings into `warning` when given. Only the sequential
    // clearance check fills the two polygon lists. Main thread, while the
    // print is not processed; changes nothing but the printing order of the
    // model instances of by-object prints.
    StringObjectException validate(StringObjectException *warning = nullptr, Polygons *collision_polygons = nullptr,
                                   std::vector<std::pair<Polygon, float>> *height_polygons = nullptr) const override;
    // By-object printing: instances too close to each other or to excluded
    // bed areas, and instances too tall for their place in the printing
    // order; every problem is one line of the text. Numbers the model
    // instances 1, 2, ... in printing order. `polygons` is cleared and gets
    // the grown footprints of colliding instances; `height_polygons` is only
    // appended to, with the outline and allowed height (mm) of each too-tall
    // instance.
    static StringObjectException sequential_print_clearance_valid(const Print &print, Polygons *polygons = nullptr,
                                                                  std::vector<std::pair<Polygon, float>> *height_polygons = nullptr);

    // ---- filament temperature classes and nozzle hardness (FilamentInfo.cpp) ----
    // The tables are read once per process from the resources' info folder,
    // with built-in tables when a file is missing or malformed; any thread.
    // A FilamentTempType of a filament_type name (exact, case-sensitive).
    static int get_filament_temp_type(const std::string &filament_type);
    // False exactly when both a high and a low temperature class are listed.
    static bool is_filaments_compatible(const std::vector<int> &filament_types);
    static bool check_multi_filaments_compatibility(const std::vector<std::string> &filament_types);
    // The class a group of filaments prints as.
    static int get_compatible_filament_type(const std::set<int> &filament_types);
    // The error of filaments that cannot share one nozzle, or an empty result.
    static StringObjectException check_multi_filament_valid(const Print &print);
    // Hardness (HRC) of a nozzle material; 0 when unknown.
    static int get_hrc_by_nozzle_type(const NozzleType &type);

    // ---- skirt, brim and first-layer hull (PrintSkirt.cpp) ----
    // skirt_height above 0.
    bool has_skirt() const;
    // A draft shield with loops: the skirt rises with the tallest object.
    bool has_infinite_skirt() const;
    double skirt_first_layer_height() const { return m_config.initial_layer_print_height.value; }
    Flow skirt_flow() const;
    Flow brim_flow() const;
    // First-layer island contours and first support-layer footprints of every
    // object at every instance (scaled, print coordinates).
    Polygons first_layer_islands() const;
    // The distance (mm) a per-object skirt occupies around an object.
    float object_skirt_offset(double margin_height = 0) const;
    const Points &skirt_convex_hull() const { return m_skirt_convex_hull; }
    // Combined or per-object skirt loops and the skirt hull; the skirt-and-brim
    // step calls it. Throws CanceledException.
    void _make_skirt();
    // The hull of the gathered points, the skirt hull and the first-layer islands.
    void finalize_first_layer_convex_hull();
    // The speed and filament tables the automatic brim width reads, built from
    // this print's own configuration (never from Model's process-wide tables).
    GlobalSpeedMap speed_table() const;
    ExtruderParamsMap extruder_params() const;

    // ---- processing (PrintProcess.cpp) ----
    // Runs every object step and print step that is not done: identical
    // objects are sliced once and the others borrow their layers; then tool
    // ordering and the purge tower, skirt and brim. Slicing thread only.
    // `skirt_brim_seconds`, when given, receives the whole seconds spent in
    // the skirt-and-brim step. `use_cache`: objects that came with layers are
    // not sliced again. Throws CanceledException, SlicingError for an empty
    // print, and whatever an object step throws; done steps stay done.
    void process(long long *skirt_brim_seconds = nullptr, bool use_cache = false);

    // ---- sliced-data cache (PrintCache.cpp) ----
    // Writes each object's sliced layers as one JSON document into
    // `directory`, which must lie inside sliced_cache_root(); 0 or a negative
    // code (-53 directory not made, -54 a document not built or written).
    virtual int export_cached_data(const std::string &directory, bool with_space = false);
    // Rebuilds the objects' layers from such a directory; an object's layers
    // are replaced only when its document loaded whole. 0 or a negative code
    // (-55 no directory, -56 no matching region, -57 a bad document).
    virtual int load_cached_data(const std::string &directory);
    const ToolOrdering &tool_ordering() const { return m_tool_ordering; }
    // Set when the last path conflict check found crossing paths.
    const std::optional<ConflictResult> &get_conflict_result() const { return m_conflict_result; }

    // ---- purge tower planning (PrintWipeTower.cpp) ----
    // Plans the tower of the wipe-tower step; fails naming enable_prime_tower
    // when a tower is needed, as the tower generator is not built yet.
    void _make_wipe_tower();
    // With a count of extruders above 0 and the wipe-tower step not done,
    // first writes the estimated depth and the brim width.
    const WipeTowerData &wipe_tower_data(size_t extruders_cnt = 0);
    const WipeTowerData &wipe_tower_data() const { return m_wipe_tower_data; }
    // The tower's first-layer outline (scaled, print coordinates); with the
    // check, empty unless the print has a tower with planned tool changes.
    std::vector<Point> first_layer_wipe_tower_corners(bool check_wipe_tower_existance = true) const;

    // ---- G-code export and output names (PrintExport.cpp) ----
    // Writes the G-code of a processed print; `path_template` is a file, an
    // existing folder (the name comes from filename_format) or empty (the
    // model's folder). Returns the path written.
    std::string export_gcode(const std::string &path_template, GCodeProcessorResult *result,
                             ThumbnailsGeneratorCallback thumbnail_cb = nullptr,
                             UnitThumbnailsGeneratorCallback unit_thumbnail_cb = nullptr);
    // Analyses G-code a project carried instead of generating it.
    void export_gcode_from_previous_file(const std::string &file, GCodeProcessorResult *result,
                                         ThumbnailsGeneratorCallback thumbnail_cb = nullptr,
                                         UnitThumbnailsGeneratorCallback unit_thumbnail_cb = nullptr);
    void set_gcode_file_ready();
    // The caller holds the state mutex or the print is idle.
    void set_gcode_file_invalidated();
    // File names are one path component: whatever the template and the names
    // in it expand to, the file stays inside the chosen folder.
    std::string output_filename(const std::string &filename_base = std::string()) const;
    std::string output_filename_with_format(const std::string &format, const std::string &default_ext,
                                            const std::string &filename_base) const;
    // The template expanded with the object placeholders, version and time
    // stamps over `config_override`; PlaceholderParserError when it fails.
    std::string output_filename(const std::string &format, const std::string &default_ext,
                                const std::string &filename_base, const DynamicConfig *config_override) const;
    // Empty: the model's folder and output_filename; an existing folder: that
    // folder and output_filename; anything else is the path itself.
    std::string output_filepath(const std::string &path, const std::string &filename_base = std::string()) const;
    // num_objects, num_instances, scale, input_filename(_base) of the printable
    // instances inside the print volume.
    void update_object_placeholders(DynamicConfig &config, const std::string &default_ext) const;
    // "01" for the first plate.
    std::string get_plate_number_formatted() const;
    // The model name of the model information, or "".
    std::string get_model_name() const;

protected:
    friend class PrintObject;
    // The export marks the G-code step started and done.
    friend class GCode;

    PrintConfig       m_config;
    // Every key of the last applied configuration.
    DynamicPrintConfig m_full_print_config;
    PlaceholderParser  m_placeholder_parser;
    PrintObjectConfig m_default_object_config;
    PrintRegionConfig m_default_region_config;
    std::vector<PrintObject *> m_objects;       // owned
    std::vector<PrintRegion *> m_print_regions; // owned by the objects' region sets

    Model m_model; // the print's own copy

    ExtrusionEntityCollection m_skirt;
    std::map<ObjectID, ExtrusionEntityCollection> m_brimMap;
    std::map<ObjectID, ExtrusionEntityCollection> m_supportBrimMap;
    Polygon m_first_layer_convex_hull;
    Points  m_skirt_convex_hull;
    PrintStatistics m_print_statistics;
    bool  m_support_used { false };
    Vec3d m_origin { Vec3d::Zero() };
    Calib_Params m_calib_params;
    int   m_modified_count { 0 };
    FakeWipeTower m_fake_wipe_tower;
    ToolOrdering  m_tool_ordering;
    WipeTowerData m_wipe_tower_data { m_tool_ordering };
    std::optional<ConflictResult> m_conflict_result;
};

// Per object, its first-layer wall extruder (1-based): the one tool ordering
// recorded, else the smallest wall extruder of its first layer's printing
// regions, else the filament count.
std::map<ObjectID, unsigned int> getObjectExtruderMap(const Print &print);

} // namespace Kerfa

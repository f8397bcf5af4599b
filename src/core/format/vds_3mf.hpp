#pragma once
// Project archives: the records that cross the archive's boundary and the
// functions that load and store a whole project.
//
// Every call builds its own reader or writer, so calls may run on any thread
// and in parallel. Failures are collected as messages, logged at the end of
// the call and answered by a false result; a failed store leaves the file at
// the target path as it was.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/config/PrintConfig.hpp"
#include "core/format/ThumbnailData.hpp"
#include "core/utils/Semver.hpp"

namespace Kerfa {

class Model;
class Preset;
struct ConfigSubstitutionContext;
struct PlateBBoxData;
struct GCodeProcessorResult;
enum class LoadStrategy : uint32_t;

// Messages of one load or store; workers of the same operation add to it in
// parallel.
class _VDS_3MF_Base
{
public:
    void add_error(const std::string &message);
    // One error record per message, oldest first. Call once workers are done.
    void log_errors() const;
    const std::vector<std::string> &errors() const { return m_errors; }
    void clear_errors() { m_errors.clear(); }

protected:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_errors;
};

// One warning of a sliced plate, as the G-code analysis reports it (the
// analysis sits above this layer and copies its warnings into this form).
struct SliceWarning
{
    int level = 0;
    std::string msg;
    std::string error_code;
    std::vector<std::string> params;
};

// One filament a sliced plate uses.
struct FilamentInfo
{
    int id = 0;              // from 0; stored as id + 1
    std::string type;
    std::string color;       // "#RRGGBB"
    std::string filament_id;
    float used_m = 0.f;
    float used_g = 0.f;
};

// One plate as stored in, or read from, a project archive.
struct PlateData
{
    int plate_index = -1;
    std::vector<std::pair<int, int>> objects_and_instances;   // (object index, instance index)
    std::map<int, std::pair<int, int>> obj_inst_map;          // object id -> (instance id, identify id)
    std::string printer_model_id;
    std::string nozzle_diameters;
    std::string gcode_file;
    std::string gcode_file_md5;
    std::string thumbnail_file;
    std::string no_light_thumbnail_file;
    ThumbnailData plate_thumbnail;
    std::string top_file;
    std::string pick_file;
    std::string pattern_bbox_file;
    std::string gcode_prediction;
    std::string gcode_weight;
    std::string plate_name;
    std::vector<FilamentInfo> slice_filaments_info;
    std::vector<uint64_t> skipped_objects;
    DynamicPrintConfig config;
    bool is_support_used = false;
    bool is_sliced_valid = false;
    bool toolpath_outside = false;
    bool is_label_object_enabled = false;
    int timelapse_warning_code = 0;
    int arrange_state = 0;
    int arrange_mode = 0;
    int arrange_maximum = 1;
    int arrange_place_num = 1;
    std::vector<SliceWarning> warnings;
    bool locked = false;

    // Filament use and warnings of a sliced result; null leaves this as it
    // is. Defined with the G-code analysis, which owns the result type.
    void parse_filament_info(const GCodeProcessorResult *result);
};

using PlateDataPtrs = std::vector<PlateData *>;

// Frees every record (null entries skipped) and empties the list.
void release_PlateData_list(PlateDataPtrs &plate_data_list);

enum class SaveStrategy : uint32_t {
    Default = 0,
    FullSourcePath = 0x1,
    Zip64 = 0x2,
    ProductionExt = 0x4,
    WithGcode = 0x10,
    Backup = 0x20,
    SkipStatic = 0x40,
    SkipModel = 0x80,
    WithSliceInfo = 0x100,
    SkipAuxiliary = 0x200,
    UseLoadedId = 0x400,
    ShareMesh = 0x800,
    SplitModel = 0x1000,
    BackupMarker = 0x10000,
};
constexpr SaveStrategy operator|(SaveStrategy a, SaveStrategy b) { return SaveStrategy(uint32_t(a) | uint32_t(b)); }
constexpr SaveStrategy operator&(SaveStrategy a, SaveStrategy b) { return SaveStrategy(uint32_t(a) & uint32_t(b)); }
constexpr bool has_flag(SaveStrategy set, SaveStrategy flag) { return (uint32_t(set) & uint32_t(flag)) == uint32_t(flag); }

// (stage, current, total, cancel): setting `cancel` ends the operation as a failure.
using Export3mfProgressFn = std::function<void(int stage, int current, int total, bool &cancel)>;
using Import3mfProgressFn = std::function<void(int stage, int current, int total, bool &cancel)>;

// Project identity carried through an archive; only the model id and the
// region travel in it.
struct VDLProject
{
    std::string project_model_id;
    std::string project_id;
    std::string project_name = "Untitled";
    std::string project_path;
    std::string project_3mf_path;
    std::string project_region;
    std::string project_design_id;
    std::string project_user_id;
    std::string project_cover;
    std::string project_description;
    std::string project_license;
    std::string project_copyright;
    std::vector<std::string> project_profile_ids;
};

// The arguments of one store, owned by the caller.
struct StoreParams
{
    const char *path = nullptr;
    Model *model = nullptr;
    PlateDataPtrs plate_data_list;
    int export_plate_idx = -1;
    std::vector<Preset *> project_presets;
    DynamicPrintConfig *config = nullptr;
    std::vector<ThumbnailData *> thumbnail_data;
    std::vector<ThumbnailData *> no_light_thumbnail_data;
    std::vector<ThumbnailData *> top_thumbnail_data;
    std::vector<ThumbnailData *> pick_thumbnail_data;
    std::vector<ThumbnailData *> calibration_thumbnail_data;
    SaveStrategy strategy = SaveStrategy::Zip64;
    Export3mfProgressFn progress_fn;
    std::vector<PlateBBoxData *> id_bboxes;
    VDLProject *project = nullptr;
};

// Reads the project at `path`. `plate_data_list` receives one new record per
// plate, owned by the caller (release_PlateData_list). `is_vds_3mf` tells
// whether this program's project writer made the archive; `file_version`
// receives the writer's version when recorded. Null out-parameters are
// filled locally and dropped. The messages logged are also copied into
// `errors` when given.
bool load_vds_3mf(const char *path, DynamicPrintConfig *config, ConfigSubstitutionContext *config_substitutions,
                  Model *model, PlateDataPtrs *plate_data_list, std::vector<Preset *> *project_presets,
                  bool *is_vds_3mf, Semver *file_version, Import3mfProgressFn progress_fn, LoadStrategy strategy,
                  VDLProject *project = nullptr, int plate_id = 0, std::string *file_path = nullptr,
                  std::vector<std::string> *errors = nullptr);

// Writes the project described by `params` ("<path>.tmp", then a rename).
// On failure the messages logged are also copied into `errors` when given.
bool store_vds_3mf(StoreParams &params, std::vector<std::string> *errors = nullptr);

// Reads a sliced project (a G-code archive) from `stream`: metadata, project
// settings and one new record per plate with its slice summary and picture,
// no geometry. `file_version` is left as it is.
bool load_gcode_3mf_from_stream(std::istream &stream, DynamicPrintConfig *config, Model *model,
                                PlateDataPtrs *plate_data_list, Semver *file_version,
                                std::vector<std::string> *errors = nullptr);

// The bytes of the archive's picture for file lists; empty when unreadable.
std::string vds_3mf_get_thumbnail(const char *path);

} // namespace Kerfa

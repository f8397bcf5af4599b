#pragma once
// Inside the project archive: entry names, the value forms shared by the
// entries, and the project reader and writer. Only the files of this folder
// include it.

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/format/vds_3mf.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"

#include <filesystem>

namespace Kerfa {

class ZipArchive;
struct ZipEntryStat;

namespace vds3mf {

inline constexpr const char *CONTENT_TYPES_FILE = "[Content_Types].xml";
inline constexpr const char *RELATIONSHIPS_FILE = "_rels/.rels";
inline constexpr const char *MODEL_FILE = "3D/3dmodel.model";
inline constexpr const char *MODEL_RELS_FILE = "3D/_rels/3dmodel.model.rels";
inline constexpr const char *OBJECTS_FOLDER = "3D/Objects/";
inline constexpr const char *MODEL_SETTINGS_FILE = "Metadata/model_settings.config";
inline constexpr const char *MODEL_SETTINGS_RELS_FILE = "Metadata/_rels/model_settings.config.rels";
inline constexpr const char *PROJECT_SETTINGS_FILE = "Metadata/project_settings.config";
inline constexpr const char *SLICE_INFO_FILE = "Metadata/slice_info.config";
inline constexpr const char *LAYER_HEIGHTS_FILE = "Metadata/layer_heights_profile.txt";
inline constexpr const char *LAYER_RANGES_FILE = "Metadata/layer_config_ranges.xml";
inline constexpr const char *BRIM_EARS_FILE = "Metadata/brim_ear_points.txt";
inline constexpr const char *CUSTOM_GCODE_FILE = "Metadata/custom_gcode_per_layer.xml";
inline constexpr const char *CUT_INFORMATION_FILE = "Metadata/cut_information.xml";
inline constexpr const char *AUXILIARY_PREFIX = "Auxiliaries/";
inline constexpr const char *METADATA_PREFIX = "Metadata/";

inline constexpr const char *CORE_NAMESPACE = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";
inline constexpr const char *PRODUCTION_NAMESPACE = "http://schemas.microsoft.com/3dmanufacturing/production/2015/06";
inline constexpr const char *CONTENT_TYPES_NAMESPACE = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr const char *RELATIONSHIPS_NAMESPACE = "http://schemas.openxmlformats.org/package/2006/relationships";
// Our own schema; once written it never changes, or older archives stop reading.
inline constexpr const char *SCHEMA_BASE = "http://schemas.kerfa.org/vindle";
inline constexpr const char *REL_TYPE_MODEL = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";
inline constexpr const char *REL_TYPE_THUMBNAIL = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";
inline constexpr const char *REL_MODEL_PREFIX = "http://schemas.microsoft.com/3dmanufacturing/";
inline constexpr const char *REL_OPC_PREFIX = "http://schemas.openxmlformats.org/";
std::string rel_type_cover_middle();
std::string rel_type_cover_small();
std::string rel_type_gcode();

inline constexpr const char *VERSION_KEY = "VindleStudio:3mfVersion";
inline constexpr const char *LEGACY_VERSION_KEY = "vindloo_zirevo:Version3mf";
inline constexpr const char *APPLICATION_PREFIX = "VindleStudio-";
inline constexpr const char *BACKUP_UUID_SUFFIX = "-61cb-4c03-9d28-80fed5dfa1dc";
inline constexpr const char *SHARED_UUID_SUFFIX = "-71cb-4c03-9d28-80fed5dfa1dc";
inline constexpr const char *PART_UUID_SUFFIX = "-81cb-4c03-9d28-80fed5dfa1dc";
inline constexpr const char *COMPONENT_UUID_SUFFIX = "-b206-40ff-9872-83e8017abed1";
inline constexpr const char *ITEM_UUID_SUFFIX = "-b1ec-4553-aec9-835e5b724bb4";
inline constexpr const char *BUILD_UUID = "2c7c17d8-22b5-4d84-8835-1976022ea369";

// Size caps checked before and while inflating: model entries hold meshes,
// every other XML entry is small beside them.
inline constexpr uint64_t MAX_MODEL_ENTRY_SIZE = uint64_t(4) << 30;
inline constexpr uint64_t MAX_XML_ENTRY_SIZE = uint64_t(256) << 20;
// SVG files behind shape parts are drawings, not meshes.
inline constexpr uint64_t MAX_SVG_ENTRY_SIZE = uint64_t(64) << 20;
// Component trees are flattened into parts; deeper or wider trees than these
// are refused instead of expanded.
inline constexpr size_t MAX_COMPONENT_DEPTH = 16;
inline constexpr size_t MAX_FLATTENED_PARTS = 100000;
inline constexpr size_t MAX_BUILD_ITEMS = 100000;

// ---- value forms -------------------------------------------------------------
// Shortest text with `digits` significant digits, "%g"-like, in any locale.
void append_number(std::string &out, double value, int digits);
std::string number_text(double value, int digits);
// Twelve numbers: the three columns of the linear part, then the translation.
std::string transform_text(const Transform3d &t, int digits);
// The twelve-number form; any other count of single-blank separated pieces
// (or a number that is not finite) gives the identity.
Transform3d transform_from_text(const std::string &text);
// Optional sign and decimal digits at the start; 0 otherwise, saturating.
int int_from_text(std::string_view text);
double double_from_text(std::string_view text);

std::string attribute_string(const char **attributes, const char *name);
int attribute_int(const char **attributes, const char *name);
double attribute_double(const char **attributes, const char *name);

// Eight lower-case hexadecimal digits.
std::string hex8(uint32_t value);

// An object name as one path component: separators, control characters and
// characters that no file system takes become "_", and names that mean a
// folder ("", ".", "..") become "_".
std::string safe_name_component(const std::string &name);

bool istarts_with(std::string_view s, std::string_view prefix);
bool iends_with(std::string_view s, std::string_view suffix);

// Whether the transform equals the identity at relative precision 1e-10.
bool is_approx_identity(const Transform3d &m);

// ---- archive access ----------------------------------------------------------
// The Info-ZIP Unicode Path of an extra field, or empty.
std::string unicode_path_from_extra(const std::string &extra);
// The entry's name as UTF-8, back-slashes made "/": the Unicode Path extra
// field wins over a name not flagged as UTF-8.
std::string entry_name(const ZipEntryStat &stat);
// Finds an entry by name (one leading "/" dropped): exact, then ignoring
// letter case, then by Unicode Path extra field. -1 when absent.
int find_entry(const ZipArchive &archive, std::string name);

class XmlEntryHandler;
// Inflates an entry in pieces into an XML parser driving `handler`, with the
// entry's size capped at `max_size`. On failure returns false with the reason
// in `error` ("Error (...) while parsing '<entry>' at line N" for XML).
bool parse_xml_entry(ZipArchive &archive, size_t index, XmlEntryHandler &handler, uint64_t max_size,
                     std::string &error);

// An XML handler that can stop its parse with a message.
class XmlEntryHandler
{
public:
    virtual ~XmlEntryHandler() = default;
    virtual void on_start(const char *name, const char **attributes) = 0;
    virtual void on_end(const char *name) = 0;
    virtual void on_text(const char *, size_t) {}
    // Called by handlers: the parse ends with this message.
    void stop(std::string message);
    bool stopped() const { return m_stopped; }
    const std::string &stop_message() const { return m_stop_message; }
    void reset_stop()
    {
        m_stopped = false;
        m_stop_message.clear();
    }

private:
    friend bool parse_xml_entry(ZipArchive &, size_t, XmlEntryHandler &, uint64_t, std::string &);
    void *m_parser = nullptr;
    bool m_stopped = false;
    std::string m_stop_message;
};

// ---- relationships -----------------------------------------------------------
struct Relationships
{
    std::string start_part;                  // no leading "/"
    std::vector<std::string> sub_models;     // no leading "/"
    std::string thumbnail;
    std::string cover_middle;
    std::string cover_small;
    std::vector<std::string> gcodes;
};
// Adds what one relationships entry names to `rels`.
bool read_relationships(ZipArchive &archive, size_t index, Relationships &rels, std::string &error);
// A relationships document: one relationship per (target, type).
std::string relationships_document(const std::vector<std::string> &targets, const std::vector<std::string> &types);
std::string content_types_document();

// ---- model entries -----------------------------------------------------------
struct Component
{
    std::string path;   // model entry of the object, "" for the main entry
    int object_id = 0;
    Transform3d transform = Transform3d::Identity();
};

struct ObjectGeometry
{
    std::vector<Vec3f> vertices;
    std::vector<Vec3i32> triangles;
    // (triangle, text) for the triangles that carry the attribute.
    std::vector<std::pair<uint32_t, std::string>> supports, seams, colors, face_properties;
};

struct CurrentObject
{
    int id = -1;
    bool supported_type = true;
    std::string name;
    std::string uuid;
    int pid = 0;
    ObjectGeometry geometry;
    std::vector<Component> components;
};

using ObjectKey = std::pair<std::string, int>;

struct BuildItemRecord
{
    std::string path;
    int object_id = 0;
    Transform3d transform = Transform3d::Identity();
    bool printable = true;
};

// What one model entry holds.
struct ModelEntryContent
{
    std::map<ObjectKey, CurrentObject> objects;
    std::vector<BuildItemRecord> build;
    std::map<int, std::string> color_groups;
    // Metadata in document order (names unescaped), the last value of a name
    // winning in `metadata`.
    std::map<std::string, std::string> metadata;
    bool own_producer = false;   // the entry carries our format version key
};

// Reads one model entry. `entry_path` keys its objects ("" for the main
// entry); components of an object entry always name that entry.
// `metadata_only` reads the root's metadata and skips objects and build.
bool read_model_entry(ZipArchive &archive, size_t index, const std::string &entry_path, bool is_main,
                      const std::string &main_path, ModelEntryContent &out, std::string &error,
                      bool metadata_only = false);

// ---- writer ------------------------------------------------------------------
struct ObjectData
{
    ModelObject *object = nullptr;
    size_t object_index = 0;
    int backup_id = 0;
    int object_id = 0;
    std::string sub_path;           // "/3D/Objects/<name>_<backup id>.model" in split mode
    bool share_mesh = false;
    // Written part -> id; a part whose mesh was written for another part: 0.
    std::map<const ModelVolume *, int> part_ids;
};

struct SharedPart
{
    std::string sub_path;
    int part_id = 0;
};

// ---- cut information ---------------------------------------------------------
struct CutConnectorRecord
{
    size_t volume_id = 0;
    int type = 0;
    float r_tolerance = 0.f;
    float h_tolerance = 0.f;
};

struct CutRecord
{
    uint64_t id = 0;
    uint64_t check_sum = 0;
    uint64_t connectors_cnt = 0;
    std::vector<CutConnectorRecord> connectors;
};

// ---- model settings ----------------------------------------------------------
struct VolumeMetadata
{
    int first_triangle_id = -1;
    int last_triangle_id = -1;
    int part_id = -1;   // -1: a legacy triangle-range record
    ModelVolumeType type = ModelVolumeType::NormalPart;
    std::vector<std::pair<std::string, std::string>> metadata;
    RepairedMeshErrors repaired;
    std::optional<TextConfiguration> text_configuration;
    std::optional<EmbossShape> shape_configuration;
};

struct ObjectMetadata
{
    std::vector<std::pair<std::string, std::string>> metadata;
    std::vector<VolumeMetadata> volumes;
};

struct ModelSettingsContent
{
    std::map<int, ObjectMetadata> objects;
    std::map<int, std::unique_ptr<PlateData>> plates;   // by plate number (from 1)
    struct AssembleItem
    {
        int object_id = 0;
        int instance_id = 0;
        Transform3d transform = Transform3d::Identity();
        Vec3d offset = Vec3d::Zero();
    };
    std::vector<AssembleItem> assemble;
    // Problems that did not stop the read, for the load's error list.
    std::vector<std::string> messages;
};

// An SVG file of a shape part to be stored as an entry of its own.
struct SvgEntry
{
    std::string name;
    std::shared_ptr<const std::string> data;
};

// Writes the settings document for the written objects and the plates;
// `svg_entries` receives the SVG files the shape elements name.
std::string model_settings_document(const Model &model, const std::vector<ObjectData> &objects,
                                    const std::map<const ModelVolume *, SharedPart> &shared_parts,
                                    const PlateDataPtrs &plates, SaveStrategy strategy,
                                    std::vector<std::string> &gcode_names, std::vector<SvgEntry> &svg_entries);
bool read_model_settings(ZipArchive &archive, size_t index, ModelSettingsContent &out, std::string &error);

// ---- text and shape setups of parts -------------------------------------------
// Entries of SVG files behind shape parts: "3D/...svg", exact letter case.
bool is_svg_shape_file(const std::string &name);
// Also a plain relative name that stays inside "3D/": no "..", ".", empty
// pieces, back-slashes, drive letters or control characters.
bool is_safe_svg_entry_name(const std::string &name);
// The "kerfate:shape" element; the SVG file record keeps its paths as text.
EmbossShape read_shape_element(const char **attributes);
// The "kerfate:shape" element of a part with this mesh; `svg_entry` is the
// entry the SVG file is stored under, empty for none.
std::string shape_element(const EmbossShape &shape, const TriangleMesh &mesh, const std::string &svg_entry);

// Whether `path` lies inside `root` once both are resolved, links included.
bool resolves_inside(const std::filesystem::path &path, const std::filesystem::path &root);

} // namespace vds3mf

// The "kerfate:text" element of a part's text setup.
class TextConfigurationSerialization
{
public:
    TextConfigurationSerialization() = delete;

    static const std::array<std::pair<EmbossStyle::Type, const char *>, 4> type_to_name;
    static const std::array<std::pair<FontProp::HorizontalAlign, const char *>, 3> horizontal_align_to_name;
    static const std::array<std::pair<FontProp::VerticalAlign, const char *>, 3> vertical_align_to_name;

    // Always holds a value: absent or malformed numbers read as 0, unknown
    // names as the defaults.
    static std::optional<TextConfiguration> read(const char **attributes, unsigned int count);
    // The projection that older files kept on the text element itself.
    static EmbossShape read_old(const char **attributes, unsigned int count);
    static void to_xml(std::stringstream &stream, const TextConfiguration &tc);
    static void to_xml(std::string &out, const TextConfiguration &tc);
};

// "a.b.c.d" with each part padded to two digits; "" for any other count of parts.
std::string convert_to_full_version(const std::string &version);

// ---- writer ------------------------------------------------------------------------
class _VDS_3MF_Exporter : public _VDS_3MF_Base
{
public:
    _VDS_3MF_Exporter();
    bool save_model_to_file(StoreParams &params);
    // The object's model entry as "<path>/3D/Objects/<name>_<backup id>.model",
    // an archive of that one entry, which a full-backup archive refers to.
    bool save_object_mesh(const std::string &path, ModelObject &object, int backup_id);

    // Test hook: called with each object before its own entry is written; a
    // false answer makes that object's entry fail.
    std::function<bool(const ModelObject &)> object_entry_hook;

private:
    bool _save_model_to_file(const std::string &filename, StoreParams &params);
    bool write_object_mesh_file(const std::string &path, ModelObject &object, int backup_id);
    bool progress(const Export3mfProgressFn &fn, int stage, int current, int total);

    void assign_ids(Model &model);
    bool _add_model_file_to_archive(ZipArchive &archive, Model &model, const Export3mfProgressFn &progress_fn,
                                    const VDLProject *project);
    bool _add_object_entry(ZipArchive &archive, const Model &model, const vds3mf::ObjectData &data, const std::string &entry);
    std::string model_header(const Model &model, const VDLProject *project, bool main_entry) const;
    bool _add_mesh_to_object_stream(const std::function<bool(std::string &, bool)> &flush, const vds3mf::ObjectData &data);
    void _add_object_components_to_stream(std::string &out, const vds3mf::ObjectData &data) const;
    bool _add_model_config_file_to_archive(ZipArchive &archive, const Model &model, const PlateDataPtrs &plates,
                                           int export_plate_idx);
    bool _add_relationships_file_to_archive(ZipArchive &archive, const std::string &from,
                                            const std::vector<std::string> &targets,
                                            const std::vector<std::string> &types, int export_plate_idx);
    bool _add_layer_height_profile_file_to_archive(ZipArchive &archive, const Model &model);
    bool _add_layer_config_ranges_file_to_archive(ZipArchive &archive, const Model &model);
    bool _add_brim_ear_points_file_to_archive(ZipArchive &archive, const Model &model);
    bool _add_cut_information_file_to_archive(ZipArchive &archive, const Model &model);
    bool _add_thumbnail_file_to_archive(ZipArchive &archive, const ThumbnailData &thumbnail, const char *prefix,
                                        int index, bool with_small);
    bool _add_plate_pictures_to_archive(ZipArchive &archive, const StoreParams &params);
    // "Metadata/plate_<index + 1>.json".
    bool _add_bbox_file_to_archive(ZipArchive &archive, const PlateBBoxData &descriptor, int index);
    // Every regular file below `folder` as "Auxiliaries/<relative path>".
    bool _add_auxiliary_dir_to_archive(ZipArchive &archive, const std::string &folder);
    bool _add_gcode_md5_files_to_archive(ZipArchive &archive, const PlateDataPtrs &plates);
    bool _add_gcode_file_to_archive(ZipArchive &archive, const PlateDataPtrs &plates,
                                    const Export3mfProgressFn &progress_fn);
    bool _add_slice_info_config_file_to_archive(ZipArchive &archive, const Model &model, const PlateDataPtrs &plates,
                                                const DynamicPrintConfig *config);
    bool _add_custom_gcode_per_print_z_file_to_archive(ZipArchive &archive, const Model &model,
                                                       const DynamicPrintConfig *config);
    bool _add_project_config_file_to_archive(ZipArchive &archive, const DynamicPrintConfig &config, Model &model);
    bool _add_project_embedded_presets_to_archive(ZipArchive &archive, Model &model, std::vector<Preset *> presets);

    SaveStrategy m_strategy = SaveStrategy::FullSourcePath | SaveStrategy::Zip64;
    bool m_split_model = false;
    bool m_full_backup = false;
    std::vector<vds3mf::ObjectData> m_objects;   // model order
    std::map<const TriangleMesh *, std::pair<const ModelVolume *, vds3mf::SharedPart>> m_shared_meshes;
    std::map<const ModelVolume *, vds3mf::SharedPart> m_shared_parts;
    // Names of the picture entries written, for the root relationships.
    std::set<std::string> m_entries_written;
    std::string m_cover_middle = "/Auxiliaries/.thumbnails/thumbnail_middle.png";
    std::string m_cover_small = "/Auxiliaries/.thumbnails/thumbnail_small.png";
};

// ---- reader ----------------------------------------------------------------------
class _VDS_3MF_Importer : public _VDS_3MF_Base
{
public:
    bool load_model_from_file(const std::string &path, Model &model, PlateDataPtrs &plate_data_list,
                              std::vector<Preset *> &project_presets, DynamicPrintConfig &config,
                              ConfigSubstitutionContext &config_substitutions, LoadStrategy strategy,
                              bool &is_vds_3mf, Semver &file_version, const Import3mfProgressFn &progress_fn,
                              VDLProject *project, int plate_id, std::string *file_path);
    bool get_thumbnail(const std::string &path, std::string &out);
    // The sliced plates of an archive read from a stream, without geometry;
    // `file_version` is left as it is.
    bool load_gcode_3mf_from_stream(std::istream &stream, Model &model, PlateDataPtrs &plate_data_list,
                                    DynamicPrintConfig &config, Semver &file_version);

private:
    bool _load_model_from_file(const std::string &path, Model &model, PlateDataPtrs &plate_data_list,
                               DynamicPrintConfig &config, ConfigSubstitutionContext &substitutions);
    bool progress(int stage, int current, int total);
    bool read_sub_models(const std::string &path);
    // Where a restore finds an object entry its backup archive refers to.
    std::vector<std::string> restore_sources(const std::string &entry) const;
    bool build_objects(Model &model, ConfigSubstitutionContext &substitutions);
    bool flatten(const vds3mf::ObjectKey &key, std::vector<vds3mf::Component> &out);
    bool generate_volumes(ModelObject &object, const std::vector<vds3mf::Component> &components,
                          const std::vector<vds3mf::VolumeMetadata> &volumes, ConfigSubstitutionContext &substitutions);
    bool split_foreign_instances(Model &model);
    bool deliver_plates(Model &model, PlateDataPtrs &plate_data_list);
    // Moves the plate records read from the archive into the list, one per
    // plate in plate order; false (error recorded) on a number outside 1..count.
    bool take_plate_records(PlateDataPtrs &plate_data_list);
    void extract_plate_file(ZipArchive &archive, size_t index, const std::string &name);
    void apply_metadata(Model &model, VDLProject *project);
    void _extract_layer_heights_profile_config_from_archive(ZipArchive &archive, size_t index);
    void _extract_layer_config_ranges_from_archive(ZipArchive &archive, size_t index,
                                                   ConfigSubstitutionContext &substitutions);
    void _extract_brim_ear_points_from_archive(ZipArchive &archive, size_t index);
    void _extract_cut_information_from_archive(ZipArchive &archive, size_t index);
    // Moves the side data read onto the objects built, object number n
    // being the object at `first_object` + n - 1.
    void apply_object_side_data(Model &model, size_t first_object);
    void _extract_auxiliary_file_from_archive(ZipArchive &archive, size_t index, const std::string &name,
                                              Model &model);
    void _extract_gcode_md5_from_archive(ZipArchive &archive, size_t index, const std::string &name);
    void _extract_slice_info_from_archive(ZipArchive &archive, size_t index);
    // Slice summary and checksum check of plate `number`, whose `gcode_file`
    // still names its entry.
    void apply_plate_outputs(int number, PlateData &plate);
    void apply_slice_info(int number, PlateData &plate);
    void _extract_project_config_from_archive(ZipArchive &archive, size_t index, DynamicPrintConfig &config,
                                              ConfigSubstitutionContext &substitutions);
    void _extract_project_embedded_presets_from_archive(ZipArchive &archive, size_t index,
                                                        std::vector<Preset *> &presets, int type, bool use_json);
    void _extract_custom_gcode_per_print_z_from_archive(ZipArchive &archive, size_t index, Model &model);
    // Keeps an SVG file of shape parts in memory; parts take it when built.
    void _extract_embossed_svg_shape_file(const std::string &name, ZipArchive &archive, size_t index);

    Import3mfProgressFn m_progress;
    uint32_t m_strategy = 0;
    bool m_load_model = true;
    bool m_load_config = true;
    bool m_load_aux = true;
    bool m_restore = false;
    std::string m_backup_path;
    std::string m_path;
    vds3mf::Relationships m_rels;
    vds3mf::ModelEntryContent m_main;
    std::map<vds3mf::ObjectKey, vds3mf::CurrentObject> m_objects;
    std::map<int, std::string> m_color_groups;
    std::map<vds3mf::ObjectKey, size_t> m_object_indices;   // key -> model object index
    std::vector<std::pair<ModelInstance *, Transform3d>> m_instances;
    vds3mf::ModelSettingsContent m_settings;
    bool m_known_application = false;
    std::optional<Semver> m_file_version;
    std::string m_application;
    int m_version = 0;
    std::map<vds3mf::ObjectKey, ModelVolume *> m_shared_volumes;
    std::vector<Preset *> *m_presets = nullptr;
    std::map<int, std::vector<double>> m_layer_heights;
    std::map<int, t_layer_config_ranges> m_layer_ranges;
    std::map<int, std::vector<BrimPoint>> m_brim_points;
    std::map<int, vds3mf::CutRecord> m_cut_infos;
    std::map<std::string, std::string> m_gcode_md5;   // G-code entry -> checksum read
    std::map<int, PlateData> m_slice_info;             // plate number -> summary read
    std::map<std::string, std::shared_ptr<std::string>> m_svg_files;   // entry name -> contents
};

} // namespace Kerfa

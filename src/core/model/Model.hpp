#pragma once
// The scene: the objects the user loaded, the materials they refer to,
// per-plate custom G-code, the wipe-tower entry, project metadata and the
// project backup folder.
//
// Owns objects and materials (unique_ptr, each linking back). Copies keep
// every id (a print's copy matches the editor's model by id); moves take the
// backup folder along. The model changes on one thread; prints take copies.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/CustomGCode.hpp"
#include "core/model/ModelMaterial.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ObjectID.hpp"
#include "core/model/PrintSpeedTables.hpp"

namespace Kerfa {

class BuildVolume;

class DynamicPrintConfig;
class PrintConfig;
struct ConfigSubstitutionContext;
struct ModelDesignInfo;
struct ModelInfo;
struct ModelProfileInfo;

// Asked after an OBJ load with its colours (per vertex, or per triangle with
// the single-material flag); fills one filament id per colour (empty: no
// painting) and the first extruder id.
using ObjImportColorFn = std::function<void(std::vector<std::array<float, 4>> &colors, bool single_material,
                                            std::vector<unsigned char> &filament_ids,
                                            unsigned char &first_extruder_id)>;

// Bit flags of a load.
enum class LoadStrategy : uint32_t {
    Default = 0,
    AddDefaultInstances = 1,
    CheckVersion = 2,
    LoadModel = 4,
    LoadConfig = 8,
    LoadAuxiliary = 16,
    Silence = 32,
    ImperialUnits = 64,
    Restore = 0x10000 | LoadModel | LoadConfig | LoadAuxiliary | Silence,
};
inline LoadStrategy operator|(LoadStrategy a, LoadStrategy b) { return LoadStrategy(uint32_t(a) | uint32_t(b)); }
inline bool has_flag(LoadStrategy set, LoadStrategy flag) { return (uint32_t(set) & uint32_t(flag)) == uint32_t(flag); }

class ModelWipeTower final : public ObjectBase
{
public:
    std::vector<Vec2d> positions; // mm
    double rotation = 0.;
};

using ModelObjectPtrs = std::vector<std::unique_ptr<ModelObject>>;
using ModelMaterialMap = std::map<std::string, std::unique_ptr<ModelMaterial>>;

class Model final : public ObjectBase
{
public:
    ModelMaterialMap materials;
    ModelObjectPtrs objects;
    ModelWipeTower wipe_tower;
    // Third and fourth words of a tagged binary STL header.
    std::string stl_header_id_a;
    std::string stl_header_id_b;
    // Project metadata, shared by copies.
    std::shared_ptr<ModelDesignInfo> design_info;
    std::shared_ptr<ModelInfo> model_info;
    std::shared_ptr<ModelProfileInfo> profile_info;
    std::string fl_name;
    std::string fl_version;
    std::vector<std::string> metadata_names;
    std::vector<std::string> metadata_values;
    int current_plate_index = 0;
    std::map<int, CustomGCode::Info> custom_gcode_per_plate;

    Model() = default;
    // Keeps every id; the backup folder and its bookkeeping stay behind.
    Model(const Model &rhs);
    Model &operator=(const Model &rhs);
    // Takes the backup folder along; the source is left without one.
    Model(Model &&rhs) noexcept;
    Model &operator=(Model &&rhs) noexcept;
    // Removes the backup folder when the model has one.
    ~Model() override;

    // ---- loading -----------------------------------------------------------------
    // Reads one model file, the reader chosen by suffix (case-insensitive).
    // Throws RuntimeError with a message the user can act on.
    static Model read_from_file(const std::string &input_file, DynamicPrintConfig *config = nullptr,
                                ConfigSubstitutionContext *config_substitutions = nullptr,
                                LoadStrategy options = LoadStrategy::AddDefaultInstances,
                                const ObjImportColorFn &obj_color_fn = nullptr);

    // OBJ colours mapped to filament ids turned into colour painting of the
    // model's single object and volume: one id per face, or one per vertex
    // (faces whose vertices differ are split). Sets "extruder" of the object
    // and volume to `first_extruder_id`. False for an empty list, a model
    // without exactly one object holding exactly one volume, or a list of the
    // wrong length.
    static bool obj_import_face_color_deal(const std::vector<unsigned char> &face_filament_ids,
                                           unsigned char first_extruder_id, Model *model);
    static bool obj_import_vertex_color_deal(const std::vector<unsigned char> &vertex_filament_ids,
                                             unsigned char first_extruder_id, Model *model);

    // ---- objects --------------------------------------------------------------------
    ModelObject *add_object();
    ModelObject *add_object(const char *name, const char *path, const TriangleMesh &mesh);
    ModelObject *add_object(const char *name, const char *path, TriangleMesh &&mesh);
    // A clone (every id new) of `other`.
    ModelObject *add_object(const ModelObject &other);
    void delete_object(size_t idx);
    bool delete_object(ObjectID id);
    bool delete_object(ModelObject *object);
    void clear_objects();
    bool add_default_instances();
    // Hands objects and their volumes to the caller (undo), leaving the model
    // without objects; instances stay with their objects.
    void collect_reusable_objects(std::vector<std::unique_ptr<ObjectBase>> &objects_out);

    // ---- materials ------------------------------------------------------------------
    ModelMaterial *add_material(const std::string &material_id);
    ModelMaterial *add_material(const std::string &material_id, const ModelMaterial &other);
    ModelMaterial *get_material(const std::string &material_id) const;
    void delete_material(const std::string &material_id);
    void clear_materials();

    // ---- ids and links -----------------------------------------------------------
    // New ids for the model, its materials and objects; the wipe tower and the
    // materials' settings keep theirs.
    void assign_new_unique_ids_recursive() override;
    void update_links_bottom_up_recursive();

    // ---- geometry ------------------------------------------------------------------
    BoundingBoxf3 bounding_box_approx() const;
    BoundingBoxf3 bounding_box_exact() const;
    // Never below 0.
    double max_z() const;
    TriangleMesh mesh() const;
    bool center_instances_around_point(const Vec2d &point);
    // Print-volume state of every instance; returns the number fully inside.
    // Defined with the build volume (print layer).
    unsigned int update_print_volume_state(const BuildVolume &build_volume);
    // Requires exactly one object (throws RuntimeError otherwise).
    void duplicate_objects_grid(size_t x, size_t y, double distance);
    void adjust_min_z();

    // ---- after loading ----------------------------------------------------------
    bool looks_like_multipart_object() const;
    void convert_multipart_object(unsigned int max_extruders);
    bool looks_like_imperial_units() const;
    void convert_from_imperial_units(bool only_small_volumes);
    bool looks_like_saved_in_meters() const;
    void convert_from_meters(bool only_small_volumes);
    // Removes objects of (nearly) no volume; returns how many.
    int removed_objects_with_zero_volume();

    bool is_fdm_support_painted() const;
    bool is_seam_painted() const;
    bool is_mm_painted() const;

    // Export path from the first printable object's name, or "".
    std::string propose_export_file_name_and_path() const;
    std::string propose_export_file_name_and_path(const std::string &new_extension) const;

    // ---- backup ---------------------------------------------------------------------
    // The model's backup folder, created (with 3D/Objects, Metadata and
    // lock.txt) when missing; always under the private temporary folder.
    std::string get_backup_path();
    // The sub-folder, created when missing.
    std::string get_backup_path(const std::string &sub_path);
    std::string get_auxiliary_file_temp_path() { return get_backup_path("Auxiliaries"); }
    // Another folder for the model; "detach" forgets the folder without
    // removing it. Only folders inside the backup root are accepted.
    void set_backup_path(const std::string &path);
    void remove_backup_path_if_exist();
    // Takes the other model's backup folder and metadata.
    void load_from(Model &other);
    void set_need_backup() { m_need_backup = true; }
    bool need_backup() const { return m_need_backup; }
    // The root all backup folders live under.
    static std::string backup_root();

    void set_object_backup_id(const ModelObject &object, int backup_id);
    // Records the next id when none is recorded.
    int get_object_backup_id(const ModelObject &object);
    // -1 when none is recorded.
    int get_object_backup_id(const ModelObject &object) const;

    // ---- speed and filament tables (PrintSpeedTables.cpp) ----------------------
    // Process-wide, shared by every model; written only by the arrangement's
    // preparation on the main thread, read by the arrangement. Prints build
    // their own tables from their own configuration instead.
    static GlobalSpeedMap printSpeedMap;
    static ExtruderParamsMap extruderParamsMap;
    static void setPrintSpeedTable(const DynamicPrintConfig &config, const PrintConfig &print_config);
    static void setExtruderParams(const DynamicPrintConfig &config, int extruders_count);
    static double findMaxSpeed(const ModelObject *object);
    static double getThermalLength(const ModelVolume *volume);
    static double getThermalLength(const std::vector<ModelVolume *> &volumes);

private:
    void assign_copy(const Model &rhs);
    void assign_copy(Model &&rhs);
    static int backup_key(const ModelObject &object) { return int(uint32_t(object.id().id)); }

    std::string m_backup_path;
    bool m_need_backup = false;
    std::map<int, int> m_object_backup_ids;
    int m_next_object_backup_id = 1;
};

} // namespace Kerfa

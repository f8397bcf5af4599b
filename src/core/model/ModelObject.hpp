#pragma once
// One object of the model: volumes sharing one coordinate frame, placed on
// the plates by instances, with its own settings, height-range settings, a
// layer-height profile, brim ears, cut data and cached boxes.
//
// Owns its volumes and instances (unique_ptr, each linking back); belongs to
// one Model. Caches are plain members filled by const queries: main thread
// only (a print works on its own copy).

#include <array>
#include <cmath>
#include <iosfwd>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Transformation.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/ModelConfig.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/model/ObjectID.hpp"

namespace Kerfa {

class BuildVolume;

class Model;

// Variable layer heights as the layer editor and the slicer read them.
class LayerHeightProfile final : public ObjectWithTimestamp
{
public:
    LayerHeightProfile() = default;
    LayerHeightProfile(const LayerHeightProfile &) = default;
    LayerHeightProfile &operator=(const LayerHeightProfile &) = default;

    const std::vector<double> &get() const { return m_data; }
    bool empty() const { return m_data.empty(); }
    void set(const std::vector<double> &data);
    void set(std::vector<double> &&data);
    void clear();
    // Takes values, id and timestamp of `rhs`.
    void assign(const LayerHeightProfile &rhs) { *this = rhs; }

private:
    std::vector<double> m_data;
};

// Identity of the cut an object came from; id 0 when never cut.
class CutObjectBase : public ObjectBase
{
public:
    CutObjectBase() : ObjectBase(0) {}
    CutObjectBase(const CutObjectBase &) = default;
    CutObjectBase &operator=(const CutObjectBase &) = default;

    bool valid() const { return id().valid(); }
    uint64_t check_sum() const { return m_check_sum; }
    uint64_t connectors_cnt() const { return m_connectors_cnt; }
    void set_check_sum(uint64_t check_sum) { m_check_sum = check_sum; }
    void set_connectors_cnt(uint64_t count) { m_connectors_cnt = count; }
    // A restored cut id (project files).
    void init(ObjectID id, uint64_t check_sum, uint64_t connectors_cnt)
    {
        set_id(id);
        m_check_sum = check_sum;
        m_connectors_cnt = connectors_cnt;
    }
    bool operator==(const CutObjectBase &rhs) const
    {
        return id() == rhs.id() && m_check_sum == rhs.m_check_sum && m_connectors_cnt == rhs.m_connectors_cnt;
    }

private:
    uint64_t m_check_sum = 1;
    uint64_t m_connectors_cnt = 0;
};

// A brim ear: position (mm) and radius.
struct BrimPoint
{
    Vec3f pos = Vec3f::Zero();
    float head_front_radius = 0.f;

    bool operator==(const BrimPoint &rhs) const
    {
        return pos == rhs.pos && std::abs(head_front_radius - rhs.head_front_radius) < 1e-4f;
    }
    bool operator!=(const BrimPoint &rhs) const { return !(*this == rhs); }
};

struct CutConnectorAttributes
{
    int32_t type = 0;
    int32_t style = 0;
    int32_t shape = 0;
};

// A connector placed before a cut; only stored, copied and restored here.
struct CutConnector
{
    Transform3d rotation_m = Transform3d::Identity();
    float radius = 0.f;
    float height = 0.f;
    float radius_tolerance = 0.f;
    float height_tolerance = 0.f;
    float z_angle = 0.f;
    CutConnectorAttributes attribs;
};

using t_layer_height_range = std::pair<double, double>;
using t_layer_config_ranges = std::map<t_layer_height_range, ModelConfig>;

class ModelObject final : public ObjectBase
{
public:
    std::string name;
    std::string second_name;
    std::string input_file;
    std::vector<std::unique_ptr<ModelInstance>> instances;
    std::vector<std::unique_ptr<ModelVolume>> volumes;
    ModelConfigObject config;
    t_layer_config_ranges layer_config_ranges;
    LayerHeightProfile layer_height_profile;
    bool printable = true;
    std::vector<BrimPoint> brim_points;
    // Accumulated shift applied to the volumes by centring.
    Vec3d origin_translation = Vec3d::Zero();
    // Ids of the volumes handed to the undo stack.
    std::vector<ObjectID> collected_volume_ids;
    std::vector<CutConnector> cut_connectors;
    CutObjectBase cut_id;

    // Keeps every id of the object and of what it owns; volumes and instances
    // link to the copy. Model link kept from the source.
    ModelObject(const ModelObject &other);
    ModelObject &operator=(const ModelObject &) = delete;
    ~ModelObject() override;

    // A copy with every id new (object, settings, volumes, instances,
    // profile); owned by the caller, in no model.
    static std::unique_ptr<ModelObject> new_clone(const ModelObject &other);

    Model *get_model() const { return m_model; }
    void set_model(Model *model) { m_model = model; }

    // Object, settings, volumes, instances, then the profile. cut_id stays.
    void assign_new_unique_ids_recursive() override;

    // ---- volumes ---------------------------------------------------------------
    // A model part (or `type`) from a mesh, centred with its shift recorded.
    ModelVolume *add_volume(const TriangleMesh &mesh);
    ModelVolume *add_volume(TriangleMesh &&mesh, ModelVolumeType type = ModelVolumeType::NormalPart);
    // A copy of `other` (ids kept) with `type` unless Invalid.
    ModelVolume *add_volume(const ModelVolume &other, ModelVolumeType type = ModelVolumeType::Invalid);
    // `other`'s settings with a new mesh, centred.
    ModelVolume *add_volume(const ModelVolume &other, TriangleMesh &&mesh);
    ModelVolume *add_volume_with_shared_mesh(const ModelVolume &other, ModelVolumeType type = ModelVolumeType::Invalid);
    // The last remaining volume gives its placement to the instances.
    void delete_volume(size_t idx);
    void clear_volumes();
    // Stable by type; without full_sort parts, negative volumes and
    // modifiers keep their order and blockers, then enforcers follow.
    void sort_volumes(bool full_sort);
    size_t materials_count() const;
    bool is_fdm_support_painted() const;
    bool is_seam_painted() const;
    bool is_mm_painted() const;

    // ---- instances ---------------------------------------------------------------
    ModelInstance *add_instance();
    ModelInstance *add_instance(const ModelInstance &other);
    ModelInstance *add_instance(const Vec3d &offset, const Vec3d &scaling_factor, const Vec3d &rotation,
                                const Vec3d &mirror);
    void delete_instance(size_t idx);
    void delete_last_instance();
    void clear_instances();
    void translate_instances(const Vec3d &vector);
    void translate_instance(size_t instance_idx, const Vec3d &vector);

    // ---- boxes and heights (cached; main thread) -------------------------------
    const BoundingBoxf3 &bounding_box_approx() const;
    const BoundingBoxf3 &bounding_box_exact() const;
    double min_z() const;
    double max_z() const;
    void invalidate_boxes();
    // Model parts under the instance (translation left out on request).
    BoundingBoxf3 instance_bounding_box(size_t instance_idx, bool dont_translate = false) const;
    BoundingBoxf3 instance_bounding_box(const ModelInstance &instance, bool dont_translate = false) const;
    BoundingBoxf3 instance_convex_hull_bounding_box(size_t instance_idx, bool dont_translate = false) const;
    BoundingBoxf3 instance_convex_hull_bounding_box(const ModelInstance *instance, bool dont_translate = false) const;
    // Model parts under the first instance without its translation; throws
    // InvalidArgument without instances.
    const BoundingBoxf3 &raw_bounding_box() const;
    // Model parts under their volume placements.
    const BoundingBoxf3 &raw_mesh_bounding_box() const;
    // Every volume, not cached.
    BoundingBoxf3 full_raw_mesh_bounding_box() const;
    // Model parts joined in object coordinates (mirrored parts keep face order).
    TriangleMesh raw_mesh() const;
    // The same as a bare set, mirrored parts' faces flipped.
    indexed_triangle_set raw_indexed_triangle_set() const;
    // Raw mesh placed by every instance.
    TriangleMesh mesh() const;
    Polygon convex_hull_2d(const Transform3d &trafo_instance) const;
    void update_min_max_z() const;
    double get_instance_min_z(size_t instance_idx) const;
    double get_instance_max_z(size_t instance_idx) const;

    size_t facets_count() const;
    size_t parts_count() const;
    bool has_solid_mesh() const;
    // Summed repair counts, open edges (all volumes) and volume, parts (model
    // parts); volume under the first instance's scale.
    TriangleMeshStats get_object_stl_stats() const;
    // Of one volume, or of the whole object for a negative index.
    int get_repaired_errors_count(int vol_idx = -1) const;
    // Summary on `out`.
    void print_info(std::ostream &out) const;

    // ---- placement --------------------------------------------------------------
    void center_around_origin(bool include_modifiers = true);
    void ensure_on_bed(bool allow_negative_z = false);
    void translate(const Vec3d &vector) { translate(vector.x(), vector.y(), vector.z()); }
    void translate(double x, double y, double z);
    void scale(const Vec3d &factors);
    void scale(double factor) { scale(Vec3d(factor, factor, factor)); }
    void scale_to_fit(const Vec3d &size);
    void rotate(double angle, Axis axis);
    void rotate(double angle, const Vec3d &axis);
    void mirror(Axis axis);

    // ---- mesh rewrites ----------------------------------------------------------
    void scale_mesh_after_creation(float scale);
    // Appends a converted copy (volumes in `volume_idxs`, or all) to `new_objects`.
    void convert_units(std::vector<std::unique_ptr<ModelObject>> &new_objects, ConversionType conv_type,
                       std::vector<int> volume_idxs) const;
    // Moves the instance's rotation out of the z axis, its non-uniform scale
    // and mirror into the meshes.
    void bake_xy_rotation_into_meshes(size_t instance_idx);

    // Boolean of this object's single volume with `cut_object`, by the mesh
    // boolean service. False, nothing changed, with other than one volume or
    // when the result is empty.
    bool make_boolean(const ModelObject *cut_object, const std::string &boolean_opts);

    // -1 outside a model or without a recorded backup id.
    int get_backup_id() const;

    // Sets each instance's print-volume state from its model parts against
    // the build volume; returns how many instances are fully inside. Defined
    // with the build volume (print layer), which this layer does not see.
    unsigned int update_instances_print_volume_state(const BuildVolume &build_volume);
    // File name under which the object is exported.
    std::string get_export_filename() const;

private:
    friend class Model;

    explicit ModelObject(Model *model) : m_model(model) {}

    void assign_copy(const ModelObject &rhs);

    Model *m_model = nullptr;

    mutable BoundingBoxf3 m_approx_box;
    mutable bool m_approx_box_valid = false;
    mutable BoundingBoxf3 m_exact_box;
    mutable bool m_exact_box_valid = false;
    mutable bool m_z_extent_valid = false;
    mutable BoundingBoxf3 m_raw_box;
    mutable bool m_raw_box_valid = false;
    mutable BoundingBoxf3 m_raw_mesh_box;
    mutable bool m_raw_mesh_box_valid = false;
};

} // namespace Kerfa

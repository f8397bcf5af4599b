#pragma once
// One part of a model object: a mesh shared as a constant value, its role
// (part, negative volume, modifier, support blocker or enforcer), its own
// settings, its placement inside the object and its painted facets.
//
// Meshes are shared by copies of a volume (prints and undo hold copies); a
// shared mesh is never changed: a change of geometry installs a new mesh.
// Owned by its ModelObject, which it links back to. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry/drawing/TextConfiguration.hpp"
#include "core/geometry/drawing/TextShapes.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Transformation.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/FacetsAnnotation.hpp"
#include "core/model/ModelConfig.hpp"
#include "core/model/ObjectID.hpp"

namespace Kerfa {

class Model;
class ModelMaterial;
class ModelObject;

enum class ModelVolumeType : int {
    Invalid = -1, // in arguments: keep the current type
    NormalPart = 0,
    NegativePart = 1,
    ModifierPart = 2,
    SupportBlocker = 3,
    SupportEnforcer = 4,
};

// "normal_part", "negative_part", "modifier_part", "support_blocker",
// "support_enforcer"; any other value gives "normal_part".
std::string type_to_string(ModelVolumeType type);
// Exact, case-sensitive; anything else gives NormalPart.
ModelVolumeType type_from_string(const std::string &keyword);

// Length factors of unit conversions (single precision).
enum class ConversionType : int { ToInches = 0, FromInches = 1, ToMeters = 2, FromMeters = 3 };
float conversion_factor(ConversionType type);

class ModelVolume final : public ObjectBase
{
public:
    // Where the geometry came from (kept for reloading from disk).
    struct Source
    {
        std::string input_file;
        int object_index = -1;
        int volume_index = -1;
        // Shift removed from the mesh when it was centred.
        Vec3d mesh_offset = Vec3d::Zero();
        Geometry::Transformation transform;
        bool is_converted_from_inches = false;
        bool is_converted_from_meters = false;
        // Made from a built-in shape: never reloaded from disk.
        bool is_from_builtin_objects = false;
    };

    // Connector and cut state of a volume produced by cutting.
    struct CutInfo
    {
        bool is_from_upper = true;
        bool is_connector = false;
        bool is_processed = true;
        int connector_type = 0;
        float radius_tolerance = 0.f;
        float height_tolerance = 0.f;
    };

    std::string name;
    Source source;
    CutInfo cut_info;
    ModelConfigObject config;
    FacetsAnnotation support_facets;
    FacetsAnnotation seam_facets;
    FacetsAnnotation color_facets;
    // Carried with the volume only; nothing paints or saves it.
    FacetsAnnotation fourth_facets;
    // Set on parts made from text or from an SVG outline.
    std::optional<TextConfiguration> text_configuration;
    std::optional<EmbossShape> emboss_shape;

    // Caches of splitting and symmetry (-1: not known yet).
    int splittable_state = -1;
    int symmetry_state = -1;
    std::vector<int> symmetry_axes;

    // Keeps every id, shares mesh and hull, keeps the object link and caches.
    ModelVolume(const ModelVolume &other);
    ModelVolume &operator=(const ModelVolume &) = delete;
    ~ModelVolume() override = default;

    ModelObject *get_object() const { return m_object; }
    void set_object(ModelObject *object) { m_object = object; }

    // ---- mesh -------------------------------------------------------------
    const TriangleMesh &mesh() const { return *m_mesh; }
    const std::shared_ptr<const TriangleMesh> &mesh_ptr() const { return m_mesh; }
    // Installs a new mesh; the hull and the 2D hull caches follow it.
    void set_mesh(const TriangleMesh &mesh);
    void set_mesh(TriangleMesh &&mesh);
    void set_mesh(std::shared_ptr<const TriangleMesh> mesh);
    void reset_mesh() { set_mesh(std::make_shared<const TriangleMesh>()); }

    ModelVolumeType type() const { return m_type; }
    void set_type(ModelVolumeType type) { m_type = type; }
    bool is_model_part() const { return m_type == ModelVolumeType::NormalPart; }
    bool is_negative_volume() const { return m_type == ModelVolumeType::NegativePart; }
    bool is_modifier() const { return m_type == ModelVolumeType::ModifierPart; }
    bool is_support_enforcer() const { return m_type == ModelVolumeType::SupportEnforcer; }
    bool is_support_blocker() const { return m_type == ModelVolumeType::SupportBlocker; }
    bool is_support_modifier() const { return is_support_blocker() || is_support_enforcer(); }

    // ---- materials (the volume must belong to an object of a model) -------
    const std::string &material_id() const { return m_material_id; }
    // Registers a non-empty id with the model (an empty material when new).
    void set_material_id(std::string material_id);
    // Stores a copy of `material` in the model under the id.
    void set_material(const std::string &material_id, const ModelMaterial &material);
    ModelMaterial *material() const;

    // ---- placement inside the object ---------------------------------------
    const Geometry::Transformation &get_transformation() const { return m_transformation; }
    void set_transformation(const Geometry::Transformation &transformation) { m_transformation = transformation; }
    void set_transformation(const Transform3d &matrix) { m_transformation.set_matrix(matrix); }
    const Transform3d &get_matrix() const { return m_transformation.get_matrix(); }
    Vec3d get_offset() const { return m_transformation.get_offset(); }
    double get_offset(Axis axis) const { return m_transformation.get_offset(axis); }
    void set_offset(const Vec3d &offset) { m_transformation.set_offset(offset); }
    void set_offset(Axis axis, double offset) { m_transformation.set_offset(axis, offset); }
    Vec3d get_rotation() const { return m_transformation.get_rotation(); }
    void set_rotation(const Vec3d &rotation) { m_transformation.set_rotation(rotation); }
    Vec3d get_scaling_factor() const { return m_transformation.get_scaling_factor(); }
    void set_scaling_factor(const Vec3d &factor) { m_transformation.set_scaling_factor(factor); }
    Vec3d get_mirror() const { return m_transformation.get_mirror(); }
    void set_mirror(const Vec3d &mirror) { m_transformation.set_mirror(mirror); }
    bool is_left_handed() const { return m_transformation.is_left_handed(); }

    // Moves mesh and hull so the mesh box centre is the origin and the offset
    // by the same amount; with update_source_offset the shift is recorded.
    void center_geometry_after_creation(bool update_source_offset = true);
    void translate(const Vec3d &displacement);
    void scale(const Vec3d &factors);
    // Angle in radians; adds the rotation to the volume's Euler angles. An
    // axis outside X, Y, Z changes nothing; a vector axis must be unit length.
    void rotate(double angle, Axis axis);
    void rotate(double angle, const Vec3d &axis);
    void mirror(Axis axis);

    // ---- mesh rewrites --------------------------------------------------------
    // Installs transformed copies of mesh and hull and takes new ids; with
    // fix_left_handed a mirroring transform also flips the faces.
    void transform_this_mesh(const Transform3d &transform, bool fix_left_handed);
    void transform_this_mesh(const Matrix3d &matrix, bool fix_left_handed);
    // Scales mesh and hull (a shared mesh is copied first, never changed).
    void scale_geometry_after_creation(const Vec3f &factors);
    void scale_geometry_after_creation(float factor) { scale_geometry_after_creation(Vec3f(factor, factor, factor)); }
    void convert_from_imperial_units();
    void convert_from_meters();

    // ---- hulls ------------------------------------------------------------------
    // Null for meshes of fewer than two facets.
    const std::shared_ptr<const TriangleMesh> &get_convex_hull_shared_ptr() const { return m_convex_hull; }
    // An empty mesh when there is no hull.
    const TriangleMesh &get_convex_hull() const;
    void set_convex_hull(std::shared_ptr<const TriangleMesh> hull) { m_convex_hull = std::move(hull); }
    void calculate_convex_hull();
    // Scaled 2D hull under instance_matrix * volume matrix, cached.
    const Polygon &get_convex_hull_2d(const Transform3d &instance_matrix) const;
    void calculate_convex_hull_2d(const Geometry::Transformation &transformation) const;

    int get_repaired_errors_count() const;
    // The object's only model part.
    bool is_the_only_one_part() const;
    // Clears support, seam and colour painting (three new timestamps).
    void reset_extra_facets();

    // ---- extruders ----------------------------------------------------------
    // Own "extruder" when set and not 0, else the object's (may be 0), else 1.
    int extruder_id() const;
    // Painted colour states in use, then extruder_id() when >= 1; empty for
    // volumes other than parts and modifiers. Cached per colour timestamp.
    std::vector<int> get_extruders() const;
    // Zero-based indices of the used colour states; empty without painting.
    std::vector<size_t> get_extruders_from_multi_material_painting() const;
    // Unpaints colour states above the new count.
    void update_extruder_count(size_t extruder_count);
    // Deleted filament (1-based) takes `replace_filament`, higher ones move down.
    void update_extruder_count_when_delete_filament(size_t extruder_count, size_t filament_id, int replace_filament);

    // New ids for the volume, its settings and its support, seam and colour
    // painting, in this order.
    void assign_new_unique_ids_recursive() override;

private:
    friend class ModelObject;

    // From a mesh: a new shared copy, hull computed for two or more facets.
    ModelVolume(ModelObject *object, const TriangleMesh &mesh, ModelVolumeType type = ModelVolumeType::NormalPart);
    ModelVolume(ModelObject *object, TriangleMesh &&mesh, ModelVolumeType type = ModelVolumeType::NormalPart);
    // Sharing a mesh; no hull.
    ModelVolume(ModelObject *object, std::shared_ptr<const TriangleMesh> mesh, ModelVolumeType type);
    // A copy into another object: ids kept, material registered with the new
    // object's model, caches empty, fourth painting fresh.
    ModelVolume(ModelObject *object, const ModelVolume &other);
    // Another volume's settings and placement with a new mesh: new ids,
    // fresh painting.
    ModelVolume(ModelObject *object, const ModelVolume &other, TriangleMesh &&mesh);

    void scale_hull_or_recompute(const Vec3f &factors);

    ModelObject *m_object = nullptr;
    std::shared_ptr<const TriangleMesh> m_mesh;
    ModelVolumeType m_type = ModelVolumeType::NormalPart;
    std::string m_material_id;
    std::shared_ptr<const TriangleMesh> m_convex_hull;
    Geometry::Transformation m_transformation;

    // Painted extruders for the colour timestamp they were computed for
    // (0: never computed; no painting has that timestamp).
    mutable std::vector<int> m_extruder_cache;
    mutable uint64_t m_extruder_cache_timestamp = 0;

    // 2D hull for the combined transform it was made for.
    mutable Polygon m_convex_hull_2d;
    // The hull gates reuse (more than two points), so the start value is moot.
    mutable Transform3d m_cached_trans_matrix = Transform3d::Identity();
    mutable Polygon m_cached_2d_polygon;
};

} // namespace Kerfa

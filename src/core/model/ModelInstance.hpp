#pragma once
// One placement of a whole object on a plate. Owned by its ModelObject, which
// it links back to. Main thread only.

#include <cstdint>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Transformation.hpp"
#include "core/model/ObjectID.hpp"

namespace Kerfa {

class ModelObject;
class TriangleMesh;

// Where an instance stands against the printable volume.
enum class ModelInstanceEPrintVolumeState : uint8_t {
    Inside = 0,
    PartlyOutside = 1,
    FullyOutside = 2,
};

class ModelInstance final : public ObjectBase
{
public:
    // Placement in the assembly view and its offset to the plate placement.
    Geometry::Transformation assemble_transformation;
    Vec3d offset_to_assembly = Vec3d::Zero();
    bool assemble_initialized = false;
    ModelInstanceEPrintVolumeState print_volume_state = ModelInstanceEPrintVolumeState::Inside;
    bool printable = true;
    // G-code names the instance by loaded_id when set and loaded_id != 0.
    bool label_with_loaded_id = false;
    // 1-based place in the printing order; 0 when not ordered.
    int arrange_order = 0;
    // Id the instance had in the project it was loaded from.
    uint64_t loaded_id = 0;

    // Cached 2D hull of the object under this instance (scaled units).
    Polygon convex_hull_cache;
    Vec2d idex_bed_origin = Vec2d::Zero();
    Vec2d idex_bed_size = Vec2d::Zero();
    Vec2d idex_area_offset = Vec2d::Zero();
    bool idex_params_set = false;
    int idex_plate_index = 0;

    // Keeps the id and every field, the object link included.
    ModelInstance(const ModelInstance &other) = default;
    ModelInstance &operator=(const ModelInstance &) = delete;
    ~ModelInstance() override = default;

    ModelObject *get_object() const { return m_object; }
    void set_object(ModelObject *object) { m_object = object; }

    const Geometry::Transformation &get_transformation() const { return m_transformation; }
    void set_transformation(const Geometry::Transformation &transformation) { m_transformation = transformation; }
    const Transform3d &get_matrix() const { return m_transformation.get_matrix(); }
    Transform3d get_matrix_no_offset() const { return m_transformation.get_matrix_no_offset(); }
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

    // Printed: object and instance printable and fully inside.
    bool is_printable() const;

    // Transforms `mesh` by the instance (faces not flipped for mirroring).
    void transform_mesh(TriangleMesh *mesh, bool dont_translate = false) const;
    BoundingBoxf3 transform_bounding_box(const BoundingBoxf3 &bbox, bool dont_translate = false) const;

    // Automatic brim width (mm) from the model's process-wide speed and
    // filament tables; the temperature difference is not used.
    double get_auto_brim_width(double deltaT, double adhesion) const;
    double get_auto_brim_width() const { return 0.; }

private:
    friend class ModelObject;

    // New id, identity placement, printable.
    explicit ModelInstance(ModelObject *object) : m_object(object) {}
    // New id; copies placement, assembly placement and printable only.
    ModelInstance(ModelObject *object, const ModelInstance &other);

    Geometry::Transformation m_transformation;
    ModelObject *m_object = nullptr;
};

} // namespace Kerfa

#include "ModelVolume.hpp"

#include <atomic>
#include <cmath>
#include <mutex>

#include "core/geometry/primitives/ConvexHull.hpp"
#include "core/mesh/ConvexHull3D.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelMaterial.hpp"
#include "core/model/ModelObject.hpp"

namespace Kerfa {

std::string type_to_string(ModelVolumeType type)
{
    switch (type) {
    case ModelVolumeType::NegativePart: return "negative_part";
    case ModelVolumeType::ModifierPart: return "modifier_part";
    case ModelVolumeType::SupportBlocker: return "support_blocker";
    case ModelVolumeType::SupportEnforcer: return "support_enforcer";
    default: return "normal_part";
    }
}

ModelVolumeType type_from_string(const std::string &keyword)
{
    if (keyword == "negative_part")
        return ModelVolumeType::NegativePart;
    if (keyword == "modifier_part")
        return ModelVolumeType::ModifierPart;
    if (keyword == "support_blocker")
        return ModelVolumeType::SupportBlocker;
    if (keyword == "support_enforcer")
        return ModelVolumeType::SupportEnforcer;
    return ModelVolumeType::NormalPart;
}

float conversion_factor(ConversionType type)
{
    switch (type) {
    case ConversionType::ToInches: return 0.03937008f;
    case ConversionType::FromInches: return 25.4f;
    case ConversionType::ToMeters: return 0.001f;
    case ConversionType::FromMeters: return 1000.f;
    }
    return 1.f;
}

namespace {

// The 3D hull costs as much as reading the mesh and most runs never look at
// it, so it is made on its first read through get_convex_hull(). Until then
// the volume holds a hull mesh that is still empty and stands for the hull of
// the volume's mesh as it was, followed by the moves the mesh took since:
// exactly the hull that making it at once and moving it along would give.
// Copies of the volume share it, so it is made once for all of them.
struct LazyHull
{
    TriangleMesh hull;
    // The mesh's vertices before its first move; null: the volume's current mesh.
    std::shared_ptr<const std::vector<stl_vertex>> vertices;
    std::vector<Vec3f> moves;
    std::mutex mutex;
    std::atomic<bool> made { false };

    const TriangleMesh &make(const TriangleMesh &current)
    {
        if (made.load(std::memory_order_acquire))
            return hull;
        std::lock_guard<std::mutex> lock(mutex);
        if (!made.load(std::memory_order_relaxed)) {
            TriangleMesh h = vertices ? TriangleMesh(its_convex_hull(*vertices), RepairedMeshErrors {})
                                      : current.convex_hull_3d();
            for (const Vec3f &move : moves)
                h.translate(move);
            hull = std::move(h);
            vertices.reset();
            moves.clear();
            made.store(true, std::memory_order_release);
        }
        return hull;
    }
};

// Marks the hull meshes that are made on demand; the shared pointer's
// control block holds it, so any holder of the hull can find its state.
struct LazyHullDeleter
{
    LazyHull *self;
    void operator()(LazyHull *p) const { delete p; }
};

std::shared_ptr<const TriangleMesh> lazy_hull(std::shared_ptr<const std::vector<stl_vertex>> vertices = {},
                                              std::vector<Vec3f> moves = {})
{
    auto *lazy = new LazyHull;
    lazy->vertices = std::move(vertices);
    lazy->moves = std::move(moves);
    std::shared_ptr<LazyHull> owner(lazy, LazyHullDeleter { lazy });
    return std::shared_ptr<const TriangleMesh>(std::move(owner), &lazy->hull);
}

LazyHull *lazy_of(const std::shared_ptr<const TriangleMesh> &hull)
{
    const LazyHullDeleter *deleter = std::get_deleter<LazyHullDeleter>(hull);
    return deleter != nullptr ? deleter->self : nullptr;
}

} // namespace

ModelVolume::ModelVolume(const ModelVolume &other) = default;

ModelVolume::ModelVolume(ModelObject *object, const TriangleMesh &mesh, ModelVolumeType type)
    : m_object(object), m_mesh(std::make_shared<TriangleMesh>(mesh)), m_type(type)
{
    if (m_mesh->facets_count() > 1)
        calculate_convex_hull();
}

ModelVolume::ModelVolume(ModelObject *object, TriangleMesh &&mesh, ModelVolumeType type)
    : m_object(object), m_mesh(std::make_shared<TriangleMesh>(std::move(mesh))), m_type(type)
{
    if (m_mesh->facets_count() > 1)
        calculate_convex_hull();
}

ModelVolume::ModelVolume(ModelObject *object, std::shared_ptr<const TriangleMesh> mesh, ModelVolumeType type)
    : m_object(object), m_mesh(std::move(mesh)), m_type(type)
{
}

ModelVolume::ModelVolume(ModelObject *object, const ModelVolume &other)
    : ObjectBase(other)
    , name(other.name)
    , source(other.source)
    , cut_info(other.cut_info)
    , config(other.config)
    , support_facets(other.support_facets)
    , seam_facets(other.seam_facets)
    , color_facets(other.color_facets)
    , text_configuration(other.text_configuration)
    , emboss_shape(other.emboss_shape)
    , m_object(object)
    , m_mesh(other.m_mesh)
    , m_type(other.m_type)
    , m_convex_hull(other.m_convex_hull)
    , m_transformation(other.m_transformation)
{
    set_material_id(other.m_material_id);
}

ModelVolume::ModelVolume(ModelObject *object, const ModelVolume &other, TriangleMesh &&mesh)
    : name(other.name)
    , source(other.source)
    , cut_info(other.cut_info)
    , text_configuration(other.text_configuration)
    , emboss_shape(other.emboss_shape)
    , m_object(object)
    , m_mesh(std::make_shared<TriangleMesh>(std::move(mesh)))
    , m_type(other.m_type)
    , m_transformation(other.m_transformation)
{
    // New settings id, the other's options.
    config.assign_config(other.config.get());
    set_material_id(other.m_material_id);
    if (m_mesh->facets_count() > 1)
        calculate_convex_hull();
}

void ModelVolume::set_mesh(const TriangleMesh &mesh) { set_mesh(std::make_shared<TriangleMesh>(mesh)); }

void ModelVolume::set_mesh(TriangleMesh &&mesh) { set_mesh(std::make_shared<TriangleMesh>(std::move(mesh))); }

void ModelVolume::set_mesh(std::shared_ptr<const TriangleMesh> mesh)
{
    m_mesh = std::move(mesh);
    m_convex_hull.reset();
    if (m_mesh && m_mesh->facets_count() > 1)
        calculate_convex_hull();
    // A cached 2D hull keyed by the transform alone would outlive the mesh.
    m_convex_hull_2d.clear();
    m_cached_2d_polygon.clear();
    splittable_state = -1;
    symmetry_state = -1;
    symmetry_axes.clear();
}

void ModelVolume::set_material_id(std::string material_id)
{
    m_material_id = std::move(material_id);
    if (!m_material_id.empty() && m_object != nullptr && m_object->get_model() != nullptr)
        m_object->get_model()->add_material(m_material_id);
}

void ModelVolume::set_material(const std::string &material_id, const ModelMaterial &material)
{
    m_material_id = material_id;
    if (!m_material_id.empty() && m_object != nullptr && m_object->get_model() != nullptr)
        m_object->get_model()->add_material(m_material_id, material);
}

ModelMaterial *ModelVolume::material() const
{
    if (m_object == nullptr || m_object->get_model() == nullptr)
        return nullptr;
    return m_object->get_model()->get_material(m_material_id);
}

const TriangleMesh &ModelVolume::get_convex_hull() const
{
    static const TriangleMesh empty;
    if (!m_convex_hull)
        return empty;
    if (LazyHull *lazy = lazy_of(m_convex_hull))
        return lazy->make(*m_mesh);
    return *m_convex_hull;
}

void ModelVolume::calculate_convex_hull() { m_convex_hull = lazy_hull(); }

namespace {

Point scaled_xy(const Vec3d &p)
{
    // Truncation toward zero, as every millimetre-to-scaled conversion here.
    return Point(coord_t(p.x() / SCALING_FACTOR), coord_t(p.y() / SCALING_FACTOR));
}

} // namespace

void ModelVolume::calculate_convex_hull_2d(const Geometry::Transformation &transformation) const
{
    // The footprint is the 2D hull of the mesh's own vertices: the same polygon
    // as that of the 3D hull's vertices (to the truncation of a coordinate),
    // without making the 3D hull, which costs seconds on a large mesh and is
    // otherwise not needed to slice.
    if (!m_mesh || m_mesh->facets_count() <= 1 || m_mesh->its.vertices.empty())
        return;
    const Transform3d m = transformation.get_matrix_no_offset();
    Points pts;
    pts.reserve(m_mesh->its.vertices.size());
    for (const Vec3f &v : m_mesh->its.vertices)
        pts.emplace_back(scaled_xy(m * v.cast<double>()));
    m_convex_hull_2d = Geometry::convex_hull(std::move(pts));
    m_cached_2d_polygon = m_convex_hull_2d;
    m_cached_2d_polygon.translate(scaled_xy(transformation.get_offset()));
}

const Polygon &ModelVolume::get_convex_hull_2d(const Transform3d &instance_matrix) const
{
    Transform3d m = instance_matrix * get_matrix();
    m.matrix().row(3) << 0., 0., 0., 1.;
    if (m.matrix() == m_cached_trans_matrix.matrix() && m_cached_2d_polygon.size() > 2)
        return m_cached_2d_polygon;
    const Geometry::Transformation cached(m_cached_trans_matrix);
    const Geometry::Transformation wanted(m);
    if (m_cached_2d_polygon.size() > 2 && cached.get_scaling_factor() == wanted.get_scaling_factor() &&
        cached.get_rotation() == wanted.get_rotation() && cached.get_mirror() == wanted.get_mirror()) {
        // Only the translation changed: shift the untranslated hull.
        m_cached_2d_polygon = m_convex_hull_2d;
        m_cached_2d_polygon.translate(scaled_xy(wanted.get_offset()));
    } else {
        calculate_convex_hull_2d(wanted);
    }
    m_cached_trans_matrix = m;
    return m_cached_2d_polygon;
}

int ModelVolume::get_repaired_errors_count() const
{
    const RepairedMeshErrors &e = m_mesh->stats().repaired_errors;
    return e.degenerate_facets + e.edges_fixed + e.facets_removed + e.facets_reversed + e.backwards_edges;
}

bool ModelVolume::is_the_only_one_part() const
{
    if (!is_model_part() || m_object == nullptr)
        return false;
    for (const auto &v : m_object->volumes)
        if (v && v->id() != id() && v->is_model_part())
            return false;
    return true;
}

void ModelVolume::assign_new_unique_ids_recursive()
{
    ObjectBase::assign_new_unique_ids_recursive();
    config.assign_new_unique_ids_recursive();
    support_facets.assign_new_unique_ids_recursive();
    seam_facets.assign_new_unique_ids_recursive();
    color_facets.assign_new_unique_ids_recursive();
}

// ---- placement ------------------------------------------------------------

namespace {

// A mesh this volume alone holds may change in place; a shared one is copied,
// so prints and undo holding it keep consistent geometry. Meshes made here
// are created non-const, so the cast is sound.
TriangleMesh &writable(std::shared_ptr<const TriangleMesh> &mesh)
{
    if (mesh.use_count() > 1)
        mesh = std::make_shared<TriangleMesh>(*mesh);
    return const_cast<TriangleMesh &>(*mesh);
}

} // namespace

void ModelVolume::center_geometry_after_creation(bool update_source_offset)
{
    const Vec3d shift = m_mesh->bounding_box().center();
    if (shift != Vec3d::Zero()) {
        const Vec3f move(-float(shift.x()), -float(shift.y()), -float(shift.z()));
        bool hull_moved = false;
        if (LazyHull *lazy = lazy_of(m_convex_hull)) {
            std::lock_guard<std::mutex> lock(lazy->mutex);
            if (!lazy->made.load(std::memory_order_relaxed)) {
                // Not made yet: keep the vertices it is of, replay the move on it.
                auto vertices = lazy->vertices ? lazy->vertices
                                               : std::make_shared<const std::vector<stl_vertex>>(m_mesh->its.vertices);
                std::vector<Vec3f> moves = lazy->moves;
                moves.push_back(move);
                m_convex_hull = lazy_hull(std::move(vertices), std::move(moves));
                hull_moved = true;
            }
        }
        if (m_convex_hull && !hull_moved)
            writable(m_convex_hull).translate(move);
        TriangleMesh &mesh = writable(m_mesh);
        mesh.translate(move);
        mesh.set_origin_offset(shift);
        translate(shift);
    }
    if (update_source_offset)
        source.mesh_offset = shift;
}

void ModelVolume::translate(const Vec3d &displacement) { set_offset(get_offset() + displacement); }

void ModelVolume::scale(const Vec3d &factors) { set_scaling_factor(get_scaling_factor().cwiseProduct(factors)); }

void ModelVolume::rotate(double angle, Axis axis)
{
    switch (axis) {
    case X: rotate(angle, Vec3d::UnitX()); break;
    case Y: rotate(angle, Vec3d::UnitY()); break;
    case Z: rotate(angle, Vec3d::UnitZ()); break;
    default: break;
    }
}

void ModelVolume::rotate(double angle, const Vec3d &axis)
{
    const Eigen::Quaterniond q(std::cos(angle / 2.), axis.x() * std::sin(angle / 2.), axis.y() * std::sin(angle / 2.),
                               axis.z() * std::sin(angle / 2.));
    const Vec3d rotation = Geometry::extract_euler_angles(Matrix3d(q.toRotationMatrix()));
    set_rotation(get_rotation() + rotation);
}

void ModelVolume::mirror(Axis axis)
{
    Vec3d mirror = get_mirror();
    if (axis == X || axis == Y || axis == Z)
        mirror(axis) *= -1.;
    set_mirror(mirror);
}

// ---- mesh rewrites ----------------------------------------------------------

void ModelVolume::transform_this_mesh(const Transform3d &transform, bool fix_left_handed)
{
    if (m_convex_hull) {
        // Made from the mesh before it changes.
        TriangleMesh hull = get_convex_hull();
        hull.transform(transform, fix_left_handed);
        m_convex_hull = std::make_shared<TriangleMesh>(std::move(hull));
    }
    TriangleMesh mesh = *m_mesh;
    mesh.transform(transform, fix_left_handed);
    m_mesh = std::make_shared<TriangleMesh>(std::move(mesh));
    m_convex_hull_2d.clear();
    m_cached_2d_polygon.clear();
    assign_new_unique_ids_recursive();
}

void ModelVolume::transform_this_mesh(const Matrix3d &matrix, bool fix_left_handed)
{
    Transform3d t = Transform3d::Identity();
    t.linear() = matrix;
    transform_this_mesh(t, fix_left_handed);
}

void ModelVolume::scale_hull_or_recompute(const Vec3f &factors)
{
    if (m_convex_hull && m_convex_hull->facets_count() > 0)
        writable(m_convex_hull).scale(factors);
    else
        calculate_convex_hull();
}

void ModelVolume::scale_geometry_after_creation(const Vec3f &factors)
{
    // A hull not made yet is made of the mesh as it is, then scaled along.
    get_convex_hull();
    writable(m_mesh).scale(factors);
    scale_hull_or_recompute(factors);
    m_convex_hull_2d.clear();
    m_cached_2d_polygon.clear();
}

void ModelVolume::convert_from_imperial_units()
{
    scale_geometry_after_creation(25.4f);
    set_offset(Vec3d::Zero());
    source.is_converted_from_inches = true;
}

void ModelVolume::convert_from_meters()
{
    scale_geometry_after_creation(1000.f);
    set_offset(Vec3d::Zero());
    source.is_converted_from_meters = true;
}

} // namespace Kerfa

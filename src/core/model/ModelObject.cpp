#include "ModelObject.hpp"

#include <algorithm>
#include <set>

#include "core/model/Model.hpp"

namespace Kerfa {

void LayerHeightProfile::set(const std::vector<double> &data)
{
    if (m_data != data) {
        m_data = data;
        bump_timestamp();
    }
}

void LayerHeightProfile::set(std::vector<double> &&data)
{
    if (m_data != data) {
        m_data = std::move(data);
        bump_timestamp();
    }
}

void LayerHeightProfile::clear()
{
    m_data.clear();
    bump_timestamp();
}

// ---- construction, copies, ids ------------------------------------------------

ModelObject::ModelObject(const ModelObject &other) : ObjectBase(0), m_model(other.m_model)
{
    assign_copy(other);
}

ModelObject::~ModelObject()
{
    clear_volumes();
    clear_instances();
}

std::unique_ptr<ModelObject> ModelObject::new_clone(const ModelObject &other)
{
    std::unique_ptr<ModelObject> clone(new ModelObject(nullptr));
    clone->assign_copy(other);
    clone->assign_new_unique_ids_recursive();
    return clone;
}

void ModelObject::assign_copy(const ModelObject &rhs)
{
    take_id_of(rhs);
    name = rhs.name;
    second_name = rhs.second_name;
    input_file = rhs.input_file;
    config = rhs.config;
    if (this != &rhs) {
        brim_points = rhs.brim_points;
        layer_config_ranges = rhs.layer_config_ranges;
        layer_height_profile.assign(rhs.layer_height_profile);
    }
    printable = rhs.printable;
    origin_translation = rhs.origin_translation;
    cut_id = rhs.cut_id;
    m_approx_box = rhs.m_approx_box;
    m_approx_box_valid = rhs.m_approx_box_valid;
    m_exact_box = rhs.m_exact_box;
    m_exact_box_valid = rhs.m_exact_box_valid;
    m_z_extent_valid = rhs.m_z_extent_valid;
    m_raw_box = rhs.m_raw_box;
    m_raw_box_valid = rhs.m_raw_box_valid;
    m_raw_mesh_box = rhs.m_raw_mesh_box;
    m_raw_mesh_box_valid = rhs.m_raw_mesh_box_valid;

    // Built aside first: a throw leaves this object as it was.
    std::vector<std::unique_ptr<ModelVolume>> new_volumes;
    new_volumes.reserve(rhs.volumes.size());
    for (const auto &v : rhs.volumes) {
        new_volumes.emplace_back(new ModelVolume(*v));
        new_volumes.back()->set_object(this);
    }
    std::vector<std::unique_ptr<ModelInstance>> new_instances;
    new_instances.reserve(rhs.instances.size());
    for (const auto &i : rhs.instances) {
        new_instances.emplace_back(new ModelInstance(*i));
        new_instances.back()->set_object(this);
    }
    volumes = std::move(new_volumes);
    instances = std::move(new_instances);
}

void ModelObject::assign_new_unique_ids_recursive()
{
    renew_id();
    config.assign_new_unique_ids_recursive();
    for (auto &v : volumes)
        v->assign_new_unique_ids_recursive();
    for (auto &i : instances)
        i->assign_new_unique_ids_recursive();
    layer_height_profile.assign_new_unique_ids_recursive();
}

// ---- volumes -------------------------------------------------------------------------

ModelVolume *ModelObject::add_volume(const TriangleMesh &mesh)
{
    auto *v = volumes.emplace_back(new ModelVolume(this, mesh)).get();
    v->center_geometry_after_creation();
    invalidate_boxes();
    return v;
}

ModelVolume *ModelObject::add_volume(TriangleMesh &&mesh, ModelVolumeType type)
{
    auto *v = volumes.emplace_back(new ModelVolume(this, std::move(mesh), type)).get();
    v->center_geometry_after_creation();
    invalidate_boxes();
    return v;
}

ModelVolume *ModelObject::add_volume(const ModelVolume &other, ModelVolumeType type)
{
    auto *v = volumes.emplace_back(new ModelVolume(this, other)).get();
    if (type != ModelVolumeType::Invalid && v->type() != type)
        v->set_type(type);
    v->cut_info = other.cut_info;
    invalidate_boxes();
    return v;
}

ModelVolume *ModelObject::add_volume(const ModelVolume &other, TriangleMesh &&mesh)
{
    auto *v = volumes.emplace_back(new ModelVolume(this, other, std::move(mesh))).get();
    v->center_geometry_after_creation();
    invalidate_boxes();
    return v;
}

ModelVolume *ModelObject::add_volume_with_shared_mesh(const ModelVolume &other, ModelVolumeType type)
{
    auto *v = volumes.emplace_back(new ModelVolume(this, other.mesh_ptr(), ModelVolumeType::NormalPart)).get();
    if (type != ModelVolumeType::Invalid && type != ModelVolumeType::NormalPart)
        v->set_type(type);
    // A new part changes the boxes even though it shares a mesh.
    invalidate_boxes();
    return v;
}

void ModelObject::delete_volume(size_t idx)
{
    volumes.erase(volumes.begin() + ptrdiff_t(idx));
    if (volumes.size() == 1) {
        // The last volume's placement moves into the instances.
        ModelVolume &v = *volumes.front();
        const Transform3d vm = v.get_matrix();
        for (auto &i : instances) {
            Transform3d m = i->get_matrix() * vm;
            m.matrix().row(3) << 0., 0., 0., 1.;
            i->set_transformation(Geometry::Transformation(m));
        }
        v.set_transformation(Geometry::Transformation());
        v.assign_new_unique_ids_recursive();
    }
    invalidate_boxes();
}

void ModelObject::clear_volumes()
{
    volumes.clear();
    invalidate_boxes();
}

void ModelObject::sort_volumes(bool full_sort)
{
    auto key = [full_sort](const std::unique_ptr<ModelVolume> &v) {
        const int t = int(v->type());
        return full_sort || t > int(ModelVolumeType::ModifierPart) ? t : 0;
    };
    std::stable_sort(volumes.begin(), volumes.end(), [&key](const auto &a, const auto &b) { return key(a) < key(b); });
}

size_t ModelObject::materials_count() const
{
    std::set<std::string> ids;
    for (const auto &v : volumes)
        ids.insert(v->material_id());
    return ids.size();
}

bool ModelObject::is_fdm_support_painted() const
{
    return std::any_of(volumes.begin(), volumes.end(), [](const auto &v) { return !v->support_facets.empty(); });
}

bool ModelObject::is_seam_painted() const
{
    return std::any_of(volumes.begin(), volumes.end(), [](const auto &v) { return !v->seam_facets.empty(); });
}

bool ModelObject::is_mm_painted() const
{
    return std::any_of(volumes.begin(), volumes.end(), [](const auto &v) { return !v->color_facets.empty(); });
}

// ---- instances ---------------------------------------------------------------------------

ModelInstance *ModelObject::add_instance()
{
    auto *i = instances.emplace_back(new ModelInstance(this)).get();
    invalidate_boxes();
    return i;
}

ModelInstance *ModelObject::add_instance(const ModelInstance &other)
{
    auto *i = instances.emplace_back(new ModelInstance(this, other)).get();
    invalidate_boxes();
    return i;
}

ModelInstance *ModelObject::add_instance(const Vec3d &offset, const Vec3d &scaling_factor, const Vec3d &rotation,
                                         const Vec3d &mirror)
{
    ModelInstance *i = add_instance();
    i->set_offset(offset);
    i->set_scaling_factor(scaling_factor);
    i->set_rotation(rotation);
    i->set_mirror(mirror);
    return i;
}

void ModelObject::delete_instance(size_t idx)
{
    instances.erase(instances.begin() + ptrdiff_t(idx));
    invalidate_boxes();
}

void ModelObject::delete_last_instance()
{
    if (!instances.empty())
        delete_instance(instances.size() - 1);
}

void ModelObject::clear_instances()
{
    instances.clear();
    invalidate_boxes();
}

void ModelObject::translate_instances(const Vec3d &vector)
{
    for (auto &i : instances)
        i->set_offset(i->get_offset() + vector);
    invalidate_boxes();
}

void ModelObject::translate_instance(size_t instance_idx, const Vec3d &vector)
{
    ModelInstance &i = *instances[instance_idx];
    i.set_offset(i.get_offset() + vector);
    invalidate_boxes();
}

void ModelObject::invalidate_boxes()
{
    m_approx_box_valid = false;
    m_exact_box_valid = false;
    m_z_extent_valid = false;
    m_raw_box_valid = false;
    m_raw_mesh_box_valid = false;
}

int ModelObject::get_backup_id() const
{
    return m_model != nullptr ? std::as_const(*m_model).get_object_backup_id(*this) : -1;
}

} // namespace Kerfa

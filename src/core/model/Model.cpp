#include "Model.hpp"

#include <algorithm>
#include <cmath>

#include <boost/log/trivial.hpp>

#include "core/Exception.hpp"

namespace Kerfa {

// ---- construction, copies, moves --------------------------------------------

Model::Model(const Model &rhs) : ObjectBase(0) { assign_copy(rhs); }

Model &Model::operator=(const Model &rhs)
{
    if (this != &rhs)
        assign_copy(rhs);
    return *this;
}

Model::Model(Model &&rhs) noexcept : ObjectBase(0) { assign_copy(std::move(rhs)); }

Model &Model::operator=(Model &&rhs) noexcept
{
    if (this != &rhs)
        assign_copy(std::move(rhs));
    return *this;
}

Model::~Model()
{
    clear_objects();
    clear_materials();
    if (!m_backup_path.empty()) {
        // A destructor must not throw: a folder that cannot go is logged.
        try {
            remove_backup_path_if_exist();
        } catch (const std::exception &e) {
            BOOST_LOG_TRIVIAL(error) << "Failed to remove the backup folder " << m_backup_path << ": " << e.what();
        }
    }
}

void Model::assign_copy(const Model &rhs)
{
    take_id_of(rhs);

    // Built aside first: a throw leaves this model as it was.
    ModelMaterialMap new_materials;
    for (const auto &[key, material] : rhs.materials) {
        auto copy = std::make_unique<ModelMaterial>(*material);
        copy->set_model(this);
        new_materials.emplace(key, std::move(copy));
    }
    ModelObjectPtrs new_objects;
    new_objects.reserve(rhs.objects.size());
    for (const auto &o : rhs.objects) {
        new_objects.emplace_back(std::make_unique<ModelObject>(*o));
        new_objects.back()->set_model(this);
    }
    clear_materials();
    materials = std::move(new_materials);
    clear_objects();
    objects = std::move(new_objects);

    custom_gcode_per_plate = rhs.custom_gcode_per_plate;
    current_plate_index = rhs.current_plate_index;
    design_info = rhs.design_info;
    model_info = rhs.model_info;
    profile_info = rhs.profile_info;
    stl_header_id_a = rhs.stl_header_id_a;
    stl_header_id_b = rhs.stl_header_id_b;
    fl_name = rhs.fl_name;
    fl_version = rhs.fl_version;
    metadata_names = rhs.metadata_names;
    metadata_values = rhs.metadata_values;
}

void Model::assign_copy(Model &&rhs)
{
    take_id_of(rhs);
    clear_materials();
    materials = std::move(rhs.materials);
    rhs.materials.clear();
    for (auto &[key, material] : materials)
        material->set_model(this);
    clear_objects();
    objects = std::move(rhs.objects);
    rhs.objects.clear();
    for (auto &o : objects)
        o->set_model(this);
    custom_gcode_per_plate = std::move(rhs.custom_gcode_per_plate);
    rhs.custom_gcode_per_plate.clear();
    current_plate_index = rhs.current_plate_index;
    design_info = std::move(rhs.design_info);
    model_info = std::move(rhs.model_info);
    profile_info = std::move(rhs.profile_info);
    stl_header_id_a = rhs.stl_header_id_a;
    stl_header_id_b = rhs.stl_header_id_b;
    fl_name = rhs.fl_name;
    fl_version = rhs.fl_version;
    metadata_names = rhs.metadata_names;
    metadata_values = rhs.metadata_values;
    // The backup folder goes with the content, so destroying rhs keeps it.
    m_backup_path = std::move(rhs.m_backup_path);
    rhs.m_backup_path.clear();
    m_object_backup_ids = std::move(rhs.m_object_backup_ids);
    rhs.m_object_backup_ids.clear();
    m_next_object_backup_id = rhs.m_next_object_backup_id;
}

// ---- objects ------------------------------------------------------------------

ModelObject *Model::add_object()
{
    objects.emplace_back(new ModelObject(this));
    return objects.back().get();
}

namespace {

// Every loaded object prints with some extruder.
void ensure_extruder(ModelObject &object)
{
    const auto *opt = object.config.option<ConfigOptionInt>("extruder");
    if (opt == nullptr || opt->value == 0)
        object.config.set("extruder", 1);
}

} // namespace

ModelObject *Model::add_object(const char *name, const char *path, const TriangleMesh &mesh)
{
    return add_object(name, path, TriangleMesh(mesh));
}

ModelObject *Model::add_object(const char *name, const char *path, TriangleMesh &&mesh)
{
    ModelObject *object = add_object();
    object->name = name ? name : "";
    object->input_file = path ? path : "";
    ModelVolume *v = object->add_volume(std::move(mesh));
    v->name = object->name;
    v->source.input_file = object->input_file;
    v->source.object_index = int(objects.size()) - 1;
    v->source.volume_index = int(object->volumes.size()) - 1;
    ensure_extruder(*object);
    object->invalidate_boxes();
    return object;
}

ModelObject *Model::add_object(const ModelObject &other)
{
    std::unique_ptr<ModelObject> clone = ModelObject::new_clone(other);
    clone->set_model(this);
    ensure_extruder(*clone);
    ModelObject *object = objects.emplace_back(std::move(clone)).get();
    if (m_need_backup && other.get_model() != nullptr) {
        // The clone inherits the original's backup mesh.
        auto it = m_object_backup_ids.find(backup_key(other));
        if (it != m_object_backup_ids.end()) {
            const int backup_id = it->second;
            m_object_backup_ids.erase(it);
            m_object_backup_ids[backup_key(*object)] = backup_id;
        }
    }
    return object;
}

void Model::delete_object(size_t idx) { objects.erase(objects.begin() + ptrdiff_t(idx)); }

bool Model::delete_object(ObjectID id)
{
    auto it = std::find_if(objects.begin(), objects.end(), [id](const auto &o) { return o->id() == id; });
    if (it == objects.end())
        return false;
    objects.erase(it);
    return true;
}

bool Model::delete_object(ModelObject *object)
{
    if (object == nullptr)
        return false;
    auto it = std::find_if(objects.begin(), objects.end(), [object](const auto &o) { return o.get() == object; });
    if (it == objects.end())
        return false;
    objects.erase(it);
    return true;
}

void Model::clear_objects()
{
    objects.clear();
    m_object_backup_ids.clear();
    m_next_object_backup_id = 1;
}

bool Model::add_default_instances()
{
    for (auto &o : objects)
        if (o->instances.empty())
            o->add_instance();
    return true;
}

void Model::collect_reusable_objects(std::vector<std::unique_ptr<ObjectBase>> &objects_out)
{
    for (auto &o : objects) {
        std::vector<std::unique_ptr<ModelVolume>> vols = std::move(o->volumes);
        o->volumes.clear();
        o->collected_volume_ids.clear();
        for (auto &v : vols)
            o->collected_volume_ids.push_back(v->id());
        objects_out.emplace_back(std::move(o));
        for (auto &v : vols)
            objects_out.emplace_back(std::move(v));
    }
    objects.clear();
}

// ---- materials ------------------------------------------------------------------

ModelMaterial *Model::add_material(const std::string &material_id)
{
    auto it = materials.find(material_id);
    if (it != materials.end())
        return it->second.get();
    auto [pos, inserted] = materials.emplace(material_id, std::unique_ptr<ModelMaterial>(new ModelMaterial(this)));
    return pos->second.get();
}

ModelMaterial *Model::add_material(const std::string &material_id, const ModelMaterial &other)
{
    auto copy = std::make_unique<ModelMaterial>(other);
    copy->set_model(this);
    ModelMaterial *out = copy.get();
    materials[material_id] = std::move(copy);
    return out;
}

ModelMaterial *Model::get_material(const std::string &material_id) const
{
    auto it = materials.find(material_id);
    return it == materials.end() ? nullptr : it->second.get();
}

void Model::delete_material(const std::string &material_id) { materials.erase(material_id); }

void Model::clear_materials() { materials.clear(); }

// ---- ids and links --------------------------------------------------------------

void Model::assign_new_unique_ids_recursive()
{
    renew_id();
    for (auto &[key, material] : materials)
        material->assign_new_unique_ids_recursive();
    for (auto &o : objects)
        o->assign_new_unique_ids_recursive();
}

void Model::update_links_bottom_up_recursive()
{
    for (auto &[key, material] : materials)
        material->set_model(this);
    for (auto &o : objects) {
        o->set_model(this);
        for (auto &i : o->instances)
            i->set_object(o.get());
        for (auto &v : o->volumes)
            v->set_object(o.get());
    }
}

// ---- geometry -----------------------------------------------------------------------

BoundingBoxf3 Model::bounding_box_approx() const
{
    BoundingBoxf3 bb;
    for (const auto &o : objects)
        bb.merge(o->bounding_box_approx());
    return bb;
}

BoundingBoxf3 Model::bounding_box_exact() const
{
    BoundingBoxf3 bb;
    for (const auto &o : objects)
        bb.merge(o->bounding_box_exact());
    return bb;
}

double Model::max_z() const
{
    double z = 0.;
    for (const auto &o : objects)
        z = std::max(z, o->max_z());
    return z;
}

TriangleMesh Model::mesh() const
{
    TriangleMesh mesh;
    for (const auto &o : objects)
        mesh.merge(o->mesh());
    return mesh;
}

bool Model::center_instances_around_point(const Vec2d &point)
{
    BoundingBoxf3 bb;
    for (const auto &o : objects)
        for (const auto &i : o->instances)
            bb.merge(o->instance_bounding_box(*i, false));
    const Vec2d shift = point - Vec2d(bb.center().x(), bb.center().y());
    if (std::abs(shift.x()) < 1e-4 && std::abs(shift.y()) < 1e-4)
        return false;
    for (auto &o : objects) {
        for (auto &i : o->instances)
            i->set_offset(i->get_offset() + Vec3d(shift.x(), shift.y(), 0.));
        o->invalidate_boxes();
    }
    return true;
}

void Model::duplicate_objects_grid(size_t x, size_t y, double distance)
{
    if (objects.size() > 1)
        throw RuntimeError("Grid duplication is not supported with multiple objects");
    if (objects.empty())
        throw RuntimeError("No objects!");
    ModelObject &object = *objects.front();
    // Pitch from one placement of the object (the first, or the raw parts).
    const Vec3d size = object.instances.empty() ? object.raw_mesh_bounding_box().size()
                                                 : object.instance_bounding_box(0, false).size();
    object.clear_instances();
    for (size_t i = 1; i <= x; ++i)
        for (size_t j = 1; j <= y; ++j) {
            ModelInstance *inst = object.add_instance();
            inst->set_offset(Vec3d(double(i - 1) * (size.x() + distance), double(j - 1) * (size.y() + distance), 0.));
        }
}

void Model::adjust_min_z()
{
    if (objects.empty() || bounding_box_exact().min.z() >= 0.)
        return;
    for (auto &o : objects) {
        const double z = o->min_z();
        if (z < 0.) {
            for (auto &i : o->instances)
                i->set_offset(i->get_offset() + Vec3d(0., 0., -z));
            o->invalidate_boxes();
        }
    }
}

bool Model::is_fdm_support_painted() const
{
    return std::any_of(objects.begin(), objects.end(), [](const auto &o) { return o->is_fdm_support_painted(); });
}

bool Model::is_seam_painted() const
{
    return std::any_of(objects.begin(), objects.end(), [](const auto &o) { return o->is_seam_painted(); });
}

bool Model::is_mm_painted() const
{
    return std::any_of(objects.begin(), objects.end(), [](const auto &o) { return o->is_mm_painted(); });
}

// ---- backup ids ---------------------------------------------------------------------

void Model::set_object_backup_id(const ModelObject &object, int backup_id)
{
    m_object_backup_ids[backup_key(object)] = backup_id;
    if (backup_id >= m_next_object_backup_id)
        m_next_object_backup_id = backup_id + 1;
}

int Model::get_object_backup_id(const ModelObject &object)
{
    auto [it, inserted] = m_object_backup_ids.emplace(backup_key(object), m_next_object_backup_id);
    if (inserted)
        ++m_next_object_backup_id;
    return it->second;
}

int Model::get_object_backup_id(const ModelObject &object) const
{
    auto it = m_object_backup_ids.find(backup_key(object));
    return it == m_object_backup_ids.end() ? -1 : it->second;
}

} // namespace Kerfa

#include "Cut.hpp"

#include <cmath>

#include <boost/log/trivial.hpp>

#include "core/Exception.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/CutInternal.hpp"

namespace Kerfa {

using Attr = ModelObjectCutAttribute;

// ---- the object's cut operations ------------------------------------------------------

bool has_connectors(const ModelObject &object)
{
    for (const auto &v : object.volumes)
        if (v->cut_info.is_connector)
            return true;
    return false;
}

void invalidate_cut(ModelObject &object)
{
    object.cut_id.init(ObjectID(0), 1, 0);
    for (auto &v : object.volumes)
        v->cut_info.is_connector = false;
}

void delete_connectors(ModelObject &object)
{
    for (size_t i = object.volumes.size(); i-- > 0;)
        if (cut_internal::is_cut_connector(*object.volumes[i]))
            object.delete_volume(i);
}

std::unique_ptr<ModelObject> clone_for_cut(const ModelObject &object)
{
    std::unique_ptr<ModelObject> clone = ModelObject::new_clone(object);
    clone->set_model(object.get_model());
    clone->clear_volumes();
    clone->input_file.clear();
    return clone;
}

// ---- helpers shared with the groove and contour cuts -------------------------------

namespace cut_internal {

bool is_cut_connector(const ModelVolume &volume)
{
    return volume.cut_info.is_connector && volume.cut_info.is_processed;
}

bool boxes_overlap(const BoundingBoxf3 &a, const BoundingBoxf3 &b)
{
    for (int i = 0; i < 3; ++i)
        if (!(a.min[i] < b.max[i] && a.max[i] > b.min[i]))
            return false;
    return true;
}

void reset_instance_transformation(ModelObject &object, size_t src_instance_idx, const Transform3d &cut_matrix,
                                   bool place_on_cut, bool flip)
{
    for (size_t i = 0; i < object.instances.size(); ++i) {
        ModelInstance &instance = *object.instances[i];
        const double z_angle = instance.get_rotation().z();

        Transform3d m = instance.get_transformation().get_matrix_no_scaling_factor();
        if (m.linear().determinant() < 0.)
            m = m * Geometry::scale_transform(Vec3d(-1., 1., 1.));
        instance.set_transformation(Geometry::Transformation(m));

        Vec3d rotation = Vec3d::Zero();
        if (!flip && !place_on_cut) {
            if (i != src_instance_idx)
                rotation = Vec3d(0., 0., z_angle);
        } else {
            Matrix3d rot = Matrix3d::Identity();
            if (flip)
                rot = Eigen::AngleAxisd(M_PI, Vec3d::UnitX()).toRotationMatrix();
            if (place_on_cut)
                rot = rot * Matrix3d(cut_matrix.rotation().inverse());
            if (i != src_instance_idx)
                rot = Matrix3d(Eigen::AngleAxisd(z_angle, Vec3d::UnitZ()).toRotationMatrix()) * rot;
            rotation = Geometry::extract_euler_angles(rot);
        }
        instance.set_rotation(rotation);
    }
}

void process_volume_cut(const ModelVolume &volume, const Transform3d &instance_matrix, const Transform3d &cut_matrix,
                        ModelObjectCutAttributes attributes, TriangleMesh &upper_mesh, TriangleMesh &lower_mesh)
{
    const Transform3d inverse_cut_matrix =
        Transform3d(cut_matrix.rotation().inverse()) * Geometry::translation_transform(-cut_matrix.translation());

    TriangleMesh mesh(volume.mesh());
    mesh.transform(inverse_cut_matrix * instance_matrix * volume.get_matrix(), true);

    indexed_triangle_set upper_its;
    indexed_triangle_set lower_its;
    cut_mesh(mesh.its, 0.f, &upper_its, &lower_its);
    if (attributes.has(Attr::KeepUpper))
        upper_mesh = TriangleMesh(std::move(upper_its));
    if (attributes.has(Attr::KeepLower))
        lower_mesh = TriangleMesh(std::move(lower_its));
}

void add_cut_volume(TriangleMesh &mesh, ModelObject *object, const ModelVolume &src_volume, const Transform3d &cut_matrix,
                    const std::string &suffix, ModelVolumeType type)
{
    if (object == nullptr || mesh.empty())
        return;
    mesh.transform(cut_matrix, false);
    ModelVolume *vol = object->add_volume(std::move(mesh));
    vol->set_type(type);
    vol->name = src_volume.name + suffix;
    vol->config.assign_config(src_volume.config);
    if (const ModelMaterial *material = src_volume.material())
        vol->set_material(src_volume.material_id(), *material);
    else
        vol->set_material_id(src_volume.material_id());
    vol->cut_info = src_volume.cut_info;
}

void apply_tolerance(ModelVolume &volume)
{
    if (!volume.cut_info.is_processed)
        return;
    Vec3d scale = volume.get_scaling_factor();
    scale.x() += double(volume.cut_info.radius_tolerance);
    scale.y() += double(volume.cut_info.radius_tolerance);
    scale.z() += double(volume.cut_info.height_tolerance);
    volume.set_scaling_factor(scale);

    const Matrix3d rotation = Geometry::rotation_transform(volume.get_rotation()).linear();
    Vec3d axis = rotation * Vec3d::UnitZ();
    if (axis.norm() != 0.)
        axis.normalize();
    double shift = 0.5 * double(volume.cut_info.height_tolerance);
    const int type = volume.cut_info.connector_type;
    if (type == int(CutConnectorType::Plug) || type == int(CutConnectorType::Snap))
        shift -= 0.05;
    volume.set_offset(volume.get_offset() + axis * shift);
}

void prune_modifiers(ModelObject &object, size_t instance_idx)
{
    const BoundingBoxf3 object_box = object.instance_bounding_box(instance_idx);
    const Transform3d instance_matrix = object.instances[instance_idx]->get_matrix();
    for (size_t i = object.volumes.size(); i-- > 0;) {
        const ModelVolume &v = *object.volumes[i];
        if (v.is_model_part() || is_cut_connector(v))
            continue;
        const BoundingBoxf3 box = v.mesh().transformed_bounding_box(instance_matrix * v.get_matrix());
        if (!boxes_overlap(box, object_box))
            object.delete_volume(i);
    }
}

} // namespace cut_internal

using namespace cut_internal;

// ---- Cut ------------------------------------------------------------------------------

Cut::Cut(const ModelObject *object, int instance, const Transform3d &cut_matrix, ModelObjectCutAttributes attributes)
    : m_instance(instance), m_cut_matrix(cut_matrix), m_attributes(attributes)
{
    if (object == nullptr)
        return;
    if (instance < 0 || size_t(instance) >= object->instances.size())
        throw InvalidArgument("Cut: the object has no instance " + std::to_string(instance));
    m_model.add_object(*object);
    // The halves keep their parts' materials: the copy's model holds them too.
    if (const Model *src_model = object->get_model())
        for (const auto &v : object->volumes)
            if (const ModelMaterial *material = src_model->get_material(v->material_id()))
                m_model.add_material(v->material_id(), *material);
}

Cut::~Cut() = default;

void Cut::finalize(ModelObjectPtrs &&objects)
{
    m_model.clear_objects();
    m_model.objects = std::move(objects);
}

void Cut::post_process(ObjectPtr object, ModelObjectPtrs &result, bool keep, bool place_on_cut, bool flip)
{
    if (!object)
        return;
    if (keep && !object->volumes.empty()) {
        reset_instance_transformation(*object, size_t(m_instance), m_cut_matrix, place_on_cut, flip);
        result.emplace_back(std::move(object));
    } else {
        m_model.objects.emplace_back(std::move(object));
    }
}

void Cut::post_process(ObjectPtr upper, ObjectPtr lower, ModelObjectPtrs &result)
{
    post_process(std::move(upper), result, m_attributes.has(Attr::KeepUpper), m_attributes.has(Attr::PlaceOnCutUpper),
                 m_attributes.has(Attr::FlipUpper));
    post_process(std::move(lower), result, m_attributes.has(Attr::KeepLower), m_attributes.has(Attr::PlaceOnCutLower),
                 m_attributes.has(Attr::PlaceOnCutLower) || m_attributes.has(Attr::FlipLower));
}

const ModelObjectPtrs &Cut::perform_with_plane()
{
    if (!m_attributes.has(Attr::KeepUpper) && !m_attributes.has(Attr::KeepLower)) {
        m_model.clear_objects();
        return m_model.objects;
    }
    if (m_model.objects.empty())
        return m_model.objects;

    ModelObject *src = m_model.objects.front().get();
    BOOST_LOG_TRIVIAL(trace) << "ModelObject::cut - start";

    const bool keep_as_parts = m_attributes.has(Attr::KeepAsParts);
    // As parts, everything kept goes into the upper object, so it exists
    // even when only the lower side is kept.
    ObjectPtr upper = m_attributes.has(Attr::KeepUpper) || keep_as_parts ? clone_for_cut(*src) : nullptr;
    ObjectPtr lower = m_attributes.has(Attr::KeepLower) && !keep_as_parts ? clone_for_cut(*src) : nullptr;
    ModelObjectPtrs dowels;

    const Transform3d instance_matrix = src->instances[size_t(m_instance)]->get_matrix_no_offset();
    const Transform3d inverse_cut_matrix =
        Transform3d(m_cut_matrix.rotation().inverse()) * Geometry::translation_transform(-m_cut_matrix.translation());

    for (auto &volume_ptr : src->volumes) {
        ModelVolume &volume = *volume_ptr;
        volume.reset_extra_facets();

        if (!volume.is_model_part()) {
            if (volume.cut_info.is_processed) {
                // Modifiers, negative volumes, support volumes, old connectors.
                volume.set_transformation(Geometry::Transformation(instance_matrix * volume.get_matrix()));
                if (keep_as_parts) {
                    upper->add_volume(volume);
                    continue;
                }
                const BoundingBoxf3 box = volume.mesh().transformed_bounding_box(inverse_cut_matrix * volume.get_matrix());
                if (upper && box.max.z() >= 0.)
                    upper->add_volume(volume);
                if (lower && box.min.z() <= 0.)
                    lower->add_volume(volume);
                continue;
            }

            // A connector placed on this cut.
            volume.cut_info.is_processed = true;
            const int type = volume.cut_info.connector_type;
            if (type == int(CutConnectorType::Plug) || type == int(CutConnectorType::Snap)) {
                if (m_attributes.has(Attr::KeepUpper)) {
                    ModelVolume *hole = nullptr;
                    if (type == int(CutConnectorType::Snap)) {
                        hole = upper->add_volume(TriangleMesh(its_make_cylinder(1., 1., M_PI / 180.)),
                                                 ModelVolumeType::NegativePart);
                        hole->cut_info = volume.cut_info;
                        hole->name = volume.name;
                    } else {
                        hole = upper->add_volume(volume);
                    }
                    hole->set_transformation(volume.get_transformation());
                    apply_tolerance(*hole);
                }
                if (lower && m_attributes.has(Attr::KeepLower)) {
                    ModelVolume *peg = lower->add_volume(volume);
                    peg->set_transformation(volume.get_transformation());
                    peg->set_type(ModelVolumeType::NormalPart);
                }
            } else if (type == int(CutConnectorType::Dowel)) {
                if (m_attributes.has(Attr::CreateDowels)) {
                    ObjectPtr dowel = clone_for_cut(*src);
                    ModelVolume *part = dowel->add_volume(volume);
                    part->set_type(ModelVolumeType::NormalPart);
                    part->set_rotation(Vec3d::Zero());
                    part->set_offset(Axis::Z, 0.);
                    dowels.emplace_back(std::move(dowel));
                }
                apply_tolerance(volume);

                TriangleMesh upper_mesh;
                TriangleMesh lower_mesh;
                process_volume_cut(volume, Transform3d::Identity(), m_cut_matrix, m_attributes, upper_mesh, lower_mesh);
                // Each half sinks a little into its side so the hole is not
                // closed by a sliver at the cut face.
                upper_mesh.translate(Vec3f(0.f, 0.f, -0.05f));
                lower_mesh.translate(Vec3f(0.f, 0.f, 0.05f));
                add_cut_volume(upper_mesh, upper.get(), volume, m_cut_matrix, "_A", volume.type());
                add_cut_volume(lower_mesh, lower.get(), volume, m_cut_matrix, "_B", volume.type());
            }
            continue;
        }

        if (volume.mesh().empty())
            continue;

        TriangleMesh upper_mesh;
        TriangleMesh lower_mesh;
        process_volume_cut(volume, instance_matrix, m_cut_matrix, m_attributes, upper_mesh, lower_mesh);
        if (keep_as_parts) {
            add_cut_volume(upper_mesh, upper.get(), volume, m_cut_matrix, "_A", ModelVolumeType::NormalPart);
            if (!lower_mesh.empty()) {
                add_cut_volume(lower_mesh, upper.get(), volume, m_cut_matrix, "_B", ModelVolumeType::NormalPart);
                upper->volumes.back()->cut_info.is_from_upper = false;
            }
        } else {
            if (m_attributes.has(Attr::KeepUpper))
                add_cut_volume(upper_mesh, upper.get(), volume, m_cut_matrix, "", ModelVolumeType::NormalPart);
            if (m_attributes.has(Attr::KeepLower) && !lower_mesh.empty())
                add_cut_volume(lower_mesh, lower.get(), volume, m_cut_matrix, "", ModelVolumeType::NormalPart);
        }
    }

    ModelObjectPtrs result;
    if (keep_as_parts) {
        if (upper->volumes.empty()) {
            // Nothing above: the empty upper object is the answer.
            m_model.clear_objects();
            m_model.objects.emplace_back(std::move(upper));
            return m_model.objects;
        }
        reset_instance_transformation(*upper, size_t(m_instance));
        result.emplace_back(std::move(upper));
    } else {
        ModelObject *upper_raw = upper.get();
        ModelObject *lower_raw = lower.get();
        post_process(std::move(upper), std::move(lower), result);
        for (auto &object : result)
            if (object.get() == upper_raw || object.get() == lower_raw)
                prune_modifiers(*object, size_t(m_instance));
        if (m_attributes.has(Attr::CreateDowels)) {
            for (auto &dowel : dowels) {
                reset_instance_transformation(*dowel, size_t(m_instance));
                dowel->name += "-Dowel-" + dowel->volumes.front()->name;
                result.emplace_back(std::move(dowel));
            }
        }
    }

    BOOST_LOG_TRIVIAL(trace) << "ModelObject::cut - end";
    finalize(std::move(result));
    return m_model.objects;
}

} // namespace Kerfa

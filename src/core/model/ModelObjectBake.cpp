// Rewriting mesh data: unit conversion into a new object, and baking an
// instance's tilt, non-uniform scale and mirror into the meshes.
#include "ModelObject.hpp"

#include <cmath>

#include <boost/log/trivial.hpp>

namespace Kerfa {

void ModelObject::convert_units(std::vector<std::unique_ptr<ModelObject>> &new_objects, ConversionType conv_type,
                                std::vector<int> volume_idxs) const
{
    BOOST_LOG_TRIVIAL(trace) << "ModelObject::convert_units - start";
    std::unique_ptr<ModelObject> copy = new_clone(*this);
    copy->set_model(nullptr);
    copy->brim_points.clear();
    copy->clear_volumes();
    copy->invalidate_boxes();
    copy->input_file.clear();

    const float factor = conversion_factor(conv_type);
    int vol_idx = 0;
    for (const auto &v : volumes) {
        const int i = vol_idx++;
        if (v->mesh().facets_count() == 0)
            continue;
        ModelVolume *nv = copy->add_volume(TriangleMesh(v->mesh()));
        nv->name = v->name;
        nv->set_type(v->type());
        nv->config.assign_config(v->config);
        // The copy is in no model yet: the material is kept by id, to be
        // registered when the copy joins one.
        nv->set_material_id(v->material_id());
        nv->source.input_file = v->source.input_file;
        nv->source.object_index = int(new_objects.size());
        nv->source.volume_index = i;
        nv->source.is_converted_from_inches = v->source.is_converted_from_inches;
        nv->source.is_converted_from_meters = v->source.is_converted_from_meters;
        nv->source.is_from_builtin_objects = v->source.is_from_builtin_objects;
        // Painting comes along; the copies take ids of their own.
        for (auto member : { &ModelVolume::support_facets, &ModelVolume::seam_facets, &ModelVolume::color_facets }) {
            if ((nv->*member).timestamp() != (v.get()->*member).timestamp()) {
                nv->*member = v.get()->*member;
                (nv->*member).assign_new_unique_ids_recursive();
            }
        }
        if (volume_idxs.empty() || std::find(volume_idxs.begin(), volume_idxs.end(), i) != volume_idxs.end()) {
            nv->scale_geometry_after_creation(factor);
            nv->set_offset(v->get_offset() * double(factor));
            if (conv_type == ConversionType::ToInches || conv_type == ConversionType::FromInches)
                nv->source.is_converted_from_inches = conv_type == ConversionType::FromInches;
            if (conv_type == ConversionType::ToMeters || conv_type == ConversionType::FromMeters)
                nv->source.is_converted_from_meters = conv_type == ConversionType::FromMeters;
        } else {
            nv->set_offset(v->get_offset());
        }
    }
    copy->invalidate_boxes();
    new_objects.push_back(std::move(copy));
    BOOST_LOG_TRIVIAL(trace) << "ModelObject::convert_units - end";
}

namespace {

struct TrafoTraits
{
    bool left_handed;
    bool has_mirroring;
    bool uniform_scaling;
    double new_scale;
    // The linear part without offset, with unit scale when uniform and
    // without mirror when there is none.
    Matrix3d matrix;
};

TrafoTraits traits(const Geometry::Transformation &t)
{
    TrafoTraits out;
    out.left_handed = t.is_left_handed();
    const Vec3d m = t.get_mirror();
    out.has_mirroring = (m - Vec3d::Ones()).squaredNorm() > 1e-24 * std::min(m.squaredNorm(), 3.);
    const Vec3d s = t.get_scaling_factor();
    out.uniform_scaling = std::abs(s.x() - s.y()) < 1e-4 && std::abs(s.x() - s.z()) < 1e-4;
    out.new_scale = out.uniform_scaling ? s.x() : 1.;
    Geometry::Transformation linear(t.get_matrix_no_offset());
    if (out.uniform_scaling)
        linear.reset_scaling_factor();
    if (!out.has_mirroring)
        linear.set_mirror(Vec3d::Ones());
    out.matrix = linear.get_matrix().linear();
    return out;
}

bool near_quarter_turn(double angle)
{
    double a = std::fmod(std::abs(angle), M_PI / 2.);
    if (a > M_PI / 4.)
        a = M_PI / 2. - a;
    return a < 0.001;
}

} // namespace

void ModelObject::bake_xy_rotation_into_meshes(size_t instance_idx)
{
    const Geometry::Transformation reference = instances[instance_idx]->get_transformation();
    const Vec3d reference_rotation = reference.get_rotation();
    if (near_quarter_turn(reference_rotation.x()) && near_quarter_turn(reference_rotation.y()) &&
        near_quarter_turn(reference_rotation.z()))
        return;

    const TrafoTraits ref = traits(reference);
    for (auto &i : instances) {
        i->set_rotation(Vec3d(0., 0., Geometry::rotation_diff_z(reference_rotation, i->get_rotation())));
        i->set_scaling_factor(Vec3d(ref.new_scale, ref.new_scale, ref.new_scale));
        i->set_mirror(Vec3d::Ones());
    }
    const Transform3d correction = instances[instance_idx]->get_matrix().inverse() * reference.get_matrix();

    for (auto &v : volumes) {
        const Geometry::Transformation old = v->get_transformation();
        const TrafoTraits vt = traits(old);
        v->transform_this_mesh(Matrix3d(ref.matrix * vt.matrix), ref.left_handed != vt.left_handed);
        v->set_rotation(Vec3d::Zero());
        v->set_scaling_factor(Vec3d(vt.new_scale, vt.new_scale, vt.new_scale));
        v->set_mirror(Vec3d::Ones());
        v->set_offset(correction * old.get_offset());
        v->source = ModelVolume::Source();
    }
    invalidate_boxes();
}

} // namespace Kerfa

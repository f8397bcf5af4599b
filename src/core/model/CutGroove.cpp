// The groove cut and the cut by chosen parts, both built from the plane cut.

#include <algorithm>
#include <cmath>

#include "core/Exception.hpp"
#include "core/geometry/primitives/Transformation.hpp"
#include "core/model/Cut.hpp"
#include "core/model/CutInternal.hpp"

namespace Kerfa {

using Attr = ModelObjectCutAttribute;

namespace cut_internal {

namespace {

// A copy of a volume of the source, its placement under the source instance's
// rotation and scaling: the results' instances lose those (as the plane cut's
// halves have them baked into their meshes).
ModelVolume *add_placed_copy(ModelObject &to, const ModelVolume &volume, const Transform3d &instance_linear)
{
    ModelVolume *copy = to.add_volume(volume);
    copy->set_transformation(Geometry::Transformation(instance_linear * volume.get_matrix()));
    return copy;
}

} // namespace

void distribute_modifiers_from_object(ModelObject *from, int instance_index, ModelObject *to1, ModelObject *to2)
{
    const size_t idx = size_t(instance_index);
    BoundingBoxf3 box1;
    BoundingBoxf3 box2;
    if (to1 != nullptr)
        box1 = to1->instance_bounding_box(idx);
    if (to2 != nullptr)
        box2 = to2->instance_bounding_box(idx);

    const Transform3d instance_matrix = from->instances[idx]->get_matrix();
    const Transform3d instance_linear = from->instances[idx]->get_matrix_no_offset();
    for (const auto &v : from->volumes) {
        if (v->is_model_part() || (v->cut_info.is_connector && !v->cut_info.is_processed))
            continue;
        const BoundingBoxf3 box = v->mesh().transformed_bounding_box(instance_matrix * v->get_matrix());
        if (to1 != nullptr && boxes_overlap(box, box1))
            add_placed_copy(*to1, *v, instance_linear);
        if (to2 != nullptr && boxes_overlap(box, box2))
            add_placed_copy(*to2, *v, instance_linear);
    }
}

void merge_solid_parts_inside_object(ModelObjectPtrs &objects)
{
    for (auto &object : objects) {
        TriangleMesh merged;
        for (const auto &v : object->volumes) {
            if (!v->is_model_part() || is_cut_connector(*v))
                continue;
            TriangleMesh mesh(v->mesh());
            // A mirrored part stays outward-facing in the joined mesh.
            mesh.transform(v->get_matrix(), true);
            merged.merge(mesh);
        }
        if (merged.empty())
            continue;
        ModelVolume *part = object->add_volume(std::move(merged));
        part->name = object->name;
        for (size_t i = object->volumes.size() - 1; i-- > 0;) {
            const ModelVolume &v = *object->volumes[i];
            if (v.is_model_part() && !is_cut_connector(v))
                object->delete_volume(i);
        }
        object->sort_volumes(true);
    }
}

} // namespace cut_internal

using namespace cut_internal;

const ModelObjectPtrs &Cut::perform_with_groove(const Groove &groove, const Transform3d &rotation_m, bool keep_as_parts)
{
    if (m_model.objects.empty())
        return m_model.objects;
    const double s = double(0.5f * (groove.width + groove.depth / std::tan(groove.flaps_angle)));
    if (!(groove.depth > 0.f) || !(groove.width >= 0.f) || !std::isfinite(s) || !(s > 0.))
        throw InvalidArgument("Groove cut: the depth must be above 0, the width at least 0 and the flaps angle "
                              "must give a finite side shift (depth " + std::to_string(groove.depth) + " mm, width " +
                              std::to_string(groove.width) + " mm, flaps angle " +
                              std::to_string(groove.flaps_angle) + " rad)");

    ModelObject *src = m_model.objects.front().get();
    const size_t instance_idx = size_t(m_instance);
    const Transform3d instance_linear = src->instances[instance_idx]->get_matrix_no_offset();

    ObjectPtr upper = clone_for_cut(*src);
    ObjectPtr lower = clone_for_cut(*src);
    upper->name += "_A";
    lower->name += "_B";

    const double h = 0.5 * double(groove.depth);
    Model working_model;
    ModelObject *working = working_model.add_object(*src);
    Model intermediate;

    // Cuts the working object by `matrix`, leaving it the side asked for;
    // the other side stays in `intermediate` for collecting.
    auto intermediate_cut = [&](const Transform3d &matrix, bool keep_upper_side) {
        Cut cut(working, m_instance, matrix, Attr::KeepUpper | Attr::KeepLower | Attr::KeepAsParts);
        const ModelObjectPtrs &parts = cut.perform_with_plane();
        intermediate = Model();
        intermediate.add_object(*parts.front());
        working->clear_volumes();
        for (const auto &v : intermediate.objects.front()->volumes)
            if (v->is_model_part() && v->cut_info.is_from_upper == keep_upper_side)
                working->add_volume(*v)->cut_info.is_from_upper = true;
        reset_instance_transformation(*working, instance_idx);
    };
    auto collect = [&](ModelObject &to, bool upper_side) {
        for (const auto &v : intermediate.objects.front()->volumes)
            if (v->is_model_part() && v->cut_info.is_from_upper == upper_side)
                to.add_volume(*v)->cut_info.is_from_upper = true;
    };
    auto flat = [&](double z) {
        const Vec3d t = rotation_m * Vec3d(0., 0., z);
        return Transform3d(Geometry::translation_transform(t) * m_cut_matrix);
    };
    auto slanted = [&](double x, double sign) {
        const Vec3d t = rotation_m * Vec3d(x, 0., 0.);
        const Vec3d r(0., sign * double(groove.flaps_angle), sign * double(groove.angle));
        return Transform3d(Geometry::translation_transform(t) * m_cut_matrix * Geometry::rotation_transform(r));
    };

    const double s_tol = s - 0.5 * double(groove.width_tolerance);

    intermediate_cut(flat(h), false);
    collect(*upper, true);
    intermediate_cut(flat(-h), true);
    collect(*lower, false);
    intermediate_cut(slanted(-s, -1.), false);
    collect(*lower, true);
    intermediate_cut(slanted(s, 1.), false);
    collect(*lower, true);
    // The trimming cuts lie on the earlier planes when a clearance is 0: a
    // second cut exactly on a cut face leaves open slivers, and there is
    // nothing to trim anyway.
    if (groove.depth_tolerance != 0.f)
        intermediate_cut(flat(-(h - double(groove.depth_tolerance))), true);
    if (groove.width_tolerance != 0.f) {
        intermediate_cut(slanted(-s_tol, -1.), false);
        intermediate_cut(slanted(s_tol, 1.), true);
        collect(*upper, false);
    } else {
        for (const auto &v : working->volumes)
            upper->add_volume(*v)->cut_info.is_from_upper = true;
    }

    // The collected parts carry the source instance's rotation and scaling in
    // their meshes: the instances must not apply them again.
    reset_instance_transformation(*upper, instance_idx);
    reset_instance_transformation(*lower, instance_idx);

    ModelObjectPtrs result;
    if (keep_as_parts) {
        for (const auto &v : lower->volumes)
            upper->add_volume(*v)->cut_info.is_from_upper = false;
        for (const auto &v : src->volumes)
            if (!v->is_model_part())
                add_placed_copy(*upper, *v, instance_linear);
        result.emplace_back(std::move(upper));
        result.emplace_back(std::move(lower));
    } else {
        const bool has_modifiers =
            std::any_of(src->volumes.begin(), src->volumes.end(), [](const auto &v) { return !v->is_model_part(); });
        if (has_modifiers)
            distribute_modifiers_from_object(src, m_instance, upper.get(), lower.get());
        post_process(std::move(upper), std::move(lower), result);
        merge_solid_parts_inside_object(result);
    }
    finalize(std::move(result));
    return m_model.objects;
}

const ModelObjectPtrs &Cut::perform_by_contour(std::vector<Part> parts, int /*dowels_count*/)
{
    if (m_model.objects.empty())
        return m_model.objects;
    ModelObject *src = m_model.objects.front().get();
    const size_t instance_idx = size_t(m_instance);
    const Transform3d instance_linear = src->instances[instance_idx]->get_matrix_no_offset();
    const size_t volumes_count = src->volumes.size();

    // Connectors follow the parts in the volume list: fewer volumes than
    // entries is a selection made for another object.
    if (volumes_count < parts.size())
        return m_model.objects;

    ObjectPtr upper = m_attributes.has(Attr::KeepUpper) ? clone_for_cut(*src) : nullptr;
    ObjectPtr lower = m_attributes.has(Attr::KeepLower) ? clone_for_cut(*src) : nullptr;
    if (upper && lower) {
        upper->name += "_A";
        lower->name += "_B";
    }

    bool has_modifiers = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].is_modifier) {
            has_modifiers = true;
            continue;
        }
        ModelObject *to = parts[i].selected ? upper.get() : lower.get();
        if (to != nullptr)
            add_placed_copy(*to, *src->volumes[i], instance_linear);
    }
    if (upper)
        reset_instance_transformation(*upper, instance_idx);
    if (lower)
        reset_instance_transformation(*lower, instance_idx);
    if (has_modifiers)
        distribute_modifiers_from_object(src, m_instance, upper.get(), lower.get());

    ModelObjectPtrs result;
    if (volumes_count == parts.size()) {
        post_process(std::move(upper), std::move(lower), result);
        merge_solid_parts_inside_object(result);
        finalize(std::move(result));
        return m_model.objects;
    }

    // The remaining volumes are connectors: a plane cut turns them into
    // holes, pegs and dowels.
    for (size_t i = parts.size(); i-- > 0;)
        src->volumes.erase(src->volumes.begin() + ptrdiff_t(i));
    src->invalidate_boxes();
    Cut connectors_cut(src, m_instance, m_cut_matrix, m_attributes);
    const ModelObjectPtrs &cut_objects = connectors_cut.perform_with_plane();
    if (cut_objects.size() > 0 && upper)
        for (const auto &v : cut_objects[0]->volumes)
            upper->add_volume(*v);
    if (cut_objects.size() > 1 && lower)
        for (const auto &v : cut_objects[1]->volumes)
            lower->add_volume(*v);
    post_process(std::move(upper), std::move(lower), result);
    merge_solid_parts_inside_object(result);
    finalize(std::move(result));
    for (size_t i = 2; i < cut_objects.size(); ++i)
        m_model.add_object(*cut_objects[i]);
    return m_model.objects;
}

} // namespace Kerfa

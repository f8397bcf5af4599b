#include "ModelChanges.hpp"

#include <algorithm>
#include <cmath>

#include "core/model/Model.hpp"

namespace Kerfa {

bool model_object_list_equal(const Model &model_old, const Model &model_new)
{
    if (model_old.objects.size() != model_new.objects.size())
        return false;
    for (size_t i = 0; i < model_old.objects.size(); ++i)
        if (model_old.objects[i]->id() != model_new.objects[i]->id())
            return false;
    return true;
}

bool model_object_list_extended(const Model &model_old, const Model &model_new)
{
    if (model_old.objects.size() >= model_new.objects.size())
        return false;
    for (size_t i = 0; i < model_old.objects.size(); ++i)
        if (model_old.objects[i]->id() != model_new.objects[i]->id())
            return false;
    return true;
}

namespace {

// Relative precision 1e-12 in the Frobenius norm.
bool matrices_approx_equal(const Transform3d &a, const Transform3d &b)
{
    const double diff = (a.matrix() - b.matrix()).squaredNorm();
    return diff <= 1e-24 * std::min(a.matrix().squaredNorm(), b.matrix().squaredNorm());
}

template<typename Counts>
bool volume_list_changed(const ModelObject &mo, const ModelObject &mo_new, Counts counts, bool compare_types)
{
    size_t i_old = 0;
    size_t i_new = 0;
    while (i_old < mo.volumes.size() && i_new < mo_new.volumes.size()) {
        const ModelVolume &v_old = *mo.volumes[i_old];
        const ModelVolume &v_new = *mo_new.volumes[i_new];
        if (!counts(v_old)) {
            ++i_old;
            continue;
        }
        if (!counts(v_new)) {
            ++i_new;
            continue;
        }
        if (v_old.id() != v_new.id() || (compare_types && v_old.type() != v_new.type()))
            return true;
        if (!matrices_approx_equal(v_old.get_matrix(), v_new.get_matrix()))
            return true;
        ++i_old;
        ++i_new;
    }
    for (; i_old < mo.volumes.size(); ++i_old)
        if (counts(*mo.volumes[i_old]))
            return true;
    for (; i_new < mo_new.volumes.size(); ++i_new)
        if (counts(*mo_new.volumes[i_new]))
            return true;
    return false;
}

template<typename Annotation>
bool painting_changed(const ModelObject &mo, const ModelObject &mo_new, Annotation annotation)
{
    size_t i_old = 0;
    size_t i_new = 0;
    while (i_old < mo.volumes.size() && i_new < mo_new.volumes.size()) {
        const ModelVolume &v_old = *mo.volumes[i_old];
        const ModelVolume &v_new = *mo_new.volumes[i_new];
        if (!v_old.is_model_part()) {
            ++i_old;
            continue;
        }
        if (!v_new.is_model_part()) {
            ++i_new;
            continue;
        }
        if (annotation(v_old).timestamp() != annotation(v_new).timestamp())
            return true;
        ++i_old;
        ++i_new;
    }
    return false;
}

// Anything but nothing or "extruder" alone.
bool advanced_config(const ModelConfig &config)
{
    const t_config_option_keys keys = config.keys();
    return !(keys.empty() || (keys.size() == 1 && keys.front() == "extruder"));
}

} // namespace

bool model_volume_list_changed(const ModelObject &mo, const ModelObject &mo_new, ModelVolumeType type)
{
    return volume_list_changed(mo, mo_new, [type](const ModelVolume &v) { return v.type() == type; }, false);
}

bool model_volume_list_changed(const ModelObject &mo, const ModelObject &mo_new,
                               const std::initializer_list<ModelVolumeType> &types)
{
    auto counts = [&types](const ModelVolume &v) { return std::find(types.begin(), types.end(), v.type()) != types.end(); };
    return volume_list_changed(mo, mo_new, counts, true);
}

bool model_custom_supports_data_changed(const ModelObject &mo, const ModelObject &mo_new)
{
    return painting_changed(mo, mo_new, [](const ModelVolume &v) -> const FacetsAnnotation & { return v.support_facets; });
}

bool model_custom_seam_data_changed(const ModelObject &mo, const ModelObject &mo_new)
{
    return painting_changed(mo, mo_new, [](const ModelVolume &v) -> const FacetsAnnotation & { return v.seam_facets; });
}

bool model_mmu_segmentation_data_changed(const ModelObject &mo, const ModelObject &mo_new)
{
    return painting_changed(mo, mo_new, [](const ModelVolume &v) -> const FacetsAnnotation & { return v.color_facets; });
}

bool model_brim_points_data_changed(const ModelObject &mo, const ModelObject &mo_new)
{
    if (mo.brim_points.size() != mo_new.brim_points.size())
        return true;
    for (size_t i = 0; i < mo.brim_points.size(); ++i)
        if (mo.brim_points[i] != mo_new.brim_points[i])
            return true;
    return false;
}

bool model_has_multi_part_objects(const Model &model)
{
    for (const auto &o : model.objects)
        if (o->volumes.size() != 1 || !o->volumes.front()->is_model_part())
            return true;
    return false;
}

bool model_has_advanced_features(const Model &model)
{
    for (const auto &o : model.objects) {
        if (o->instances.size() > 1 || advanced_config(o->config))
            return true;
        for (const auto &v : o->volumes)
            if (!v->is_model_part() || advanced_config(v->config))
                return true;
    }
    return false;
}

} // namespace Kerfa

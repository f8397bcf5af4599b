// Object and region settings from the settings stored on the model (defaults,
// object, volume, material and height-range settings), the extruders an
// object prints with, and its slicing parameters and layer height profile.

#include "core/print/PrintObject.hpp"

#include "core/model/ModelMaterial.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/PrintObjectRegions.hpp"
#include "core/print/PrintRegion.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

bool is_filament_key(const std::string &key)
{
    return key == "wall_filament" || key == "solid_infill_filament" || key == "sparse_infill_filament";
}

// Settings stored on the model over a region configuration. "extruder" sets all
// three filaments; a filament of 0 (or less) in the settings means "inherit".
void apply_to_print_region_config(PrintRegionConfig &out, const DynamicPrintConfig &in)
{
    if (const auto *extruder = in.option<ConfigOptionInt>("extruder"); extruder != nullptr && extruder->value != 0) {
        out.sparse_infill_filament.value = extruder->value;
        out.solid_infill_filament.value  = extruder->value;
        out.wall_filament.value          = extruder->value;
    }
    t_config_option_keys keys = in.keys();
    std::sort(keys.begin(), keys.end());
    for (const std::string &key : keys) {
        if (key == "extruder")
            continue;
        ConfigOption *dst = out.optptr(key);
        if (dst == nullptr)
            continue;
        const ConfigOption *src = in.option(key);
        if (is_filament_key(key)) {
            if (src->getInt() >= 1)
                static_cast<ConfigOptionInt *>(dst)->value = src->getInt();
        } else
            dst->set(src);
    }
}

void clamp_filaments(PrintRegionConfig &config, size_t num_extruders)
{
    for (ConfigOptionInt *filament : { &config.sparse_infill_filament, &config.wall_filament, &config.solid_infill_filament })
        if (filament->value > int(num_extruders))
            filament->value = 1;
}

} // namespace

PrintRegionConfig region_config_from_model_volume(const PrintRegionConfig &parent, const DynamicPrintConfig *layer_range_config,
                                                  const ModelVolume &volume, size_t num_extruders)
{
    PrintRegionConfig config = parent;
    if (volume.is_model_part() && volume.get_object() != nullptr)
        apply_to_print_region_config(config, volume.get_object()->config.get());
    apply_to_print_region_config(config, volume.config.get());
    if (!volume.material_id().empty())
        if (const ModelMaterial *material = volume.material())
            apply_to_print_region_config(config, material->config.get());
    if (layer_range_config != nullptr)
        apply_to_print_region_config(config, *layer_range_config);
    clamp_filaments(config, num_extruders);
    // The single-precision constant the density threshold has always had.
    if (config.sparse_infill_density.value < double(0.00011f))
        config.sparse_infill_density.value = 0;
    if (config.sparse_infill_density.value > 100)
        config.sparse_infill_density.value = 100;
    if (config.fuzzy_skin.value != fstNone &&
        (config.fuzzy_skin_point_distance.value < 0.01 || config.fuzzy_skin_thickness.value < 0.001))
        config.fuzzy_skin.value = fstNone;
    return config;
}

PrintObjectConfig PrintObject::object_config_from_model_object(const PrintObjectConfig &default_object_config,
                                                               const ModelObject &object, size_t num_extruders)
{
    PrintObjectConfig config = default_object_config;
    {
        DynamicPrintConfig settings = object.config.get();
        settings.normalize_fdm(0);
        config.apply_only(settings, settings.keys(), true);
    }
    if (config.support_filament.value > int(num_extruders))
        config.support_filament.value = 1;
    if (config.support_interface_filament.value > int(num_extruders))
        config.support_interface_filament.value = 1;
    return config;
}

SlicingParameters PrintObject::slicing_parameters(const DynamicPrintConfig &full_config, const ModelObject &model_object,
                                                  float object_max_z, const Vec3d &object_shrinkage_compensation)
{
    PrintConfig print_config;
    PrintObjectConfig object_config;
    PrintRegionConfig default_region_config;
    print_config.apply_only(full_config, full_config.keys(), true);
    object_config.apply_only(full_config, full_config.keys(), true);
    default_region_config.apply_only(full_config, full_config.keys(), true);
    const size_t num_extruders = print_config.nozzle_diameter.values.size();
    object_config = object_config_from_model_object(object_config, model_object, num_extruders);

    std::vector<unsigned int> object_extruders;
    const bool has_brim = object_config.brim_width.value > 0 && object_config.brim_type.value != btNoBrim;
    for (const auto &volume : model_object.volumes) {
        if (!volume->is_model_part())
            continue;
        PrintRegion::collect_object_printing_extruders(
            print_config, region_config_from_model_volume(default_region_config, nullptr, *volume, num_extruders), has_brim,
            object_extruders);
        for (const auto &[range, config] : model_object.layer_config_ranges)
            if (config.has("wall_filament") || config.has("sparse_infill_filament") || config.has("solid_infill_filament"))
                PrintRegion::collect_object_printing_extruders(
                    print_config, region_config_from_model_volume(default_region_config, &config.get(), *volume, num_extruders),
                    has_brim, object_extruders);
    }
    std::sort(object_extruders.begin(), object_extruders.end());
    object_extruders.erase(std::unique(object_extruders.begin(), object_extruders.end()), object_extruders.end());

    if (object_max_z <= 0.f)
        object_max_z = float(model_object.raw_bounding_box().size().z());
    return SlicingParameters::create_from_config(print_config, object_config, double(object_max_z), object_extruders,
                                                 object_shrinkage_compensation);
}

void PrintObject::update_slicing_parameters()
{
    if (m_slicing_params.computed)
        return;
    m_slicing_params = SlicingParameters::create_from_config(m_print->config(), m_config, m_model_object->max_z(),
                                                             this->object_extruders(), m_print->shrinkage_compensation());
}

bool PrintObject::update_layer_height_profile(const ModelObject &model_object, const SlicingParameters &slicing_parameters,
                                              std::vector<double> &layer_height_profile)
{
    const bool was_empty = layer_height_profile.empty();
    if (was_empty)
        layer_height_profile = model_object.layer_height_profile.get();
    if (!layer_height_profile.empty() &&
        (layer_height_profile.size() % 2 != 0 ||
         std::abs(layer_height_profile[layer_height_profile.size() - 2] - slicing_parameters.object_print_z_uncompensated_height()) >
             1e-3))
        layer_height_profile.clear();
    if (!layer_height_profile.empty() && layer_height_profile[1] == slicing_parameters.object_first_layer_height)
        return was_empty;
    layer_height_profile = layer_height_profile_from_ranges(slicing_parameters, model_object.layer_config_ranges);
    return true;
}

std::vector<unsigned int> PrintObject::object_extruders() const
{
    std::vector<unsigned int> extruders;
    extruders.reserve(this->all_regions().size() * 3);
    for (const PrintRegion *region : this->all_regions())
        region->collect_object_printing_extruders(*m_print, extruders);
    if (m_model_object != nullptr)
        for (const auto &volume : m_model_object->volumes)
            for (int extruder : volume->get_extruders())
                extruders.push_back(unsigned(extruder - 1));
    std::sort(extruders.begin(), extruders.end());
    extruders.erase(std::unique(extruders.begin(), extruders.end()), extruders.end());
    return extruders;
}

} // namespace Kerfa

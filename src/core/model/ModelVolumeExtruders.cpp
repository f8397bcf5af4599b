// Which extruders a volume prints with: its own (or its object's) plus the
// colour states painted on it, and keeping painted colours valid when
// filaments are removed.
#include "ModelVolume.hpp"

#include "core/model/ModelObject.hpp"

namespace Kerfa {

int ModelVolume::extruder_id() const
{
    if (const auto *own = config.option<ConfigOptionInt>("extruder"); own != nullptr && own->value != 0)
        return own->value;
    if (m_object != nullptr)
        if (const auto *object = m_object->config.option<ConfigOptionInt>("extruder"))
            return object->value;
    return 1;
}

std::vector<int> ModelVolume::get_extruders() const
{
    if (!is_model_part() && !is_modifier())
        return {};
    if (m_extruder_cache_timestamp != color_facets.timestamp()) {
        // Rebuilding the paint tree is costly: once per colour timestamp.
        m_extruder_cache.clear();
        m_extruder_cache_timestamp = color_facets.timestamp();
        std::vector<indexed_triangle_set> per_state;
        color_facets.get_facets(*this, per_state);
        for (size_t state = 1; state < per_state.size(); ++state)
            if (!per_state[state].indices.empty())
                m_extruder_cache.push_back(int(state));
    }
    std::vector<int> out = m_extruder_cache;
    if (const int e = extruder_id(); e >= 1)
        out.push_back(e);
    return out;
}

std::vector<size_t> ModelVolume::get_extruders_from_multi_material_painting() const
{
    const TriangleSplittingData &data = color_facets.get_data();
    if (data.triangles_to_split.empty())
        return {};
    std::vector<size_t> out;
    for (size_t state = 1; state < data.used_states.size(); ++state)
        if (data.used_states[state])
            out.push_back(state - 1);
    return out;
}

void ModelVolume::update_extruder_count(size_t extruder_count)
{
    for (int e : get_extruders())
        if (uint64_t(int64_t(e)) > uint64_t(extruder_count)) {
            color_facets.set_enforcer_block_type_limit(*this, EnforcerBlockerType(extruder_count));
            return;
        }
}

void ModelVolume::update_extruder_count_when_delete_filament(size_t extruder_count, size_t filament_id,
                                                              int replace_filament)
{
    for (int e : get_extruders())
        if (e >= int(filament_id)) {
            color_facets.set_enforcer_block_type_limit(*this, EnforcerBlockerType(extruder_count),
                                                       EnforcerBlockerType(filament_id),
                                                       EnforcerBlockerType(replace_filament));
            return;
        }
}

void ModelVolume::reset_extra_facets()
{
    support_facets.reset();
    seam_facets.reset();
    color_facets.reset();
}

} // namespace Kerfa

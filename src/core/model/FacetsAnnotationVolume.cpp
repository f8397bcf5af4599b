// The painted-facet readers and remappers over a volume: the volume's mesh.
#include "FacetsAnnotation.hpp"

#include "core/model/ModelVolume.hpp"

namespace Kerfa {

void FacetsAnnotation::set_enforcer_block_type_limit(const ModelVolume &volume, EnforcerBlockerType max_state)
{
    set_enforcer_block_type_limit(volume.mesh(), max_state);
}

void FacetsAnnotation::set_enforcer_block_type_limit(const ModelVolume &volume, EnforcerBlockerType max_state,
                                                     EnforcerBlockerType state_to_delete, EnforcerBlockerType replace_state)
{
    set_enforcer_block_type_limit(volume.mesh(), max_state, state_to_delete, replace_state);
}

indexed_triangle_set FacetsAnnotation::get_facets(const ModelVolume &volume, EnforcerBlockerType state) const
{
    return get_facets(volume.mesh(), state);
}

void FacetsAnnotation::get_facets(const ModelVolume &volume, std::vector<indexed_triangle_set> &out) const
{
    get_facets(volume.mesh(), out);
}

indexed_triangle_set FacetsAnnotation::get_facets_strict(const ModelVolume &volume, EnforcerBlockerType state) const
{
    return get_facets_strict(volume.mesh(), state);
}

} // namespace Kerfa

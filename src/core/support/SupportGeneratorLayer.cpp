// Merging of support layers and their storage.

#include "core/support/SupportGeneratorLayer.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"

namespace Kerfa {

namespace {

void merge_list(std::unique_ptr<Polygons> &dst, std::unique_ptr<Polygons> &src)
{
    const bool dst_has = dst && !dst->empty();
    const bool src_has = src && !src->empty();
    if (dst_has && src_has)
        *dst = union_(*dst, *src);
    else if (!dst_has)
        dst = std::move(src);
}

} // namespace

void SupportGeneratorLayer::merge(SupportGeneratorLayer &&other)
{
    this->polygons = union_(this->polygons, other.polygons);
    merge_list(this->contact_areas, other.contact_areas);
    merge_list(this->overhang_areas, other.overhang_areas);
    merge_list(this->enforcer_areas, other.enforcer_areas);
    other = SupportGeneratorLayer();
}

SupportGeneratorLayer &SupportGeneratorLayerStorage::allocate_unguarded(SupporLayerType type)
{
    SupportGeneratorLayer &layer = m_layers.emplace_back();
    layer.layer_type = type;
    return layer;
}

SupportGeneratorLayer &SupportGeneratorLayerStorage::allocate(SupporLayerType type)
{
    SupportGeneratorLayer *layer;
    {
        tbb::spin_mutex::scoped_lock lock(m_mutex);
        layer = &m_layers.emplace_back();
    }
    // Nobody else knows the new layer yet.
    layer->layer_type = type;
    return *layer;
}

} // namespace Kerfa

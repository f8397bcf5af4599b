// Builds and runs the wall generator of one region. Kept apart from the rest
// of LayerRegion: only code that generates walls links the generator.

#include "core/print/LayerRegion.hpp"

#include "core/perimeters/PerimeterGenerator.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

#include <algorithm>

namespace Kerfa {

void LayerRegion::make_perimeters(const SurfaceCollection &slices, const LayerRegionPtrs &compatible_regions,
                                  SurfaceCollection *fill_surfaces, ExPolygons *fill_no_overlap)
{
    perimeters.clear();
    thin_fills.clear();

    const PrintRegionConfig &region_config = m_region->config();
    const PrintObject       &object        = *m_layer->object();
    const PrintObjectConfig &object_config = object.config();
    const PrintConfig       &print_config  = object.print()->config();

    const bool spiral_vase = print_config.spiral_mode.value &&
                             m_layer->id() >= size_t(std::max(region_config.bottom_shell_layers.value, 0)) &&
                             m_layer->print_z >= region_config.bottom_shell_thickness.value - 0.0001;

    const Layer       *upper        = m_layer->upper_layer;
    const Layer       *lower        = m_layer->lower_layer;
    const LayerRegion *upper_region = nullptr;
    if (upper != nullptr) {
        const size_t idx = size_t(std::find(m_layer->regions().begin(), m_layer->regions().end(), this) - m_layer->regions().begin());
        if (idx < upper->region_count())
            upper_region = upper->get_region(idx);
    }

    PerimeterRegions grouped;
    grouped.reserve(compatible_regions.size());
    for (const LayerRegion *region : compatible_regions)
        grouped.push_back({&region->region().config(), &region->slices});

    PerimeterGenerator generator(&slices, &grouped, m_layer->height, this->flow(frInnerWall), &region_config,
                                 &object_config, &print_config, spiral_vase, &perimeters, &thin_fills, fill_surfaces,
                                 fill_no_overlap);
    generator.upper_slices        = upper ? &upper->sliced_polygons : nullptr;
    generator.upper_region_slices = upper_region ? &upper_region->slices : nullptr;
    generator.lower_slices        = lower ? &lower->sliced_polygons : nullptr;
    generator.layer_id            = int(m_layer->id());
    generator.slice_z             = m_layer->slice_z;
    generator.ext_perimeter_flow  = this->flow(frOuterWall);
    generator.overhang_flow       = this->bridging_flow(frInnerWall, object_config.thick_bridges.value);
    generator.solid_infill_flow   = this->flow(frInternalSolidInfill);
    generator.scaled_resolution   = scale_(std::max(print_config.resolution.value, 0.0001));
    // Spiral-vase layers always get classic walls.
    if (object_config.wall_generator.value == pgtArachne && !spiral_vase)
        generator.process_arachne();
    else
        generator.process_classic();
}

} // namespace Kerfa

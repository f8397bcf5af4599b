// Infill combination: the sparse infill (at 100 % density the internal solid
// infill) of several consecutive thin layers is printed as one thick
// extrusion on the top layer of each group, up to a height bounded by the
// nozzle; the layers below leave the same area empty (InternalVoid).
//
// Runs serially, region by region and group by group from the bottom.

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Kerfa {

namespace {

coord_t scaled_width(const Flow &flow)
{
    return coord_t(double(flow.width()) / SCALING_FACTOR);
}

// How far around the combined area the lower layers stay empty, in solid
// line widths: lines of the open patterns end further out.
float clearance_factor(InfillPattern pattern)
{
    switch (pattern) {
    case ipRectilinear:
    case ipGrid:
    case ip2DLattice:
    case ipLine:
    case ipHoneycomb:
    case ipMonotonic: return 1.5f;
    default: return 0.5f;
    }
}

double nozzle_at(const std::vector<double> &nozzles, int filament)
{
    const size_t idx = filament >= 1 && size_t(filament - 1) < nozzles.size() ? size_t(filament - 1) : 0;
    return nozzles.at(idx);
}

Polygons to_polygons(const SurfacesPtr &surfaces)
{
    Polygons out;
    for (const Surface *surface : surfaces)
        polygons_append(out, surface->expolygon);
    return out;
}

// Combines `type` over the layer regions of one group, listed bottom to top.
void combine_group(const std::vector<LayerRegion *> &group, SurfaceType type, InfillPattern pattern)
{
    // The area that is of the type on every layer of the group.
    ExPolygons combined;
    for (const Surface *surface : group.front()->fill_surfaces.filter_by_type(type))
        combined.push_back(surface->expolygon);
    for (size_t k = 1; k < group.size() && !combined.empty(); ++k)
        combined = intersection_ex(group[k]->fill_surfaces.filter_by_type(type), combined);

    const double threshold = group.front()->infill_area_threshold();
    if (threshold > 0)
        combined.erase(std::remove_if(combined.begin(), combined.end(),
                                      [threshold](const ExPolygon &e) { return e.area() <= threshold; }),
                       combined.end());
    if (combined.empty())
        return;

    const LayerRegion &top = *group.back();
    const float clearance  = clearance_factor(pattern) * float(scaled_width(top.flow(frInternalSolidInfill))) +
                            float(scaled_width(top.flow(frInnerWall))) * 0.5f;
    Polygons grown;
    for (const ExPolygon &area : combined)
        polygons_append(grown, offset(area, clearance));

    double thickness = 0;
    for (const LayerRegion *layerm : group)
        thickness += layerm->layer()->height;

    for (LayerRegion *layerm : group) {
        const Polygons own = to_polygons(layerm->fill_surfaces.filter_by_type(type));
        layerm->fill_surfaces.remove_type(type);
        surfaces_append(layerm->fill_surfaces.surfaces, diff_ex(own, grown), type);
        if (layerm == group.back()) {
            for (const ExPolygon &area : combined) {
                Surface surface(type, area);
                surface.thickness        = thickness;
                surface.thickness_layers = uint16_t(group.size());
                layerm->fill_surfaces.surfaces.push_back(std::move(surface));
            }
        } else {
            surfaces_append(layerm->fill_surfaces.surfaces, intersection_ex(own, grown), SurfaceType::InternalVoid);
        }
    }
}

} // namespace

void PrintObject::combine_infill()
{
    const std::vector<double> &nozzles = m_print->config().nozzle_diameter.values;
    for (size_t region_id = 0; region_id < m_all_regions.size(); ++region_id) {
        const PrintRegionConfig &config = m_all_regions[region_id]->config();
        if (!config.infill_combination.value || config.sparse_infill_density.value == 0.)
            continue;

        const bool solid         = std::abs(config.sparse_infill_density.value - 100.) < 0.0001;
        const SurfaceType type   = solid ? SurfaceType::InternalSolid : SurfaceType::Internal;
        const InfillPattern pattern = solid ? config.internal_solid_infill_pattern.value : config.sparse_infill_pattern.value;

        const double nozzle = std::min(nozzle_at(nozzles, config.solid_infill_filament.value),
                                       nozzle_at(nozzles, config.sparse_infill_filament.value));
        const ConfigOptionFloatOrPercent &max_height = config.infill_combination_max_layer_height;
        const double limit = max_height.percent ? nozzle * max_height.value / 100. : max_height.value;
        const double max_group_height = limit > 0 ? std::min(limit, nozzle) : nozzle;

        // counts[i] = c: layers i - c + 1 .. i form a group. The first layer
        // never takes part.
        std::vector<size_t> counts(m_layers.size(), 0);
        double height = 0;
        size_t count  = 0;
        for (size_t idx = 0; idx < m_layers.size(); ++idx) {
            m_print->throw_if_canceled();
            const Layer *layer = m_layers[idx];
            if (layer->lower_layer == nullptr || idx == 0)
                continue;
            if (height + layer->height >= max_group_height + 0.0001) {
                counts[idx - 1] = count;
                height = 0;
                count  = 0;
            }
            height += layer->height;
            ++count;
        }
        if (!m_layers.empty())
            counts.back() = count;

        for (size_t idx = 0; idx < m_layers.size(); ++idx) {
            m_print->throw_if_canceled();
            const size_t c = counts[idx];
            if (c < 2)
                continue;
            std::vector<LayerRegion *> group;
            for (size_t k = idx + 1 - c; k <= idx; ++k)
                group.push_back(m_layers[k]->get_region(region_id));
            combine_group(group, type, pattern);
        }
    }
}

} // namespace Kerfa

// Horizontal shells: every top surface carries its area down, and every
// bottom or bottom bridge carries its area up, into the neighbouring layers
// as internal solid fill, for the configured number of shell layers and at
// least the configured shell thickness. Regions at "ensure_all" get their
// shells from the vertical shells and are skipped.
//
// Runs serially, layers bottom to top: a top found on a layer sees the fill
// surfaces below as the shells already spread left them.

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

#include <boost/log/trivial.hpp>

#include <vector>

namespace Kerfa {

namespace {

constexpr double shell_epsilon = 0.0001; // mm

coord_t scaled_width(const Flow &flow)
{
    return coord_t(double(flow.width()) / SCALING_FACTOR);
}

Polygons to_polygons(const SurfacesPtr &surfaces)
{
    Polygons out;
    for (const Surface *surface : surfaces)
        polygons_append(out, surface->expolygon);
    return out;
}

// What of `area` an opening by `margin` removes.
Polygons too_narrow(const Polygons &area, float margin)
{
    return diff(area, opening(area, margin, margin + 10.f, ClipperLib::jtMiter, 5.));
}

// Spreads `solid` (a top or bottom of `owner`) into the region `neighbour`.
// False when the walk ends here.
bool spread_into(LayerRegion &neighbour, const LayerRegion &owner, const PrintRegionConfig &config, Polygons &solid)
{
    const EnsureVerticalShellThickness mode = config.ensure_vertical_shell_thickness.value;
    const bool hollow                       = config.sparse_infill_density.value == 0.;

    Polygons new_solid = intersection(
        solid, to_polygons(neighbour.fill_surfaces.filter_by_types({ SurfaceType::Internal, SurfaceType::InternalSolid })),
        ApplySafetyOffset::On);
    if (new_solid.empty()) {
        // Only "moderate" with some infill looks further past a gap.
        return !(hollow || mode == evstNone || mode == evstCriticalOnly);
    }

    // Shell parts too thin to print are trimmed here and from the rest of the
    // walk.
    if (hollow || mode != evstModerate) {
        const float factor = hollow ? 1.f : (mode == evstNone ? 0.5f : 0.2f);
        const float margin = factor * float(scaled_width(neighbour.flow(frOuterWall)));
        const Polygons narrow = too_narrow(new_solid, margin);
        if (!narrow.empty()) {
            new_solid = diff(new_solid, narrow);
            solid     = new_solid;
        }
    }

    // Parts narrower than the minimum width grow into the surrounding infill
    // so that they can anchor.
    {
        const float margin = float(mode == evstNone ? 1 : 3) * float(scaled_width(owner.flow(frInternalSolidInfill)));
        const Polygons narrow = too_narrow(new_solid, margin);
        if (!narrow.empty()) {
            Polygons anchorable;
            for (const Surface &surface : neighbour.fill_surfaces)
                if (surface.surface_type != SurfaceType::Top && surface.surface_type != SurfaceType::Bottom &&
                    surface.surface_type != SurfaceType::BottomBridge && surface.surface_type != SurfaceType::InternalBridge)
                    polygons_append(anchorable, surface.expolygon);
            polygons_append(new_solid, intersection(offset(narrow, margin), anchorable));
        }
    }

    SurfaceCollection backup(std::move(neighbour.fill_surfaces.surfaces));
    neighbour.fill_surfaces.clear();
    polygons_append(new_solid, to_polygons(backup.filter_by_type(SurfaceType::InternalSolid)));
    ExPolygons internal_solid = union_ex(new_solid);
    Polygons covered          = to_polygons(internal_solid);
    surfaces_append(neighbour.fill_surfaces.surfaces, std::move(internal_solid), SurfaceType::InternalSolid);

    ExPolygons new_internal = diff_ex(backup.filter_by_type(SurfaceType::Internal), covered, ApplySafetyOffset::On);
    polygons_append(covered, new_internal);
    surfaces_append(neighbour.fill_surfaces.surfaces, std::move(new_internal), SurfaceType::Internal);

    // Tops and bottoms keep their properties (bridge angles) where they stay.
    backup.keep_types({ SurfaceType::Top, SurfaceType::Bottom, SurfaceType::BottomBridge });
    std::vector<SurfacesPtr> groups;
    backup.group(&groups);
    for (const SurfacesPtr &group : groups)
        surfaces_append(neighbour.fill_surfaces.surfaces, diff_ex(group, covered), *group.front());
    return true;
}

} // namespace

void PrintObject::discover_horizontal_shells()
{
    BOOST_LOG_TRIVIAL(trace) << "discover_horizontal_shells()";

    const size_t num_layers = m_layers.size();
    for (size_t region_id = 0; region_id < m_all_regions.size(); ++region_id) {
        for (size_t idx = 0; idx < num_layers; ++idx) {
            m_print->throw_if_canceled();
            LayerRegion *layerm              = m_layers[idx]->get_region(region_id);
            const PrintRegionConfig &config  = layerm->region().config();
            if (config.ensure_vertical_shell_thickness.value == evstAll)
                continue;

            for (SurfaceType type : { SurfaceType::Top, SurfaceType::Bottom, SurfaceType::BottomBridge }) {
                m_print->throw_if_canceled();
                const bool top  = type == SurfaceType::Top;
                const int depth = top ? config.top_shell_layers.value : config.bottom_shell_layers.value;
                if (depth == 0)
                    continue;
                Polygons solid = to_polygons(layerm->slices.filter_by_type(type));
                polygons_append(solid, to_polygons(layerm->fill_surfaces.filter_by_type(type)));
                if (solid.empty())
                    continue;

                const Layer &layer = *m_layers[idx];
                if (top) {
                    for (int n = int(idx) - 1; n >= 0; --n) {
                        const Layer &other = *m_layers[size_t(n)];
                        if (!(int(idx) - n < depth || layer.print_z - other.print_z < config.top_shell_thickness.value - shell_epsilon))
                            break;
                        if (!spread_into(*m_layers[size_t(n)]->get_region(region_id), *layerm, config, solid))
                            break;
                    }
                } else {
                    const double bottom = layer.print_z - layer.height;
                    for (size_t n = idx + 1; n < num_layers; ++n) {
                        const Layer &other = *m_layers[n];
                        if (!(int(n - idx) < depth ||
                              other.print_z - other.height - bottom < config.bottom_shell_thickness.value - shell_epsilon))
                            break;
                        if (!spread_into(*m_layers[n]->get_region(region_id), *layerm, config, solid))
                            break;
                    }
                }
            }
        }
    }
}

} // namespace Kerfa

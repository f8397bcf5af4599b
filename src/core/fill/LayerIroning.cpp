// Ironing: a second pass with a trickle of plastic and tight line spacing
// over the finished top surfaces of a layer (Layer::make_ironing).

#include "core/fill/LayerFill.hpp"

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Flow.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

namespace Kerfa {

namespace {

// The ironing settings of one region.
struct IroningParams
{
    int pattern { ipRectilinear };
    int extruder { 1 };      // 1-based
    bool just_infill { false };
    double line_spacing { 0. }; // mm
    double height { 0. };       // mm: the nominal strand height before the spacing is applied
    double speed { 0. };        // mm/s
    double angle { 0. };        // radians
    double inset { 0. };        // mm
    LayerRegion *layer_region { nullptr };

    auto key() const { return std::tie(extruder, just_infill, line_spacing, height, speed, angle, inset); }
    bool operator<(const IroningParams &rhs) const { return key() < rhs.key(); }
    // One group: equal in every setting, the pattern included.
    bool same_group(const IroningParams &rhs) const { return key() == rhs.key() && pattern == rhs.pattern; }
};

bool wants_ironing(const PrintRegionConfig &config, const Layer &layer)
{
    switch (config.ironing_type.value) {
    case itTopSurfaces: return config.top_shell_layers.value >= 1;
    case itTopmost: return config.top_shell_layers.value >= 1 && layer.upper_layer == nullptr;
    case itAllSolid: return true;
    default: return false;
    }
}

std::vector<IroningParams> collect_ironing_params(const Layer &layer, double object_layer_height)
{
    std::vector<IroningParams> out;
    for (LayerRegion *region : layer.regions()) {
        if (region->slices.empty())
            continue;
        const PrintRegionConfig &config = region->region().config();
        if (!wants_ironing(config, layer) || config.solid_infill_filament.value == -1)
            continue;
        IroningParams p;
        p.pattern = config.ironing_pattern.value;
        p.extruder = config.solid_infill_filament.value;
        p.line_spacing = config.ironing_spacing.value;
        p.height = object_layer_height * config.ironing_flow.value * 0.01;
        p.speed = config.ironing_speed.value;
        const double degrees = config.ironing_angle.value >= 0. ? config.ironing_angle.value : config.infill_direction.value;
        p.angle = degrees * M_PI / 180.;
        p.inset = config.ironing_inset.value;
        p.layer_region = region;
        out.push_back(p);
    }
    return out;
}

bool has_surface_of(const SurfaceCollection &surfaces, std::initializer_list<SurfaceType> types)
{
    return std::any_of(surfaces.surfaces.begin(), surfaces.surfaces.end(), [&types](const Surface &s) {
        return std::find(types.begin(), types.end(), s.surface_type) != types.end();
    });
}

// The area one region asks to iron, before the inset: its top slices; with
// "solid" also its bottom slices and (in `solid`) its internal solid fill,
// or its whole slice when nothing sparse is left inside it.
void collect_region_area(const LayerRegion &region, Polygons &top, Polygons &solid)
{
    const PrintRegionConfig &config = region.region().config();
    const bool all_solid = config.ironing_type.value == itAllSolid;
    if (all_solid) {
        const bool sparse_inside =
            config.sparse_infill_density.value > 95.
                ? has_surface_of(region.fill_surfaces, { SurfaceType::InternalBridge, SurfaceType::InternalVoid })
                : has_surface_of(region.fill_surfaces,
                                 { SurfaceType::Internal, SurfaceType::InternalBridge, SurfaceType::InternalVoid });
        if (!sparse_inside) {
            polygons_append(top, to_polygons(region.slices.surfaces));
            return;
        }
    }
    for (const Surface &surface : region.slices.surfaces)
        if ((surface.surface_type == SurfaceType::Top && config.top_shell_layers.value >= 1) ||
            (all_solid && surface.surface_type == SurfaceType::Bottom && config.bottom_shell_layers.value >= 1))
            polygons_append(top, to_polygons(surface.expolygon));
    if (all_solid)
        for (const Surface &surface : region.fill_surfaces.surfaces)
            if (surface.surface_type == SurfaceType::InternalSolid)
                polygons_append(solid, to_polygons(surface.expolygon));
}

std::unique_ptr<Fill> new_ironing_filler(int pattern, const Layer &layer, const BoundingBox &box)
{
    std::unique_ptr<Fill> filler(Fill::new_from_type(InfillPattern(pattern)));
    filler->bounding_box = box;
    filler->layer_id = layer.id();
    filler->z = layer.print_z;
    return filler;
}

} // namespace

void Layer::make_ironing()
{
    // Passes of an earlier run go first: the step may run again without the
    // infill being rebuilt, and ironing twice would print every pass twice.
    for (LayerRegion *region : m_regions)
        for (size_t i = region->fills.entities.size(); i-- > 0;)
            if (region->fills.entities[i]->role() == ExtrusionRole::Ironing)
                region->fills.remove(i);

    std::vector<IroningParams> by_region = collect_ironing_params(*this, m_object->config().layer_height.value);
    if (by_region.empty())
        return;
    std::sort(by_region.begin(), by_region.end());

    const BoundingBox box = fill_bounding_box(*m_object);
    int current_pattern = ipRectilinear;
    std::unique_ptr<Fill> filler = new_ironing_filler(current_pattern, *this, box);

    FillParams params;
    params.density = 1.f;
    params.anchor_length = 1000.f;
    params.anchor_length_max = 1000.f;
    params.resolution = 0.0125;
    params.keep_spacing = true;
    params.monotonic = true;
    params.reversible = true;
    params.pattern = InfillPattern(25);

    const std::vector<double> &nozzles = m_object->print()->config().nozzle_diameter.values;
    for (size_t first = 0; first < by_region.size();) {
        const IroningParams &group = by_region[first];
        size_t last = first + 1;
        while (last < by_region.size() && by_region[last].same_group(group))
            ++last;

        if (group.pattern != current_pattern) {
            current_pattern = group.pattern;
            filler = new_ironing_filler(current_pattern, *this, box);
        }
        const size_t nozzle_idx = size_t(group.extruder - 1);
        const double nozzle = nozzles.empty() ? 0.
                              : nozzle_idx < nozzles.size() ? nozzles[nozzle_idx]
                                                            : nozzles.front();

        Polygons area, solid;
        for (size_t i = first; i < last; ++i)
            collect_region_area(*by_region[i].layer_region, area, solid);
        if (!solid.empty() || last - first > 1) {
            polygons_append(area, std::move(solid));
            // Regions touching edge to edge become one area.
            area = offset(area, 10.f);
        }
        const float inset = group.inset == 0. ? 0.5f * float(nozzle) : float(group.inset);
        ExPolygons to_iron = intersection_ex(area, offset(this->sliced_polygons, -float(scale_(inset))));

        filler->spacing = group.line_spacing;
        filler->angle = float(group.angle);
        filler->max_link_length = int64_t(scale_(3. * group.line_spacing));

        const double h = nozzle > 0. ? group.line_spacing * group.height / nozzle : 0.;
        const double mm3_per_mm = nozzle * h;
        const float width = Flow::rounded_rectangle_extrusion_width_from_spacing(float(nozzle), float(h));

        LayerRegion &target = *group.layer_region;
        Surface surface(SurfaceType::Top, ExPolygon());
        surface.thickness = -1;
        surface.thickness_layers = 1;
        surface.bridge_angle = -1;
        surface.extra_perimeters = 0;
        for (ExPolygon &expolygon : to_iron) {
            surface.expolygon = std::move(expolygon);
            Polylines polylines;
            try {
                polylines = filler->fill_surface(&surface, params);
            } catch (const InfillFailedException &) {
                continue;
            }
            if (polylines.empty())
                continue;
            auto *collection = new ExtrusionEntityCollection();
            collection->no_sort = true;
            target.fills.entities.push_back(collection);
            extrusion_entities_append_paths(collection->entities, std::move(polylines), ExtrusionRole::Ironing,
                                            mm3_per_mm, width, float(h), true);
        }
        first = last;
    }
}

} // namespace Kerfa

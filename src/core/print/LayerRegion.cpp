#include "core/print/LayerRegion.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

#include <array>
#include <cmath>

namespace Kerfa {

Flow LayerRegion::flow(FlowRole role) const
{
    return this->flow(role, m_layer->height);
}

Flow LayerRegion::flow(FlowRole role, double layer_height) const
{
    return m_region->flow(*m_layer->object(), role, layer_height, m_layer->id() == 0);
}

Flow LayerRegion::bridging_flow(FlowRole role, bool thick_bridges) const
{
    const PrintRegionConfig &config = m_region->config();
    if (thick_bridges) {
        const std::vector<double> &nozzles = m_layer->object()->print()->config().nozzle_diameter.values;
        const long long idx = (long long)m_region->extruder(role) - 1;
        const auto nozzle   = float((idx < 0 || idx >= (long long)nozzles.size()) ? nozzles.at(0) : nozzles[size_t(idx)]);
        const auto diameter = float(nozzle * std::sqrt(config.bridge_flow.value));
        return Flow(diameter, diameter, Flow::bridge_extrusion_spacing(diameter), nozzle, true);
    }
    const Flow flow = this->flow(role);
    return flow.with_cross_section(float(config.bridge_flow.value * flow.mm3_per_mm()));
}

void LayerRegion::slices_to_fill_surfaces_clipped()
{
    constexpr size_t num_types = 10;
    std::array<ExPolygons, num_types> by_type;
    for (const Surface &surface : slices) {
        assert(size_t(surface.surface_type) < num_types);
        by_type[size_t(surface.surface_type)].push_back(surface.expolygon);
    }
    fill_surfaces.clear();
    for (size_t type = 0; type < num_types; ++type)
        if (!by_type[type].empty())
            surfaces_append(fill_surfaces.surfaces, intersection_ex(by_type[type], fill_expolygons), SurfaceType(type));
}

void LayerRegion::prepare_fill_surfaces()
{
    const PrintRegionConfig &config = m_region->config();
    const bool spiral_mode          = m_layer->object()->print()->config().spiral_mode.value;
    if (!spiral_mode && config.top_shell_layers.value == 0)
        for (Surface &surface : fill_surfaces.surfaces)
            if (surface.surface_type == SurfaceType::Top)
                surface.surface_type = SurfaceType::Internal;
    if (config.bottom_shell_layers.value == 0)
        for (Surface &surface : fill_surfaces.surfaces)
            if (surface.surface_type == SurfaceType::Bottom || surface.surface_type == SurfaceType::BottomBridge)
                surface.surface_type = SurfaceType::Internal;
    if (spiral_mode)
        return;
    if (std::abs(config.sparse_infill_density.value - 100.) < 0.0001)
        for (Surface &surface : fill_surfaces.surfaces)
            if (surface.surface_type == SurfaceType::Internal)
                surface.surface_type = SurfaceType::InternalSolid;
}

double LayerRegion::infill_area_threshold() const
{
    const auto spacing = double(trunc_to_coord(scale_(double(this->flow(frInternalSolidInfill).spacing()))));
    return spacing * spacing;
}

void LayerRegion::trim_surfaces(const Polygons &trimming_polygons)
{
    ExPolygons trimmed = intersection_ex(slices.surfaces, trimming_polygons);
    slices.clear();
    surfaces_append(slices.surfaces, std::move(trimmed), SurfaceType::Internal);
}

void LayerRegion::elephant_foot_compensation_step(float step, const Polygons &trimming_polygons)
{
    Polygons kept = intersection(slices.surfaces, trimming_polygons);
    const Polygons opened = opening(slices.surfaces, step, step);
    // Parts too narrow to survive the opening stay whole.
    polygons_append(kept, diff(slices.surfaces, opened));
    ExPolygons merged = union_ex(kept);
    slices.clear();
    surfaces_append(slices.surfaces, std::move(merged), SurfaceType::Internal);
}

void LayerRegion::simplify_path(ExtrusionPath *path)
{
    const PrintConfig &config = m_layer->object()->print()->config();
    const double resolution   = scale_(config.resolution.value);
    if (config.spiral_mode.value || !config.enable_arc_fitting.value)
        path->simplify(resolution);
    else
        path->simplify_by_fitting_arc(path->role() == ExtrusionRole::SparseInfill ? scale_(0.04) : resolution);
}

void LayerRegion::simplify_multi_path(ExtrusionMultiPath *multipath)
{
    for (ExtrusionPath &path : multipath->paths)
        this->simplify_path(&path);
}

void LayerRegion::simplify_loop(ExtrusionLoop *loop)
{
    for (ExtrusionPath &path : loop->paths)
        this->simplify_path(&path);
}

void LayerRegion::simplify_entity_collection(ExtrusionEntityCollection *entity_collection)
{
    for (ExtrusionEntity *entity : entity_collection->entities) {
        if (auto *collection = dynamic_cast<ExtrusionEntityCollection *>(entity))
            this->simplify_entity_collection(collection);
        else if (auto *path = dynamic_cast<ExtrusionPath *>(entity))
            this->simplify_path(path);
        else if (auto *multipath = dynamic_cast<ExtrusionMultiPath *>(entity))
            this->simplify_multi_path(multipath);
        else if (auto *loop = dynamic_cast<ExtrusionLoop *>(entity))
            this->simplify_loop(loop);
        else
            throw InvalidArgument("Invalid extrusion entity supplied to simplify_entity_collection()");
    }
}

} // namespace Kerfa

#include "core/fill/FillGroup.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/config/PrintConfig.hpp"
#include "core/fill/FillBase.hpp"
#include "core/fill/NarrowSolidSplit.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

namespace Kerfa {

bool SurfaceFillParams::operator<(const SurfaceFillParams &rhs) const
{
    // Bridges (angle 0 or more) first, the larger angle first.
    if (bridge_angle != rhs.bridge_angle)
        return bridge_angle > rhs.bridge_angle;
    auto cmp = [](const auto &a, const auto &b) -> int { return a < b ? -1 : (b < a ? 1 : 0); };
    const int steps[] = {
        cmp(extruder, rhs.extruder),
        cmp(int(pattern), int(rhs.pattern)),
        cmp(spacing, rhs.spacing),
        cmp(angle, rhs.angle),
        cmp(alternate_direction, rhs.alternate_direction),
        cmp(density, rhs.density),
        cmp(anchor_length, rhs.anchor_length),
        cmp(anchor_length_max, rhs.anchor_length_max),
        cmp(flow.width(), rhs.flow.width()),
        cmp(flow.height(), rhs.flow.height()),
        cmp(flow.nozzle_diameter(), rhs.flow.nozzle_diameter()),
        cmp(bridge, rhs.bridge),
        cmp(int(extrusion_role), int(rhs.extrusion_role)),
        cmp(sparse_infill_speed, rhs.sparse_infill_speed),
        cmp(top_surface_speed, rhs.top_surface_speed),
        cmp(solid_infill_speed, rhs.solid_infill_speed),
        cmp(lattice_angle_1, rhs.lattice_angle_1),
        cmp(lattice_angle_2, rhs.lattice_angle_2),
        cmp(symmetric_infill_y_axis, rhs.symmetric_infill_y_axis),
    };
    for (int s : steps)
        if (s != 0)
            return s < 0;
    return false;
}

namespace {

bool is_solid_kind(SurfaceType type)
{
    return type == SurfaceType::Top || type == SurfaceType::Bottom || type == SurfaceType::BottomBridge ||
           type == SurfaceType::InternalSolid || type == SurfaceType::InternalBridge;
}

float to_radians(double degrees)
{
    return float(degrees * M_PI / 180.);
}

} // namespace

bool surface_fill_params(const Layer &layer, size_t region_idx, const Surface &surface, SurfaceFillParams &params)
{
    const SurfaceType type = surface.surface_type;
    if (type == SurfaceType::InternalVoid)
        return false;

    const LayerRegion &layerm = *layer.get_region(region_idx);
    const PrintRegion &region = layerm.region();
    const PrintRegionConfig &config = region.config();
    const PrintObjectConfig &object_config = layer.object()->config();

    const bool solid = is_solid_kind(type);
    const FlowRole role = type == SurfaceType::Top ? frTopSurface : (solid ? frInternalSolidInfill : frSparseInfill);
    // On the first layer nothing is bridged: bridges print as bottom or solid infill.
    const bool is_bridge = layer.id() > 0 && (type == SurfaceType::BottomBridge || type == SurfaceType::InternalBridge);

    params = SurfaceFillParams();
    params.extruder = region.extruder(role);
    params.density = float(config.sparse_infill_density.value);
    params.lattice_angle_1 = float(config.lattice_angle_1.value);
    params.lattice_angle_2 = float(config.lattice_angle_2.value);
    if (config.sparse_infill_pattern.value == ipCrossZag)
        params.symmetric_infill_y_axis = config.symmetric_infill_y_axis.value;

    const InfillPattern top_pattern = config.top_surface_pattern.value;
    const InfillPattern bridge_pattern =
        (top_pattern == ipMonotonic || top_pattern == ipMonotonicLine) ? ipMonotonic : ipRectilinear;
    const float solid_angle = to_radians(config.solid_infill_direction.value);
    const bool solid_alternate = config.rotate_solid_infill_direction.value;

    if (solid) {
        params.angle = solid_angle;
        params.alternate_direction = solid_alternate;
        params.density = 100.f;
        switch (type) {
        case SurfaceType::Top:
            params.pattern = top_pattern;
            params.extrusion_role = ExtrusionRole::TopSurface;
            break;
        case SurfaceType::Bottom:
            params.pattern = config.bottom_surface_pattern.value;
            params.extrusion_role = ExtrusionRole::BottomSurface;
            break;
        case SurfaceType::BottomBridge:
            params.pattern = is_bridge ? bridge_pattern : config.bottom_surface_pattern.value;
            params.extrusion_role = is_bridge ? ExtrusionRole::Bridge : ExtrusionRole::BottomSurface;
            break;
        case SurfaceType::InternalSolid:
            params.pattern = config.internal_solid_infill_pattern.value;
            params.extrusion_role = ExtrusionRole::InternalSolidInfill;
            break;
        default: // internal bridge
            params.pattern = bridge_pattern;
            params.extrusion_role = is_bridge ? ExtrusionRole::InternalBridge : ExtrusionRole::InternalSolidInfill;
            break;
        }
    } else {
        if (params.density <= 0.f)
            return false;
        params.pattern = config.sparse_infill_pattern.value;
        params.extrusion_role = ExtrusionRole::SparseInfill;
        params.angle = to_radians(config.infill_direction.value);
        params.alternate_direction =
            params.pattern == ipRectilinear || params.pattern == ipLine || params.pattern == ipCrossZag;
    }

    params.bridge_angle = float(surface.bridge_angle);
    params.bridge = is_bridge || Fill::use_bridge_flow(params.pattern);

    if (is_bridge) {
        const bool thick = type == SurfaceType::BottomBridge ? object_config.thick_bridges.value
                                                             : object_config.thick_internal_bridges.value;
        params.flow = layerm.bridging_flow(role, thick);
    } else {
        params.flow = layerm.flow(role, surface.thickness == -1 ? layer.height : surface.thickness);
    }

    if (!params.bridge) {
        if (params.extrusion_role == ExtrusionRole::TopSurface)
            params.top_surface_speed = float(config.top_surface_speed.value);
        else if (params.extrusion_role == ExtrusionRole::InternalSolidInfill)
            params.solid_infill_speed = float(config.internal_solid_infill_speed.value);
        else if (params.extrusion_role == ExtrusionRole::SparseInfill)
            params.sparse_infill_speed = float(config.sparse_infill_speed.value);
    }

    if (solid || is_bridge) {
        params.spacing = params.flow.spacing();
        params.anchor_length = params.anchor_length_max = 1000.f;
    } else {
        // The sparse spacing does not follow the surface thickness, so that
        // combined infill keeps the line layout of the thin layers.
        params.spacing =
            region.flow(*layer.object(), frSparseInfill, object_config.layer_height.value, false).spacing();
        const double a = config.infill_anchor.get_abs_value(params.spacing);
        const double m = config.infill_anchor_max.get_abs_value(params.spacing);
        params.anchor_length_max = float(m);
        params.anchor_length = float(std::min(a, m));
    }
    return true;
}

SurfaceFills group_fills(const Layer &layer)
{
    SurfaceFills fills;

    // Set entries never move, so the per-surface pointers stay valid.
    std::set<SurfaceFillParams> records;
    std::vector<std::vector<const SurfaceFillParams *>> entry_of(layer.region_count());
    for (size_t i = 0; i < layer.region_count(); ++i) {
        const LayerRegion &layerm = *layer.get_region(i);
        entry_of[i].assign(layerm.fill_surfaces.size(), nullptr);
        for (size_t j = 0; j < layerm.fill_surfaces.size(); ++j) {
            SurfaceFillParams params;
            if (surface_fill_params(layer, i, layerm.fill_surfaces.surfaces[j], params))
                entry_of[i][j] = &*records.insert(params).first;
        }
    }

    fills.reserve(records.size());
    for (const SurfaceFillParams &params : records) {
        params.idx = fills.size();
        fills.emplace_back(params);
    }

    for (size_t i = 0; i < layer.region_count(); ++i) {
        const LayerRegion &layerm = *layer.get_region(i);
        for (size_t j = 0; j < layerm.fill_surfaces.size(); ++j) {
            const SurfaceFillParams *entry = entry_of[i][j];
            if (entry == nullptr)
                continue;
            const Surface &surface = layerm.fill_surfaces.surfaces[j];
            SurfaceFill &fill = fills[entry->idx];
            if (fill.region_id == SurfaceFill::NO_REGION) {
                fill.region_id = i;
                fill.surface = surface;
                fill.expolygons.push_back(surface.expolygon);
                fill.region_id_group.push_back(i);
                fill.no_overlap_expolygons = layerm.fill_no_overlap_expolygons;
            } else {
                fill.expolygons.push_back(surface.expolygon);
                if (std::find(fill.region_id_group.begin(), fill.region_id_group.end(), i) ==
                    fill.region_id_group.end()) {
                    fill.region_id_group.push_back(i);
                    fill.no_overlap_expolygons =
                        union_ex(fill.no_overlap_expolygons, layerm.fill_no_overlap_expolygons, false);
                }
            }
        }
    }

    // Disjoint groups: each group loses what the groups before it cover.
    {
        Polygons covered;
        for (size_t k = 0; k < fills.size(); ++k) {
            SurfaceFill &fill = fills[k];
            if (fill.expolygons.empty())
                continue;
            if (fill.expolygons.size() > 1 || !covered.empty()) {
                Polygons polys = to_polygons(std::move(fill.expolygons));
                fill.expolygons = covered.empty() ? offset_ex(polys, 10.f, ClipperLib::jtMiter, 3.)
                                                  : diff_ex(polys, covered, ApplySafetyOffset::On);
                covered.insert(covered.end(), polys.begin(), polys.end());
            } else if (k + 1 < fills.size()) {
                const Polygons polys = to_polygons(fill.expolygons);
                covered.insert(covered.end(), polys.begin(), polys.end());
            }
        }
    }

    if (layer.object()->config().detect_narrow_internal_solid_infill.value) {
        const size_t count = fills.size();
        for (size_t k = 0; k < count; ++k) {
            if (fills[k].surface.surface_type != SurfaceType::InternalSolid)
                continue;
            ExPolygons normal, narrow;
            split_solid_surface(layer.id(), fills[k], normal, narrow);
            if (narrow.empty())
                continue;
            if (normal.empty()) {
                fills[k].params.pattern = ipConcentricInternal;
                continue;
            }
            SurfaceFillParams params = fills[k].params;
            params.pattern = ipConcentricInternal;
            SurfaceFill narrow_fill(params);
            narrow_fill.region_id = fills[k].region_id;
            narrow_fill.surface = Surface(SurfaceType::InternalSolid, ExPolygon());
            narrow_fill.surface.thickness = fills[k].surface.thickness;
            narrow_fill.region_id_group = fills[k].region_id_group;
            narrow_fill.no_overlap_expolygons = fills[k].no_overlap_expolygons;
            narrow_fill.expolygons = std::move(narrow);
            fills[k].expolygons = std::move(normal);
            // May reallocate: fills[k] is not used after this.
            fills.push_back(std::move(narrow_fill));
        }
    }
    return fills;
}

} // namespace Kerfa

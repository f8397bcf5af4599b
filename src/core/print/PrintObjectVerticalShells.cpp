// Vertical shells: where a top or bottom surface lies within the shell depth
// above or below a layer, the layer's sparse and void fill under it becomes
// internal solid, so that sloped and stepped walls keep a solid skin of the
// configured thickness. Only regions at "ensure_all" take part.
//
// Each layer's grown tops, bottoms and infill areas are gathered once into a
// cache (a parallel loop writing only its own entry); the shell loop then
// reads the cache and the merged slices of other layers and rewrites only the
// fill surfaces of its own layer, so the result does not depend on the order
// of iterations or on the thread count.

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/utils/Log.hpp"
#include "core/utils/Parallel.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <limits>
#include <vector>

namespace Kerfa {

namespace {

struct DiscoverVerticalShellsCacheEntry
{
    Polygons top_polygons;    // tops of the layer, grown
    Polygons bottom_polygons; // bottoms and bottom bridges of the layer, grown
    Polygons infill_polygons; // infill area of the layer
};

coord_t scaled_width(const Flow &flow)
{
    return coord_t(double(flow.width()) / SCALING_FACTOR);
}

coord_t scaled_spacing(const Flow &flow)
{
    return coord_t(double(flow.spacing()) / SCALING_FACTOR);
}

Polygons to_polygons(const SurfacesPtr &surfaces)
{
    Polygons out;
    for (const Surface *surface : surfaces)
        polygons_append(out, surface->expolygon);
    return out;
}

// The small growth of a layer's tops and bottoms in the cache.
float cache_growth(const LayerRegion &layerm)
{
    return float(scaled_spacing(layerm.flow(frInternalSolidInfill))) * 0.05f;
}

// Tops and bottoms of every region and the infill area of the layer, with
// the area inside a common set of walls as thick as the thickest region's, so
// that the regions of one object share one shell.
void cache_all_regions(const Layer &layer, DiscoverVerticalShellsCacheEntry &entry)
{
    float perimeter_offset = 0.f;
    float min_spacing      = std::numeric_limits<float>::max();
    for (const LayerRegion *layerm : layer.regions()) {
        const float grow = cache_growth(*layerm);
        polygons_append(entry.top_polygons, offset(layerm->slices.filter_by_type(SurfaceType::Top), grow));
        polygons_append(entry.bottom_polygons,
                        offset(layerm->slices.filter_by_types({ SurfaceType::Bottom, SurfaceType::BottomBridge }), grow));
        int extra = 0;
        for (const Surface &surface : layerm->slices)
            extra = std::max(extra, int(surface.extra_perimeters));
        const int walls = layerm->region().config().wall_loops.value + extra;
        if (walls > 0) {
            const Flow outer = layerm->flow(frOuterWall);
            const Flow inner = layerm->flow(frInnerWall);
            const float candidate = 0.5f * float(scaled_width(outer) + scaled_spacing(outer)) +
                                    (float(walls) - 1.f) * float(scaled_spacing(inner));
            perimeter_offset = std::max(perimeter_offset, candidate);
            min_spacing      = std::min(min_spacing, float(std::min(scaled_spacing(outer), scaled_spacing(inner))));
        }
        polygons_append(entry.infill_polygons, to_polygons(layerm->fill_expolygons));
    }
    entry.top_polygons    = union_(entry.top_polygons);
    entry.bottom_polygons = union_(entry.bottom_polygons);
    if (perimeter_offset > 0.f)
        polygons_append(entry.infill_polygons,
                        offset2(layer.sliced_polygons, 0.3f * min_spacing, -0.3f * min_spacing - perimeter_offset));
    entry.infill_polygons = union_(entry.infill_polygons);
}

// Tops and bottoms of one region; the infill area of all regions, gathered
// once for the first region that asks.
void cache_one_region(const Layer &layer, size_t region_id, DiscoverVerticalShellsCacheEntry &entry)
{
    const LayerRegion &layerm = *layer.get_region(region_id);
    const float grow          = cache_growth(layerm);
    entry.top_polygons        = offset(layerm.slices.filter_by_type(SurfaceType::Top), grow);
    entry.bottom_polygons     = offset(layerm.slices.filter_by_types({ SurfaceType::Bottom, SurfaceType::BottomBridge }), grow);
    if (entry.infill_polygons.empty())
        for (const LayerRegion *other : layer.regions())
            polygons_append(entry.infill_polygons, to_polygons(other->fill_expolygons));
}

double bottom_z(const Layer &layer)
{
    return layer.print_z - layer.height;
}

// Gathers the shell of region `region_id` on layer `idx` from the cache and
// rewrites that layer region's fill surfaces.
void ensure_wall_thickness(const std::vector<Layer *> &layers, size_t num_layers,
                           const std::vector<DiscoverVerticalShellsCacheEntry> &cache, size_t region_id, size_t idx)
{
    const Layer &layer           = *layers[idx];
    LayerRegion &layerm          = *layers[idx]->get_region(region_id);
    const PrintRegionConfig &cfg = layerm.region().config();
    const float spacing          = float(scaled_spacing(layerm.flow(frInternalSolidInfill))) * 1.05f;

    Polygons shell;
    Polygons holes = cache[idx].infill_polygons;

    // Only the area that is infill on every projected layer may stay sparse.
    auto narrow_holes = [&holes](const Polygons &infill) {
        if (holes.empty())
            return;
        if (infill.empty())
            holes.clear();
        else
            holes = intersection(holes, infill);
    };
    auto accumulate = [&shell](const Polygons &area) {
        if (shell.empty())
            shell = area;
        else if (!area.empty()) {
            polygons_append(shell, area);
            shell = union_(shell);
        }
    };
    // No layer within the shell depth: the layer's own tops or bottoms, grown
    // by a wall line, where the next layer still stands.
    auto anchor = [&](const Polygons &area, size_t neighbour) {
        const Polygons grown = offset(area, float(scaled_spacing(layerm.flow(frOuterWall))));
        accumulate(intersection(grown, to_polygons(layers[neighbour]->sliced_polygons)));
    };

    const int top_layers = cfg.top_shell_layers.value;
    if (top_layers > 0 && idx + 1 < num_layers) {
        bool projected_any = false;
        for (size_t j = idx + 1; j < num_layers; ++j) {
            const bool projected = int(j) < int(idx) + top_layers ||
                                   layers[j]->print_z - layer.print_z < cfg.top_shell_thickness.value - 0.0001;
            if (!projected) {
                if (!projected_any)
                    anchor(cache[idx].top_polygons, j);
                break;
            }
            projected_any = true;
            narrow_holes(cache[j].infill_polygons);
            accumulate(cache[j].top_polygons);
        }
    }
    const int bottom_layers = cfg.bottom_shell_layers.value;
    if (bottom_layers > 0 && idx >= 1) {
        bool projected_any = false;
        for (int j = int(idx) - 1; j >= 0; --j) {
            const bool projected = j > int(idx) - bottom_layers ||
                                   bottom_z(layer) - bottom_z(*layers[size_t(j)]) < cfg.bottom_shell_thickness.value - 0.0001;
            if (!projected) {
                if (!projected_any)
                    anchor(cache[idx].bottom_polygons, size_t(j));
                break;
            }
            projected_any = true;
            narrow_holes(cache[size_t(j)].infill_polygons);
            accumulate(cache[size_t(j)].bottom_polygons);
        }
    }

    const Polygons internal = to_polygons(
        layerm.fill_surfaces.filter_by_types({ SurfaceType::Internal, SurfaceType::InternalVoid, SurfaceType::InternalSolid }));
    shell = intersection(shell, internal, ApplySafetyOffset::On);
    // What is not infill on some projected layer lies under or over a wall.
    polygons_append(shell, diff(internal, holes));
    if (shell.empty())
        return;

    polygons_append(shell, to_polygons(layerm.fill_surfaces.filter_by_type(SurfaceType::InternalSolid)));
    // Strips thinner than a solid line go; the rest grows a little into the
    // sparse infill so that it anchors.
    ExPolygons shell_ex = union_ex(shell);
    shell_ex = offset2_ex(shell_ex, -0.325f * spacing, 0.325f * spacing + 0.6f * spacing, ClipperLib::jtSquare, 3.);
    shell_ex = offset_ex(shell_ex, -(0.6f * spacing - 0.2f * spacing), ClipperLib::jtSquare, 3.);

    Polygons common;
    if (idx > 0 && idx + 1 < layers.size())
        common = intersection(to_polygons(layers[idx - 1]->sliced_polygons), to_polygons(layers[idx + 1]->sliced_polygons));
    const Polygons closed = closing(internal, float(0.0001 / SCALING_FACTOR), float(0.0001 / SCALING_FACTOR));

    // A small patch that does not take a whole piece of the infill area away
    // is not worth a solid island of its own.
    const double small_limit  = double(spacing * float(coord_t(1.5 / SCALING_FACTOR)));
    const double medium_limit = double(spacing * float(coord_t(8. / SCALING_FACTOR)));
    auto small_patch = [&](const ExPolygon &patch) {
        const double area = patch.area();
        bool candidate    = area < small_limit;
        if (!candidate && area < medium_limit)
            candidate = diff(to_polygons(patch), common).empty();
        if (!candidate)
            return false;
        const Polygons rest = diff(closed, offset(to_polygons(patch), spacing));
        return rest.size() >= closed.size();
    };
    shell_ex.erase(std::remove_if(shell_ex.begin(), shell_ex.end(), small_patch), shell_ex.end());
    if (shell_ex.empty())
        return;

    ExPolygons new_solid    = intersection_ex(internal, shell_ex);
    ExPolygons new_internal = diff_ex(layerm.fill_surfaces.filter_by_type(SurfaceType::Internal), shell_ex);
    ExPolygons new_void     = diff_ex(layerm.fill_surfaces.filter_by_type(SurfaceType::InternalVoid), shell_ex);
    layerm.fill_surfaces.keep_types({ SurfaceType::Top, SurfaceType::Bottom, SurfaceType::BottomBridge });
    surfaces_append(layerm.fill_surfaces.surfaces, std::move(new_internal), SurfaceType::Internal);
    surfaces_append(layerm.fill_surfaces.surfaces, std::move(new_void), SurfaceType::InternalVoid);
    surfaces_append(layerm.fill_surfaces.surfaces, std::move(new_solid), SurfaceType::InternalSolid);
}

} // namespace

void PrintObject::discover_vertical_shells()
{
    BOOST_LOG_TRIVIAL(info) << "Discovering vertical shells..." << log_memory_info();

    size_t num_layers = m_layers.size();
    if (m_print->config().spiral_mode.value && !m_all_regions.empty())
        num_layers = std::min(num_layers, size_t(std::max(0, m_all_regions.front()->config().bottom_shell_layers.value)));
    std::vector<DiscoverVerticalShellsCacheEntry> cache(num_layers);
    const ParallelOptions cache_grain = ParallelOptions().with_grain(std::max<size_t>(num_layers / 16, 1));
    auto wanted = [](const PrintRegion *region) { return region->config().ensure_vertical_shell_thickness.value == evstAll; };

    // Several regions without interface shells print as one body: one shell
    // for all of them.
    const bool all_regions = m_all_regions.size() > 1 && !m_config.interface_shells.value;
    if (all_regions) {
        if (std::none_of(m_all_regions.begin(), m_all_regions.end(), wanted))
            return;
        BOOST_LOG_TRIVIAL(debug) << "Discovering vertical shells in parallel - start : cache top / bottom";
        parallel_for(
            size_t(0), num_layers,
            [&](size_t idx) {
                m_print->throw_if_canceled();
                cache_all_regions(*m_layers[idx], cache[idx]);
            },
            cache_grain);
        m_print->throw_if_canceled();
        BOOST_LOG_TRIVIAL(debug) << "Discovering vertical shells in parallel - end : cache top / bottom";
    }

    for (size_t region_id = 0; region_id < m_all_regions.size(); ++region_id) {
        if (!wanted(m_all_regions[region_id]))
            continue;
        if (!all_regions) {
            BOOST_LOG_TRIVIAL(debug) << "Discovering vertical shells for region " << region_id
                                     << " in parallel - start : cache top / bottom";
            parallel_for(
                size_t(0), num_layers,
                [&](size_t idx) {
                    m_print->throw_if_canceled();
                    cache_one_region(*m_layers[idx], region_id, cache[idx]);
                },
                cache_grain);
            m_print->throw_if_canceled();
            BOOST_LOG_TRIVIAL(debug) << "Discovering vertical shells for region " << region_id
                                     << " in parallel - end : cache top / bottom";
        }

        BOOST_LOG_TRIVIAL(debug) << "Discovering vertical shells for region " << region_id
                                 << " in parallel - start : ensure vertical wall thickness";
        parallel_for(
            size_t(0), num_layers,
            [&](size_t idx) {
                m_print->throw_if_canceled();
                ensure_wall_thickness(m_layers, num_layers, cache, region_id, idx);
            },
            ParallelOptions().with_grain(1));
        m_print->throw_if_canceled();
        BOOST_LOG_TRIVIAL(debug) << "Discovering vertical shells for region " << region_id << " in parallel - end";
    }
}

} // namespace Kerfa

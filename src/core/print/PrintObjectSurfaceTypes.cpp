// Surface type detection: every region's slices of every layer are split into
// top, bottom, bottom-bridge and internal surfaces by comparing them with the
// layers directly above and below; then the spiral-vase rules, the optional
// second bottom-bridge layer, and fill surfaces rebuilt from the typed slices.
//
// Each pass is its own parallel loop over layers. An iteration writes only its
// own layer; where it has to read a neighbour that the same pass rewrites, the
// pass reads a copy made before the loop (interface shells: a side buffer;
// extra bridge layer: the bridges gathered first), so results do not depend
// on the order of iterations or on the thread count.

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
#include <functional>
#include <utility>

namespace Kerfa {

namespace {

// The area above a bottom bridge that becomes a second bridge layer. Only this
// stage ever sees the mark; it is committed to BottomBridge before it ends.
constexpr SurfaceType ExtraBottomBridge = SurfaceType::Reserved;

coord_t scaled_width(const Flow &flow)
{
    return coord_t(double(flow.width()) / SCALING_FACTOR);
}

ExPolygons expolygons_of(const Surfaces &surfaces)
{
    ExPolygons out;
    out.reserve(surfaces.size());
    for (const Surface &surface : surfaces)
        out.push_back(surface.expolygon);
    return out;
}

Surfaces retyped_copy(const Surfaces &surfaces, SurfaceType type)
{
    Surfaces out = surfaces;
    for (Surface &surface : out)
        surface.surface_type = type;
    return out;
}

// A bottom over nothing is a plain bottom when the support reaches it without
// a gap, else a bridge.
SurfaceType unsupported_bottom_type(const PrintObjectConfig &config)
{
    const SupportType type = config.support_type.value;
    bool supported = false;
    if ((config.enable_support.value || config.enforce_support_layers.value >= 1) && config.support_top_z_distance.value == 0.)
        supported = type == stNormalAuto || type == stTreeAuto;
    if (type == stTreeAuto)
        supported = supported && config.support_interface_top_layers.value >= 1 && config.max_bridge_length.value == 0. &&
                    !config.support_critical_regions_only.value;
    if (type == stNormalAuto && config.bridge_no_support.value)
        supported = false;
    return supported ? SurfaceType::Bottom : SurfaceType::BottomBridge;
}

void parallel_layers(const Print *print, size_t count, const std::function<void(size_t)> &body, bool check_cancel = true)
{
    parallel_for(size_t(0), count,
                 [&](size_t idx) {
                     if (check_cancel)
                         print->throw_if_canceled();
                     body(idx);
                 },
                 ParallelOptions().with_grain(1));
}

} // namespace

void PrintObject::detect_surfaces_type()
{
    BOOST_LOG_TRIVIAL(info) << "Detecting solid surfaces..." << log_memory_info();

    const bool spiral = m_print->config().spiral_mode.value;
    // Comparing a region with the same region of its neighbours makes no sense
    // for a vase printed as one wall.
    const bool shells = !spiral && m_config.interface_shells.value;

    if (m_all_regions.empty()) {
        m_slices_typed = true;
        return;
    }
    const size_t layer_count = m_layers.size();
    // In vase mode only the bottom layers are typed.
    size_t num_typed = layer_count;
    if (spiral)
        num_typed = std::min(layer_count, size_t(std::max(0, m_all_regions.front()->config().bottom_shell_layers.value)));

    const SurfaceType unsupported = unsupported_bottom_type(m_config);
    const EnableExtraBridgeLayer extra_bridge = m_config.enable_extra_bridge_layer.value;

    for (size_t region_id = 0; region_id < m_all_regions.size(); ++region_id) {
        BOOST_LOG_TRIVIAL(debug) << "Detecting solid surfaces for region " << region_id << " in parallel - start";

        std::vector<Surfaces> side_buffer;
        if (shells)
            side_buffer.assign(num_typed, Surfaces());

        // In vase mode the last typed layer becomes wholly top below.
        const size_t typing_end = spiral ? (num_typed > 1 ? num_typed - 1 : num_typed) : layer_count;
        parallel_layers(m_print, typing_end, [&](size_t idx) {
            const Layer *upper = idx + 1 < layer_count ? m_layers[idx + 1] : nullptr;
            const Layer *lower = idx > 0 ? m_layers[idx - 1] : nullptr;
            LayerRegion *layerm = m_layers[idx]->get_region(region_id);

            // A tenth of the outer wall: features narrower than twice that are
            // not worth a top or bottom of their own.
            const float d = float(scaled_width(layerm->flow(frOuterWall))) / 10.f;
            auto open = [d](const ExPolygons &area) { return offset2_ex(area, -d, d); };

            ExPolygons area = expolygons_of(layerm->slices.surfaces);
            if (layerm->region().config().counterbore_hole_bridging.value == chbSacrificialLayer) {
                ExPolygons both = area;
                for (const Surface &surface : layerm->fill_surfaces.surfaces)
                    both.push_back(surface.expolygon);
                area = union_ex(both);
            }

            Surfaces top;
            if (upper == nullptr)
                top = retyped_copy(layerm->slices.surfaces, SurfaceType::Top);
            else if (shells)
                surfaces_append(top, open(diff_ex(area, to_polygons(upper->get_region(region_id)->slices.surfaces), ApplySafetyOffset::On)),
                                SurfaceType::Top);
            else
                surfaces_append(top, open(diff_ex(area, upper->sliced_polygons, ApplySafetyOffset::On)), SurfaceType::Top);

            Surfaces bottom;
            if (lower == nullptr) {
                // The first layer lies on the bed or raft: never a bridge.
                bottom = retyped_copy(layerm->slices.surfaces, SurfaceType::Bottom);
            } else {
                surfaces_append(bottom, open(diff_ex(area, lower->sliced_polygons, ApplySafetyOffset::On)), unsupported);
                // What another region carries from below is a plain bottom.
                if (shells)
                    surfaces_append(bottom,
                                    open(diff_ex(intersection(area, lower->sliced_polygons),
                                                 to_polygons(lower->get_region(region_id)->slices.surfaces), ApplySafetyOffset::On)),
                                    SurfaceType::Bottom);
            }

            // Both top and bottom (a one-layer feature): bottom wins.
            if (!top.empty() && !bottom.empty()) {
                const Polygons top_polygons = to_polygons(top);
                top.clear();
                surfaces_append(top, diff_ex(top_polygons, to_polygons(bottom)), SurfaceType::Top);
            }

            Surfaces *out;
            ExPolygons internal_source;
            if (shells) {
                out             = &side_buffer[idx];
                internal_source = std::move(area);
            } else {
                Surfaces old    = std::move(layerm->slices.surfaces);
                layerm->slices.surfaces.clear();
                internal_source = expolygons_of(old);
                out             = &layerm->slices.surfaces;
            }
            Polygons solid = to_polygons(top);
            polygons_append(solid, to_polygons(bottom));
            out->reserve(internal_source.size() + top.size() + bottom.size());
            surfaces_append(*out, diff_ex(internal_source, solid), SurfaceType::Internal);
            surfaces_append(*out, std::move(top));
            surfaces_append(*out, std::move(bottom));
        });
        m_print->throw_if_canceled();

        if (shells)
            for (size_t idx = 0; idx < num_typed; ++idx)
                m_layers[idx]->get_region(region_id)->slices.surfaces = std::move(side_buffer[idx]);

        if (spiral) {
            if (num_typed > 1)
                for (Surface &surface : m_layers[num_typed - 1]->get_region(region_id)->slices.surfaces)
                    surface.surface_type = SurfaceType::Top;
            for (size_t idx = num_typed; idx < layer_count; ++idx)
                for (Surface &surface : m_layers[idx]->get_region(region_id)->slices.surfaces)
                    surface.surface_type = SurfaceType::Internal;
        }

        if ((extra_bridge == eblExternalBridgeOnly || extra_bridge == eblApplyToAll) && layer_count > 1) {
            // The bridges are gathered before any layer is rewritten, so every
            // bridge of the typing pass gets at most one layer on top of it.
            std::vector<Polygons> bridges(layer_count - 1);
            parallel_layers(m_print, layer_count - 1, [&](size_t idx) {
                for (const Surface &surface : m_layers[idx]->get_region(region_id)->slices.surfaces)
                    if (surface.surface_type == SurfaceType::BottomBridge)
                        polygons_append(bridges[idx], to_polygons(surface.expolygon));
            });
            parallel_layers(m_print, layer_count - 1, [&](size_t idx) {
                const Polygons &bridge = bridges[idx];
                if (bridge.empty())
                    return;
                const LayerRegion *layerm = m_layers[idx]->get_region(region_id);
                LayerRegion *above        = m_layers[idx + 1]->get_region(region_id);
                const int walls = std::max(layerm->region().config().wall_loops.value, 1);
                const auto wall_thickness = float(int64_t(scaled_width(layerm->flow(frOuterWall))) +
                                                  int64_t(scaled_width(layerm->flow(frInnerWall))) * (walls - 1));
                Surfaces rewritten;
                rewritten.reserve(above->slices.surfaces.size());
                for (Surface &surface : above->slices.surfaces) {
                    if (surface.surface_type != SurfaceType::Internal) {
                        rewritten.push_back(std::move(surface));
                        continue;
                    }
                    const Polygons polygons = to_polygons(surface.expolygon);
                    // Only the part over the bridge at least two walls wide.
                    ExPolygons over = intersection_ex(polygons, bridge, ApplySafetyOffset::On);
                    over            = offset_ex(offset_ex(over, -wall_thickness), wall_thickness);
                    const ExPolygons rest = diff_ex(polygons, over, ApplySafetyOffset::On);
                    // Both grown by a hair so that they overlap.
                    surfaces_append(rewritten, offset_ex(rest, 10.f), SurfaceType::Internal);
                    surfaces_append(rewritten, offset_ex(over, 10.f), ExtraBottomBridge);
                }
                above->slices.surfaces = std::move(rewritten);
            });
            for (size_t k = 0; k < m_all_regions.size(); ++k)
                parallel_layers(
                    m_print, layer_count,
                    [&](size_t idx) {
                        for (Surface &surface : m_layers[idx]->get_region(k)->slices.surfaces)
                            if (surface.surface_type == ExtraBottomBridge)
                                surface.surface_type = SurfaceType::BottomBridge;
                    },
                    false);
        }

        BOOST_LOG_TRIVIAL(debug) << "Detecting solid surfaces for region " << region_id << " - clipping in parallel - start";
        parallel_layers(m_print, layer_count,
                       [&](size_t idx) { m_layers[idx]->get_region(region_id)->slices_to_fill_surfaces_clipped(); });
        m_print->throw_if_canceled();
        BOOST_LOG_TRIVIAL(debug) << "Detecting solid surfaces for region " << region_id << " - clipping in parallel - end";
    }

    m_slices_typed = true;
}

} // namespace Kerfa

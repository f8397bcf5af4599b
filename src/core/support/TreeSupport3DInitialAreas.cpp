// The tip stage of one object: the values shared by its tips, the roofs and
// tips of every overhang layer, and the raft contact around them.

#include "core/support/TreeSupport3DTips.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/PrintObject.hpp"
#include "core/support/SupportParameters.hpp"
#include "core/support/TreeModelVolumes.hpp"
#include "core/support/TreeSupport3DSafeOffset.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

namespace Kerfa::TreeSupport3D {

namespace {

coord_t scaled_mm(double v) { return coord_t(v / SCALING_FACTOR); }

void call(const std::function<void()> &throw_on_cancel)
{
    if (throw_on_cancel)
        throw_on_cancel();
}

} // namespace

TipPlacementValues tip_placement_values(const TreeSupportSettings &config,
                                        const TreeSupportMeshGroupSettings &mesh_group_settings,
                                        const SupportParameters &support_params)
{
    TipPlacementValues v;
    const coord_t r = config.min_radius;
    const coord_t w = config.support_line_width;
    v.use_min_xy_dist = config.xy_distance > config.xy_min_distance;
    v.roof_layers     = size_t(std::max<int64_t>(0, mesh_group_settings.support_roof_layers));
    v.roof_enabled    = v.roof_layers != 0;
    v.tip_outset      = std::max<coord_t>(0, r - w / 2) + (v.use_min_xy_dist ? w / 2 : 0);
    if (r < w)
        v.tip_chord_half_length = r / 2;
    else {
        const double rr = double(r) * SCALING_FACTOR;
        const double ww = double(w) * SCALING_FACTOR;
        v.tip_chord_half_length = coord_t(std::sqrt(rr * rr - (rr - ww / 2.) * (rr - ww / 2.)) / SCALING_FACTOR);
    }
    // A top rate of 0 would mean tips infinitely far apart; one tip per line width is the densest sensible.
    const double top_rate = mesh_group_settings.top_rate > 0 ? mesh_group_settings.top_rate : 100.;
    v.tip_spacing = coord_t(double(w) * 100. / top_rate + double(std::max<coord_t>(0, w - 2 * r)));
    v.tips_to_roof = v.roof_layers > 0 &&
                     (support_params.interface_soluble ||
                      std::numbers::pi * double(r) * double(r) > mesh_group_settings.minimum_roof_area);
    return v;
}

void generate_initial_areas_for_layer(const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                                      size_t layer_idx, const Polygons &overhang,
                                      const TreeSupportMeshGroupSettings &mesh_group_settings,
                                      const TipPlacementValues &values, RichInterfacePlacer &interface_placer,
                                      const std::function<void()> &throw_on_cancel)
{
    const int32_t L = int32_t(layer_idx);
    const coord_t r = config.get_radius(0, 0);
    const coord_t w = config.support_line_width;
    const Polygons &raw = config.rests_on_model
        ? volumes.getCollision(r, L, values.use_min_xy_dist)
        : volumes.getAvoidance(r, L, AvoidanceType::Fast, false, values.use_min_xy_dist);
    const Polygons forbidden = offset(union_ex(raw), float(scaled_mm(0.005)), ClipperLib::jtMiter, 1.2);

    // The part ordinary tips can carry.
    Polygons regular = safe_offset_inc(overhang, 0, forbidden, coord_t(1.75 * double(config.min_radius)) + config.xy_min_distance,
                                       0, 1);
    // The part near walls that the regular part misses: pushed outwards step by
    // step, around the model, until tips can stand under it.
    Polygons remaining = intersection(
        diff(overhang, offset(union_ex(regular), float(w / 2), ClipperLib::jtMiter, 1.2)), forbidden);
    coord_t outset = 0;
    const coord_t eighth = w / 8;
    while (!remaining.empty() && outset + eighth < values.tip_outset) {
        coord_t step = outset + 2 * w > config.min_radius ? eighth : values.tip_chord_half_length;
        step = std::min(step, values.tip_outset - outset);
        // A zero step would never reach the outset.
        if (step <= 0)
            break;
        outset += step;
        const Polygons &collision = volumes.getCollision(0, L, true);
        const coord_t safe_step = w + config.xy_min_distance;
        remaining = diff(remaining, safe_offset_inc(regular, coord_t(1.5 * double(outset)), collision, safe_step, 0, 1));
        regular = union_(regular, diff(safe_offset_inc(remaining, outset, collision, safe_step, 0, 1), forbidden));
    }
    call(throw_on_cancel);

    if (values.roof_enabled) {
        const Polygons roof_part =
            safe_offset_inc(overhang, 0, forbidden, 2 * config.min_radius + config.xy_min_distance, 0, 1);
        regular = diff(regular, roof_part, ApplySafetyOffset::On);
        for (ExPolygon &region : union_ex(roof_part)) {
            sample_overhang_area(to_polygons(std::move(region)), true, layer_idx, values.roof_layers, values.tip_spacing,
                                 mesh_group_settings, interface_placer);
            call(throw_on_cancel);
        }
    }
    for (ExPolygon &region : union_ex(regular)) {
        sample_overhang_area(to_polygons(std::move(region)), false, layer_idx, values.roof_layers, values.tip_spacing,
                             mesh_group_settings, interface_placer);
        call(throw_on_cancel);
    }
}

void generate_initial_areas(const PrintObject &print_object, const TreeModelVolumes &volumes,
                            const TreeSupportSettings &config, const std::vector<Polygons> &overhangs,
                            std::vector<SupportElements> &move_bounds, InterfacePlacer &interface_placer,
                            const std::function<void()> &throw_on_cancel)
{
    const TreeSupportMeshGroupSettings mesh_group_settings(print_object);
    const TipPlacementValues values = tip_placement_values(config, mesh_group_settings, interface_placer.support_params);

    // Tips lie this many layers below the overhang they carry.
    const int64_t d = int64_t(config.z_distance_top_layers) + 1;
    const int32_t raft_contact = generate_raft_contact(print_object, config, interface_placer);

    const int64_t r = int64_t(config.raft_z.size());
    const int64_t first = std::max<int64_t>(r - d, 1);
    const int64_t end = std::max<int64_t>(r - d + int64_t(print_object.layer_count()), 0);
    std::vector<std::pair<size_t, const Polygons *>> overhang_layers;
    for (int64_t i = first; i < end; ++i)
        if (size_t(i + d) < overhangs.size() && !overhangs[size_t(i + d)].empty())
            overhang_layers.emplace_back(size_t(i), &overhangs[size_t(i + d)]);

    RichInterfacePlacer rich(interface_placer, volumes, values.tips_to_roof, size_t(std::max<int64_t>(end, 0)),
                             move_bounds);
    // Each overhang layer records its roofs and tips; they are committed in
    // layer order below, so the result does not depend on the thread count.
    std::vector<std::unique_ptr<RichInterfacePlacer>> recorded(overhang_layers.size());
    try {
        parallel_for(
            size_t(0), overhang_layers.size(),
            [&](size_t j) {
                recorded[j] = rich.deferred();
                generate_initial_areas_for_layer(volumes, config, overhang_layers[j].first, *overhang_layers[j].second,
                                                 mesh_group_settings, values, *recorded[j], throw_on_cancel);
            },
            ParallelOptions().with_grain(1).with_cancel(throw_on_cancel));
    } catch (const Exception &) {
        throw;
    } catch (const CanceledException &) {
        throw;
    } catch (const std::exception &e) {
        // The clipping library refuses far-away coordinates with its own
        // exception; the print step reports ours.
        if (std::strstr(e.what(), "Coordinate outside allowed range") != nullptr)
            throw SlicingError("Coordinate outside allowed range");
        throw;
    }
    for (std::unique_ptr<RichInterfacePlacer> &placer : recorded)
        rich.commit(*placer);
    recorded.clear();

    finalize_raft_contact(print_object, raft_contact, interface_placer.top_contacts, move_bounds);
}

} // namespace Kerfa::TreeSupport3D

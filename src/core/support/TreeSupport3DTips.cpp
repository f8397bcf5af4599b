// Overhang sampling: roofs and tip lines of one connected overhang region.

#include "core/support/TreeSupport3DTips.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/support/SupportParameters.hpp"
#include "core/support/TreeModelVolumes.hpp"
#include "core/support/TreeSupport3DTipLines.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa::TreeSupport3D {

namespace {

coord_t scaled_mm(double v) { return coord_t(v / SCALING_FACTOR); }

double area_of(const Polygons &polygons)
{
    double a = 0;
    for (const Polygon &p : polygons)
        a += p.area();
    return a;
}

double perimeter_of(const Polygons &polygons)
{
    double len = 0;
    for (const Polygon &p : polygons)
        for (size_t i = 0; i < p.size(); ++i)
            len += (p.points[(i + 1) % p.size()] - p.points[i]).cast<double>().norm();
    return len;
}

size_t point_count(const Polylines &lines)
{
    size_t n = 0;
    for (const Polyline &l : lines)
        n += l.points.size();
    return n;
}

// Area a branch of tip radius may not enter on layer `layer_idx`, grown a little.
Polygons forbidden_below(const RichInterfacePlacer &ip, size_t layer_idx)
{
    const TreeSupportSettings &config = ip.config;
    const Polygons &raw = config.rests_on_model
        ? ip.volumes.getCollision(config.min_radius, int32_t(layer_idx), ip.min_xy_dist)
        : ip.volumes.getAvoidance(config.min_radius, int32_t(layer_idx), AvoidanceType::Fast, false, ip.min_xy_dist);
    return offset(union_ex(raw), float(scaled_mm(0.005)), ClipperLib::jtMiter, 1.2);
}

} // namespace

void sample_overhang_area(Polygons &&overhang_area, bool roof, size_t layer_idx, size_t roof_layers,
                          coord_t connect_length, const TreeSupportMeshGroupSettings &mesh_group_settings,
                          RichInterfacePlacer &interface_placer)
{
    const TreeSupportSettings &config = interface_placer.config;
    const TreeModelVolumes    &volumes = interface_placer.volumes;
    const SupportParameters   &support_params = interface_placer.support_params;
    const size_t  L = layer_idx;
    const size_t  N = roof_layers;
    const coord_t c = connect_length;
    const coord_t roof_line_distance = mesh_group_settings.support_roof_line_distance;
    auto roof_lines = [&](const Polygons &area, size_t layer) {
        return generate_support_infill_lines(area, support_params, true, int32_t(layer), roof_line_distance);
    };
    auto below_valid = [&](size_t layer) {
        return [&volumes, &config, layer](const std::pair<Point, LineStatus> &tip) {
            return valid_on_layer_below(volumes, config, int32_t(layer), tip);
        };
    };

    size_t   dtt_roof = 0;
    size_t   g = 0;
    TipLines tip_lines;
    if (roof) {
        std::vector<Polygons> added_roofs(N);
        Polygons last = overhang_area;
        bool stopped = false;
        for (; dtt_roof < N && L >= dtt_roof + 1; ++dtt_roof) {
            const Polygons forbidden = forbidden_below(interface_placer, L - dtt_roof - 1);
            Polygons next = diff(overhang_area, forbidden);
            if (area_of(next) < mesh_group_settings.minimum_roof_area) {
                // The roof ends here; its deepest layer gets tips along its own roof lines.
                if (dtt_roof > 0) {
                    const size_t K = L - (dtt_roof - 1);
                    const Polylines lines = ensure_maximum_distance_polyline(roof_lines(last, K), double(c), 1);
                    tip_lines = split_tip_lines(convert_lines_to_internal(volumes, config, lines, int32_t(K)),
                                                below_valid(K))
                                    .first;
                }
                stopped = true;
                break;
            }
            added_roofs[dtt_roof] = overhang_area;
            last         = overhang_area;
            overhang_area = std::move(next);
        }
        if (!stopped)
            dtt_roof = std::min(N, L);
        g = std::max<size_t>(dtt_roof, 1) - 1;

        // A roof has to produce roof lines; shorten it to the first layer that would print nothing.
        if (dtt_roof > 0 && tip_lines.empty() && roof_lines(overhang_area, L - g).empty())
            for (size_t idx = 0; idx < dtt_roof; ++idx)
                if (roof_lines(added_roofs[idx], L - idx).empty()) {
                    dtt_roof = idx;
                    g = std::max<size_t>(idx, 1) - 1;
                    break;
                }
        added_roofs.resize(dtt_roof);
        interface_placer.add_roofs(std::move(added_roofs), L);
    }

    if (tip_lines.empty()) {
        Polylines lines = generate_support_infill_lines(overhang_area, support_params, dtt_roof > 0, int32_t(L - g),
                                                        dtt_roof > 0 ? roof_line_distance
                                                                     : mesh_group_settings.branch_distance);
        // A roof region too small for even one roof layer gets a dense row of tips.
        lines = ensure_maximum_distance_polyline(lines, roof && dtt_roof == 0 ? double(config.min_radius / 2) : double(c),
                                                 1);
        const size_t wanted = c > 0 ? std::clamp<size_t>(size_t(perimeter_of(overhang_area) / double(c)), 1, 3) : 3;
        if (point_count(lines) <= wanted) {
            // Too few points on the lines: place the tips along the outline.
            const Polygons reduced = offset(union_ex(overhang_area), -float(config.support_line_width) / 2.2f,
                                            ClipperLib::jtMiter, 1.2);
            const Polygons *source = &overhang_area;
            if (!reduced.empty()) {
                const Polygons band = offset(diff_ex(overhang_area, reduced),
                                             float(std::max(config.support_line_width, c)), ClipperLib::jtMiter, 1.2);
                if (area_of(band) < 1e6)
                    source = &reduced;
            }
            lines = ensure_maximum_distance_polyline(to_polylines(*source), double(c), wanted);
        }
        tip_lines = convert_lines_to_internal(volumes, config, lines, int32_t(L - dtt_roof));
    }

    if (roof && dtt_roof == L)
        interface_placer.add_roof_build_plate(std::move(overhang_area), dtt_roof);
    else
        interface_placer.add_points_along_lines(std::move(tip_lines), L - dtt_roof,
                                                interface_placer.tips_to_roof ? N - dtt_roof : 0, dtt_roof, N - dtt_roof);
}

} // namespace Kerfa::TreeSupport3D

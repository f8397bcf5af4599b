// Growing top, bottom and bridge surfaces into the infill around them, so skins
// are anchored in the neighbouring infill; choosing bridge directions from
// where bridges are anchored; joining bridges whose growths overlap; turning
// small sparse islands solid.

#include "core/print/LayerRegion.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/clipping/RegionExpansion.hpp"
#include "core/geometry/primitives/PrincipalComponents.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>

namespace Kerfa {

namespace {

constexpr double expansion_step_mm  = 0.1;
constexpr size_t max_expansion_steps = 5;

// An area surfaces may grow into.
struct ExpansionZone
{
    ExPolygons expolygons;
    Algorithm::RegionExpansionParameters parameters;
    bool expanded_into { false };
};

struct Bridge
{
    ExPolygon expolygon;
    uint32_t  group_id;
    // Index of the first expansion of this bridge, or the end of the list.
    size_t    expansion;
    std::optional<double> angle;
};

// Areas of the listed types moved out of the surfaces (which stay, empty);
// `thickness` takes the thickness of each counted surface in turn.
ExPolygons fill_surfaces_extract_expolygons(Surfaces &surfaces, std::initializer_list<SurfaceType> types, double &thickness)
{
    ExPolygons out;
    if (surfaces.empty() || types.size() == 0)
        return out;
    for (Surface &surface : surfaces)
        if (std::find(types.begin(), types.end(), surface.surface_type) != types.end()) {
            thickness = surface.thickness;
            out.push_back(std::move(surface.expolygon));
            surface.expolygon = ExPolygon();
        }
    return out;
}

Surface bridge_surface_template(SurfaceType type, double bridge_angle)
{
    Surface s(type, ExPolygon());
    s.thickness        = -1;
    s.thickness_layers = 1;
    s.bridge_angle     = bridge_angle;
    s.extra_perimeters = 0;
    return s;
}

// Offsets of the zones' first areas in the boundary numbering.
std::vector<uint32_t> zone_offsets(const std::vector<ExpansionZone> &zones)
{
    std::vector<uint32_t> out;
    uint32_t offset = 0;
    for (const ExpansionZone &zone : zones) {
        out.push_back(offset);
        offset += uint32_t(zone.expolygons.size());
    }
    return out;
}

Surfaces expand_merge_surfaces(Surfaces &surfaces, SurfaceType type, std::vector<ExpansionZone> &zones, float closing_radius,
                               double bridge_angle)
{
    double thickness = 0;
    ExPolygons src = fill_surfaces_extract_expolygons(surfaces, { type }, thickness);
    if (src.empty())
        return {};
    std::vector<Algorithm::RegionExpansion> expansions;
    const std::vector<uint32_t> offsets = zone_offsets(zones);
    for (size_t i = 0; i < zones.size(); ++i) {
        ExpansionZone &zone = zones[i];
        std::vector<Algorithm::RegionExpansion> grown = Algorithm::propagate_waves(src, zone.expolygons, zone.parameters);
        zone.expanded_into = !grown.empty();
        for (Algorithm::RegionExpansion &e : grown)
            e.boundary_id += offsets[i];
        expansions.insert(expansions.end(), std::make_move_iterator(grown.begin()), std::make_move_iterator(grown.end()));
    }
    ExPolygons merged = Algorithm::merge_expansions_into_expolygons(std::move(src), std::move(expansions));
    merged = offset2_ex(merged, closing_radius, -closing_radius);
    for (ExpansionZone &zone : zones)
        if (zone.expanded_into)
            zone.expolygons = diff_ex(zone.expolygons, merged);
    Surfaces out;
    surfaces_append(out, std::move(merged), bridge_surface_template(type, bridge_angle));
    return out;
}

uint32_t group_id(const std::vector<Bridge> &bridges, uint32_t idx)
{
    while (bridges[idx].group_id != idx)
        idx = bridges[idx].group_id;
    return idx;
}

std::vector<Bridge> get_grouped_bridges(ExPolygons &&areas, const std::vector<Algorithm::RegionExpansionEx> &expansions)
{
    std::vector<Bridge> bridges;
    bridges.reserve(areas.size());
    for (size_t i = 0; i < areas.size(); ++i)
        bridges.push_back(Bridge{ std::move(areas[i]), uint32_t(i), expansions.size(), std::nullopt });
    // Only expansions inside the same zone area are compared.
    std::vector<BoundingBox> boxes;
    for (size_t begin = 0; begin < expansions.size();) {
        size_t end = begin + 1;
        while (end < expansions.size() && expansions[end].boundary_id == expansions[begin].boundary_id)
            ++end;
        boxes.clear();
        for (size_t i = begin; i < end; ++i)
            boxes.push_back(get_extents(expansions[i].expolygon.contour));
        for (size_t i = begin; i < end; ++i)
            for (size_t j = i + 1; j < end; ++j)
                if (expansions[i].src_id != expansions[j].src_id && boxes[i - begin].overlap(boxes[j - begin]) &&
                    !intersection(expansions[i].expolygon.contour, expansions[j].expolygon.contour).empty()) {
                    const uint32_t a = group_id(bridges, expansions[i].src_id);
                    const uint32_t b = group_id(bridges, expansions[j].src_id);
                    if (a < b)
                        bridges[b].group_id = a;
                    else
                        bridges[a].group_id = b;
                }
        begin = end;
    }
    return bridges;
}

void detect_bridge_directions(const Algorithm::WaveSeeds &anchors, std::vector<Bridge> &bridges,
                              const std::vector<ExpansionZone> &zones)
{
    if (zones.empty())
        throw RuntimeError("At least one expansion zone must exist!");
    // Which zone holds boundary index i: the first whose cumulative count exceeds it.
    std::vector<uint32_t> cumulative;
    uint32_t count = 0;
    for (const ExpansionZone &zone : zones)
        cumulative.push_back(count += uint32_t(zone.expolygons.size()));
    auto zone_area = [&](uint32_t boundary) -> const ExPolygon & {
        const size_t zone = size_t(std::upper_bound(cumulative.begin(), cumulative.end(), boundary) - cumulative.begin());
        const uint32_t first = zone == 0 ? 0 : cumulative[zone - 1];
        return zones[zone].expolygons[boundary - first];
    };
    const float anchor_growth = float(scale_(0.0001));
    auto it = anchors.begin();
    for (uint32_t k = 0; k < bridges.size(); ++k) {
        Bridge &bridge = bridges[k];
        Polygons anchor_areas;
        std::optional<uint32_t> last_boundary;
        for (; it != anchors.end() && it->src == k; ++it)
            if (!last_boundary || *last_boundary != it->boundary) {
                last_boundary = it->boundary;
                polygons_append(anchor_areas, to_polygons(zone_area(it->boundary)));
            }
        const Polylines floating = diff_pl(to_polylines(bridge.expolygon), offset(anchor_areas, anchor_growth));
        Lines edges;
        for (const Polyline &polyline : floating) {
            Lines lines = to_lines(polyline);
            edges.insert(edges.end(), lines.begin(), lines.end());
        }
        const Vec2d direction = detect_bridging_direction(edges, to_polygons(bridge.expolygon)).first;
        bridge.angle = M_PI + std::atan2(direction.y(), direction.x());
    }
}

Surfaces merge_bridges(std::vector<Bridge> &bridges, const std::vector<Algorithm::RegionExpansionEx> &expansions,
                       float closing_radius)
{
    for (size_t begin = 0; begin < expansions.size();) {
        size_t end = begin + 1;
        while (end < expansions.size() && expansions[end].src_id == expansions[begin].src_id)
            ++end;
        bridges[expansions[begin].src_id].expansion = begin;
        begin = end;
    }
    Surfaces out;
    for (uint32_t head = 0; head < bridges.size(); ++head) {
        if (group_id(bridges, head) != head)
            continue;
        Polygons polygons;
        for (uint32_t k = head; k < bridges.size(); ++k) {
            if (group_id(bridges, k) != head)
                continue;
            polygons_append(polygons, to_polygons(bridges[k].expolygon));
            for (size_t e = bridges[k].expansion; e < expansions.size() && expansions[e].src_id == k; ++e)
                polygons_append(polygons, to_polygons(expansions[e].expolygon));
        }
        const double angle = bridges[head].angle ? *bridges[head].angle : -1.;
        surfaces_append(out, closing_ex(polygons, closing_radius, closing_radius),
                        bridge_surface_template(SurfaceType::BottomBridge, angle));
    }
    return out;
}

bool lower_by_src_and_boundary(uint32_t src_l, uint32_t boundary_l, uint32_t src_r, uint32_t boundary_r)
{
    return src_l < src_r || (src_l == src_r && boundary_l < boundary_r);
}

Surfaces expand_bridges_detect_orientations(Surfaces &surfaces, std::vector<ExpansionZone> &zones, float closing_radius)
{
    double thickness = 0;
    ExPolygons areas = fill_surfaces_extract_expolygons(surfaces, { SurfaceType::BottomBridge }, thickness);
    if (areas.empty())
        return {};

    Algorithm::WaveSeeds anchors;
    std::vector<Algorithm::RegionExpansionEx> expansions;
    const std::vector<uint32_t> offsets = zone_offsets(zones);
    for (size_t i = 0; i < zones.size(); ++i) {
        ExpansionZone &zone = zones[i];
        Algorithm::WaveSeeds seeds = Algorithm::wave_seeds(areas, zone.expolygons, zone.parameters.seed_offset, true);
        std::vector<Algorithm::RegionExpansionEx> grown = Algorithm::propagate_waves_ex(seeds, zone.expolygons, zone.parameters);
        for (Algorithm::WaveSeed &seed : seeds)
            seed.boundary += offsets[i];
        for (Algorithm::RegionExpansionEx &e : grown)
            e.boundary_id += offsets[i];
        zone.expanded_into = !grown.empty();
        anchors.insert(anchors.end(), std::make_move_iterator(seeds.begin()), std::make_move_iterator(seeds.end()));
        expansions.insert(expansions.end(), std::make_move_iterator(grown.begin()), std::make_move_iterator(grown.end()));
    }

    std::vector<Bridge> bridges = get_grouped_bridges(std::move(areas), expansions);
    std::sort(anchors.begin(), anchors.end(), [](const Algorithm::WaveSeed &l, const Algorithm::WaveSeed &r) {
        return lower_by_src_and_boundary(l.src, l.boundary, r.src, r.boundary);
    });
    detect_bridge_directions(anchors, bridges, zones);
    std::sort(expansions.begin(), expansions.end(), [](const Algorithm::RegionExpansionEx &l, const Algorithm::RegionExpansionEx &r) {
        return lower_by_src_and_boundary(l.src_id, l.boundary_id, r.src_id, r.boundary_id);
    });
    Surfaces out = merge_bridges(bridges, expansions, closing_radius);

    ExPolygons out_areas;
    out_areas.reserve(out.size());
    for (const Surface &s : out)
        out_areas.push_back(s.expolygon);
    for (ExpansionZone &zone : zones)
        if (zone.expanded_into)
            zone.expolygons = diff_ex(zone.expolygons, out_areas);
    return out;
}

// Scaled length truncated toward zero.
float scaled_trunc(double mm)
{
    return float(trunc_to_coord(scale_(mm)));
}

} // namespace

std::pair<Vec2d, double> detect_bridging_direction(const Lines &floating_edges, const Polygons &bridged_area)
{
    if (floating_edges.empty()) {
        // Anchored all around: span the narrow side.
        const auto [pc1, pc2] = compute_principal_components(bridged_area);
        if (pc2 == Vec2f::Zero())
            return { Vec2d(1., 0.), 0. };
        Vec2f dir = pc2;
        if (dir.squaredNorm() > 0.f)
            dir.normalize();
        return { dir.cast<double>(), 0. };
    }
    std::vector<Vec2d> candidates;
    std::unordered_set<int64_t> keys;
    for (const Line &edge : floating_edges) {
        Vec2d n(double(edge.b.y() - edge.a.y()), double(edge.a.x() - edge.b.x()));
        const double len = n.norm();
        if (len > 0.)
            n /= len;
        const auto key = int64_t(std::ceil(1000. * std::atan2(n.y(), n.x())));
        if (keys.insert(key).second)
            candidates.push_back(n);
    }
    Vec2d  best(1., 1.);
    double best_cost = std::numeric_limits<double>::max();
    for (const Vec2d &n : candidates) {
        double cost = 0.;
        for (const Line &edge : floating_edges)
            cost += std::abs((edge.b - edge.a).cast<double>().dot(n));
        if (cost < best_cost) {
            best_cost = cost;
            best      = Vec2d(n.y(), -n.x());
        }
    }
    return { best, best_cost };
}

void LayerRegion::process_external_surfaces(const Layer * /* lower_layer */, const Polygons * /* lower_layer_covered */)
{
    const PrintRegionConfig &config = m_region->config();
    float shell_width;
    float min_expansion;
    if (config.wall_loops.value >= 1) {
        const Flow outer = this->flow(frOuterWall);
        const Flow inner = this->flow(frInnerWall);
        shell_width = 0.5f * scaled_trunc(outer.width()) + scaled_trunc(outer.spacing()) +
                      scaled_trunc(inner.spacing()) * float(config.wall_loops.value - 1);
        min_expansion = scaled_trunc(inner.spacing());
    } else {
        shell_width = min_expansion = float(scale_(0.0001));
    }
    const float closing_radius = scaled_trunc(this->flow(frInternalSolidInfill).spacing()) * (0.55f * 0.65f * 1.05f);

    Surfaces &surfaces = fill_surfaces.surfaces;
    double thickness = 0;
    ExPolygons solid  = union_ex(fill_surfaces_extract_expolygons(surfaces, { SurfaceType::InternalSolid }, thickness));
    ExPolygons sparse = union_ex(fill_surfaces_extract_expolygons(surfaces, { SurfaceType::Internal }, thickness));
    ExPolygons tops   = union_ex(fill_surfaces_extract_expolygons(surfaces, { SurfaceType::Top }, thickness));

    const auto expansion    = float(double(shell_width) * std::sqrt(2.));
    const auto step         = float(scale_(expansion_step_mm));
    const auto solid_params = Algorithm::RegionExpansionParameters::build(expansion, step, max_expansion_steps);
    const auto sparse_params = Algorithm::RegionExpansionParameters::build(min_expansion, step, max_expansion_steps);

    std::vector<ExpansionZone> zones;
    zones.push_back({ std::move(solid), solid_params });
    zones.push_back({ std::move(sparse), sparse_params });
    zones.push_back({ std::move(tops), solid_params });

    BOOST_LOG_TRIVIAL(trace) << "Processing external surface, detecting bridges. layer" << m_layer->print_z;
    Surfaces bridges = config.bridge_angle.value > 0
                           ? expand_merge_surfaces(surfaces, SurfaceType::BottomBridge, zones, closing_radius,
                                                   config.bridge_angle.value * M_PI / 180.)
                           : expand_bridges_detect_orientations(surfaces, zones, closing_radius);
    BOOST_LOG_TRIVIAL(trace) << "Processing external surface, detecting bridges - done";

    // The tops, trimmed by the bridges that grew into them, grow themselves next.
    std::erase_if(surfaces, [](const Surface &s) { return s.surface_type == SurfaceType::Top; });
    {
        Surface top_template(SurfaceType::Top, ExPolygon());
        top_template.thickness = thickness;
        surfaces_append(surfaces, std::move(zones[2].expolygons), top_template);
    }
    zones.pop_back();

    Surfaces bottoms = expand_merge_surfaces(surfaces, SurfaceType::Bottom, zones, closing_radius, -1.);
    Surfaces new_tops = expand_merge_surfaces(surfaces, SurfaceType::Top, zones, closing_radius, -1.);

    if (!m_layer->object()->print()->config().spiral_mode.value && config.sparse_infill_density.value > 0) {
        const double min_area = config.minimum_sparse_infill_area.value / SCALING_FACTOR / SCALING_FACTOR;
        ExPolygons &sparse_areas = zones[1].expolygons;
        ExPolygons  small;
        ExPolygons  kept;
        for (ExPolygon &area : sparse_areas)
            (area.area() <= min_area ? small : kept).push_back(std::move(area));
        sparse_areas = std::move(kept);
        if (!small.empty())
            zones[0].expolygons = union_ex(zones[0].expolygons, small, true);
    }

    surfaces.clear();
    Surface zone_template(SurfaceType::InternalSolid, ExPolygon());
    zone_template.thickness = thickness;
    surfaces_append(surfaces, std::move(zones[0].expolygons), zone_template);
    zone_template.surface_type = SurfaceType::Internal;
    surfaces_append(surfaces, std::move(zones[1].expolygons), zone_template);
    surfaces_append(surfaces, std::move(bridges));
    surfaces_append(surfaces, std::move(bottoms));
    surfaces_append(surfaces, std::move(new_tops));
}

} // namespace Kerfa

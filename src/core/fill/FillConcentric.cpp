#include "core/fill/FillConcentric.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"
#include "core/perimeters/arachne/WallToolPaths.hpp"

namespace Kerfa {

namespace {

uint64_t mix(uint64_t h, uint64_t v)
{
    // splitmix64 step over the running hash.
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h += 0x9e3779b97f4a7c15ULL;
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

// Which way the seams of one call move: one bit drawn from the layer and the
// region, so every run and every thread count gives the same seams.
bool seam_direction(size_t layer_id, double z, const ExPolygon &expolygon)
{
    uint64_t h = mix(0, uint64_t(layer_id));
    h = mix(h, std::bit_cast<uint64_t>(z));
    const BoundingBox box = get_extents(expolygon.contour);
    h = mix(h, uint64_t(box.min.x()));
    h = mix(h, uint64_t(box.min.y()));
    h = mix(h, uint64_t(box.max.x()));
    h = mix(h, uint64_t(box.max.y()));
    h = mix(h, uint64_t(expolygon.contour.size()));
    return (h & 1) != 0;
}

double smallest_nozzle(const PrintConfig &config)
{
    const std::vector<double> &nozzles = config.nozzle_diameter.values;
    return nozzles.empty() ? 0. : *std::min_element(nozzles.begin(), nozzles.end());
}

// Walks from vertex i along the loop until at least `distance` is covered.
int shift_seam(const Points &points, int i, double distance, bool forward)
{
    const int n = int(points.size());
    if (n < 2)
        return i;
    double walked = 0.;
    while (walked < distance) {
        const int next = forward ? (i + 1) % n : (i == 0 ? n - 1 : i - 1);
        walked += (points[size_t(next)] - points[size_t(i)]).cast<double>().norm();
        i = next;
        if (walked == 0. && i == 0)
            break; // every vertex in one place: no length to walk
    }
    return i;
}

} // namespace

void FillConcentric::_fill_surface_single(const FillParams &params, unsigned int /*thickness_layers*/,
                                          const InfillDirection & /*direction*/, ExPolygon expolygon,
                                          Polylines &polylines_out)
{
    const BoundingBox box = get_extents(expolygon.contour);
    const auto min_spacing = int64_t(spacing / SCALING_FACTOR);
    if (min_spacing <= 0 || !(params.density > 0.f))
        return;
    auto distance = int64_t(float(min_spacing) / params.density);
    if (params.density > 0.9999f && !params.keep_spacing) {
        distance = _adjust_solid_spacing(box.size().x(), distance);
        spacing = double(distance) * SCALING_FACTOR;
    }
    if (distance <= 0)
        return;

    Polygons loops = to_polygons(expolygon);
    ExPolygons current { std::move(expolygon) };
    while (!current.empty()) {
        current = offset2_ex(current, -float(distance + min_spacing / 2), float(min_spacing / 2), ClipperLib::jtMiter, 3.);
        const Polygons more = to_polygons(current);
        loops.insert(loops.end(), more.begin(), more.end());
    }
    loops = union_pt_chained_outside_in(loops);

    double seam_shift = 0.;
    bool forward = false;
    if (print_config != nullptr && double(params.density) >= 0.9) {
        seam_shift = 0.5 * smallest_nozzle(*print_config) / SCALING_FACTOR;
        forward = seam_direction(layer_id, z, ExPolygon(loops.empty() ? Polygon() : loops.front()));
    }

    const size_t first = polylines_out.size();
    Point last(0, 0);
    for (const Polygon &loop : loops) {
        if (loop.points.empty())
            continue;
        int i = last.nearest_point_index(loop.points);
        if (seam_shift > 0.)
            i = shift_seam(loop.points, i, seam_shift, forward);
        polylines_out.push_back(loop.split_at_index(i));
        last = polylines_out.back().last_point();
    }

    size_t kept = first;
    for (size_t k = first; k < polylines_out.size(); ++k) {
        polylines_out[k].clip_end(double(loop_clip_length));
        if (polylines_out[k].size() >= 2) {
            if (kept != k)
                polylines_out[kept] = std::move(polylines_out[k]);
            ++kept;
        }
    }
    polylines_out.erase(polylines_out.begin() + ptrdiff_t(kept), polylines_out.end());
}

void FillConcentric::_fill_surface_single(const FillParams &params, unsigned int thickness_layers,
                                          const InfillDirection &direction, ExPolygon expolygon,
                                          ThickPolylines &thick_polylines_out)
{
    const auto min_spacing = int64_t(spacing / SCALING_FACTOR);
    if (!(params.density > 0.9999f) || params.keep_spacing) {
        Polylines loops;
        this->_fill_surface_single(params, thickness_layers, direction, std::move(expolygon), loops);
        ThickPolylines thick = to_thick_polylines(std::move(loops), double(min_spacing));
        thick_polylines_out.insert(thick_polylines_out.end(), std::make_move_iterator(thick.begin()),
                                   std::make_move_iterator(thick.end()));
        return;
    }
    if (print_config == nullptr || print_config->nozzle_diameter.values.empty())
        throw InvalidArgument("Variable-width concentric fill needs the printer's nozzle diameters");
    if (min_spacing <= 0)
        return;

    // Solid: variable-width walls fill the region from its outline inwards.
    const BoundingBox box = get_extents(expolygon.contour);
    const int64_t count = std::max(box.size().x(), box.size().y()) / min_spacing + 1;
    const Polygons outline = offset(expolygon, float(min_spacing) * 0.5f, ClipperLib::jtMiter, 3.);
    const double d = smallest_nozzle(*print_config);

    Arachne::WallToolPathsParams wall_params;
    wall_params.min_bead_width = float(0.85 * d);
    wall_params.min_feature_size = float(0.25 * d);
    wall_params.wall_transition_length = float(d);
    wall_params.wall_transition_angle = 10.f;
    wall_params.wall_transition_filter_deviation = float(0.25 * d);
    wall_params.wall_distribution_count = 1;
    // Left open by the pattern; as the perimeter generator's defaults.
    wall_params.min_length_factor = 0.5f;
    wall_params.is_top_or_bottom_layer = false;

    Arachne::WallToolPaths generator(outline, min_spacing, min_spacing, uint64_t(count), 0, params.layer_height,
                                     wall_params);
    const double seam_shift = 0.5 * d / SCALING_FACTOR;
    const bool forward = seam_direction(layer_id, z, expolygon);
    const size_t first = thick_polylines_out.size();
    Point last(0, 0);
    for (const Arachne::VariableWidthLines &inset : generator.getToolPaths())
        for (const Arachne::ExtrusionLine &line : inset) {
            if (line.junctions.empty())
                continue;
            ThickPolyline wall = to_thick_polyline(line);
            if (line.closed && wall.points.size() >= 2) {
                int i = last.nearest_point_index(wall.points);
                if (seam_shift > 0.)
                    i = shift_seam(wall.points, i, seam_shift, forward);
                wall.start_at_index(i);
            }
            last = wall.last_point();
            thick_polylines_out.push_back(std::move(wall));
        }

    size_t kept = first;
    for (size_t k = first; k < thick_polylines_out.size(); ++k) {
        clip_thick_end(thick_polylines_out[k], double(loop_clip_length));
        if (thick_polylines_out[k].size() >= 2) {
            if (kept != k)
                thick_polylines_out[kept] = std::move(thick_polylines_out[k]);
            ++kept;
        }
    }
    thick_polylines_out.erase(thick_polylines_out.begin() + ptrdiff_t(kept), thick_polylines_out.end());
    reorder_by_shortest_traverse(thick_polylines_out);
}

ThickPolyline to_thick_polyline(const Arachne::ExtrusionLine &line)
{
    ThickPolyline out;
    Arachne::ExtrusionJunctions junctions = line.junctions;
    if (line.closed && junctions.size() > 1 && junctions.back().position != junctions.front().position)
        junctions.push_back(junctions.front());
    out.points.reserve(junctions.size());
    for (const Arachne::ExtrusionJunction &j : junctions)
        out.points.push_back(j.position);
    for (size_t i = 1; i < junctions.size(); ++i) {
        out.widths.push_back(double(junctions[i - 1].width));
        out.widths.push_back(double(junctions[i].width));
    }
    return out;
}

void clip_thick_end(ThickPolyline &polyline, double distance)
{
    polyline.clip_end(distance);
    // Two widths per remaining segment, so nothing later reads widths of
    // segments that were clipped away.
    const size_t segments = polyline.points.size() < 2 ? 0 : polyline.points.size() - 1;
    if (polyline.widths.size() > 2 * segments)
        polyline.widths.resize(2 * segments);
}

void reorder_by_shortest_traverse(ThickPolylines &polylines)
{
    Points starts;
    starts.reserve(polylines.size());
    for (const ThickPolyline &tp : polylines)
        starts.push_back(tp.first_point());
    const std::vector<size_t> order = chain_points(starts);
    ThickPolylines copy = std::move(polylines);
    polylines.clear();
    polylines.reserve(copy.size());
    for (size_t idx : order)
        polylines.push_back(std::move(copy[idx]));
}

} // namespace Kerfa

#include "core/fill/FillConcentric.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"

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
    if (params.density > 0.9999f && !params.keep_spacing)
        throw InvalidArgument("Infill pattern \"concentric\" on solid surfaces (top_surface_pattern, "
                              "bottom_surface_pattern, internal_solid_infill_pattern) needs the variable-width wall "
                              "generator, which has no implementation in this build");
    const auto min_spacing = int64_t(spacing / SCALING_FACTOR);
    Polylines loops;
    this->_fill_surface_single(params, thickness_layers, direction, std::move(expolygon), loops);
    ThickPolylines thick = to_thick_polylines(std::move(loops), double(min_spacing));
    thick_polylines_out.insert(thick_polylines_out.end(), std::make_move_iterator(thick.begin()),
                               std::make_move_iterator(thick.end()));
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

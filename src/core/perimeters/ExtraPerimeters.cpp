#include "core/perimeters/ExtraPerimeters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/index/AABBTreeLines.hpp"
#include "core/geometry/primitives/ConvexHull.hpp"
#include "core/perimeters/ClassicLoopTraversal.hpp"
#include "core/perimeters/PerimeterGenerator.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

namespace Kerfa {

namespace {

double squared_distance(const Point &a, const Point &b) { return (a - b).cast<double>().squaredNorm(); }

double total_area(const Polygons &polygons)
{
    double area = 0.;
    for (const Polygon &p : polygons)
        area += p.area();
    return area;
}

double total_length(const Polygons &polygons)
{
    double length = 0.;
    for (const Polygon &p : polygons)
        length += p.length();
    return length;
}

// Length of the edges of cover's overhanging part that no anchor carries.
double unsupported_edge_length(const Polygons &cover, const Polygons &anchors)
{
    const Polygons overhang = diff(cover, anchors);
    const Polylines floating = diff_pl(overhang, offset(anchors, float(SCALED_GEOMETRY_EPSILON.value())));
    double length = 0.;
    for (const Polyline &p : floating)
        length += p.length();
    return length;
}

double distance_to_segments(const Point &p, const Points &line)
{
    double best = std::numeric_limits<double>::infinity();
    const Vec2f64 q = p.cast<double>();
    for (size_t i = 1; i < line.size(); ++i) {
        const Vec2f64 a = line[i - 1].cast<double>(), b = line[i].cast<double>();
        const Vec2f64 d = b - a;
        const double l2 = d.squaredNorm();
        const double t = l2 == 0. ? 0. : std::clamp((q - a).dot(d) / l2, 0., 1.);
        best = std::min(best, (a + d * t - q).norm());
    }
    return best;
}

void append_paths(ExtrusionPaths &paths, Polylines &&polylines, const Flow &flow, double mm3_per_mm)
{
    extrusion_paths_append(paths, polylines, 0., 0, ExtrusionRole::OverhangWall, mm3_per_mm, flow.width(), flow.height());
}

} // namespace

bool paths_touch(const ExtrusionPath &a, const ExtrusionPath &b, double limit)
{
    if (a.polyline.points.size() < 2 || b.polyline.points.size() < 2)
        return false;
    for (const Point &p : a.polyline.points)
        if (distance_to_segments(p, b.polyline.points) < limit)
            return true;
    for (const Point &p : b.polyline.points)
        if (distance_to_segments(p, a.polyline.points) < limit)
            return true;
    return false;
}

Polylines reconnect_polylines(const Polylines &polylines, double limit)
{
    if (polylines.empty())
        return polylines;
    std::map<size_t, Polyline> stored;
    for (size_t i = 0; i < polylines.size(); ++i)
        if (!polylines[i].points.empty())
            stored.emplace(i, polylines[i]);
    const double limit2 = limit * limit;
    for (auto a = stored.begin(); a != stored.end(); ++a) {
        for (auto b = std::next(a); b != stored.end();) {
            Polyline &base = a->second;
            Polyline &other = b->second;
            if (squared_distance(base.last_point(), other.first_point()) < limit2) {
                base.append(other.points);
            } else if (squared_distance(base.last_point(), other.last_point()) < limit2) {
                base.points.insert(base.points.end(), other.points.rbegin(), other.points.rend());
            } else if (squared_distance(base.first_point(), other.last_point()) < limit2) {
                other.append(base.points);
                base = std::move(other);
                base.reverse();
            } else if (squared_distance(base.first_point(), other.first_point()) < limit2) {
                base.reverse();
                base.append(other.points);
                base.reverse();
            } else {
                ++b;
                continue;
            }
            b = stored.erase(b);
        }
    }
    Polylines out;
    out.reserve(stored.size());
    for (auto it = stored.rbegin(); it != stored.rend(); ++it)
        out.push_back(std::move(it->second));
    return out;
}

ExtrusionPaths sort_extra_perimeters(const ExtrusionPaths &paths, int anchored, double spacing)
{
    if (paths.empty())
        return {};
    const size_t n = paths.size();
    const size_t k = std::min(n, size_t(std::max(anchored, 0)));
    std::vector<std::unordered_set<size_t>> deps(n);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < i; ++j)
            if (paths_touch(paths[i], paths[j], 1.5 * spacing))
                deps[i].insert(j);

    std::vector<bool> processed(n, false);
    for (size_t i = 0; i < k; ++i)
        processed[i] = true;
    for (size_t sweep = k; sweep < n; ++sweep) {
        bool changed = false;
        for (size_t i = k; i < n; ++i) {
            if (processed[i])
                continue;
            if (std::none_of(deps[i].begin(), deps[i].end(), [&](size_t d) { return processed[d]; }))
                continue;
            const std::vector<size_t> current(deps[i].begin(), deps[i].end());
            for (size_t d : current)
                if (!processed[d]) {
                    deps[d].insert(i);
                    deps[i].erase(d);
                }
            processed[i] = true;
            changed = true;
        }
        if (!changed)
            break;
    }

    ExtrusionPaths chained;
    std::vector<bool> taken(n, false);
    Point current = paths.front().first_point();
    for (;;) {
        size_t best = n;
        double best_distance = std::numeric_limits<double>::infinity();
        bool reverse = false;
        for (size_t i = 0; i < n; ++i) {
            if (taken[i] || !deps[i].empty())
                continue;
            const double df = squared_distance(paths[i].first_point(), current);
            if (df < best_distance) {
                best = i;
                best_distance = df;
                reverse = false;
            }
            const double dl = squared_distance(paths[i].last_point(), current);
            if (dl < best_distance) {
                best = i;
                best_distance = dl;
                reverse = true;
            }
        }
        if (best == n)
            break;
        chained.push_back(paths[best]);
        if (reverse)
            chained.back().reverse();
        taken[best] = true;
        for (auto &set : deps)
            set.erase(best);
        current = chained.back().last_point();
    }

    ExtrusionPaths joined;
    for (ExtrusionPath &path : chained) {
        if (!joined.empty() && squared_distance(joined.back().last_point(), path.first_point()) < 4. * spacing * spacing)
            joined.back().polyline.append(path.polyline.points);
        else
            joined.push_back(std::move(path));
    }
    std::erase_if(joined, [spacing](const ExtrusionPath &p) { return !(p.length() > 3. * spacing); });
    return joined;
}

std::pair<std::vector<ExtrusionPaths>, Polygons> generate_extra_perimeters_over_overhangs(ExPolygons infill,
                                                                                         const Polygons &lower,
                                                                                         int perimeter_count,
                                                                                         const Flow &overhang_flow)
{
    const double s = double(coord_t(scale_(double(overhang_flow.spacing()))));
    const double w = double(coord_t(scale_(double(overhang_flow.width()))));
    const double mm3_per_mm = overhang_flow.mm3_per_mm();
    const double anchors_size = std::min(double(coord_t(scale_(3.))), s * double(perimeter_count + 1));

    BoundingBox box = get_extents(infill);
    box.offset(SCALED_GEOMETRY_EPSILON.value());
    const Polygons L = ClipperUtils::clip_clipper_polygons_with_subject_bbox(lower, box);
    const Polygons overhangs = diff(infill, L);
    if (overhangs.empty())
        return {};

    const AABBTreeLines::LinesDistancer<Line> distancer(to_lines(L));
    auto signed_distance = [&distancer](const Point &p) {
        return distancer.distance_from_lines<true>(p.cast<double>());
    };

    const Polygons anchors = intersection(infill, L);
    const Polygons inset_anchors = diff(anchors, offset(overhangs, float(anchors_size + 0.1 * w), ClipperLib::jtSquare, 0.));
    const Polygons inset_overhang_area = diff(infill, inset_anchors);

    Polygons unfilled;
    std::vector<ExtrusionPaths> regions;
    for (const ExPolygon &island : union_ex(inset_overhang_area)) {
        const Polygons cover = to_polygons(island);
        const Polygons expanded = offset(cover, float(1.1 * s));
        const Polygons shrunk = offset(cover, -float(0.1 * s));
        const Polygons real = intersection(cover, overhangs);
        if (real.empty()) {
            append(unfilled, cover);
            continue;
        }
        regions.emplace_back();
        ExtrusionPaths &P = regions.back();
        const Polygons anchoring = intersection(expanded, inset_anchors);
        Polygons ring = offset(union_(offset(cover, float(0.1 * s)), anchoring), -float(0.6 * s));

        const double unbridgeable = total_area(diff(real, Polygons{ Geometry::convex_hull(anchoring) }));
        const double unsupported = unsupported_edge_length(real, anchors);
        if (unbridgeable < 0.2 * total_area(real) && unsupported < 0.2 * total_length(real)) {
            append(unfilled, cover);
        } else {
            int continuation = 2;
            while (continuation >= 0) {
                const Polygons prev = ring;
                Polylines perimeter = intersection_pl(ring, shrunk);
                ring = intersection(offset(union_(ring, anchoring), -float(s)), expanded);
                if (ring.empty()) {
                    const Polygons narrow = intersection(offset(prev, -float(0.3 * s)), expanded);
                    if (!narrow.empty())
                        append_paths(P, reconnect_polylines(perimeter, s), overhang_flow, mm3_per_mm);
                    const ExPolygons gap = narrow.empty() ? offset_ex(prev, float(0.5 * s)) : to_expolygons(narrow);
                    Polylines axes;
                    for (const ExPolygon &g : gap)
                        g.medial_axis(0.75 * w, 3. * s, &axes);
                    if (!axes.empty())
                        append_paths(P, reconnect_polylines(intersection_pl(axes, shrunk), s), overhang_flow, mm3_per_mm);
                    break;
                }
                append_paths(P, reconnect_polylines(perimeter, s), overhang_flow, mm3_per_mm);
                if (intersection(ring, real).empty())
                    --continuation;
                if (ring == prev)
                    break;
            }
            append(unfilled, union_(offset(ring, float(0.5 * s)), anchoring));
        }

        if (P.empty())
            continue;
        std::erase_if(P, [](const ExtrusionPath &p) { return p.polyline.points.empty(); });
        if (P.empty())
            continue;
        Polyline &first = P.front().polyline;
        if (first.is_closed() && !intersection_pl(first, L).empty()) {
            size_t deepest = 0;
            double least = std::numeric_limits<double>::infinity();
            for (size_t i = 0; i < first.points.size(); ++i) {
                const double d = signed_distance(first.points[i]);
                if (d < least) {
                    least = d;
                    deepest = i;
                }
            }
            Points ring_points(first.points.begin(), first.points.end() - 1);
            std::rotate(ring_points.begin(), ring_points.begin() + ptrdiff_t(deepest % ring_points.size()), ring_points.end());
            ring_points.push_back(ring_points.front());
            first = Polyline(std::move(ring_points));
        } else {
            std::reverse(P.begin(), P.end());
        }
        const auto anchored_end = std::stable_partition(P.begin(), P.end(), [&](const ExtrusionPath &p) {
            return signed_distance(p.first_point()) <= 0. || signed_distance(p.last_point()) <= 0.;
        });
        const int k = int(anchored_end - P.begin());
        P = sort_extra_perimeters(P, k, s);
    }
    return { std::move(regions), diff(inset_overhang_area, union_(unfilled)) };
}

void PerimeterGenerator::apply_extra_perimeters(ExPolygons &infill)
{
    if (spiral_vase || lower_slices == nullptr)
        return;
    if (!(config->detect_overhang_wall.value && config->extra_perimeters_on_overhangs.value && config->wall_loops.value >= 1 &&
          layer_id > object_config->raft_layers.value))
        return;
    auto [regions, covered] = generate_extra_perimeters_over_overhangs(infill, lower_slices_polygons,
                                                                       config->wall_loops.value, overhang_flow);
    if (!regions.empty()) {
        auto *walls = loops->entities.empty() ? nullptr : dynamic_cast<ExtrusionEntityCollection *>(loops->entities.back());
        ExtrusionEntityCollection fresh;
        fresh.no_sort = walls != nullptr && walls->no_sort;
        for (ExtrusionPaths &paths : regions)
            for (ExtrusionPath &path : paths)
                fresh.entities.push_back(new ExtrusionPath(std::move(path)));
        if (walls != nullptr) {
            fresh.entities.insert(fresh.entities.end(), walls->entities.begin(), walls->entities.end());
            walls->entities.clear();
            walls->swap(fresh);
        } else if (!fresh.empty()) {
            loops->entities.push_back(new ExtrusionEntityCollection(std::move(fresh)));
        }
    }
    const Surfaces previous = std::move(fill_surfaces->surfaces);
    fill_surfaces->surfaces.clear();
    for (const Surface &surface : previous)
        surfaces_append(fill_surfaces->surfaces, diff_ex(surface.expolygon, covered), surface);
}

} // namespace Kerfa

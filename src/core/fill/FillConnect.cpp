// Joining clipped infill lines along the boundary: shortest free boundary
// stretches first, then each end's nearer free neighbour, anchors for the rest.
#include <algorithm>
#include <limits>

#include "core/fill/BoundaryInfillGraph.hpp"
#include "core/fill/FillBase.hpp"

namespace Kerfa {

namespace {

// Joins line r1 (ending at cp) and line r2 (starting at other) along the
// boundary; the joined line keeps the lower index.
void join_lines(Polylines &lines, std::vector<size_t> &joined_into, const BoundaryInfillGraph &graph, size_t r1,
                size_t r2, ContourIntersectionPoint *cp, ContourIntersectionPoint *other, bool clockwise)
{
    const Points &contour = graph.contours[cp->contour_index];
    if (lines[r1].points.front() == contour[cp->point_index])
        lines[r1].reverse();
    if (lines[r2].points.back() == contour[other->point_index])
        lines[r2].reverse();
    take(lines[r1], lines[r2], contour, cp, other, clockwise);
    if (r2 > r1) {
        lines[r2].clear();
        joined_into[r2] = r1;
    } else {
        lines[r2] = std::move(lines[r1]);
        lines[r1].clear();
        joined_into[r1] = r2;
    }
}

} // namespace

void Fill::connect_infill(Polylines &&lines, const ExPolygon &boundary, Polylines &out, double spacing,
                          const FillParams &params)
{
    std::vector<const Polygon *> polys;
    polys.reserve(boundary.holes.size() + 1);
    polys.push_back(&boundary.contour);
    for (const Polygon &hole : boundary.holes)
        polys.push_back(&hole);
    connect_infill(std::move(lines), polys, get_extents(boundary.contour), out, spacing, params);
}

void Fill::connect_infill(Polylines &&lines, const Polygons &boundary, const BoundingBox &bbox, Polylines &out,
                          double spacing, const FillParams &params)
{
    std::vector<const Polygon *> polys;
    polys.reserve(boundary.size());
    for (const Polygon &p : boundary)
        polys.push_back(&p);
    connect_infill(std::move(lines), polys, bbox, out, spacing, params);
}

void Fill::connect_infill(Polylines &&lines, const std::vector<const Polygon *> &boundary, const BoundingBox &bbox,
                          Polylines &out, double spacing, const FillParams &params)
{
    if (lines.empty())
        return;
    BoundaryInfillGraph graph = create_boundary_infill_graph(lines, boundary, bbox, spacing);
    std::vector<size_t> joined_into(lines.size());
    for (size_t i = 0; i < joined_into.size(); ++i)
        joined_into[i] = i;

    const double anchor = double(params.anchor_length) / SCALING_FACTOR;
    const double anchor_max = double(params.anchor_length_max) / SCALING_FACTOR;
    const double half_width = 0.5 * spacing / SCALING_FACTOR;
    const double eps = SCALED_GEOMETRY_EPSILON.value();
    const auto line_of = [&graph](const ContourIntersectionPoint *cp) { return graph.line_of(cp); };

    if (!params.join_in_order) {
        std::vector<std::pair<ContourIntersectionPoint *, double>> candidates;
        for (ContourIntersectionPoint &cp : graph.end_points) {
            if (!cp.on_contour())
                continue;
            ContourIntersectionPoint *nx = cp.next_on_contour;
            if (nx == &cp || cp.consumed || nx->consumed || cp.next_trimmed || nx->prev_trimmed)
                continue;
            candidates.emplace_back(&cp, path_length_along_contour_ccw(&cp, nx, graph.contour_length(cp)));
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto &a, const auto &b) { return a.second < b.second; });
        for (auto &[cp, length] : candidates) {
            ContourIntersectionPoint *nx = cp->next_on_contour;
            if (cp->consumed || nx->consumed)
                continue;
            const size_t r1 = find_joined_root(joined_into, line_of(cp));
            const size_t r2 = find_joined_root(joined_into, line_of(nx));
            if (r1 == r2)
                continue;
            const Points &contour = graph.contours[cp->contour_index];
            const std::vector<double> &cparams = graph.contour_params[cp->contour_index];
            if (length < anchor_max) {
                join_lines(lines, joined_into, graph, r1, r2, cp, nx, false);
            } else if (anchor > eps) {
                take_limited(lines[r1], contour, cparams, cp, nx, false, anchor, half_width);
                take_limited(lines[r2], contour, cparams, nx, cp, true, anchor, half_width);
            }
        }
    }

    constexpr double none = std::numeric_limits<double>::max();
    for (ContourIntersectionPoint &cp_ref : graph.end_points) {
        ContourIntersectionPoint *cp = &cp_ref;
        if (!cp->on_contour() || cp->consumed)
            continue;
        const double total = graph.contour_length(*cp);
        ContourIntersectionPoint *pv = cp->prev_on_contour;
        ContourIntersectionPoint *nx = cp->next_on_contour;
        const double len_prev = (pv == cp || pv->consumed || cp->prev_trimmed || pv->next_trimmed)
            ? none : path_length_along_contour_ccw(pv, cp, total);
        const double len_next = (nx == cp || nx->consumed || cp->next_trimmed || nx->prev_trimmed)
            ? none : path_length_along_contour_ccw(cp, nx, total);
        const size_t r = find_joined_root(joined_into, line_of(cp));
        bool found = false;
        bool side_prev = false;
        size_t r2 = r;
        auto try_side = [&](double len) {
            if (len == none || len > anchor_max)
                return false;
            side_prev = len == len_prev;
            r2 = find_joined_root(joined_into, line_of(side_prev ? pv : nx));
            return r2 != r;
        };
        found = try_side(std::min(len_prev, len_next)) || try_side(std::max(len_prev, len_next));
        const Points &contour = graph.contours[cp->contour_index];
        const std::vector<double> &cparams = graph.contour_params[cp->contour_index];
        if (found) {
            join_lines(lines, joined_into, graph, r, r2, cp, side_prev ? pv : nx, side_prev);
        } else if (anchor > eps && std::max(cp->free_length_prev, cp->free_length_next) > eps) {
            if (cp->free_length_prev > cp->free_length_next)
                take_limited(lines[r], contour, cparams, cp, pv, true, anchor, half_width);
            else
                take_limited(lines[r], contour, cparams, cp, nx, false, anchor, half_width);
        }
    }

    for (Polyline &pl : lines)
        if (!pl.points.empty())
            out.push_back(std::move(pl));
}

} // namespace Kerfa

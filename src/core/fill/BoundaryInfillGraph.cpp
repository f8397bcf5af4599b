#include "core/fill/BoundaryInfillGraph.hpp"

#include <algorithm>
#include <cmath>

#include "core/geometry/index/EdgeGrid.hpp"
#include "core/geometry/primitives/Geometry.hpp"

namespace Kerfa {

namespace {

inline double eps() { return SCALED_GEOMETRY_EPSILON.value(); }

struct EndRecord
{
    size_t contour;
    size_t segment;
    double t;
    size_t end_id;
};

double squared_distance_to_segment(const Vec2f64 &m, const Vec2f64 &sa, const Vec2f64 &sb)
{
    const Vec2f64 u = sb - sa;
    const double l2 = u.squaredNorm();
    if (l2 == 0.)
        return (m - sa).squaredNorm();
    const double t = u.dot(m - sa) / l2;
    if (t <= 0.)
        return (m - sa).squaredNorm();
    if (t >= 1.)
        return (m - sb).squaredNorm();
    return (sa + t * u - m).squaredNorm();
}

// Parameters where la + t v crosses the circle (c, r); false when it misses.
bool circle_crossings(const Vec2f64 &la, const Vec2f64 &v, const Vec2f64 &c, double r, double &t0, double &t1)
{
    const Vec2f64 d = la - c;
    const double a = v.squaredNorm();
    const double b = 2. * v.dot(d);
    const double cc = d.squaredNorm() - r * r;
    const double disc = b * b - 4. * a * cc;
    if (disc < 0. || a == 0.)
        return false;
    const double sq = std::sqrt(disc);
    t0 = (-b - sq) / (2. * a);
    t1 = (-b + sq) / (2. * a);
    if (t0 > t1)
        std::swap(t0, t1);
    return true;
}

inline Point interpolate_truncated(const Point &a, const Point &b, double t)
{
    return Point(coord_t(double(a.x()) * (1. - t) + double(b.x()) * t),
                 coord_t(double(a.y()) * (1. - t) + double(b.y()) * t));
}

} // namespace

bool line_rounded_thick_segment_collision(const Vec2f64 &la, const Vec2f64 &lb, const Vec2f64 &sa, const Vec2f64 &sb,
                                          double radius, std::pair<double, double> &interval)
{
    const Vec2f64 v = lb - la;
    const double e = eps();
    const double r2 = radius * radius;
    const double seg_len = (sb - sa).norm();
    if (v.squaredNorm() < e * e) {
        const Vec2f64 m = 0.5 * (la + lb);
        const bool hit = seg_len > e ? squared_distance_to_segment(m, sa, sb) < r2
                                     : (m - 0.5 * (sa + sb)).squaredNorm() < r2;
        if (hit)
            interval = { 0., v.norm() };
        return hit;
    }
    double tmin = std::numeric_limits<double>::max();
    double tmax = -tmin;
    auto widen = [&](double a, double b) {
        tmin = std::min(tmin, a);
        tmax = std::max(tmax, b);
    };
    auto circle = [&](const Vec2f64 &c) {
        double t0, t1;
        if (circle_crossings(la, v, c, radius, t0, t1)) {
            t0 = std::clamp(t0, 0., 1.);
            t1 = std::clamp(t1, 0., 1.);
            if (t0 <= t1)
                widen(t0, t1);
        }
    };
    if (seg_len > e) {
        circle(sa);
        circle(sb);
        const Vec2f64 dir = (sb - sa) / seg_len;
        const Vec2f64 normal(-dir.y(), dir.x());
        const Vec2f64 p0((la - sa).dot(dir), (la - sa).dot(normal));
        const Vec2f64 pv(v.dot(dir), v.dot(normal));
        BoundingBoxf box;
        box.min = Vec2f64(0., -radius);
        box.max = Vec2f64(seg_len, radius);
        box.defined = true;
        double t0, t1;
        if (Geometry::liang_barsky_line_clipping_interval(p0, pv, box, t0, t1))
            widen(t0, t1);
    } else
        circle(0.5 * (sa + sb));
    if (tmin <= tmax) {
        const double len = v.norm();
        interval = { tmin * len, tmax * len };
        return true;
    }
    return false;
}

void mark_boundary_segments_touching_infill(const std::vector<Points> &contours,
                                            const std::vector<std::vector<double>> &contour_params,
                                            std::vector<std::vector<ContourIntersectionPoint *>> &intersections,
                                            const BoundingBox &bbox, const Polylines &lines, double clip_distance,
                                            double colliding_distance)
{
    EdgeGrid::Grid grid;
    BoundingBox grid_box = bbox;
    grid_box.offset(1.43 * colliding_distance);
    grid.set_bbox(grid_box);
    grid.create(contours, coord_t(std::max(clip_distance, colliding_distance) + 10. / SCALING_FACTOR), false);
    const BoundingBox &gb = grid.bbox();
    auto clamp_point = [&gb](const Vec2f64 &p) {
        return Point(std::clamp<coord_t>(coord_t(p.x()), gb.min.x(), gb.max.x()),
                     std::clamp<coord_t>(coord_t(p.y()), gb.min.y(), gb.max.y()));
    };

    for (const Polyline &line : lines) {
        const Points &pts = line.points;
        if (pts.size() < 2)
            continue;
        if (!(line.length() > clip_distance))
            continue;
        // S: clip_distance from the start, on segment si at fraction sf.
        auto walk = [&](bool from_start, size_t &seg, double &frac) {
            double remaining = clip_distance;
            const size_t nseg = pts.size() - 1;
            for (size_t s = 0; s < nseg; ++s) {
                const size_t k = from_start ? s : nseg - 1 - s;
                const double len = (pts[k + 1] - pts[k]).cast<double>().norm();
                if (remaining < len) {
                    seg = k;
                    frac = from_start ? remaining / len : 1. - remaining / len;
                    return true;
                }
                remaining -= len;
            }
            return false;
        };
        size_t si = 0, ej = 0;
        double sf = 0., ef = 0.;
        if (!walk(true, si, sf) || !walk(false, ej, ef))
            continue;
        if (si > ej || (si == ej && sf >= ef))
            continue;
        auto at = [&pts](size_t seg, double f) {
            return Vec2f64(pts[seg].cast<double>() + f * (pts[seg + 1] - pts[seg]).cast<double>());
        };
        for (size_t k = si; k <= ej; ++k) {
            const Vec2f64 A = k == si ? at(si, sf) : pts[k].cast<double>();
            const Vec2f64 B = k == ej ? at(ej, ef) : pts[k + 1].cast<double>();
            BoundingBoxf test_box;
            test_box.min = A.cwiseMin(B);
            test_box.max = A.cwiseMax(B);
            test_box.defined = true;
            test_box.offset(colliding_distance + eps());
            const double ab = (B - A).norm();
            const Vec2f64 d = ab > 0. ? Vec2f64((B - A) / ab * colliding_distance) : Vec2f64(0., 0.);
            const Vec2f64 n(-d.y(), d.x());
            auto visitor = [&](size_t row, size_t col) {
                auto [begin, end] = grid.cell_edges(row, col);
                for (auto it = begin; it != end; ++it) {
                    const size_t c = it->first;
                    const size_t p = it->second;
                    if (intersections[c].empty())
                        continue;
                    const Points &contour = contours[c];
                    const size_t p1 = p + 1 == contour.size() ? 0 : p + 1;
                    const Vec2f64 ea = contour[p].cast<double>();
                    const Vec2f64 eb = contour[p1].cast<double>();
                    if (std::max(ea.x(), eb.x()) < test_box.min.x() || std::min(ea.x(), eb.x()) > test_box.max.x() ||
                        std::max(ea.y(), eb.y()) < test_box.min.y() || std::min(ea.y(), eb.y()) > test_box.max.y())
                        continue;
                    std::pair<double, double> interval;
                    if (!line_rounded_thick_segment_collision(ea, eb, A, B, colliding_distance, interval))
                        continue;
                    const std::vector<double> &params = contour_params[c];
                    const double pend = p + 1 == contour.size() ? params.back() : params[p + 1];
                    const double t0 = std::min(params[p] + interval.first, pend);
                    const double t1 = std::min(params[p] + interval.second, pend);
                    const double total = params.back();

                    std::vector<ContourIntersectionPoint *> &list = intersections[c];
                    ContourIntersectionPoint *before, *after;
                    if (list.size() == 1) {
                        before = after = list.front();
                    } else {
                        auto pos_less = [](const ContourIntersectionPoint *cp, double v) { return cp->position < v; };
                        auto it1 = std::lower_bound(list.begin(), list.end(), t1, pos_less);
                        after = it1 == list.end() ? list.front() : *it1;
                        auto it0 = std::lower_bound(list.begin(), list.end(), t0, pos_less);
                        if (it0 != list.end() && (*it0)->position == t0)
                            before = *it0;
                        else
                            before = (it0 == list.end() ? list.front() : *it0)->prev_on_contour;
                        if (before != after)
                            for (ContourIntersectionPoint *cp = before->next_on_contour; cp != after;
                                 cp = cp->next_on_contour) {
                                cp->free_length_prev = cp->free_length_next = 0.;
                                cp->consumed = cp->prev_trimmed = cp->next_trimmed = true;
                            }
                    }
                    before->trim_next(path_length_along_contour_ccw(before->position, t0, total));
                    after->trim_prev(path_length_along_contour_ccw(t1, after->position, total));
                }
                return true;
            };
            grid.visit_cells_intersecting_line(clamp_point(A - d - n), clamp_point(B + d - n), visitor);
            grid.visit_cells_intersecting_line(clamp_point(A - d + n), clamp_point(B + d + n), visitor);
        }
    }
}

BoundaryInfillGraph create_boundary_infill_graph(const Polylines &lines, const std::vector<const Polygon *> &boundary,
                                                 const BoundingBox &bbox, double spacing)
{
    BoundaryInfillGraph graph;
    graph.contours.assign(boundary.size(), Points());
    graph.contour_params.assign(boundary.size(), std::vector<double>());
    graph.end_points.assign(2 * lines.size(), ContourIntersectionPoint());

    EdgeGrid::Grid grid;
    {
        BoundingBox grid_box = bbox;
        grid_box.offset(eps());
        grid.set_bbox(grid_box);
        grid.create(boundary, coord_t(10. / SCALING_FACTOR));
    }
    std::vector<EndRecord> records;
    const coord_t radius = coord_t(eps());
    for (size_t i = 0; i < lines.size(); ++i) {
        const Points &pts = lines[i].points;
        if (pts.empty())
            continue;
        for (int end = 0; end < 2; ++end) {
            const Point &p = end == 0 ? pts.front() : pts.back();
            const EdgeGrid::Grid::ClosestPointResult res = grid.closest_point_signed_distance(p, radius);
            if (res.valid())
                records.push_back({ res.contour_idx, res.start_point_idx, res.t,
                                    pts.size() == 1 ? 2 * i : 2 * i + size_t(end) });
        }
    }
    std::sort(records.begin(), records.end(), [](const EndRecord &a, const EndRecord &b) {
        if (a.contour != b.contour)
            return a.contour < b.contour;
        if (a.segment != b.segment)
            return a.segment < b.segment;
        return a.t < b.t;
    });

    std::vector<std::vector<ContourIntersectionPoint *>> intersections(boundary.size());
    size_t rec = 0;
    for (size_t k = 0; k < boundary.size(); ++k) {
        const Points &src = boundary[k]->points;
        Points &copy = graph.contours[k];
        ContourIntersectionPoint *first = nullptr, *prev = nullptr;
        while (rec < records.size() && records[rec].contour < k)
            ++rec;
        for (size_t i = 0; i < src.size(); ++i) {
            if (copy.empty() || copy.back() != src[i])
                copy.push_back(src[i]);
            for (; rec < records.size() && records[rec].contour == k && records[rec].segment == i; ++rec) {
                ContourIntersectionPoint &cp = graph.end_points[records[rec].end_id];
                if (cp.on_contour())
                    continue;
                const Polyline &line = lines[records[rec].end_id / 2];
                const Point &p = (records[rec].end_id & 1) ? line.points.back() : line.points.front();
                size_t point_index;
                if (i + 1 != src.size() || p != copy.front()) {
                    if (copy.back() != p)
                        copy.push_back(p);
                    point_index = copy.size() - 1;
                } else
                    point_index = 0;
                cp.contour_index = k;
                cp.point_index = point_index;
                if (prev) {
                    prev->next_on_contour = &cp;
                    cp.prev_on_contour = prev;
                } else
                    first = &cp;
                prev = &cp;
                intersections[k].push_back(&cp);
            }
        }
        if (first) {
            first->prev_on_contour = prev;
            prev->next_on_contour = first;
        }
        // A copy that closes onto its first point keeps it once.
        while (copy.size() > 1 && copy.back() == copy.front()) {
            bool referenced = false;
            for (ContourIntersectionPoint *cp : intersections[k])
                if (cp->point_index == copy.size() - 1)
                    referenced = true;
            if (referenced)
                break;
            copy.pop_back();
        }

        std::vector<double> &params = graph.contour_params[k];
        params.assign(copy.size() + 1, 0.);
        for (size_t j = 1; j < copy.size(); ++j)
            params[j] = params[j - 1] + (copy[j] - copy[j - 1]).cast<double>().norm();
        if (!copy.empty())
            params[copy.size()] = params[copy.size() - 1] + (copy.front() - copy.back()).cast<double>().norm();
        const double total = params.back();
        for (ContourIntersectionPoint *cp : intersections[k])
            cp->position = params[cp->point_index];
        for (ContourIntersectionPoint *cp : intersections[k]) {
            if (cp->next_on_contour == cp) {
                cp->free_length_prev = cp->free_length_next = total;
            } else {
                cp->free_length_prev = path_length_along_contour_ccw(cp->prev_on_contour->position, cp->position, total);
                cp->free_length_next = path_length_along_contour_ccw(cp->position, cp->next_on_contour->position, total);
            }
        }
    }
    // Per contour in position order, for the bisection of the touching marks.
    for (std::vector<ContourIntersectionPoint *> &list : intersections)
        std::stable_sort(list.begin(), list.end(), [](const ContourIntersectionPoint *a, const ContourIntersectionPoint *b) {
            return a->position < b->position;
        });

    mark_boundary_segments_touching_infill(graph.contours, graph.contour_params, intersections, bbox, lines,
                                           1.7 * spacing / SCALING_FACTOR, 0.8 * spacing / SCALING_FACTOR);
    return graph;
}

void take_ccw_full(Polyline &pl, const Points &contour, size_t i, size_t j)
{
    const size_t n = contour.size();
    size_t k = i;
    do {
        k = k + 1 == n ? 0 : k + 1;
        pl.points.push_back(contour[k]);
    } while (k != j);
}

void take_cw_full(Polyline &pl, const Points &contour, size_t i, size_t j)
{
    const size_t n = contour.size();
    size_t k = i;
    do {
        k = k == 0 ? n - 1 : k - 1;
        pl.points.push_back(contour[k]);
    } while (k != j);
}

namespace {

// Walks the contour from point i towards j (forwards or backwards) and stops
// after `length`, ending on an interpolated point.
void take_limited(Polyline &pl, const Points &contour, const std::vector<double> &params, size_t i, size_t j,
                  double length, bool forwards)
{
    const size_t n = contour.size();
    const double total = params.back();
    auto step = [n, forwards](size_t k) { return forwards ? (k + 1 == n ? 0 : k + 1) : (k == 0 ? n - 1 : k - 1); };
    auto dist = [&](size_t k) {
        if (k == i)
            return total;
        double d = forwards ? params[k] - params[i] : params[i] - params[k];
        return d < 0. ? d + total : d;
    };
    auto emit_at = [&](size_t a, double da, size_t b, double db) {
        const double t = db > da ? (length - da) / (db - da) : 0.;
        pl.points.push_back(interpolate_truncated(contour[a], contour[b], t));
    };
    size_t k = step(i);
    if (length <= dist(k)) {
        emit_at(i, 0., k, dist(k));
        return;
    }
    for (;;) {
        pl.points.push_back(contour[k]);
        if (k == j)
            return;
        const size_t m = step(k);
        if (length <= dist(m)) {
            emit_at(k, dist(k), m, dist(m));
            return;
        }
        if (m == i)
            return;
        k = m;
    }
}

} // namespace

void take_ccw_limited(Polyline &pl, const Points &contour, const std::vector<double> &params, size_t i, size_t j,
                      double length)
{
    take_limited(pl, contour, params, i, j, length, true);
}

void take_cw_limited(Polyline &pl, const Points &contour, const std::vector<double> &params, size_t i, size_t j,
                     double length)
{
    take_limited(pl, contour, params, i, j, length, false);
}

void take(Polyline &pl1, const Polyline &pl2, const Points &contour, ContourIntersectionPoint *cp_start,
          ContourIntersectionPoint *cp_end, bool clockwise)
{
    if (clockwise)
        take_cw_full(pl1, contour, cp_start->point_index, cp_end->point_index);
    else
        take_ccw_full(pl1, contour, cp_start->point_index, cp_end->point_index);
    if (pl2.points.size() > 1)
        pl1.points.insert(pl1.points.end(), pl2.points.begin() + 1, pl2.points.end());
    if (clockwise) {
        cp_end->free_length_next = 0.;
        cp_end->next_trimmed = true;
        cp_start->free_length_prev = 0.;
        cp_start->prev_trimmed = true;
    } else {
        cp_start->free_length_next = 0.;
        cp_start->next_trimmed = true;
        cp_end->free_length_prev = 0.;
        cp_end->prev_trimmed = true;
    }
    cp_start->consumed = true;
    cp_end->consumed = true;
}

void take_limited(Polyline &pl, const Points &contour, const std::vector<double> &params,
                  ContourIntersectionPoint *cp_start, ContourIntersectionPoint *cp_end, bool clockwise,
                  double max_length, double half_width)
{
    if (cp_start->consumed || pl.points.empty())
        return;
    const double free = clockwise ? cp_start->free_length_prev : cp_start->free_length_next;
    if (free <= eps())
        return;
    const size_t pi = cp_start->point_index;
    const bool at_front = pl.points.front() == contour[pi];
    cp_start->consumed = true;

    Polyline anchor;
    Polyline &target = at_front ? anchor : pl;
    const double total = params.back();
    if (cp_end == cp_start) {
        const double length = std::min(free, std::max(0., std::min(total - half_width, max_length)));
        cp_start->free_length_prev = cp_start->free_length_next = 0.;
        cp_start->prev_trimmed = cp_start->next_trimmed = true;
        if (length > eps()) {
            if (clockwise)
                take_cw_limited(target, contour, params, pi, pi, length);
            else
                take_ccw_limited(target, contour, params, pi, pi, length);
        }
    } else {
        const double seg = clockwise ? path_length_along_contour_ccw(cp_end->position, cp_start->position, total)
                                     : path_length_along_contour_ccw(cp_start->position, cp_end->position, total);
        const double length = std::max(0., std::min({ seg - half_width, free, max_length }));
        if (clockwise) {
            cp_start->free_length_prev = 0.;
            cp_start->prev_trimmed = true;
        } else {
            cp_start->free_length_next = 0.;
            cp_start->next_trimmed = true;
        }
        if (length > eps()) {
            if (clockwise)
                cp_end->trim_next(seg - length);
            else
                cp_end->trim_prev(seg - length);
            if (clockwise)
                take_cw_limited(target, contour, params, pi, cp_end->point_index, length);
            else
                take_ccw_limited(target, contour, params, pi, cp_end->point_index, length);
        }
    }
    if (at_front && !anchor.points.empty()) {
        std::reverse(anchor.points.begin(), anchor.points.end());
        pl.points.insert(pl.points.begin(), anchor.points.begin(), anchor.points.end());
    }
}

} // namespace Kerfa

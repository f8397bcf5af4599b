// Joining the parallel lines of a support base: ends on one scan line first,
// strongly arched boundary next, then a zig-zag; boundary loops and bulging
// stretches are emitted as polylines of their own. Lines arrive vertical,
// first point at the bottom, ordered by x.
#include <algorithm>
#include <cmath>

#include "core/fill/BoundaryInfillGraph.hpp"
#include "core/fill/FillBase.hpp"

namespace Kerfa {

namespace {

struct SupportArcCost
{
    bool same_line { false };
    double cost { 0. };
};

enum class Side : uint8_t { Left = 0, Right = 1, Inside = 2 };

// The walk of one used boundary stretch, keeping the parts inside a band of x.
struct BandState
{
    coord_t x_min;
    coord_t x_max;
    double min_length;
    Polylines &out;
    Polyline polyline;
    size_t pending_exit { 0 };

    Side side(const Point &p) const { return p.x() < x_min ? Side::Left : (p.x() > x_max ? Side::Right : Side::Inside); }

    Point crossing(const Point &p1, const Point &p2, Side s) const
    {
        const coord_t border = s == Side::Left ? x_min : x_max;
        const double q = double(p2.y() - p1.y()) * double(border - p1.x()) / double(p2.x() - p1.x());
        return Point(border, p1.y() + coord_t(q));
    }

    void exit_toward(const Point &p1, const Point &p2, Side s)
    {
        pending_exit = polyline.points.size();
        polyline.points.push_back(crossing(p1, p2, s));
    }

    void enter_from(const Point &p1, const Point &p2, Side s)
    {
        const Point n = crossing(p1, p2, s);
        if (pending_exit == 0) {
            polyline.points.push_back(n);
        } else {
            const Point e = polyline.points[pending_exit];
            if ((s == Side::Left && n.y() >= e.y()) || (s == Side::Right && n.y() < e.y())) {
                finalize();
                polyline.points.push_back(n);
            } else
                polyline.points.erase(polyline.points.begin() + long(pending_exit));
        }
        pending_exit = 0;
    }

    void finalize()
    {
        polyline.points.resize(std::min(polyline.points.size(), pending_exit));
        if (!polyline.points.empty()) {
            if (!out.empty() && !out.back().points.empty() &&
                (out.back().points.back() - polyline.points.front()).cast<double>().squaredNorm() < 100.) {
                out.back().points.insert(out.back().points.end(), polyline.points.begin() + 1, polyline.points.end());
            } else if (polyline.length() > min_length)
                out.push_back(polyline);
        }
        polyline.points.clear();
    }
};

inline Point interpolate_truncated(const Point &a, const Point &b, double t)
{
    return Point(coord_t(double(a.x()) * (1. - t) + double(b.x()) * t),
                 coord_t(double(a.y()) * (1. - t) + double(b.y()) * t));
}

void emit_loops_in_band(coord_t x_min, coord_t x_max, const Points &contour, const std::vector<double> &params,
                        double start, double end, double min_length, Polylines &out)
{
    const size_t n = contour.size();
    if (n < 2)
        return;
    auto first_at_least = [&params, n](double v) {
        size_t a = size_t(std::lower_bound(params.begin(), params.begin() + long(n) + 1, v) - params.begin());
        return std::min(a, n);
    };
    size_t a = first_at_least(start);
    size_t k = (a <= n && params[a] == start) ? a : (a == 0 ? 0 : a - 1);
    if (k == n)
        k = 0;
    const size_t k1 = k + 1 == n ? 0 : k + 1;
    const double kspan = params[k + 1] - params[k];
    const Point start_pt = interpolate_truncated(contour[k], contour[k1], kspan > 0. ? (start - params[k]) / kspan : 0.);
    size_t j = first_at_least(end);
    if (j == n)
        j = 0;
    const size_t jp = j == 0 ? n - 1 : j - 1;
    const double pj = j == 0 ? params[n] : params[j];
    const double jspan = pj - params[jp];
    const Point end_pt = interpolate_truncated(contour[jp], contour[j], jspan > 0. ? (end - params[jp]) / jspan : 0.);

    BandState st { x_min, x_max, min_length, out, Polyline(), 0 };
    if (st.side(start_pt) == Side::Inside)
        st.polyline.points.push_back(start_pt);
    Point prev = start_pt;
    size_t i = k;
    while (i != j) {
        i = i + 1 == n ? 0 : i + 1;
        const Point cur = i == j ? end_pt : contour[i];
        const Side sp = st.side(prev), sc = st.side(cur);
        if (sp == Side::Inside && sc == Side::Inside)
            st.polyline.points.push_back(cur);
        else if (sp == Side::Inside) {
            st.exit_toward(prev, cur, sc);
            st.polyline.points.push_back(cur);
        } else if (sc == Side::Inside) {
            st.enter_from(prev, cur, sp);
            st.polyline.points.push_back(cur);
        } else if (sp != sc) {
            st.enter_from(prev, cur, sp);
            st.exit_toward(prev, cur, sc);
        } else if (st.pending_exit != 0)
            st.polyline.points.push_back(cur);
        prev = cur;
    }
    st.finalize();
}

double max_deviation(const Polyline &pl)
{
    if (pl.points.empty())
        return 0.;
    const Vec2f64 a = pl.points.front().cast<double>();
    const Vec2f64 b = pl.points.back().cast<double>();
    const Vec2f64 u = b - a;
    const double l2 = u.squaredNorm();
    double best = 0.;
    for (const Point &p : pl.points) {
        const Vec2f64 v = p.cast<double>() - a;
        double d;
        if (l2 == 0.)
            d = v.norm();
        else {
            const double t = std::clamp(u.dot(v) / l2, 0., 1.);
            d = (v - t * u).norm();
        }
        best = std::max(best, d);
    }
    return best;
}

} // namespace

void Fill::connect_base_support(Polylines &&lines, const Polygons &boundary, const BoundingBox &bbox, Polylines &out,
                                double spacing, const FillParams &params)
{
    std::vector<const Polygon *> polys;
    polys.reserve(boundary.size());
    for (const Polygon &p : boundary)
        polys.push_back(&p);
    connect_base_support(std::move(lines), polys, bbox, out, spacing, params);
}

void Fill::connect_base_support(Polylines &&lines, const std::vector<const Polygon *> &boundary,
                                const BoundingBox &bbox, Polylines &out, double spacing, const FillParams &params)
{
    if (!(params.density > 0.f) || !(spacing > 0.)) {
        for (Polyline &pl : lines)
            if (!pl.points.empty())
                out.push_back(std::move(pl));
        return;
    }
    const double eps = SCALED_GEOMETRY_EPSILON.value();
    const double s = spacing / SCALING_FACTOR;
    const double h = 0.5 * s;
    const double trim = 0.3 * h;
    const double ls = s / double(params.density);
    const double r = 0.5 * (s + eps);
    const double arch = 1.3 * ls;
    const coord_t window = coord_t(0.33 * ls);
    const coord_t gain_min = coord_t(0.5 * ls);

    BoundaryInfillGraph graph = create_boundary_infill_graph(lines, boundary, bbox, spacing);
    std::vector<ContourIntersectionPoint> &eps_list = graph.end_points;
    std::vector<size_t> joined_into(lines.size());
    for (size_t i = 0; i < joined_into.size(); ++i)
        joined_into[i] = i;
    auto index_of = [&eps_list](const ContourIntersectionPoint *cp) { return size_t(cp - eps_list.data()); };
    auto partner = [&](const ContourIntersectionPoint *cp) { return &eps_list[index_of(cp) ^ 1]; };
    auto contour_of = [&graph](const ContourIntersectionPoint *cp) -> const Points & { return graph.contours[cp->contour_index]; };
    auto params_of = [&graph](const ContourIntersectionPoint *cp) -> const std::vector<double> & {
        return graph.contour_params[cp->contour_index];
    };
    auto pt = [&graph](const ContourIntersectionPoint *cp) -> const Point & { return graph.point(*cp); };
    // Forward distance along a contour between point indices.
    auto fwd_points = [&](const ContourIntersectionPoint *cp, size_t from, size_t to) {
        const std::vector<double> &p = params_of(cp);
        double d = p[to] - p[from];
        return d < 0. ? d + p.back() : d;
    };

    // 2. Boundary running along the end's own line is not free.
    for (size_t idx = 0; idx < eps_list.size(); ++idx) {
        ContourIntersectionPoint *cp = &eps_list[idx];
        if (!cp->on_contour())
            continue;
        const Polyline &own = lines[idx / 2];
        if (own.points.empty())
            continue;
        const Vec2f64 ca = own.points.front().cast<double>();
        const Vec2f64 cb = own.points.back().cast<double>();
        const Points &contour = contour_of(cp);
        const size_t n = contour.size();
        auto near_chord = [&](const Point &p) {
            const Vec2f64 m = p.cast<double>();
            const Vec2f64 u = cb - ca;
            const double l2 = u.squaredNorm();
            double d2;
            if (l2 == 0.)
                d2 = (m - ca).squaredNorm();
            else {
                const double t = u.dot(m - ca) / l2;
                d2 = t <= 0. ? (m - ca).squaredNorm() : t >= 1. ? (m - cb).squaredNorm() : (ca + t * u - m).squaredNorm();
            }
            return d2 < r * r;
        };
        for (int side = 0; side < 2; ++side) {
            const bool forward = side == 0;
            double &free = forward ? cp->free_length_next : cp->free_length_prev;
            ContourIntersectionPoint *other = forward ? cp->next_on_contour : cp->prev_on_contour;
            if (free <= eps) {
                forward ? cp->consume_next() : cp->consume_prev();
                continue;
            }
            bool along = true;
            if (cp->point_index != other->point_index) {
                size_t i = cp->point_index;
                for (;;) {
                    const size_t j = forward ? (i + 1 == n ? 0 : i + 1) : (i == 0 ? n - 1 : i - 1);
                    if (!near_chord(contour[j])) {
                        std::pair<double, double> interval;
                        const double e = line_rounded_thick_segment_collision(contour[i].cast<double>(),
                                                                              contour[j].cast<double>(), ca, cb, r,
                                                                              interval)
                                             ? interval.second : 0.;
                        const double di = forward ? fwd_points(cp, cp->point_index, i) : fwd_points(cp, i, cp->point_index);
                        if (di + e < free) {
                            along = false;
                            break;
                        }
                    }
                    i = j;
                    const double dj = forward ? fwd_points(cp, cp->point_index, j) : fwd_points(cp, j, cp->point_index);
                    if (dj >= free || j == other->point_index || j == cp->point_index)
                        break;
                }
            }
            if (!along)
                continue;
            if (forward) {
                if (!cp->next_trimmed)
                    other->consume_prev();
                cp->consume_next();
            } else {
                if (!cp->prev_trimmed)
                    other->consume_next();
                cp->consume_prev();
            }
        }
    }

    // 3. Contours no line touches become loops, left open by trim.
    {
        std::vector<size_t> count(graph.contours.size(), 0);
        for (const ContourIntersectionPoint &cp : eps_list)
            if (cp.on_contour())
                ++count[cp.contour_index];
        for (size_t k = 0; k < graph.contours.size(); ++k) {
            const Points &contour = graph.contours[k];
            if (count[k] != 0 || contour.empty() || !(graph.contour_params[k].back() > 0.5 * ls + trim))
                continue;
            Polyline loop(contour);
            loop.points.push_back(contour.front());
            loop.clip_end(trim);
            if (loop.points.size() > 1)
                out.push_back(std::move(loop));
        }
    }

    // 4. Used boundary between two trimmed ends: its parts between the lines.
    for (size_t idx = 0; idx < eps_list.size(); ++idx) {
        ContourIntersectionPoint *cp = &eps_list[idx];
        if (!cp->on_contour())
            continue;
        ContourIntersectionPoint *nx = cp->next_on_contour;
        if (!cp->next_trimmed || !nx->prev_trimmed)
            continue;
        const std::vector<double> &P = params_of(cp);
        const double L = P.back();
        double start = cp->position + cp->free_length_next;
        if (start >= L)
            start -= L;
        double end = nx->position - nx->free_length_prev;
        if (end < 0.)
            end += L;
        const coord_t X = pt(cp).x();
        const coord_t x_min = (idx & 1) == 0 ? coord_t(double(X) + h) : coord_t(double(X) + h - ls);
        const coord_t x_max = (idx & 1) == 0 ? coord_t(double(X) + ls - h) : coord_t(double(X) - h);
        emit_loops_in_band(x_min, x_max, contour_of(cp), P, start, end, 0.5 * ls, out);
    }

    // 5. Ends above or below steep walls follow them.
    for (size_t idx = 0; idx < eps_list.size(); ++idx) {
        ContourIntersectionPoint *cp = &eps_list[idx];
        if (!cp->on_contour())
            continue;
        const Points &contour = contour_of(cp);
        const size_t n = contour.size();
        const size_t i = cp->point_index;
        const coord_t X = contour[i].x(), Y = contour[i].y();
        ContourIntersectionPoint *nx = cp->next_on_contour;
        ContourIntersectionPoint *pv = cp->prev_on_contour;
        const bool upper = (idx & 1) != 0;
        auto next_of = [n](size_t k) { return k + 1 == n ? 0 : k + 1; };
        auto prev_of = [n](size_t k) { return k == 0 ? n - 1 : k - 1; };
        auto probe = [&](bool forward, size_t &last, coord_t &gain) {
            const size_t stop = forward ? nx->point_index : pv->point_index;
            auto step = [&](size_t k) { return forward ? next_of(k) : prev_of(k); };
            const size_t first = step(i);
            if (contour[stop].x() == X || first == stop || std::abs(contour[first].x() - X) > window)
                return false;
            size_t e = first;
            while (step(e) != stop && std::abs(contour[step(e)].x() - X) <= window && step(e) != i)
                e = step(e);
            gain = upper ? contour[e].y() - Y : Y - contour[e].y();
            const double dist = forward ? fwd_points(cp, i, e) : fwd_points(cp, e, i);
            last = e;
            return gain > gain_min && dist < (forward ? cp->free_length_next : cp->free_length_prev);
        };
        size_t e = 0, f = 0;
        coord_t gf = 0, gb = 0;
        const bool fwd_ok = probe(true, e, gf);
        const bool bwd_ok = probe(false, f, gb);
        bool use_backward;
        if (fwd_ok && bwd_ok)
            use_backward = gb >= gf;
        else if (fwd_ok || bwd_ok)
            use_backward = bwd_ok;
        else
            continue;
        Polyline &line = lines[idx / 2];
        auto extend = [&](bool backward, size_t target) {
            if (!upper)
                line.reverse();
            if (backward)
                take_cw_full(line, contour, i, target);
            else
                take_ccw_full(line, contour, i, target);
            if (!upper)
                line.reverse();
        };
        if (use_backward) {
            extend(true, f);
            const double walked = fwd_points(cp, f, i);
            cp->point_index = f;
            if (cp->prev_trimmed)
                cp->free_length_prev -= walked;
            else
                cp->free_length_prev = pv->free_length_next = fwd_points(cp, pv->point_index, f);
            cp->consume_next();
            nx->prev_trimmed = true;
        } else {
            extend(false, e);
            const double walked = fwd_points(cp, i, e);
            cp->point_index = e;
            cp->consume_prev();
            pv->next_trimmed = true;
            if (cp->next_trimmed)
                cp->free_length_next -= walked;
            else
                cp->free_length_next = nx->free_length_prev = fwd_points(cp, e, nx->point_index);
        }
    }

    // 6. One end served along the boundary between cp1 and its next point.
    auto connect_side = [&](ContourIntersectionPoint *cp1, bool forward) {
        ContourIntersectionPoint *cp2 = cp1->next_on_contour;
        ContourIntersectionPoint *served = forward ? cp1 : cp2;
        ContourIntersectionPoint *neighbour = forward ? cp2 : cp1;
        if (served->consumed)
            return;
        const size_t r1 = find_joined_root(joined_into, index_of(cp1) / 2);
        const size_t r2 = find_joined_root(joined_into, index_of(cp2) / 2);
        const Points &contour = contour_of(cp1);
        const std::vector<double> &cparams = params_of(cp1);
        if (forward ? cp1->next_trimmed : cp2->prev_trimmed) {
            if (forward)
                take_limited(lines[r1], contour, cparams, cp1, cp2, false, 1e10, h);
            else
                take_limited(lines[r2], contour, cparams, cp2, cp1, true, 1e10, h);
        } else if (cp1 != cp2 && r1 != r2 && !neighbour->consumed && cp2 != partner(cp1)) {
            if (lines[r1].points.front() == contour[cp1->point_index])
                lines[r1].reverse();
            if (lines[r2].points.back() == contour[cp2->point_index])
                lines[r2].reverse();
            take(lines[r1], lines[r2], contour, cp1, cp2, false);
            if (r2 < r1) {
                lines[r2] = std::move(lines[r1]);
                lines[r1].clear();
                joined_into[r1] = r2;
            } else {
                lines[r2].clear();
                joined_into[r2] = r1;
            }
        } else {
            const double d = cp1 == cp2 ? cparams.back()
                                        : path_length_along_contour_ccw(cp1, cp2, cparams.back());
            const double g = std::max(d - trim - eps, 0.);
            if (forward) {
                cp1->trim_next(g);
                cp2->consume_prev();
                take_limited(lines[r1], contour, cparams, cp1, cp2, false, 1e10, h);
            } else {
                cp1->consume_next();
                cp2->trim_prev(g);
                take_limited(lines[r2], contour, cparams, cp2, cp1, true, 1e10, h);
            }
        }
    };
    auto connect_backward = [&](ContourIntersectionPoint *cp) { connect_side(cp->prev_on_contour, false); };
    auto connect_forward = [&](ContourIntersectionPoint *cp) { connect_side(cp, true); };

    // 7. Ends whose neighbour stands on the same scan line.
    for (ContourIntersectionPoint &cp_ref : eps_list) {
        ContourIntersectionPoint *cp = &cp_ref;
        if (!cp->on_contour() || cp->consumed)
            continue;
        ContourIntersectionPoint *pv = cp->prev_on_contour;
        ContourIntersectionPoint *nx = cp->next_on_contour;
        const coord_t x = pt(cp).x();
        const bool bq = cp->free_length_prev > eps && pt(pv).x() == x;
        const bool fq = cp->free_length_next > eps && pt(nx).x() == x;
        const bool ba = !pv->consumed && pv != partner(cp);
        const bool fa = !nx->consumed && nx != partner(cp);
        int take_side = 0; // -1 backward, +1 forward
        if (bq && fq) {
            if (ba) {
                if (!fa)
                    take_side = -1;
                else if (cp->prev_trimmed == cp->next_trimmed)
                    take_side = cp->free_length_prev > cp->free_length_next ? -1 : 1;
                else
                    take_side = cp->prev_trimmed ? 1 : -1;
            } else if (fa)
                take_side = 1;
        } else if (bq && ba)
            take_side = -1;
        else if (fq && fa)
            take_side = 1;
        if (take_side == -1 && (!cp->prev_trimmed || cp->free_length_prev > arch))
            connect_backward(cp);
        else if (take_side == 1 && (!cp->next_trimmed || cp->free_length_next > arch))
            connect_forward(cp);
    }

    // 8. How far each free stretch bulges away from its chord.
    std::vector<SupportArcCost> costs(2 * eps_list.size());
    for (size_t idx = 0; idx < eps_list.size(); ++idx) {
        ContourIntersectionPoint *cp = &eps_list[idx];
        if (!cp->on_contour())
            continue;
        for (int side = 0; side < 2; ++side) {
            const bool forward = side == 1;
            ContourIntersectionPoint *other = forward ? cp->next_on_contour : cp->prev_on_contour;
            SupportArcCost &c = costs[2 * idx + size_t(side)];
            c.same_line = other == partner(cp);
            const double free = forward ? cp->free_length_next : cp->free_length_prev;
            if (!(free > eps))
                continue;
            Polyline scratch;
            scratch.points.push_back(pt(cp));
            const bool trimmed = forward ? cp->next_trimmed : cp->prev_trimmed;
            if (forward) {
                if (trimmed)
                    take_ccw_limited(scratch, contour_of(cp), params_of(cp), cp->point_index, other->point_index, free);
                else
                    take_ccw_full(scratch, contour_of(cp), cp->point_index, other->point_index);
            } else {
                if (trimmed)
                    take_cw_limited(scratch, contour_of(cp), params_of(cp), cp->point_index, other->point_index, free);
                else
                    take_cw_full(scratch, contour_of(cp), cp->point_index, other->point_index);
            }
            c.cost = max_deviation(scratch);
        }
    }

    struct Candidate
    {
        ContourIntersectionPoint *cp;
        bool forward;
        double cost;
    };
    auto by_cost_desc = [](const Candidate &a, const Candidate &b) { return a.cost > b.cost; };

    // 9. Strongly arched stretches first.
    {
        std::vector<Candidate> candidates;
        for (size_t idx = 0; idx < eps_list.size(); ++idx) {
            ContourIntersectionPoint *cp = &eps_list[idx];
            if (!cp->on_contour() || cp->consumed)
                continue;
            const double cb = costs[2 * idx].cost, cf = costs[2 * idx + 1].cost;
            const double hi = std::max(cb, cf), lo = std::min(cb, cf);
            if (!(hi >= arch && lo <= 2. * ls && (hi - lo) / hi >= 0.25))
                continue;
            if (cb > arch)
                candidates.push_back({ cp, false, cb });
            if (cf > arch)
                candidates.push_back({ cp, true, cf });
        }
        std::stable_sort(candidates.begin(), candidates.end(), by_cost_desc);
        for (const Candidate &c : candidates)
            if (!c.cp->consumed)
                c.forward ? connect_forward(c.cp) : connect_backward(c.cp);
    }

    // 10. Zig-zag: lower ends forward, upper ends backward.
    for (size_t idx = 0; idx < eps_list.size(); ++idx) {
        ContourIntersectionPoint *cp = &eps_list[idx];
        if (!cp->on_contour() || cp->consumed)
            continue;
        const size_t own = find_joined_root(joined_into, idx / 2);
        if ((idx & 1) == 0) {
            if (own != find_joined_root(joined_into, index_of(cp->next_on_contour) / 2))
                connect_forward(cp);
        } else if (own != find_joined_root(joined_into, index_of(cp->prev_on_contour) / 2))
            connect_backward(cp);
    }

    // 11. Ends facing their own line.
    for (ContourIntersectionPoint &cp_ref : eps_list) {
        ContourIntersectionPoint *cp = &cp_ref;
        if (!cp->on_contour())
            continue;
        if (cp->prev_on_contour == partner(cp) && !cp->consumed && cp->free_length_prev > eps)
            connect_backward(cp);
        if (cp->next_on_contour == partner(cp) && !cp->consumed && cp->free_length_next > eps)
            connect_forward(cp);
    }

    // 12. What is left, by cost.
    {
        std::vector<Candidate> candidates;
        for (size_t idx = 0; idx < eps_list.size(); ++idx) {
            ContourIntersectionPoint *cp = &eps_list[idx];
            if (!cp->on_contour() || cp->consumed)
                continue;
            if (cp->free_length_prev > eps)
                candidates.push_back({ cp, false, costs[2 * idx].cost });
            if (cp->free_length_next > eps)
                candidates.push_back({ cp, true, costs[2 * idx + 1].cost });
        }
        std::stable_sort(candidates.begin(), candidates.end(), by_cost_desc);
        for (const Candidate &c : candidates) {
            ContourIntersectionPoint *cp = c.cp;
            if (cp->consumed || !((c.forward ? cp->free_length_next : cp->free_length_prev) > eps))
                continue;
            ContourIntersectionPoint *other = c.forward ? cp->next_on_contour : cp->prev_on_contour;
            const size_t own = find_joined_root(joined_into, index_of(cp) / 2);
            const size_t theirs = find_joined_root(joined_into, index_of(other) / 2);
            if (own != theirs || c.cost > 2. * ls)
                c.forward ? connect_forward(cp) : connect_backward(cp);
        }
    }

    // 13. Free stretches that bulge away become polylines of their own.
    for (size_t idx = 0; idx < eps_list.size(); ++idx) {
        ContourIntersectionPoint *cp = &eps_list[idx];
        if (!cp->on_contour())
            continue;
        for (int side = 0; side < 2; ++side) {
            const bool forward = side == 1;
            const SupportArcCost &c = costs[2 * idx + size_t(side)];
            double &free = forward ? cp->free_length_next : cp->free_length_prev;
            bool &trimmed = forward ? cp->next_trimmed : cp->prev_trimmed;
            if (!(free > eps) || !(c.cost > (c.same_line ? 0.5 * ls : 3. * ls)))
                continue;
            ContourIntersectionPoint *other = forward ? cp->next_on_contour : cp->prev_on_contour;
            Polyline piece;
            piece.points.push_back(pt(cp));
            if (!trimmed) {
                free -= h;
                trimmed = true;
                forward ? other->consume_prev() : other->consume_next();
            }
            if (free > eps) {
                if (forward)
                    take_ccw_limited(piece, contour_of(cp), params_of(cp), cp->point_index, other->point_index, free);
                else
                    take_cw_limited(piece, contour_of(cp), params_of(cp), cp->point_index, other->point_index, free);
                forward ? cp->consume_next() : cp->consume_prev();
                piece.clip_start(h);
                if (piece.points.size() >= 2)
                    out.push_back(std::move(piece));
            }
        }
    }

    // 14. The lines.
    for (Polyline &pl : lines)
        if (!pl.points.empty())
            out.push_back(std::move(pl));
}

} // namespace Kerfa

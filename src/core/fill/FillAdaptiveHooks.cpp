// Joining the clipped adaptive cubic lines: collinear pieces merge, lines that
// stop on another line (T-joints) are trimmed, and their ends are joined to a
// neighbour along that line or given a short hook running beside it.

#include <algorithm>
#include <cmath>

#include "core/fill/FillAdaptive.hpp"
#include "core/fill/FillAdaptiveHookIndex.hpp"

namespace Kerfa {
namespace FillAdaptive {

namespace {

double sqr_dist(const Point &a, const Point &b)
{
    const double dx = double(a.x() - b.x()), dy = double(a.y() - b.y());
    return dx * dx + dy * dy;
}

double sqr_dist_to_segment(const Point &p, const Point &a, const Point &b)
{
    const Vec2d v = (b - a).cast<double>();
    const double l2 = v.squaredNorm();
    if (l2 == 0.)
        return sqr_dist(p, a);
    const double t = (p - a).cast<double>().dot(v) / l2;
    if (t <= 0.)
        return sqr_dist(p, a);
    if (t >= 1.)
        return sqr_dist(p, b);
    return ((a.cast<double>() + t * v) - p.cast<double>()).squaredNorm();
}

Vec2d unit(const Vec2d &v)
{
    const double n = v.norm();
    return n == 0. ? Vec2d(0., 0.) : Vec2d(v / n);
}

struct Intersection
{
    size_t touched_line;
    size_t own_line;
    size_t polyline;
    Point joint_point;
    bool at_front;
    bool on_left;
    bool processed { false };
};

Point trunc_point(const Vec2d &v) { return Point(coord_t(v.x()), coord_t(v.y())); }

// The touched line moved sideways by `dist` to the joint's side.
Line offset_line(const Line &line, const Point &from, const Point &to, double dist, bool on_left)
{
    const Vec2d v = unit((line.b - line.a).cast<double>());
    const Point shift = trunc_point(Vec2d(-v.y(), v.x()) * (on_left ? dist : -dist));
    return Line(from + shift, to + shift);
}

struct HookContext
{
    const HookSegmentIndex &index;
    const std::vector<Line> &copies;
    size_t num_lines;
    double offset;
    double hook_length;
    double trim;
};

constexpr double kEps = 100.;

// Room along v from S before the probe meets an infill line (less a clearance) or the boundary.
double hook_room(const HookContext &ctx, const Intersection &f, const Polyline &pl, const Point &S, const Vec2d &v)
{
    const Point probe = trunc_point(v * (ctx.hook_length + 1.16 * ctx.trim));
    const Point end = S + probe;
    double room = ctx.hook_length;
    for (const IndexedSegment &hit : ctx.index.crossing(S, end, [&f](size_t id) { return id != f.own_line; })) {
        const Vec2d a = hit.a.cast<double>();
        const Vec2d b = hit.b.cast<double>();
        const Vec2d g = b - a;
        const double den = v.x() * g.y() - v.y() * g.x();
        if (den == 0.)
            continue;
        const Vec2d as = a - S.cast<double>();
        double dist = (as.x() * g.y() - as.y() * g.x()) / den;
        if (hit.id < ctx.num_lines) {
            const Vec2d gu = g.norm() == 0. ? g : Vec2d(g / g.norm());
            dist -= std::abs(v.x() * gu.y() - v.y() * gu.x()) * ctx.trim;
        }
        room = std::min(room, dist);
    }
    if (pl.points.size() >= 3) {
        const size_t n = pl.points.size();
        const Line own = f.at_front ? Line(pl.points[1], pl.points[2]) : Line(pl.points[n - 2], pl.points[n - 3]);
        Point x;
        if (Line(S, end).intersection(own, &x)) {
            const Vec2d ou = unit((own.b - own.a).cast<double>());
            room = std::min(room, (x - S).cast<double>().dot(v) - std::abs(v.x() * ou.y() - v.y() * ou.x()) * ctx.trim);
        }
    }
    return std::max(room, 0.);
}

void add_hook(const Intersection &f, Polyline &pl, const HookContext &ctx)
{
    if (ctx.hook_length < kEps)
        return;
    const Line &touched = ctx.copies[f.touched_line];
    Line off = offset_line(touched, touched.a, touched.b, ctx.offset, f.on_left);
    off.extend(double(coord_t(ctx.offset * 1.16)));
    Point S;
    if (!ctx.copies[f.own_line].intersection(off, &S))
        return;
    const Vec2d v = unit((touched.b - touched.a).cast<double>());
    const double forward = hook_room(ctx, f, pl, S, v);
    const double backward = forward < ctx.hook_length - kEps ? hook_room(ctx, f, pl, S, -v) : 0.;
    const double length = forward > backward ? forward : -backward;
    const Point E = S + trunc_point(v * length);
    if (f.at_front) {
        pl.points.front() = S;
        pl.points.insert(pl.points.begin(), E);
    } else {
        pl.points.back() = S;
        pl.points.push_back(E);
    }
}

} // namespace

Polylines connect_lines_using_hooks(Polylines &&lines, const ExPolygon &boundary, double spacing,
                                    coord_t hook_length, coord_t hook_length_max)
{
    const double s = spacing / SCALING_FACTOR;
    const double offset = double(float(s * 0.81));
    const double trim = double(float(s * 0.5 * 0.75));
    const size_t n = lines.size();
    HookSegmentIndex index;
    std::vector<std::pair<size_t, size_t>> touching_pairs;

    // Collinear pieces that meet end to end become one line.
    auto end_query = [&](size_t line_idx, const Point &p, const Point &other, size_t &q_out, bool &q_front) {
        IndexedSegment nearest;
        if (!index.nearest(p, {}, nearest))
            return false;
        const size_t qi = nearest.id;
        const Polyline &q = lines[qi];
        if (q.points.empty())
            return false;
        const double d_first = sqr_dist(p, q.points.front()), d_last = sqr_dist(p, q.points.back());
        const double g = std::min(d_first, d_last);
        if (!(g < 1440000. && g < sqr_dist(other, q.points.front()) && g < sqr_dist(other, q.points.back())))
            return false;
        const Vec2d u = unit((other - p).cast<double>());
        const Vec2d w = unit((q.points.back() - q.points.front()).cast<double>());
        if (std::abs(u.dot(w)) > double(0.99f)) {
            index.remove(nearest);
            q_out = qi;
            q_front = d_first == g;
            return true;
        }
        touching_pairs.emplace_back(std::min(qi, line_idx), std::max(qi, line_idx));
        return false;
    };
    for (size_t i = 0; i < n; ++i) {
        Polyline &line = lines[i];
        if (i > 0) {
            const Point front = line.points.front(), back = line.points.back();
            size_t qf = 0, qb = 0;
            bool qf_front = false, qb_front = false;
            const bool has_front = end_query(i, front, back, qf, qf_front);
            const bool has_back = end_query(i, back, front, qb, qb_front);
            if (has_front) {
                Polyline &q = lines[qf];
                line.points.front() = qf_front ? q.points.back() : q.points.front();
                q.points.clear();
            }
            if (has_back) {
                Polyline &q = lines[qb];
                line.points.back() = qb_front ? q.points.back() : q.points.front();
                q.points.clear();
            }
        }
        index.insert(line.points.front(), line.points.back(), i);
    }
    std::sort(touching_pairs.begin(), touching_pairs.end());
    touching_pairs.erase(std::unique(touching_pairs.begin(), touching_pairs.end()), touching_pairs.end());
    auto touching = [&touching_pairs](size_t a, size_t b) {
        return std::binary_search(touching_pairs.begin(), touching_pairs.end(),
                                  std::make_pair(std::min(a, b), std::max(a, b)));
    };

    std::vector<Line> copies;
    copies.reserve(n);
    for (const Polyline &pl : lines)
        copies.push_back(pl.points.empty() ? Line(Point(0, 0), Point(0, 0))
                                           : Line(pl.points.front(), pl.points.back()));

    // T-joints: trim, drop or record.
    std::vector<Intersection> records;
    for (size_t i = 0; i < n; ++i) {
        Polyline &line = lines[i];
        if (line.points.empty())
            continue;
        auto tjoint = [&](const Point &p) -> long long {
            IndexedSegment found;
            const bool any = index.nearest(p, [&](size_t id) {
                            if (id == i || id >= n)
                                return false;
                            const Line &c = copies[id];
                            const Vec2d ab = (c.b - c.a).cast<double>();
                            const double l2 = ab.squaredNorm();
                            const double t = (p - c.a).cast<double>().dot(ab);
                            return l2 > 0. && kEps < t && t < l2 - kEps;
                        }, found);
            if (!any)
                return -1;
            const size_t j = found.id;
            const Polyline &pj = lines[j];
            if (pj.points.size() < 2 || sqr_dist_to_segment(p, pj.points.front(), pj.points.back()) > 1000000.)
                return -1;
            if (touching(i, j))
                return -1;
            return (long long)j;
        };
        const long long jf = tjoint(line.points.front());
        const long long jb = tjoint(line.points.back());
        if (jf < 0 && jb < 0)
            continue;
        const int count = (jf >= 0) + (jb >= 0);
        const double L = (line.points.back() - line.points.front()).cast<double>().norm();
        const double T = offset * (count == 1 ? 2.6547005383792515 : 2.809401076758503) + kEps;
        if (L < T) {
            line.points.clear();
        } else if (L <= T + offset) {
            const Vec2d dir = unit((line.points.back() - line.points.front()).cast<double>());
            const Vec2d move = dir * (trim * 1.155);
            if (jf >= 0)
                line.points.front() = Point(line.points.front() + trunc_point(move));
            if (jb >= 0)
                line.points.back() = Point(line.points.back() - trunc_point(move));
        } else {
            auto record = [&](size_t j, bool at_front) {
                const Line &touched = copies[j];
                const Line &own = copies[i];
                const Point joint = at_front ? line.points.front() : line.points.back();
                const Vec2d d = joint == own.a ? (own.b - own.a).cast<double>() : (own.a - own.b).cast<double>();
                const Vec2d t = (touched.b - touched.a).cast<double>();
                records.push_back({ j, i, i, joint, at_front, t.x() * d.y() - t.y() * d.x() > 0. });
            };
            if (jf >= 0)
                record(size_t(jf), true);
            if (jb >= 0)
                record(size_t(jb), false);
        }
    }
    for (size_t k = 0; k < records.size();) {
        if (lines[records[k].touched_line].points.empty()) {
            records[k] = records.back();
            records.pop_back();
        } else
            ++k;
    }
    // Stable so that equal keys keep a fixed order.
    std::stable_sort(records.begin(), records.end(), [](const Intersection &a, const Intersection &b) {
        return a.touched_line < b.touched_line || (a.touched_line == b.touched_line && a.on_left < b.on_left);
    });

    // The boundary takes part in the crossing tests from here on.
    size_t next_idx = n;
    auto add_polygon = [&](const Polygon &poly) {
        const Points &pts = poly.points;
        if (pts.empty())
            return;
        index.insert(pts.back(), pts.front(), next_idx++);
        for (size_t k = 1; k < pts.size(); ++k)
            index.insert(pts[k - 1], pts[k], next_idx++);
    };
    add_polygon(boundary.contour);
    for (const Polygon &hole : boundary.holes)
        add_polygon(hole);

    std::vector<size_t> merged_into(n);
    for (size_t k = 0; k < n; ++k)
        merged_into[k] = k;
    auto resolve = [&merged_into](size_t i) {
        size_t r = i;
        while (merged_into[r] != r)
            r = merged_into[r];
        merged_into[i] = r;
        return r;
    };

    // Ends meeting at an angle are joined at their midpoint.
    for (size_t k = touching_pairs.size(); k-- > 0;) {
        const size_t ai = touching_pairs[k].first;
        const size_t bi = resolve(touching_pairs[k].second);
        Polyline &A = lines[ai];
        Polyline &B = lines[bi];
        if (ai == bi || A.points.empty() || B.points.empty())
            continue;
        const double ff = sqr_dist(A.points.front(), B.points.front()), fb = sqr_dist(A.points.front(), B.points.back());
        const double bf = sqr_dist(A.points.back(), B.points.front()), bb = sqr_dist(A.points.back(), B.points.back());
        if (std::min(fb, ff) < std::min(bb, bf)) {
            A.reverse();
            if (fb == std::min(fb, ff))
                B.reverse();
        } else if (bb == std::min(bb, bf)) {
            B.reverse();
        }
        A.points.back() = Point((A.points.back().x() + B.points.front().x()) / 2,
                                (A.points.back().y() + B.points.front().y()) / 2);
        const size_t from = (B.points.size() > 1 && B.points[1] == A.points.back()) ? 2 : 1;
        A.points.insert(A.points.end(), B.points.begin() + std::ptrdiff_t(std::min(from, B.points.size())),
                        B.points.end());
        A.fitting_result.clear();
        B.points.clear();
        merged_into[bi] = ai;
    }

    // Neighbouring T-joints on one side of a line are connected; the rest get hooks.
    const HookContext ctx { index, copies, n, offset, double(hook_length), trim };
    const double hmax2 = double(hook_length_max) * double(hook_length_max);
    auto refresh = [&](Intersection &r) {
        r.polyline = resolve(r.polyline);
        if (!r.processed && !lines[r.polyline].points.empty())
            r.at_front = lines[r.polyline].points.front() == r.joint_point;
    };
    auto fresh = [&](const Intersection &r) { return !r.processed && !lines[r.polyline].points.empty(); };
    for (size_t g0 = 0; g0 < records.size();) {
        size_t g1 = g0 + 1;
        while (g1 < records.size() && records[g1].touched_line == records[g0].touched_line &&
               records[g1].on_left == records[g0].on_left)
            ++g1;
        const Line &touched = copies[records[g0].touched_line];
        const Vec2d tdir = (touched.b - touched.a).cast<double>();
        std::vector<std::pair<double, size_t>> order;
        for (size_t k = g0; k < g1; ++k)
            order.emplace_back(tdir.dot(records[k].joint_point.cast<double>()), k);
        std::stable_sort(order.begin(), order.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        if (order.size() == 1) {
            Intersection &f = records[order.front().second];
            refresh(f);
            if (fresh(f)) {
                add_hook(f, lines[f.polyline], ctx);
                f.processed = true;
            }
        } else {
            for (size_t oi = 0; oi < order.size(); ++oi) {
                Intersection &f = records[order[oi].second];
                refresh(f);
                if (!fresh(f))
                    continue;
                Intersection *prev = oi > 0 ? &records[order[oi - 1].second] : nullptr;
                Intersection *next = oi + 1 < order.size() ? &records[order[oi + 1].second] : nullptr;
                if (prev)
                    refresh(*prev);
                if (next)
                    refresh(*next);
                Intersection *nb;
                if (!prev)
                    nb = next;
                else if (!next)
                    nb = prev;
                else if (fresh(*next) && (!fresh(*prev) || order[oi + 1].first - order[oi].first <
                                                               order[oi].first - order[oi - 1].first))
                    nb = next;
                else
                    nb = prev;

                bool connected = false;
                if (fresh(*nb)) {
                    Line off = offset_line(touched, f.joint_point, nb->joint_point, offset, f.on_left);
                    off.extend(double(coord_t(offset * 1.16)));
                    Point p1, p2;
                    if (copies[f.own_line].intersection(off, &p1) && copies[nb->own_line].intersection(off, &p2) &&
                        sqr_dist(p1, p2) <= hmax2) {
                        const size_t own_f = f.own_line, own_n = nb->own_line;
                        const std::vector<IndexedSegment> hits =
                            index.crossing(p1, p2, [&](size_t id) { return id != own_f && id != own_n; });
                        if (hits.empty()) {
                            connected = true;
                            if (f.polyline == nb->polyline) {
                                Polyline &pl = lines[f.polyline];
                                if (!f.at_front)
                                    std::swap(p1, p2);
                                pl.points.front() = p1;
                                pl.points.back() = p2;
                                pl.points.insert(pl.points.begin(), p2);
                            } else {
                                const Line trim_line = offset_line(touched, p1, p2, trim, f.on_left);
                                auto trim_point = [&trim_line](const Polyline &pl, bool at_front, Point &t) {
                                    if (pl.points.size() != 3)
                                        return false;
                                    return Line(pl.points[1], pl.points[at_front ? 2 : 0]).intersection(trim_line, &t);
                                };
                                Point t1, t2;
                                Polyline &fp = lines[f.polyline];
                                Polyline &np = lines[nb->polyline];
                                const bool has_t1 = trim_point(fp, f.at_front, t1);
                                const bool has_t2 = trim_point(np, nb->at_front, t2);
                                Points merged = fp.points;
                                if (f.at_front)
                                    std::reverse(merged.begin(), merged.end());
                                if (has_t1)
                                    merged.front() = t1;
                                merged.back() = p1;
                                merged.push_back(p2);
                                if (nb->at_front)
                                    merged.insert(merged.end(), np.points.begin() + 1, np.points.end());
                                else
                                    merged.insert(merged.end(), np.points.rbegin() + 1, np.points.rend());
                                if (has_t2)
                                    merged.back() = t2;
                                const size_t fi = f.polyline, ni = nb->polyline;
                                const size_t keep = std::min(fi, ni), drop = std::max(fi, ni);
                                lines[keep].points = std::move(merged);
                                lines[keep].fitting_result.clear();
                                lines[drop].points.clear();
                                merged_into[drop] = keep;
                            }
                            nb->processed = true;
                        }
                    }
                }
                if (!connected)
                    add_hook(f, lines[f.polyline], ctx);
                f.processed = true;
            }
        }
        g0 = g1;
    }

    Polylines out;
    for (Polyline &pl : lines)
        if (!pl.points.empty())
            out.push_back(std::move(pl));
    return out;
}

} // namespace FillAdaptive
} // namespace Kerfa

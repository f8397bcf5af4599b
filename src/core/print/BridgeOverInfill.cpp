#include "core/print/BridgeOverInfill.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_set>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/index/AABBTreeLines.hpp"
#include "core/print/Flow.hpp"

namespace Kerfa {

double estimate_bridge_direction(const Polygons &area, const Lines &lines, InfillPattern pattern,
                                 double infill_direction_deg)
{
    if (pattern == ipCrossHatch || pattern == ip3DHoneycomb)
        return ((infill_direction_deg + 45.) * 2. * M_PI) / 360.;

    const AABBTreeLines::LinesDistancer<Line> distancer(lines);
    std::map<double, int> directions;
    const double sample_spacing = double(coord_t(2. / SCALING_FACTOR));
    if (!lines.empty())
        for (const Polygon &poly : area) {
            const Points &pts = poly.points;
            if (pts.size() < 2)
                continue;
            double running = 0.;
            for (size_t i = 0; i + 1 < pts.size(); ++i) {
                const Vec2d P = pts[i].cast<double>();
                const Vec2d D = (pts[i + 1] - pts[i]).cast<double>();
                const double h = std::sqrt(D.dot(D));
                running += h;
                if (running <= sample_spacing)
                    continue;
                const int k = int(std::ceil(h / sample_spacing));
                if (k > 0) {
                    const Vec2d U = D.dot(D) > 0. ? Vec2d(D / h) : D;
                    const float step = float(h / k);
                    for (int j = 0; j < k; ++j) {
                        const Vec2d s = P + U * double(float(j) * step);
                        const Vec2d sample(double(coord_t(s.x())), double(coord_t(s.y())));
                        const size_t idx = std::get<1>(distancer.distance_from_lines_extra<false>(sample));
                        double o = lines[idx].orientation();
                        if (o > M_PI)
                            o -= M_PI;
                        o += M_PI / 2.;
                        ++directions[o];
                    }
                }
                running = 0.;
            }
        }

    double estimate = 0.;
    if (!directions.empty()) {
        const double half = 0.3141592653589793;
        int best = 0;
        for (const auto &[c, count] : directions) {
            const double lo = c - half, hi = c + half;
            int S = 0;
            double W = 0.;
            for (auto it = directions.lower_bound(lo); it != directions.end() && it->first <= hi; ++it) {
                S += it->second;
                W = std::fma(it->first, double(it->second), W);
            }
            if (lo < M_PI / 2.)
                for (auto it = directions.lower_bound(lo - M_PI / 2. + 3. * M_PI / 2.); it != directions.end(); ++it) {
                    S += it->second;
                    W += (it->first - M_PI) * it->second;
                }
            if (hi > 3. * M_PI / 2.)
                for (auto it = directions.begin(); it != directions.end() && it->first <= hi - M_PI; ++it) {
                    S += it->second;
                    W += (it->first + M_PI) * it->second;
                }
            if (S > best) {
                best = S;
                estimate = W / S;
            }
        }
    }
    const double b = estimate == 0. ? 0.001 : estimate;
    if (pattern == ipHilbertCurve)
        return b + 0.7853981633974483;
    if (pattern == ipOctagramSpiral)
        return b + 0.19634954084936207;
    return b;
}

namespace {

coord_t round_half_away(double v) { return coord_t(std::round(v)); }

Point rotate_point(const Point &p, double c, double s)
{
    const double x = double(p.x()), y = double(p.y());
    return Point(round_half_away(x * c - y * s), round_half_away(x * s + y * c));
}

// Midpoint of a column part lies inside the area (on an edge counts as outside).
bool inside_area(const AABBTreeLines::LinesDistancer<Line> &edges, const Point &m)
{
    const Vec2d p = m.cast<double>();
    const auto &tree = edges.get_tree();
    const auto &lines = edges.get_lines();
    const auto [left, right] = AABBTreeLines::detail::coordinate_aligned_ray_hit_count<0>(0, tree, lines, p);
    if (left < 0 || right < 0)
        return false;
    if ((left % 2) == 1 && (right % 2) == 1)
        return true;
    if ((left % 2) == 0 && (right % 2) == 0)
        return false;
    const auto [below, above] = AABBTreeLines::detail::coordinate_aligned_ray_hit_count<1>(0, tree, lines, p);
    return below >= 0 && above >= 0 && (below % 2) == 1 && (above % 2) == 1;
}

struct Chain
{
    Points lower;
    Points upper;
};

} // namespace

Polygons build_anchored_bridge_area(Polygons area, Lines anchors, const Flow &bridging_flow, double direction)
{
    const double phi = M_PI / 2. - direction;
    const double c = std::cos(phi), sn = std::sin(phi);
    for (Polygon &poly : area)
        poly.rotate(c, sn);
    for (Line &l : anchors) {
        l.a = rotate_point(l.a, c, sn);
        l.b = rotate_point(l.b, c, sn);
    }
    const coord_t s = coord_t(double(bridging_flow.spacing()) / SCALING_FACTOR);
    const coord_t half = s / 2;
    const coord_t W = coord_t(double(bridging_flow.width()) / SCALING_FACTOR);
    const BoundingBox A = get_extents(area);
    if (!A.defined || s <= 0)
        return {};
    BoundingBox B;
    for (const Line &l : anchors) {
        B.merge(l.a);
        B.merge(l.b);
    }
    if (!B.defined)
        B = A;

    const coord_t n = (A.max.x() - A.min.x() - 1 + s) / s;
    const AABBTreeLines::LinesDistancer<Line> anchor_index(anchors);
    const AABBTreeLines::LinesDistancer<Line> edge_index(to_lines(area));

    std::vector<std::vector<Line>> columns(size_t(std::max<coord_t>(n, 0)));
    for (coord_t i = 0; i < n; ++i) {
        const coord_t x = coord_t(std::fma(double(i) + 0.5, double(s), double(A.min.x())));
        const Line column(Point(x, B.min.y() - s), Point(x, B.max.y() + s));
        std::vector<Line> &segments = columns[size_t(i)];
        auto crossings = edge_index.intersections_with_line<true>(column);
        for (size_t j = 0; j + 1 < crossings.size(); ++j) {
            const Point &p0 = crossings[j].first, &p1 = crossings[j + 1].first;
            const Point m((p0.x() + p1.x()) / 2, (p0.y() + p1.y()) / 2);
            if (inside_area(edge_index, m))
                segments.emplace_back(p0, p1);
        }
        auto anchor_hits = anchor_index.intersections_with_line<true>(column);
        for (Line &seg : segments) {
            std::optional<Point> below, above;
            for (const auto &hit : anchor_hits) {
                if (hit.first.y() < seg.a.y())
                    below = Point(hit.first);
                else if (hit.first.y() > seg.b.y() && !above)
                    above = Point(hit.first);
            }
            if (below)
                seg.a = Point(below->x(), coord_t(double(below->y()) - double(W)));
            if (above)
                seg.b = Point(above->x(), coord_t(double(above->y()) + double(W)));
        }
        for (size_t j = 0; j + 1 < segments.size(); ++j) {
            Line &s0 = segments[j], &s1 = segments[j + 1];
            if (s0.b.y() >= s1.a.y() && s1.b.y() >= s0.a.y()) {
                if (s0.a.y() < s1.a.y())
                    s1.a = s0.a;
                if (s0.b.y() >= s1.b.y())
                    s1.b = s0.b;
                s0.a = s0.b;
            }
        }
        segments.erase(std::remove_if(segments.begin(), segments.end(), [](const Line &l) { return l.a == l.b; }),
                       segments.end());
        std::stable_sort(segments.begin(), segments.end(), [](const Line &l, const Line &r) {
            return l.a.y() < r.a.y() || (l.a.y() == r.a.y() && l.b.y() < r.b.y());
        });
    }

    const double step_sq = 36. * double(s) * double(s);
    Polygons strips;
    auto emit = [&strips](Chain &chain) {
        Polygon poly;
        poly.points = chain.lower;
        poly.points.insert(poly.points.end(), chain.upper.rbegin(), chain.upper.rend());
        strips.push_back(std::move(poly));
        chain.lower.clear();
        chain.upper.clear();
    };
    auto extend = [step_sq, half](Points &boundary, const Point &a) {
        const Point P = boundary.back();
        if ((a - P).cast<double>().squaredNorm() < step_sq) {
            boundary.push_back(a);
        } else {
            boundary.push_back(P + Point(half, 0));
            boundary.push_back(a - Point(half, 0));
            boundary.push_back(a);
        }
    };
    std::vector<Chain> chains;
    for (const std::vector<Line> &segments : columns) {
        std::vector<bool> used(segments.size(), false);
        for (Chain &chain : chains) {
            const coord_t yl = chain.lower.back().y(), yu = chain.upper.back().y();
            size_t found = segments.size();
            for (size_t k = 0; k < segments.size(); ++k)
                if (!used[k] && segments[k].b.y() > yl && segments[k].a.y() <= yu) {
                    found = k;
                    break;
                }
            if (found < segments.size()) {
                extend(chain.lower, segments[found].a);
                extend(chain.upper, segments[found].b);
                used[found] = true;
            } else {
                chain.lower.push_back(chain.lower.back() + Point(half, 0));
                chain.upper.push_back(chain.upper.back() + Point(half, 0));
                emit(chain);
            }
        }
        chains.erase(std::remove_if(chains.begin(), chains.end(), [](const Chain &ch) { return ch.lower.empty(); }),
                     chains.end());
        for (size_t k = 0; k < segments.size(); ++k)
            if (!used[k])
                chains.push_back(Chain { { segments[k].a - Point(half, 0), segments[k].a },
                                         { segments[k].b - Point(half, 0), segments[k].b } });
    }
    for (Chain &chain : chains)
        emit(chain);

    Polygons result = offset(strips, 10.f);
    for (Polygon &poly : result)
        poly.rotate(std::cos(-phi), std::sin(-phi));
    return result;
}

} // namespace Kerfa

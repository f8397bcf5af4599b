#include "core/geometry/primitives/ConvexHull.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <boost/multiprecision/cpp_int.hpp>

namespace Kerfa::Geometry {

namespace {
// Sign of (b - a) x (p - a): exact in 64 bits when no product can overflow,
// otherwise in double with fused multiply-adds.
int turn(const Point &a, const Point &b, const Point &p)
{
    constexpr int64_t safe = int64_t(1) << 30;
    auto small = [](const Point &q) { return std::abs(q.x()) < safe && std::abs(q.y()) < safe; };
    if (small(a) && small(b) && small(p)) {
        const int64_t v = b.x() * (p.y() - a.y()) + b.y() * (a.x() - p.x()) + a.y() * p.x() - a.x() * p.y();
        return v > 0 ? 1 : (v < 0 ? -1 : 0);
    }
    const double ax = double(a.x()), ay = double(a.y()), bx = double(b.x()), by = double(b.y());
    const double px = double(p.x()), py = double(p.y());
    const double v = std::fma(px, ay, -py * ax) + std::fma(ax, by, -ay * bx) - std::fma(px, by, -py * bx);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

template<typename Pt, typename ToInt> std::vector<Pt> monotone_chain(const std::vector<Pt> &pts, ToInt to_int)
{
    std::vector<Pt> hull;
    const size_t n = pts.size();
    if (n < 3)
        return hull;
    hull.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        while (hull.size() >= 2 && turn(to_int(hull[hull.size() - 2]), to_int(hull.back()), to_int(pts[i])) <= 0)
            hull.pop_back();
        hull.push_back(pts[i]);
    }
    const size_t k0 = hull.size();
    for (size_t i = n - 1; i-- > 0;) {
        while (hull.size() > k0 && turn(to_int(hull[hull.size() - 2]), to_int(hull.back()), to_int(pts[i])) <= 0)
            hull.pop_back();
        hull.push_back(pts[i]);
    }
    hull.pop_back();
    return hull;
}
} // namespace

Polygon convex_hull(Points points)
{
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    Polygon hull;
    if (points.size() < 3)
        return hull;
    hull.points = monotone_chain(points, [](const Point &p) -> const Point & { return p; });
    return hull;
}

std::vector<Vec3f64> convex_hull(std::vector<Vec3f64> points)
{
    std::sort(points.begin(), points.end(),
              [](const Vec3f64 &a, const Vec3f64 &b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); });
    return monotone_chain(points, [](const Vec3f64 &p) {
        return Point(coord_t(p.x() / SCALING_FACTOR), coord_t(p.y() / SCALING_FACTOR));
    });
}

Polygon convex_hull(const Polygons &polygons) { return convex_hull(to_points(polygons)); }

Polygon convex_hull(const ExPolygons &expolygons)
{
    Points pts;
    for (const ExPolygon &e : expolygons)
        pts.insert(pts.end(), e.contour.points.begin(), e.contour.points.end());
    return convex_hull(std::move(pts));
}

Polygon convex_hulll(const Polylines &polylines)
{
    Points pts;
    for (const Polyline &pl : polylines)
        pts.insert(pts.end(), pl.points.begin(), pl.points.end());
    return convex_hull(std::move(pts));
}

namespace rotcalip {
int cmp_angles(const Point &a, const Point &b, const Point &c)
{
    using boost::multiprecision::int256_t;
    const int64_t p = a.x() * b.x() + a.y() * b.y();
    const int64_t q = a.x() * c.x() + a.y() * c.y();
    const int64_t lb = b.x() * b.x() + b.y() * b.y();
    const int64_t lc = c.x() * c.x() + c.y() * c.y();
    const int256_t s = int256_t(lc) * int256_t(p) * abs(int256_t(p)) + int256_t(lb) * int256_t(q) * abs(int256_t(q));
    return s < 0 ? 1 : (s > 0 ? -1 : 0);
}
} // namespace rotcalip

namespace {
struct Extremes
{
    size_t min_xy = 0, max_xy = 0, min_yx = 0, max_yx = 0;
};
bool less_xy(const Point &a, const Point &b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); }
bool less_yx(const Point &a, const Point &b) { return a.y() < b.y() || (a.y() == b.y() && a.x() < b.x()); }
Extremes extremes(const Polygon &p)
{
    Extremes e;
    for (size_t i = 1; i < p.points.size(); ++i) {
        if (less_xy(p.points[i], p.points[e.min_xy]))
            e.min_xy = i;
        if (less_xy(p.points[e.max_xy], p.points[i]))
            e.max_xy = i;
        if (less_yx(p.points[i], p.points[e.min_yx]))
            e.min_yx = i;
        if (less_yx(p.points[e.max_yx], p.points[i]))
            e.max_yx = i;
    }
    return e;
}
int64_t cross(const Vec2i64 &a, const Vec2i64 &b) { return a.x() * b.y() - a.y() * b.x(); }
} // namespace

bool convex_polygons_intersect(const Polygon &A, const Polygon &B)
{
    if (A.points.size() < 3 || B.points.size() < 3)
        return false;
    const Polygon *polys[2] = { &A, &B };
    const Extremes ea = extremes(A), eb = extremes(B);
    // Calipers: (polygon index, vertex index).
    int lp, rp;
    size_t li, ri;
    if (less_xy(B.points[eb.min_xy], A.points[ea.min_xy])) {
        lp = 1; li = eb.min_xy;
    } else {
        lp = 0; li = ea.min_xy;
    }
    if (less_xy(B.points[eb.max_xy], A.points[ea.max_xy])) {
        rp = 0; ri = ea.max_xy;
    } else {
        rp = 1; ri = eb.max_xy;
    }
    if (lp == rp) {
        if (less_yx(B.points[eb.min_yx], A.points[ea.min_yx])) {
            lp = 1; li = eb.min_yx;
        } else {
            lp = 0; li = ea.min_yx;
        }
        if (less_yx(B.points[eb.max_yx], A.points[ea.max_yx])) {
            rp = 0; ri = ea.max_yx;
        } else {
            rp = 1; ri = eb.max_yx;
        }
        if (lp == rp)
            return true;
    }
    const Polygon &PL = *polys[lp];
    const Polygon &PR = *polys[rp];
    auto at = [](const Polygon &P, size_t i) -> const Point & { return P.points[i % P.points.size()]; };
    const size_t nl = PL.points.size(), nr = PR.points.size();
    size_t l = li, r = ri;
    const Point ein = at(PL, l) - at(PL, l + nl - 1);
    const Point eout = at(PL, l + 1) - at(PL, l);
    const Point rout = at(PR, r + 1) - at(PR, r);
    bool left_moves = rotcalip::cmp_angles(ein, eout, rout) <= 0;
    const bool lead_left = left_moves;
    const size_t lead_index = left_moves ? l : r;
    // Each step advances one caliper; bound the walk for malformed input.
    const size_t max_steps = 2 * (nl + nr) + 4;
    for (size_t step = 0; step < max_steps; ++step) {
        const Vec2i64 E = left_moves ? Vec2i64(at(PL, l + 1) - at(PL, l)) : Vec2i64(at(PR, r) - at(PR, r + 1));
        const Vec2i64 u = at(PL, l + 2) - at(PL, l);
        const Vec2i64 w = at(PR, r + 2) - at(PR, r);
        const Vec2i64 d = at(PR, r) - at(PL, l);
        const int64_t sd = cross(E, d), su = cross(E, u), sw = cross(E, w);
        const bool separated = (sd > 0 && su <= 0 && sw >= 0) || (sd < 0 && su > 0 && sw < 0) || (sd == 0 && ((su > 0) == (sw < 0)));
        const Polygon &P = left_moves ? PL : PR;
        const Polygon &Q = left_moves ? PR : PL;
        size_t &i = left_moves ? l : r;
        const size_t j = left_moves ? r : l;
        const int c = rotcalip::cmp_angles(at(P, i + 1) - at(P, i), at(P, i + 2) - at(P, i + 1), at(Q, j + 1) - at(Q, j));
        i = (i + 1) % P.points.size();
        if (c > 0)
            left_moves = !left_moves;
        if (separated)
            return false;
        if ((lead_left ? l : r) == lead_index)
            return true;
    }
    return true;
}

ConvexChains decompose_convex_polygon_top_bottom(const std::vector<Vec2f64> &src)
{
    ConvexChains out;
    const size_t n = src.size();
    if (n < 2)
        return out;
    auto less = [](const Vec2f64 &a, const Vec2f64 &b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); };
    size_t left = 0, right = 0;
    for (size_t i = 1; i < n; ++i) {
        if (less(src[i], src[left]))
            left = i;
        if (less(src[right], src[i]))
            right = i;
    }
    if (left == right)
        return out;
    std::vector<Vec2f64> &lower = out.first;
    std::vector<Vec2f64> &upper = out.second;
    if (left < right) {
        lower.assign(src.begin() + std::ptrdiff_t(left), src.begin() + std::ptrdiff_t(right) + 1);
        upper.assign(src.begin() + std::ptrdiff_t(right), src.end());
        upper.insert(upper.end(), src.begin(), src.begin() + std::ptrdiff_t(left) + 1);
    } else {
        lower.assign(src.begin() + std::ptrdiff_t(left), src.end());
        lower.insert(lower.end(), src.begin(), src.begin() + std::ptrdiff_t(right) + 1);
        upper.assign(src.begin() + std::ptrdiff_t(right), src.begin() + std::ptrdiff_t(left) + 1);
    }
    // Keep only the first of a trailing run at the chain end's x.
    auto trim = [](std::vector<Vec2f64> &chain) {
        const double x = chain.back().x();
        size_t k = chain.size();
        while (k > 1 && chain[k - 2].x() == x)
            --k;
        chain.resize(k);
    };
    trim(lower);
    trim(upper);
    std::reverse(upper.begin(), upper.end());
    if (lower.size() < 2 || upper.size() < 2) {
        lower.clear();
        upper.clear();
    }
    return out;
}

bool inside_convex_polygon(const ConvexChains &chains, const Vec2f64 &pt)
{
    const std::vector<Vec2f64> &lower = chains.first;
    const std::vector<Vec2f64> &upper = chains.second;
    auto first_not_smaller = [&pt](const std::vector<Vec2f64> &chain) {
        return std::lower_bound(chain.begin(), chain.end(), pt, [](const Vec2f64 &v, const Vec2f64 &p) { return v.x() < p.x(); });
    };
    const auto lo = first_not_smaller(lower);
    if (lo == lower.end())
        return false;
    const auto up = first_not_smaller(upper);
    // Chains that did not come from the decomposition: nothing is inside.
    if (up == upper.end())
        return false;
    if (lo == lower.begin()) {
        if (pt.x() < lo->x() || pt.y() < lo->y())
            return false;
        return pt.y() <= up->y();
    }
    auto cross2d = [](const Vec2f64 &a, const Vec2f64 &b) { return a.x() * b.y() - a.y() * b.x(); };
    const Vec2f64 &p = *lo;
    const Vec2f64 &pp = *(lo - 1);
    if (cross2d(p - pp, pt - pp) < 0)
        return false;
    if (up == upper.begin())
        return pt.y() <= up->y();
    const Vec2f64 &u = *up;
    const Vec2f64 &uu = *(up - 1);
    return cross2d(u - uu, pt - uu) <= 0;
}

} // namespace Kerfa::Geometry

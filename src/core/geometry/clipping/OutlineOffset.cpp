// Raw mitred offset of one closed outline. It follows the library's offsetter
// point for point, except at corners turning against the offset (convex
// corners when shrinking, reflex ones when growing). There the library emits
// three points: out to the first shifted edge, back to the corner itself, out
// to the second shifted edge. On curved outlines (arcs of many short edges)
// those back-and-forth spikes cross their neighbours many times and the union
// that follows spends most of its time removing them. Where both edges are
// long enough for the shifted edges to meet between their ends, the spike
// encloses nothing that the union keeps, so the single meeting point gives
// the same region at a fraction of the cost.

#include "core/geometry/clipping/OutlineOffset.hpp"
#include "core/geometry/clipping/ShortEdges.hpp"

#include <cmath>

namespace Kerfa {

namespace {

struct Dir
{
    double x, y;
};

// Right-hand unit normal of the edge a -> b, as the library computes it.
Dir unit_normal(const Point &a, const Point &b)
{
    const double dx = double(b.x() - a.x());
    const double dy = double(b.y() - a.y());
    if (dx == 0. && dy == 0.)
        return { 0., 0. };
    const double f = 1. / std::sqrt(dx * dx + dy * dy);
    return { dy * f, -dx * f };
}

// The library's rounding: halves away from zero.
coord_t round_coord(double v) { return coord_t(v < 0. ? v - 0.5 : v + 0.5); }

Point shifted(const Point &p, double dx, double dy) { return Point(round_coord(double(p.x()) + dx), round_coord(double(p.y()) + dy)); }

} // namespace

void offset_outline_mitred(const Points &outline, double delta, double miter_limit, Points &out, Points &scratch)
{
    out.clear();
    // Repeated points dropped, the closing repeat too, as the offsetter does.
    Points &pts = scratch;
    pts.clear();
    pts.reserve(outline.size());
    for (const Point &p : outline)
        if (pts.empty() || p != pts.back())
            pts.push_back(p);
    while (pts.size() > 1 && pts.back() == pts.front())
        pts.pop_back();
    const size_t n = pts.size();
    if (n < 3)
        return;
    if (delta == 0.) {
        out = pts;
        return;
    }

    std::vector<Dir>    normals(n);
    std::vector<double> lengths(n);
    for (size_t i = 0; i < n; ++i) {
        const Point &a = pts[i];
        const Point &b = pts[i + 1 == n ? 0 : i + 1];
        normals[i] = unit_normal(a, b);
        lengths[i] = (b - a).cast<double>().norm();
    }
    const double miter_min = miter_limit > 2. ? 2. / (miter_limit * miter_limit) : 0.5;
    out.reserve(n + n / 4 + 4);

    size_t k = n - 1;
    for (size_t j = 0; j < n; ++j) {
        const Point &p  = pts[j];
        const Dir   &nk = normals[k];
        const Dir   &nj = normals[j];
        double       s  = nk.x * nj.y - nj.x * nk.y;
        const double c  = nk.x * nj.x + nk.y * nj.y;
        if (std::fabs(s * delta) < 1.) {
            if (c > 0.) {
                // Nearly straight on: one point, and the corner keeps the older edge.
                out.push_back(shifted(p, nk.x * delta, nk.y * delta));
                continue;
            }
        } else if (s > 1.)
            s = 1.;
        else if (s < -1.)
            s = -1.;

        if (s * delta < 0.) {
            // Against the offset: where the shifted edges meet, if that lies
            // within the nearer half of both edges (so that no neighbouring
            // corner reaches it either); else the library's three points.
            const double r = 1. + c;
            const bool adjacent = k + 1 == j || (j == 0 && k == n - 1);
            const double along  = r > 1e-9 ? std::fabs(delta * s) / r : 0.;
            if (adjacent && r > 1e-9 && along <= 0.5 * lengths[k] && along <= 0.5 * lengths[j]) {
                const double q = delta / r;
                out.push_back(shifted(p, (nk.x + nj.x) * q, (nk.y + nj.y) * q));
            } else {
                out.push_back(shifted(p, nk.x * delta, nk.y * delta));
                out.push_back(p);
                out.push_back(shifted(p, nj.x * delta, nj.y * delta));
            }
        } else {
            const double r = 1. + c;
            if (r >= miter_min) {
                const double q = delta / r;
                out.push_back(shifted(p, (nk.x + nj.x) * q, (nk.y + nj.y) * q));
            } else {
                // Too sharp for the mitre limit: squared off.
                const double dx = std::tan(std::atan2(s, c) / 4.);
                out.push_back(shifted(p, delta * (nk.x - nk.y * dx), delta * (nk.y + nk.x * dx)));
                out.push_back(shifted(p, delta * (nj.x + nj.y * dx), delta * (nj.y - nj.x * dx)));
            }
        }
        k = j;
    }
}

namespace {

// Points closer than `min_len` to the last one kept are dropped, and trailing
// points closer than that to the first.
const Points &without_short_edges(const Points &path, double min_len, Points &buffer)
{
    return Kerfa::drop_short_edges(path, min_len, true, buffer,
                            [](const Point &a, const Point &b) { return (b - a).cast<double>().squaredNorm(); });
}

struct OutlineOffsetter
{
    double  delta, limit, min_len;
    Points  filtered, scratch;
    Polygons out;

    void add(const Points &outline)
    {
        Points offset;
        offset_outline_mitred(without_short_edges(outline, min_len, filtered), delta, limit, offset, scratch);
        if (offset.size() >= 3)
            out.emplace_back(std::move(offset));
    }
};

Polygons raw_offsets(const ExPolygons &regions, double delta, double limit)
{
    OutlineOffsetter o { delta, limit, min_offset_edge_length(delta), {}, {}, {} };
    for (const ExPolygon &region : regions) {
        o.add(region.contour.points);
        for (const Polygon &hole : region.holes)
            o.add(hole.points);
    }
    return std::move(o.out);
}

Polygons raw_offsets(const Polygons &outlines, double delta, double limit)
{
    OutlineOffsetter o { delta, limit, min_offset_edge_length(delta), {}, {}, {} };
    for (const Polygon &outline : outlines)
        o.add(outline.points);
    return std::move(o.out);
}

} // namespace

Polygons offset_outlines(const Polygons &outlines, float delta, double miter_limit)
{
    return union_outlines(raw_offsets(outlines, delta, miter_limit));
}

ExPolygons offset_regions_ex(const ExPolygons &regions, float delta, double miter_limit)
{
    return union_outlines_ex(raw_offsets(regions, delta, miter_limit));
}

ExPolygons offset2_regions_ex(const ExPolygons &regions, float delta1, float delta2, double miter_limit)
{
    return union_outlines_ex(raw_offsets(union_outlines(raw_offsets(regions, delta1, miter_limit)), delta2, miter_limit));
}

ExPolygons closing_regions_ex(const Polygons &polygons, float delta1, float delta2, double miter_limit)
{
    return union_outlines_ex(raw_offsets(union_outlines(raw_offsets(polygons, delta1, miter_limit)), -delta2, miter_limit));
}

} // namespace Kerfa

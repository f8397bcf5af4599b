#include "support/Validity.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace KerfaTest {

namespace {

using Wide = __int128;

struct P
{
    Wide x, y;
    bool operator==(const P &o) const { return x == o.x && y == o.y; }
};

P to_p(const Kerfa::Point &p) { return { Wide(p.x()), Wide(p.y()) }; }

// Twice the signed area of triangle a, b, c: > 0 when it turns left.
Wide orient(const P &a, const P &b, const P &c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }
int sign(Wide v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// p lies on the closed segment a-b (p, a, b collinear assumed).
bool within(const P &a, const P &b, const P &p)
{
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}

enum class Contact { None, Touch, Cross, Overlap };

Contact contact(const P &a, const P &b, const P &c, const P &d)
{
    const int d1 = sign(orient(c, d, a)), d2 = sign(orient(c, d, b));
    const int d3 = sign(orient(a, b, c)), d4 = sign(orient(a, b, d));
    if (d1 == 0 && d2 == 0) {
        // Collinear: measure the shared stretch along the longer axis.
        const bool use_x = std::max(a.x, b.x) - std::min(a.x, b.x) >= std::max(a.y, b.y) - std::min(a.y, b.y);
        const Wide lo1 = use_x ? std::min(a.x, b.x) : std::min(a.y, b.y), hi1 = use_x ? std::max(a.x, b.x) : std::max(a.y, b.y);
        const Wide lo2 = use_x ? std::min(c.x, d.x) : std::min(c.y, d.y), hi2 = use_x ? std::max(c.x, d.x) : std::max(c.y, d.y);
        const Wide shared = std::min(hi1, hi2) - std::max(lo1, lo2);
        return shared > 0 ? Contact::Overlap : (shared == 0 ? Contact::Touch : Contact::None);
    }
    if (d1 * d2 < 0 && d3 * d4 < 0)
        return Contact::Cross;
    if ((d1 == 0 && within(c, d, a)) || (d2 == 0 && within(c, d, b)) || (d3 == 0 && within(a, b, c)) || (d4 == 0 && within(a, b, d)))
        return Contact::Touch;
    return Contact::None;
}

std::string ring_name(size_t ring) { return ring == 0 ? std::string("contour") : "hole " + std::to_string(ring - 1); }

struct Edge
{
    size_t ring, index, ring_size;
    P a, b;
    Wide min_x() const { return std::min(a.x, b.x); }
    Wide max_x() const { return std::max(a.x, b.x); }
};

bool adjacent(const Edge &e, const Edge &f)
{
    return e.ring == f.ring && ((e.index + 1) % e.ring_size == f.index || (f.index + 1) % f.ring_size == e.index);
}

std::string edge_name(const Edge &e) { return ring_name(e.ring) + " edge " + std::to_string(e.index); }

std::string ring_fault(const Kerfa::Points &pts, size_t ring)
{
    if (pts.size() < 3)
        return ring_name(ring) + " has " + std::to_string(pts.size()) + " points, fewer than three";
    for (size_t i = 0; i < pts.size(); ++i) {
        const size_t prev = (i + pts.size() - 1) % pts.size();
        if (pts[i] == pts[prev])
            return ring_name(ring) + " point " + std::to_string(i) + " repeats point " + std::to_string(prev);
    }
    Wide twice_area = 0;
    for (size_t i = 0; i < pts.size(); ++i)
        twice_area += orient(P{ 0, 0 }, to_p(pts[i]), to_p(pts[(i + 1) % pts.size()]));
    if (twice_area == 0)
        return ring_name(ring) + " has zero area";
    if (ring == 0 && twice_area < 0)
        return "contour runs clockwise";
    if (ring != 0 && twice_area > 0)
        return ring_name(ring) + " runs counter-clockwise";
    return {};
}

// 1 inside, 0 on the boundary, -1 outside (crossing number, exact).
int locate(const Kerfa::Points &ring, const P &p)
{
    bool inside = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const P a = to_p(ring[j]), b = to_p(ring[i]);
        if (orient(a, b, p) == 0 && within(a, b, p))
            return 0;
        if ((a.y > p.y) != (b.y > p.y)) {
            // p.x < x of the edge at height p.y, without division.
            const Wide lhs = (p.x - a.x) * (b.y - a.y), rhs = (b.x - a.x) * (p.y - a.y);
            if ((b.y > a.y) ? lhs < rhs : lhs > rhs)
                inside = !inside;
        }
    }
    return inside ? 1 : -1;
}

// Where a ring lies relative to another it neither crosses nor overlaps:
// decided by its first vertex or edge midpoint off the other's boundary.
int ring_side(const Kerfa::Points &ring, const Kerfa::Points &other)
{
    auto scaled = [](const Kerfa::Points &pts) {
        Kerfa::Points out;
        for (const Kerfa::Point &p : pts)
            out.emplace_back(p.x() * 2, p.y() * 2);
        return out;
    };
    const Kerfa::Points other2 = scaled(other);
    for (size_t i = 0; i < ring.size(); ++i) {
        const Kerfa::Point &a = ring[i], &b = ring[(i + 1) % ring.size()];
        for (const P q : { P{ Wide(a.x()) * 2, Wide(a.y()) * 2 }, P{ Wide(a.x()) + b.x(), Wide(a.y()) + b.y() } })
            if (const int side = locate(other2, q); side != 0)
                return side;
    }
    return 0;
}

} // namespace

std::string region_fault(const Kerfa::ExPolygon &region)
{
    const size_t rings = region.num_contours();
    for (size_t r = 0; r < rings; ++r)
        if (std::string fault = ring_fault(region.contour_or_hole(r).points, r); !fault.empty())
            return fault;

    std::vector<Edge> edges;
    for (size_t r = 0; r < rings; ++r) {
        const Kerfa::Points &pts = region.contour_or_hole(r).points;
        for (size_t i = 0; i < pts.size(); ++i)
            edges.push_back({ r, i, pts.size(), to_p(pts[i]), to_p(pts[(i + 1) % pts.size()]) });
    }
    std::sort(edges.begin(), edges.end(), [](const Edge &e, const Edge &f) { return e.min_x() < f.min_x(); });
    for (size_t i = 0; i < edges.size(); ++i) {
        const Edge &e = edges[i];
        for (size_t j = i + 1; j < edges.size() && edges[j].min_x() <= e.max_x(); ++j) {
            const Edge &f = edges[j];
            const Contact c = contact(e.a, e.b, f.a, f.b);
            // Neighbours share a point by construction; only folding back counts.
            if (c == Contact::Overlap || (c == Contact::Cross && !adjacent(e, f))) {
                const Edge &first = (e.ring < f.ring || (e.ring == f.ring && e.index < f.index)) ? e : f;
                const Edge &second = &first == &e ? f : e;
                return edge_name(first) + (c == Contact::Cross ? " crosses " : " overlaps ") + edge_name(second);
            }
        }
    }

    for (size_t h = 1; h < rings; ++h) {
        const Kerfa::Points &hole = region.contour_or_hole(h).points;
        if (ring_side(hole, region.contour.points) < 0)
            return ring_name(h) + " lies outside the contour";
        for (size_t other = 1; other < rings; ++other)
            if (other != h && ring_side(hole, region.contour_or_hole(other).points) > 0)
                return ring_name(h) + " lies inside " + ring_name(other);
    }
    return {};
}

std::string regions_fault(const Kerfa::ExPolygons &regions)
{
    for (size_t i = 0; i < regions.size(); ++i)
        if (std::string fault = region_fault(regions[i]); !fault.empty())
            return "region " + std::to_string(i) + ": " + fault;
    return {};
}

std::string mesh_fault(const Kerfa::indexed_triangle_set &its)
{
    const size_t n = its.vertices.size();
    for (size_t v = 0; v < n; ++v)
        for (int axis = 0; axis < 3; ++axis)
            if (!std::isfinite(its.vertices[v][axis])) {
                std::ostringstream msg;
                msg << "vertex " << v << " coordinate " << "xyz"[axis] << " is " << its.vertices[v][axis];
                return msg.str();
            }
    for (size_t f = 0; f < its.indices.size(); ++f)
        for (int corner = 0; corner < 3; ++corner) {
            const int idx = its.indices[f][corner];
            if (idx < 0 || size_t(idx) >= n)
                return "face " + std::to_string(f) + " corner " + std::to_string(corner) + " names vertex " + std::to_string(idx) +
                       " of " + std::to_string(n);
        }
    if (its.properties.size() > its.indices.size())
        return std::to_string(its.properties.size()) + " face properties for " + std::to_string(its.indices.size()) + " faces";
    return {};
}

} // namespace KerfaTest

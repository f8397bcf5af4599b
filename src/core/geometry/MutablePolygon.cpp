#include "core/geometry/MutablePolygon.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

void MutablePolygon::assign_inner(Points::const_iterator begin, Points::const_iterator end, size_t reserve)
{
    const size_t n = size_t(end - begin);
    m_nodes.reserve(std::max(reserve, n));
    if (n == 0)
        return;
    const size_t base = m_nodes.size();
    for (size_t i = 0; i < n; ++i) {
        Node nd;
        nd.point = *(begin + std::ptrdiff_t(i));
        nd.prev = int32_t(base + (i == 0 ? n - 1 : i - 1));
        nd.next = int32_t(base + (i + 1 == n ? 0 : i + 1));
        m_nodes.push_back(nd);
    }
    m_head = int32_t(base);
    m_size = uint32_t(n);
}

int32_t MutablePolygon::insert(int32_t pos, const Point &point)
{
    int32_t idx;
    if (m_head_free != -1) {
        idx = m_head_free;
        m_head_free = m_nodes[size_t(idx)].next;
    } else {
        idx = int32_t(m_nodes.size());
        m_nodes.emplace_back();
    }
    Node &nd = m_nodes[size_t(idx)];
    nd.point = point;
    if (pos == -1 || m_size == 0) {
        // First node of an empty ring.
        nd.prev = nd.next = idx;
        m_head = idx;
    } else {
        const int32_t prev = m_nodes[size_t(pos)].prev;
        nd.prev = prev;
        nd.next = pos;
        m_nodes[size_t(prev)].next = idx;
        m_nodes[size_t(pos)].prev = idx;
    }
    ++m_size;
    return idx;
}

int32_t MutablePolygon::remove(int32_t idx)
{
    Node &nd = m_nodes[size_t(idx)];
    const int32_t prev = nd.prev;
    const int32_t next = nd.next;
    m_nodes[size_t(prev)].next = next;
    m_nodes[size_t(next)].prev = prev;
    nd.next = m_head_free;
    nd.prev = -1;
    m_head_free = idx;
    --m_size;
    if (m_size == 0) {
        m_head = -1;
        return -1;
    }
    if (m_head == idx)
        m_head = next;
    return next;
}

void MutablePolygon::polygon(Polygon &out) const
{
    out.points.clear();
    if (m_size < 3)
        return;
    out.points.reserve(m_size);
    int32_t i = m_head;
    do {
        out.points.push_back(m_nodes[size_t(i)].point);
        i = m_nodes[size_t(i)].next;
    } while (i != m_head);
}

namespace {
// Visits every node after the head, comparing each with its current
// predecessor; the head is never compared with the last node.
template<typename Pred> void removal_walk(MutablePolygon &poly, Pred remove_pred)
{
    if (poly.size() < 2)
        return;
    const int32_t head = poly.head();
    int32_t i = poly.node(head).next;
    while (i != head && poly.size() > 1) {
        const int32_t prev = poly.node(i).prev;
        const int32_t next = poly.node(i).next;
        if (remove_pred(poly.node(prev).point, poly.node(i).point, poly.node(next).point))
            poly.remove(i);
        i = next;
    }
}
} // namespace

void remove_duplicates(MutablePolygon &polygon)
{
    removal_walk(polygon, [](const Point &prev, const Point &p, const Point &) { return p == prev; });
}

void remove_duplicates(MutablePolygon &polygon, double eps)
{
    const double eps2 = eps * eps;
    removal_walk(polygon, [eps2](const Point &prev, const Point &p, const Point &) {
        return eps2 > Vec2i64(p - prev).cast<double>().squaredNorm();
    });
}

void remove_duplicates(MutablePolygon &polygon, coord_t eps, double max_angle)
{
    if (polygon.size() < 3) {
        polygon.clear();
        return;
    }
    const double c = std::cos(max_angle);
    const uint64_t eps2 = uint64_t(eps) * uint64_t(eps);
    removal_walk(polygon, [c, eps2](const Point &u, const Point &q, const Point &w) {
        const Vec2i64 d = q - u;
        const Vec2i64 e = w - u;
        if (!(uint64_t(d.squaredNorm()) < eps2))
            return false;
        const double dot = double(e.dot(d));
        return dot * dot > c * c * double(d.squaredNorm()) * double(e.squaredNorm());
    });
    if (polygon.size() < 3)
        polygon.clear();
}

ExPolygons remove_duplicates(ExPolygons expolygons, coord_t eps, double max_angle)
{
    MutablePolygon mp;
    auto clean = [&](Polygon &p) {
        mp.clear();
        mp.assign_inner(p.points.begin(), p.points.end(), 2 * p.points.size());
        remove_duplicates(mp, eps, max_angle);
        mp.polygon(p);
    };
    for (ExPolygon &e : expolygons) {
        clean(e.contour);
        for (Polygon &h : e.holes)
            clean(h);
        e.holes.erase(std::remove_if(e.holes.begin(), e.holes.end(), [](const Polygon &h) { return h.points.empty(); }), e.holes.end());
    }
    expolygons.erase(std::remove_if(expolygons.begin(), expolygons.end(), [](const ExPolygon &e) { return e.contour.points.empty(); }),
                     expolygons.end());
    return expolygons;
}

} // namespace Kerfa

#include "core/geometry/primitives/MutablePolygon.hpp"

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

namespace {
int64_t cross_i(const Vec2i64 &a, const Vec2i64 &b) { return a.x() * b.y() - a.y() * b.x(); }
int64_t sq(const Vec2i64 &v) { return v.squaredNorm(); }
Point offset_trunc(const Point &p, const Vec2f64 &v) { return Point(p.x() + coord_t(v.x()), p.y() + coord_t(v.y())); }
} // namespace

void smooth_outward(MutablePolygon &polygon, coord_t clip_dist)
{
    remove_duplicates(polygon, 0.01 / SCALING_FACTOR);
    if (polygon.size() < 3) {
        polygon.clear();
        return;
    }
    const int64_t clip2 = clip_dist * clip_dist;
    const double eps = SCALED_GEOMETRY_EPSILON;
    const coord_t ieps = coord_t(std::floor(eps));
    const int64_t far_limit = (clip_dist + ieps) * (clip_dist + ieps);
    const int64_t near_limit = (clip_dist - ieps) * (clip_dist - ieps);

    int32_t cur = polygon.head();
    int32_t last = polygon.node(cur).prev;
    int32_t next_to_visit = -1;
    // Removal that keeps the walk's bookkeeping valid.
    auto remove = [&](int32_t idx) {
        if (idx == next_to_visit)
            next_to_visit = polygon.node(idx).next;
        if (idx == last)
            last = polygon.node(idx).prev;
        polygon.remove(idx);
    };
    auto pt = [&](int32_t idx) -> Point { return polygon.node(idx).point; };
    auto prv = [&](int32_t idx) { return polygon.node(idx).prev; };
    auto nxt = [&](int32_t idx) { return polygon.node(idx).next; };

    enum class Side { open, stopped, far };
    for (;;) {
        if (polygon.size() < 3) {
            polygon.clear();
            return;
        }
        next_to_visit = nxt(cur);
        const bool was_last = cur == last;
        const Point p = pt(cur);
        int32_t P = prv(cur), N = nxt(cur);
        const Vec2i64 a = pt(P) - p, b = pt(N) - p;
        const double ab = double(a.dot(b));
        const bool notch = cross_i(a, b) > 0 && (ab > 0. || 2. * ab * ab < double(sq(a)) * double(sq(b)));
        if (notch) {
            remove(cur);
            const int64_t open2 = sq(pt(N) - pt(P));
            if (open2 < clip2) {
                // Fill the narrow notch from both sides.
                if (polygon.size() < 3) {
                    polygon.clear();
                    return;
                }
                Side sp = Side::open, sn = Side::open;
                int64_t far_opening = 0;
                bool cleared_by_loop = false;
                for (;;) {
                    if (polygon.size() < 3) {
                        cleared_by_loop = true;
                        break;
                    }
                    bool advance_p;
                    if (sp == Side::open && sn == Side::open)
                        advance_p = sq(pt(P) - p) <= sq(pt(N) - p);
                    else if (sp == Side::open)
                        advance_p = true;
                    else if (sn == Side::open)
                        advance_p = false;
                    else if (sp == Side::far && sn == Side::far) {
                        const int32_t P2 = prv(P), N2 = nxt(N);
                        const int64_t d2 = sq(pt(N2) - pt(P2));
                        if (d2 <= clip2) {
                            remove(P);
                            remove(N);
                            if (polygon.size() == 0)
                                return;
                            if (polygon.size() < 3)
                                return;
                            P = P2;
                            N = N2;
                            sp = sn = Side::open;
                            continue;
                        }
                        far_opening = d2;
                        break;
                    } else
                        break;
                    if (advance_p) {
                        const int32_t P2 = prv(P);
                        if (cross_i(pt(P2) - pt(N), pt(P) - pt(N)) > 0)
                            sp = Side::stopped;
                        else if (const int64_t d2 = sq(pt(N) - pt(P2)); d2 > clip2) {
                            sp = Side::far;
                            far_opening = d2;
                        } else {
                            remove(P);
                            P = P2;
                        }
                    } else {
                        const int32_t N2 = nxt(N);
                        if (cross_i(pt(N) - pt(P), pt(N2) - pt(P)) > 0)
                            sn = Side::stopped;
                        else if (const int64_t d2 = sq(pt(N2) - pt(P)); d2 > clip2) {
                            sn = Side::far;
                            far_opening = d2;
                        } else {
                            remove(N);
                            N = N2;
                        }
                    }
                }
                if (cleared_by_loop) {
                    polygon.clear();
                    return;
                }
                if (polygon.size() <= 3) {
                    if (sp == Side::far && sn == Side::far)
                        polygon.clear();
                    return;
                }
                const int64_t cur_open = sq(pt(N) - pt(P));
                if ((sp == Side::stopped && sn == Side::stopped) || cur_open > near_limit) {
                    // Nothing more to adjust.
                } else if (sp == Side::far && sn == Side::far) {
                    const double l0 = std::sqrt(double(cur_open));
                    const double l1 = std::sqrt(double(far_opening));
                    const double t = (double(clip_dist) - l0) / (l1 - l0);
                    const Point pp = pt(P), nn = pt(N);
                    polygon.node(P).point = offset_trunc(pp, Vec2i64(pt(prv(P)) - pp).cast<double>() * t);
                    polygon.node(N).point = offset_trunc(nn, Vec2i64(pt(nxt(N)) - nn).cast<double>() * t);
                } else if ((sp == Side::far && sn == Side::stopped) || (sp == Side::stopped && sn == Side::far)) {
                    const bool p_far = sp == Side::far;
                    const int32_t near_idx = p_far ? P : N;
                    const Point near = pt(near_idx);
                    const Point far_pt = p_far ? pt(prv(P)) : pt(nxt(N));
                    const Point fixed = p_far ? pt(N) : pt(P);
                    const Vec2f64 d = Vec2i64(far_pt - near).cast<double>();
                    const Vec2f64 e = Vec2i64(near - fixed).cast<double>();
                    const double ed = e.dot(d);
                    const double disc = 4. * ed * ed - 4. * d.squaredNorm() * (e.squaredNorm() - double(clip2));
                    if (d.squaredNorm() > 0. && disc >= 0.) {
                        const double s = (-2. * ed + std::sqrt(disc)) / (2. * d.squaredNorm());
                        polygon.node(near_idx).point = offset_trunc(near, d * s);
                    }
                }
            } else if (open2 > far_limit) {
                // Cut the wide notch to clip_dist.
                const Vec2f64 af = a.cast<double>(), bf = b.cast<double>();
                const bool a_shorter = af.squaredNorm() <= bf.squaredNorm();
                const Vec2f64 S = a_shorter ? af : bf;
                const Vec2f64 L = a_shorter ? bf : af;
                const Vec2f64 bis = L / L.norm() + S / S.norm();
                const double w2 = S.squaredNorm() - std::pow(S.dot(bis), 2.) / bis.squaredNorm();
                if (w2 < eps * eps) {
                    // A sliver: nothing to insert.
                } else if (w2 < double(clip2) / 4. + eps) {
                    const double sl = S.dot(L);
                    const double t = (2. * sl + std::sqrt(4. * sl * sl - 4. * L.squaredNorm() * (S.squaredNorm() - double(clip2)))) /
                                     (2. * L.squaredNorm());
                    polygon.insert(N, offset_trunc(p, L * t));
                } else {
                    const double f = std::sqrt((double(clip2) / 4.) / w2);
                    const Point qs = offset_trunc(p, S * f);
                    const Point ql = offset_trunc(p, L * (S.norm() * f / L.norm()));
                    // The point on the edge towards P comes first.
                    polygon.insert(N, a_shorter ? qs : ql);
                    polygon.insert(N, a_shorter ? ql : qs);
                }
            }
        }
        if (was_last || polygon.size() == 0)
            break;
        cur = next_to_visit;
        if (cur == -1)
            break;
    }
    if (polygon.size() < 3) {
        polygon.clear();
        return;
    }
    if (polygon.size() == 3) {
        const int32_t h = polygon.head();
        const Point ph = pt(h), pp = pt(prv(h)), pn = pt(nxt(h));
        if (cross_i(pp - ph, pn - ph) > 0) {
            const Vec2f64 s0 = Vec2i64(pn - ph).cast<double>();
            const Vec2f64 s1 = Vec2i64(pp - pn).cast<double>();
            const Vec2f64 s2 = Vec2i64(ph - pp).cast<double>();
            Vec2f64 y = s0, x = s2;
            if (s1.squaredNorm() > y.squaredNorm()) {
                y = s1;
                x = s0;
            }
            if (s2.squaredNorm() > y.squaredNorm()) {
                y = s2;
                x = s1;
            }
            const double h2 = x.squaredNorm() - std::pow(x.dot(y), 2.) / y.squaredNorm();
            if (h2 < double(clip2))
                polygon.clear();
        }
    }
}

Polygons smooth_outward(Polygons polygons, coord_t clip_dist)
{
    MutablePolygon mp;
    for (Polygon &p : polygons) {
        mp.clear();
        mp.assign_inner(p.points.begin(), p.points.end(), 2 * p.points.size());
        smooth_outward(mp, clip_dist);
        mp.polygon(p);
    }
    polygons.erase(std::remove_if(polygons.begin(), polygons.end(), [](const Polygon &p) { return p.points.size() < 3; }), polygons.end());
    return polygons;
}

} // namespace Kerfa

// Offset of one closed path by a distance per vertex, with mitred corners.
// Plain double geometry; the clean-up passes live with the clipping adaptor.

#include "core/geometry/clipping/ClipperUtils.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

struct V2
{
    double x, y;
    V2 operator+(const V2 &o) const { return { x + o.x, y + o.y }; }
    V2 operator-(const V2 &o) const { return { x - o.x, y - o.y }; }
    V2 operator*(double s) const { return { x * s, y * s }; }
};

// Right-hand unit normal of the edge from a to b; a zero edge gives zero.
V2 edge_normal(const Point &a, const Point &b)
{
    const double x   = double(b.x()) - double(a.x());
    const double y   = double(b.y()) - double(a.y());
    const double len = std::sqrt(x * x + y * y);
    return len > 0. ? V2 { y / len, -x / len } : V2 { 0., 0. };
}

V2 perp(const V2 &v) { return { v.y, -v.x }; }

double dist2(const Point &a, const Point &b)
{
    const double dx = double(a.x()) - double(b.x());
    const double dy = double(a.y()) - double(b.y());
    return dx * dx + dy * dy;
}

// Halves away from zero.
Point round_point(const V2 &v)
{
    auto r = [](double c) { return static_cast<coord_t>(c >= 0. ? c + 0.5 : c - 0.5); };
    return Point(r(v.x), r(v.y));
}

} // namespace

Points mittered_offset_path_scaled(const Points &contour, const std::vector<float> &deltas, double miter_limit)
{
    Points out;
    if (deltas.size() <= 2 || contour.size() < 2)
        return out;
    out.reserve(contour.size() * 2);

    const double miter = miter_limit > 2. ? 2. / (miter_limit * miter_limit) : 0.5;
    // Edges not longer than this (relative to the largest distance) are merged.
    const double lmin  = double(*std::max_element(deltas.begin(), deltas.end())) * 0.005;
    const double lmin2 = lmin * lmin;
    auto delta_at = [&deltas](size_t i) { return i < deltas.size() ? double(deltas[i]) : 0.; };

    Point  pt    = contour.front();
    size_t ilast = contour.size() - 1;
    while (ilast > 0 && dist2(contour[ilast], pt) <= lmin2)
        --ilast;
    if (ilast == 0)
        return out;

    V2 nprev = edge_normal(contour[ilast], pt);
    auto  emit  = [&out, &pt](const V2 &offset) { out.push_back(round_point(V2 { double(pt.x()), double(pt.y()) } + offset)); };

    for (size_t i = 0;;) {
        size_t j = i + 1;
        while (j <= ilast && dist2(contour[j], pt) <= lmin2)
            ++j;
        Point next;
        if (j > ilast) {
            // Short trailing edges merge into the closing edge.
            i    = ilast;
            next = contour.front();
        } else {
            next = contour[j];
        }
        const V2  nnext = edge_normal(pt, next);
        const double delta = delta_at(i);

        const double s = std::clamp(nprev.x * nnext.y - nprev.y * nnext.x, -1., 1.);
        const double c = s * delta;
        if (c <= -1.) {
            // The offset runs into the corner: keep the corner between the two shifted edge ends.
            emit(nprev * delta);
            emit({ 0., 0. });
            emit(nnext * delta);
        } else {
            const double d = nprev.x * nnext.x + nprev.y * nnext.y;
            if (c < 1. && d > 0.) {
                // Nearly parallel edges.
                emit(nprev * delta);
            } else {
                const double r = 1. + d;
                if (r >= miter) {
                    emit((nprev + nnext) * (delta / r));
                } else {
                    // Too sharp for a mitre: cut the corner with two points.
                    const double t = std::tan(std::atan2(s, d) / 4.);
                    emit((nprev - perp(nprev) * t) * delta);
                    emit((nnext + perp(nnext) * t) * delta);
                }
            }
        }
        if (i == ilast)
            break;
        nprev = nnext;
        pt    = next;
        i     = j;
    }
    return out;
}

} // namespace Kerfa

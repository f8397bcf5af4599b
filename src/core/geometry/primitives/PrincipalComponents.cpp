#include "core/geometry/primitives/PrincipalComponents.hpp"

#include <cmath>

namespace Kerfa {

TriangleMoments compute_moments_of_area_of_triangle(const Vec2f32 &a, const Vec2f32 &b, const Vec2f32 &c)
{
    const float a2 = std::abs((b.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (b.y() - a.y()));
    TriangleMoments m;
    m.area = a2 * 0.5f;
    m.first = (a + b + c) * a2 / 6.f;
    m.second = (a.cwiseProduct(a) + b.cwiseProduct(b) + c.cwiseProduct(c) + a.cwiseProduct(b) + a.cwiseProduct(c) + b.cwiseProduct(c)) * a2 / 12.f;
    m.product = a2 * 0.041666668f *
                (2.f * a.x() * a.y() + 2.f * b.x() * b.y() + 2.f * c.x() * c.y() + a.x() * b.y() + b.x() * a.y() + a.x() * c.y() +
                 c.x() * a.y() + b.x() * c.y() + c.x() * b.y());
    return m;
}

std::pair<Vec2f32, Vec2f32> compute_principal_components(const Polygons &polys)
{
    float area = 0.f, product = 0.f;
    Vec2f32 first = Vec2f32::Zero(), second = Vec2f32::Zero();
    auto mm = [](const Point &p) { return Vec2f32(float(double(p.x()) * SCALING_FACTOR), float(double(p.y()) * SCALING_FACTOR)); };
    for (const Polygon &poly : polys) {
        const Points &pts = poly.points;
        if (pts.size() < 3)
            continue;
        const Vec2f32 p0 = mm(pts[0]);
        for (size_t k = 1; k + 1 < pts.size(); ++k) {
            const Vec2f32 pk = mm(pts[k]);
            const Vec2f32 pk1 = mm(pts[k + 1]);
            const Vec2i64 e1 = pts[k] - pts[0];
            const Vec2i64 e2 = pts[k + 1] - pts[k];
            const float s = double(e1.x()) * double(e2.y()) - double(e1.y()) * double(e2.x()) > 0. ? 1.f : -1.f;
            const TriangleMoments t = compute_moments_of_area_of_triangle(p0, pk, pk1);
            area += s * t.area;
            first += s * t.first;
            second += s * t.second;
            product += s * t.product;
        }
    }
    if (!(area > 0.f))
        return { Vec2f32::Zero(), Vec2f32::Zero() };
    const Vec2f32 c = first / area;
    const float vx = second.x() / area - c.x() * c.x();
    const float vy = second.y() / area - c.y() * c.y();
    const float cv = product / area - c.x() * c.y();
    if (std::abs(double(cv)) < 0.0001) {
        if (vy > vx)
            return { Vec2f32(0.f, vy), Vec2f32(vx, 0.f) };
        return { Vec2f32(vx, 0.f), Vec2f32(0.f, vy) };
    }
    const double d = std::sqrt(4. * double(cv) * double(cv) + std::pow(double(vx) - double(vy), 2.));
    const double s = double(vx) + double(vy);
    const float l1 = float((s + d) / 2.);
    const float l2 = float((s - d) / 2.);
    return { Vec2f32((l1 - vy) / cv, 1.f), Vec2f32((l2 - vy) / cv, 1.f) };
}

} // namespace Kerfa

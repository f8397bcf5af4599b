#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/primitives/PrincipalComponents.hpp"

using namespace Kerfa;

namespace {
Polygon rect_mm(double x0, double y0, double w, double h)
{
    return Polygon::new_scale({ Vec2f64(x0, y0), Vec2f64(x0 + w, y0), Vec2f64(x0 + w, y0 + h), Vec2f64(x0, y0 + h) });
}
} // namespace

TEST(PrincipalComponents, Axes)
{
    const auto zero = std::make_pair(Vec2f32(0, 0), Vec2f32(0, 0));
    EXPECT_EQ(compute_principal_components(Polygons{}), zero);
    EXPECT_EQ(compute_principal_components(Polygons{ Polygon{ Point(0, 0), Point(5, 5) } }), zero);
    Polygon cw = rect_mm(0, 0, 20, 10);
    cw.reverse();
    EXPECT_EQ(compute_principal_components(Polygons{ cw }), zero);

    auto wide = compute_principal_components(Polygons{ rect_mm(0, 0, 20, 10) });
    EXPECT_NEAR(wide.first.x(), 400. / 12., 1e-2);
    EXPECT_EQ(wide.first.y(), 0.f);
    EXPECT_NEAR(wide.second.y(), 100. / 12., 1e-2);
    auto tall = compute_principal_components(Polygons{ rect_mm(0, 0, 10, 20) });
    EXPECT_EQ(tall.first.x(), 0.f);
    EXPECT_NEAR(tall.first.y(), 400. / 12., 1e-2);
    auto sq = compute_principal_components(Polygons{ rect_mm(3, 3, 10, 10) });
    EXPECT_GT(sq.first.x(), 0.f);
    EXPECT_EQ(sq.first.y(), 0.f);

    Polygon diag = rect_mm(-10, -2, 20, 4);
    diag.rotate(M_PI / 4, Point(0, 0));
    auto d = compute_principal_components(Polygons{ diag });
    EXPECT_NEAR(d.first.x(), 1.f, 1e-2);
    EXPECT_EQ(d.first.y(), 1.f);

    // A square with a hole has the moments of the ring: still symmetric.
    Polygon hole = rect_mm(4, 4, 2, 2);
    hole.reverse();
    auto ring = compute_principal_components(Polygons{ rect_mm(0, 0, 10, 10), hole });
    EXPECT_NEAR(ring.first.x(), (10000. / 12. - 16. / 12.) / 96., 1e-2);

    const TriangleMoments t = compute_moments_of_area_of_triangle(Vec2f32(0, 0), Vec2f32(0, 2), Vec2f32(2, 0));
    EXPECT_FLOAT_EQ(t.area, 2.f);
    EXPECT_FLOAT_EQ(t.first.x(), 4.f / 3.f);
}

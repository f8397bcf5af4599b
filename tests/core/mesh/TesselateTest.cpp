#include <gtest/gtest.h>

#include <cmath>

#include "core/mesh/Tesselate.hpp"

using namespace Kerfa;

namespace {

Point mm(double x, double y) { return Point(coord_t(std::llround(scale_(x))), coord_t(std::llround(scale_(y)))); }

Polygon square(double x0, double y0, double size)
{
    return Polygon{ mm(x0, y0), mm(x0 + size, y0), mm(x0 + size, y0 + size), mm(x0, y0 + size) };
}

// Signed area of each triangle seen from +Z, summed; also checks all signs agree.
double signed_area(const std::vector<Vec3d> &tris, int expected_sign)
{
    double sum = 0.;
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
        const Vec3d a = tris[i], b = tris[i + 1], c = tris[i + 2];
        const double area = 0.5 * ((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x()));
        EXPECT_GT(area * expected_sign, 0.) << "triangle " << i / 3;
        sum += area;
    }
    return sum;
}

// Drives the assembler as the tessellator would for one primitive of five
// vertices A..E at x = 0..4.
std::vector<Vec3d> assemble(unsigned primitive, bool flipped)
{
    GluTessWrapper w;
    w.set_z(7.);
    w.set_flipped(flipped);
    static const double pts[5][3] = { { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 }, { 3, 0, 0 }, { 4, 0, 0 } };
    GluTessWrapper::tessBeginCB(primitive, &w);
    for (const auto &p : pts)
        GluTessWrapper::tessVertexCB(p, &w);
    GluTessWrapper::tessVertexCB(nullptr, &w);
    GluTessWrapper::tessEndCB(&w);
    return w.output_triangles();
}

std::vector<double> xs(const std::vector<Vec3d> &pts)
{
    std::vector<double> out;
    for (const Vec3d &p : pts) {
        EXPECT_EQ(p.z(), 7.);
        out.push_back(p.x());
    }
    return out;
}

} // namespace

TEST(Tesselate, AssemblesFansStripsAndTriangles)
{
    struct Case
    {
        unsigned primitive;
        bool flipped;
        std::vector<double> corners;
    };
    const Case cases[] = {
        { 6, false, { 0, 1, 2, 0, 2, 3, 0, 3, 4 } },   // fan
        { 6, true, { 0, 2, 1, 0, 3, 2, 0, 4, 3 } },
        { 5, false, { 0, 1, 2, 1, 3, 2, 2, 3, 4 } },   // strip
        { 5, true, { 0, 2, 1, 1, 2, 3, 2, 4, 3 } },
        { 4, false, { 0, 1, 2 } },                     // separate triangles: D, E left pending
    };
    for (const Case &c : cases)
        EXPECT_EQ(xs(assemble(c.primitive, c.flipped)), c.corners) << c.primitive << " " << c.flipped;
}

TEST(Tesselate, SquareFacesUpOrDownAtRequestedHeight)
{
    const ExPolygon sq(square(0, 0, 10));
    const std::vector<Vec3d> up = triangulate_expolygon_3d(sq, 2.5, false);
    ASSERT_EQ(up.size(), 6u);
    for (const Vec3d &p : up)
        EXPECT_EQ(p.z(), 2.5);
    EXPECT_NEAR(signed_area(up, 1), 100., 1e-9);

    const std::vector<Vec3d> down = triangulate_expolygon_3d(sq, 2.5, true);
    ASSERT_EQ(down.size(), 6u);
    EXPECT_NEAR(signed_area(down, -1), -100., 1e-9);
    for (size_t i = 0; i < 6; i += 3) {
        EXPECT_EQ(down[i], up[i]);
        EXPECT_EQ(down[i + 1], up[i + 2]);
        EXPECT_EQ(down[i + 2], up[i + 1]);
    }
}

TEST(Tesselate, HoleIsLeftOpen)
{
    ExPolygon ring(square(0, 0, 10));
    Polygon hole = square(3, 3, 4);
    hole.points = Points(hole.points.rbegin(), hole.points.rend());
    ring.holes.push_back(hole);
    const std::vector<Vec3d> tris = triangulate_expolygon_3d(ring, 0., false);
    EXPECT_NEAR(signed_area(tris, 1), 100. - 16., 1e-9);
    // No triangle centroid lies inside the hole.
    for (size_t i = 0; i < tris.size(); i += 3) {
        const Vec3d c = (tris[i] + tris[i + 1] + tris[i + 2]) / 3.;
        EXPECT_FALSE(c.x() > 3. && c.x() < 7. && c.y() > 3. && c.y() < 7.);
    }
}

TEST(Tesselate, FigureEightGetsCrossingVertexAtHeight)
{
    // A bow tie crossing itself at (5, 5).
    const ExPolygon bowtie(Polygon{ mm(0, 0), mm(10, 10), mm(10, 0), mm(0, 10) });
    const std::vector<Vec3d> tris = triangulate_expolygon_3d(bowtie, 1.5, false);
    ASSERT_EQ(tris.size(), 6u);
    bool crossing = false;
    double area = 0.;
    for (size_t i = 0; i < tris.size(); i += 3) {
        const Vec3d a = tris[i], b = tris[i + 1], c = tris[i + 2];
        area += std::abs(0.5 * ((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x())));
    }
    for (const Vec3d &p : tris) {
        EXPECT_EQ(p.z(), 1.5);
        crossing |= std::abs(p.x() - 5.) < 1e-9 && std::abs(p.y() - 5.) < 1e-9;
    }
    EXPECT_TRUE(crossing);
    EXPECT_NEAR(area, 50., 1e-9);
}

TEST(Tesselate, ListsEmptyInputAndPlaneForms)
{
    EXPECT_TRUE(triangulate_expolygon_3d(ExPolygon(), 0., false).empty());
    EXPECT_TRUE(triangulate_expolygons_3d({}, 0., false).empty());
    EXPECT_TRUE(triangulate_expolygons_2d({}).empty());

    // Overlapping regions are triangulated apart: the overlap counts twice.
    const ExPolygons two = { ExPolygon(square(0, 0, 10)), ExPolygon(square(5, 5, 10)), ExPolygon() };
    const std::vector<Vec3d> both = triangulate_expolygons_3d(two, 1., false);
    ASSERT_EQ(both.size(), 12u);
    EXPECT_NEAR(signed_area(both, 1), 200., 1e-9);
    EXPECT_EQ(std::vector<Vec3d>(both.begin(), both.begin() + 6), triangulate_expolygon_3d(two[0], 1., false));

    const ExPolygon odd(Polygon{ mm(0.1, 0.2), mm(3.3, 0.7), mm(1.9, 2.3) });
    const std::vector<Vec3d> d3 = triangulate_expolygon_3d(odd, 0., true);
    const std::vector<Vec2d> d2 = triangulate_expolygon_2d(odd, true);
    const std::vector<Vec2f> f2 = triangulate_expolygons_2f({ odd }, true);
    ASSERT_EQ(d2.size(), 3u);
    ASSERT_EQ(f2.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d2[i], Vec2d(d3[i].x(), d3[i].y()));
        EXPECT_EQ(f2[i], Vec2f(float(d2[i].x()), float(d2[i].y())));
    }
    EXPECT_EQ(triangulate_expolygons_2d({ odd }, true), d2);
    EXPECT_EQ(triangulate_expolygon_2f(odd, true), f2);
}

// Adaptive cubic octree and lines: depths from the object's size, the
// triangle-box test, the cubes refined only near the surface (or only under
// up-facing surfaces for support cubic), and the lines of a layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FillTestShapes.hpp"
#include "core/Exception.hpp"
#include "core/fill/FillAdaptive.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/utils/Parallel.hpp"

using namespace Kerfa;
using namespace FillTest;

namespace {

indexed_triangle_set centred_cube(double size)
{
    indexed_triangle_set cube = its_make_cube(size, size, size);
    for (stl_vertex &v : cube.vertices)
        v -= Vec3f(float(size / 2), float(size / 2), float(size / 2));
    return cube;
}

indexed_triangle_set to_octree_frame(indexed_triangle_set mesh)
{
    const Matrix3d rot = FillAdaptive::transform_to_octree().toRotationMatrix();
    for (stl_vertex &v : mesh.vertices)
        v = (rot * v.cast<double>()).cast<float>();
    return mesh;
}

// Cubes per depth with their centres (object frame).
void visit_cubes(const FillAdaptive::Cube *cube, int depth,
                 const std::function<void(const FillAdaptive::Cube &, int)> &fn)
{
    fn(*cube, depth);
    for (const FillAdaptive::Cube *child : cube->children)
        if (child)
            visit_cubes(child, depth - 1, fn);
}

} // namespace

TEST(FillAdaptiveOctree, DepthsDoubleFromTwiceTheSpacingUntilTheObjectFits)
{
    struct Case
    {
        double size, spacing;
        std::vector<double> edges;
    };
    const Case cases[] = {
        { 100., 6.75, { 13.5, 27., 54., 108. } },
        { 10., 6.75, { 13.5 } },          // smaller than one cube: the root alone
        { 27., 6.75, { 13.5, 27., 54. } }, // 27 + 1e-4 does not fit in 27
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        // The box is measured in the frame the mesh is given in.
        auto octree = FillAdaptive::build_octree(centred_cube(c.size), {}, c.spacing, false);
        ASSERT_EQ(octree->cube_properties.size(), c.edges.size());
        for (size_t i = 0; i < c.edges.size(); ++i) {
            EXPECT_DOUBLE_EQ(octree->cube_properties[i].edge_length, c.edges[i]);
            EXPECT_DOUBLE_EQ(octree->cube_properties[i].vertical_extent, c.edges[i] * std::sqrt(3.));
        }
        if (c.edges.size() == 1) {
            EXPECT_TRUE(std::all_of(octree->root_cube->children.begin(), octree->root_cube->children.end(),
                                    [](auto *p) { return p == nullptr; }));
        }
    }
    EXPECT_THROW(FillAdaptive::build_octree(indexed_triangle_set(), {}, 1., false), InvalidArgument);
}

TEST(FillAdaptiveOctree, TriangleBoxOverlap)
{
    const BoundingBoxf3 box(Vec3d(0, 0, 0), Vec3d(1, 1, 1));
    struct Case
    {
        const char *name;
        Vec3d a, b, c;
        bool overlaps;
    };
    const Case cases[] = {
        { "through the middle", { -1, 0.5, -1 }, { 2, 0.5, -1 }, { 0.5, 0.5, 2 }, true },
        { "in the plane of a face", { -1, -1, 1 }, { 2, -1, 1 }, { 0.5, 2, 1 }, false },
        { "beside it", { 2, 0, 0 }, { 3, 0, 0 }, { 2, 1, 0.5 }, false },
        { "zero area", { -1, 0.5, 0.5 }, { 0.5, 0.5, 0.5 }, { 2, 0.5, 0.5 }, false },
        { "cutting a corner only diagonally outside", { 1.6, 0, 0 }, { 0, 1.6, 0 }, { 0, 0, 1.6 }, true },
        { "past the far corner", { 3.1, 0, 0 }, { 0, 3.1, 0 }, { 0, 0, 3.1 }, false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(FillAdaptive::triangle_AABB_intersects(c.a, c.b, c.c, box), c.overlaps) << c.name;
}

// A sphere: the smallest cubes hug its surface, and support cubic refines
// only under its upper half, whose faces look up.
TEST(FillAdaptiveOctree, SmallCubesOnlyNearTheSurface)
{
    const double radius = 20.;
    const indexed_triangle_set sphere = its_make_sphere(radius, M_PI / 32.);
    const double spacing = 2.;
    for (bool support : { false, true }) {
        SCOPED_TRACE(support ? "support cubic" : "adaptive cubic");
        auto octree = FillAdaptive::build_octree(to_octree_frame(sphere), {}, spacing, support);
        const int depth = int(octree->cube_properties.size()) - 1;
        ASSERT_GE(depth, 3);
        size_t smallest = 0, below_equator = 0;
        visit_cubes(octree->root_cube, depth, [&](const FillAdaptive::Cube &cube, int d) {
            if (d != 0)
                return;
            ++smallest;
            const double edge = octree->cube_properties[0].edge_length;
            // Object frame: a smallest cube stands within its own diagonal of the surface.
            EXPECT_NEAR(cube.center.norm(), radius, edge * std::sqrt(3.) + 0.5);
            if (cube.center.z() < -0.3 * radius)
                ++below_equator;
        });
        EXPECT_GT(smallest, 50u);
        if (support)
            EXPECT_EQ(below_equator, 0u) << "nothing faces up on the lower half";
        else
            EXPECT_GT(below_equator, 10u);
    }
}

TEST(FillAdaptiveLines, CubeAtTheOriginDrawsThreeDirections)
{
    // One cube of edge 2 mm at the origin.
    FillAdaptive::Octree octree(Vec3d(0, 0, 0), { FillAdaptive::CubeProperties { 2., 2. * std::sqrt(3.), 2. * std::sqrt(2.),
                                                                                  2. / std::sqrt(3.), 2. / std::sqrt(6.) } });
    FillAdaptive::Filler filler;
    filler.adaptive_octree = &octree;
    filler.spacing = 0.45;
    filler.z = 0.;
    FillParams params;
    params.density = 0.2f;
    params.anchor_length = 0.f;
    params.anchor_length_max = 0.f;
    Surface surface(SurfaceType::Internal, square(10., -5., -5.));
    const Polylines lines = filler.fill_surface(&surface, params);
    std::set<std::pair<std::pair<coord_t, coord_t>, std::pair<coord_t, coord_t>>> got;
    for (const Polyline &pl : lines) {
        ASSERT_EQ(pl.points.size(), 2u);
        auto a = std::make_pair(pl.points[0].x(), pl.points[0].y()), b = std::make_pair(pl.points[1].x(), pl.points[1].y());
        got.insert(std::minmax(a, b));
    }
    const std::set<std::pair<std::pair<coord_t, coord_t>, std::pair<coord_t, coord_t>>> expected {
        std::minmax(std::make_pair(coord_t(1414213), coord_t(0)), std::make_pair(coord_t(-1414213), coord_t(0))),
        std::minmax(std::make_pair(coord_t(-707106), coord_t(1224744)), std::make_pair(coord_t(707106), coord_t(-1224744))),
        std::minmax(std::make_pair(coord_t(-707106), coord_t(-1224744)), std::make_pair(coord_t(707106), coord_t(1224744))),
    };
    EXPECT_EQ(got, expected);

    // Higher up the band, the direction-0 line shortens and moves aside.
    filler.z = 0.5;
    const Polylines higher = filler.fill_surface(&surface, params);
    bool found = false;
    for (const Polyline &pl : higher)
        if (pl.points.front().y() == pl.points.back().y()) {
            found = true;
            EXPECT_EQ(pl.points.front().y(), -353553);
            EXPECT_EQ(std::abs(pl.points.front().x()), 801841);
        }
    EXPECT_TRUE(found);
}

namespace {

struct SphereLayers
{
    double radius = 25.;
    FillAdaptive::OctreePtr octree = FillAdaptive::build_octree(
        to_octree_frame(its_make_sphere(radius, M_PI / 48.)), {}, 1.5, false);
    ExPolygon area;

    SphereLayers()
    {
        Polygon circle;
        for (int i = 0; i < 180; ++i) {
            const double a = 2. * M_PI * i / 180.;
            circle.points.emplace_back(coord_t(scale_((radius - 1.) * std::cos(a))),
                                       coord_t(scale_((radius - 1.) * std::sin(a))));
        }
        area = ExPolygon(circle);
    }

    Polylines fill(double z, float anchor) const
    {
        FillAdaptive::Filler filler;
        filler.adaptive_octree = octree.get();
        filler.spacing = 0.45;
        filler.angle = 0.f;
        filler.z = z;
        FillParams params;
        params.density = 0.2f;
        params.anchor_length = std::min(anchor, 2.f);
        params.anchor_length_max = anchor;
        Surface surface(SurfaceType::Internal, area);
        return filler.fill_surface(&surface, params);
    }
};

} // namespace

// Lines of a sphere's layers stay inside the area, joined or not.
TEST(FillAdaptiveLines, InsideTheArea)
{
    const SphereLayers sphere;
    const Polygons grown = offset(sphere.area, float(scale_(0.05)));
    for (double z : { -3.1, 0.3, 4.7 })
        for (float anchor : { 0.f, 1000.f }) {
            SCOPED_TRACE(z);
            const Polylines lines = sphere.fill(z, anchor);
            ASSERT_FALSE(lines.empty());
            for (const Polyline &pl : lines)
                for (const Point &p : pl.points)
                    EXPECT_TRUE(contains(grown, p)) << "point outside the area";
        }
}

// Line length per area in the band along the wall (19 to 24 mm from the
// centre) against the core (within 8 mm), over 25 layers: the cubes along the
// wall are a quarter to half the size of those in the core, and their lines
// come out about four times as dense. The lines are cut at the band and core
// outlines: many run from the core out to the wall, so their length is
// measured where it lies, not booked where their segments' midpoints fall.
TEST(FillAdaptiveLines, DenserNearTheWalls)
{
    const SphereLayers sphere;
    const double core = 8., ring = 19., r_out = sphere.radius - 1.;
    auto disc = [](double r) {
        Polygon circle;
        for (int i = 0; i < 360; ++i) {
            const double a = 2. * M_PI * i / 360.;
            circle.points.emplace_back(coord_t(scale_(r * std::cos(a))), coord_t(scale_(r * std::sin(a))));
        }
        return circle;
    };
    const Polygons core_area { disc(core) };
    ExPolygon band(disc(r_out + 1.));   // past the filled area: only the ring's inner edge cuts
    band.holes.push_back(disc(ring));
    band.holes.back().reverse();
    double inner = 0., outer = 0.;
    for (int layer = 0; layer < 25; ++layer) {
        const Polylines lines = sphere.fill(-5. + 0.4 * layer, 0.f);
        for (const Polyline &pl : intersection_pl(lines, core_area))
            inner += unscale(pl.length());
        for (const Polyline &pl : intersection_pl(lines, band))
            outer += unscale(pl.length());
    }
    ASSERT_GT(inner, 0.);
    const double inner_density = inner / (M_PI * core * core);
    const double outer_density = outer / (M_PI * (r_out * r_out - ring * ring));
    EXPECT_GT(outer_density, 2. * inner_density);
}

TEST(FillAdaptiveHooks, CollinearPiecesMergeAndShortTJointLinesDrop)
{
    const ExPolygon area = square(40., -20., -20.);
    // Two collinear pieces meeting end to end become one.
    {
        Polylines lines { Polyline(P(-10, 0), P(0, 0)), Polyline(P(0.0005, 0), P(10, 0)) };
        const Polylines out = FillAdaptive::connect_lines_using_hooks(std::move(lines), area, 0.45, 0, 0);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(std::abs(out.front().points.front().x() - out.front().points.back().x()), coord_t(scale_(20.)));
    }
    // A line too short to carry its T-joint is dropped; a long one stays and gets a hook.
    for (double length : { 0.8, 5. }) {
        SCOPED_TRACE(length);
        Polylines lines { Polyline(P(-10, 0), P(10, 0)), Polyline(P(0, 0), P(0, length)) };
        const Polylines out =
            FillAdaptive::connect_lines_using_hooks(std::move(lines), area, 0.45, coord_t(scale_(1.)), coord_t(scale_(2.)));
        if (length < 1.) {
            EXPECT_EQ(out.size(), 1u);
        } else {
            ASSERT_EQ(out.size(), 2u);
            EXPECT_EQ(out[1].points.size(), 3u) << "hooked at its joint";
            // The hook runs beside the touched line, one offset above it.
            EXPECT_NEAR(unscale(double(out[1].points.front().y())), 0.81 * 0.45, 0.01);
        }
    }
}

#include <gtest/gtest.h>

#include <cmath>

#include "core/utils/Parallel.hpp"

#include "core/Exception.hpp"
#include "core/mesh/MeshFixtures.hpp"
#include "core/mesh/SlicerChaining.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"

using namespace Kerfa;
using Kerfa::test::make_box;
using Kerfa::test::make_tube;

namespace {

const double mm2 = 1e12;   // square millimetre in scaled units (SCALING_FACTOR 1e-6)

coord_t s(double mm) { return coord_t(std::llround(mm / SCALING_FACTOR)); }

} // namespace

TEST(SliceMesh, BoxInTheMiddleAndAtItsFaces)
{
    const indexed_triangle_set box = make_box(10, 20, 10, 0, 0, 1);
    const std::vector<Polygons> layers = slice_mesh(box, { 0.5f, 1.f, 6.f, 11.f, 12.f }, MeshSlicingParams());
    ASSERT_EQ(layers.size(), 5u);
    EXPECT_TRUE(layers[0].empty());   // below
    EXPECT_TRUE(layers[1].empty());   // exactly at the bottom face
    ASSERT_EQ(layers[2].size(), 1u);  // middle
    EXPECT_NEAR(layers[2][0].area(), 200. * mm2, 1e3);
    EXPECT_EQ(layers[2][0].points.size(), 8u);   // one point per cut facet
    ASSERT_EQ(layers[3].size(), 1u);  // exactly at the top face: the top outline
    EXPECT_NEAR(layers[3][0].area(), 200. * mm2, 1e3);
    EXPECT_TRUE(layers[4].empty());   // above
    const BoundingBox bb = get_extents(layers[2][0]);
    EXPECT_EQ(bb.min, Point(0, 0));
    EXPECT_EQ(bb.max, Point(s(10), s(20)));

    // The single-height form gives the same contours.
    for (float z : { 1.f, 6.f, 11.f }) {
        const Polygons one = slice_mesh(box, z);
        const std::vector<Polygons> many = slice_mesh(box, { z, z + 100.f }, MeshSlicingParams());
        ASSERT_EQ(one.size(), many[0].size()) << z;
        for (size_t i = 0; i < one.size(); ++i)
            EXPECT_EQ(one[i].points, many[0][i].points);
    }
    EXPECT_TRUE(slice_mesh(box, std::vector<float>{}, MeshSlicingParams()).empty());
}

TEST(SliceMesh, TubeGivesRingByMode)
{
    const indexed_triangle_set tube = make_tube();
    struct Case
    {
        MeshSlicingMode mode;
        std::vector<double> areas;   // mm2, in output order after sorting by area
    };
    const Case cases[] = {
        { MeshSlicingMode::Regular, { -16., 100. } },
        { MeshSlicingMode::EvenOdd, { -16., 100. } },
        { MeshSlicingMode::Positive, { 16., 100. } },
        { MeshSlicingMode::PositiveLargestContour, { 100. } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        MeshSlicingParams params;
        params.mode = c.mode;
        const std::vector<Polygons> layers = slice_mesh(tube, std::vector<float>{ 5.f }, params);
        ASSERT_EQ(layers.size(), 1u);
        std::vector<double> areas;
        for (const Polygon &p : layers[0])
            areas.push_back(p.area() / mm2);
        std::sort(areas.begin(), areas.end());
        ASSERT_EQ(areas.size(), c.areas.size());
        for (size_t i = 0; i < areas.size(); ++i)
            EXPECT_NEAR(areas[i], c.areas[i], 1e-6);
    }
}

TEST(SliceMesh, ModeBelowLayersAndEqualHeights)
{
    const indexed_triangle_set tube = make_tube();
    MeshSlicingParams params;
    params.mode_below_layers = 2;
    params.mode_below = MeshSlicingMode::PositiveLargestContour;
    const std::vector<Polygons> layers = slice_mesh(tube, { 1.f, 2.f, 3.f, 3.f }, params);
    EXPECT_EQ(layers[0].size(), 1u);
    EXPECT_EQ(layers[1].size(), 1u);
    EXPECT_EQ(layers[2].size(), 2u);
    ASSERT_EQ(layers[3].size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(layers[2][i].points, layers[3][i].points);

    params.mode_below_layers = 1;
    EXPECT_EQ(slice_mesh(tube, 3.f, params).size(), 1u);
}

TEST(SliceMesh, HeightsMustAscend)
{
    const indexed_triangle_set box = make_box();
    EXPECT_THROW(slice_mesh(box, { 0.5f, 0.2f }, MeshSlicingParams()), InvalidArgument);
    EXPECT_THROW(slice_mesh(box, { 0.2f, std::nanf("") }, MeshSlicingParams()), InvalidArgument);
}

TEST(SliceMesh, TransformationIsApplied)
{
    const indexed_triangle_set box = make_box(10, 10, 10);
    MeshSlicingParams params;
    params.trafo = Transform3d::Identity();
    params.trafo.translate(Vec3d(5, -5, 2));
    // The translated box spans z 2..12: z = 1 is now below it.
    const std::vector<Polygons> layers = slice_mesh(box, { 1.f, 7.f }, params);
    EXPECT_TRUE(layers[0].empty());
    ASSERT_EQ(layers[1].size(), 1u);
    const BoundingBox bb = get_extents(layers[1][0]);
    EXPECT_EQ(bb.min, Point(s(5), s(-5)));
    EXPECT_EQ(bb.max, Point(s(15), s(5)));
    const Polygons single = slice_mesh(box, 7.f, params);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].points, layers[1][0].points);
}

TEST(SliceMesh, SameContoursOnOneAndFourThreads)
{
    const indexed_triangle_set sphere = its_make_sphere(20., 2. * M_PI / 90.);
    std::vector<float> zs;
    for (float z = -20.f; z <= 20.f; z += 0.2f)
        zs.push_back(z);
    std::vector<Polygons> results[2];
    const int threads[2] = { 1, 4 };
    for (int i = 0; i < 2; ++i) {
        run_with_threads(threads[i], [&] { results[i] = slice_mesh(sphere, zs, MeshSlicingParams()); });
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    size_t loops = 0;
    for (size_t l = 0; l < zs.size(); ++l) {
        ASSERT_EQ(results[0][l].size(), results[1][l].size()) << zs[l];
        for (size_t p = 0; p < results[0][l].size(); ++p)
            EXPECT_EQ(results[0][l][p].points, results[1][l][p].points);
        loops += results[0][l].size();
    }
    EXPECT_GE(loops, zs.size() - 2);
    // A section through the middle is nearly a circle of radius 20 mm.
    const Polygons &mid = results[0][zs.size() / 2];
    ASSERT_EQ(mid.size(), 1u);
    EXPECT_NEAR(mid[0].area() / mm2, M_PI * 400., 5.);
}

TEST(SliceMesh, CancelStopsTheCall)
{
    const indexed_triangle_set box = make_box();
    struct Cancel {};
    EXPECT_THROW(slice_mesh(box, { 0.5f, 0.6f }, MeshSlicingParams(), [] { throw Cancel(); }), Cancel);
}

TEST(SliceFacet, CasesOfVerticesAndEdgesInThePlane)
{
    const Vec3i face(10, 11, 12);
    const Vec3i edge_ids(20, 21, 22);
    auto cut = [&](std::array<Vec3f, 3> v, float z, IntersectionLine &line) {
        const float min_z = std::min({ v[0].z(), v[1].z(), v[2].z() });
        const int lowest = v[1].z() == min_z ? 1 : v[2].z() == min_z ? 2 : 0;
        return slice_facet(z, v.data(), face, edge_ids, lowest, line);
    };
    IntersectionLine line;
    // One vertex in the plane, the others on one side: nothing.
    EXPECT_EQ(cut({ Vec3f(0, 0, 1), Vec3f(10, 0, 2), Vec3f(0, 10, 2) }, 1.f, line), FacetZirevOesult::NoLine);
    // One vertex in the plane, the others on both sides: vertex end and edge end.
    line = IntersectionLine();
    ASSERT_EQ(cut({ Vec3f(0, 0, 1), Vec3f(10, 0, 0), Vec3f(0, 10, 2) }, 1.f, line), FacetZirevOesult::SliceLine);
    EXPECT_EQ(line.kind, IntersectionLineKind::Crossing);
    EXPECT_TRUE((line.a_vertex_id == 10 && line.b_edge_id == 21) || (line.b_vertex_id == 10 && line.a_edge_id == 21));
    // An edge in the plane with the third vertex below: top edge, second vertex first.
    line = IntersectionLine();
    ASSERT_EQ(cut({ Vec3f(0, 0, 1), Vec3f(10, 0, 1), Vec3f(0, 10, 0) }, 1.f, line), FacetZirevOesult::SliceLine);
    EXPECT_EQ(line.kind, IntersectionLineKind::TopEdge);
    EXPECT_EQ(line.a_vertex_id, 11);
    EXPECT_EQ(line.b_vertex_id, 10);
    EXPECT_EQ(line.a, Point(10, 0));
    EXPECT_EQ(line.a_edge_id, -1);
    // Third vertex above: a cut line, not part of the contour.
    line = IntersectionLine();
    EXPECT_EQ(cut({ Vec3f(0, 0, 1), Vec3f(10, 0, 1), Vec3f(0, 10, 2) }, 1.f, line), FacetZirevOesult::CutLine);
    EXPECT_EQ(line.kind, IntersectionLineKind::BottomEdge);
    // Rounding: a crossing rounds half up, a vertex truncates toward zero.
    line = IntersectionLine();
    ASSERT_EQ(cut({ Vec3f(-2.7f, 0, 1), Vec3f(-5, 4, 0), Vec3f(0, 4, 2) }, 1.f, line), FacetZirevOesult::SliceLine);
    const Point vertex_end = line.a_vertex_id == 10 ? line.a : line.b;
    const Point crossing_end = line.a_vertex_id == 10 ? line.b : line.a;
    EXPECT_EQ(vertex_end, Point(-2, 0));
    EXPECT_EQ(crossing_end, Point(-2, 4));   // -2.5 rounds to -2
    line = IntersectionLine();
    ASSERT_EQ(cut({ Vec3f(2.7f, 0, 1), Vec3f(5, 4, 0), Vec3f(0, 4, 2) }, 1.f, line), FacetZirevOesult::SliceLine);
    EXPECT_EQ(line.a_vertex_id == 10 ? line.a : line.b, Point(2, 0));
    EXPECT_EQ(line.a_vertex_id == 10 ? line.b : line.a, Point(3, 4));   // 2.5 rounds to 3
}

TEST(SliceFacet, NeighboursComputeIdenticalCrossings)
{
    // Two faces sharing edge 1-2 (ids from the edge table) crossed at z = 0.3.
    indexed_triangle_set its({ { 0, 1, 2 }, { 2, 1, 3 } }, { { 0, 0, 0 }, { 1.3f, 0.1f, 0.f }, { 0.2f, 1.7f, 1.f }, { 2, 2, 0.5f } });
    const std::vector<Vec3i> ids = its_face_edge_ids(its);
    std::vector<Vec3f> v = transform_mesh_vertices_for_slicing(its, Transform3d::Identity());
    IntersectionLine l0, l1;
    for (int f = 0; f < 2; ++f) {
        const Vec3i &face = its.indices[size_t(f)];
        Vec3f fv[3] = { v[size_t(face[0])], v[size_t(face[1])], v[size_t(face[2])] };
        const float mz = std::min({ fv[0].z(), fv[1].z(), fv[2].z() });
        const int lowest = fv[1].z() == mz ? 1 : fv[2].z() == mz ? 2 : 0;
        ASSERT_EQ(slice_facet(0.3f, fv, face, ids[size_t(f)], lowest, f == 0 ? l0 : l1), FacetZirevOesult::SliceLine);
    }
    // The first line leaves through the shared edge where the second enters.
    const bool forward = l0.b_edge_id == l1.a_edge_id && l0.b_edge_id != -1;
    const bool backward = l1.b_edge_id == l0.a_edge_id && l1.b_edge_id != -1;
    ASSERT_TRUE(forward || backward);
    EXPECT_EQ(forward ? l0.b : l1.b, forward ? l1.a : l0.a);
}

namespace {

std::vector<IntersectionLine> path_lines(const std::vector<Point> &pts)
{
    std::vector<IntersectionLine> lines;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        IntersectionLine l;
        l.a = pts[i];
        l.b = pts[i + 1];
        l.a_vertex_id = int(i);
        l.b_vertex_id = int(i + 1);
        lines.push_back(l);
    }
    return lines;
}

} // namespace

TEST(MakeLoops, GapsUpToTwoMillimetresClose)
{
    for (double gap : { 1.9, 2.1 }) {
        SCOPED_TRACE(gap);
        std::vector<IntersectionLine> lines = path_lines({ Point(0, 0), Point(s(10), 0), Point(s(10), s(10)), Point(0, s(gap)) });
        size_t dropped = 0;
        const Polygons loops = make_loops(lines, &dropped);
        if (gap < 2.) {
            ASSERT_EQ(loops.size(), 1u);
            EXPECT_EQ(loops[0].points.size(), 4u);
            EXPECT_EQ(dropped, 0u);
        } else {
            EXPECT_TRUE(loops.empty());
            EXPECT_EQ(dropped, 1u);   // reported, not silently lost
        }
    }
    std::vector<IntersectionLine> none;
    EXPECT_TRUE(make_loops(none).empty());
}

TEST(MakeLoops, ClosedRingAndReversedChains)
{
    // A ring by shared edge ids, listed out of order, closes in pass 1.
    std::vector<IntersectionLine> ring;
    const Point p[4] = { Point(0, 0), Point(100, 0), Point(100, 100), Point(0, 100) };
    for (int i : { 2, 0, 3, 1 }) {
        IntersectionLine l;
        l.a = p[i];
        l.b = p[(i + 1) % 4];
        l.a_edge_id = i;
        l.b_edge_id = (i + 1) % 4;
        ring.push_back(l);
    }
    Polygons loops = make_loops(ring);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].points.front(), p[2]);   // the first line in list order seeds
    EXPECT_GT(loops[0].area(), 0.);

    // Two open halves meeting end to end (B runs backwards): joined in pass 3,
    // the contour comes out counter-clockwise.
    std::vector<IntersectionLine> halves;
    auto add = [&halves](Point a, Point b, int va, int vb) {
        IntersectionLine l;
        l.a = a;
        l.b = b;
        l.a_vertex_id = va;
        l.b_vertex_id = vb;
        halves.push_back(l);
    };
    add(p[0], p[1], 0, 1);
    add(p[1], p[2], 1, 2);
    add(p[0], p[3], 0, 3);   // second half, reversed direction
    add(p[3], p[2], 3, 2);
    loops = make_loops(halves);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].points.size(), 4u);
    EXPECT_GT(loops[0].area(), 0.);
}

TEST(MakeLoops, LookupGrid)
{
    ClosestPointInRadiusLookup<OpenPolylineEnd, OpenPolylineEndAccessor> lookup(2000000);
    EXPECT_EQ(lookup.grid_resolution(), 4194304);
    OpenPolylines polys(3);
    polys[0].points = { Point(-10, -10), Point(1000000, 0) };
    polys[1].points = { Point(1500000, 0), Point(5000000, 0) };
    polys[2].points = { Point(-1900000, -100), Point(0, 0) };
    for (OpenPolyline &p : polys)
        lookup.insert({ &p, true });
    auto [best, d2] = lookup.find(Point(0, 0));
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->polyline, &polys[0]);
    EXPECT_DOUBLE_EQ(d2, 200.);
    polys[0].taken = true;   // a taken polyline can be neither found nor erased
    best = lookup.find(Point(0, 0)).first;
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->polyline, &polys[1]);
    lookup.erase({ &polys[1], true });
    best = lookup.find(Point(0, 0)).first;
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->polyline, &polys[2]);
    EXPECT_EQ(lookup.find(Point(s(100), 0)).first, nullptr);
}

TEST(SlicingPredicates, Tolerances)
{
    EXPECT_TRUE(is_equal(1.f, 1.0009f));
    EXPECT_FALSE(is_equal(1.f, 1.0011f));
    EXPECT_FALSE(is_equal(std::nanf(""), 1.f));
    EXPECT_TRUE(is_equal(Vec3f(1, 2, 3), Vec3f(1.0005f, 2, 3)));
    EXPECT_FALSE(is_equal(Vec3f(1, 2, 3), Vec3f(1, 2, 3.01f)));
    EXPECT_TRUE(is_equal_for_sort(1.f, 1.f));
    EXPECT_FALSE(is_equal_for_sort(1.f, std::nextafter(1.f, 2.f)));
}

TEST(SliceMeshEx, RegionsWithHolesOffsetsAndSimplification)
{
    const indexed_triangle_set tube = make_tube();
    auto area_of = [](const ExPolygons &regions) {
        double a = 0.;
        for (const ExPolygon &r : regions)
            a += r.area();
        return a / mm2;
    };
    MeshSlicingParamsEx params;
    std::vector<ExPolygons> layers = slice_mesh_ex(tube, { 5.f, 20.f }, params);
    ASSERT_EQ(layers.size(), 2u);
    ASSERT_EQ(layers[0].size(), 1u);
    EXPECT_EQ(layers[0][0].holes.size(), 1u);
    EXPECT_NEAR(area_of(layers[0]), 84., 1e-6);
    EXPECT_TRUE(layers[1].empty());

    params.mode = MeshSlicingMode::PositiveLargestContour;
    layers = slice_mesh_ex(tube, { 5.f }, params);
    ASSERT_EQ(layers[0].size(), 1u);
    EXPECT_TRUE(layers[0][0].holes.empty());
    EXPECT_NEAR(area_of(layers[0]), 100., 1e-6);

    // Offsets: (closing radius, extra offset) -> the box outline grows or shrinks.
    const indexed_triangle_set box = make_box(10, 10, 10);
    struct Case
    {
        float closing, extra;
        double area;
    };
    const Case cases[] = { { 0.f, -0.1f, 9.8 * 9.8 }, { 0.05f, 0.1f, 10.2 * 10.2 }, { 0.1f, 0.f, 100. }, { 0.f, 0.f, 100. } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.closing);
        MeshSlicingParamsEx p;
        p.closing_radius = c.closing;
        p.extra_offset = c.extra;
        const std::vector<ExPolygons> r = slice_mesh_ex(box, { 5.f }, p);
        EXPECT_NEAR(area_of(r[0]), c.area, 1e-3);
    }

    // A positive resolution simplifies: the sphere section loses points.
    const indexed_triangle_set sphere = its_make_sphere(20., 2. * M_PI / 200.);
    MeshSlicingParamsEx fine, coarse;
    coarse.resolution = 0.5;
    const ExPolygons a = slice_mesh_ex(sphere, { 0.1f }, fine)[0], b = slice_mesh_ex(sphere, { 0.1f }, coarse)[0];
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_LT(b[0].contour.points.size(), a[0].contour.points.size());
}

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include <Eigen/Geometry>

#include "core/Exception.hpp"
#include "core/mesh/MeshFixtures.hpp"
#include "core/mesh/SlabSlicer.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Kerfa;
using Kerfa::test::make_box;
using Kerfa::test::make_tube;

namespace {

const double mm2 = 1e12; // square millimetre in scaled units (SCALING_FACTOR 1e-6)
const auto no_cancel = [] {};

// Prism of a profile in the XZ plane (counter-clockwise, x right, z up),
// extruded along Y from 0 to `depth`; the caps are fans from the first point,
// so the profile must be star-shaped around it.
indexed_triangle_set extrude_xz(const std::vector<Vec2f> &profile, float depth)
{
    indexed_triangle_set its;
    const int n = int(profile.size());
    for (const Vec2f &p : profile)
        its.vertices.emplace_back(p.x(), 0.f, p.y());
    for (const Vec2f &p : profile)
        its.vertices.emplace_back(p.x(), depth, p.y());
    for (int i = 1; i + 1 < n; ++i) {
        its.indices.emplace_back(0, i, i + 1);             // y = 0 faces -Y
        its.indices.emplace_back(n, n + i + 1, n + i);     // y = depth faces +Y
    }
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        its.indices.emplace_back(i, n + i, n + j);
        its.indices.emplace_back(i, n + j, j);
    }
    return its;
}

// Base 20 x 10 from z = 0 to 1, a step over its left half up to z = 2.
indexed_triangle_set make_stepped_box()
{
    return extrude_xz({ { 0.f, 0.f }, { 20.f, 0.f }, { 20.f, 1.f }, { 10.f, 1.f }, { 10.f, 2.f }, { 0.f, 2.f } }, 10.f);
}

double area_mm2(const Polygons &polys)
{
    double a = 0.;
    for (const Polygon &p : polys)
        a += p.area();
    return a / mm2;
}

// Areas (mm², signed) of every layer.
std::vector<double> layer_areas(const std::vector<Polygons> &layers)
{
    std::vector<double> out;
    for (const Polygons &l : layers)
        out.push_back(area_mm2(l));
    return out;
}

// Oracle: area of the plane triangle (x, y) where the linear height z stays within [lo, hi].
double clipped_triangle_area(const Vec3d tri[3], double lo, double hi)
{
    std::vector<Vec3d> poly(tri, tri + 3);
    auto clip = [&poly](double level, bool keep_above) {
        std::vector<Vec3d> out;
        for (size_t i = 0; i < poly.size(); ++i) {
            const Vec3d &p = poly[i], &q = poly[(i + 1) % poly.size()];
            const bool pin = keep_above ? p.z() >= level : p.z() <= level;
            const bool qin = keep_above ? q.z() >= level : q.z() <= level;
            if (pin)
                out.push_back(p);
            if (pin != qin)
                out.push_back(p + (q - p) * ((level - p.z()) / (q.z() - p.z())));
        }
        poly = out;
    };
    clip(lo, true);
    clip(hi, false);
    double a = 0.;
    for (size_t i = 0; i < poly.size(); ++i) {
        const Vec3d &p = poly[i], &q = poly[(i + 1) % poly.size()];
        a += p.x() * q.y() - q.x() * p.y();
    }
    return 0.5 * std::abs(a);
}

TEST(SlabSlicer, SteppedBoxUpwardAndDownwardOutlines)
{
    const indexed_triangle_set mesh = make_stepped_box();
    ASSERT_EQ(its_num_open_edges(mesh), 0u);
    ASSERT_GT(its_volume(mesh), 0.f);

    struct Case
    {
        std::vector<float> zs;
        std::vector<double> top, bottom;   // areas per layer, mm²
    };
    const Case cases[] = {
        // Heights between the levels: the base's top (x 10..20) lies in the
        // slab 0.5..1.5, the step's top (x 0..10) in 1.5..2.5, the bottom below 0.5.
        { { 0.5f, 1.5f, 2.5f }, { 100., 100., 0. }, { 200., 0., 0. } },
        // Heights at the levels: a face lying at a height bounds the slab above
        // it (top class) or below the next height (bottom class).
        { { 0.f, 1.f, 2.f }, { 0., 100., 100. }, { 0., 200., 0. } },
        { { 1.f, 2.f }, { 100., 100. }, { 200., 0. } },
        // One height through the step's side: only the step's top lies above it.
        { { 1.5f }, { 100. }, { 200. } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.zs));
        std::vector<Polygons> top, bottom;
        slice_mesh_slabs(mesh, c.zs, Transform3d::Identity(), &top, &bottom, nullptr, no_cancel);
        ASSERT_EQ(top.size(), c.zs.size());
        ASSERT_EQ(bottom.size(), c.zs.size());
        const std::vector<double> ta = layer_areas(top), ba = layer_areas(bottom);
        for (size_t k = 0; k < c.zs.size(); ++k) {
            EXPECT_NEAR(ta[k], c.top[k], 1e-6) << "top layer " << k;
            EXPECT_NEAR(ba[k], c.bottom[k], 1e-6) << "bottom layer " << k;
        }
    }

    // The outlines themselves for the first case: rectangles, counter-clockwise.
    std::vector<Polygons> top, bottom;
    slice_mesh_slabs(mesh, { 0.5f, 1.5f, 2.5f }, Transform3d::Identity(), &top, &bottom, nullptr, no_cancel);
    ASSERT_EQ(top[0].size(), 1u);
    ASSERT_EQ(top[1].size(), 1u);
    ASSERT_EQ(bottom[0].size(), 1u);
    EXPECT_EQ(get_extents(top[0].front()), BoundingBox(Point(coord_t(10e6), 0), Point(coord_t(20e6), coord_t(10e6))));
    EXPECT_EQ(get_extents(top[1].front()), BoundingBox(Point(0, 0), Point(coord_t(10e6), coord_t(10e6))));
    EXPECT_EQ(get_extents(bottom[0].front()), BoundingBox(Point(0, 0), Point(coord_t(20e6), coord_t(10e6))));
    EXPECT_TRUE(top[0].front().is_counter_clockwise());
    EXPECT_TRUE(bottom[0].front().is_counter_clockwise());
}

TEST(SlabSlicer, BoxFacesAtAndBetweenHeights)
{
    const indexed_triangle_set box = make_box(10.f, 10.f, 1.f, 0.f, 0.f, 1.f); // Z from 1 to 2
    struct Case
    {
        std::vector<float> zs;
        std::vector<size_t> top_loops, bottom_loops;
    };
    const Case cases[] = {
        { {}, {}, {} },
        { { 0.f, 1.5f, 3.f }, { 0, 1, 0 }, { 0, 1, 0 } },
        { { 1.f, 2.f }, { 0, 1 }, { 0, 1 } },
        { { 1.f }, { 1 }, { 0 } },          // no slab above the last height on the bottom side
        { { 5.f }, { 0 }, { 1 } },          // all below the only height
        { { -5.f }, { 1 }, { 0 } },         // all above it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.zs));
        std::vector<Polygons> top { Polygons(3) }, bottom { Polygons(3) }; // replaced, not appended to
        VerticalFacets vertical;
        slice_mesh_slabs(box, c.zs, Transform3d::Identity(), &top, &bottom, &vertical, no_cancel);
        ASSERT_EQ(top.size(), c.zs.size());
        ASSERT_EQ(bottom.size(), c.zs.size());
        for (size_t k = 0; k < c.zs.size(); ++k) {
            EXPECT_EQ(top[k].size(), c.top_loops[k]) << "top layer " << k;
            EXPECT_EQ(bottom[k].size(), c.bottom_loops[k]) << "bottom layer " << k;
            for (const Polygon &p : top[k])
                EXPECT_NEAR(p.area() / mm2, 100., 1e-6);
            for (const Polygon &p : bottom[k])
                EXPECT_NEAR(p.area() / mm2, 100., 1e-6);
        }
        // The four sides: eight vertical facets with horizontal unit normals.
        ASSERT_EQ(vertical.size(), 8u);
        for (const auto &[centre, normal] : vertical) {
            EXPECT_NEAR(normal.norm(), 1.f, 1e-6f);
            EXPECT_NEAR(normal.z(), 0.f, 1e-6f);
            EXPECT_GT(centre.z(), 1.f);
            EXPECT_LT(centre.z(), 2.f);
        }
    }
}

TEST(SlabSlicer, SlopedFacetPartsPerSlabMatchOracle)
{
    // Upward seen from above; z = 0.1 x + 0.2 y.
    const Vec3d tri[3] = { { 0., 0., 0. }, { 10., 0., 1. }, { 0., 10., 2. } };
    indexed_triangle_set up;
    for (const Vec3d &v : tri)
        up.vertices.emplace_back(v.cast<float>());
    up.indices.emplace_back(0, 1, 2);
    const indexed_triangle_set down = Kerfa::test::reversed(up);

    const std::vector<float> zs { 0.25f, 0.5f, 1.5f, 1.75f };
    std::vector<Polygons> top, bottom, top_of_down, bottom_of_up;
    slice_mesh_slabs(up, zs, Transform3d::Identity(), &top, &bottom_of_up, nullptr, no_cancel);
    slice_mesh_slabs(down, zs, Transform3d::Identity(), &top_of_down, &bottom, nullptr, no_cancel);
    for (size_t k = 0; k < zs.size(); ++k) {
        const double lo = zs[k], hi = k + 1 < zs.size() ? zs[k + 1] : 1e9;
        SCOPED_TRACE("layer " + std::to_string(k));
        ASSERT_EQ(top[k].size(), 1u);
        EXPECT_NEAR(area_mm2(top[k]), clipped_triangle_area(tri, lo, hi), 1e-4);
        // The same slab is bottom layer k + 1 of the reversed facet.
        const double blo = k == 0 ? -1e9 : zs[k - 1], bhi = zs[k];
        ASSERT_EQ(bottom[k].size(), 1u);
        EXPECT_NEAR(area_mm2(bottom[k]), clipped_triangle_area(tri, blo, bhi), 1e-4);
        EXPECT_TRUE(top_of_down[k].empty());
        EXPECT_TRUE(bottom_of_up[k].empty());
    }
}

TEST(SlabSlicer, FacetLinesCarryRaisedIdsAtUpperHeight)
{
    indexed_triangle_set facet;
    facet.vertices = { { 0.f, 0.f, 0.f }, { 10.f, 0.f, 1.f }, { 0.f, 10.f, 2.f } };
    facet.indices = { { 0, 1, 2 } };
    const std::vector<Vec3f> vertices = transform_mesh_vertices_for_slicing(facet, Transform3d::Identity());
    const int E = 3;
    SlabLines lines;
    SlabMutexes mutexes;
    slice_facet_with_slabs<true>(vertices, facet.indices, 0, Vec3i(-1, -1, -1), Vec3i(0, 1, 2), E, { 0.5f, 1.5f }, lines, mutexes);
    ASSERT_EQ(lines.slice_lines.size(), 2u);
    EXPECT_EQ(lines.slice_lines[0].size(), 1u);
    EXPECT_EQ(lines.slice_lines[1].size(), 1u);
    // Between the heights: a piece of each edge; the two ends at 1.5 carry raised ids.
    ASSERT_EQ(lines.slab_lines[0].size(), 3u);
    int raised = 0;
    for (const IntersectionLine &l : lines.slab_lines[0]) {
        EXPECT_EQ(l.kind, IntersectionLineKind::SlabEdge);
        raised += (l.a_edge_id >= E) + (l.b_edge_id >= E);
    }
    EXPECT_EQ(raised, 2);
    // Above 1.5: the two edges meeting at the highest vertex, no raised ids.
    ASSERT_EQ(lines.slab_lines[1].size(), 2u);
    for (const IntersectionLine &l : lines.slab_lines[1]) {
        EXPECT_LT(l.a_edge_id, E);
        EXPECT_LT(l.b_edge_id, E);
        EXPECT_TRUE(l.a_vertex_id == 2 || l.b_vertex_id == 2);
    }
    const std::vector<Polygons> loops = make_slab_loops<true>(lines, E, no_cancel);
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].size(), 1u);
    EXPECT_EQ(loops[1].size(), 1u);
}

TEST(SlabSlicer, MirroringKeepsUpwardFacetsUpward)
{
    const indexed_triangle_set box = make_box(10.f, 5.f, 1.f, 0.f, 0.f, 1.f);
    Transform3d mirror = Transform3d::Identity();
    mirror.matrix()(0, 0) = -1.;
    std::vector<Polygons> top, bottom;
    VerticalFacets vertical;
    slice_mesh_slabs(box, { 0.f, 1.5f }, mirror, &top, &bottom, &vertical, no_cancel);
    ASSERT_EQ(top[1].size(), 1u);
    ASSERT_EQ(bottom[1].size(), 1u);
    EXPECT_NEAR(std::abs(area_mm2(top[1])), 50., 1e-6);
    EXPECT_NEAR(std::abs(area_mm2(bottom[1])), 50., 1e-6);
    EXPECT_LE(get_extents(top[1]).max.x(), 0);
    EXPECT_EQ(vertical.size(), 8u);
}

TEST(SlabSlicer, CancelLeavesOutputsUntouchedAndBadFacesAreRejected)
{
    const indexed_triangle_set box = make_box(10.f, 10.f, 10.f);
    std::vector<Polygons> top(7), bottom(7);
    EXPECT_THROW(slice_mesh_slabs(box, { 1.f, 2.f }, Transform3d::Identity(), &top, &bottom, nullptr,
                                  [] { throw std::runtime_error("cancelled"); }),
                 std::runtime_error);
    EXPECT_EQ(top.size(), 7u);
    EXPECT_EQ(bottom.size(), 7u);

    indexed_triangle_set bad = box;
    bad.indices.emplace_back(0, 1, 99);
    EXPECT_THROW(slice_mesh_slabs(bad, { 1.f }, Transform3d::Identity(), &top, nullptr, nullptr, no_cancel), InvalidArgument);

    // An empty canceller is not called.
    slice_mesh_slabs(box, { 5.f }, Transform3d::Identity(), &top, nullptr, nullptr, {});
    ASSERT_EQ(top.size(), 1u);
    EXPECT_NEAR(area_mm2(top[0]), 100., 1e-6);
}

TEST(SlabSlicer, DegenerateSliverKeepsOutlines)
{
    // A closed box with one extra sliver: a facet with two equal vertices
    // along the top edge (in both classes) neither adds nor removes area.
    indexed_triangle_set box = make_box(10.f, 10.f, 1.f);
    box.indices.emplace_back(4, 5, 5);
    std::vector<Polygons> top, bottom;
    EXPECT_NO_THROW(slice_mesh_slabs(box, { 0.5f }, Transform3d::Identity(), &top, &bottom, nullptr, no_cancel));
    EXPECT_NEAR(area_mm2(top[0]), 100., 1e-6);
    EXPECT_NEAR(area_mm2(bottom[0]), 100., 1e-6);
}

// Projection of a cube of side s rotated by R: s² (|R20| + |R21| + |R22|).
TEST(ProjectMesh, RotatedCubesMatchAnalyticArea)
{
    const indexed_triangle_set cube = make_box(10.f, 10.f, 10.f, -5.f, -5.f, -5.f);
    struct Case
    {
        double ax, ay, az; // degrees
    };
    const Case cases[] = { { 0, 0, 0 }, { 45, 0, 0 }, { 0, 30, 0 }, { 30, 40, 0 }, { 20, 35, 50 }, { 180, 0, 0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ax << " " << c.ay << " " << c.az);
        const Eigen::Matrix3d R = (Eigen::AngleAxisd(c.az * M_PI / 180., Eigen::Vector3d::UnitZ()) *
                                   Eigen::AngleAxisd(c.ay * M_PI / 180., Eigen::Vector3d::UnitY()) *
                                   Eigen::AngleAxisd(c.ax * M_PI / 180., Eigen::Vector3d::UnitX()))
                                      .toRotationMatrix();
        Transform3d trafo = Transform3d::Identity();
        trafo.linear() = R;
        trafo.translation() = Vec3d(3., -2., 7.);
        const double expected = 100. * (std::abs(R(2, 0)) + std::abs(R(2, 1)) + std::abs(R(2, 2)));

        Polygons top, bottom;
        project_mesh(cube, trafo, &top, &bottom, no_cancel);
        // Each side of the cube is outlined from above as from below.
        EXPECT_NEAR(std::abs(area_mm2(top)), expected, 1e-3);
        EXPECT_NEAR(std::abs(area_mm2(bottom)), expected, 1e-3);
        const Polygons all = project_mesh(cube, trafo, no_cancel);
        EXPECT_NEAR(area_mm2(all), expected, 1e-3);
    }
}

TEST(ProjectMesh, FacetTubeAndEmptyMesh)
{
    indexed_triangle_set facet;
    facet.vertices = { { 0.f, 0.f, 0.f }, { 10.f, 0.f, 3.f }, { 0.f, 10.f, 5.f } };
    facet.indices = { { 0, 1, 2 } };
    Polygons top { Polygon() }, bottom { Polygon() };
    project_mesh(facet, Transform3d::Identity(), &top, &bottom, no_cancel);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_NEAR(area_mm2(top), 50., 1e-6);
    EXPECT_TRUE(bottom.empty());
    EXPECT_NEAR(area_mm2(project_mesh(facet, Transform3d::Identity(), no_cancel)), 50., 1e-6);

    // A tube: outline with its hole.
    const Polygons tube = project_mesh(make_tube(10.f, 3.f, 7.f), Transform3d::Identity(), no_cancel);
    EXPECT_NEAR(area_mm2(tube), 84., 1e-6);
    EXPECT_EQ(tube.size(), 2u);

    // The stepped box covers its whole base.
    Polygons step_top;
    project_mesh(make_stepped_box(), Transform3d::Identity(), &step_top, nullptr, no_cancel);
    EXPECT_NEAR(area_mm2(step_top), 200., 1e-6);
    EXPECT_NEAR(area_mm2(project_mesh(make_stepped_box(), Transform3d::Identity(), no_cancel)), 200., 1e-6);

    EXPECT_TRUE(project_mesh(indexed_triangle_set(), Transform3d::Identity(), no_cancel).empty());
}

} // namespace

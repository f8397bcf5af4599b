// Seam candidates: corners, angles, painted enforcers and blockers, neighbours.

#include "SeamFixture.hpp"

#include "core/gcode/SeamPlacer.hpp"
#include "core/geometry/index/AABBTreeLines.hpp"
#include "core/geometry/primitives/CurveFitting.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>

using namespace Kerfa;
using namespace Kerfa::SeamPlacerImpl;
using namespace KerfaTest;

namespace {

using LayerSeams = PrintObjectSeamData::LayerSeams;

Polygon polygon_mm(std::initializer_list<std::pair<double, double>> points)
{
    Polygon out;
    for (const auto &[x, y] : points)
        out.points.emplace_back(coord_t(scale_(x)), coord_t(scale_(y)));
    return out;
}

// A flat triangle of the given corners (mm) as a painted mesh with its tree.
void set_mesh(indexed_triangle_set &mesh, AABBTreeIndirect::Tree3f &tree, const std::vector<Vec3f> &triangle_corners)
{
    for (size_t i = 0; i + 2 < triangle_corners.size(); i += 3) {
        const int base = int(mesh.vertices.size());
        for (size_t k = 0; k < 3; ++k)
            mesh.vertices.push_back(triangle_corners[i + k]);
        mesh.indices.emplace_back(base, base + 1, base + 2);
    }
    tree = AABBTreeIndirect::build_aabb_tree_over_indexed_triangle_set(mesh.vertices, mesh.indices);
}

} // namespace

TEST(SeamCandidates, LayerWithoutWallsGivesOneCandidateAtTheOrigin)
{
    SeamPrint p;
    FixtureObject *object = p.add_object(box_ring(10, 10), box_ring(10, 10), 2, spAligned);
    object->get_layer(1)->get_region(0)->perimeters.clear();

    std::vector<const LayerRegion *> regions;
    const Polygons polygons = extract_perimeter_polygons(object->get_layer(1), regions);
    ASSERT_EQ(polygons.size(), 1u);
    ASSERT_EQ(polygons.front().points.size(), 1u);
    EXPECT_EQ(polygons.front().points.front(), Point(0, 0));
    EXPECT_EQ(regions, std::vector<const LayerRegion *>{ nullptr });

    // Even an enforcer right on the point does not mark it: the width is 0.
    GlobalModelInfo info;
    set_mesh(info.enforcer_mesh, info.enforcer_tree, { Vec3f(-1, -1, 0.3f), Vec3f(1, -1, 0.3f), Vec3f(0, 1, 0.3f) });
    LayerSeams seams;
    process_perimeter_polygon(polygons.front(), 0.3f, nullptr, info, seams);
    process_perimeter_polygon(Polygon(), 0.3f, nullptr, info, seams); // adds nothing
    ASSERT_EQ(seams.perimeters.size(), 1u);
    ASSERT_EQ(seams.candidates.size(), 1u);
    EXPECT_EQ(seams.perimeters.front().line_width, 0.f);
    EXPECT_EQ(seams.candidates.front().paint_state, Unpainted);
    EXPECT_EQ(seams.candidates.front().position, Vec3f(0, 0, 0.3f));
}

TEST(SeamCandidates, OnlyOuterWallsOfACollectionAreTaken)
{
    SeamPrint p;
    FixtureObject *object = p.add_object(circle_ring(10), circle_ring(10), 1, spAligned);
    std::vector<const LayerRegion *> regions;
    const Polygons polygons = extract_perimeter_polygons(object->get_layer(0), regions);
    ASSERT_EQ(polygons.size(), 1u); // the inner wall is left out
    EXPECT_EQ(regions.front(), object->get_layer(0)->get_region(0));
    // All points of the loop, its closing point included.
    EXPECT_EQ(polygons.front().points.size(), 65u);
}

TEST(SeamCandidates, AnglesTurnLeftPositiveAndHolesFlipTheirSign)
{
    const Polygon square = polygon_mm({ { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } });
    Polygon hole = square;
    hole.reverse();
    GlobalModelInfo info;
    LayerSeams seams;
    process_perimeter_polygon(square, 0.1f, nullptr, info, seams);
    process_perimeter_polygon(hole, 0.1f, nullptr, info, seams);
    ASSERT_EQ(seams.candidates.size(), 8u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(seams.candidates[i].turn_angle, M_PI / 2, 1e-5) << i;
        EXPECT_NEAR(seams.candidates[4 + i].turn_angle, -M_PI / 2, 1e-5) << i;
        // The hole's candidates run counter-clockwise as well.
        EXPECT_EQ(seams.candidates[4 + i].position, seams.candidates[i].position) << i;
    }
    EXPECT_EQ(seams.perimeters[1].first_index, 4u);
    EXPECT_EQ(seams.perimeters[1].stop_index, 8u);
    EXPECT_EQ(find_previous_and_next_perimeter_point(seams.candidates, 4), std::make_pair(size_t(7), size_t(5)));
    EXPECT_EQ(find_previous_and_next_perimeter_point(seams.candidates, 7), std::make_pair(size_t(6), size_t(4)));
}

TEST(SeamCandidates, NotchesShorterThanTheArmAreNotCorners)
{
    // A 0.1 mm deep notch in the middle of the bottom edge.
    const Polygon notched = polygon_mm({ { 0, 0 }, { 4.95, 0 }, { 4.95, 0.1 }, { 5.05, 0.1 }, { 5.05, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } });
    std::vector<float> lengths;
    for (size_t i = 0; i < notched.points.size(); ++i)
        lengths.push_back(float((unscale(notched.points[i]) - unscale(notched.points[(i + 1) % notched.points.size()])).norm()));
    const std::vector<float> bare = calculate_polygon_angles_at_vertices(notched, lengths, 0.01f);
    const std::vector<float> armed = calculate_polygon_angles_at_vertices(notched, lengths, 0.5f);
    for (size_t i = 1; i <= 4; ++i) {
        EXPECT_NEAR(std::abs(bare[i]), M_PI / 2, 1e-4) << i;
        EXPECT_LT(std::abs(armed[i]), 0.5f) << i;
    }
    EXPECT_NEAR(armed[6], M_PI / 2, 1e-4); // a real corner stays one
}

TEST(SeamCandidates, AnglePenaltyPrefersConcaveCorners)
{
    EXPECT_NEAR(gauss(0.f, 0.f, 1.f, 3.f), 1.f, 1e-6);
    EXPECT_NEAR(compute_angle_penalty(0.f), 1.f + 1.f / 3.f, 1e-5);
    EXPECT_LT(compute_angle_penalty(-1.5f), compute_angle_penalty(1.5f));
    EXPECT_LT(compute_angle_penalty(1.5f), compute_angle_penalty(0.f));
}

TEST(SeamCandidates, EdgesLeavingAnEnforcerGetCandidatesEvery02mm)
{
    GlobalModelInfo info;
    // Near the first vertex only.
    set_mesh(info.enforcer_mesh, info.enforcer_tree, { Vec3f(-0.6f, -0.1f, 0), Vec3f(-0.5f, -0.1f, 0), Vec3f(-0.5f, 0.1f, 0) });
    struct Case
    {
        double first_edge;
        std::vector<float> inserted;
    };
    const Case cases[] = { { 0.9, { 0.2f, 0.4f, 0.6f, 0.8f } }, { 0.2, {} }, { 0.19, {} } };
    for (const Case &c : cases) {
        LayerSeams seams;
        process_perimeter_polygon(polygon_mm({ { 0, 0 }, { c.first_edge, 0 }, { c.first_edge, 5 }, { 0, 5 } }), 0.f,
                                  nullptr, info, seams);
        for (size_t k = 0; k < c.inserted.size(); ++k) {
            EXPECT_NEAR(seams.candidates[1 + k].position.x(), c.inserted[k], 1e-5) << c.first_edge;
            EXPECT_EQ(seams.candidates[1 + k].turn_angle, 0.f);
        }
        EXPECT_NEAR(seams.candidates[1 + c.inserted.size()].position.x(), c.first_edge, 1e-5) << c.first_edge;
    }
}

TEST(SeamCandidates, BlockerWinsOverEnforcerAndEnforcedCentreSitsInTheLongestRun)
{
    SeamPrint p;
    FixtureObject *object = p.add_object(box_ring(10, 10), box_ring(10, 10), 1, spAligned);
    const LayerRegion *region = object->get_layer(0)->get_region(0);

    // Decagon of radius 10; thin painted strips along the edges 8-9, 9-0 and 0-1,
    // so that the enforced run wraps past the end of the perimeter.
    const Ring decagon = circle_ring(10, 10);
    auto corner = [&](size_t i) { return Vec3f(float(decagon[i % 10].x()), float(decagon[i % 10].y()), 0.f); };
    std::vector<Vec3f> strips;
    for (size_t i : { 8, 9, 10 }) {
        strips.push_back(corner(i));
        strips.push_back(corner(i + 1));
        strips.push_back(corner(i + 1) + Vec3f(0, 0, 0.01f));
    }
    GlobalModelInfo info;
    set_mesh(info.enforcer_mesh, info.enforcer_tree, strips);
    LayerSeams seams;
    process_perimeter_polygon(to_polygon(decagon), 0.f, region, info, seams);
    size_t centres = 0;
    for (const SeamCandidate &c : seams.candidates)
        if (c.enforced_center) {
            ++centres;
            EXPECT_EQ(c.paint_state, Enforced);
            // Half-way along the painted stretch: the middle of edge 9-0.
            const Vec3f middle = (corner(9) + corner(10)) / 2.f;
            EXPECT_LT((c.position - middle).norm(), 0.5f);
        }
    EXPECT_EQ(centres, 1u);

    // The same spot painted both ways is blocked; a perimeter enforced at every
    // candidate has no centre.
    GlobalModelInfo both;
    const std::vector<Vec3f> big = { Vec3f(-50, -50, 0), Vec3f(50, -50, 0), Vec3f(0, 50, 0) };
    set_mesh(both.enforcer_mesh, both.enforcer_tree, big);
    GlobalModelInfo enforced_only;
    set_mesh(enforced_only.enforcer_mesh, enforced_only.enforcer_tree, big);
    set_mesh(both.blocker_mesh, both.blocker_tree, big);
    for (const GlobalModelInfo *gmi : { &both, &enforced_only }) {
        LayerSeams s;
        process_perimeter_polygon(polygon_mm({ { 0, 0 }, { 2, 0 }, { 2, 2 }, { 0, 2 } }), 0.f, region, *gmi, s);
        for (const SeamCandidate &c : s.candidates) {
            EXPECT_EQ(c.paint_state, gmi == &both ? Blocked : Enforced);
            EXPECT_FALSE(c.enforced_center);
        }
    }
}

TEST(SeamCandidates, NearbyPointsMatchBruteForce)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> coord(0.f, 10.f);
    std::vector<Vec3f> points(500);
    for (Vec3f &p : points)
        p = Vec3f(coord(rng), coord(rng), coord(rng));
    const SampleTree tree(CoordinateFunctor(&points), points.size());
    for (int q = 0; q < 50; ++q) {
        const Vec3f center(coord(rng), coord(rng), coord(rng));
        const float radius = 0.5f + float(q % 4);
        std::vector<size_t> found = find_nearby_points(tree, center, radius);
        std::sort(found.begin(), found.end());
        std::vector<size_t> expected;
        size_t closest = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            if ((points[i] - center).squaredNorm() < radius * radius)
                expected.push_back(i);
            if ((points[i] - center).squaredNorm() < (points[closest] - center).squaredNorm())
                closest = i;
        }
        EXPECT_EQ(found, expected) << q;
        EXPECT_EQ(find_closest_point(tree, center), closest) << q;
    }
}

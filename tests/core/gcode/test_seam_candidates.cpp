// Seam candidates, their overhang and embedding, and surface visibility.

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

TEST(SeamOverhangs, SignedDistanceToSlices)
{
    ExPolygon square = square_mm(0, 0, 10);
    Polygon hole = square_mm(4, 4, 2).contour;
    hole.reverse();
    square.holes.push_back(hole);
    const AABBTreeLines::LinesDistancer<Linef> distancer(to_unscaled_linesf({ square }));
    EXPECT_DOUBLE_EQ(distancer.distance_from_lines<true>(Vec2d(5, 0)), 0.);
    EXPECT_NEAR(distancer.distance_from_lines<true>(Vec2d(1, 2)), -1., 1e-9);
    EXPECT_NEAR(distancer.distance_from_lines<true>(Vec2d(5, 5)), 1., 1e-9); // in the hole
    EXPECT_NEAR(distancer.distance_from_lines<true>(Vec2d(12, 5)), 2., 1e-9);
    const AABBTreeLines::LinesDistancer<Linef> empty(Linesf{});
    EXPECT_EQ(empty.distance_from_lines<true>(Vec2d(0, 0)), std::numeric_limits<double>::infinity());
}

TEST(SeamOverhangs, LeaningWallOverhangsAndFirstLayerDoesNot)
{
    // Each layer 0.5 mm further towards +x.
    constexpr size_t layers = 6;
    SeamPrint p;
    FixtureObject *object = p.add_object(box_ring(10, 10, -1.5), box_ring(10, 10, 1.5), layers, spAligned);
    object->get_layer(3)->sliced_polygons.clear(); // layer 4 stands on nothing

    auto run = [&](int threads) {
        SeamPlacer placer;
        GlobalModelInfo info;
        run_with_threads(threads, [&] {
            placer.gather_seam_candidates(object, info);
            placer.calculate_overhangs_and_layer_embedding(object);
        });
        return placer;
    };
    const SeamPlacer placer = run(8);
    const auto &per_layer = placer.m_seams_by_object.at(object).per_layer;
    for (const SeamCandidate &c : per_layer[0].candidates) {
        EXPECT_EQ(c.overhang, 0.f);
        EXPECT_EQ(c.unsupported_distance, 0.f);
    }
    for (size_t l = 1; l < layers; ++l)
        for (const SeamCandidate &c : per_layer[l].candidates) {
            const double w = c.perimeter.line_width;
            EXPECT_GT(w, 0.);
            EXPECT_EQ(c.own_layer_distance, 0.f); // one walled region
            if (l == 4) {
                EXPECT_EQ(c.overhang, std::numeric_limits<float>::infinity());
                continue;
            }
            // Corners ahead stick 0.5 mm out of a slice half a width wider than
            // the wall; corners behind stay half a width inside it.
            const double d = c.position.x() > 0 ? 0.5 - 0.225 : -0.225;
            EXPECT_NEAR(c.unsupported_distance, d + 0.4 * w, 1e-4) << l;
            EXPECT_NEAR(c.overhang, std::max(0., d + 0.65 * w - 0.2), 1e-4) << l;
        }

    // Independent of how the layers are split among tasks.
    const SeamPlacer single = run(1);
    const auto &single_layers = single.m_seams_by_object.at(object).per_layer;
    for (size_t l = 0; l < layers; ++l)
        for (size_t i = 0; i < per_layer[l].candidates.size(); ++i) {
            EXPECT_EQ(single_layers[l].candidates[i].overhang, per_layer[l].candidates[i].overhang);
            EXPECT_EQ(single_layers[l].candidates[i].unsupported_distance, per_layer[l].candidates[i].unsupported_distance);
        }
}

TEST(SeamOverhangs, WallsInsideTheOwnLayerAreEmbedded)
{
    // Two regions side by side: their shared edge lies inside the layer.
    SeamPrint p;
    FixtureObject *object = p.add_object(box_ring(20, 20), box_ring(20, 20), 1, spAligned);
    Layer *layer = object->get_layer(0);
    p.regions.push_back(std::make_unique<PrintRegion>(p.regions.front()->config()));
    object->m_all_regions.push_back(p.regions.back().get());
    layer->clear_regions();
    const Ring left = { { -10, -10 }, { 0, -10 }, { 0, 0 }, { 0, 10 }, { -10, 10 } };
    const Ring right = { { 0, -10 }, { 10, -10 }, { 10, 10 }, { 0, 10 }, { 0, 0 } };
    for (size_t r = 0; r < 2; ++r) {
        LayerRegion *region = layer->add_region(p.regions[r].get());
        ExtrusionEntityCollection island;
        island.append(make_loop(r == 0 ? left : right, ExtrusionRole::OuterWall));
        region->perimeters.append(island);
    }
    SeamPlacer placer;
    GlobalModelInfo info;
    placer.gather_seam_candidates(object, info);
    placer.calculate_overhangs_and_layer_embedding(object);
    size_t embedded = 0;
    for (const SeamCandidate &c : placer.m_seams_by_object.at(object).per_layer[0].candidates) {
        const double w = c.perimeter.line_width;
        if (c.position.head<2>().norm() < 1e-4f) {
            EXPECT_NEAR(c.own_layer_distance, -10.225 + 0.65 * w, 1e-4);
            ++embedded;
        } else {
            EXPECT_NEAR(c.own_layer_distance, -0.225 + 0.65 * w, 1e-4);
        }
    }
    EXPECT_EQ(embedded, 2u);
}

TEST(SeamVisibility, RayDirectionsFoldOntoFifteen)
{
    std::set<std::tuple<int, int, int>> distinct;
    std::multiset<int> heights;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const Vec3f d = sample_hemisphere_uniform(Vec2f((float(i) + 0.5f) / 5.f, (float(j) + 0.5f) / 5.f));
            EXPECT_NEAR(d.norm(), 1.f, 1e-5);
            distinct.emplace(int(std::lround(d.x() * 1000)), int(std::lround(d.y() * 1000)), int(std::lround(d.z() * 1000)));
            heights.insert(int(std::lround(d.z() * 10)));
        }
    EXPECT_EQ(distinct.size(), 15u);
    EXPECT_EQ(heights.count(8), 10u);
    EXPECT_EQ(heights.count(4), 10u);
    EXPECT_EQ(heights.count(0), 5u);
    EXPECT_NEAR(sample_power_cosine_hemisphere(Vec2f(0.25f, 1.f), 2.f).z(), 1.f, 1e-6);
    EXPECT_NEAR(sample_sphere_uniform(Vec2f(0.f, 1.f)).z(), -1.f, 1e-6);
}

TEST(SeamVisibility, AWallFacingAnotherPartSeesOnlyAlongItself)
{
    // Part A's +x face looks at a large part B; only the five rays along A's
    // face miss it. With a negative volume present (far behind A) the hits
    // are counted, else the first hit decides: both give 5 / 25.
    auto box = [](double x0, double x1, double y0, double y1, double z0, double z1) {
        indexed_triangle_set its = its_make_cube(x1 - x0, y1 - y0, z1 - z0);
        for (auto &v : its.vertices)
            v += Vec3f(float(x0), float(y0), float(z0));
        return its;
    };
    const indexed_triangle_set a = box(0, 1, 0, 1, 0, 1);
    const indexed_triangle_set b = box(3, 4, -50, 50, -50, 50);
    const indexed_triangle_set negative = box(-60, -50, 0, 1, 0, 1);
    TriangleSetSamples samples;
    samples.positions = { Vec3f(1.f, 0.5f, 0.5f) };
    samples.normals = { Vec3f(1.f, 0.f, 0.f) };

    struct Case
    {
        bool with_b;
        bool with_negative;
        float visibility;
    };
    for (const Case &c : { Case{ true, false, 0.2f }, Case{ true, true, 0.2f }, Case{ false, true, 1.f }, Case{ false, false, 1.f } }) {
        indexed_triangle_set mesh = a;
        if (c.with_b)
            its_merge(mesh, b);
        const size_t boundary = mesh.indices.size();
        if (c.with_negative)
            its_merge(mesh, negative);
        // The sample's face: A's +x side (any of its faces below the boundary will do).
        samples.triangle_indices = { 0 };
        const auto tree = AABBTreeIndirect::build_aabb_tree_over_indexed_triangle_set(mesh.vertices, mesh.indices);
        const std::vector<float> visibility = raycast_visibility(tree, mesh, samples, boundary);
        ASSERT_EQ(visibility.size(), 1u);
        EXPECT_NEAR(visibility[0], c.visibility, 1e-5) << c.with_b << c.with_negative;
    }
}

TEST(SeamVisibility, ConvexPartsAreFullyVisibleConcaveCornersLess)
{
    SeamPrint p;
    FixtureObject *box = p.add_object(box_ring(20, 20), box_ring(20, 20), 10, spAligned);
    FixtureObject *star = p.add_object(star_ring(10, 4), star_ring(10, 4), 10, spAligned);
    GlobalModelInfo box_info;
    compute_global_occlusion(box_info, box, [] {});
    ASSERT_EQ(box_info.sample_visibility.size(), 30000u);
    EXPECT_GT(box_info.sample_radius, 0.f);
    for (float v : box_info.sample_visibility)
        ASSERT_EQ(v, 1.f);

    GlobalModelInfo star_info;
    compute_global_occlusion(star_info, star, [] {});
    EXPECT_LT(*std::min_element(star_info.sample_visibility.begin(), star_info.sample_visibility.end()), 0.9f);

    SeamPlacer placer;
    placer.gather_seam_candidates(star, star_info);
    placer.calculate_candidates_visibility(star, star_info);
    // Tips see more than concave corners, on every layer.
    const Vec2f star_center = (-p.center_of(star)).cast<float>();
    for (const LayerSeams &layer : placer.m_seams_by_object.at(star).per_layer) {
        float tips = 1.f, corners = 1.f;
        for (const SeamCandidate &c : layer.candidates) {
            const float r = (c.position.head<2>() - star_center).norm();
            EXPECT_GE(c.visibility, 0.f);
            EXPECT_LE(c.visibility, 1.f);
            if (r > 9.f)
                tips = std::min(tips, c.visibility);
            else if (r < 5.f)
                corners = std::min(corners, c.visibility);
        }
        EXPECT_LT(corners, tips);
    }

    // Cancellation passes out of the computation.
    GlobalModelInfo cancelled;
    EXPECT_THROW(compute_global_occlusion(cancelled, star, [] { throw CanceledException(); }), CanceledException);
}

TEST(SeamCurve, ReproducesConstantsAndStaysFiniteOnOneHeight)
{
    // The basis sums to one everywhere, also where end terms are folded in.
    const std::vector<Vec2f> constant(10, Vec2f(3.f, -2.f));
    std::vector<float> zs, weights;
    for (int i = 0; i < 10; ++i) {
        zs.push_back(0.2f * float(i));
        weights.push_back(1.f + float(i % 3));
    }
    for (size_t segments : { 1, 2, 4 }) {
        const Geometry::SeamCurve curve = Geometry::fit_curve(constant, zs, weights, segments, 0);
        EXPECT_EQ(size_t(curve.control_points.rows()), segments + 1);
        for (float z : zs) {
            EXPECT_NEAR(curve.value_at(z).x(), 3.f, 1e-4) << segments;
            EXPECT_NEAR(curve.value_at(z).y(), -2.f, 1e-4) << segments;
        }
    }
    const std::vector<float> same(10, 1.f);
    const Geometry::SeamCurve degenerate = Geometry::fit_curve(constant, same, weights, 3, 0);
    EXPECT_NEAR(degenerate.value_at(1.f).x(), 3.f, 1e-4);
}

// Seam overhangs and embedding, surface visibility and the seam curve fit.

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

} // namespace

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

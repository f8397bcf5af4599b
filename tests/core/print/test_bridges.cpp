#include "PrintFixture.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/BridgeDetector.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

ExPolygon rotated(ExPolygon e, double angle)
{
    e.rotate(angle);
    return e;
}

bool inside_any(const ExPolygons &areas, const Vec2d &p)
{
    const Point q(coord_t(std::llround(p.x())), coord_t(std::llround(p.y())));
    return std::any_of(areas.begin(), areas.end(), [&q](const ExPolygon &e) { return e.contains(q); });
}

// Brute force: parallel lines at `angle`, `spacing` apart, sampled finely; a
// run of samples inside the bridge counts when the samples just before and
// just after it lie on the lower slices. The total anchored length.
double brute_force_coverage(const ExPolygon &bridge, const ExPolygons &lower, double angle, double spacing)
{
    const Vec2d dir(std::cos(angle), std::sin(angle));
    const Vec2d nrm(-dir.y(), dir.x());
    double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
    double along_lo = lo, along_hi = hi;
    for (const Point &p : bridge.contour.points) {
        const Vec2d v = p.cast<double>();
        lo = std::min(lo, v.dot(nrm));
        hi = std::max(hi, v.dot(nrm));
        along_lo = std::min(along_lo, v.dot(dir));
        along_hi = std::max(along_hi, v.dot(dir));
    }
    const double step = scale_(0.05);
    const double margin = scale_(0.3);
    const ExPolygons area{ bridge };
    double total = 0;
    for (double t = lo + spacing / 2; t < hi; t += spacing) {
        bool in_run = false;
        double run_start = 0;
        for (double s = along_lo - margin; s <= along_hi + margin; s += step) {
            const Vec2d p = nrm * t + dir * s;
            const bool in = inside_any(area, p);
            if (in && !in_run) {
                in_run = true;
                run_start = s;
            } else if (!in && in_run) {
                in_run = false;
                const Vec2d before = nrm * t + dir * (run_start - 2 * step);
                if (inside_any(lower, before) && inside_any(lower, p))
                    total += s - run_start;
            }
        }
    }
    return total;
}

} // namespace

TEST(BridgeDetector, DirectionOverGapsAnchoredOnBothSides)
{
    const coord_t spacing = coord_t(scale_(0.5));
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<double> size(4., 14.), turn(0., M_PI);
    for (int round = 0; round < 6; ++round) {
        const double width = size(rng), length = size(rng), angle = round == 0 ? 0. : turn(rng);
        SCOPED_TRACE("gap " + std::to_string(width) + " x " + std::to_string(length) + " turned " + std::to_string(angle));
        // The gap spans x in [10, 10 + width]; supports on its left and right.
        const ExPolygon bridge = rotated(square_mm(10, 0, width, length), angle);
        const ExPolygons lower = { rotated(square_mm(0, -2, 10, length + 4), angle),
                                   rotated(square_mm(10 + width, -2, 10, length + 4), angle) };
        BridgeDetector detector(bridge, lower, spacing);
        ASSERT_TRUE(detector.detect_angle());
        const double found = detector.angle();
        EXPECT_GE(found, 0.);
        EXPECT_LT(found, M_PI);

        double best = 0;
        for (int deg = 0; deg < 180; deg += 5)
            best = std::max(best, brute_force_coverage(bridge, lower, angle + deg * M_PI / 180., double(spacing)));
        const double got = brute_force_coverage(bridge, lower, found, double(spacing));
        EXPECT_GE(got, 0.9 * best);
        // Lines run from one support to the other.
        EXPECT_LT(std::abs(std::sin(found - angle)), 0.1);

        // The precise coverage spans the gap between the supports.
        const Polygons covered = detector.coverage();
        const Point centre = bridge.contour.centroid();
        EXPECT_TRUE(contains(covered, centre));
        EXPECT_GT(total_area(union_ex(covered)), 0.8 * bridge.area());
    }
}

TEST(BridgeDetector, NothingToRestOn)
{
    const ExPolygons lower = { square_mm(50, 50, 5) };
    BridgeDetector detector(square_mm(0, 0, 10), lower, coord_t(scale_(0.4)));
    EXPECT_TRUE(detector.anchor_edges().empty());
    EXPECT_TRUE(detector.anchor_regions().empty());
    EXPECT_FALSE(detector.detect_angle());
    EXPECT_EQ(detector.angle(), -1.);
    EXPECT_TRUE(detector.coverage().empty());
    EXPECT_TRUE(detector.coverage(0.5).empty());
    EXPECT_TRUE(detector.unsupported_edges().empty());
    // A non-positive spacing would never end the line sweep.
    EXPECT_THROW(BridgeDetector(square_mm(0, 0, 10), lower, 0), InvalidArgument);
}

TEST(BridgeDetector, ForcedDirectionsAndCandidates)
{
    const ExPolygons lower = { square_mm(0, -2, 10, 14), square_mm(20, -2, 10, 14) };
    BridgeDetector detector(square_mm(10, 0, 10), lower, coord_t(scale_(0.4)));
    // Along x lines rest on both supports; 3.5 rad is folded into [0, pi).
    ASSERT_TRUE(detector.detect_angle(M_PI + 0.01));
    EXPECT_NEAR(detector.angle(), 0.01, 1e-12);
    // Tilted lines still span from support to support.
    ASSERT_TRUE(detector.detect_angle(3.5));
    EXPECT_NEAR(detector.angle(), 3.5 - M_PI, 1e-12);

    const std::vector<double> candidates = detector.bridge_direction_candidates();
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.front(), 0.);
    EXPECT_TRUE(std::is_sorted(candidates.begin(), candidates.end()));
    for (size_t i = 1; i < candidates.size(); ++i)
        EXPECT_GT(candidates[i] - candidates[i - 1], 0.0174);
    EXPECT_LT(candidates.back(), M_PI - 0.0174);

    // An edge at 9.5 degrees replaces the fixed 10-degree candidate.
    const ExPolygon tilted = rotated(square_mm(10, 0, 10), 9.5 * M_PI / 180.);
    BridgeDetector tilted_detector(tilted, lower, coord_t(scale_(0.4)));
    const auto tc = tilted_detector.bridge_direction_candidates();
    EXPECT_TRUE(std::any_of(tc.begin(), tc.end(), [](double a) { return std::abs(a - 9.5 * M_PI / 180.) < 1e-3; }));
    EXPECT_FALSE(std::any_of(tc.begin(), tc.end(), [](double a) { return std::abs(a - 10. * M_PI / 180.) < 1e-6; }));
}

TEST(BridgeDetector, HalfStrips)
{
    Polygons strips;
    get_trapezoids3_half(square_mm(0, 0, 0.1, 5), &strips, float(scale_(0.4)));
    EXPECT_TRUE(strips.empty()); // narrower than half a spacing
    get_trapezoids3_half(square_mm(0, 0, 2, 5), &strips, float(scale_(0.4)));
    ASSERT_FALSE(strips.empty());
    const coord_t w = coord_t(scale_(0.4)) / 4;
    for (const Polygon &strip : strips) {
        const BoundingBox box = get_extents(strip);
        EXPECT_GE(box.min.x(), w); // a quarter spacing off each cut
        EXPECT_LE(box.max.x(), coord_t(scale_(2.)) - w);
    }
}

TEST(BridgeDirection, FromUnsupportedEdges)
{
    // Anchored all around: across the narrow side of a long area.
    const ExPolygon longish = square_mm(0, 0, 20, 4);
    auto [dir, cost] = detect_bridging_direction({}, to_polygons(longish));
    EXPECT_EQ(cost, 0.);
    EXPECT_NEAR(std::abs(dir.y()), 1., 1e-6);
    // Anchored on the short sides: the two long sides float; lines run along them.
    const coord_t L = coord_t(scale_(20.)), H = coord_t(scale_(4.));
    const Lines floating = { Line(Point(0, 0), Point(L, 0)), Line(Point(L, H), Point(0, H)) };
    auto [dir2, cost2] = detect_bridging_direction(floating, to_polygons(longish));
    EXPECT_EQ(cost2, 0.);
    EXPECT_NEAR(std::abs(dir2.x()), 1., 1e-9);
}

namespace {

// Solid blocks left and right of a bridge, sparse infill above all three.
void fill_bridge_scene(LayerRegion *region)
{
    using ST = SurfaceType;
    region->fill_surfaces.surfaces = { Surface(ST::InternalSolid, square_mm(0, 0, 10)), Surface(ST::BottomBridge, square_mm(10, 0, 10)),
                                       Surface(ST::InternalSolid, square_mm(20, 0, 10)), Surface(ST::Internal, square_mm(0, 10, 30, 20)),
                                       Surface(ST::Top, square_mm(40, 0, 10)), Surface(ST::Internal, square_mm(50, 0, 10)) };
}

ExPolygons areas_of(const SurfaceCollection &surfaces)
{
    ExPolygons out;
    for (const Surface &s : surfaces)
        out.push_back(s.expolygon);
    return out;
}

} // namespace

TEST(ExternalSurfaces, BridgesGrowIntoTheirAnchorsAndCrossTheGap)
{
    PrintFixture f;
    f.add_region([](PrintRegionConfig &c) { c.minimum_sparse_infill_area.value = 0; });
    LayerRegion *region = f.add_layer()->get_region(0);
    fill_bridge_scene(region);
    const ExPolygons before = union_ex(areas_of(region->fill_surfaces));
    region->process_external_surfaces(nullptr, nullptr);

    // Order of kinds: solid, sparse, bridges, bottoms, tops.
    std::vector<SurfaceType> kinds;
    for (const Surface &s : region->fill_surfaces)
        if (kinds.empty() || kinds.back() != s.surface_type)
            kinds.push_back(s.surface_type);
    EXPECT_EQ(kinds, (std::vector<SurfaceType>{ SurfaceType::InternalSolid, SurfaceType::Internal, SurfaceType::BottomBridge,
                                                SurfaceType::Top }));

    ExPolygons bridges;
    for (const Surface &s : region->fill_surfaces)
        if (s.surface_type == SurfaceType::BottomBridge) {
            bridges.push_back(s.expolygon);
            EXPECT_LT(std::abs(std::sin(s.bridge_angle)), 1e-3); // lines along x, support to support
        }
    ASSERT_EQ(bridges.size(), 1u);
    EXPECT_GT(bridges.front().area(), square_mm(10, 0, 10).area() * 1.05); // grew into the solid blocks

    // Grown surfaces stay inside the region (up to the 10-unit seam that fuses
    // a surface with its growth) and do not overlap each other.
    const ExPolygons after = areas_of(region->fill_surfaces);
    EXPECT_LT(total_area(diff_ex(after, offset_ex(before, 20.f))), 1.);
    EXPECT_LT(total_area(diff_ex(after, before)), total_area(before) * 1e-5);
    EXPECT_NEAR(total_area(after), total_area(before), total_area(before) * 1e-3);
}

TEST(ExternalSurfaces, FixedBridgeAngleAndSmallSparseIslands)
{
    struct Case
    {
        const char *name;
        double min_area;
        bool spiral;
        double density;
        bool island_solid;
    };
    const Case cases[] = {
        { "island at the limit turns solid", 9., false, 20, true },
        { "island above the limit stays", 8.9, false, 20, false },
        { "spiral mode keeps it", 100., true, 20, false },
        { "no sparse infill keeps it", 100., false, 0, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrintFixture f;
        f.print.m_config.spiral_mode.value = c.spiral;
        f.add_region([&](PrintRegionConfig &cfg) {
            cfg.bridge_angle.value = 45;
            cfg.minimum_sparse_infill_area.value = c.min_area;
            cfg.sparse_infill_density.value = c.density;
        });
        LayerRegion *region = f.add_layer()->get_region(0);
        fill_bridge_scene(region);
        region->fill_surfaces.surfaces.push_back(Surface(SurfaceType::Internal, square_mm(100, 0, 3)));
        region->process_external_surfaces(nullptr, nullptr);
        bool found_bridge = false;
        for (const Surface &s : region->fill_surfaces)
            if (s.surface_type == SurfaceType::BottomBridge) {
                found_bridge = true;
                EXPECT_DOUBLE_EQ(s.bridge_angle, M_PI / 4);
            }
        EXPECT_TRUE(found_bridge);
        const Point island_centre(coord_t(scale_(101.5)), coord_t(scale_(1.5)));
        bool solid = false;
        for (const Surface &s : region->fill_surfaces)
            if (s.expolygon.contains(island_centre))
                solid = s.surface_type == SurfaceType::InternalSolid;
        EXPECT_EQ(solid, c.island_solid);
    }

    PrintFixture g;
    g.add_region();
    LayerRegion *empty = g.add_layer()->get_region(0);
    empty->process_external_surfaces(nullptr, nullptr);
    EXPECT_TRUE(empty->fill_surfaces.empty());
}

TEST(ExternalSurfaces, SameOnAnyThreadCount)
{
    PrintFixture f;
    f.add_region();
    constexpr int n = 24;
    for (int i = 0; i < n; ++i)
        f.add_layer(0.2 * (i + 1));
    auto run = [&](int threads) {
        std::vector<Surfaces> out(n);
        for (int i = 0; i < n; ++i) {
            LayerRegion *region = f.object->get_layer(size_t(i))->get_region(0);
            fill_bridge_scene(region);
            region->fill_surfaces.surfaces[1].expolygon = square_mm(10, 0, 10 - 0.2 * (i % 5), 10);
        }
        run_with_threads(threads, [&]() {
            parallel_for(size_t(0), size_t(n), [&](size_t i) {
                LayerRegion *region = f.object->get_layer(i)->get_region(0);
                region->process_external_surfaces(nullptr, nullptr);
                out[i] = region->fill_surfaces.surfaces;
            });
        });
        return out;
    };
    const auto one = run(1);
    const auto many = run(8);
    ASSERT_EQ(one.size(), many.size());
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(one[i].size(), many[i].size());
        for (size_t k = 0; k < one[i].size(); ++k) {
            EXPECT_EQ(one[i][k].surface_type, many[i][k].surface_type);
            EXPECT_EQ(one[i][k].expolygon, many[i][k].expolygon);
            EXPECT_EQ(one[i][k].bridge_angle, many[i][k].bridge_angle);
        }
    }
}

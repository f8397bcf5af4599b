#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

#include "FillTestShapes.hpp"
#include "core/Exception.hpp"
#include "core/fill/FillMonotonicRegions.hpp"
#include "core/fill/FillRectilinear.hpp"
#include "core/fill/FillRectilinearSlicing.hpp"

using namespace Kerfa;
using namespace FillTest;

namespace {

std::vector<CrossingKind> kinds(const SegmentedIntersectionLine &line)
{
    std::vector<CrossingKind> out;
    for (const SegmentIntersection &c : line.crossings)
        out.push_back(c.kind);
    return out;
}

constexpr CrossingKind OB = CrossingKind::OuterBottom, OT = CrossingKind::OuterTop, IB = CrossingKind::InnerBottom,
                       IT = CrossingKind::InnerTop;

Polylines fill(InfillPattern pattern, const ExPolygon &region, const FillParams &params, double spacing = 0.4,
               float angle = 0.f, size_t layer = 0, Fill **keep = nullptr)
{
    std::unique_ptr<Fill> f(Fill::new_from_type(pattern));
    f->spacing = spacing;
    f->angle = angle;
    f->layer_id = layer;
    f->z = 1.2;
    // The object's box centred on the origin, as the layer's infill step sets it.
    f->bounding_box = BoundingBox(P(-50, -50), P(50, 50));
    const Surface surface(SurfaceType::Internal, region);
    Polylines out = f->fill_surface(&surface, params);
    if (keep)
        *keep = f.release();
    return out;
}

} // namespace

TEST(RectilinearSlicing, SquareOnLineZeroAndTouchingVertex)
{
    // Left edge exactly on line 0: its end vertices give one crossing each.
    const ExPolygonWithOffset square_poly(ExPolygon(rect(0, 0, 10, 10)), 0.f, 0, 0);
    SegmentedIntersectionLines lines = slice_region_by_vertical_lines(square_poly, 3, 0, coord_t(scale_(5.)));
    for (const SegmentedIntersectionLine &line : lines) {
        ASSERT_EQ(kinds(line), (std::vector<CrossingKind>{ OB, OT })) << line.x;
        EXPECT_EQ(line.crossings[0].y(), 0);
        EXPECT_EQ(line.crossings[1].y(), coord_t(scale_(10.)));
    }
    // A diamond whose side vertex touches line 0 from the right: no crossing there.
    const ExPolygonWithOffset diamond(ExPolygon(Polygon({ P(0, 5), P(5, 0), P(10, 5), P(5, 10) })), 0.f, 0, 0);
    lines = slice_region_by_vertical_lines(diamond, 2, 0, coord_t(scale_(5.)));
    EXPECT_TRUE(lines[0].crossings.empty());
    // The line through the top and bottom vertices crosses once at each.
    EXPECT_EQ(kinds(lines[1]), (std::vector<CrossingKind>{ OB, OT }));
}

TEST(RectilinearSlicing, GroupsWithHolesAndInnerOffsets)
{
    // A line across a hole gives two groups.
    const ExPolygonWithOffset ring_poly(ring(20., 8.), 0.f, 0, 0);
    SegmentedIntersectionLines lines = slice_region_by_vertical_lines(ring_poly, 1, coord_t(scale_(10.)), 1000);
    EXPECT_EQ(kinds(lines[0]), (std::vector<CrossingKind>{ OB, OT, OB, OT }));

    // With an inner offset every group brackets inner crossings.
    const ExPolygonWithOffset with_inner(ExPolygon(rect(0, 0, 10, 10)), 0.f, -coord_t(scale_(0.02)), -coord_t(scale_(0.2)));
    EXPECT_EQ(with_inner.inner_count, 1u);
    lines = slice_region_by_vertical_lines(with_inner, 1, coord_t(scale_(5.)), 1000);
    EXPECT_EQ(kinds(lines[0]), (std::vector<CrossingKind>{ OB, IB, IT, OT }));

    // A neck pinches the inner offset in two: one group, four inner crossings.
    const ExPolygon hourglass(Polygon({ P(0, 0), P(10, 0), P(10, 4), P(5.25, 4.8), P(10, 5.6), P(10, 10), P(0, 10),
                                        P(0, 5.6), P(4.75, 4.8), P(0, 4) }));
    const ExPolygonWithOffset pinched(hourglass, 0.f, 0, -coord_t(scale_(0.3)));
    lines = slice_region_by_vertical_lines(pinched, 1, coord_t(scale_(5.)), 1000);
    EXPECT_EQ(kinds(lines[0]), (std::vector<CrossingKind>{ OB, IB, IT, IB, IT, OT }));

    // A sliver narrower than the inner distance has no inner contour.
    const ExPolygonWithOffset sliver(ExPolygon(rect(0, 0, 10, 0.3)), 0.f, 0, -coord_t(scale_(0.3)));
    EXPECT_EQ(sliver.inner_count, 0u);
    lines = slice_region_by_vertical_lines(sliver, 1, coord_t(scale_(5.)), 1000);
    EXPECT_EQ(kinds(lines[0]), (std::vector<CrossingKind>{ OB, OT }));
}

TEST(RectilinearSlicing, RandomPolygonsAgainstPointInPolygon)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> radius(2., 10.);
    for (int round = 0; round < 40; ++round) {
        // A star-shaped polygon: simple by construction, vertices on a coarse
        // grid so that some of them fall exactly on scan lines.
        const int n = 5 + int(rng() % 20);
        Polygon poly;
        for (int k = 0; k < n; ++k) {
            const double a = 2. * M_PI * (k + 0.5 * double(rng() % 100) / 100.) / n;
            const double r = radius(rng);
            poly.points.push_back(P(std::round(r * std::cos(a) * 4.) / 4., std::round(r * std::sin(a) * 4.) / 4.));
        }
        poly.remove_duplicate_points();
        if (poly.points.size() < 3 || std::abs(poly.area()) < 1.)
            continue;
        if (poly.area() < 0)
            poly.reverse();
        const ExPolygon region(poly);
        const ExPolygonWithOffset sliced(region, 0.f, 0, 0);
        const coord_t spacing = coord_t(scale_(0.25));
        const coord_t x0 = coord_t(scale_(-11.));
        SegmentedIntersectionLines lines;
        try {
            lines = slice_region_by_vertical_lines(sliced, 89, x0, spacing);
        } catch (const InfillFailedException &) {
            ADD_FAILURE() << "round " << round;
            continue;
        }
        for (const SegmentedIntersectionLine &line : lines) {
            // Between consecutive crossings the inside flag must match the oracle.
            const std::vector<SegmentIntersection> &cr = line.crossings;
            for (size_t i = 0; i + 1 < cr.size(); ++i) {
                const coord_t y0 = cr[i].y(), y1 = cr[i + 1].y();
                if (y1 - y0 < 4)
                    continue;
                const Point mid(line.x, (y0 + y1) / 2);
                // A stretch along an edge lying on the line is boundary, not inside.
                bool on_edge = false;
                for (size_t k = 0; k < poly.points.size(); ++k) {
                    const Point &a = poly.points[k], &b = poly.points[(k + 1) % poly.points.size()];
                    if (a.x() == line.x && b.x() == line.x && std::min(a.y(), b.y()) <= mid.y() &&
                        mid.y() <= std::max(a.y(), b.y()))
                        on_edge = true;
                }
                if (on_edge)
                    continue;
                const bool inside_by_crossings = cr[i].kind == OB;
                EXPECT_EQ(region.contains(mid), inside_by_crossings) << "round " << round << " x " << line.x << " y " << mid.y();
            }
            if (!cr.empty()) {
                EXPECT_FALSE(region.contains(Point(line.x, cr.front().y() - 4)));
                EXPECT_FALSE(region.contains(Point(line.x, cr.back().y() + 4)));
            }
        }
    }
}

TEST(Rectilinear, ConvexRegionIsOneZigZag)
{
    const ExPolygon region = square(20.);
    const FillParams params = params_for(0.2f);
    const Polylines out = fill(ipRectilinear, region, params, 0.4, 0.f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(all_inside({ region }, out, 0.001));
    // Lines 2 mm apart over 20 mm: about ten vertical runs of nearly 20 mm.
    const double len = total_length(out) * SCALING_FACTOR;
    EXPECT_GT(len, 9 * 19.);
    EXPECT_LT(len, 11 * 20. + 20.);
}

TEST(Rectilinear, SolidSpacingIsWidenedToWholeLines)
{
    const ExPolygon region(rect(0, 0, 10, 5));
    FillParams params = params_for(1.f);
    params.keep_spacing = false;
    Fill *raw = nullptr;
    const Polylines out = fill(ipMonotonic, region, params, 0.45, float(-M_PI / 2.), 0, &raw);
    std::unique_ptr<Fill> f(raw);
    // Vertical lines spread as whole lines over the 10 mm width: 22 of 0.4545 mm.
    EXPECT_NEAR(f->spacing, 10. / 22., 1e-6);
    // The first line sits half a spacing inside the region's edge.
    coord_t min_x = std::numeric_limits<coord_t>::max();
    for (const Polyline &pl : out)
        for (const Point &p : pl.points)
            min_x = std::min<coord_t>(min_x, p.x());
    EXPECT_NEAR(double(min_x) * SCALING_FACTOR, 0.5 * f->spacing, 0.001);
}

TEST(Rectilinear, AnglesAndLayerRotation)
{
    const ExPolygon region = square(20.);
    const FillParams params = params_for(0.25f, 0.f);
    struct Case { InfillPattern pattern; float angle; size_t layer; double expected_deg; };
    // Lines run along the angle; odd layers turn a quarter unless the pattern is aligned.
    const Case cases[] = {
        { ipRectilinear, 0.f, 0, 0. },
        { ipRectilinear, 0.f, 1, 90. },
        { ipRectilinear, float(M_PI / 4.), 0, 45. },
        { ipAlignedRectilinear, 0.f, 1, 0. },
        { ipMonotonicLine, float(M_PI / 4.), 2, 45. },
        { ipMonotonic, float(-M_PI / 2.), 0, 90. },
    };
    for (const Case &c : cases) {
        const Polylines out = fill(c.pattern, region, params, 0.4, c.angle, c.layer);
        ASSERT_FALSE(out.empty());
        for (const Polyline &pl : out) {
            // Unconnected lines: every polyline is one straight line.
            ASSERT_EQ(pl.points.size(), 2u);
            const Vec2f64 d = (pl.points.back() - pl.points.front()).cast<double>();
            double deg = std::atan2(d.y(), d.x()) * 180. / M_PI;
            deg = std::fmod(deg + 360., 180.);
            double diff = std::abs(deg - c.expected_deg);
            diff = std::min(diff, 180. - diff);
            EXPECT_LT(diff, 0.05) << int(c.pattern) << " layer " << c.layer;
        }
    }
}

TEST(Rectilinear, UnconnectedLinesAndLinkLimits)
{
    const ExPolygon region = square(20.);
    // No anchors: every line its own polyline; lines 2 mm apart on the grid
    // through the origin, those on the region's edges dropped.
    const Polylines lines = fill(ipRectilinear, region, params_for(0.2f, 0.f));
    EXPECT_EQ(lines.size(), 9u);
    // A link limit shorter than one boundary step breaks every link.
    std::unique_ptr<Fill> f(Fill::new_from_type(ipRectilinear));
    f->spacing = 0.4;
    f->angle = 0.f;
    f->max_link_length = coord_t(scale_(1.));
    const Surface surface(SurfaceType::Internal, region);
    EXPECT_EQ(f->fill_surface(&surface, params_for(0.2f)).size(), 9u);
    f->max_link_length = coord_t(scale_(3.));
    EXPECT_EQ(f->fill_surface(&surface, params_for(0.2f)).size(), 1u);
}

TEST(Rectilinear, PatternShiftAndSymmetry)
{
    const ExPolygon region = square(20.);
    FillParams params = params_for(0.2f, 0.f);
    auto xs = [](const Polylines &out) {
        std::vector<coord_t> v;
        for (const Polyline &pl : out)
            v.push_back(pl.points.front().x());
        std::sort(v.begin(), v.end());
        return v;
    };
    const std::vector<coord_t> base = xs(fill(ipCrossZag, region, params, 0.4, float(-M_PI / 2.)));
    params.pattern_shift = coord_t(scale_(3.));  // 1.5 line spacings
    const std::vector<coord_t> shifted = xs(fill(ipCrossZag, region, params, 0.4, float(-M_PI / 2.)));
    ASSERT_FALSE(base.empty());
    ASSERT_FALSE(shifted.empty());
    // Shifted by half a spacing modulo the grid.
    const coord_t d = ((shifted.front() - base.front()) % coord_t(scale_(2.)) + coord_t(scale_(2.))) % coord_t(scale_(2.));
    EXPECT_NEAR(double(d), scale_(1.), 2.);

    params.pattern_shift = 0;
    params.symmetric_infill = true;
    params.symmetry_axis_x = coord_t(scale_(10.));
    const std::vector<coord_t> mirrored = xs(fill(ipRectilinear, region, params, 0.4, float(-M_PI / 2.)));
    const std::vector<coord_t> plain = xs(fill(ipRectilinear, region, params_for(0.2f, 0.f), 0.4, float(-M_PI / 2.)));
    ASSERT_EQ(mirrored.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(mirrored[i], 2 * coord_t(scale_(10.)) - plain[plain.size() - 1 - i]);
}

TEST(Rectilinear, EveryPatternStaysInsideEveryRegion)
{
    const InfillPattern patterns[] = { ipRectilinear, ipMonotonic, ipMonotonicLine, ipAlignedRectilinear, ipGrid,
                                       ipTriangles, ipStars, ipCubic, ipQuarterCubic, ip2DLattice, ipCrossZag,
                                       ipSupportBase };
    for (const NamedRegion &nr : test_regions())
        for (InfillPattern pattern : patterns)
            for (float density : { 0.15f, 1.f })
                for (float anchor_max : { 0.f, 1000.f }) {
                    SCOPED_TRACE(nr.name + " pattern " + std::to_string(int(pattern)) + " density " +
                                 std::to_string(density) + " anchors " + std::to_string(anchor_max));
                    FillParams params = params_for(density, anchor_max);
                    params.lattice_angle_1 = 30.;
                    params.lattice_angle_2 = -30.;
                    Polylines all;
                    for (const ExPolygon &region : nr.regions) {
                        Polylines out = fill(pattern, region, params, 0.4, 0.3f, 3);
                        all.insert(all.end(), out.begin(), out.end());
                    }
                    EXPECT_TRUE(all_inside(nr.regions, all, 0.001));
                    if (nr.name != "thin_strip") {
                        EXPECT_FALSE(all.empty());
                    }
                    for (const Polyline &pl : all)
                        EXPECT_GE(pl.points.size(), 2u);
                }
}

TEST(Rectilinear, DegenerateAndTinyAreasGiveNoLines)
{
    const InfillPattern patterns[] = { ipRectilinear, ipMonotonic, ipGrid, ipTriangles, ipCubic, ipSupportBase, ipCrossZag };
    const ExPolygon cases[] = {
        ExPolygon(),
        square(0.1),
        ExPolygon(rect(0, 0, 30, 0.15)),
        ExPolygon(Polygon({ P(0, 0), P(10, 0), P(20, 0) })),
        ExPolygon(Polygon({ P(0, 0), P(1e-4, 0), P(0, 1e-4) })),
    };
    for (InfillPattern pattern : patterns)
        for (const ExPolygon &region : cases)
            for (float density : { 0.2f, 1.f }) {
                Polylines out;
                EXPECT_NO_THROW(out = fill(pattern, region, params_for(density))) << int(pattern);
                EXPECT_TRUE(out.empty()) << int(pattern);
            }
}

TEST(Rectilinear, GridReversesOddLayers)
{
    const ExPolygon region = square(10.);
    const FillParams params = params_for(0.3f, 0.f);
    for (InfillPattern pattern : { ipGrid, ip2DLattice }) {
        const Polylines even = fill(pattern, region, params, 0.4, 0.f, 2);
        const Polylines odd = fill(pattern, region, params, 0.4, 0.f, 3);
        ASSERT_EQ(even.size(), odd.size());
        ASSERT_FALSE(even.empty());
        for (size_t i = 0; i < even.size(); ++i) {
            Polyline r = even[i];
            r.reverse();
            EXPECT_EQ(r.points, odd[i].points);
        }
    }
    // Equal lattice angles lay every line twice.
    FillParams p = params;
    p.lattice_angle_1 = p.lattice_angle_2 = 20.;
    const Polylines twice = fill(ip2DLattice, region, p, 0.4, 0.f, 0);
    ASSERT_EQ(twice.size() % 2, 0u);
}

// Checks, after turning the output back into the line frame, that a vertical
// run is never printed before the runs of the previous line it borders.
TEST(Monotonic, NoLineBeforeItsLeftNeighbour)
{
    const double spacing_mm = 0.5;
    for (const NamedRegion &nr : test_regions()) {
        SCOPED_TRACE(nr.name);
        for (const ExPolygon &region : nr.regions) {
            for (float anchor_max : { 0.f, 1000.f }) {
                // angle -pi/2 keeps the lines vertical in the output frame.
                const Polylines out = fill(ipMonotonic, region, params_for(0.25f, anchor_max), spacing_mm, float(-M_PI / 2.));
                EXPECT_TRUE(all_inside({ region }, out, 0.001));
                struct Run { coord_t x, y0, y1; size_t order; };
                std::vector<Run> runs;
                size_t order = 0;
                for (const Polyline &pl : out)
                    for (size_t k = 0; k + 1 < pl.points.size(); ++k) {
                        const Point &a = pl.points[k], &b = pl.points[k + 1];
                        if (a.x() == b.x() && std::abs(a.y() - b.y()) > coord_t(scale_(0.6)))
                            runs.push_back({ a.x(), std::min(a.y(), b.y()), std::max(a.y(), b.y()), order++ });
                    }
                const coord_t ls = coord_t(scale_(spacing_mm / 0.25));
                for (const Run &r : runs)
                    for (const Run &l : runs)
                        if (std::abs(r.x - l.x - ls) < 10 && l.y0 < r.y1 && r.y0 < l.y1) {
                            EXPECT_LT(l.order, r.order) << "run at x " << r.x << " printed before its left neighbour";
                        }
            }
        }
    }
}

TEST(Monotonic, RegionsOfCShapes)
{
    // Lines along y; a C opening towards +x splits into a base and two prongs.
    const ExPolygon c_shape(Polygon({ P(0, 0), P(20, 0), P(20, 6), P(8, 6), P(8, 14), P(20, 14), P(20, 20), P(0, 20) }));
    const Polylines out = fill(ipMonotonic, c_shape, params_for(0.5f), 0.5, float(-M_PI / 2.));
    EXPECT_TRUE(all_inside({ c_shape }, out, 0.001));
    // Base, then one prong, then the other: at most three polylines.
    EXPECT_GE(out.size(), 1u);
    EXPECT_LE(out.size(), 3u);
    // Mirrored (opening towards -x) is covered the same.
    ExPolygon mirrored = c_shape;
    mirrored.symmetric_y(coord_t(scale_(10.)));
    mirrored.contour.reverse();
    const Polylines out2 = fill(ipMonotonic, mirrored, params_for(0.5f), 0.5, float(-M_PI / 2.));
    EXPECT_TRUE(all_inside({ mirrored }, out2, 0.001));
    EXPECT_NEAR(total_length(out), total_length(out2), scale_(2.));
}

TEST(Rectilinear, SameOutputOnOneAndManyThreads)
{
    const InfillPattern patterns[] = { ipRectilinear, ipMonotonic, ipGrid, ipCubic, ipSupportBase, ipCrossZag };
    std::vector<std::pair<InfillPattern, ExPolygon>> jobs;
    for (const NamedRegion &nr : test_regions())
        for (const ExPolygon &region : nr.regions)
            for (InfillPattern pattern : patterns)
                jobs.emplace_back(pattern, region);
    auto run = [&](size_t i) { return fill(jobs[i].first, jobs[i].second, params_for(0.3f), 0.4, 0.7f, 5); };
    std::vector<Polylines> serial(jobs.size()), parallel(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i)
        serial[i] = run(i);
    std::vector<std::thread> threads;
    const size_t nthreads = 6;
    for (size_t t = 0; t < nthreads; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = t; i < jobs.size(); i += nthreads)
                parallel[i] = run(i);
        });
    for (std::thread &th : threads)
        th.join();
    for (size_t i = 0; i < jobs.size(); ++i) {
        ASSERT_EQ(serial[i].size(), parallel[i].size()) << i;
        for (size_t k = 0; k < serial[i].size(); ++k)
            EXPECT_EQ(serial[i][k].points, parallel[i][k].points) << i;
    }
}

TEST(Rectilinear, SampleGridPattern)
{
    const ExPolygon region = square(10., 0.05, 0.05);
    const coord_t s = coord_t(scale_(1.));
    const BoundingBox global(P(-5, -5), P(20, 20));
    const Points pts = sample_grid_pattern(region, s, global);
    // x on the global columns, y on multiples of s, strictly inside.
    EXPECT_EQ(pts.size(), 100u);
    for (const Point &p : pts) {
        EXPECT_EQ((p.x() - global.min.x()) % s, 0);
        EXPECT_EQ(p.y() % s, 0);
        EXPECT_TRUE(region.contains(p));
    }
    // The polygon form unites first; the list form concatenates.
    EXPECT_EQ(sample_grid_pattern(Polygons{ region.contour }, s, global).size(), 100u);
    EXPECT_EQ(sample_grid_pattern(ExPolygons{ region, square(2., 30, 30) }, s, global).size(), 100u);
}

TEST(Rectilinear, CoverageOfASquare)
{
    // Long straight runs across a 10 mm square (spacing 0.5 mm, grid through
    // the origin). Solid fills spread 19 whole lines over the width.
    struct Case { InfillPattern pattern; float density; bool keep_spacing; size_t runs; };
    const Case cases[] = {
        { ipRectilinear, 1.f, false, 19 },
        { ipMonotonic, 1.f, false, 19 },
        { ipMonotonicLine, 1.f, false, 19 },
        { ipRectilinear, 0.25f, true, 4 },
        { ipMonotonic, 0.5f, true, 9 },
        { ipAlignedRectilinear, 0.5f, true, 9 },
        { ipGrid, 0.5f, true, 8 },
    };
    const ExPolygon region = square(10.);
    for (const Case &c : cases) {
        FillParams params = params_for(c.density);
        params.keep_spacing = c.keep_spacing;
        const Polylines out = fill(c.pattern, region, params, 0.5, 0.f);
        size_t runs = 0;
        for (const Polyline &pl : out)
            for (size_t k = 0; k + 1 < pl.points.size(); ++k) {
                const Point d = pl.points[k + 1] - pl.points[k];
                // Rotating back may leave a run a unit off axis.
                if (std::min(std::abs(d.x()), std::abs(d.y())) <= 2 && std::max(std::abs(d.x()), std::abs(d.y())) > scale_(9.))
                    ++runs;
            }
        EXPECT_EQ(runs, c.runs) << int(c.pattern) << " density " << c.density;

        EXPECT_TRUE(all_inside({ region }, out, 0.001));
    }
}

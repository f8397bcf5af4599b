#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/perimeters/ClassicLoopTraversal.hpp"
#include "core/perimeters/ExtraPerimeters.hpp"
#include "core/perimeters/OverhangDegree.hpp"
#include "support/Validate.hpp"
#include "WallsFixture.hpp"

using namespace Kerfa;
using namespace KerfaTest;

namespace {

// Everything below y = 0: a point at height d mm is d mm from the band's inner edge.
const Polygons below{ rectangle(-100., -100., 100., 0.) };
const std::pair<double, double> one_mm_band{ 0., scale_(1.) };

} // namespace

TEST(OverhangDegree, PointDegreeGrowsLinearlyAcrossTheBand)
{
    const OverhangDistancer distancer(below);
    struct Case
    {
        double y, degree;
    };
    for (const Case &c : { Case{ 0., 0. }, Case{ 0.5, 2.5 }, Case{ 1., 5. }, Case{ 3., 5. }, Case{ 0.00001, 0. } })
        EXPECT_NEAR(overhang_point_degree(Point(0, mm(c.y)), one_mm_band, distancer), c.degree, 1e-6) << c.y;
    // Inside the lower layer the distance is unsigned: it still counts from the edge.
    EXPECT_NEAR(overhang_point_degree(Point(0, -mm(0.5)), one_mm_band, distancer), 2.5, 1e-6);
    // Without any edge every point is at the top of the scale.
    const OverhangDistancer nothing{ Polygons{} };
    EXPECT_EQ(overhang_point_degree(Point(0, 0), one_mm_band, nothing), 5.);
}

TEST(OverhangDegree, MidpointsInterpolateBetweenDistantPointsOnly)
{
    struct Case
    {
        double length_mm, left, right;
        std::vector<double> xs, degrees;
    };
    const Case cases[] = {
        { 5., 0., 4., { 1.25, 2.5, 3.75 }, { 1., 2., 3. } },
        { 1.5, 0., 4., { 0.75 }, { 2. } },
        { 1.4, 0., 4., {}, {} },
        { 50., 1.0, 1.04, {}, {} },
    };
    for (const Case &c : cases) {
        std::deque<double> degrees;
        Polyline polyline;
        insert_point_to_line(c.left, Point(0, 0), c.right, Point(mm(c.length_mm), 0), degrees, polyline);
        ASSERT_EQ(polyline.points.size(), c.xs.size()) << c.length_mm;
        ASSERT_EQ(degrees.size(), c.xs.size());
        for (size_t i = 0; i < c.xs.size(); ++i) {
            EXPECT_EQ(polyline.points[i], Point(mm(c.xs[i]), 0)) << c.length_mm;
            EXPECT_DOUBLE_EQ(degrees[i], c.degrees[i]);
        }
    }
}

TEST(OverhangDegree, StretchesAreCutIntoBandsFromTheEnd)
{
    const OverhangDistancer distancer(below);
    // Degrees 0, 0.34, 0.27, 0.24, 0.26 at points 1 mm apart (no midpoints).
    Polyline stretch({ Point(0, 0), Point(mm(1), mm(0.068)), Point(mm(2), mm(0.054)), Point(mm(3), mm(0.048)),
                       Point(mm(4), mm(0.052)) });
    Polyline short_one({ Point(0, mm(0.5)), Point(mm(0.9), mm(0.5)) });
    Polylines short_stretches;
    PolylinesWithDegree pieces;
    split_by_overhang_degree({ stretch, short_one }, one_mm_band, distancer, short_stretches, pieces);

    ASSERT_EQ(short_stretches.size(), 1u);
    EXPECT_EQ(short_stretches.front(), short_one);
    ASSERT_EQ(pieces.size(), 2u);
    // The end piece from the 0.34 point on is in band 0.3; the rest in band 0.4.
    EXPECT_EQ(pieces[0].polyline.points.front(), stretch.points[1]);
    EXPECT_EQ(pieces[0].polyline.points.back(), stretch.points[4]);
    EXPECT_NEAR(pieces[0].degree, 0.3, 1e-9);
    EXPECT_EQ(pieces[1].polyline.points, (Points{ stretch.points[0], stretch.points[1] }));
    EXPECT_NEAR(pieces[1].degree, 0.4, 1e-9);
}

TEST(OverhangWalls, RolesAndDegreesAgainstTheLayerBelow)
{
    // Carried everywhere: degree 0, the wall's own role.
    WallsFixture carried;
    carried.has_lower = true;
    carried.lower = { square(-1., -1., 22.) };
    carried.add(square(0., 0., 20.));
    carried.run();
    for (const ExtrusionLoop *loop : carried.wall_loops())
        for (const ExtrusionPath &p : loop->paths) {
            EXPECT_EQ(p.overhang_degree, 0.);
            EXPECT_NE(p.role(), ExtrusionRole::OverhangWall);
        }

    // Hanging over nothing near it: one overhang path of the bridge flow.
    WallsFixture floating;
    floating.has_lower = true;
    floating.lower = { square(50., 50., 5.) };
    floating.region.wall_loops.value = 1;
    floating.add(square(0., 0., 20.));
    floating.run();
    const auto loops = floating.wall_loops();
    ASSERT_EQ(loops.size(), 1u);
    ASSERT_EQ(loops.front()->paths.size(), 1u);
    const ExtrusionPath &overhang = loops.front()->paths.front();
    EXPECT_EQ(overhang.role(), ExtrusionRole::OverhangWall);
    EXPECT_EQ(overhang.overhang_degree, 5.);
    EXPECT_EQ(overhang.width, 0.4f);
    EXPECT_EQ(overhang.height, 0.4f);
    EXPECT_TRUE(loops.front()->polygon().is_counter_clockwise());
}

TEST(OverhangWalls, DegreesRiseAlongAnEdgeThatLeavesTheLowerLayer)
{
    // The lower layer's right edge leans inward going up in y: the outer wall at
    // x = 19.775 mm is carried at y = 0 and bridges at y = 20.
    WallsFixture f;
    f.has_lower = true;
    f.lower = { ExPolygon(Polygon({ Point(mm(-1), mm(-1)), Point(mm(20), mm(-1)), Point(mm(19.4), mm(21)), Point(mm(-1), mm(21)) })) };
    f.region.wall_loops.value = 1;
    f.add(square(0., 0., 20.));
    f.run();
    const auto loops = f.wall_loops();
    ASSERT_EQ(loops.size(), 1u);

    struct Piece
    {
        double y;
        double degree;
        ExtrusionRole role;
    };
    std::vector<Piece> right_edge;
    // The part of every path on the right edge (away from the corners).
    const Polygons right_band{ rectangle(19.7, 0.5, 19.9, 19.5) };
    for (const ExtrusionPath &p : loops.front()->paths)
        for (const Polyline &piece : intersection_pl(p.polyline, right_band))
            right_edge.push_back({ 0.5 * double(piece.first_point().y() + piece.last_point().y()), p.overhang_degree, p.role() });
    std::sort(right_edge.begin(), right_edge.end(), [](const Piece &a, const Piece &b) { return a.y < b.y; });
    ASSERT_GE(right_edge.size(), 3u);
    EXPECT_EQ(right_edge.front().degree, 0.);
    EXPECT_EQ(right_edge.back().role, ExtrusionRole::OverhangWall);
    bool graded = false;
    for (size_t i = 1; i < right_edge.size(); ++i) {
        EXPECT_GE(right_edge[i].degree, right_edge[i - 1].degree) << i;
        graded = graded || (right_edge[i].degree > 0. && right_edge[i].degree < 5.);
    }
    EXPECT_TRUE(graded);
}

TEST(OverhangWalls, ReversalOnOddLayersMakesLoopsClockwise)
{
    struct Case
    {
        const char *name;
        int layer;
        bool detect;
        double threshold;
        bool clockwise;
    };
    const Case cases[] = {
        { "odd, no detection", 3, false, 50., true },
        { "even, no detection", 2, false, 50., false },
        { "odd, zero threshold", 3, true, 0., true },
        { "odd, carried walls", 3, true, 50., false },
        { "first layer", 1, false, 50., false },
    };
    for (const Case &c : cases) {
        WallsFixture f;
        f.layer_id = c.layer;
        f.object.raft_layers.value = c.layer == 1 ? 1 : 0;
        f.region.overhang_reverse.value = true;
        f.region.detect_overhang_wall.value = c.detect;
        f.region.overhang_reverse_threshold.value = c.threshold;
        f.region.overhang_reverse_threshold.percent = true;
        f.has_lower = true;
        f.lower = { square(-1., -1., 22.) };
        f.add(square_with_hole(0., 0., 20., 6.));
        f.run();
        const auto loops = f.wall_loops();
        ASSERT_FALSE(loops.empty()) << c.name;
        for (const ExtrusionLoop *loop : loops)
            EXPECT_EQ(loop->polygon().is_clockwise(), c.clockwise) << c.name;
    }

    // Only inner walls turn when asked to leave the outer wall alone.
    WallsFixture f;
    f.layer_id = 3;
    f.region.overhang_reverse.value = true;
    f.region.overhang_reverse_internal_only.value = true;
    f.region.detect_overhang_wall.value = false;
    f.add(square(0., 0., 20.));
    f.run();
    for (const ExtrusionLoop *loop : f.wall_loops())
        EXPECT_EQ(loop->polygon().is_clockwise(), loop->role() != ExtrusionRole::OuterWall);
}

TEST(ExtraPerimeters, HelpersJoinOrderAndTouch)
{
    const Polylines pieces{ Polyline({ Point(0, 0), Point(mm(1), 0) }), Polyline({ Point(mm(1), 0), Point(mm(2), 0) }),
                            Polyline({ Point(mm(2), 0), Point(mm(3), 0) }) };
    const Polylines joined = reconnect_polylines(pieces, scale_(0.1));
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined.front().first_point(), Point(0, 0));
    EXPECT_EQ(joined.front().last_point(), Point(mm(3), 0));
    EXPECT_TRUE(reconnect_polylines({}, 1.).empty());

    auto path = [](Points pts) {
        ExtrusionPath p(ExtrusionRole::OverhangWall, 0.1, 0.4f, 0.4f);
        p.polyline = Polyline(std::move(pts));
        return p;
    };
    const ExtrusionPath a = path({ Point(0, 0), Point(mm(5), 0) });
    const ExtrusionPath b = path({ Point(0, mm(0.3)), Point(mm(5), mm(0.3)) });
    const ExtrusionPath far = path({ Point(0, mm(3)), Point(mm(5), mm(3)) });
    EXPECT_TRUE(paths_touch(a, b, scale_(0.6)));
    EXPECT_FALSE(paths_touch(a, far, scale_(0.6)));
    EXPECT_FALSE(paths_touch(a, path({ Point(0, 0) }), scale_(10.)));

    // The unanchored path leaning on the anchored one follows it; short ones go.
    const double spacing = scale_(0.4);
    const ExtrusionPaths sorted = sort_extra_perimeters({ a, b, path({ Point(mm(10), 0), Point(mm(10.5), 0) }) }, 1, spacing);
    ASSERT_EQ(sorted.size(), 1u);
    EXPECT_EQ(sorted.front().first_point(), Point(0, 0));
    EXPECT_EQ(sorted.front().last_point(), Point(0, mm(0.3)));
    EXPECT_TRUE(sort_extra_perimeters({}, 0, spacing).empty());
}

TEST(ExtraPerimeters, OverhangingInfillGetsAnchoredOverhangWalls)
{
    auto run = [](bool extra) {
        auto f = std::make_unique<WallsFixture>();
        f->region.extra_perimeters_on_overhangs.value = extra;
        f->region.wall_loops.value = 2;
        f->has_lower = true;
        // The right half of the square hangs over nothing.
        f->lower = { ExPolygon(rectangle(-1., -1., 10., 21.)) };
        f->add(square(0., 0., 20.));
        f->run();
        return f;
    };
    const auto plain = run(false);
    const auto extra = run(true);
    double plain_area = 0., extra_area = 0.;
    for (const ExPolygon &e : plain->fill_areas())
        plain_area += e.area();
    for (const ExPolygon &e : extra->fill_areas())
        extra_area += e.area();
    EXPECT_LT(extra_area, plain_area * 0.9);
    EXPECT_TRUE(IsValidRegions(extra->fill_areas()));

    // The extra paths come first in the surface's wall collection, all overhang walls.
    const auto others = extra->wall_others();
    ASSERT_FALSE(others.empty());
    const auto *walls = static_cast<const ExtrusionEntityCollection *>(extra->loops.entities.front());
    EXPECT_FALSE(walls->entities.front()->is_loop());
    for (const ExtrusionEntity *e : others)
        EXPECT_EQ(e->role(), ExtrusionRole::OverhangWall);
    EXPECT_EQ(extra->wall_loops().size(), plain->wall_loops().size());

    // Nothing on the first layer above the raft.
    auto first = std::make_unique<WallsFixture>();
    first->region.extra_perimeters_on_overhangs.value = true;
    first->layer_id = 0;
    first->has_lower = true;
    first->lower = { ExPolygon(rectangle(-1., -1., 10., 21.)) };
    first->add(square(0., 0., 20.));
    first->run();
    EXPECT_TRUE(first->wall_others().empty());
}

namespace {

ExtrusionPath straight(double x0, double x1, double y, ExtrusionRole role, double degree, float width = 0.45f)
{
    ExtrusionPath p(degree, 0, role, 0.1, width, 0.2f);
    p.polyline = Polyline({ Point(mm(x0), mm(y)), Point(mm(x1), mm(y)) });
    return p;
}

} // namespace

TEST(OverhangBands, VariableWidthDegreesFollowTheDistanceToTheLowerEdge)
{
    const ExPolygons lower{ ExPolygon(rectangle(-100., -100., 100., 0.)) };
    struct Case
    {
        double y;
        double degree;
        ExtrusionRole role;
    };
    const Case cases[] = {
        { -0.25, 0., ExtrusionRole::OuterWall }, { -0.13, 1., ExtrusionRole::OuterWall }, { -0.05, 2., ExtrusionRole::OuterWall },
        { 0.05, 3., ExtrusionRole::OuterWall },  { 0.13, 4., ExtrusionRole::OuterWall },  { 0.22, 5., ExtrusionRole::OuterWall },
        { 0.30, 5., ExtrusionRole::OverhangWall },
    };
    for (const Case &c : cases) {
        ExtrusionPaths out = split_by_overhang_bands({ straight(0., 5., c.y, ExtrusionRole::OuterWall, 0.) }, lower);
        ASSERT_EQ(out.size(), 1u) << c.y;
        EXPECT_EQ(out.front().overhang_degree, c.degree) << c.y;
        EXPECT_EQ(out.front().role(), c.role) << c.y;
        EXPECT_EQ(out.front().width, 0.45f);
    }
    // A path crossing the bands is cut where it crosses them, narrow widths first.
    ExtrusionPaths crossing;
    crossing.push_back(straight(0., 5., 0., ExtrusionRole::InnerWall, 0., 0.5f));
    crossing.back().polyline = Polyline({ Point(0, -mm(1)), Point(0, mm(1)) });
    crossing.push_back(straight(10., 15., -1., ExtrusionRole::InnerWall, 0., 0.4f));
    ExtrusionPaths out = split_by_overhang_bands(std::move(crossing), lower);
    ASSERT_GE(out.size(), 7u);
    EXPECT_EQ(out.front().width, 0.4f);
    double length = 0.;
    for (const ExtrusionPath &p : out)
        length += p.length();
    EXPECT_NEAR(length, scale_(7.), 10.);
}

TEST(OverhangBands, ShortRunsTakeTheMeanDegreeAroundThem)
{
    // A 0.5 mm run of degree 3 between long carried walls drops to 0.
    ExtrusionPaths paths{ straight(0., 10., 0., ExtrusionRole::OuterWall, 0.), straight(10., 10.5, 0., ExtrusionRole::OuterWall, 3.),
                          straight(10.5, 20., 0., ExtrusionRole::OuterWall, 0.) };
    smooth_overhang_degrees(paths);
    EXPECT_EQ(paths[1].overhang_degree, 0.);

    // A run of exactly 0.8 mm stays.
    ExtrusionPaths long_run{ straight(0., 10., 0., ExtrusionRole::OuterWall, 0.), straight(10., 10.8, 0., ExtrusionRole::OuterWall, 3.),
                             straight(10.8, 20., 0., ExtrusionRole::OuterWall, 0.) };
    smooth_overhang_degrees(long_run);
    EXPECT_EQ(long_run[1].overhang_degree, 3.);

    // An overhang path bounds the window and keeps its own degree:
    // (0.5 x 2 + 3 x 3) / 3.5 truncates to 2; through the overhang it would be 3.
    ExtrusionPaths bounded{ straight(0., 10., 0., ExtrusionRole::OuterWall, 4.), straight(10., 11., 0., ExtrusionRole::OverhangWall, 5.),
                            straight(11., 11.5, 0., ExtrusionRole::OuterWall, 2.), straight(11.5, 21.5, 0., ExtrusionRole::OuterWall, 3.) };
    smooth_overhang_degrees(bounded);
    EXPECT_EQ(bounded[2].overhang_degree, 2.);
    EXPECT_EQ(bounded[1].overhang_degree, 5.);
    EXPECT_EQ(bounded[0].overhang_degree, 4.);

    ExtrusionPaths single{ straight(0., 0.1, 0., ExtrusionRole::OuterWall, 3.) };
    smooth_overhang_degrees(single);
    EXPECT_EQ(single[0].overhang_degree, 3.);
}

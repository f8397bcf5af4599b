#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/utils/Parallel.hpp"
#include "support/Validate.hpp"
#include "WallsFixture.hpp"

using namespace Kerfa;
using namespace KerfaTest;

namespace {

BoundingBox box_of(const ExtrusionLoop *loop) { return get_extents(loop->polygon()); }

double expected_inset(const Flow &outer, const Flow &inner, int depth)
{
    // Outer wall centre at half its width; the first inner wall one mean
    // spacing further; every next one a full inner spacing.
    const double ew = double(coord_t(scale_(double(outer.width()))));
    const double es2 = double(coord_t((outer.spacing() + inner.spacing()) * 0.5f / float(SCALING_FACTOR)));
    const double ps = double(coord_t(scale_(double(inner.spacing()))));
    return ew / 2. + (depth >= 1 ? es2 : 0.) + (depth >= 2 ? double(depth - 1) * ps : 0.);
}

// All points of every wall loop lie inside the slice.
void expect_walls_inside(const WallsFixture &f, const ExPolygon &slice)
{
    for (const ExtrusionLoop *loop : f.wall_loops())
        for (const Point &p : loop->polygon().points)
            ASSERT_TRUE(slice.contains(p)) << p.x() << "," << p.y();
}

} // namespace

TEST(ClassicWalls, SquareGetsNestedLoopsInnermostFirstAtWallSpacing)
{
    WallsFixture f;
    f.region.infill_wall_overlap.value = 0.;
    f.region.top_bottom_infill_wall_overlap.value = 0.;
    const ExPolygon slice = square(0., 0., 20.);
    f.add(slice);
    f.run();

    ASSERT_EQ(f.loops.entities.size(), 1u);
    const auto walls = f.wall_loops();
    ASSERT_EQ(walls.size(), 3u);
    const int expected_depth[] = { 2, 1, 0 };
    for (size_t i = 0; i < walls.size(); ++i) {
        const ExtrusionLoop *loop = walls[i];
        EXPECT_EQ(loop->inset_idx, expected_depth[i]);
        EXPECT_EQ(loop->role(), expected_depth[i] == 0 ? ExtrusionRole::OuterWall : ExtrusionRole::InnerWall);
        EXPECT_TRUE(loop->polygon().is_counter_clockwise());
        EXPECT_EQ(loop->loop_role(), expected_depth[i] == 2 ? elrInnermostContour : elrDefault);
        // Miter joins keep the square corners: the box shows the inset exactly.
        const BoundingBox b = box_of(loop);
        EXPECT_NEAR(double(b.min.x()), expected_inset(wall_flow(), wall_flow(), expected_depth[i]), 5.);
        EXPECT_NEAR(double(mm(20.) - b.max.y()), expected_inset(wall_flow(), wall_flow(), expected_depth[i]), 5.);
        // One path per loop without overhang detection below (first layer above nothing).
        for (const ExtrusionPath &p : loop->paths)
            EXPECT_EQ(p.overhang_degree, 0.);
    }
    expect_walls_inside(f, slice);
    EXPECT_TRUE(f.gap_fill.empty());

    // The infill starts half a spacing inside the innermost wall.
    ASSERT_EQ(f.fill_surfaces.surfaces.size(), 1u);
    EXPECT_EQ(f.fill_surfaces.surfaces.front().surface_type, SurfaceType::Internal);
    const BoundingBox fill = get_extents(f.fill_areas());
    const double ps = double(coord_t(scale_(double(wall_flow().spacing()))));
    EXPECT_NEAR(double(fill.min.x()), expected_inset(wall_flow(), wall_flow(), 2) + double(coord_t(ps) / 2), 5.);
    EXPECT_TRUE(IsValidRegions(f.fill_areas()));
    EXPECT_TRUE(IsValidRegions(f.fill_no_overlap));
}

TEST(ClassicWalls, HoleWallsComeBeforeTheContourWallsAndAllRunCounterClockwise)
{
    WallsFixture f;
    const ExPolygon slice = square_with_hole(0., 0., 20., 8.);
    f.add(slice);
    f.run();

    const auto walls = f.wall_loops();
    ASSERT_EQ(walls.size(), 6u);
    // Hole walls from the one farthest from the hole to the hole's own wall,
    // then the contour walls innermost first.
    const int depth[] = { 2, 1, 0, 2, 1, 0 };
    const ExtrusionLoopRole role[] = { elrHole, elrHole, elrHole, elrInnermostContour, elrDefault, elrDefault };
    for (size_t i = 0; i < walls.size(); ++i) {
        EXPECT_EQ(walls[i]->inset_idx, depth[i]) << i;
        EXPECT_EQ(walls[i]->loop_role(), role[i]) << i;
        EXPECT_TRUE(walls[i]->polygon().is_counter_clockwise()) << i;
    }
    // The hole's own wall lies half a width outside the hole.
    const BoundingBox hole_wall = box_of(walls[2]);
    EXPECT_NEAR(double(hole_wall.min.x()), double(mm(6.)) - expected_inset(wall_flow(), wall_flow(), 0), 5.);
    expect_walls_inside(f, slice);
    EXPECT_TRUE(IsValidRegions(f.fill_areas()));
    for (const ExPolygon &area : f.fill_areas())
        EXPECT_EQ(area.holes.size(), 1u);
}

TEST(ClassicWalls, IslandsAndNecksNestUnderTheRightLoops)
{
    WallsFixture f;
    // A ring with an island in its hole: two surfaces, two wall collections.
    f.add(square_with_hole(0., 0., 30., 16.));
    f.add(square(12., 12., 6.));
    f.run();
    ASSERT_EQ(f.loops.entities.size(), 2u);
    EXPECT_EQ(f.wall_loops().size(), 9u);
    size_t collection_sizes = 0;
    for (const ExtrusionEntity *c : f.loops.entities)
        collection_sizes += static_cast<const ExtrusionEntityCollection *>(c)->entities.size();
    EXPECT_EQ(collection_sizes, 9u);

    // A dumbbell whose neck splits at the first inner wall: both halves' inner
    // walls nest under the one outer wall, which comes last.
    WallsFixture d;
    Polygon dumbbell({ Point(mm(0), mm(0)), Point(mm(10), mm(0)), Point(mm(10), mm(4.5)), Point(mm(14), mm(4.5)),
                       Point(mm(14), mm(0)), Point(mm(24), mm(0)), Point(mm(24), mm(10)), Point(mm(14), mm(10)),
                       Point(mm(14), mm(5.5)), Point(mm(10), mm(5.5)), Point(mm(10), mm(10)), Point(mm(0), mm(10)) });
    const ExPolygon slice(dumbbell);
    d.add(slice);
    d.run();
    const auto walls = d.wall_loops();
    ASSERT_EQ(walls.size(), 5u);
    EXPECT_EQ(walls.back()->inset_idx, 0);
    EXPECT_EQ(walls.back()->loop_role(), elrDefault);
    int inner = 0;
    for (size_t i = 0; i + 1 < walls.size(); ++i)
        inner += walls[i]->inset_idx > 0 ? 1 : 0;
    EXPECT_EQ(inner, 4);
    expect_walls_inside(d, slice);
    // The neck left between the split walls is gap fill, and only there.
    ASSERT_FALSE(d.gap_fill.empty());
    const ExPolygon neck(rectangle(9.5, 4.5, 14.5, 5.5));
    for (const ExtrusionEntity *e : d.gap_fill.entities) {
        EXPECT_EQ(e->role(), ExtrusionRole::GapInfill);
        Points pts;
        e->collect_points(pts);
        for (const Point &p : pts)
            EXPECT_TRUE(neck.contains(p)) << p.x() << "," << p.y();
    }
    EXPECT_TRUE(IsValidRegions(d.fill_areas()));
}

TEST(ClassicWalls, NarrowStripsWithoutThinWallDetection)
{
    struct Case
    {
        double width, length;
        size_t loops;
    };
    // Narrow enough and short: one narrow outer wall. Too long for the narrow
    // rule, or narrower than the narrow wall: nothing at all.
    const Case cases[] = { { 0.43, 5., 1 }, { 0.43, 30., 0 }, { 0.30, 5., 0 }, { 0.30, 30., 0 } };
    for (const Case &c : cases) {
        WallsFixture f;
        f.add(ExPolygon(rectangle(0., 0., c.length, c.width)));
        f.run();
        const auto walls = f.wall_loops();
        ASSERT_EQ(walls.size(), c.loops) << c.width << " x " << c.length;
        EXPECT_TRUE(f.wall_others().empty());
        EXPECT_TRUE(f.fill_surfaces.surfaces.empty()) << c.width << " x " << c.length;
        if (c.loops == 1) {
            const float narrow = float(double(coord_t(scale_(0.45)) - 0.11 * double(coord_t(scale_(double(wall_flow().spacing()))))) *
                                       SCALING_FACTOR);
            EXPECT_NEAR(walls.front()->paths.front().width, narrow, 1e-5);
            EXPECT_EQ(walls.front()->role(), ExtrusionRole::OuterWall);
        }
    }
}

TEST(ClassicWalls, ThinWallDetectionTurnsAStripIntoOneCentreLine)
{
    WallsFixture f;
    f.region.detect_thin_wall.value = true;
    const ExPolygon slice(rectangle(0., 0., 5., 0.3));
    f.add(slice);
    // The centre line may end a rounding step beyond the outline.
    const ExPolygons around = offset_ex(slice, 10.f);
    f.run();
    EXPECT_TRUE(f.wall_loops().empty());
    const auto others = f.wall_others();
    ASSERT_FALSE(others.empty());
    double length = 0.;
    for (const ExtrusionEntity *e : others) {
        EXPECT_EQ(e->role(), ExtrusionRole::OuterWall);
        length += e->length();
        Points pts;
        e->collect_points(pts);
        for (const Point &p : pts)
            EXPECT_TRUE(around.front().contains(p)) << p.x() << "," << p.y();
    }
    EXPECT_GT(length, scale_(4.));
    EXPECT_TRUE(f.fill_surfaces.surfaces.empty());
}

TEST(ClassicWalls, WallCountRules)
{
    struct Case
    {
        const char *name;
        int wall_loops;
        int layer_id;
        bool alternate;
        double density;
        bool one_wall_top;
        bool has_upper;
        bool one_wall_first;
        int raft_layers;
        size_t loops;
    };
    const Case cases[] = {
        { "plain", 3, 1, false, 15., false, true, false, 0, 3 },
        { "alternate odd", 3, 1, true, 15., false, true, false, 0, 4 },
        { "alternate even", 3, 2, true, 15., false, true, false, 0, 3 },
        { "alternate no infill", 3, 1, true, 0., false, true, false, 0, 3 },
        { "top layer one wall", 3, 5, false, 15., true, false, false, 0, 1 },
        { "first above raft", 3, 2, false, 15., false, true, true, 2, 1 },
        { "first layer rule elsewhere", 3, 3, false, 15., false, true, true, 2, 3 },
        { "no walls", 0, 1, false, 15., false, true, false, 0, 0 },
    };
    for (const Case &c : cases) {
        WallsFixture f;
        f.region.wall_loops.value = c.wall_loops;
        f.layer_id = c.layer_id;
        f.region.alternate_extra_wall.value = c.alternate;
        f.region.sparse_infill_density.value = c.density;
        f.region.only_one_wall_top.value = c.one_wall_top;
        f.has_upper = c.has_upper;
        f.region.only_one_wall_first_layer.value = c.one_wall_first;
        f.object.raft_layers.value = c.raft_layers;
        f.add(square(0., 0., 20.));
        f.run();
        EXPECT_EQ(f.wall_loops().size(), c.loops) << c.name;
        EXPECT_EQ(f.fill_surfaces.surfaces.size(), 1u) << c.name;
    }

    // Without walls the whole simplified surface is infill.
    WallsFixture f;
    f.region.wall_loops.value = 0;
    f.add(square(0., 0., 20.));
    f.run();
    ASSERT_EQ(f.fill_surfaces.surfaces.size(), 1u);
    EXPECT_NEAR(f.fill_surfaces.surfaces.front().expolygon.area(), square(0., 0., 20.).area(), 1e-6 * square(0., 0., 20.).area());
}

TEST(ClassicWalls, WallOrderOptions)
{
    // Outer wall first reverses the traversal order.
    WallsFixture f;
    f.region.wall_sequence.value = wsOuterInner;
    f.add(square(0., 0., 20.));
    f.run();
    std::vector<int> order;
    for (const ExtrusionLoop *l : f.wall_loops())
        order.push_back(l->inset_idx);
    EXPECT_EQ(order, (std::vector<int>{ 0, 1, 2 }));

    // Inner-outer-inner with five walls: innermost to second inner wall, then
    // the outer wall, then the first inner wall.
    WallsFixture g;
    g.region.wall_sequence.value = wsInnerOuterInner;
    g.region.wall_loops.value = 5;
    g.add(square(0., 0., 20.));
    g.run();
    order.clear();
    for (const ExtrusionLoop *l : g.wall_loops())
        order.push_back(l->inset_idx);
    EXPECT_EQ(order, (std::vector<int>{ 4, 3, 2, 0, 1 }));

    // With two walls it only reverses.
    WallsFixture h;
    h.region.wall_sequence.value = wsInnerOuterInner;
    h.region.wall_loops.value = 2;
    h.add(square(0., 0., 20.));
    h.run();
    order.clear();
    for (const ExtrusionLoop *l : h.wall_loops())
        order.push_back(l->inset_idx);
    EXPECT_EQ(order, (std::vector<int>{ 0, 1 }));

    // A fixed clockwise direction turns every loop round.
    WallsFixture cw;
    cw.region.wall_direction.value = wdClockwise;
    cw.add(square_with_hole(0., 0., 20., 8.));
    cw.run();
    for (const ExtrusionLoop *l : cw.wall_loops())
        EXPECT_TRUE(l->polygon().is_clockwise());
}

TEST(ClassicWalls, DegenerateInputGivesFewerPathsNeverAnException)
{
    std::vector<ExPolygon> inputs;
    inputs.push_back(ExPolygon());
    inputs.push_back(square(0., 0., 0.001));
    inputs.push_back(ExPolygon(Polygon({ Point(0, 0), Point(mm(5), 0) })));
    inputs.push_back(ExPolygon(Polygon({ Point(0, 0), Point(mm(5), 0), Point(mm(10), 0) })));
    // A bow tie: a self-crossing outline.
    inputs.push_back(ExPolygon(Polygon({ Point(0, 0), Point(mm(10), mm(10)), Point(mm(10), 0), Point(0, mm(10)) })));
    for (bool thin : { false, true }) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            WallsFixture f;
            f.region.detect_thin_wall.value = thin;
            f.has_lower = true;
            f.lower = { square(0., 0., 5.) };
            f.add(inputs[i]);
            EXPECT_NO_THROW(f.run()) << i;
            EXPECT_TRUE(IsValidRegions(f.fill_areas())) << i;
        }
    }
    WallsFixture empty;
    EXPECT_NO_THROW(empty.run());
    EXPECT_TRUE(empty.loops.empty());
    EXPECT_TRUE(empty.fill_surfaces.surfaces.empty());
}

namespace {

// A plain text form of everything a layer produced, for comparisons.
std::string dump(const WallsFixture &f)
{
    std::string out;
    Polylines lines;
    f.loops.collect_polylines(lines);
    f.gap_fill.collect_polylines(lines);
    for (const Polyline &p : lines) {
        for (const Point &q : p.points)
            out += std::to_string(q.x()) + "," + std::to_string(q.y()) + " ";
        out += "|";
    }
    for (const ExPolygon &e : f.fill_areas())
        for (const Point &q : e.contour.points)
            out += std::to_string(q.x()) + "," + std::to_string(q.y()) + " ";
    return out;
}

} // namespace

TEST(ClassicWalls, SameWallsOnOneAndManyThreads)
{
    constexpr int layers = 24;
    auto make = [](int layer) {
        auto f = std::make_unique<WallsFixture>();
        f->layer_id = layer;
        f->region.detect_thin_wall.value = layer % 2 == 0;
        f->region.overhang_reverse.value = true;
        // Holes and islands of a size that changes with the layer, over a
        // smaller lower layer so that overhangs appear.
        f->add(square_with_hole(0., 0., 20. + 0.1 * layer, 5. + 0.2 * layer));
        f->add(ExPolygon(rectangle(30., 0., 30.4 + 0.01 * layer, 8.)));
        f->has_lower = layer > 0;
        f->lower = { square(1., 1., 18.) };
        return f;
    };
    std::vector<std::string> serial(layers), parallel(layers);
    for (int i = 0; i < layers; ++i) {
        auto f = make(i);
        f->run();
        serial[size_t(i)] = dump(*f);
    }
    parallel_for(0, layers, [&](int i) {
        auto f = make(i);
        f->run();
        parallel[size_t(i)] = dump(*f);
    });
    for (int i = 0; i < layers; ++i)
        EXPECT_EQ(serial[size_t(i)], parallel[size_t(i)]) << "layer " << i;
}

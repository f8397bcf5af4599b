// The variable-width entry of the wall generator on whole layer regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/utils/Parallel.hpp"
#include "WallsFixture.hpp"

using namespace Kerfa;
using namespace KerfaTest;

namespace {

void run_arachne(WallsFixture &f)
{
    f.loops.clear();
    f.gap_fill.clear();
    f.fill_surfaces.surfaces.clear();
    f.fill_no_overlap.clear();
    f.generator()->process_arachne();
}

// The loops of one island from outermost to innermost by area.
double loop_area(const ExtrusionLoop *loop) { return std::abs(loop->polygon().area()); }

double area(const ExPolygons &areas)
{
    double a = 0.;
    for (const ExPolygon &e : areas)
        a += e.area();
    return a;
}

ExPolygon ring_slice() { return square_with_hole(0., 0., 20., 8.); }

} // namespace

TEST(ArachneWalls, SquareGetsItsLoopsInsideTheOutlineAndTheInfillInside)
{
    WallsFixture f;
    const ExPolygon slice = square(0., 0., 20.);
    f.add(slice);
    run_arachne(f);

    ASSERT_EQ(f.loops.entities.size(), 1u) << "one entity per island";
    const auto walls = f.wall_loops();
    ASSERT_EQ(walls.size(), 3u);
    EXPECT_TRUE(f.wall_others().empty());
    EXPECT_TRUE(f.gap_fill.empty()) << "variable-width walls leave no gap fill";
    size_t outer = 0;
    for (const ExtrusionLoop *loop : walls) {
        outer += loop->role() == ExtrusionRole::OuterWall;
        EXPECT_TRUE(loop->polygon().is_counter_clockwise());
        for (const Point &p : loop->polygon().points)
            ASSERT_TRUE(slice.contains(p)) << p.x() << "," << p.y();
    }
    EXPECT_EQ(outer, 1u);
    // The outer wall is the largest loop, its centre half a wall in.
    const ExtrusionLoop *outermost = *std::max_element(walls.begin(), walls.end(),
                                                       [](auto *a, auto *b) { return loop_area(a) < loop_area(b); });
    EXPECT_EQ(outermost->role(), ExtrusionRole::OuterWall);
    EXPECT_NEAR(double(get_extents(outermost->polygon()).min.x()) * SCALING_FACTOR, 0.45 / 2, 0.05);

    // The infill area lies inside the innermost wall, and no-overlap inside it.
    ASSERT_FALSE(f.fill_surfaces.surfaces.empty());
    const ExtrusionLoop *innermost = *std::min_element(walls.begin(), walls.end(),
                                                       [](auto *a, auto *b) { return loop_area(a) < loop_area(b); });
    const BoundingBox inner_box = get_extents(innermost->polygon());
    for (const Surface &s : f.fill_surfaces.surfaces) {
        EXPECT_EQ(s.surface_type, SurfaceType::Internal);
        const BoundingBox b = get_extents(s.expolygon);
        EXPECT_GT(b.min.x(), inner_box.min.x());
        EXPECT_LT(b.max.x(), inner_box.max.x());
    }
    ASSERT_FALSE(f.fill_no_overlap.empty());
    EXPECT_LE(area(f.fill_no_overlap), area(f.fill_areas()) + 1.);
}

TEST(ArachneWalls, ClassicAndVariableWidthAgreeOnLoopCounts)
{
    struct Case
    {
        const char *name;
        ExPolygons slices;
        int wall_loops;
        size_t loops;
    };
    const std::vector<Case> cases{
        { "square, 1 wall", { square(0., 0., 20.) }, 1, 1 },
        { "square, 3 walls", { square(0., 0., 20.) }, 3, 3 },
        { "ring, 2 walls", { ring_slice() }, 2, 4 },
        { "two squares, 2 walls", { square(0., 0., 8.), square(20., 0., 8.) }, 2, 4 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WallsFixture classic, variable;
        for (WallsFixture *f : { &classic, &variable }) {
            f->region.wall_loops.value = c.wall_loops;
            f->region.gap_infill_speed.value = 0.;
            for (const ExPolygon &s : c.slices)
                f->add(s);
        }
        classic.run();
        run_arachne(variable);
        EXPECT_EQ(classic.wall_loops().size(), c.loops);
        EXPECT_EQ(variable.wall_loops().size(), c.loops);
        EXPECT_EQ(variable.loops.entities.size(), c.slices.size());
        // One outer wall per contour and per hole, in both.
        auto outer_walls = [](const WallsFixture &f) {
            const auto loops = f.wall_loops();
            return std::count_if(loops.begin(), loops.end(),
                                 [](const ExtrusionLoop *l) { return l->role() == ExtrusionRole::OuterWall; });
        };
        EXPECT_EQ(outer_walls(variable), outer_walls(classic));
        // Both leave about the same area for infill.
        EXPECT_NEAR(area(variable.fill_areas()), area(classic.fill_areas()), 0.1 * area(classic.fill_areas()) + 1.);
    }
}

TEST(ArachneWalls, WallSequenceDecidesWhichLoopComesFirst)
{
    struct Case
    {
        WallSequence sequence;
        int layer_id;
        std::vector<size_t> order; // loop ranks by area, 0 the outermost
    };
    const std::vector<Case> cases{
        { wsInnerOuter, 1, { 2, 1, 0 } },
        { wsOuterInner, 1, { 0, 1, 2 } },
        { wsInnerOuterInner, 1, { 2, 0, 1 } },
        { wsInnerOuterInner, 0, { 2, 1, 0 } }, // the first layer: inner walls first, no rearrangement
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.sequence)) + " layer " + std::to_string(c.layer_id));
        WallsFixture f;
        f.region.wall_sequence.value = c.sequence;
        f.layer_id = c.layer_id;
        f.add(square(0., 0., 20.));
        run_arachne(f);
        const auto walls = f.wall_loops();
        ASSERT_EQ(walls.size(), 3u);
        std::vector<double> areas;
        for (const ExtrusionLoop *l : walls)
            areas.push_back(loop_area(l));
        std::vector<double> sorted = areas;
        std::sort(sorted.rbegin(), sorted.rend());
        std::vector<size_t> ranks;
        for (double a : areas)
            ranks.push_back(size_t(std::find(sorted.begin(), sorted.end(), a) - sorted.begin()));
        EXPECT_EQ(ranks, c.order);
    }
}

TEST(ArachneWalls, WallCountFollowsTheLayerSettings)
{
    struct Case
    {
        const char *name;
        int wall_loops;
        bool first_layer_one_wall;
        bool top_one_wall;
        bool has_upper;
        bool alternate;
        int layer_id;
        double density;
        size_t loops;
    };
    const std::vector<Case> cases{
        { "no walls", 0, false, false, true, false, 1, 15., 0 },
        { "first layer, one wall", 3, true, false, true, true, 0, 15., 1 },
        { "topmost layer, one wall", 3, false, true, false, false, 5, 15., 1 },
        { "covered middle layer, full count", 3, false, true, true, false, 5, 15., 3 },
        { "alternate extra wall on an odd layer", 2, false, false, true, true, 3, 15., 3 },
        { "alternate extra wall on an even layer", 2, false, false, true, true, 4, 15., 2 },
        { "alternate extra wall, density below 1%", 2, false, false, true, true, 3, 0.5, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WallsFixture f;
        f.region.wall_loops.value = c.wall_loops;
        f.region.only_one_wall_first_layer.value = c.first_layer_one_wall;
        f.region.only_one_wall_top.value = c.top_one_wall;
        f.region.alternate_extra_wall.value = c.alternate;
        f.region.sparse_infill_density.value = c.density;
        f.has_upper = c.has_upper;
        f.layer_id = c.layer_id;
        const ExPolygon slice = square(0., 0., 20.);
        f.add(slice);
        f.upper = { square(-1., -1., 22.) }; // covers the whole island
        run_arachne(f);
        EXPECT_EQ(f.wall_loops().size(), c.loops);
        if (c.loops == 0) {
            // Everything is left for infill.
            EXPECT_NEAR(area(f.fill_no_overlap), slice.area(), 0.02 * slice.area());
        }
    }
}

// Only one wall over top surfaces, where nothing or next to nothing is
// exposed: a covered island gets exactly the walls of a plain full count, and
// a sliver of top too narrow to keep still has all inner walls.
TEST(ArachneWalls, OneWallOverTopsThatAreCoveredOrTooNarrow)
{
    auto walls_of = [](bool one_wall_top, const ExPolygons &upper) {
        auto f = std::make_unique<WallsFixture>();
        f->region.only_one_wall_top.value = one_wall_top;
        f->add(square(0., 0., 20.));
        f->upper = upper;
        run_arachne(*f);
        return f;
    };
    auto polylines = [](const WallsFixture &f) {
        Polylines lines;
        f.loops.collect_polylines(lines);
        return lines;
    };
    const ExPolygons covering{ square(-1., -1., 22.) };
    const auto plain = walls_of(false, covering), covered = walls_of(true, covering);
    const Polylines a = polylines(*plain), b = polylines(*covered);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].points, b[i].points) << i;
    EXPECT_NEAR(area(covered->fill_areas()), area(plain->fill_areas()), 1.);

    // A 0.3 mm gap across the upper layer.
    const auto sliver = walls_of(true, { ExPolygon(rectangle(0., 0., 20., 9.85)), ExPolygon(rectangle(0., 10.15, 20., 20.)) });
    const auto loops = sliver->wall_loops();
    EXPECT_EQ(loops.size(), 3u);
    EXPECT_EQ(std::count_if(loops.begin(), loops.end(),
                            [](const ExtrusionLoop *l) { return l->role() == ExtrusionRole::OuterWall; }),
              1);
}

TEST(ArachneWalls, OneWallOverAnExposedTopKeepsInnerWallsUnderTheCoveredPart)
{
    WallsFixture f;
    f.region.only_one_wall_top.value = true;
    f.region.wall_loops.value = 3;
    f.add(square(0., 0., 20.));
    f.upper = { square(0., 0., 10.) }; // the layer above covers one corner
    run_arachne(f);

    const auto walls = f.wall_loops();
    size_t outer = 0;
    for (const ExtrusionLoop *l : walls)
        outer += l->role() == ExtrusionRole::OuterWall;
    EXPECT_EQ(outer, 1u) << "one outer wall around the whole island";
    // The inner walls stay near the covered corner.
    size_t inner_paths = 0;
    for (const ExtrusionEntity *c : f.loops.entities)
        for (const ExtrusionEntity *e : static_cast<const ExtrusionEntityCollection *>(c)->entities)
            if (e->role() == ExtrusionRole::InnerWall) {
                ++inner_paths;
                const BoundingBox b = get_extents(e->as_polyline().points);
                EXPECT_LT(double(b.max.x()) * SCALING_FACTOR, 12.);
                EXPECT_LT(double(b.max.y()) * SCALING_FACTOR, 12.);
            }
    EXPECT_GT(inner_paths, 0u);
    // The exposed part goes to the infill.
    EXPECT_GT(area(f.fill_areas()), 0.5 * 19. * 19. / (SCALING_FACTOR * SCALING_FACTOR));
}

// Walls of varied layers, with holes, thin parts and overhangs, once on one
// thread and once in parallel: the same walls and infill areas.
TEST(ArachneWalls, SameWallsOnOneAndManyThreads)
{
    constexpr int layers = 16;
    auto make = [](int layer) {
        auto f = std::make_unique<WallsFixture>();
        f->layer_id = layer;
        f->region.wall_sequence.value = layer % 3 == 0 ? wsInnerOuterInner : wsInnerOuter;
        f->region.wall_direction.value = layer % 2 == 0 ? wdCounterClockwise : wdAuto;
        f->add(square_with_hole(0., 0., 20. + 0.1 * layer, 5. + 0.2 * layer));
        f->add(ExPolygon(rectangle(30., 0., 30.3 + 0.05 * layer, 8.)));
        f->has_lower = layer > 0;
        f->lower = { square(1., 1., 18.) };
        return f;
    };
    auto dump = [](const WallsFixture &f) {
        std::string out;
        Polylines lines;
        f.loops.collect_polylines(lines);
        for (const Polyline &p : lines) {
            for (const Point &q : p.points)
                out += std::to_string(q.x()) + "," + std::to_string(q.y()) + " ";
            out += "|";
        }
        for (const ExPolygon &e : f.fill_areas())
            for (const Point &q : e.contour.points)
                out += std::to_string(q.x()) + "," + std::to_string(q.y()) + " ";
        return out;
    };
    std::vector<std::string> serial(layers), again(layers), parallel(layers);
    for (int i = 0; i < layers; ++i) {
        for (std::vector<std::string> *run : { &serial, &again }) {
            auto f = make(i);
            run_arachne(*f);
            (*run)[size_t(i)] = dump(*f);
        }
    }
    parallel_for(0, layers, [&](int i) {
        auto f = make(i);
        run_arachne(*f);
        parallel[size_t(i)] = dump(*f);
    });
    for (int i = 0; i < layers; ++i) {
        EXPECT_FALSE(serial[size_t(i)].empty());
        EXPECT_EQ(serial[size_t(i)], again[size_t(i)]) << "layer " << i;
        EXPECT_EQ(serial[size_t(i)], parallel[size_t(i)]) << "layer " << i;
    }
}

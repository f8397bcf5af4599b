// Support areas drawn as anchored walls: where each wall starts, which rings
// its anchor may use, the second wall of large islands and its order.

#include "SupportFixture.hpp"

#include "core/fill/FillBase.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/support/SupportCommon.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

const Flow wall_flow(0.4f, 0.2f, Flow::rounded_rectangle_extrusion_spacing(0.4f, 0.2f), 0.4f, false);

struct Walls
{
    ExtrusionEntitiesPtr entities;
    ~Walls()
    {
        for (ExtrusionEntity *e : entities)
            delete e;
    }
};

SupportParameters params(double threshold_mm2)
{
    SupportFixture    f;
    SupportParameters p(*f.object);
    p.double_wall_area_threshold = threshold_mm2 / (SCALING_FACTOR * SCALING_FACTOR);
    return p;
}

std::vector<const ExtrusionPath *> paths_in(const ExtrusionEntitiesPtr &entities)
{
    std::vector<const ExtrusionPath *> out;
    for (const ExtrusionEntity *e : entities)
        if (auto *p = dynamic_cast<const ExtrusionPath *>(e))
            out.push_back(p);
    return out;
}

double distance_to(const Polygons &rings, const Point &p)
{
    double best = 1e30;
    for (const Polygon &ring : rings)
        for (const Line &l : ring.lines())
            best = std::min(best, l.distance_to(p));
    return best * SCALING_FACTOR;
}

} // namespace

TEST(SupportTreeWalls, EveryRingGetsOneWallStartingOnItsAnchor)
{
    // A ring: contour and hole each get a wall; the centre lines lie half a
    // line inside the area.
    const ExPolygon ring_area = [] {
        ExPolygon e = square_mm(0, 0, 20);
        Polygon   hole = square_mm(6, 6, 8).contour;
        hole.make_clockwise();
        e.holes.push_back(hole);
        return e;
    }();
    Walls walls;
    tree_supports_generate_paths(walls.entities, to_polygons(ring_area), wall_flow, params(0.));
    const auto paths = paths_in(walls.entities);
    ASSERT_EQ(paths.size(), 2u);
    const Polygons centre = to_polygons(offset_ex(ring_area, -0.5f * float(scale_(0.4))));
    const Polygons contour_line{ centre.front() };
    Polygons       hole_line(centre.begin() + 1, centre.end());
    for (size_t k = 0; k < 2; ++k) {
        const ExtrusionPath &path = *paths[k];
        EXPECT_FALSE(path.can_reverse()) << "the anchor must stay at the start";
        EXPECT_EQ(path.role(), ExtrusionRole::Support);
        // Starts inside the area, one line further in than its wall.
        const Polygons &own = k == 0 ? contour_line : hole_line;
        EXPECT_NEAR(distance_to(own, path.first_point()), 0.4, 0.05);
        EXPECT_TRUE(contains(to_polygons(ring_area), path.first_point()));
        // Ends on its own wall, and the anchor runs along its own ring only.
        EXPECT_LT(distance_to(own, path.last_point()), 0.01);
        const Polygons &other = k == 0 ? hole_line : contour_line;
        for (const Point &p : path.polyline.points)
            EXPECT_GT(distance_to(other, p), 0.3);
    }
}

TEST(SupportTreeWalls, LargeIslandsGetAnInnerWallPrintedFirst)
{
    Walls walls;
    tree_supports_generate_paths(walls.entities, to_polygons(square_mm(0, 0, 10)), wall_flow, params(50.));
    ASSERT_EQ(walls.entities.size(), 1u);
    const auto *collection = dynamic_cast<const ExtrusionEntityCollection *>(walls.entities.front());
    ASSERT_NE(collection, nullptr);
    EXPECT_TRUE(collection->no_sort);
    const auto paths = paths_in(collection->entities);
    ASSERT_EQ(paths.size(), 2u);
    const Polygons outer = to_polygons(offset_ex(square_mm(0, 0, 10), -0.5f * float(scale_(0.4))));
    // Inner wall first, then the outer wall along the island's centre line.
    for (const Point &p : paths[0]->polyline.points)
        EXPECT_GT(distance_to(outer, p), 0.35) << "the inner wall lies a line further in";
    for (const Point &p : paths[1]->polyline.points)
        EXPECT_LT(distance_to(outer, p), 0.01);
    for (const ExtrusionPath *p : paths)
        EXPECT_FALSE(p->can_reverse());

    // Larger than the threshold but too thin for an inner wall: a collection
    // all the same, holding the island's own anchored wall.
    Walls thin;
    tree_supports_generate_paths(thin.entities, to_polygons(square_mm(0, 0, 30, 1)), wall_flow, params(1.));
    ASSERT_EQ(thin.entities.size(), 1u);
    const auto *thin_collection = dynamic_cast<const ExtrusionEntityCollection *>(thin.entities.front());
    ASSERT_NE(thin_collection, nullptr);
    EXPECT_EQ(paths_in(thin_collection->entities).size(), 1u);

    // Under the threshold: a single wall, no collection.
    Walls small;
    tree_supports_generate_paths(small.entities, to_polygons(square_mm(0, 0, 10)), wall_flow, params(500.));
    ASSERT_EQ(paths_in(small.entities).size(), 1u);
}

TEST(SupportTreeWalls, NoRoomForAnAnchorGivesThePlainWall)
{
    // 0.9 mm: the centre line is 0.5 mm wide and nothing lies a line further in.
    Walls walls;
    tree_supports_generate_paths(walls.entities, to_polygons(square_mm(0, 0, 0.9)), wall_flow, params(0.));
    const auto paths = paths_in(walls.entities);
    ASSERT_EQ(paths.size(), 1u);
    const Polygons centre = to_polygons(offset_ex(square_mm(0, 0, 0.9), -0.5f * float(scale_(0.4))));
    for (const Point &p : paths.front()->polyline.points)
        EXPECT_LT(distance_to(centre, p), 0.01);
}

TEST(SupportTreeWalls, SheathAtZeroDensityDrawsWalls)
{
    std::unique_ptr<Fill> filler(Fill::new_from_type(ipRectilinear));
    filler->spacing = wall_flow.spacing();
    ExtrusionEntitiesPtr out;
    fill_expolygons_with_sheath_generate_paths(out, to_polygons(square_mm(0, 0, 10)), filler.get(), 0.f,
                                               ExtrusionRole::Support, wall_flow, params(0.), true, false);
    const auto paths = paths_in(out);
    EXPECT_EQ(paths.size(), 1u);
    for (ExtrusionEntity *e : out)
        delete e;
}

// Crossing toolpaths of different objects, or of an object and the purge tower.

#include "ExportFixture.hpp"

#include "core/gcode/ConflictChecker.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

std::vector<PrintObject *> objects_of(ExportPrint &p) { return {p.print.m_objects.begin(), p.print.m_objects.end()}; }

// Every extrusion of the object's first `layers` layers is dropped.
void clear_lower_layers(PrintObject &object, size_t layers)
{
    for (size_t i = 0; i < layers; ++i)
        for (LayerRegion *region : object.layers()[i]->regions()) {
            region->perimeters.clear();
            region->fills.clear();
        }
}

} // namespace

TEST(ConflictChecker, OverlappingObjectsConflictAtTheLowestSharedHeight)
{
    // Second object 5 mm to the right of the first: the 10 mm wall squares cross.
    ExportPrint p(gcfMarlinFirmware, "first", 1, 6);
    p.add_object("second", 1, 6, 1, 5.);
    auto result = ConflictChecker::find_inter_of_lines_in_diff_objs(objects_of(p), nullptr);
    ASSERT_TRUE(result.has_value());
    EXPECT_DOUBLE_EQ(result->_height, 0.);
    EXPECT_EQ(result->layer, -1);
    // Lines are tested in band order: the later object's line finds the earlier one.
    EXPECT_EQ(result->_objName1, "second");
    EXPECT_EQ(result->_objName2, "first");
    EXPECT_EQ(result->_obj1, p.print.m_objects[1]);
    EXPECT_EQ(result->_obj2, p.print.m_objects[0]);

    // Paths cross only from the fourth layer (bottom 0.6 mm) on: that height is
    // reported on any number of threads, though higher bands conflict too.
    clear_lower_layers(*p.print.m_objects[1], 3);
    for (int threads : {1, 8}) {
        std::optional<ConflictResult> r;
        run_with_threads(threads, [&] { r = ConflictChecker::find_inter_of_lines_in_diff_objs(objects_of(p), nullptr); });
        ASSERT_TRUE(r.has_value()) << threads;
        EXPECT_NEAR(r->_height, 0.6, 1e-6) << threads;
    }
}

TEST(ConflictChecker, SeparatedTouchingOrSingleObjectsGiveNone)
{
    struct Case
    {
        const char *name;
        double second_x; // mm; < 0: no second object
    };
    const Case cases[] = {
        {"single object", -1.},
        {"apart", 30.},
        {"walls meeting end to end", 10.}, // the square walls share the x = 10 side
    };
    for (const Case &c : cases) {
        ExportPrint p(gcfMarlinFirmware, "first", 1, 3);
        if (c.second_x >= 0.)
            p.add_object("second", 1, 3, 1, c.second_x);
        // The infill line of the first object does not reach x = 10.
        EXPECT_FALSE(ConflictChecker::find_inter_of_lines_in_diff_objs(objects_of(p), nullptr).has_value()) << c.name;
    }
    EXPECT_FALSE(ConflictChecker::find_inter_of_lines_in_diff_objs({}, nullptr).has_value());
}

TEST(ConflictChecker, TowerStandingInAnObjectIsNamed)
{
    ExportPrint p(gcfMarlinFirmware, "part", 1, 3);
    FakeWipeTower tower;
    tower.pos = Vec2f(5.f, 5.f);
    tower.width = 20.f;
    tower.depth = 20.f;
    tower.height = 0.6f;
    tower.layer_height = 0.2f;
    auto result = ConflictChecker::find_inter_of_lines_in_diff_objs(objects_of(p), &tower);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->_objName1, "WipeTower");
    EXPECT_EQ(result->_objName2, "part");
    EXPECT_EQ(result->_obj1, nullptr);
    EXPECT_EQ(result->_obj2, p.print.m_objects[0]);
    EXPECT_DOUBLE_EQ(result->_height, 0.);

    // Far away: nothing. A tower without a usable layer height still ends.
    tower.pos = Vec2f(50.f, 50.f);
    EXPECT_FALSE(ConflictChecker::find_inter_of_lines_in_diff_objs(objects_of(p), &tower).has_value());
    tower.layer_height = 0.f;
    EXPECT_EQ(getFakeExtrusionPathsFromWipeTower(tower).size(), 1u);
    tower.pos = Vec2f(5.f, 5.f);
    EXPECT_TRUE(ConflictChecker::find_inter_of_lines_in_diff_objs(objects_of(p), &tower).has_value());
}

TEST(ConflictChecker, TowerLayersAndBrim)
{
    FakeWipeTower tower;
    tower.pos = Vec2f(1.f, 2.f);
    tower.width = 10.f;
    tower.depth = 5.f;
    tower.height = 1.f;
    tower.layer_height = 0.25f;
    tower.brim_width = 2.f;
    const std::vector<ExtrusionPaths> layers = getFakeExtrusionPathsFromWipeTower(tower);
    ASSERT_EQ(layers.size(), 4u);
    ASSERT_EQ(layers[0].size(), 2u); // the brim on the first layer only
    EXPECT_EQ(layers[1].size(), 1u);
    EXPECT_EQ(layers[0][1].role(), ExtrusionRole::Brim);
    EXPECT_EQ(layers[0][0].polyline.points,
              (Points{export_pt(1, 2), export_pt(11, 2), export_pt(11, 7), export_pt(1, 7), export_pt(1, 2)}));
    EXPECT_EQ(layers[0][1].polyline.points.front(), export_pt(-1, 0));
    tower.height = 0.f;
    EXPECT_TRUE(getFakeExtrusionPathsFromWipeTower(tower).empty());
}

TEST(ConflictChecker, LineTestThresholds)
{
    auto line = [](double ax, double ay, double bx, double by, const void *id, ExtrusionRole role) {
        return LineWithID{Line(export_pt(ax, ay), export_pt(bx, by)), id, role};
    };
    int a = 0, b = 0;
    const auto wall = ExtrusionRole::OuterWall, support = ExtrusionRole::Support;
    struct Case
    {
        const char *name;
        LineWithID l1, l2;
        bool conflict;
    };
    const Case cases[] = {
        {"walls crossing mid-way", line(0, -5, 0, 5, &a, wall), line(-5, 0, 5, 0, &b, wall), true},
        {"same owner", line(0, -5, 0, 5, &a, wall), line(-5, 0, 5, 0, &a, wall), false},
        {"meeting at an end point", line(0, 0, 0, 5, &a, wall), line(-5, 0, 5, 0, &b, wall), false},
        {"parallel on each other", line(0, 0, 5, 0, &a, wall), line(1, 0, 6, 0, &b, wall), false},
        {"support over support", line(0, -5, 0, 5, &a, support), line(-5, 0, 5, 0, &b, support), false},
        {"support over a wall", line(0, -5, 0, 5, &a, support), line(-5, 0, 5, 0, &b, wall), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConflictChecker::line_intersect(c.l1, c.l2).has_value(), c.conflict) << c.name;
}

TEST(ConflictChecker, GridWalkVisitsEveryCellToTheEnd)
{
    using Cells = std::vector<std::pair<int64_t, int64_t>>;
    const int64_t cell = 10;
    struct Case
    {
        Point a, b;
    };
    const Case cases[] = {{Point(1, 1), Point(5, 5)},     {Point(1, 1), Point(45, 3)},   {Point(3, 3), Point(47, 38)},
                          {Point(47, 38), Point(3, 3)},   {Point(-25, -5), Point(25, 15)}, {Point(5, 42), Point(5, 2)}};
    for (const Case &c : cases) {
        const Cells cells = RasterizationImpl::line_rasterization(Line(c.a, c.b), cell, cell);
        ASSERT_FALSE(cells.empty());
        const std::pair<int64_t, int64_t> first(c.a.x() / cell, c.a.y() / cell), last(c.b.x() / cell, c.b.y() / cell);
        EXPECT_EQ(cells.front(), first);
        EXPECT_EQ(cells.back(), last);
        EXPECT_EQ(cells.size(), size_t(1 + std::abs(last.first - first.first) + std::abs(last.second - first.second)));
        for (size_t i = 1; i < cells.size(); ++i) // 4-connected
            EXPECT_EQ(std::abs(cells[i].first - cells[i - 1].first) + std::abs(cells[i].second - cells[i - 1].second), 1);
    }
}

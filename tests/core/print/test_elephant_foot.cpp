#include "PrintFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/index/EdgeGrid.hpp"
#include "core/print/ElephantFootCompensation.hpp"
#include "core/print/PrintObject.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

double mm2(double scaled_area) { return scaled_area * SCALING_FACTOR * SCALING_FACTOR; }

double width_mm(const ExPolygons &e) { return unscale(double(get_extents(e).size().x())); }
double height_mm(const ExPolygons &e) { return unscale(double(get_extents(e).size().y())); }

// Two 10 mm squares joined by a neck `neck` mm wide and 6 mm long.
ExPolygon dumbbell(double neck)
{
    const ExPolygons u = union_ex(ExPolygons { square_mm(0, 0, 10), square_mm(16, 0, 10), square_mm(9, 5 - neck / 2, 8, neck) });
    return u.front();
}

} // namespace

TEST(ElephantFoot, WideSquareMovesInByTheFullAmount)
{
    const ExPolygon square = square_mm(0, 0, 10);
    const ExPolygon out = elephant_foot_compensation(square, 0.8, 0.2);
    EXPECT_NEAR(width_mm({ out }), 9.6, 1e-3);
    EXPECT_NEAR(mm2(out.area()), 9.6 * 9.6, 0.01);
    // Zero compensation changes nothing.
    EXPECT_NEAR(mm2(elephant_foot_compensation(square, 0.8, 0.).area()), 100., 1e-3);
}

TEST(ElephantFoot, SmallOrNarrowAreasAreReturnedUnchanged)
{
    const struct
    {
        const char *name;
        ExPolygon area;
    } cases[] = {
        { "strip narrower than full width", square_mm(0, 0, 30, 1.1) },
        { "area below five full widths squared", square_mm(0, 0, 2.4, 2.4) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ExPolygon out = elephant_foot_compensation(c.area, 0.8, 0.2);
        EXPECT_EQ(out, c.area);
    }
}

// Where the part narrows below the full width it loses only down to the
// minimum width; the wide parts still lose the full amount.
TEST(ElephantFoot, NarrowNeckKeepsTheMinimumWidth)
{
    for (const double neck : { 1.0, 1.1 }) {
        SCOPED_TRACE(neck);
        const ExPolygon out = elephant_foot_compensation(dumbbell(neck), 0.8, 0.2);
        const ExPolygons cut = intersection_ex(ExPolygons { out }, ExPolygons { square_mm(12.9, -1, 0.2, 12) });
        ASSERT_FALSE(cut.empty());
        EXPECT_GE(height_mm(cut), 0.8 - 0.02);
        EXPECT_LE(height_mm(cut), neck + 1e-3);
        // Far from the neck, the full shrinking.
        const ExPolygons left = intersection_ex(ExPolygons { out }, ExPolygons { square_mm(-1, 2, 3, 1) });
        EXPECT_NEAR(unscale(double(get_extents(left).min.x())), 0.2, 0.02);
    }
}

TEST(ElephantFoot, ListFormsKeepCountAndOrder)
{
    const ExPolygons input = { square_mm(0, 0, 10), square_mm(20, 0, 1, 1), square_mm(40, 0, 8) };
    const ExPolygons out = elephant_foot_compensation(input, 0.8, 0.2);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NEAR(width_mm({ out[0] }), 9.6, 1e-3);
    EXPECT_EQ(out[1], input[1]);
    EXPECT_NEAR(width_mm({ out[2] }), 7.6, 1e-3);
}

TEST(ElephantFoot, ResamplingKeepsVerticesAndArcLengths)
{
    const Points square = square_mm(0, 0, 2).contour.points;
    std::vector<ResampledPoint> records;
    const Points out = resample_polygon(square, scale_(0.5), records);
    ASSERT_EQ(out.size(), 16u);
    ASSERT_EQ(records.size(), 16u);
    // The closing edge comes first; every fourth record is an original vertex.
    for (size_t k = 0; k < 16; ++k)
        EXPECT_EQ(records[k].is_interpolated, k % 4 != 3) << k;
    EXPECT_EQ(out[3], square[0]);
    EXPECT_NEAR(unscale(records.back().arc_position), 8., 1e-9);
    EXPECT_NEAR(unscale(records[3].arc_position), 2., 1e-9);
    EXPECT_TRUE(resample_polygon({ Point(0, 0), Point(1, 1) }, 10., records).size() == 0);
}

TEST(ShrinkContourHoles, ContoursAndHolesMoveSeparately)
{
    PrintFixture fx;
    ExPolygon ring = square_mm(0, 0, 10);
    Polygon hole = square_mm(3, 3, 4).contour;
    hole.reverse();
    ring.holes.push_back(hole);
    const auto shrink = [&](double c, double h) {
        return fx.object->_shrink_contour_holes(scale_(c), scale_(h), ExPolygons { ring });
    };
    {
        const ExPolygons out = shrink(0, 0);
        EXPECT_NEAR(mm2(out.front().area()), 100 - 16, 1e-6);
    }
    {
        // Grow the contour, enlarge the hole.
        const ExPolygons out = shrink(0.5, 0.5);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(mm2(out.front().area()), 11 * 11 - 5 * 5, 1e-3);
    }
    {
        // Shrink the contour, shrink the hole.
        const ExPolygons out = shrink(-0.5, -0.5);
        EXPECT_NEAR(mm2(out.front().area()), 9 * 9 - 3 * 3, 1e-3);
    }
    // Holes enlarged past the contour remove the area; a vanished contour
    // removes its holes too.
    EXPECT_TRUE(shrink(0, 4).empty());
    EXPECT_TRUE(shrink(-6, 0).empty());
}

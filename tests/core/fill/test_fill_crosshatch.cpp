// Cross-hatch infill: the rhythm of straight and transition layers over z,
// the line grid fixed in object coordinates, the widening below full density
// and the filler's own angle.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "FillTestShapes.hpp"
#include "core/fill/FillCrossHatch.hpp"

using namespace FillTest;

namespace {

enum class Layout { Vertical, Horizontal, ZigZag };

struct Hatch
{
    FillCrossHatch fill;
    FillParams params;

    explicit Hatch(float density, double z_mm, float angle = 0.f)
    {
        fill.spacing = 0.45;
        fill.z       = z_mm;
        fill.angle   = angle;
        params.density           = density;
        params.anchor_length_max = 0.f; // separate lines, easy to inspect
    }
    Polylines run(const ExPolygon &area)
    {
        Surface surface(SurfaceType::Internal, area);
        return fill.fill_surface(&surface, params);
    }
};

Layout layout_of(const Polylines &lines)
{
    // A turned and turned back line may be off by a unit.
    bool vertical = true, horizontal = true;
    for (const Polyline &line : lines)
        for (const Point &p : line.points) {
            vertical   = vertical && std::abs(p.x() - line.points.front().x()) <= 2;
            horizontal = horizontal && std::abs(p.y() - line.points.front().y()) <= 2;
        }
    return vertical ? Layout::Vertical : horizontal ? Layout::Horizontal : Layout::ZigZag;
}

std::set<coord_t> line_positions(const Polylines &lines)
{
    std::set<coord_t> xs;
    for (const Polyline &line : lines)
        xs.insert(line.points.front().x());
    return xs;
}

} // namespace

TEST(FillCrossHatch, StraightBlocksAlternateWithTransitions)
{
    // Density 0.5 with a 0.45 mm spacing: grid g = 0.972 mm, straight blocks
    // g thick, transitions 0.4 g, a full period 2.8 g.
    const double g = 0.972;
    struct Case
    {
        double z_in_g;
        Layout layout;
    };
    const Case cases[] = {
        { 0.0, Layout::Vertical },  { 0.05, Layout::Vertical },  { 0.2, Layout::ZigZag },
        { 0.45, Layout::ZigZag },   { 0.6, Layout::Horizontal }, { 1.4, Layout::Horizontal },
        { 1.7, Layout::ZigZag },    { 2.0, Layout::Vertical },   { 2.8, Layout::Vertical },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.z_in_g);
        Hatch h(0.5f, c.z_in_g * g);
        const Polylines lines = h.run(square(30.));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(layout_of(lines), c.layout);
    }
}

TEST(FillCrossHatch, LinesSitOnAGridFixedInObjectCoordinates)
{
    struct Case
    {
        float density;
        coord_t grid; // scaled line distance
    };
    const Case cases[] = {
        { 0.5f, 972000 },                                       // 0.45 / 0.5, widened by 8 %
        { 0.999f, coord_t(0.45 / SCALING_FACTOR / double(0.999f)) }, // full density: not widened
        { 0.99f, coord_t(double(int64_t(0.45 / SCALING_FACTOR / double(0.99f))) * 1.08) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.density);
        std::set<coord_t> all;
        // Two areas at unrelated places share one line grid.
        for (const ExPolygon &area : { square(20.), square(17., 3.3, -7.1) }) {
            Hatch h(c.density, 0.);
            const Polylines lines = h.run(area);
            ASSERT_EQ(layout_of(lines), Layout::Vertical);
            const std::set<coord_t> xs = line_positions(lines);
            ASSERT_GT(xs.size(), 5u);
            for (coord_t x : xs)
                EXPECT_EQ(((x % c.grid) + c.grid) % c.grid, 0) << x;
            for (auto it = std::next(xs.begin()); it != xs.end(); ++it)
                EXPECT_EQ(*it - *std::prev(it), c.grid);
            all.insert(xs.begin(), xs.end());
        }
        for (coord_t x : all)
            EXPECT_EQ(((x % c.grid) + c.grid) % c.grid, 0);
    }
}

TEST(FillCrossHatch, FillersAngleTurnsThePatternAndLinesStayInside)
{
    Hatch h(0.5f, 0., float(M_PI / 2.));
    const ExPolygon area = square(20.);
    const Polylines lines = h.run(area);
    ASSERT_FALSE(lines.empty());
    // Vertical in the turned frame: horizontal on the layer.
    EXPECT_EQ(layout_of(lines), Layout::Horizontal);
    const Polygons grown = offset(area, 10.f);
    EXPECT_TRUE(diff_pl(lines, grown).empty());
}

TEST(FillCrossHatch, ConnectedLinesCoverTheSameArea)
{
    // Joined along the boundary, the lines become fewer and longer.
    Hatch loose(0.2f, 0.3), joined(0.2f, 0.3);
    joined.params.anchor_length_max = 1000.f;
    joined.params.anchor_length     = 1000.f;
    const Polylines a = loose.run(square(20.)), b = joined.run(square(20.));
    ASSERT_FALSE(a.empty());
    EXPECT_LT(b.size(), a.size());
    double la = 0, lb = 0;
    for (const Polyline &p : a)
        la += p.length();
    for (const Polyline &p : b)
        lb += p.length();
    EXPECT_GE(lb, la * 0.99);
}

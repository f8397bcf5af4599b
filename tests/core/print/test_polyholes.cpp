// Polyholes on hand-built layers: which holes are replaced, the number of
// sides and their size, stacks over layers, the twist, and the merged slices
// following the region slices.

#include "PrintFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

// A 20 mm square with a round hole of `radius` mm (`points` vertices) centred
// at (10, 10) mm.
ExPolygon plate_with_hole(double radius, size_t points, double cx = 10., double cy = 10.)
{
    ExPolygon out = square_mm(0, 0, 20);
    Polygon hole;
    for (size_t i = 0; i < points; ++i) {
        const double a = 2. * M_PI * double(i) / double(points);
        hole.points.emplace_back(coord_t(scale_(cx + radius * std::cos(a))), coord_t(scale_(cy + radius * std::sin(a))));
    }
    hole.make_clockwise();
    out.holes.push_back(hole);
    return out;
}

struct HolesFixture : PrintFixture
{
    explicit HolesFixture(bool twisted = false, bool enabled = true)
    {
        add_region([&](PrintRegionConfig &c) {
            c.hole_to_polyhole.value                   = enabled;
            c.hole_to_polyhole_twisted.value           = twisted;
            c.hole_to_polyhole_threshold.value         = 0.01;
            c.hole_to_polyhole_threshold.percent       = false;
        });
    }
    // One layer per entry; an empty entry is a layer without the hole.
    void build(const std::vector<ExPolygon> &plates)
    {
        for (const ExPolygon &plate : plates) {
            Layer *layer = add_layer(0.2 * double(object->layer_count() + 1), 0.2);
            set_slices(layer->get_region(0), { plate });
            layer->make_slices();
        }
    }
    const Polygon &hole(size_t layer) const
    {
        return object->get_layer(layer)->get_region(0)->slices.surfaces.front().expolygon.holes.front();
    }
    const Polygon &merged_hole(size_t layer) const { return object->get_layer(layer)->sliced_polygons.front().holes.front(); }
};

} // namespace

TEST(Polyholes, SidesFollowTheRadiusAndEdgesTouchTheCircle)
{
    struct Case
    {
        double radius;
        size_t sides;
    };
    // 1.6 x radius / nozzle sides, at least three.
    for (const Case &c : { Case { 1., 4 }, Case { 0.5, 3 }, Case { 2.5, 10 } }) {
        SCOPED_TRACE(c.radius);
        HolesFixture f;
        f.build({ plate_with_hole(c.radius, 64), plate_with_hole(c.radius, 64), plate_with_hole(c.radius, 64) });
        f.object->_transform_hole_to_polyholes();
        for (size_t i = 0; i < 3; ++i) {
            const Polygon &hole = f.hole(i);
            ASSERT_EQ(hole.points.size(), c.sides);
            EXPECT_TRUE(hole.is_clockwise());
            EXPECT_EQ(hole.points, f.merged_hole(i).points);
            // Edge middles on the circle, corners outside it.
            const Point centre(coord_t(scale_(10.)), coord_t(scale_(10.)));
            for (const Line &line : hole.lines()) {
                const Vec2d middle = 0.5 * (line.a.cast<double>() + line.b.cast<double>());
                EXPECT_NEAR((middle - centre.cast<double>()).norm() * SCALING_FACTOR, c.radius, 0.002);
            }
        }
    }
}

TEST(Polyholes, OnlyRoundHolesOfEnabledRegionsThatStack)
{
    struct Case
    {
        const char *name;
        bool enabled;
        size_t points;          // vertices of the round hole
        std::vector<int> holes; // 1 where a layer has the hole
        std::string replaced;   // per layer: 'r' replaced, 'k' kept, '-' no hole
    };
    const Case cases[] = {
        { "stack of three", true, 64, { 1, 1, 1 }, "rrr" },
        { "option off", false, 64, { 1, 1, 1 }, "kkk" },
        { "eight points are too few", true, 8, { 1, 1, 1 }, "kkk" },
        { "alone on the first layer", true, 64, { 1, 0, 0 }, "r--" },
        { "alone higher up", true, 64, { 0, 1, 0 }, "-k-" },
        { "interrupted stack", true, 64, { 1, 1, 0, 1, 0 }, "rr-k-" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HolesFixture f(false, c.enabled);
        std::vector<ExPolygon> plates;
        for (int h : c.holes)
            plates.push_back(h ? plate_with_hole(1., c.points) : square_mm(0, 0, 20));
        f.build(plates);
        f.object->_transform_hole_to_polyholes();
        std::string got;
        for (size_t i = 0; i < c.holes.size(); ++i) {
            const ExPolygon &island = f.object->get_layer(i)->get_region(0)->slices.surfaces.front().expolygon;
            got += island.holes.empty() ? '-' : island.holes.front().points.size() == c.points ? 'k' : 'r';
        }
        EXPECT_EQ(got, c.replaced);
    }
}

TEST(Polyholes, TwistTurnsEachLayerByTwoSteps)
{
    HolesFixture f(true);
    f.build(std::vector<ExPolygon>(6, plate_with_hole(2.5, 72)));
    f.object->_transform_hole_to_polyholes();
    // Ten sides; step = 2 pi / 50. Layer L takes turn (0, 2, 4, 1, 3)[L mod 5].
    const Point centre(coord_t(scale_(10.)), coord_t(scale_(10.)));
    const int turns[] = { 0, 2, 4, 1, 3, 0 };
    const double step = 2. * M_PI / 50.;
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Polygon &hole = f.hole(i);
        ASSERT_EQ(hole.points.size(), 10u);
        // Some vertex lies at the layer's turn (modulo a side).
        double best = 10.;
        for (const Point &p : hole.points) {
            const Vec2d v = (p - centre).cast<double>();
            const double a = std::atan2(v.y(), v.x()) - step * turns[i];
            const double side = 2. * M_PI / 10.;
            best = std::min(best, std::abs(std::remainder(a, side)));
        }
        EXPECT_LT(best, 1e-3);
    }
    EXPECT_EQ(f.hole(0).points, f.hole(5).points);
    EXPECT_NE(f.hole(0).points, f.hole(1).points);
}

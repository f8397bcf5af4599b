// Honeycomb infill: cell geometry and its cache, the three-layer rotation
// cycle, and the cells' shape on the layer.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "FillTestShapes.hpp"
#include "core/fill/FillHoneycomb.hpp"

using namespace FillTest;

namespace {

Polylines fill_layer(FillHoneycomb &f, size_t layer_id, const ExPolygon &area, float density = 0.3f)
{
    f.spacing = 0.45;
    f.angle = 0.f;
    f.layer_id = layer_id;
    Surface surface(SurfaceType::Internal, area);
    return f.fill_surface(&surface, params_for(density, 0.f));
}

// Direction in degrees, 0 to 180, of the segments as long as a cell's side.
std::vector<double> side_directions(const Polylines &lines, double side_length)
{
    std::vector<double> out;
    for (const Polyline &pl : lines)
        for (size_t i = 0; i + 1 < pl.points.size(); ++i) {
            const Vec2d d = (pl.points[i + 1] - pl.points[i]).cast<double>();
            if (std::abs(d.norm() - side_length) < side_length * 0.01) {
                double a = std::atan2(d.y(), d.x()) * 180. / M_PI;
                if (a < 0.)
                    a += 180.;
                if (a >= 179.5)
                    a -= 180.;
                out.push_back(a);
            }
        }
    return out;
}

} // namespace

TEST(FillHoneycomb, LayerAnglesCycleInThrees)
{
    FillHoneycomb f;
    const float third = float(M_PI / 3.);
    const float expected[] = { 0.f, third, 2.f * third, 0.f, third, 2.f * third, 0.f };
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_FLOAT_EQ(f._layer_angle(i), expected[i]) << i;
}

TEST(FillHoneycomb, CellGeometryIsWorkedOutOncePerDensityAndSpacing)
{
    FillHoneycomb f;
    fill_layer(f, 0, square(10.), 0.5f);
    ASSERT_EQ(f.cache().size(), 1u);
    const FillHoneycomb::CacheData &m = f.cache().begin()->second;
    EXPECT_EQ(m.line_distance, 900000);
    EXPECT_EQ(m.side_length, 1039230);
    EXPECT_EQ(m.cell_width, 1800000);
    EXPECT_EQ(m.row_period, 3117690);
    EXPECT_EQ(m.short_rise, 519615);
    EXPECT_EQ(m.x_inset, 225000);
    EXPECT_EQ(m.y_inset, 129903);
    EXPECT_EQ(m.rotation_center, Point(900000, 1039230));

    // Same pair: the entry is reused; a wider spacing adds one after it.
    fill_layer(f, 1, square(12.), 0.5f);
    EXPECT_EQ(f.cache().size(), 1u);
    f.spacing = 0.5;
    Surface surface(SurfaceType::Internal, square(10.));
    f.fill_surface(&surface, params_for(0.5f));
    ASSERT_EQ(f.cache().size(), 2u);
    EXPECT_EQ(std::prev(f.cache().end())->first, FillHoneycomb::CacheID(0.5f, 0.5));
    EXPECT_EQ(std::prev(f.cache().end())->second.line_distance, 1000000);

    // A clone carries the cache along.
    std::unique_ptr<Fill> copy(f.clone());
    EXPECT_EQ(dynamic_cast<FillHoneycomb &>(*copy).cache().size(), 2u);
}

TEST(FillHoneycomb, CellsTurnBySixtyDegreesFromLayerToLayer)
{
    // The hexagons' sides run in three directions 60 degrees apart; the whole
    // set turns from layer to layer and comes back after three layers.
    FillHoneycomb probe;
    fill_layer(probe, 0, square(20.));
    const double s = double(probe.cache().begin()->second.side_length);
    // A hexagon's vertical side: one side length plus twice the y inset.
    const double vertical_side = s + 2. * double(probe.cache().begin()->second.y_inset);

    std::vector<Polylines> layers;
    for (size_t layer = 0; layer < 4; ++layer) {
        FillHoneycomb f;
        layers.push_back(fill_layer(f, layer, square(20.)));
        ASSERT_FALSE(layers.back().empty());
        EXPECT_TRUE(all_inside({ square(20.) }, layers.back(), 0.01));
    }
    // The base turns by 90 degrees on top of the layer angle: the columns'
    // vertical sides lie at 0, 120 and 60 degrees on layers 0, 1 and 2.
    const double expected[] = { 0., 120., 60. };
    for (size_t layer = 0; layer < 3; ++layer) {
        SCOPED_TRACE(layer);
        const std::vector<double> dirs = side_directions(layers[layer], vertical_side);
        ASSERT_GT(dirs.size(), 20u);
        size_t matching = 0;
        for (double a : dirs)
            if (std::abs(a - expected[layer]) < 0.1)
                ++matching;
        EXPECT_EQ(matching, dirs.size());
    }
    EXPECT_EQ(layers[3], layers[0]);
    EXPECT_NE(layers[1], layers[0]);
}

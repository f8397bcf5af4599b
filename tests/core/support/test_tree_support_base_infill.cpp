// Base-infill preparation of tree supports: holes of hollow bases carried
// down layer by layer, and the lightning trees built from the base areas.

#include "TreeDrawFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

ExPolygons nothing(int) { return {}; }

const ExPolygon &only_base(const SupportLayer &layer)
{
    EXPECT_EQ(layer.base_areas.size(), 1u);
    return layer.base_areas.front();
}

// Corners of a hole's box in mm: (min x, min y, max x, max y).
std::array<double, 4> box_mm(const Polygon &p)
{
    const BoundingBox b = get_extents(p);
    return { b.min.x() * SCALING_FACTOR, b.min.y() * SCALING_FACTOR, b.max.x() * SCALING_FACTOR, b.max.y() * SCALING_FACTOR };
}

} // namespace

TEST(TreeSupportBaseInfill, HollowHolesGoDownShrinking)
{
    TreeDrawFixture f;
    TreeSupport &ts = f.make(6, nothing);
    // A 6 mm hole (5.3 mm after the xy gap) over two plain squares.
    f.polygon(3, square_with_hole(20, 20, 20, 27, 27, 6, 6));
    f.polygon(2, square_mm(20, 20, 20));
    f.polygon(1, square_mm(20, 20, 20));
    ts.draw_circles();

    // lw 0.4: a hole that does not touch the area below shrinks by lw / 4
    // per layer; with no outline inside it, it does not move.
    const double expected[] = { 0., 27.35 + 0.2, 27.35 + 0.1, 27.35 };
    for (size_t l = 1; l <= 3; ++l) {
        const ExPolygon &area = only_base(f.drawn(l));
        ASSERT_EQ(area.holes.size(), 1u) << "layer " << l;
        const auto b = box_mm(area.holes[0]);
        EXPECT_NEAR(b[0], expected[l], 1e-3) << "layer " << l;
        EXPECT_NEAR(b[2], 60. - expected[l], 1e-3) << "layer " << l;
    }
}

TEST(TreeSupportBaseInfill, HoleMovesTowardsTheNearestVertexBelow)
{
    TreeDrawFixture f;
    TreeSupport &ts = f.make(6, nothing);
    f.polygon(3, square_with_hole(20, 20, 20, 25, 25, 10, 10));
    // The area below has its own hole inside the upper one; the nearest
    // vertices are the upper right corners, 1 mm apart on each axis.
    f.polygon(2, square_with_hole(20, 20, 20, 31, 31, 3, 3));
    ts.draw_circles();

    const ExPolygon &below = only_base(f.drawn(2));
    ASSERT_EQ(below.holes.size(), 2u);
    const auto b = box_mm(below.holes[1]);
    const double shift = 0.2 / std::sqrt(2.); // lw / 2 along (-1, -1)
    EXPECT_NEAR(b[0], 25.35 - shift + 0.1, 2e-3);
    EXPECT_NEAR(b[1], 25.35 - shift + 0.1, 2e-3);
    EXPECT_NEAR(b[2], 34.65 - shift - 0.1, 2e-3);
    EXPECT_NEAR(b[3], 34.65 - shift - 0.1, 2e-3);
}

TEST(TreeSupportBaseInfill, TouchingHolesNeedARecordAndAFirstPointInside)
{
    {
        // The hole below runs along the upper one (corners 0.07 mm apart):
        // touching, and without a record of its own it stops here.
        TreeDrawFixture f;
        TreeSupport &ts = f.make(6, nothing);
        f.polygon(3, square_with_hole(20, 20, 20, 25, 25, 10, 10));
        f.polygon(2, square_with_hole(20, 20, 20, 25.05, 25.05, 9.9, 9.9));
        ts.draw_circles();
        EXPECT_EQ(only_base(f.drawn(2)).holes.size(), 1u);
    }
    {
        // The area below lies beside the hole: nothing is carried.
        TreeDrawFixture f;
        TreeSupport &ts = f.make(6, nothing);
        f.polygon(3, square_with_hole(20, 20, 20, 25, 25, 10, 10));
        f.polygon(2, square_mm(60, 20, 20));
        ts.draw_circles();
        EXPECT_TRUE(only_base(f.drawn(2)).holes.empty());
    }
    {
        // With a base infill pattern the holes stay as drawn.
        TreeDrawFixture f;
        f.config().support_base_pattern.value = smpRectilinear;
        TreeSupport &ts = f.make(6, nothing);
        f.polygon(3, square_with_hole(20, 20, 20, 27, 27, 6, 6));
        f.polygon(2, square_mm(20, 20, 20));
        ts.draw_circles();
        EXPECT_TRUE(only_base(f.drawn(2)).holes.empty());
    }
}

TEST(TreeSupportBaseInfill, FirstRoofLayerInsideAHoleClosesOverIt)
{
    TreeDrawFixture f;
    TreeSupport &ts = f.make(6, nothing);
    f.polygon(3, square_with_hole(20, 20, 20, 25, 25, 10, 10));
    f.circle(3, 30, 30, 1., 1); // first roof layer in the middle of the hole
    f.polygon(2, square_mm(20, 20, 20));
    ts.draw_circles();

    const SupportLayer &layer = f.drawn(3);
    ASSERT_EQ(layer.roof_first_layer_areas.size(), 1u);
    // The roof now spans the whole hole.
    const auto b = box_mm(layer.roof_first_layer_areas[0].contour);
    EXPECT_NEAR(b[0], 25.35, 1e-3);
    EXPECT_NEAR(b[2], 34.65, 1e-3);
}

TEST(TreeSupportBaseInfill, LightningTreesFromTheBaseAreas)
{
    {
        // Layer 0 is never the layer below: with only layers 0 and 1 the
        // generator gets empty lists.
        TreeDrawFixture f;
        f.config().support_base_pattern.value = smpLightning;
        TreeSupport &ts = f.make(4, nothing);
        f.circle(0, 30, 30, 3.);
        f.circle(1, 30, 30, 3.);
        ts.draw_circles();
        ASSERT_NE(ts.m_lightning_generator, nullptr);
        EXPECT_EQ(ts.m_lightning_generator->num_layers(), 0u);
        EXPECT_TRUE(ts.m_lightning_layer_by_print_z.empty());
    }
    {
        TreeDrawFixture f;
        f.config().support_base_pattern.value = smpLightning;
        TreeSupport &ts = f.make(6, nothing);
        for (size_t l = 0; l < 4; ++l)
            f.circle(l, 30, 30, l == 3 ? 1. : 5.);
        ts.draw_circles();
        ASSERT_NE(ts.m_lightning_generator, nullptr);
        EXPECT_EQ(ts.m_lightning_generator->num_layers(), 2u);
        // Each entry belongs to the layer below the one that found it.
        ASSERT_EQ(ts.m_lightning_layer_by_print_z.size(), 2u);
        EXPECT_EQ(ts.m_lightning_layer_by_print_z.at(f.drawn(1).print_z), 0u);
        EXPECT_EQ(ts.m_lightning_layer_by_print_z.at(f.drawn(2).print_z), 1u);
        // The ring that the small top circle leaves uncovered needs trees.
        EXPECT_FALSE(ts.m_lightning_generator->overhangs()[1].empty());
    }
}

TEST(TreeSupportBaseInfill, TouchingHoleWithARecordGrowsAndKeepsMoving)
{
    TreeDrawFixture f;
    TreeSupport &ts = f.make(6, nothing);
    f.polygon(4, square_with_hole(20, 20, 20, 25, 25, 10, 10));
    // Layer 3 moves the hole by lw / 2 along (-1, -1) and shrinks it by lw / 4.
    f.polygon(3, square_with_hole(20, 20, 20, 31, 31, 3, 3));
    // Layer 2's own hole runs along that moved hole, corners < 0.1 mm apart.
    f.polygon(2, square_with_hole(20, 20, 20, 25, 25, 9.7, 9.7));
    ts.draw_circles();

    const double shift = 0.2 / std::sqrt(2.);
    const ExPolygon &layer3 = only_base(f.drawn(3));
    ASSERT_EQ(layer3.holes.size(), 2u);
    EXPECT_NEAR(box_mm(layer3.holes[1])[0], 25.35 - shift + 0.1, 2e-3);

    // Touching: grown by lw / 2 and moved on by the recorded shift.
    const ExPolygon &layer2 = only_base(f.drawn(2));
    ASSERT_EQ(layer2.holes.size(), 3u);
    const auto b = box_mm(layer2.holes[2]);
    EXPECT_NEAR(b[0], 25.35 - 2 * shift + 0.1 - 0.2, 2e-3);
    EXPECT_NEAR(b[3], 34.65 - 2 * shift - 0.1 + 0.2, 2e-3);
}

// Interface loops of top contacts: where they run, their gaps, the area left
// for the fill, and the slot left alone when loops are off.

#include "SupportFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/support/SupportCommon.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

const Flow interface_flow(0.4f, 0.2f, Flow::rounded_rectangle_extrusion_spacing(0.4f, 0.2f), 0.4f, false);

struct Slot
{
    SupportGeneratorLayer         layer;
    SupportGeneratorLayerExtruded extruded;

    Slot(const ExPolygons &area, const ExPolygons &overhang)
    {
        layer.layer_type     = SupporLayerType::TopContact;
        layer.print_z        = 3.;
        layer.height         = 0.2;
        layer.bottom_z       = 2.8;
        layer.polygons       = to_polygons(area);
        layer.overhang_areas = std::make_unique<Polygons>(to_polygons(overhang));
        extruded.layer       = &layer;
    }
};

double area(const Polygons &polygons)
{
    double sum = 0.;
    for (const Polygon &p : polygons)
        sum += p.area();
    return sum;
}

LoopInterfaceProcessor processor(int loops)
{
    LoopInterfaceProcessor p(1.5 * double(coord_t(interface_flow.width() / SCALING_FACTOR)));
    p.n_contact_loops = loops;
    return p;
}

std::vector<const ExtrusionPath *> paths_of(const SupportGeneratorLayerExtruded &slot)
{
    std::vector<const ExtrusionPath *> out;
    for (const ExtrusionEntity *e : slot.extrusions)
        if (auto *p = dynamic_cast<const ExtrusionPath *>(e))
            out.push_back(p);
    return out;
}

// Runs of consecutive loop points lying well inside the loop's centre line:
// the dents the gaps make.
size_t dents(const Polyline &loop, const Polygons &centre_line)
{
    const Polygons inner = offset(centre_line, -float(scale_(0.25)));
    size_t count = 0;
    bool   inside = false;
    for (const Point &p : loop.points) {
        const bool now = contains(inner, p);
        if (now && !inside)
            ++count;
        inside = now;
    }
    return count;
}

} // namespace

TEST(SupportInterfaceLoops, LoopUnderTheOverhangWithSpacedGaps)
{
    const LoopInterfaceProcessor p = processor(1);
    EXPECT_EQ(p.circle.points.size(), 6u);
    EXPECT_DOUBLE_EQ(p.circle_distance, 3. * p.circle_radius);

    // A round contact: its many short segments take gaps at least three gap
    // radii (1.8 mm) apart along a 61 mm centre line.
    const ExPolygon disc = [] {
        ExPolygon e;
        for (int i = 0; i < 200; ++i) {
            const double a = 2. * M_PI * i / 200.;
            e.contour.points.emplace_back(coord_t(scale_(10. * std::cos(a))), coord_t(scale_(10. * std::sin(a))));
        }
        return e;
    }();
    Slot slot(ExPolygons{ disc }, ExPolygons{ disc });
    p.generate(slot.extruded, interface_flow);
    const auto paths = paths_of(slot.extruded);
    // The loop split at its first point by the clipping comes back whole.
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths.front()->role(), ExtrusionRole::SupportInterface);
    EXPECT_TRUE(slot.layer.overhang_areas && slot.layer.overhang_areas->empty()) << "overhang polygons moved out";

    const Polygons centre = offset(to_polygons(disc), -0.5f * float(scale_(0.4)));
    for (const Point &q : paths.front()->polyline.points)
        EXPECT_TRUE(contains(offset(centre, float(scale_(0.01))), q));
    const size_t gaps = dents(paths.front()->polyline, centre);
    EXPECT_GE(gaps, 15u);
    EXPECT_LE(gaps, 35u);

    // The fill gets the area minus a band along the loop; the layer keeps its own.
    const double left = area(slot.extruded.polygons_to_extrude());
    EXPECT_LT(left, area(slot.layer.polygons) * 0.95);
    EXPECT_GT(left, area(slot.layer.polygons) * 0.6);
    EXPECT_NEAR(area(slot.layer.polygons), area(to_polygons(disc)), 1.);

    // A square's four long sides take at most one gap each.
    Slot square(ExPolygons{ square_mm(0, 0, 20) }, ExPolygons{ square_mm(0, 0, 20) });
    p.generate(square.extruded, interface_flow);
    const auto square_paths = paths_of(square.extruded);
    ASSERT_EQ(square_paths.size(), 1u);
    const size_t square_gaps =
        dents(square_paths.front()->polyline, offset(to_polygons(square_mm(0, 0, 20)), -0.5f * float(scale_(0.4))));
    EXPECT_GE(square_gaps, 1u);
    EXPECT_LE(square_gaps, 4u);
}

TEST(SupportInterfaceLoops, OnlyIslandsUnderTheOverhangGetLoops)
{
    Slot slot(ExPolygons{ square_mm(0, 0, 10), square_mm(30, 0, 10) }, ExPolygons{ square_mm(0, 0, 10) });
    processor(1).generate(slot.extruded, interface_flow);
    const auto paths = paths_of(slot.extruded);
    ASSERT_FALSE(paths.empty());
    for (const ExtrusionPath *path : paths)
        for (const Point &q : path->polyline.points)
            EXPECT_LT(q.x(), scale_(11.)) << "no loop round the island away from the overhang";
    // That island is filled whole.
    const Polygons far_island = to_polygons(square_mm(30, 0, 10));
    EXPECT_NEAR(area(intersection(slot.extruded.polygons_to_extrude(), far_island)), area(far_island), area(far_island) * 1e-6);
}

TEST(SupportInterfaceLoops, SmallIslandGetsOneGapAndOffLeavesTheSlotAlone)
{
    // Every point of the 1.1 mm centre line lies within 1.8 mm of its first point.
    Slot small(ExPolygons{ square_mm(0, 0, 1.5) }, ExPolygons{ square_mm(0, 0, 1.5) });
    processor(1).generate(small.extruded, interface_flow);
    const auto paths = paths_of(small.extruded);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(dents(paths.front()->polyline, offset(to_polygons(square_mm(0, 0, 1.5)), -float(scale_(0.2)))), 1u);

    Slot off(ExPolygons{ square_mm(0, 0, 20) }, ExPolygons{ square_mm(0, 0, 20) });
    processor(0).generate(off.extruded, interface_flow);
    EXPECT_TRUE(off.extruded.extrusions.empty());
    EXPECT_EQ(&off.extruded.polygons_to_extrude(), &off.layer.polygons);
    ASSERT_TRUE(off.layer.overhang_areas);
    EXPECT_FALSE(off.layer.overhang_areas->empty());
}

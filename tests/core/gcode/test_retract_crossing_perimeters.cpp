// The internal-region test that lets a travel skip its retraction.

#include "ExportFixture.hpp"

#include "core/gcode/RetractWhenCrossingPerimeters.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

TEST(RetractWhenCrossingPerimeters, SkippedOnlyInsideOneInternalRegion)
{
    ExportPrint p(gcfMarlinFirmware, "part", 1, 2);
    Layer *layer = p.print.m_objects.front()->layers()[0];
    Layer *other = p.print.m_objects.front()->layers()[1];
    LayerRegion *region = layer->get_region(0);
    // Two internal islands that touch along x = 10, and a top island apart.
    region->slices.surfaces = {Surface(SurfaceType::Internal, square_mm(0, 0, 10)),
                               Surface(SurfaceType::InternalSolid, square_mm(10, 0, 10)),
                               Surface(SurfaceType::Top, square_mm(30, 0, 10))};
    other->get_region(0)->slices.surfaces = {Surface(SurfaceType::Top, square_mm(0, 0, 10)),
                                             Surface(SurfaceType::Bottom, square_mm(10, 0, 10)),
                                             Surface(SurfaceType::BottomBridge, square_mm(30, 0, 10))};

    struct Case
    {
        const char *name;
        Polyline travel;
        bool inside;
    };
    const Case cases[] = {
        {"inside the first island", Polyline(export_pt(1, 1), export_pt(9, 9)), true},
        {"straight along y inside the first island", Polyline(export_pt(5, 1), export_pt(5, 9)), true},
        {"bent, inside the second island", Polyline{export_pt(11, 1), export_pt(19, 1), export_pt(19, 9)}, true},
        {"from one internal island into the touching one", Polyline(export_pt(5, 5), export_pt(15, 5)), false},
        {"out of the island", Polyline(export_pt(5, 5), export_pt(5, 15)), false},
        {"inside a top island", Polyline(export_pt(31, 1), export_pt(39, 9)), false},
    };
    RetractWhenCrossingPerimeters test;
    for (const Case &c : cases)
        EXPECT_EQ(test.travel_inside_internal_regions(*layer, c.travel), c.inside) << c.name;
    // One cache for every travel of the layer.
    EXPECT_EQ(test.cache_builds(), 1u);

    // A layer with only top, bottom and bridge surfaces never skips.
    for (const Case &c : cases)
        EXPECT_FALSE(test.travel_inside_internal_regions(*other, c.travel)) << c.name;
    EXPECT_EQ(test.cache_builds(), 2u);
}

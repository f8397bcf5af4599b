// Surface type detection on hand-built layers: stepped boxes, bridges, the
// extra bridge layer, vase mode and interface shells, on one and many threads.

#include "PrintFixture.hpp"

#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

// Area (mm^2) per surface type of a surface list.
std::map<SurfaceType, double> areas_by_type(const Surfaces &surfaces)
{
    std::map<SurfaceType, double> out;
    for (const Surface &s : surfaces)
        out[s.surface_type] += s.expolygon.area() * SCALING_FACTOR * SCALING_FACTOR;
    return out;
}

struct TypesFixture : PrintFixture
{
    // One layer per footprint in region 0 (0.2 mm layers); fill areas equal
    // the slices, so fill surfaces show the typing unclipped.
    void build(const std::vector<ExPolygons> &footprints, size_t region_id = 0)
    {
        if (all_regions_empty())
            add_region();
        for (const ExPolygons &footprint : footprints) {
            Layer *layer = add_layer(0.2 * double(object->layer_count() + 1), 0.2);
            set_slices(layer->get_region(region_id), footprint);
        }
        finish_layers();
    }
    void finish_layers()
    {
        for (Layer *layer : object->layers()) {
            for (LayerRegion *region : layer->regions()) {
                region->fill_expolygons.clear();
                for (const Surface &s : region->slices)
                    region->fill_expolygons.push_back(s.expolygon);
            }
            layer->make_slices();
        }
    }
    bool all_regions_empty() const { return object->all_regions().empty(); }

    std::map<SurfaceType, double> types(size_t layer, size_t region = 0) const
    {
        return areas_by_type(object->get_layer(layer)->get_region(region)->slices.surfaces);
    }
    std::map<SurfaceType, double> fill_types(size_t layer, size_t region = 0) const
    {
        return areas_by_type(object->get_layer(layer)->get_region(region)->fill_surfaces.surfaces);
    }
};

void expect_types(const std::map<SurfaceType, double> &got, const std::map<SurfaceType, double> &want, double tolerance = 0.5)
{
    for (const auto &[type, area] : want) {
        auto it = got.find(type);
        ASSERT_TRUE(it != got.end()) << "missing type " << int(type);
        EXPECT_NEAR(it->second, area, tolerance) << "type " << int(type);
    }
    for (const auto &[type, area] : got)
        EXPECT_TRUE(want.count(type)) << "unexpected type " << int(type) << " of area " << area;
}

using ST = SurfaceType;

// A 20 mm square with a 10 mm square on its middle.
std::vector<ExPolygons> stepped_box()
{
    const ExPolygons big = { square_mm(0, 0, 20) }, small = { square_mm(5, 5, 10) };
    return { big, big, big, small, small, small };
}

} // namespace

TEST(SurfaceTypes, SteppedBox)
{
    TypesFixture f;
    f.build(stepped_box());
    f.object->detect_surfaces_type();
    EXPECT_TRUE(f.object->slices_typed());

    expect_types(f.types(0), { { ST::Bottom, 400 } });
    expect_types(f.types(1), { { ST::Internal, 400 } });
    // The shoulder of the step is a top; under the small box it is internal.
    expect_types(f.types(2), { { ST::Top, 300 }, { ST::Internal, 100 } });
    expect_types(f.types(3), { { ST::Internal, 100 } });
    expect_types(f.types(4), { { ST::Internal, 100 } });
    expect_types(f.types(5), { { ST::Top, 100 } });
    // The fill surfaces follow the typed slices.
    for (size_t i = 0; i < 6; ++i)
        expect_types(f.fill_types(i), f.types(i));
}

TEST(SurfaceTypes, OverhangsAreBridgesUnlessSupportTouchesThem)
{
    const ExPolygons big = { square_mm(0, 0, 20) }, small = { square_mm(5, 5, 10) };
    struct Case
    {
        const char *name;
        bool enable_support;
        double top_z_distance;
        SupportType type;
        bool bridge_no_support;
        ST expected;
    };
    const Case cases[] = {
        { "no support", false, 0., stNormalAuto, false, ST::BottomBridge },
        { "support touching", true, 0., stNormalAuto, false, ST::Bottom },
        { "support with a gap", true, 0.2, stNormalAuto, false, ST::BottomBridge },
        { "bridges left unsupported", true, 0., stNormalAuto, true, ST::BottomBridge },
        { "manual support", true, 0., stNormal, false, ST::BottomBridge },
        // Tree support needs an interface layer, no bridge limit and full support.
        { "tree without interface", true, 0., stTreeAuto, false, ST::BottomBridge },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TypesFixture f;
        f.object->m_config.enable_support.value         = c.enable_support;
        f.object->m_config.support_top_z_distance.value = c.top_z_distance;
        f.object->m_config.support_type.value           = c.type;
        f.object->m_config.bridge_no_support.value      = c.bridge_no_support;
        f.object->m_config.support_interface_top_layers.value = 0;
        f.build({ small, small, big, big });
        f.object->detect_surfaces_type();
        // The first layer is a plain bottom whatever the support.
        expect_types(f.types(0), { { ST::Bottom, 100 } });
        expect_types(f.types(2), { { c.expected, 300 }, { ST::Internal, 100 } });
        expect_types(f.types(3), { { ST::Top, 400 } });
    }
}

TEST(SurfaceTypes, OneLayerAndNarrowFeatures)
{
    {
        // Top and bottom at once: bottom wins.
        TypesFixture f;
        f.build({ { square_mm(0, 0, 10) } });
        f.object->detect_surfaces_type();
        expect_types(f.types(0), { { ST::Bottom, 100 } });
    }
    {
        // A ledge narrower than a fifth of the outer wall stays internal.
        TypesFixture f;
        const ExPolygons base = { square_mm(0, 0, 10) }, wider = { square_mm(0, 0, 10.05, 10) };
        f.build({ base, wider, base, base });
        f.object->detect_surfaces_type();
        expect_types(f.types(1), { { ST::Internal, 100.5 } });
    }
}

TEST(SurfaceTypes, ExtraBridgeLayerOverEachBridgeOnce)
{
    const ExPolygons big = { square_mm(0, 0, 30) }, small = { square_mm(10, 10, 10) };
    for (EnableExtraBridgeLayer mode : { eblDisabled, eblExternalBridgeOnly, eblInternalBridgeOnly, eblApplyToAll }) {
        SCOPED_TRACE(int(mode));
        TypesFixture f;
        f.object->m_config.enable_extra_bridge_layer.value = mode;
        f.build({ small, small, big, big, big, big });
        f.object->detect_surfaces_type();
        expect_types(f.types(2), { { ST::BottomBridge, 800 }, { ST::Internal, 100 } });
        if (mode == eblExternalBridgeOnly || mode == eblApplyToAll)
            expect_types(f.types(3), { { ST::BottomBridge, 800 }, { ST::Internal, 100 } }, 1.);
        else
            expect_types(f.types(3), { { ST::Internal, 900 } });
        // The second bridge layer does not get a third one on top.
        expect_types(f.types(4), { { ST::Internal, 900 } });
        for (const Layer *layer : f.object->layers())
            for (const Surface &s : layer->get_region(0)->fill_surfaces)
                EXPECT_NE(s.surface_type, ST::Reserved);
    }
}

TEST(SurfaceTypes, SpiralVaseTypesOnlyTheBottomLayers)
{
    const ExPolygons box = { square_mm(0, 0, 10) };
    {
        TypesFixture f;
        f.print.m_config.spiral_mode.value = true;
        f.object->m_config.interface_shells.value = true; // ignored in vase mode
        f.build(std::vector<ExPolygons>(10, box));
        f.object->detect_surfaces_type();
        expect_types(f.types(0), { { ST::Bottom, 100 } });
        expect_types(f.types(1), { { ST::Internal, 100 } });
        expect_types(f.types(2), { { ST::Top, 100 } });
        for (size_t i = 3; i < 10; ++i)
            expect_types(f.types(i), { { ST::Internal, 100 } });
    }
    {
        TypesFixture f;
        f.print.m_config.spiral_mode.value = true;
        f.add_region([](PrintRegionConfig &c) { c.bottom_shell_layers.value = 0; });
        f.build(std::vector<ExPolygons>(4, box));
        f.object->detect_surfaces_type();
        for (size_t i = 0; i < 4; ++i)
            expect_types(f.types(i), { { ST::Internal, 100 } });
    }
}

TEST(SurfaceTypes, InterfaceShellsSplitStackedRegions)
{
    const ExPolygons box = { square_mm(0, 0, 10) };
    for (bool shells : { false, true }) {
        SCOPED_TRACE(shells);
        TypesFixture f;
        f.object->m_config.interface_shells.value = shells;
        f.add_region();
        f.add_region();
        for (size_t i = 0; i < 4; ++i) {
            Layer *layer = f.add_layer(0.2 * double(i + 1), 0.2);
            set_slices(layer->get_region(i < 2 ? 0 : 1), box);
        }
        f.finish_layers();
        f.object->detect_surfaces_type();
        if (shells) {
            expect_types(f.types(1, 0), { { ST::Top, 100 } });
            expect_types(f.types(2, 1), { { ST::Bottom, 100 } });
        } else {
            expect_types(f.types(1, 0), { { ST::Internal, 100 } });
            expect_types(f.types(2, 1), { { ST::Internal, 100 } });
        }
        expect_types(f.types(0, 0), { { ST::Bottom, 100 } });
        expect_types(f.types(3, 1), { { ST::Top, 100 } });
    }
}

TEST(SurfaceTypes, SameResultOnOneAndManyThreads)
{
    // Stepped, bridged and with the extra bridge layer and shells.
    const ExPolygons big = { square_mm(0, 0, 30) }, small = { square_mm(10, 10, 10) }, mid = { square_mm(5, 5, 20) };
    const std::vector<ExPolygons> footprints = { small, small, big, big, mid, mid, small, big, big, small };
    auto run = [&](int threads, bool shells) {
        TypesFixture f;
        f.object->m_config.enable_extra_bridge_layer.value = eblApplyToAll;
        f.object->m_config.interface_shells.value          = shells;
        f.build(footprints);
        run_with_threads(threads, [&] { f.object->detect_surfaces_type(); });
        std::vector<std::vector<std::pair<ST, Polygons>>> out;
        for (const Layer *layer : f.object->layers()) {
            out.emplace_back();
            for (const Surface &s : layer->get_region(0)->fill_surfaces)
                out.back().emplace_back(s.surface_type, to_polygons(s.expolygon));
        }
        return out;
    };
    for (bool shells : { false, true }) {
        const auto one = run(1, shells);
        EXPECT_EQ(one, run(8, shells));
        EXPECT_EQ(one, run(3, shells));
    }
}

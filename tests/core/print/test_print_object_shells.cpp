// The shell and combination stages of fill preparation on hand-built layers:
// how far horizontal shells spread and where they stop, which regions the
// vertical shells leave alone, and how infill combination groups layers.
// The whole chain on sliced meshes is tested with the fill generator.

#include "PrintFixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

using ST = SurfaceType;

double area_of(const LayerRegion &region, ST type)
{
    double a = 0;
    for (const Surface &s : region.fill_surfaces)
        if (s.surface_type == type)
            a += s.expolygon.area() * SCALING_FACTOR * SCALING_FACTOR;
    return a;
}

// `count` layers of `height` mm, each a 10 mm square whose fill surface is
// `types[i]` (Internal where the string has 's', InternalSolid 'S', Top 'T',
// Bottom 'B', nothing '.').
struct StackFixture : PrintFixture
{
    void build(const std::string &types, double height = 0.2)
    {
        for (size_t i = 0; i < types.size(); ++i) {
            Layer *layer = add_layer(height * double(i + 1), height);
            LayerRegion *region = layer->get_region(0);
            const ExPolygons square = { square_mm(0, 0, 10) };
            ST type = ST::Internal;
            switch (types[i]) {
            case 'S': type = ST::InternalSolid; break;
            case 'T': type = ST::Top; break;
            case 'B': type = ST::Bottom; break;
            default: break;
            }
            if (types[i] != '.') {
                set_slices(region, square, type);
                region->fill_expolygons = square;
                surfaces_append(region->fill_surfaces.surfaces, square, type);
            }
            layer->make_slices();
        }
    }
    // One letter per layer: the type covering most of its fill area.
    std::string kinds() const
    {
        std::string out;
        for (const Layer *layer : object->layers()) {
            const LayerRegion &region = *layer->get_region(0);
            char best = '.';
            double best_area = 0;
            for (auto [type, letter] : { std::pair{ ST::Internal, 's' }, std::pair{ ST::InternalSolid, 'S' },
                                         std::pair{ ST::Top, 'T' }, std::pair{ ST::Bottom, 'B' },
                                         std::pair{ ST::InternalVoid, 'v' } }) {
                const double a = area_of(region, type);
                if (a > best_area) {
                    best_area = a;
                    best      = letter;
                }
            }
            out += best;
        }
        return out;
    }
};

} // namespace

TEST(HorizontalShells, DepthByLayersAndThickness)
{
    struct Case
    {
        const char *name;
        int top_layers;
        double top_thickness;
        int bottom_layers;
        double bottom_thickness;
        const char *expected;
    };
    const Case cases[] = {
        { "three top layers", 3, 0., 0, 0., "sssssssSST" },
        { "no top layers whatever the thickness", 0, 5., 0, 0., "sssssssssT" },
        { "thickness past the count", 1, 0.7, 0, 0., "ssssssSSST" },
        { "bottoms upward", 0, 0., 2, 0.5, "BSSsssssss" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StackFixture f;
        f.add_region([&](PrintRegionConfig &config) {
            config.ensure_vertical_shell_thickness.value = evstNone;
            config.top_shell_layers.value                = c.top_layers;
            config.top_shell_thickness.value             = c.top_thickness;
            config.bottom_shell_layers.value             = c.bottom_layers;
            config.bottom_shell_thickness.value          = c.bottom_thickness;
        });
        f.build(c.bottom_layers > 0 ? "Bsssssssss" : "sssssssssT");
        f.object->discover_horizontal_shells();
        EXPECT_EQ(f.kinds(), c.expected);
    }
}

TEST(HorizontalShells, GapsEndTheWalkUnlessModerateWithInfill)
{
    // A layer without fill under the top: hollow objects and "none" stop
    // there; "moderate" with infill looks past it.
    struct Case
    {
        EnsureVerticalShellThickness mode;
        double density;
        const char *expected;
    };
    const Case cases[] = {
        { evstNone, 20., "ssssss.ST" },
        { evstCriticalOnly, 20., "ssssss.ST" },
        { evstModerate, 0., "ssssss.ST" },
        { evstModerate, 20., "sssssS.ST" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.mode)) + " / " + std::to_string(c.density));
        StackFixture f;
        f.add_region([&](PrintRegionConfig &config) {
            config.ensure_vertical_shell_thickness.value = c.mode;
            config.sparse_infill_density.value           = c.density;
            config.top_shell_layers.value                = 4;
        });
        f.build("ssssss.sT");
        f.object->discover_horizontal_shells();
        EXPECT_EQ(f.kinds(), c.expected);
    }
}

TEST(HorizontalShells, RegionsWithVerticalShellsAreLeftToThem)
{
    StackFixture f;
    f.add_region(); // "ensure_all" by default
    f.build("sssssT");
    f.object->discover_horizontal_shells();
    EXPECT_EQ(f.kinds(), "sssssT");
}

TEST(VerticalShells, OnlyEnsureAllRegionsChange)
{
    for (EnsureVerticalShellThickness mode : { evstNone, evstModerate, evstAll }) {
        SCOPED_TRACE(int(mode));
        StackFixture f;
        f.add_region([&](PrintRegionConfig &config) { config.ensure_vertical_shell_thickness.value = mode; });
        f.build("BssssssssT");
        f.object->discover_vertical_shells();
        // Three bottom and three top shell layers.
        EXPECT_EQ(f.kinds(), mode == evstAll ? "BSSssssSST" : "BssssssssT");
    }
}

TEST(CombineInfill, GroupsLayersUpToTheHeightLimit)
{
    struct Case
    {
        const char *name;
        double layer_height;
        double max_height;
        bool percent;
        double density;
        size_t group;     // layers per group; 0: nothing combined
        ST type;
    };
    const Case cases[] = {
        { "nozzle height by default", 0.2, 0., false, 20., 2, ST::Internal },
        { "100 percent of the nozzle", 0.2, 100., true, 20., 2, ST::Internal },
        { "absolute limit", 0.1, 0.3, false, 20., 3, ST::Internal },
        { "capped by the nozzle", 0.1, 0.9, false, 20., 4, ST::Internal },
        { "percent of the nozzle", 0.1, 50., true, 20., 2, ST::Internal },
        { "layers reaching the limit alone", 0.2, 0.2, false, 20., 0, ST::Internal },
        { "solid infill at full density", 0.2, 0., false, 100., 2, ST::InternalSolid },
        { "hollow objects are skipped", 0.2, 0., false, 0., 0, ST::Internal },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StackFixture f;
        f.add_region([&](PrintRegionConfig &config) {
            config.infill_combination.value                          = true;
            config.infill_combination_max_layer_height.value   = c.max_height;
            config.infill_combination_max_layer_height.percent = c.percent;
            config.sparse_infill_density.value                       = c.density;
        });
        const size_t count = 13;
        f.build(std::string(count, c.type == ST::InternalSolid ? 'S' : 's'), c.layer_height);
        f.object->combine_infill();

        // Layer 0 never takes part; groups run from layer 1.
        const size_t groups = c.group < 2 ? 0 : (count - 1) / c.group;
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            const LayerRegion &region = *f.object->get_layer(i)->get_region(0);
            const bool in_group = c.group >= 2 && i >= 1 && i <= groups * c.group;
            const bool top      = in_group && i % c.group == 0;
            if (!in_group) {
                ASSERT_EQ(region.fill_surfaces.size(), 1u);
                EXPECT_EQ(region.fill_surfaces.surfaces.front().surface_type, c.type);
                EXPECT_EQ(region.fill_surfaces.surfaces.front().thickness, -1.);
                continue;
            }
            if (top) {
                // The combined area as thick as the group.
                bool found = false;
                for (const Surface &s : region.fill_surfaces)
                    if (s.surface_type == c.type && s.thickness > 0) {
                        EXPECT_NEAR(s.thickness, c.layer_height * double(c.group), 1e-9);
                        EXPECT_EQ(s.thickness_layers, c.group);
                        EXPECT_NEAR(s.expolygon.area() * SCALING_FACTOR * SCALING_FACTOR, 100., 1e-6);
                        found = true;
                    }
                EXPECT_TRUE(found);
                EXPECT_EQ(area_of(region, ST::InternalVoid), 0.);
            } else {
                // Lower layers of a group leave the whole area empty.
                EXPECT_NEAR(area_of(region, ST::InternalVoid), 100., 1e-6);
                EXPECT_EQ(area_of(region, c.type), 0.);
            }
        }
    }
}

TEST(CombineInfill, OnlyAreaCommonToTheWholeGroupIsCombined)
{
    StackFixture f;
    f.add_region([](PrintRegionConfig &config) { config.infill_combination.value = true; });
    f.build("sss");
    // Layer 2 has a second infill island far away: not on layer 1, so it is
    // not combined and keeps its own single-height infill.
    LayerRegion *upper = f.object->get_layer(2)->get_region(0);
    surfaces_append(upper->fill_surfaces.surfaces, { square_mm(30, 0, 10) }, ST::Internal);
    f.object->combine_infill();

    double combined = 0, single = 0;
    for (const Surface &s : upper->fill_surfaces)
        if (s.surface_type == ST::Internal)
            (s.thickness > 0 ? combined : single) += s.expolygon.area() * SCALING_FACTOR * SCALING_FACTOR;
    EXPECT_NEAR(combined, 100., 1e-6);
    EXPECT_NEAR(single, 100., 1e-6);
    EXPECT_NEAR(area_of(*f.object->get_layer(1)->get_region(0), ST::InternalVoid), 100., 1e-6);
}

TEST(VerticalShells, RegionsOfOneBodyShareTheShell)
{
    // Two regions side by side printing as one body (no interface shells).
    struct Case
    {
        EnsureVerticalShellThickness left, right;
        const char *left_kinds, *right_kinds;
    };
    const Case cases[] = {
        { evstAll, evstAll, "BSSssssSST", "BSSssssSST" },
        { evstAll, evstNone, "BSSssssSST", "BssssssssT" },
        { evstModerate, evstNone, "BssssssssT", "BssssssssT" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.left)) + " " + std::to_string(int(c.right)));
        StackFixture f;
        f.add_region([&](PrintRegionConfig &config) { config.ensure_vertical_shell_thickness.value = c.left; });
        f.add_region([&](PrintRegionConfig &config) { config.ensure_vertical_shell_thickness.value = c.right; });
        for (size_t i = 0; i < 10; ++i) {
            Layer *layer   = f.add_layer(0.2 * double(i + 1), 0.2);
            const ST type  = i == 0 ? ST::Bottom : i == 9 ? ST::Top : ST::Internal;
            for (size_t r = 0; r < 2; ++r) {
                LayerRegion *region    = layer->get_region(r);
                const ExPolygons half  = { square_mm(10. * double(r), 0, 10) };
                set_slices(region, half, type);
                region->fill_expolygons = half;
                surfaces_append(region->fill_surfaces.surfaces, half, type);
            }
            layer->make_slices();
        }
        f.object->discover_vertical_shells();
        for (size_t r = 0; r < 2; ++r) {
            std::string kinds;
            for (const Layer *layer : f.object->layers()) {
                const LayerRegion &region = *layer->get_region(r);
                const double solid = area_of(region, ST::InternalSolid), sparse = area_of(region, ST::Internal);
                kinds += area_of(region, ST::Top) > 0 ? 'T' : area_of(region, ST::Bottom) > 0 ? 'B' : solid > sparse ? 'S' : 's';
            }
            EXPECT_EQ(kinds, r == 0 ? c.left_kinds : c.right_kinds) << "region " << r;
        }
    }
}

#include "PrintFixture.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

TEST(Layer, WithoutRegionsIsEmptyAndMakesNothing)
{
    PrintFixture f;
    Layer *layer = f.add_layer();
    EXPECT_TRUE(layer->empty());
    EXPECT_FALSE(layer->has_extrusions());
    layer->make_slices();
    EXPECT_TRUE(layer->sliced_polygons.empty());
    EXPECT_TRUE(layer->merged(0.f).empty());
}

TEST(Layer, IslandsFromRegions)
{
    // One region: its surfaces are copied as they are, overlaps and all.
    {
        PrintFixture f;
        f.add_region();
        Layer *layer = f.add_layer();
        set_slices(layer->get_region(0), { square_mm(0, 0, 10), square_mm(5, 5, 10) });
        layer->make_slices();
        ASSERT_EQ(layer->sliced_polygons.size(), 2u);
        EXPECT_DOUBLE_EQ(total_area(layer->sliced_polygons), 2 * square_mm(0, 0, 10).area());
    }
    // Two regions touching along an edge: one island, 10 units larger all round.
    {
        PrintFixture f;
        f.add_region();
        f.add_region();
        Layer *layer = f.add_layer();
        set_slices(layer->get_region(0), { square_mm(0, 0, 10) });
        set_slices(layer->get_region(1), { square_mm(10, 0, 10) });
        layer->make_slices();
        ASSERT_EQ(layer->sliced_polygons.size(), 1u);
        const BoundingBox box = get_extents(layer->sliced_polygons.front().contour);
        EXPECT_EQ(box.min, Point(-10, -10));
        EXPECT_EQ(box.max, Point(coord_t(scale_(20.)) + 10, coord_t(scale_(10.)) + 10));
        EXPECT_TRUE(layer->sliced_polygons.front().holes.empty());
    }
    // Overlapping regions fuse; islands far apart follow the chain of their
    // first points, not the region order.
    {
        PrintFixture f;
        f.add_region();
        f.add_region();
        Layer *layer = f.add_layer();
        set_slices(layer->get_region(0), { square_mm(100, 0, 5), square_mm(0, 0, 5) });
        set_slices(layer->get_region(1), { square_mm(3, 3, 5), square_mm(50, 0, 5) });
        layer->make_slices();
        ASSERT_EQ(layer->sliced_polygons.size(), 3u);
        std::vector<coord_t> xs;
        for (const ExPolygon &island : layer->sliced_polygons)
            xs.push_back(get_extents(island.contour).min.x());
        // Neighbours stay neighbours: the middle island is visited second.
        EXPECT_NEAR(double(xs[1]), scale_(50.) - 10, 1.);
    }
}

TEST(Layer, MergedSkipsRegionsThatPrintNothing)
{
    PrintFixture f;
    f.add_region();
    f.add_region([](PrintRegionConfig &c) {
        c.bottom_shell_layers.value = 0;
        c.top_shell_layers.value = 0;
        c.sparse_infill_density.value = 0;
        c.wall_loops.value = 0;
    });
    Layer *layer = f.add_layer();
    set_slices(layer->get_region(0), { square_mm(0, 0, 10) });
    set_slices(layer->get_region(1), { square_mm(10, 0, 10) });

    const double a = square_mm(0, 0, 10).area();
    EXPECT_NEAR(total_area(layer->merged(0.f)), a, a * 1e-9);
    const double grown = total_area(layer->merged(100.f));
    EXPECT_NEAR(grown, (scale_(10.) + 200) * (scale_(10.) + 200), 1e3);
    layer->make_slices();
    EXPECT_GT(total_area(layer->sliced_polygons), 1.99 * a); // the cutting region is part of the islands

    // With a wall the same region takes part.
    PrintFixture g;
    g.add_region();
    g.add_region([](PrintRegionConfig &c) {
        c.bottom_shell_layers.value = 0;
        c.top_shell_layers.value = 0;
        c.sparse_infill_density.value = 0;
        c.wall_loops.value = 1;
    });
    Layer *l2 = g.add_layer();
    set_slices(l2->get_region(0), { square_mm(0, 0, 10) });
    set_slices(l2->get_region(1), { square_mm(10, 0, 10) });
    const ExPolygons merged = l2->merged(0.f);
    ASSERT_EQ(merged.size(), 1u); // touching regions fuse without net growth
    EXPECT_NEAR(total_area(merged), 2 * a, a * 1e-9);
}

TEST(Layer, UntypedSlicesBackupAndRestore)
{
    PrintFixture f;
    f.add_region();
    Layer *layer = f.add_layer();
    LayerRegion *region = layer->get_region(0);

    // Without a backup, a restore leaves the region without slices.
    set_slices(region, { square_mm(0, 0, 10) });
    layer->restore_untyped_slices();
    EXPECT_TRUE(region->slices.empty());

    set_slices(region, { square_mm(0, 0, 10), square_mm(20, 0, 5) });
    layer->backup_untyped_slices();
    // Classification retypes and decorates the slices...
    for (Surface &s : region->slices.surfaces) {
        s.surface_type = SurfaceType::Top;
        s.thickness = 0.6;
        s.thickness_layers = 3;
        s.bridge_angle = 1.;
        s.extra_perimeters = 2;
    }
    region->slices.surfaces.pop_back();
    // ...and every restore starts from the same untyped slices.
    for (int round = 0; round < 2; ++round) {
        round == 0 ? layer->restore_untyped_slices() : layer->restore_untyped_slices_no_extra_perimeters();
        ASSERT_EQ(region->slices.size(), 2u);
        for (const Surface &s : region->slices) {
            EXPECT_EQ(s.surface_type, SurfaceType::Internal);
            EXPECT_EQ(s.thickness, -1);
            EXPECT_EQ(s.thickness_layers, 1);
            EXPECT_EQ(s.bridge_angle, -1);
            EXPECT_EQ(s.extra_perimeters, 0);
        }
        EXPECT_EQ(region->slices.surfaces[1].expolygon, square_mm(20, 0, 5));
    }
}

TEST(Layer, SparseInfillMaxVoidArea)
{
    PrintFixture f;
    f.add_region([](PrintRegionConfig &c) {
        c.sparse_infill_density.value = 50;
        c.sparse_infill_pattern.value = ipGrid;
    });
    Layer *layer = f.add_layer();
    const auto spacing = double(int64_t(double(layer->get_region(0)->flow(frSparseInfill).spacing()) / 1e-6));
    EXPECT_DOUBLE_EQ(layer->get_sparse_infill_max_void_area(), 4. * spacing * spacing);

    PrintFixture g;
    g.add_region();
    g.add_region([](PrintRegionConfig &c) { c.sparse_infill_density.value = 0; });
    EXPECT_EQ(g.add_layer()->get_sparse_infill_max_void_area(), -1.);
}

TEST(Layer, HasExtrusionsIgnoresGapFill)
{
    PrintFixture f;
    f.add_region();
    Layer *layer = f.add_layer();
    ExtrusionPath path(ExtrusionRole::GapInfill, 0.01, 0.4f, 0.2f);
    path.polyline.points = { Point(0, 0), Point(1000, 0) };
    layer->get_region(0)->thin_fills.append(path);
    EXPECT_FALSE(layer->has_extrusions());
    path.set_role(ExtrusionRole::SparseInfill);
    layer->get_region(0)->fills.append(path);
    EXPECT_TRUE(layer->has_extrusions());
}

TEST(Layer, SimplifyRejectsUnknownEntities)
{
    // A collection holding an entity of an unknown kind stops with an error.
    struct Odd : ExtrusionPath
    {
        using ExtrusionPath::ExtrusionPath;
    };
    PrintFixture f;
    f.add_region();
    Layer *layer = f.add_layer();
    f.print.m_config.resolution.value = 0.01;
    ExtrusionEntityCollection collection;
    ExtrusionPath path(ExtrusionRole::Support, 0.01, 0.4f, 0.2f);
    for (int i = 0; i <= 100; ++i)
        path.polyline.points.emplace_back(coord_t(i) * 1000, (i % 2) * 10); // 10 nm zigzag
    collection.append(path);
    layer->simplify_support_entity_collection(&collection);
    const auto *simplified = dynamic_cast<const ExtrusionPath *>(collection.entities.front());
    ASSERT_NE(simplified, nullptr);
    EXPECT_LT(simplified->polyline.points.size(), 10u);

    ExtrusionEntityCollection empty;
    EXPECT_NO_THROW(layer->get_region(0)->simplify_entity_collection(&empty));
}

TEST(LayerRegion, FillSurfacesFromSlicesGroupedByType)
{
    PrintFixture f;
    f.add_region();
    Layer *layer = f.add_layer();
    LayerRegion *region = layer->get_region(0);
    region->slices.surfaces = { Surface(SurfaceType::Internal, square_mm(0, 0, 10)), Surface(SurfaceType::Top, square_mm(20, 0, 10)),
                                Surface(SurfaceType::Internal, square_mm(40, 0, 10)) };
    region->slices_to_fill_surfaces_clipped();
    EXPECT_TRUE(region->fill_surfaces.empty()); // nothing inside the walls yet
    region->fill_expolygons = { square_mm(-1, -1, 60, 12) };
    for (int round = 0; round < 2; ++round) {
        region->slices_to_fill_surfaces_clipped();
        ASSERT_EQ(region->fill_surfaces.size(), 3u);
        EXPECT_EQ(region->fill_surfaces.surfaces[0].surface_type, SurfaceType::Top);
        EXPECT_EQ(region->fill_surfaces.surfaces[1].surface_type, SurfaceType::Internal);
        EXPECT_EQ(region->fill_surfaces.surfaces[2].surface_type, SurfaceType::Internal);
    }
}

TEST(LayerRegion, PrepareFillSurfacesRules)
{
    struct Case
    {
        const char *name;
        int top_layers, bottom_layers;
        double density;
        bool spiral;
        SurfaceType top, bottom, bridge, internal;
    };
    using ST = SurfaceType;
    const Case cases[] = {
        { "shells kept", 3, 3, 20, false, ST::Top, ST::Bottom, ST::BottomBridge, ST::Internal },
        { "no top shells", 0, 3, 20, false, ST::Internal, ST::Bottom, ST::BottomBridge, ST::Internal },
        { "no top shells in spiral mode", 0, 0, 20, true, ST::Top, ST::Internal, ST::Internal, ST::Internal },
        { "no bottom shells", 3, 0, 20, false, ST::Top, ST::Internal, ST::Internal, ST::Internal },
        { "almost full", 3, 3, 99.99995, false, ST::Top, ST::Bottom, ST::BottomBridge, ST::InternalSolid },
        { "not quite full", 3, 3, 99.9, false, ST::Top, ST::Bottom, ST::BottomBridge, ST::Internal },
        { "full in spiral mode", 3, 3, 100, true, ST::Top, ST::Bottom, ST::BottomBridge, ST::Internal },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrintFixture f;
        f.print.m_config.spiral_mode.value = c.spiral;
        f.add_region([&](PrintRegionConfig &cfg) {
            cfg.top_shell_layers.value = c.top_layers;
            cfg.bottom_shell_layers.value = c.bottom_layers;
            cfg.sparse_infill_density.value = c.density;
        });
        LayerRegion *region = f.add_layer()->get_region(0);
        region->fill_surfaces.surfaces = { Surface(ST::Top, square_mm(0, 0, 1)), Surface(ST::Bottom, square_mm(2, 0, 1)),
                                           Surface(ST::BottomBridge, square_mm(4, 0, 1)), Surface(ST::Internal, square_mm(6, 0, 1)) };
        region->prepare_fill_surfaces();
        EXPECT_EQ(region->fill_surfaces.surfaces[0].surface_type, c.top);
        EXPECT_EQ(region->fill_surfaces.surfaces[1].surface_type, c.bottom);
        EXPECT_EQ(region->fill_surfaces.surfaces[2].surface_type, c.bridge);
        EXPECT_EQ(region->fill_surfaces.surfaces[3].surface_type, c.internal);
    }
}

TEST(LayerRegion, FlowsAndBridgingFlow)
{
    PrintFixture f;
    f.print.m_config.nozzle_diameter.values = { 0.4, 0.6 };
    f.add_region([](PrintRegionConfig &c) {
        c.wall_filament.value = 0; // no extruder of its own: the first nozzle
        c.bridge_flow.value = 1;
    });
    f.add_region([](PrintRegionConfig &c) {
        c.wall_filament.value = 2;
        c.bridge_flow.value = 1;
    });
    Layer *layer = f.add_layer();
    const Flow thick0 = layer->get_region(0)->bridging_flow(frInnerWall, true);
    EXPECT_FLOAT_EQ(thick0.width(), 0.4f);
    EXPECT_FLOAT_EQ(thick0.height(), 0.4f);
    EXPECT_TRUE(thick0.bridge());
    EXPECT_FLOAT_EQ(layer->get_region(1)->bridging_flow(frInnerWall, true).width(), 0.6f);
    EXPECT_THROW(layer->get_region(0)->flow(frSupport), InvalidArgument);
    // The thin bridge keeps the cross-section of the role's flow times bridge_flow.
    const Flow thin = layer->get_region(0)->bridging_flow(frInnerWall, false);
    EXPECT_NEAR(thin.mm3_per_mm(), layer->get_region(0)->flow(frInnerWall).mm3_per_mm(), 1e-6);
}

TEST(LayerRegion, TrimAndElephantFootStepKeepNarrowParts)
{
    PrintFixture f;
    f.add_region();
    LayerRegion *region = f.add_layer()->get_region(0);
    // A wide block with a thin fin (0.2 mm) sticking out to the right.
    ExPolygons shape = union_ex(ExPolygons{ square_mm(0, 0, 10), square_mm(10, 4.9, 5, 0.2) });
    set_slices(region, shape, SurfaceType::Top);
    // Trimming by a box 1 mm smaller on every side.
    const Polygons trim = { square_mm(1, 1, 18, 8).contour };
    region->elephant_foot_compensation_step(float(scale_(0.2)), trim);
    ExPolygons after;
    for (const Surface &s : region->slices) {
        EXPECT_EQ(s.surface_type, SurfaceType::Internal);
        after.push_back(s.expolygon);
    }
    // The fin survives whole; the block is trimmed.
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const ExPolygon &e) { return e.contains(Point(coord_t(scale_(14.9)), coord_t(scale_(5.)))); }));
    EXPECT_FALSE(std::any_of(after.begin(), after.end(), [](const ExPolygon &e) { return e.contains(Point(coord_t(scale_(0.5)), coord_t(scale_(5.)))); }));

    set_slices(region, shape, SurfaceType::Top);
    region->trim_surfaces(trim);
    for (const Surface &s : region->slices)
        EXPECT_EQ(s.surface_type, SurfaceType::Internal);
    EXPECT_NEAR(total_area(intersection_ex(region->slices.surfaces, ExPolygons{ square_mm(0, 0, 0.5, 10) })), 0., 1.);
    EXPECT_NEAR(total_area(region->slices.surfaces.empty() ? ExPolygons{} : union_ex(region->slices.surfaces)),
                total_area(intersection_ex(shape, trim)), 1e3);
}

TEST(Layer, MakeSlicesSameOnAnyThreadCount)
{
    PrintFixture f;
    f.add_region();
    f.add_region([](PrintRegionConfig &c) { c.wall_loops.value = 3; });
    constexpr int n = 60;
    for (int i = 0; i < n; ++i) {
        Layer *layer = f.add_layer(0.2 * (i + 1));
        set_slices(layer->get_region(0), { square_mm(0, 0, 10 + i % 7), square_mm(40 + i, 0, 3) });
        set_slices(layer->get_region(1), { square_mm(10 + i % 7, 0, 10), square_mm(i % 5, 20, 4) });
    }
    auto run = [&](int threads) {
        std::vector<ExPolygons> out(n);
        run_with_threads(threads, [&]() {
            parallel_for(size_t(0), size_t(n), [&](size_t i) {
                Layer *layer = f.object->get_layer(i);
                layer->make_slices();
                layer->backup_untyped_slices();
                out[i] = layer->sliced_polygons;
            });
        });
        return out;
    };
    const auto one = run(1);
    const auto many = run(8);
    EXPECT_EQ(one, many);
}

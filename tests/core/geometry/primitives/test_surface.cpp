// Layer surfaces and their collections.

#include "core/geometry/ClipperFixtures.hpp"

#include "core/geometry/primitives/Surface.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace Kerfa::test;

namespace {
Surface surface(SurfaceType type, coord_t x)
{
    return Surface(type, make_expolygon(square(x, 0, x + 10, 10)));
}

std::vector<coord_t> xs(const Surfaces &surfaces)
{
    std::vector<coord_t> out;
    for (const Surface &s : surfaces)
        out.push_back(s.expolygon.contour.points.front().x());
    return out;
}

// [Top A, Internal B, Bottom C, Internal D]
SurfaceCollection sample()
{
    return SurfaceCollection(Surfaces { surface(SurfaceType::Top, 0), surface(SurfaceType::Internal, 100), surface(SurfaceType::Bottom, 200),
                                        surface(SurfaceType::Internal, 300) });
}
} // namespace

TEST(Surface, ConstructionDefaultsAndTemplate)
{
    Surface s(SurfaceType::Internal, make_expolygon(square(0, 0, 10, 10)));
    EXPECT_EQ(s.thickness, -1.);
    EXPECT_EQ(s.thickness_layers, 1);
    EXPECT_EQ(s.bridge_angle, -1.);
    EXPECT_EQ(s.extra_perimeters, 0);

    s.thickness        = 0.4;
    s.thickness_layers = 2;
    s.bridge_angle     = 1.5;
    s.extra_perimeters = 3;
    const Surface copy(s, make_expolygon(square(5, 5, 6, 6)));
    EXPECT_EQ(copy.surface_type, SurfaceType::Internal);
    EXPECT_EQ(copy.thickness, 0.4);
    EXPECT_EQ(copy.thickness_layers, 2);
    EXPECT_EQ(copy.bridge_angle, 1.5);
    EXPECT_EQ(copy.extra_perimeters, 3);
    EXPECT_EQ(copy.expolygon.contour, square(5, 5, 6, 6));

    // The numbering is stored data.
    EXPECT_EQ(int(SurfaceType::Top), 0);
    EXPECT_EQ(int(SurfaceType::InternalBridgeExtra), 7);
    EXPECT_EQ(int(SurfaceType::Perimeter), 9);
}

TEST(Surface, ColorNamesAndExtents)
{
    const struct
    {
        int         type;
        const char *color;
    } colors[] = { { 0, "rgb(255,0,0)" },     { 1, "rgb(0,255,0)" },   { 2, "rgb(0,0,255)" },       { 3, "rgb(64,64,64)" },
                   { 4, "rgb(255,255,128)" }, { 5, "rgb(255,0,255)" }, { 6, "rgb(0,255,255)" },     { 7, "rgb(64,64,64)" },
                   { 8, "rgb(128,128,128)" }, { 9, "rgb(128,0,0)" },   { 10, "rgb(64,64,64)" },     { 1000, "rgb(64,64,64)" } };
    for (const auto &c : colors)
        EXPECT_STREQ(surface_type_to_color_name(SurfaceType(c.type)), c.color) << c.type;

    EXPECT_FALSE(get_extents(Surfaces()).defined);
    EXPECT_FALSE(get_extents(SurfacesPtr()).defined);
    const SurfaceCollection c = sample();
    const BoundingBox       box = get_extents(c.surfaces);
    EXPECT_TRUE(box.defined);
    EXPECT_EQ(box.min, Point(0, 0));
    EXPECT_EQ(box.max, Point(310, 10));
    const SurfacesPtr ptrs { &c.surfaces[1], &c.surfaces[2] };
    EXPECT_EQ(get_extents(ptrs).min, Point(100, 0));
    EXPECT_EQ(get_extents(ptrs).max, Point(210, 10));
}

TEST(SurfaceCollection, FiltersKeepOrder)
{
    const SurfaceCollection c = sample();
    const SurfacesPtr       internal = c.filter_by_type(SurfaceType::Internal);
    ASSERT_EQ(internal.size(), 2u);
    EXPECT_EQ(internal[0], &c.surfaces[1]);
    EXPECT_EQ(internal[1], &c.surfaces[3]);
    EXPECT_EQ(c.filter_by_types({ SurfaceType::Bottom, SurfaceType::Top }), (SurfacesPtr { &c.surfaces[0], &c.surfaces[2] }));
    EXPECT_TRUE(c.filter_by_types({}).empty());

    SurfaceCollection holed;
    holed.surfaces.push_back(Surface(SurfaceType::Top, make_expolygon(square(0, 0, 100, 100), { square(10, 10, 20, 20) })));
    holed.surfaces.push_back(surface(SurfaceType::Bottom, 500));
    Polygons polys { square(-5, -5, -1, -1) };
    holed.filter_by_type(SurfaceType::Top, &polys);
    ASSERT_EQ(polys.size(), 3u);
    EXPECT_EQ(polys[1], holed.surfaces[0].expolygon.contour);
    EXPECT_EQ(polys[2], holed.surfaces[0].expolygon.holes[0]);
}

TEST(SurfaceCollection, KeepAndRemoveInPlace)
{
    SurfaceCollection c = sample();
    c.keep_type(SurfaceType::Internal);
    EXPECT_EQ(xs(c.surfaces), (std::vector<coord_t> { 100, 300 }));

    c = sample();
    ExPolygons removed { make_expolygon(square(-1, -1, 0, 0)) };
    c.remove_type(SurfaceType::Internal, &removed);
    EXPECT_EQ(xs(c.surfaces), (std::vector<coord_t> { 0, 200 }));
    ASSERT_EQ(removed.size(), 3u);
    EXPECT_EQ(removed[1].contour.points.front().x(), 100);
    EXPECT_EQ(removed[2].contour.points.front().x(), 300);

    c = sample();
    c.keep_types({ SurfaceType::Bottom, SurfaceType::Internal });
    EXPECT_EQ(xs(c.surfaces), (std::vector<coord_t> { 100, 200, 300 }));
    c.remove_types({ SurfaceType::Internal });
    EXPECT_EQ(xs(c.surfaces), (std::vector<coord_t> { 200 }));
    c.remove_types({});
    EXPECT_EQ(c.size(), 1u);
    c.remove_type(SurfaceType::Bottom);
    EXPECT_TRUE(c.empty());

    c = sample();
    c.keep_types({});
    EXPECT_TRUE(c.empty());
}

TEST(SurfaceCollection, GroupsBySurfaceProperties)
{
    SurfaceCollection c;
    c.surfaces = { surface(SurfaceType::Internal, 0), surface(SurfaceType::Internal, 100), surface(SurfaceType::Internal, 200),
                   surface(SurfaceType::Top, 300), surface(SurfaceType::Internal, 400) };
    c.surfaces[2].bridge_angle     = 0.5;
    c.surfaces[4].extra_perimeters = 2; // plays no part
    std::vector<SurfacesPtr> groups;
    c.group(&groups);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], (SurfacesPtr { &c.surfaces[0], &c.surfaces[1], &c.surfaces[4] }));
    EXPECT_EQ(groups[1], (SurfacesPtr { &c.surfaces[2] }));
    EXPECT_EQ(groups[2], (SurfacesPtr { &c.surfaces[3] }));

    // Groups already present take part in the matching.
    SurfaceCollection more;
    more.surfaces = { surface(SurfaceType::Top, 500), surface(SurfaceType::Bottom, 600) };
    more.group(&groups);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[2].size(), 2u);
    EXPECT_EQ(groups[3], (SurfacesPtr { &more.surfaces[1] }));
}

TEST(SurfaceCollection, SimplifyDropsVanishedSurfaces)
{
    SurfaceCollection c;
    c.surfaces = { surface(SurfaceType::Top, 0), Surface(SurfaceType::Internal, make_expolygon(make_polygon({ Point(1000, 0), Point(2000, 0), Point(1500, 1) }))),
                   surface(SurfaceType::Bottom, 3000) };
    c.surfaces[2].thickness = 0.2;
    c.simplify(5.);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c.surfaces[0].surface_type, SurfaceType::Top);
    EXPECT_EQ(c.surfaces[1].surface_type, SurfaceType::Bottom);
    EXPECT_EQ(c.surfaces[1].thickness, 0.2);
    EXPECT_EQ(c.surfaces[1].expolygon.contour.points.size(), 4u);
}

// Colour segmentation: painted facets of generated meshes split the layers
// into per-filament regions.

#include "SliceFixture.hpp"

#include "core/Exception.hpp"
#include "core/geometry/index/EdgeGrid.hpp"
#include "core/model/TriangleSelector.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/MultiMaterialSegmentation.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

constexpr ModelVolumeType Part = ModelVolumeType::NormalPart;
using Segmentation = std::vector<std::vector<ExPolygons>>;

// One part, three filament colours; sliced on a one-filament printer so the
// slicing leaves the regions alone and the segmentation can be called on its own.
struct PaintedObject : SliceFixture
{
    ModelVolume *volume = nullptr;
    int region = -1;

    PaintedObject(indexed_triangle_set mesh, double height, int top_layers = 3, int bottom_layers = 3) : SliceFixture(height)
    {
        print.m_config.filament_colour.values = { "#FF0000", "#00FF00", "#0000FF" };
        print.m_config.nozzle_diameter.values = { 0.4 };
        object->m_config.mmu_segmented_region_max_width.value = 0.;
        object->m_config.mmu_segmented_region_interlocking_depth.value = 0.;
        model_object->name = "painted part";
        region = add_print_region([&](PrintRegionConfig &c) {
            c.outer_wall_line_width.value = 0.42;
            c.outer_wall_line_width.percent = false;
            c.gap_infill_speed.value = 30.;
            c.top_shell_layers.value = top_layers;
            c.bottom_shell_layers.value = bottom_layers;
        });
        volume = add_volume(std::move(mesh), Part, Vec3d::Zero(), region);
        // The regions painting would print with: their shells decide how far
        // top and bottom colours reach.
        for (int filament : { 2, 3 })
            add_print_region([&](PrintRegionConfig &c) {
                c.wall_filament.value = filament;
                c.outer_wall_line_width.value = 0.42;
                c.outer_wall_line_width.percent = false;
                c.gap_infill_speed.value = 30.;
                c.top_shell_layers.value = top_layers;
                c.bottom_shell_layers.value = bottom_layers;
            });
    }

    // Paints every facet with the colour `colour_of` gives for its normal and
    // centre (mesh coordinates); 0 leaves it unpainted.
    void paint(const std::function<int(const Vec3f &, const Vec3f &)> &colour_of)
    {
        TriangleSelector selector(volume->mesh());
        const indexed_triangle_set &its = volume->mesh().its;
        for (size_t i = 0; i < its.indices.size(); ++i) {
            const Vec3f a = its.vertices[size_t(its.indices[i][0])], b = its.vertices[size_t(its.indices[i][1])],
                        c = its.vertices[size_t(its.indices[i][2])];
            const Vec3f n = (b - a).cross(c - a).normalized();
            const int colour = colour_of(n, (a + b + c) / 3.f);
            if (colour != 0)
                selector.set_facet(int(i), EnforcerBlockerType(colour));
        }
        volume->color_facets.set(selector);
    }

    Segmentation segment(const ThrowOnCancel &cancel = [] {}) const { return multi_material_segmentation_by_painting(*object, cancel); }

    ExPolygons outline(size_t layer) const
    {
        ExPolygons out;
        for (const LayerRegion *r : object->get_layer(layer)->regions())
            for (const Surface &s : r->slices.surfaces)
                out.push_back(s.expolygon);
        return union_ex(out);
    }
};

// +X side colour 2, -X side colour 3, the other sides colour 1; top and bottom unpainted.
int sides_colour(const Vec3f &n, const Vec3f &)
{
    if (std::abs(n.z()) > 0.5f)
        return 0;
    return n.x() > 0.9f ? 2 : n.x() < -0.9f ? 3 : 1;
}

ExPolygons united(const std::vector<ExPolygons> &colours)
{
    ExPolygons all;
    for (const ExPolygons &c : colours)
        append(all, c);
    return union_ex(all);
}

double overlap_mm2(const std::vector<ExPolygons> &colours)
{
    double sum = 0.;
    for (size_t a = 0; a < colours.size(); ++a)
        for (size_t b = a + 1; b < colours.size(); ++b)
            sum += area_mm2(intersection_ex(colours[a], colours[b]));
    return sum;
}

BoundingBoxf box_mm(const ExPolygons &e)
{
    const BoundingBox b = get_extents(e);
    return BoundingBoxf(b.min.cast<double>() * SCALING_FACTOR, b.max.cast<double>() * SCALING_FACTOR);
}

} // namespace

TEST(MMSegmentation, PaintedSideWallsPartitionEveryLayer)
{
    PaintedObject fx(its_make_cube(20, 20, 10), 10.);
    fx.paint(sides_colour);
    fx.slice();
    const Segmentation seg = fx.segment();
    ASSERT_EQ(seg.size(), fx.object->layer_count());
    // Away from the top and bottom shells (unpainted there, which takes over).
    for (size_t i = 4; i + 4 < seg.size(); ++i) {
        SCOPED_TRACE("layer " + std::to_string(i));
        ASSERT_EQ(seg[i].size(), 3u);
        const ExPolygons outline = fx.outline(i);
        EXPECT_LT(overlap_mm2(seg[i]), 0.01);
        EXPECT_LT(xor_area_mm2(united(seg[i]), outline), 0.05 * area_mm2(outline) / 100.);
        const BoundingBoxf o = box_mm(outline);
        const double cx = 0.5 * (o.min.x() + o.max.x());
        ASSERT_FALSE(seg[i][1].empty());
        ASSERT_FALSE(seg[i][2].empty());
        // Each colour keeps to the half of the square next to its own side.
        EXPECT_GT(box_mm(seg[i][1]).min.x(), cx - 0.05);
        EXPECT_LT(box_mm(seg[i][2]).max.x(), cx + 0.05);
        EXPECT_NEAR(area_mm2(seg[i][1]), 100., 1.); // a quarter of the square
        for (const ExPolygons &colour : seg[i])
            for (const ExPolygon &e : colour)
                EXPECT_TRUE(e.contour.is_counter_clockwise());
    }
    // The unpainted top takes the whole last layer from the side colours and,
    // on the layer below, all but a ring one wall width and spacing wide.
    const size_t last = seg.size() - 1;
    for (const ExPolygons &colour : seg[last])
        EXPECT_TRUE(colour.empty());
    const double step = 0.42 + (0.42 - 0.2 * (1. - M_PI / 4.));
    const double ring = 400. - std::pow(20. - 2. * step, 2);
    EXPECT_NEAR(area_mm2(united(seg[last - 1])), ring, 0.5);
}

TEST(MMSegmentation, BandWidthAndInterlockingAlternate)
{
    struct Case
    {
        double max_width, depth;
        double even, odd; // expected band width on even and odd layers; 0 = not cut
    };
    for (const Case &c : { Case{ 2., 0., 2., 2. }, Case{ 2., 1., 1., 2. }, Case{ 0., 1., 1., 0. } }) {
        SCOPED_TRACE("width " + std::to_string(c.max_width) + " depth " + std::to_string(c.depth));
        PaintedObject fx(its_make_cube(20, 20, 10), 10.);
        fx.object->m_config.mmu_segmented_region_max_width.value = c.max_width;
        fx.object->m_config.mmu_segmented_region_interlocking_depth.value = c.depth;
        fx.paint(sides_colour);
        fx.slice();
        const Segmentation seg = fx.segment();
        for (size_t i = 4; i + 4 < seg.size(); ++i) {
            const double band = i % 2 == 0 ? c.even : c.odd;
            const BoundingBoxf o = box_mm(fx.outline(i));
            ASSERT_FALSE(seg[i][1].empty()) << i;
            const double reach = o.max.x() - box_mm(seg[i][1]).min.x();
            EXPECT_NEAR(reach, band > 0. ? band : 10., 0.05) << "layer " << i;
        }
    }
}

TEST(MMSegmentation, PaintedTopAndBottomReachIntoTheShells)
{
    // Top painted 3 with 4 top layers, bottom painted 2 with 3 bottom layers.
    PaintedObject fx(its_make_cube(20, 20, 6), 6., 4, 3);
    fx.paint([](const Vec3f &n, const Vec3f &) { return n.z() > 0.9f ? 3 : n.z() < -0.9f ? 2 : 0; });
    fx.slice();
    const Segmentation seg = fx.segment();
    const size_t n = seg.size();
    ASSERT_EQ(n, 30u);
    const double full = area_mm2(fx.outline(n - 1));
    // W + S: the outer wall width plus its spacing at 0.2 mm layers.
    const double step = 0.42 + (0.42 - 0.2 * (1. - M_PI / 4.));
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE("top - " + std::to_string(k));
        const double side = 20. - 2. * double(k) * step;
        EXPECT_NEAR(area_mm2(seg[n - 1 - k][2]), side * side, 0.02 * full);
        EXPECT_TRUE(seg[n - 1 - k][0].empty());
    }
    EXPECT_TRUE(seg[n - 5][2].empty());
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE("bottom + " + std::to_string(k));
        const double side = 20. - 2. * double(k) * step;
        EXPECT_NEAR(area_mm2(seg[k][1]), side * side, 0.02 * full);
    }
    EXPECT_TRUE(seg[3][1].empty());
    for (size_t i = 0; i < n; ++i)
        EXPECT_LT(overlap_mm2(seg[i]), 0.01) << i;
}

TEST(MMSegmentation, AllOrNothingPainted)
{
    {
        PaintedObject fx(its_make_cube(10, 10, 4), 4.);
        fx.paint([](const Vec3f &, const Vec3f &) { return 2; });
        fx.slice();
        const Segmentation seg = fx.segment();
        ASSERT_EQ(seg.size(), fx.object->layer_count());
        for (size_t i = 0; i < seg.size(); ++i) {
            EXPECT_TRUE(seg[i][0].empty());
            EXPECT_TRUE(seg[i][2].empty());
            EXPECT_LT(xor_area_mm2(seg[i][1], fx.outline(i)), 0.05) << i;
        }
    }
    {
        PaintedObject fx(its_make_cube(10, 10, 4), 4.);
        fx.slice();
        for (const auto &layer : fx.segment())
            for (const ExPolygons &colour : layer)
                EXPECT_TRUE(colour.empty());
    }
    {
        // No filament colours at all: a layer list of no filaments.
        PaintedObject fx(its_make_cube(10, 10, 4), 4.);
        fx.paint(sides_colour);
        fx.slice();
        fx.print.m_config.filament_colour.values.clear();
        const Segmentation seg = fx.segment();
        ASSERT_EQ(seg.size(), fx.object->layer_count());
        for (const auto &layer : seg)
            EXPECT_TRUE(layer.empty());
    }
}

namespace {

// A 64-sided cylinder of radius 10 with one side strip (two facets facing
// +X) painted colour 2, cut to a 2 mm band.
struct PaintedStrip : PaintedObject
{
    PaintedStrip() : PaintedObject(its_make_cylinder(10., 6., 2. * M_PI / 64.), 6.)
    {
        object->m_config.mmu_segmented_region_max_width.value = 2.;
        paint([](const Vec3f &n, const Vec3f &) { return std::abs(n.z()) < 0.5f && n.x() > 0.995f ? 2 : 0; });
    }
};

} // namespace

TEST(MMSegmentation, SmallPaintedIslandStaysNearItsFacets)
{
    PaintedStrip fx;
    fx.slice();
    const Segmentation seg = fx.segment();
    size_t painted_layers = 0;
    for (size_t i = 3; i + 3 < seg.size(); ++i) {
        if (seg[i][1].empty())
            continue;
        ++painted_layers;
        const BoundingBoxf b = box_mm(seg[i][1]);
        const BoundingBoxf o = box_mm(fx.outline(i));
        // Within the 2 mm band of the +X side, and no wider than the strip
        // plus the band on either side.
        EXPECT_GT(b.min.x(), o.max.x() - 2.05) << i;
        EXPECT_LT(b.size().y(), 2. * 2. + 2. * 10. * std::sin(2. * M_PI / 64.) + 0.1) << i;
        EXPECT_TRUE(seg[i][0].empty());
        EXPECT_TRUE(seg[i][2].empty());
    }
    EXPECT_GT(painted_layers, 20u);
}

TEST(MMSegmentation, SameResultOnOneAndEightThreads)
{
    auto run = [](PaintedObject &fx, int threads) {
        Segmentation out;
        run_with_threads(threads, [&] { out = fx.segment(); });
        return out;
    };
    {
        PaintedStrip fx;
        fx.slice();
        EXPECT_EQ(run(fx, 1), run(fx, 8));
    }
    {
        PaintedObject fx(its_make_cube(20, 20, 6), 6., 4, 3);
        fx.object->m_config.mmu_segmented_region_max_width.value = 3.;
        fx.object->m_config.mmu_segmented_region_interlocking_depth.value = 1.5;
        fx.paint([](const Vec3f &n, const Vec3f &c) {
            return n.z() > 0.9f ? (c.x() > 0.f ? 3 : 1) : sides_colour(n, c);
        });
        fx.slice();
        EXPECT_EQ(run(fx, 1), run(fx, 8));
    }
}

TEST(MMSegmentation, CancelLeavesByTheException)
{
    PaintedObject fx(its_make_cube(10, 10, 4), 4.);
    fx.paint(sides_colour);
    fx.slice();
    for (int after : { 0, 5, 40 }) {
        std::atomic<int> calls{ 0 };
        EXPECT_THROW(fx.segment([&] {
            if (calls++ >= after)
                throw CanceledException();
        }),
                     CanceledException)
            << after;
    }
}

TEST(MMSegmentation, SingleColourShortCutAgreesWithGraphWalk)
{
    // An L-shaped contour, counter-clockwise, every line one colour.
    auto P = [](double x, double y) { return Point(coord_t(std::llround(scale_(x))), coord_t(std::llround(scale_(y)))); };
    const Polygon shape({ P(0, 0), P(10, 0), P(10, 4), P(4, 4), P(4, 10), P(0, 10) });
    for (int colour : { 0, 2 }) {
        std::vector<ColoredLines> contours(1);
        const Lines lines = shape.lines();
        for (size_t j = 0; j < lines.size(); ++j)
            contours[0].push_back({ lines[j], colour, 0, int(j) });
        MMU_Graph graph = build_graph(0, contours);
        remove_multiple_edges_in_vertices(graph, contours);
        graph.remove_nodes_with_one_arc();
        const std::vector<ExPolygons> regions = walk_color_regions(graph, 3);
        EXPECT_LT(xor_area_mm2(union_ex(regions[size_t(colour)]), { ExPolygon(shape) }), 1e-6) << colour;
        for (size_t c = 0; c < regions.size(); ++c) {
            if (c != size_t(colour)) {
                EXPECT_TRUE(regions[c].empty());
            }
        }
    }
}

TEST(MMSegmentation, ColourRunsOfAContour)
{
    struct Case
    {
        std::vector<int> colours;
        std::vector<std::pair<size_t, size_t>> runs;
    };
    const Case cases[] = {
        { { 1, 1, 2, 2, 1 }, { { 2, 3 }, { 4, 1 } } },
        { { 3, 3, 3 }, { { 0, 2 } } },
        { {}, {} },
        { { 0, 1, 2 }, { { 1, 1 }, { 2, 2 }, { 0, 0 } } },
    };
    for (const Case &c : cases) {
        ColoredLines lines;
        for (int colour : c.colours)
            lines.push_back({ Line(Point(0, 0), Point(1, 0)), colour });
        EXPECT_EQ(get_segments(lines), c.runs);
    }
}

TEST(MMSegmentation, PaintedStretchesCoverTheContour)
{
    // One 10 mm square contour; stretches on its first line (0,0)-(10,0).
    auto P = [](double x, double y) { return Point(coord_t(std::llround(scale_(x))), coord_t(std::llround(scale_(y)))); };
    const Points square{ P(0, 0), P(10, 0), P(10, 10), P(0, 10) };
    const std::vector<EdgeGrid::Contour> contours{ EdgeGrid::Contour(square, false) };
    auto stretch = [&](double x0, double x1, int colour) { return PaintedLine{ 0, 0, Line(P(x0, 0), P(x1, 0)), colour }; };
    struct Case
    {
        const char *name;
        PaintedLines painted;
        std::vector<std::pair<double, int>> first_line; // (end x, colour) of the stretches on line 0
    };
    const Case cases[] = {
        { "snapped to both ends", { stretch(0.05, 9.95, 2) }, { { 10., 2 } } },
        { "gap bridged", { stretch(0, 4, 2), stretch(4.08, 10, 2) }, { { 10., 2 } } },
        { "earlier start keeps the overlap", { stretch(0, 6, 2), stretch(3, 10, 3) }, { { 6., 2 }, { 10., 3 } } },
        { "inside an earlier one: dropped", { stretch(0, 10, 2), stretch(3, 5, 3) }, { { 10., 2 } } },
        { "large gap unpainted", { stretch(0, 3, 2), stretch(6, 10, 3) }, { { 3., 2 }, { 6., 0 }, { 10., 3 } } },
        { "sliver takes its neighbours' colour", { stretch(0, 4, 2), stretch(4, 4.15, 3), stretch(4.15, 10, 2) }, { { 10., 2 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaintedLines painted = c.painted;
        const std::vector<ColoredLines> out = post_process_painted_lines(contours, std::move(painted));
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].size(), c.first_line.size() + 3);
        for (size_t k = 0; k < c.first_line.size(); ++k) {
            EXPECT_NEAR(double(out[0][k].line.b.x()) * SCALING_FACTOR, c.first_line[k].first, 1e-6);
            EXPECT_EQ(out[0][k].color, c.first_line[k].second);
        }
        EXPECT_EQ(out[0].front().line.a, P(0, 0));
    }
}

TEST(MMSegmentation, SegmentAttachesOnlyToNearParallelLines)
{
    auto P = [](double x, double y) { return Point(coord_t(std::llround(scale_(x))), coord_t(std::llround(scale_(y)))); };
    const ExPolygons square{ square_mm(0, 0, 10) };
    EdgeGrid::Grid grid;
    grid.create(square, coord_t(scale_(10.)));
    struct Case
    {
        const char *name;
        Line segment;
        size_t count;
    };
    const Case cases[] = {
        { "parallel, 0.004 mm off", Line(P(2, 0.004), P(6, 0.004)), 1 },
        { "parallel, 0.005 mm off", Line(P(2, 0.005), P(6, 0.005)), 0 },
        { "reversed: stored along the contour", Line(P(6, 0.001), P(2, 0.001)), 1 },
        { "just over 30 degrees", Line(P(2, 0), P(2 + 4 * std::cos(M_PI / 6 + 0.01), 4 * std::sin(M_PI / 6 + 0.01))), 0 },
        { "longer than the line: clamped", Line(P(-1, 0), P(11, 0)), 1 },
        { "zero length", Line(P(2, 0), P(2, 0)), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaintedLines lines;
        std::mutex mutex;
        attach_painted_segment(grid, c.segment, 2, lines, mutex);
        ASSERT_EQ(lines.size(), c.count);
        for (const PaintedLine &l : lines) {
            EXPECT_LE(l.painted_stretch.a.x(), l.painted_stretch.b.x());
            EXPECT_GE(l.painted_stretch.a.x(), 0);
            EXPECT_LE(l.painted_stretch.b.x(), P(10, 0).x());
            EXPECT_EQ(l.color, 2);
        }
    }
}

TEST(MMSegmentation, SlicingMovesPaintedAreasToPaintedRegions)
{
    PaintedObject fx(its_make_cube(20, 20, 6), 6.);
    fx.print.m_config.filament_diameter.values = { 1.75, 1.75, 1.75 };
    fx.object->m_config.mmu_segmented_region_max_width.value = 3.;
    const int painted = fx.region + 1; // prints with filament 2
    fx.paint([](const Vec3f &n, const Vec3f &) { return std::abs(n.z()) < 0.5f && n.x() > 0.9f ? 2 : 0; });
    fx.build_regions();
    fx.regions.layer_ranges.front().painted_regions.push_back({ 2, 0, fx.regions.all_regions[size_t(painted)].get() });
    fx.slice();
    ASSERT_EQ(fx.object->layer_count(), 30u);
    size_t moved = 0;
    for (size_t i = 4; i + 4 < fx.object->layer_count(); ++i) {
        const ExPolygons own = fx.region_slices(i, size_t(fx.region));
        const ExPolygons band = fx.region_slices(i, size_t(painted));
        ASSERT_FALSE(band.empty()) << i;
        ++moved;
        EXPECT_LT(area_mm2(intersection_ex(own, band)), 0.01) << i;
        EXPECT_NEAR(area_mm2(own) + area_mm2(band), 400., 0.5) << i;
        // The +X wedge of the square cut to 3 mm: a trapezoid.
        EXPECT_NEAR(area_mm2(band), 3. * (20. + 14.) / 2., 0.5) << i;
    }
    EXPECT_GT(moved, 0u);
}

TEST(MMSegmentation, TooThinOuterWallIsASlicingErrorNamingTheObject)
{
    PaintedObject fx(its_make_cube(10, 10, 4), 4.);
    fx.print.m_config.filament_diameter.values = { 1.75, 1.75, 1.75 };
    fx.paint([](const Vec3f &n, const Vec3f &) { return n.z() > 0.9f ? 2 : 0; });
    // A wall narrower than the rounded ends of a 0.2 mm layer.
    PrintRegionConfig config = fx.regions.all_regions.front()->config();
    config.outer_wall_line_width.value = 0.03;
    fx.regions.all_regions.front() = std::make_unique<PrintRegion>(config);
    fx.regions.all_regions.front()->set_print_object_region_id(0);
    try {
        fx.slice();
        FAIL() << "no error";
    } catch (const SlicingError &e) {
        EXPECT_NE(std::string(e.what()).find("painted part"), std::string::npos) << e.what();
    }
}

TEST(MMSegmentation, RandomlyPaintedShapesGiveDisjointRegionsInsideTheLayer)
{
    // Random colours per facet (fixed seed) on a sphere and on a box with a
    // round hole: whatever the painting, regions stay disjoint and inside.
    std::mt19937 rng(20261217);
    auto random_colour = [&rng](const Vec3f &, const Vec3f &) { return int(rng() % 4); };
    for (int shape = 0; shape < 2; ++shape) {
        SCOPED_TRACE(shape == 0 ? "sphere" : "box with hole");
        PaintedObject fx(shape == 0 ? its_make_sphere(6., 2. * M_PI / 40.) : its_make_cube(16, 16, 4), shape == 0 ? 12. : 4.);
        if (shape == 0) {
            fx.model_object->volumes.front()->set_offset(Vec3d(0, 0, 6));
        } else {
            fx.add_volume(its_make_cylinder(4., 6., 2. * M_PI / 48.), ModelVolumeType::NegativePart, Vec3d(8, 8, -1), -1);
        }
        fx.object->m_config.mmu_segmented_region_max_width.value = 1.5;
        fx.paint(random_colour);
        fx.slice();
        const Segmentation seg = fx.segment();
        ASSERT_EQ(seg.size(), fx.object->layer_count());
        size_t coloured = 0;
        for (size_t i = 0; i < seg.size(); ++i) {
            const ExPolygons outline = fx.outline(i);
            EXPECT_LT(overlap_mm2(seg[i]), 0.01) << i;
            EXPECT_LT(area_mm2(diff_ex(united(seg[i]), offset_ex(outline, float(scale_(0.01))))), 0.01) << i;
            for (const ExPolygons &c : seg[i])
                coloured += c.empty() ? 0 : 1;
        }
        EXPECT_GT(coloured, seg.size());
    }
}

TEST(MMSegmentation, XYCompensationIsDroppedOnlyWhenPaintingIsSegmented)
{
    for (size_t filaments : { 1u, 2u }) {
        SCOPED_TRACE(std::to_string(filaments) + " filament(s)");
        PaintedObject fx(its_make_cube(10, 10, 2), 2.);
        fx.print.m_config.filament_diameter.values.assign(filaments, 1.75);
        fx.object->m_config.xy_contour_compensation.value = 0.1;
        fx.paint(sides_colour);
        fx.slice();
        const auto state = fx.object->step_state_with_warnings(PrintObjectStep::Slice);
        const bool warned = std::any_of(state.warnings.begin(), state.warnings.end(), [](const PrintStateBase::Warning &w) {
            return w.level == PrintStateBase::WarningLevel::Serious &&
                   w.message.find("XY size compensation will not be used") != std::string::npos;
        });
        EXPECT_EQ(warned, filaments > 1);
        // Grown by 0.1 mm on every side only without segmentation.
        const double side = filaments > 1 ? 10. : 10.2;
        EXPECT_NEAR(area_mm2(fx.outline(0)), side * side, 0.1);
        // One filament: painting does not move anything to other regions.
        if (filaments == 1) {
            EXPECT_TRUE(fx.region_slices(0, size_t(fx.region + 1)).empty());
        }
    }
}

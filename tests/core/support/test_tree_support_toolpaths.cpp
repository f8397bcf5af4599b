// Tool paths of layer-based tree supports from hand-made nodes: roles per
// area kind, walls around bases, the first layer on the bed, the raft,
// lightning lines, loops of few points, and equal results on any number of
// threads.

#include "TreeDrawFixture.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <cmath>
#include <numbers>
#include <sstream>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

struct Extrusion
{
    ExtrusionRole role;
    Points points;
    bool loop { false };
    bool oriented { false };
    bool in_unsorted { false };
    float width { 0 };
};

void flatten(const ExtrusionEntitiesPtr &entities, std::vector<Extrusion> &out, bool unsorted = false)
{
    for (const ExtrusionEntity *e : entities) {
        if (auto *c = dynamic_cast<const ExtrusionEntityCollection *>(e)) {
            flatten(c->entities, out, unsorted || c->no_sort);
            continue;
        }
        Extrusion x { e->role(), {} };
        e->collect_points(x.points);
        x.loop = dynamic_cast<const ExtrusionLoop *>(e) != nullptr;
        x.oriented = dynamic_cast<const ExtrusionPathOriented *>(e) != nullptr;
        x.in_unsorted = unsorted;
        if (auto *p = dynamic_cast<const ExtrusionPath *>(e))
            x.width = p->width;
        else if (auto *l = dynamic_cast<const ExtrusionLoop *>(e))
            x.width = l->paths.front().width;
        out.push_back(std::move(x));
    }
}

std::vector<Extrusion> extrusions(const SupportLayer &layer)
{
    std::vector<Extrusion> out;
    flatten(layer.support_fills.entities, out);
    return out;
}

bool all_inside(const Extrusion &x, const ExPolygons &areas, double tolerance_mm)
{
    const ExPolygons grown = offset_ex(areas, float(scale_(tolerance_mm)));
    for (const Point &p : x.points) {
        bool in = false;
        for (const ExPolygon &e : grown)
            in |= e.contains(p);
        if (!in)
            return false;
    }
    return true;
}

// The column of the floor case: 10 mm, ending at layer 9.
ExPolygons short_column(int i) { return i < 10 ? ExPolygons { square_mm(0, 0, 10) } : ExPolygons {}; }

} // namespace

TEST(TreeSupportToolpaths, EachAreaKindGetsItsRole)
{
    TreeDrawFixture f;
    f.object->m_slicing_params.object_support_gap = 0.;
    TreeSupport &ts = f.make(14, short_column);
    f.circle(11, 5, 5, 2.);          // stands on the column: floor
    f.circle(11, 30, 30, 2.);        // base
    f.circle(11, 40, 30, 2., 2);     // roof
    f.circle(11, 50, 30, 2., 1);     // first roof layer
    ts.draw_circles();
    ts.generate_toolpaths();

    const SupportLayer &layer = f.drawn(11);
    ASSERT_FALSE(layer.floor_areas.empty());
    const std::vector<Extrusion> xs = extrusions(layer);
    bool roof_lines = false, floor_lines = false, base_walls = false, first_roof = false;
    for (const Extrusion &x : xs) {
        if (x.role == ExtrusionRole::SupportInterface) {
            roof_lines |= all_inside(x, layer.roof_areas, 0.01);
            floor_lines |= all_inside(x, layer.floor_areas, 0.01);
            EXPECT_TRUE(all_inside(x, layer.roof_areas, 0.01) || all_inside(x, layer.floor_areas, 0.01));
        } else {
            ASSERT_EQ(x.role, ExtrusionRole::Support);
            if (all_inside(x, layer.roof_first_layer_areas, 0.01)) {
                first_roof = true;
                EXPECT_TRUE(x.in_unsorted) << "walls and lines of a first roof layer keep their order";
            } else {
                EXPECT_TRUE(all_inside(x, layer.base_areas, 0.01));
                base_walls |= x.oriented;
            }
        }
    }
    EXPECT_TRUE(roof_lines);
    EXPECT_TRUE(floor_lines);
    EXPECT_TRUE(base_walls) << "hollow bases are drawn as anchored walls";
    EXPECT_TRUE(first_roof);
}

TEST(TreeSupportToolpaths, FilledBasesGetWallsAndInfill)
{
    struct Case { int walls; double radius; size_t min_loops; };
    for (const Case c : { Case { 0, 1., 1 },    // too small to fill: one wall all the same
                          Case { 2, 6., 2 } }) {
        TreeDrawFixture f;
        f.config().support_base_pattern.value = smpRectilinear;
        f.config().tree_support_wall_count.value = c.walls;
        TreeSupport &ts = f.make(6, [](int) { return ExPolygons {}; });
        f.circle(3, 30, 30, c.radius);
        ts.draw_circles();
        ts.generate_toolpaths();
        const SupportLayer &layer = f.drawn(3);
        size_t loops = 0, lines = 0;
        for (const Extrusion &x : extrusions(layer)) {
            EXPECT_EQ(x.role, ExtrusionRole::Support);
            EXPECT_TRUE(all_inside(x, layer.base_areas, 0.01));
            (x.loop ? loops : lines)++;
        }
        EXPECT_GE(loops, c.min_loops) << c.walls;
        if (c.walls == 2) {
            EXPECT_GT(lines, 0u) << "infill inside the walls";
        }
    }
}

TEST(TreeSupportToolpaths, FirstLayerOnTheBedUsesTheBrimFlow)
{
    TreeDrawFixture f;
    TreeSupport &ts = f.make(4, [](int) { return ExPolygons {}; });
    f.circle(0, 30, 30, 2.);
    ts.draw_circles();
    ts.generate_toolpaths();
    const std::vector<Extrusion> xs = extrusions(f.drawn(0));
    ASSERT_FALSE(xs.empty());
    const float brim_width = f.print.brim_flow().width();
    for (const Extrusion &x : xs) {
        EXPECT_EQ(x.role, ExtrusionRole::Support);
        EXPECT_FLOAT_EQ(x.width, brim_width);
        EXPECT_TRUE(all_inside(x, f.drawn(0).base_areas, 0.01));
    }
}

TEST(TreeSupportToolpaths, RaftUnderTheBranches)
{
    TreeDrawFixture f;
    f.object->m_slicing_params.raft_base_layers = 1;
    f.object->m_slicing_params.raft_interface_layers = 1;
    TreeSupport &ts = f.make(4, [](int) { return ExPolygons {}; }, 3);
    f.circle(0, 30, 30, 2.);
    f.circle(0, 60, 30, 2.);
    f.circle(1, 30, 30, 2.);
    ts.draw_circles();
    ts.generate_toolpaths();

    const auto &layers = f.object->support_layers();
    // Base raft: an outline loop, then lines, everything as support.
    const std::vector<Extrusion> base = extrusions(*layers[0]);
    ASSERT_FALSE(base.empty());
    EXPECT_TRUE(base.front().loop);
    for (const Extrusion &x : base)
        EXPECT_EQ(x.role, ExtrusionRole::Support);
    // Interface raft: interface lines beside the branches, support under them.
    bool interface = false, support = false;
    for (const Extrusion &x : extrusions(*layers[1])) {
        interface |= x.role == ExtrusionRole::SupportInterface;
        support |= x.role == ExtrusionRole::Support;
    }
    EXPECT_TRUE(interface);
    EXPECT_TRUE(support);
    // The gap layer carries the branch footprints only.
    const std::vector<Extrusion> gap = extrusions(*layers[2]);
    ASSERT_FALSE(gap.empty());
    for (const Extrusion &x : gap)
        EXPECT_EQ(x.role, ExtrusionRole::Support);
    EXPECT_FALSE(extrusions(f.drawn(0)).empty());
}

TEST(TreeSupportToolpaths, LightningLinesOnlyWhereTreesWereBuilt)
{
    TreeDrawFixture f;
    f.config().support_base_pattern.value = smpLightning;
    TreeSupport &ts = f.make(6, [](int) { return ExPolygons {}; });
    for (size_t l = 0; l < 4; ++l)
        f.circle(l, 30, 30, l == 3 ? 1. : 5.);
    ts.draw_circles();
    ts.generate_toolpaths();
    auto plain_paths = [&](size_t l) {
        size_t n = 0;
        for (const Extrusion &x : extrusions(f.drawn(l)))
            n += !x.loop && !x.oriented && !x.in_unsorted;
        return n;
    };
    EXPECT_GT(plain_paths(2), 0u) << "trees under the ring the top circle leaves open";
    EXPECT_EQ(plain_paths(3), 0u) << "no lightning index for the top layer";
}

TEST(TreeSupportToolpaths, LoopsNeedThreePoints)
{
    ExtrusionEntitiesPtr dst;
    Polygons polygons;
    polygons.push_back(square_mm(0, 0, 1).contour);
    Polygon two;
    two.points = { Point(0, 0), Point(1000, 0) };
    polygons.push_back(two);
    extrusion_entities_append_loops(dst, std::move(polygons), ExtrusionRole::Support, 0.1, 0.4f, 0.2f);
    ASSERT_EQ(dst.size(), 1u);
    auto *loop = dynamic_cast<ExtrusionLoop *>(dst.front());
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->paths.front().polyline.points.size(), 5u);
    EXPECT_EQ(loop->paths.front().polyline.points.front(), loop->paths.front().polyline.points.back());
    for (ExtrusionEntity *e : dst)
        delete e;
}

TEST(TreeSupportToolpaths, SameResultOnOneAndManyThreads)
{
    // Filled, hollow (holes carried down) and lightning bases.
    auto run = [](SupportMaterialPattern pattern, bool one_thread) {
        TreeDrawFixture f;
        f.config().support_base_pattern.value = pattern;
        f.config().tree_support_wall_count.value = 1;
        f.config().support_interface_pattern.value = smipRectilinearInterlaced;
        TreeSupport &ts = f.make(24, short_column);
        for (size_t l = 0; l < 20; ++l) {
            f.circle(l, 20 + 0.1 * double(l), 20, 1. + 0.05 * double(l), l > 15 ? int(20 - l) : 0);
            f.circle(l, 40, 20 + 0.2 * double(l), 1.5);
            f.circle(l, 60, 20, 6. - 0.1 * double(l));
        }
        f.polygon(12, square_with_hole(50, 50, 10, 53, 53, 4, 4));
        auto work = [&] {
            ts.draw_circles();
            ts.generate_toolpaths();
        };
        if (one_thread)
            tbb::task_arena(1).execute(work);
        else
            work();
        std::ostringstream out;
        for (const SupportLayer *layer : f.object->support_layers()) {
            out << layer->print_z << ':';
            for (const SupportLayer::AreaGroup &g : layer->area_groups) {
                out << g.type << '/' << g.area->contour.points.size();
                for (const Polygon &h : g.area->holes)
                    out << '/' << h.points.size();
                out << ',';
            }
            for (const Extrusion &x : extrusions(*layer)) {
                out << int(x.role) << '[';
                for (const Point &p : x.points)
                    out << p.x() << ' ' << p.y() << ';';
                out << ']';
            }
            out << '\n';
        }
        return out.str();
    };
    for (SupportMaterialPattern pattern : { smpRectilinear, smpHollow, smpLightning }) {
        const std::string one = run(pattern, true);
        EXPECT_GT(one.size(), 1000u) << int(pattern);
        EXPECT_EQ(one, run(pattern, false)) << int(pattern);
    }
}

TEST(TreeSupportToolpaths, HollowBaseWallsFollowTheOutlineAtThePrinterResolution)
{
    // A branch drawn as a 100-sided circle: its outer wall keeps half a line
    // width inside, off by at most the resolution, with fewer points the
    // coarser the resolution.
    const double r = 4., w = 0.4;
    std::vector<size_t> counts;
    for (double resolution : { 0.001, 0.05 }) {
        TreeDrawFixture f;
        f.print.m_config.resolution.value = resolution;
        TreeSupport &ts = f.make(6, [](int) { return ExPolygons {}; });
        f.circle(3, 30, 30, r);
        ts.draw_circles();
        ts.generate_toolpaths();
        const SupportLayer &layer = f.drawn(3);
        ASSERT_EQ(layer.base_areas.size(), 1u);
        const Vec2d c = layer.base_areas.front().contour.centroid().cast<double>();
        const Extrusion *outer = nullptr;
        double outer_mean = 0.;
        const std::vector<Extrusion> xs = extrusions(layer);
        for (const Extrusion &x : xs) {
            ASSERT_EQ(x.role, ExtrusionRole::Support);
            double sum = 0.;
            for (const Point &p : x.points)
                sum += (p.cast<double>() - c).norm();
            if (const double mean = sum / double(x.points.size()); mean > outer_mean) {
                outer_mean = mean;
                outer = &x;
            }
        }
        ASSERT_NE(outer, nullptr);
        const double lo = r * std::cos(std::numbers::pi / 100.) - resolution - 0.5 * w - 0.005;
        const double hi = r - 0.5 * w + 0.001;
        for (const Point &p : outer->points) {
            const double d = unscale((p.cast<double>() - c).norm());
            EXPECT_GE(d, lo) << resolution;
            EXPECT_LE(d, hi) << resolution;
        }
        counts.push_back(outer->points.size());
    }
    EXPECT_GE(counts[0], 90u);
    EXPECT_LT(2 * counts[1], counts[0]);
}

TEST(TreeSupportToolpaths, CancelStopsToolPathsAndLightningBases)
{
    for (bool lightning : { false, true }) {
        TreeDrawFixture f;
        if (lightning)
            f.config().support_base_pattern.value = smpLightning;
        TreeSupport &ts = f.make(6, [](int) { return ExPolygons {}; });
        for (size_t l = 0; l < 4; ++l)
            f.circle(l, 30, 30, 5.);
        if (!lightning)
            ts.draw_circles();
        ts.throw_on_cancel = [] { throw CanceledException(); };
        if (lightning) {
            EXPECT_THROW(ts.draw_circles(), CanceledException);
            continue;
        }
        EXPECT_THROW(ts.generate_toolpaths(), CanceledException);
        for (size_t l = 0; l < 4; ++l)
            EXPECT_TRUE(f.drawn(l).support_fills.entities.empty()) << l;
    }
}

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "FillTestShapes.hpp"
#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/fill/FillConcentric.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

using namespace Kerfa;
using namespace FillTest;

namespace {

std::unique_ptr<Fill> concentric(double spacing_mm = 0.5)
{
    std::unique_ptr<Fill> f(Fill::new_from_type(ipConcentric));
    f->spacing = spacing_mm;
    f->layer_id = 3;
    f->z = 0.8;
    return f;
}

FillParams params_at(float density, bool keep_spacing = true)
{
    FillParams p;
    p.density = density;
    p.keep_spacing = keep_spacing;
    return p;
}

int index_of(const Points &points, const Point &p)
{
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i] == p)
            return int(i);
    return -1;
}

} // namespace

TEST(FillConcentric, LoopsFromOutsideIn)
{
    auto f = concentric();
    const Surface s(SurfaceType::Top, square(10.));
    const Polylines loops = f->fill_surface(&s, params_at(1.f));
    // The filler works on the square shrunk by half a spacing (9.5 mm); loops
    // 0.5 mm apart down to the 1.5 mm one, whose next offset vanishes: nine.
    ASSERT_EQ(loops.size(), 9u);
    double previous_width = 1e30;
    for (const Polyline &loop : loops) {
        // Opened at its seam: runs once round back to its start.
        EXPECT_EQ(loop.first_point(), loop.last_point());
        const double width = double(get_extents(loop.points).size().x());
        EXPECT_LT(width, previous_width);
        previous_width = width;
        EXPECT_TRUE(offset_ex(square(10.), 10.f).front().contains(loop.first_point()));
    }
    EXPECT_NEAR(double(get_extents(loops.front().points).size().x()), scale_(9.5), 2.);
    EXPECT_TRUE(f->no_sort());
}

TEST(FillConcentric, SmallRegionsGiveTheirOwnOutline)
{
    // Too small for a second loop: the outline alone (contour and hole).
    auto f = concentric();
    const Surface small(SurfaceType::Top, square(1.2));
    EXPECT_EQ(f->fill_surface(&small, params_at(1.f)).size(), 1u);
    const Surface narrow_ring(SurfaceType::Top, ring(3.6, 2.4));
    const Polylines ring_loops = f->fill_surface(&narrow_ring, params_at(1.f));
    EXPECT_EQ(ring_loops.size(), 2u);
}

TEST(FillConcentric, SeamsStartNearThePreviousEnd)
{
    PrintConfig print_config;
    print_config.nozzle_diameter.values = { 0.6, 0.4, 0.4 };
    const Surface s(SurfaceType::Top, square(10.));

    // Without print configuration, and at a density of 0.9 (below 0.9 as a
    // float), the first loop starts at its vertex nearest the origin.
    for (bool with_config : { false, true }) {
        auto f = concentric();
        if (with_config)
            f->print_config = &print_config;
        const Polylines loops = f->fill_surface(&s, params_at(with_config ? 0.9f : 1.f));
        ASSERT_FALSE(loops.empty());
        const Points &outer = loops.front().points;
        EXPECT_EQ(loops.front().first_point(), outer[size_t(Point(0, 0).nearest_point_index(outer))]);
        for (size_t k = 1; k < loops.size(); ++k) {
            const Points &pts = loops[k].points;
            EXPECT_EQ(loops[k].first_point(), pts[size_t(loops[k - 1].last_point().nearest_point_index(pts))]);
        }
    }

    // Solid with a nozzle: each start moves one corner (0.2 mm is less than a
    // side) from the nearest vertex, every loop the same way round.
    auto f = concentric();
    f->print_config = &print_config;
    const Polylines loops = f->fill_surface(&s, params_at(1.f));
    ASSERT_GE(loops.size(), 3u);
    int way = 0;
    Point last(0, 0);
    for (const Polyline &loop : loops) {
        // The loop as a polygon again (drop the repeated start).
        Points pts(loop.points.begin(), loop.points.end() - 1);
        const int n = int(pts.size());
        ASSERT_EQ(n, 4);
        const Point nearest = pts[size_t(last.nearest_point_index(pts))];
        // Corners in the loop's own order, from its start.
        const int from = index_of(pts, nearest);
        const int start = 0;
        const int step = from == (start + 1) % n ? -1 : (from == (start + n - 1) % n ? +1 : 0);
        ASSERT_NE(step, 0) << "seam not on a neighbouring corner";
        if (way == 0)
            way = step;
        EXPECT_EQ(step, way);
        last = loop.last_point();
    }

    // The same inputs always give the same seams.
    auto g = concentric();
    g->print_config = &print_config;
    EXPECT_EQ(g->fill_surface(&s, params_at(1.f)), loops);
}

TEST(FillConcentric, LoopEndsAreClipped)
{
    auto f = concentric();
    f->loop_clip_length = coord_t(scale_(0.3));
    const Surface s(SurfaceType::Top, square(3.));
    const Polylines loops = f->fill_surface(&s, params_at(1.f));
    ASSERT_FALSE(loops.empty());
    for (const Polyline &loop : loops) {
        const BoundingBox box = get_extents(loop.points);
        const double perimeter = 2. * double(box.size().x() + box.size().y());
        EXPECT_NEAR(loop.length(), perimeter - scale_(0.3), 2.);
    }
    // A loop shorter than the clip length disappears.
    f->loop_clip_length = coord_t(scale_(100.));
    EXPECT_TRUE(f->fill_surface(&s, params_at(1.f)).empty());
}

TEST(FillConcentric, SolidSpacingIsAdjustedUnlessKept)
{
    const Surface s(SurfaceType::Top, square(10.3));
    auto kept = concentric(0.45);
    kept->fill_surface(&s, params_at(1.f, true));
    EXPECT_DOUBLE_EQ(kept->spacing, 0.45);
    auto adjusted = concentric(0.45);
    adjusted->fill_surface(&s, params_at(1.f, false));
    EXPECT_NE(adjusted->spacing, 0.45);
    EXPECT_NEAR(adjusted->spacing, 0.45, 0.45 * 0.2);
    // Sparse: loops twice as far apart.
    auto sparse = concentric(0.5);
    const Surface internal(SurfaceType::Internal, square(10.));
    EXPECT_EQ(sparse->fill_surface(&internal, params_at(0.5f)).size(), 5u);
}

TEST(FillConcentric, VariableWidthForm)
{
    const Surface s(SurfaceType::Internal, square(10.));
    auto f = concentric();
    const ThickPolylines thick = f->fill_surface_arachne(&s, params_at(0.5f, false));
    ASSERT_EQ(thick.size(), 5u);
    for (const ThickPolyline &tp : thick) {
        ASSERT_EQ(tp.widths.size(), 2 * (tp.points.size() - 1));
        for (double w : tp.widths)
            EXPECT_DOUBLE_EQ(w, double(coord_t(scale_(0.5))));
    }
}

// Solid areas get variable-width walls that cover the area: a square and a
// strip whose width is no whole number of lines, so the widths must adapt.
TEST(FillConcentric, SolidVariableWidthWallsCoverTheArea)
{
    PrintConfig print_config;
    print_config.nozzle_diameter.values = { 0.4 };
    struct Case
    {
        const char *what;
        ExPolygon   area;
        double      covered_mm2; // of the area before the half-spacing inset
    };
    const Case cases[] = {
        { "square", square(10.), 100. },
        { "ring", ring(10., 4.), 100. - 16. },
        { "strip of 2.3 lines", ExPolygon(rect(0., 0., 20., 1.15)), 20. * 1.15 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto f = concentric();
        f->print_config = &print_config;
        const Surface s(SurfaceType::Top, c.area);
        const ThickPolylines walls = f->fill_surface_arachne(&s, params_at(1.f, false));
        ASSERT_FALSE(walls.empty());
        double covered = 0.;
        bool   varied = false;
        for (const ThickPolyline &wall : walls) {
            ASSERT_GE(wall.points.size(), 2u);
            ASSERT_EQ(wall.widths.size(), 2 * (wall.points.size() - 1));
            for (size_t i = 0; i + 1 < wall.points.size(); ++i) {
                const double length = (wall.points[i + 1] - wall.points[i]).cast<double>().norm() * SCALING_FACTOR;
                const double w0 = wall.widths[2 * i] * SCALING_FACTOR;
                const double w1 = wall.widths[2 * i + 1] * SCALING_FACTOR;
                EXPECT_GT(w0, 0.2);
                EXPECT_LT(w0, 1.1);
                covered += length * 0.5 * (w0 + w1);
                varied = varied || std::abs(w0 - 0.5) > 0.01;
            }
            for (const Point &p : wall.points)
                EXPECT_TRUE(offset_ex(c.area, float(scale_(0.05))).front().contains(p));
        }
        EXPECT_NEAR(covered, c.covered_mm2, c.covered_mm2 * 0.12);
        if (std::string(c.what) == "strip of 2.3 lines")
            EXPECT_TRUE(varied) << "a strip of no whole number of lines needs other widths";
        // Same output on a second run.
        auto g = concentric();
        g->print_config = &print_config;
        const ThickPolylines again = g->fill_surface_arachne(&s, params_at(1.f, false));
        ASSERT_EQ(again.size(), walls.size());
        for (size_t i = 0; i < walls.size(); ++i)
            EXPECT_EQ(again[i].points, walls[i].points);
    }
    // The wall parameters come from the nozzle: without a printer, a clear error.
    const Surface s(SurfaceType::Top, square(10.));
    EXPECT_THROW(concentric()->fill_surface_arachne(&s, params_at(1.f, false)), InvalidArgument);
}

TEST(FillConcentric, ExtrusionsKeepTheirOrder)
{
    auto f = concentric();
    FillParams p = params_at(1.f);
    p.flow = Flow(0.5f, 0.2f, 0.5f, 0.4f, false);
    p.extrusion_role = ExtrusionRole::TopSurface;
    const Surface s(SurfaceType::Top, square(10.));
    ExtrusionEntitiesPtr out;
    f->fill_surface_extrusion(&s, p, out);
    ASSERT_EQ(out.size(), 1u);
    const auto *collection = dynamic_cast<const ExtrusionEntityCollection *>(out[0]);
    ASSERT_TRUE(collection);
    EXPECT_TRUE(collection->no_sort);
    EXPECT_EQ(collection->entities.size(), 9u);
    for (ExtrusionEntity *e : out)
        delete e;
}

TEST(FillConcentric, ReorderAndThickConversion)
{
    Polylines lines { Polyline(P(10, 0), P(11, 0)), Polyline(P(0, 0), P(1, 0)), Polyline { P(5, 0), P(6, 0), P(6, 1) } };
    ThickPolylines thick = to_thick_polylines(std::move(lines), 123.);
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(thick.size(), 3u);
    EXPECT_EQ(thick[2].widths, std::vector<double>(4, 123.));
    reorder_by_shortest_traverse(thick);
    // Chained nearest next: the middle start between the outer two.
    EXPECT_EQ(thick[1].first_point(), P(5, 0));
    EXPECT_EQ(std::abs(thick[0].first_point().x() - thick[2].first_point().x()), coord_t(scale_(10.)));
}

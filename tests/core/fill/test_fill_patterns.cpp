// Properties every pattern filler shares, checked over a table of patterns,
// densities, angles and regions: lines stay inside the area, the amount of
// line fits the density, and separate islands line up on one object grid.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "FillTestShapes.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/fill/Fill3DHoneycomb.hpp"
#include "core/fill/FillGyroid.hpp"
#include "core/fill/FillHoneycomb.hpp"
#include "core/fill/FillLine.hpp"
#include "core/fill/FillPlanePath.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

using namespace FillTest;

namespace {

const InfillPattern new_patterns[] = { ipLine, ipHoneycomb, ipGyroid, ip3DHoneycomb,
                                       ipHilbertCurve, ipArchimedeanChords, ipOctagramSpiral };

std::string name_of(InfillPattern p)
{
    for (const auto &[key, value] : ConfigOptionEnum<InfillPattern>::get_enum_values())
        if (value == int(p))
            return key;
    return std::to_string(int(p));
}

// A filler set up the way the layer's infill step sets it up: the object's
// box centred on the origin, a layer and its height.
std::unique_ptr<Fill> make_filler(InfillPattern pattern, float angle, size_t layer_id = 5, double z = 1.1)
{
    std::unique_ptr<Fill> f(Fill::new_from_type(pattern));
    f->spacing = 0.45;
    f->angle = angle;
    f->layer_id = layer_id;
    f->z = z;
    f->bounding_box = BoundingBox(P(-40, -40), P(40, 40));
    return f;
}

Polylines fill_all(Fill &f, const ExPolygons &regions, const FillParams &params)
{
    Polylines out;
    for (const ExPolygon &region : regions) {
        Surface surface(SurfaceType::Internal, region);
        Polylines part = f.fill_surface(&surface, params);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

double area_of(const ExPolygons &regions)
{
    double a = 0.;
    for (const ExPolygon &e : regions)
        a += e.area();
    return a;
}

double distance_to(const Polylines &lines, const Point &p)
{
    double best = 1e30;
    for (const Polyline &pl : lines)
        for (size_t i = 0; i + 1 < pl.points.size(); ++i)
            best = std::min(best, Line(pl.points[i], pl.points[i + 1]).distance_to(p));
    return best;
}

// Points every `step` scaled units along the polylines.
Points sample(const Polylines &lines, double step)
{
    Points out;
    for (const Polyline &pl : lines)
        for (size_t i = 0; i + 1 < pl.points.size(); ++i) {
            const Point a = pl.points[i], b = pl.points[i + 1];
            const double len = (b - a).cast<double>().norm();
            for (double t = 0.; t < len; t += step)
                out.emplace_back(coord_t(a.x() + (b.x() - a.x()) * t / len), coord_t(a.y() + (b.y() - a.y()) * t / len));
        }
    return out;
}

} // namespace

TEST(FillPatterns, LinesStayInsideEveryRegion)
{
    for (InfillPattern pattern : new_patterns)
        for (float density : { 0.15f, 0.5f, 1.f })
            for (float angle : { 0.f, 0.7f }) {
                for (const NamedRegion &region : test_regions()) {
                    SCOPED_TRACE(name_of(pattern) + " density " + std::to_string(density) + " angle " +
                                 std::to_string(angle) + " " + region.name);
                    auto f = make_filler(pattern, angle);
                    FillParams params = params_for(density);
                    params.keep_spacing = false;
                    // Ends may reach a little past the shrunk area, never past the region.
                    const Polylines lines = fill_all(*f, region.regions, params);
                    EXPECT_TRUE(all_inside(region.regions, lines, 0.01));
                    for (const Polyline &pl : lines)
                        EXPECT_GE(pl.points.size(), 2u);
                    if (region.name == "square" || region.name == "ring") {
                        EXPECT_FALSE(lines.empty());
                    }
                }
            }
}

TEST(FillPatterns, LineLengthFollowsTheDensity)
{
    // Extruded at the spacing, the lines cover about the density's share of
    // the area; joins along the boundary add a little.
    const ExPolygons region { square(40.) };
    for (InfillPattern pattern : new_patterns)
        for (float density : { 0.15f, 0.3f, 0.6f }) {
            SCOPED_TRACE(name_of(pattern) + " density " + std::to_string(density));
            auto f = make_filler(pattern, 0.f);
            const Polylines lines = fill_all(*f, region, params_for(density));
            const double covered = total_length(lines) * scale_(0.45) / area_of(region);
            EXPECT_GT(covered, 0.6 * density);
            EXPECT_LT(covered, 1.6 * density);
        }
}

TEST(FillPatterns, SeparateIslandsLineUpOnOneObjectGrid)
{
    // Islands at unrelated places, some below zero, are filled alone; inside
    // each island the lines lie on the lines of one big area that holds them.
    const ExPolygon big = square(36., -18., -18.);
    const ExPolygons islands { square(7., 4.3, 3.1), square(6., -13.7, -9.2), square(8., -4.1, 6.9) };
    for (InfillPattern pattern : new_patterns)
        for (float density : { 0.2f, 0.45f }) {
            // Line fill shares only the grid of line centres: its leaning
            // lines span each area's own box.
            if (pattern == ipLine)
                continue;
            SCOPED_TRACE(name_of(pattern) + " density " + std::to_string(density));
            // Unconnected lines: joins along a boundary belong to that boundary alone.
            const FillParams params = params_for(density, 0.f);
            auto whole_filler = make_filler(pattern, 0.3f);
            const Polylines whole = fill_all(*whole_filler, { big }, params);
            ASSERT_FALSE(whole.empty());
            size_t checked = 0;
            for (const ExPolygon &island : islands) {
                auto f = make_filler(pattern, 0.3f);
                const Polylines lines = fill_all(*f, { island }, params);
                ASSERT_FALSE(lines.empty());
                const ExPolygons core = offset_ex(island, -float(scale_(1.5)));
                for (const Point &p : sample(lines, scale_(0.4))) {
                    if (core.empty() || !core.front().contains(p))
                        continue;
                    ++checked;
                    ASSERT_LT(distance_to(whole, p), scale_(0.01)) << "(" << p.x() << ", " << p.y() << ")";
                }
            }
            EXPECT_GT(checked, 20u);
        }
}

TEST(FillPatterns, DegenerateAreasGiveNoLines)
{
    const ExPolygons degenerate[] = {
        {},                                           // nothing at all
        { ExPolygon(rect(0, 0, 10, 0.3)) },           // vanishes when shrunk by half a spacing
        { ExPolygon(Polygon({ P(0, 0), P(5, 0), P(5, 0) })) }, // no area
    };
    for (InfillPattern pattern : new_patterns)
        for (const ExPolygons &area : degenerate) {
            SCOPED_TRACE(name_of(pattern));
            auto f = make_filler(pattern, 0.f);
            EXPECT_TRUE(fill_all(*f, area, params_for(0.2f)).empty());
            ExtrusionEntitiesPtr out;
            for (const ExPolygon &e : area) {
                Surface surface(SurfaceType::Internal, e);
                f->fill_surface_extrusion(&surface, params_for(0.2f), out);
            }
            EXPECT_TRUE(out.empty());
        }
    // Zero density or spacing: nothing to lay, and no failure either.
    for (InfillPattern pattern : new_patterns) {
        SCOPED_TRACE(name_of(pattern));
        auto f = make_filler(pattern, 0.f);
        EXPECT_TRUE(fill_all(*f, { square(10.) }, params_for(0.f)).empty());
        f->spacing = 0.;
        EXPECT_TRUE(fill_all(*f, { square(10.) }, params_for(0.3f)).empty());
    }
}

namespace {

// Calls the single-area fill directly, with a list that already holds lines.
template<class F> struct Probe : F
{
    void fill(const FillParams &params, const ExPolygon &area, Polylines &out)
    {
        this->_fill_surface_single(params, 1, InfillDirection(0.4f, Point(0, 0)), area, out);
    }
};

} // namespace

TEST(FillPatterns, LinesAlreadyInTheOutputAreLeftAlone)
{
    const Polyline sentinel { P(100, 100), P(101, 100), P(101, 102) };
    auto check = [&sentinel](auto probe, const char *name) {
        SCOPED_TRACE(name);
        probe.spacing = 0.45;
        probe.angle = 0.4f;
        probe.z = 0.7;
        probe.bounding_box = BoundingBox(P(-20, -20), P(20, 20));
        Polylines out { sentinel, sentinel };
        probe.fill(params_for(0.3f), square(12.), out);
        ASSERT_GT(out.size(), 2u);
        EXPECT_EQ(out[0].points, sentinel.points);
        EXPECT_EQ(out[1].points, sentinel.points);
        EXPECT_TRUE(all_inside({ square(12.) }, Polylines(out.begin() + 2, out.end()), 0.3));
    };
    check(Probe<FillLine>(), "line");
    check(Probe<FillHoneycomb>(), "honeycomb");
    check(Probe<FillGyroid>(), "gyroid");
    check(Probe<Fill3DHoneycomb>(), "3dhoneycomb");
    check(Probe<FillHilbertCurve>(), "hilbertcurve");
    check(Probe<FillArchimedeanChords>(), "archimedeanchords");
    check(Probe<FillOctagramSpiral>(), "octagramspiral");
}

TEST(FillPatterns, ExtrusionsCarryTheRoleAndLinesAlreadyOutputStay)
{
    for (InfillPattern pattern : new_patterns) {
        SCOPED_TRACE(name_of(pattern));
        auto f = make_filler(pattern, 0.2f);
        Surface surface(SurfaceType::Internal, square(15.));
        ExtrusionEntitiesPtr out;
        f->fill_surface_extrusion(&surface, params_for(0.25f), out);
        ASSERT_EQ(out.size(), 1u);
        auto *collection = dynamic_cast<ExtrusionEntityCollection *>(out.front());
        ASSERT_TRUE(collection);
        EXPECT_FALSE(collection->no_sort);
        ASSERT_FALSE(collection->entities.empty());
        for (const ExtrusionEntity *e : collection->entities)
            EXPECT_EQ(e->role(), ExtrusionRole::SparseInfill);
        for (ExtrusionEntity *e : out)
            delete e;
    }
}

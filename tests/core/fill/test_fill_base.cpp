#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <typeinfo>

#include "FillTestShapes.hpp"
#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/fill/FillAdaptive.hpp"
#include "core/fill/FillBase.hpp"
#include "core/fill/Fill3DHoneycomb.hpp"
#include "core/fill/FillConcentric.hpp"
#include "core/fill/FillConcentricInternal.hpp"
#include "core/fill/FillCrossHatch.hpp"
#include "core/fill/FillGyroid.hpp"
#include "core/fill/FillHoneycomb.hpp"
#include "core/fill/FillLightning.hpp"
#include "core/fill/FillLine.hpp"
#include "core/fill/FillPlanePath.hpp"
#include "core/fill/FillRectilinear.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

using namespace Kerfa;
using namespace FillTest;

namespace {

struct FactoryCase
{
    int value;
    const char *key;            // null: no key in configurations
    const std::type_info *type; // null: filler not in this build
    bool no_sort;
    bool consistent;
};

const FactoryCase factory_cases[] = {
    { 0, "concentric", &typeid(FillConcentric), true, false },
    { 1, "zig-zag", &typeid(FillRectilinear), false, false },
    { 2, "grid", &typeid(FillGrid), false, false },
    { 3, "2dlattice", &typeid(Fill2DLattice), false, false },
    { 4, "line", &typeid(FillLine), false, false },
    { 5, "cubic", &typeid(FillCubic), false, false },
    { 6, "triangles", &typeid(FillTriangles), false, false },
    { 7, "tri-hexagon", &typeid(FillStars), false, false },
    { 8, "gyroid", &typeid(FillGyroid), false, false },
    { 9, "honeycomb", &typeid(FillHoneycomb), false, false },
    { 10, "adaptivecubic", &typeid(FillAdaptive::Filler), false, false },
    { 11, "monotonic", &typeid(FillMonotonic), true, false },
    { 12, "monotonicline", &typeid(FillMonotonicLines), true, false },
    { 13, "alignedrectilinear", &typeid(FillAlignedRectilinear), false, false },
    { 14, "3dhoneycomb", &typeid(Fill3DHoneycomb), false, false },
    { 15, "hilbertcurve", &typeid(FillHilbertCurve), false, false },
    { 16, "archimedeanchords", &typeid(FillArchimedeanChords), false, false },
    { 17, "octagramspiral", &typeid(FillOctagramSpiral), false, false },
    { 18, "supportcubic", &typeid(FillAdaptive::Filler), false, false },
    { 19, nullptr, &typeid(FillSupportBase), false, false },
    { 20, nullptr, &typeid(FillConcentricInternal), true, false },
    { 21, "lightning", &typeid(FillLightning::Filler), false, false },
    { 22, "crosshatch", &typeid(FillCrossHatch), false, false },
    { 23, "crosszag", &typeid(FillCrossZag), false, true },
    { 24, "quartercubic", &typeid(FillQuarterCubic), false, false },
};

} // namespace

TEST(FillFactory, EveryPatternValueAndKey)
{
    for (const FactoryCase &c : factory_cases) {
        SCOPED_TRACE(c.value);
        const InfillPattern type = InfillPattern(c.value);
        EXPECT_FALSE(Fill::use_bridge_flow(type));
        if (!c.type) {
            try {
                delete Fill::new_from_type(type);
                ADD_FAILURE() << "expected InvalidArgument";
            } catch (const InvalidArgument &e) {
                // The message names the pattern, so the user knows which one is missing.
                if (c.key) {
                    EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
                }
                EXPECT_NE(std::string(e.what()), "unknown type");
            }
            continue;
        }
        std::unique_ptr<Fill> f(Fill::new_from_type(type));
        ASSERT_TRUE(f);
        EXPECT_EQ(typeid(*f), *c.type);
        EXPECT_EQ(f->no_sort(), c.no_sort);
        EXPECT_EQ(f->has_consistent_pattern(), c.consistent);
        EXPECT_FALSE(f->use_bridge_flow());
        // Factory defaults.
        EXPECT_EQ(f->layer_id, Fill::LAYER_UNSET);
        EXPECT_EQ(f->angle, Fill::ANGLE_UNDEFINED);
        EXPECT_TRUE(f->rotate_odd_layers);
        EXPECT_FALSE(f->bounding_box.defined);
        EXPECT_EQ(f->spacing, 0.);
        if (c.key) {
            std::unique_ptr<Fill> by_name(Fill::new_from_type(std::string(c.key)));
            ASSERT_TRUE(by_name);
            EXPECT_EQ(typeid(*by_name), *c.type);
        }
        // A clone is the same class with the same settings.
        f->spacing = 0.42;
        f->no_overlap_areas.push_back(square(1.));
        std::unique_ptr<Fill> copy(f->clone());
        EXPECT_EQ(typeid(*copy), *c.type);
        EXPECT_EQ(copy->spacing, 0.42);
        EXPECT_EQ(copy->no_overlap_areas.size(), 1u);
    }
    for (int bad : { -1, 25, 100 }) {
        try {
            delete Fill::new_from_type(InfillPattern(bad));
            ADD_FAILURE() << bad;
        } catch (const InvalidArgument &e) {
            EXPECT_STREQ(e.what(), "unknown type");
        }
    }
    EXPECT_EQ(Fill::new_from_type(std::string("Gyroid")), nullptr);
    EXPECT_EQ(Fill::new_from_type(std::string("")), nullptr);
    std::unique_ptr<Fill> mono(new FillMonotonicLine());
    EXPECT_TRUE(mono->no_sort());
}

TEST(FillBase, AdjustSolidSpacing)
{
    struct Case { int64_t width, distance, expected; };
    const Case cases[] = {
        { 10000000, 450000, 454545 },
        { 1000000, 600000, 720000 },
        { 900000, 450000, 540000 },
        { 500000, 600000, 600000 },
        { 1300000, 600000, 649999 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Fill::_adjust_solid_spacing(c.width, c.distance), c.expected) << c.width << " " << c.distance;
}

TEST(FillBase, InfillDirection)
{
    std::unique_ptr<Fill> f(Fill::new_from_type(ipRectilinear));
    Surface surface(SurfaceType::Internal, square(10., 5., 5.));
    const float half_pi = float(M_PI / 2.);

    // Undefined angle counts as 0; the reference is the surface's box centre.
    InfillDirection d = f->_infill_direction(&surface);
    EXPECT_FLOAT_EQ(d.first, half_pi);
    EXPECT_EQ(d.second, P(10., 10.));

    // A defined object box gives the reference point.
    f->bounding_box = BoundingBox(P(-20, -20), P(20, 40));
    EXPECT_EQ(f->_infill_direction(&surface).second, P(0, 10));

    f->angle = 0.25f;
    f->layer_id = 3;
    EXPECT_FLOAT_EQ(f->_infill_direction(&surface).first, 0.25f + half_pi + half_pi);
    f->rotate_odd_layers = false;
    EXPECT_FLOAT_EQ(f->_infill_direction(&surface).first, 0.25f + half_pi);
    f->rotate_odd_layers = true;
    // Layers counted in units of the surface's thickness.
    surface.thickness_layers = 3;
    EXPECT_FLOAT_EQ(f->_infill_direction(&surface).first, 0.25f + half_pi + half_pi);
    surface.thickness_layers = 4;
    EXPECT_FLOAT_EQ(f->_infill_direction(&surface).first, 0.25f + half_pi);
    // A bridge angle wins over everything.
    surface.bridge_angle = 0.5;
    EXPECT_FLOAT_EQ(f->_infill_direction(&surface).first, 0.5f + half_pi);

    // Patterns with a fixed direction ignore the layer.
    std::unique_ptr<Fill> aligned(Fill::new_from_type(ipAlignedRectilinear));
    aligned->angle = 0.25f;
    aligned->layer_id = 1;
    Surface plain(SurfaceType::Internal, square(10.));
    EXPECT_FLOAT_EQ(aligned->_infill_direction(&plain).first, 0.25f + half_pi);
}

TEST(FillBase, AppendPaths)
{
    Polylines polylines { Polyline({ P(0, 0), P(1, 0) }), Polyline({ P(5, 5) }), Polyline({ P(2, 0), P(3, 0), P(3, 1) }) };
    ExtrusionEntitiesPtr out;
    extrusion_entities_append_paths(out, std::move(polylines), ExtrusionRole::SparseInfill, 0.05, 0.45f, 0.2f, false);
    EXPECT_TRUE(polylines.empty());
    ASSERT_EQ(out.size(), 2u);
    for (ExtrusionEntity *e : out) {
        auto *path = dynamic_cast<ExtrusionPathOriented *>(e);
        ASSERT_NE(path, nullptr);
        EXPECT_FALSE(path->can_reverse());
        EXPECT_EQ(path->role(), ExtrusionRole::SparseInfill);
        EXPECT_FLOAT_EQ(path->width, 0.45f);
        EXPECT_FLOAT_EQ(path->height, 0.2f);
        EXPECT_DOUBLE_EQ(path->mm3_per_mm, 0.05);
    }
    EXPECT_EQ(static_cast<ExtrusionPath *>(out[1])->polyline.points.size(), 3u);
    Polylines more { Polyline({ P(0, 0), P(1, 0) }) };
    extrusion_entities_append_paths(out, std::move(more), ExtrusionRole::TopSurface, 0.05, 0.45f, 0.2f, true);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(typeid(*out[2]), typeid(ExtrusionPath));
    EXPECT_TRUE(out[2]->can_reverse());
    for (ExtrusionEntity *e : out)
        delete e;
}

TEST(FillBase, FillSurfaceExtrusion)
{
    const Surface surface(SurfaceType::Internal, square(10.));
    FillParams params = params_for(0.2f);
    params.internal_flow = true;

    struct Case { InfillPattern pattern; bool no_sort; };
    for (const Case &c : { Case{ ipRectilinear, false }, Case{ ipMonotonic, true }, Case{ ipGrid, false } }) {
        std::unique_ptr<Fill> f(Fill::new_from_type(c.pattern));
        f->spacing = 0.4;
        f->angle = 0.f;
        ExtrusionEntitiesPtr out;
        params.reversible = false;
        f->fill_surface_extrusion(&surface, params, out);
        ASSERT_EQ(out.size(), 1u);
        auto *coll = dynamic_cast<ExtrusionEntityCollection *>(out[0]);
        ASSERT_NE(coll, nullptr);
        EXPECT_EQ(coll->no_sort, c.no_sort);
        EXPECT_FALSE(coll->entities.empty());
        for (const ExtrusionEntity *e : coll->entities) {
            EXPECT_FALSE(e->can_reverse());
            EXPECT_EQ(e->role(), ExtrusionRole::SparseInfill);
        }
        delete out[0];
    }

    // An area the offset removes adds no collection at all.
    std::unique_ptr<Fill> f(Fill::new_from_type(ipRectilinear));
    f->spacing = 0.4;
    f->angle = 0.f;
    const Surface tiny(SurfaceType::Internal, square(0.1));
    ExtrusionEntitiesPtr out;
    f->fill_surface_extrusion(&tiny, params, out);
    EXPECT_TRUE(out.empty());
}

TEST(FillBase, GapFillOnlyAtFullDensity)
{
    PrintObjectConfig object_config;
    PrintRegionConfig region_config;
    object_config.gap_fill_target.value = gftEverywhere;
    region_config.filter_out_gap_fill.value = 0.;

    // A strip 2.6 spacings wide: three solid lines leave gaps along the sides.
    const ExPolygon strip(rect(0, 0, 20, 1.3));
    auto run = [&](float density, SurfaceType type, GapFillTarget target) {
        object_config.gap_fill_target.value = target;
        std::unique_ptr<Fill> f(Fill::new_from_type(ipMonotonic));
        f->spacing = 0.5;
        f->angle = float(M_PI / 2.);
        f->object_config = &object_config;
        f->no_overlap_areas = { strip };
        FillParams params = params_for(density);
        params.flow = Flow(0.55f, 0.2f, 0.5f, 0.4f, false);
        params.internal_flow = true;
        params.region_config = &region_config;
        params.extrusion_role = ExtrusionRole::TopSurface;
        const Surface surface(type, strip);
        ExtrusionEntitiesPtr out;
        f->fill_surface_extrusion(&surface, params, out);
        size_t gaps = 0;
        for (ExtrusionEntity *e : out) {
            for (const ExtrusionEntity *child : static_cast<ExtrusionEntityCollection *>(e)->entities)
                if (child->role() == ExtrusionRole::GapInfill)
                    ++gaps;
            delete e;
        }
        return gaps;
    };
    EXPECT_GT(run(1.f, SurfaceType::Top, gftEverywhere), 0u);
    EXPECT_EQ(run(0.5f, SurfaceType::Top, gftEverywhere), 0u);
    EXPECT_EQ(run(1.f, SurfaceType::Top, gftNowhere), 0u);
    EXPECT_EQ(run(1.f, SurfaceType::InternalSolid, gftTopBottom), 0u);
    EXPECT_GT(run(1.f, SurfaceType::Top, gftTopBottom), 0u);
    // Short gaps are filtered out for solid infill.
    region_config.filter_out_gap_fill.value = 1000.;
    EXPECT_EQ(run(1.f, SurfaceType::Top, gftEverywhere), 0u);
}

TEST(FillBase, GapFillExtrusionsFollowWidths)
{
    ThickPolyline tp;
    tp.points = { P(0, 0), P(1, 0), P(2, 0), P(3, 0) };
    // Two segments of 0.2 mm, then one of 0.4 mm.
    tp.widths = { scale_(0.2), scale_(0.2), scale_(0.2), scale_(0.2), scale_(0.4), scale_(0.4) };
    ThickPolyline single;
    single.points = { P(0, 1), P(2, 1) };
    single.widths = { scale_(0.3), scale_(0.3) };
    ExtrusionEntitiesPtr out;
    gap_fill_extrusions_append({ tp, single, ThickPolyline() }, ExtrusionRole::GapInfill, Flow(0.4f, 0.2f, 0.36f, 0.4f, false), out);
    // A width step splits a polyline into consecutive paths; the empty one gives nothing.
    ASSERT_EQ(out.size(), 3u);
    std::vector<ExtrusionPath *> paths;
    for (ExtrusionEntity *e : out) {
        paths.push_back(dynamic_cast<ExtrusionPath *>(e));
        ASSERT_NE(paths.back(), nullptr);
        EXPECT_EQ(paths.back()->role(), ExtrusionRole::GapInfill);
        EXPECT_FLOAT_EQ(paths.back()->height, 0.2f);
    }
    // Thick-polyline widths are spacings; a path is wider by the rounded
    // sides of its cross-section, h * (1 - pi / 4).
    const double rounding = 0.2 * (1. - 0.25 * M_PI);
    EXPECT_NEAR(paths[0]->width, 0.2 + rounding, 1e-3);
    EXPECT_NEAR(paths[1]->width, 0.4 + rounding, 1e-3);
    EXPECT_NEAR(paths[2]->width, 0.3 + rounding, 1e-3);
    EXPECT_EQ(paths[0]->polyline.points.size(), 3u);
    EXPECT_EQ(paths[0]->polyline.points.back(), paths[1]->polyline.points.front());
    EXPECT_LT(paths[0]->mm3_per_mm, paths[1]->mm3_per_mm);
    for (ExtrusionEntity *e : out)
        delete e;
}

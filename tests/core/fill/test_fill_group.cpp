#include "LayerFillFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"

#include <cmath>

using namespace FillTest;

namespace {

const SurfaceFill *find_role(const SurfaceFills &fills, ExtrusionRole role)
{
    for (const SurfaceFill &f : fills)
        if (f.params.extrusion_role == role)
            return &f;
    return nullptr;
}

size_t count_role(const SurfaceFills &fills, ExtrusionRole role)
{
    size_t n = 0;
    for (const SurfaceFill &f : fills)
        n += f.params.extrusion_role == role;
    return n;
}

} // namespace

TEST(FillGroup, NothingToFillGivesNoGroups)
{
    LayerFillFixture f;
    // No regions at all.
    EXPECT_TRUE(group_fills(*f.add_layer()).empty());

    LayerFillFixture g;
    // A square laid at 45 degrees has corner tips that the narrow split sets
    // apart (tested with the split); here it must stay one group.
    g.object->m_config.detect_narrow_internal_solid_infill.value = false;
    g.add_plain_region();
    g.add_plain_region([](PrintRegionConfig &c) { c.sparse_infill_density.value = 0; });
    Layer *layer = g.add_layer();
    EXPECT_TRUE(group_fills(*layer).empty());
    // A void surface, and sparse infill of a region at 0 % density, get no group.
    add_fill(layer, 0, surface(SurfaceType::InternalVoid, square_mm(0, 0, 10)));
    add_fill(layer, 1, surface(SurfaceType::Internal, square_mm(20, 0, 10)));
    EXPECT_TRUE(group_fills(*layer).empty());
    // The same region's solid surface still gets its group.
    add_fill(layer, 1, surface(SurfaceType::InternalSolid, square_mm(40, 0, 10)));
    const SurfaceFills fills = group_fills(*layer);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].params.extrusion_role, ExtrusionRole::InternalSolidInfill);
    EXPECT_FLOAT_EQ(fills[0].params.density, 100.f);
}

TEST(FillGroup, EqualSettingsMergeAcrossRegions)
{
    LayerFillFixture f;
    f.add_plain_region();
    f.add_plain_region();
    f.add_plain_region([](PrintRegionConfig &c) { c.sparse_infill_density.value = 40; });
    Layer *layer = f.add_layer();
    add_fill(layer, 0, surface(SurfaceType::Internal, square_mm(0, 0, 10)));
    add_fill(layer, 1, surface(SurfaceType::Internal, square_mm(20, 0, 10)));
    add_fill(layer, 1, surface(SurfaceType::Internal, square_mm(40, 0, 10)));
    add_fill(layer, 2, surface(SurfaceType::Internal, square_mm(60, 0, 10)));
    layer->get_region(0)->fill_no_overlap_expolygons = { square_mm(0.2, 0.2, 9.6) };
    layer->get_region(1)->fill_no_overlap_expolygons = { square_mm(20.2, 0.2, 9.6), square_mm(40.2, 0.2, 9.6) };

    const SurfaceFills fills = group_fills(*layer);
    ASSERT_EQ(fills.size(), 2u);
    // Record order: 20 % before 40 %.
    const SurfaceFill &merged = fills[0];
    EXPECT_FLOAT_EQ(merged.params.density, 20.f);
    EXPECT_EQ(merged.region_id, 0u);
    EXPECT_EQ(merged.region_id_group, (std::vector<size_t> { 0, 1 }));
    EXPECT_EQ(merged.surface.surface_type, SurfaceType::Internal);
    EXPECT_EQ(merged.no_overlap_expolygons.size(), 3u);
    EXPECT_NEAR(mm2(area_of(merged.no_overlap_expolygons)), 3 * 9.6 * 9.6, 1e-3);
    // Three separate areas, each grown by 10 units when merged.
    ASSERT_EQ(merged.expolygons.size(), 3u);
    EXPECT_NEAR(mm2(area_of(merged.expolygons)), 300., 0.01);
    EXPECT_EQ(fills[1].region_id, 2u);
    EXPECT_EQ(fills[1].region_id_group, (std::vector<size_t> { 2 }));
    // Later groups lose what earlier ones cover: here nothing.
    ASSERT_EQ(fills[1].expolygons.size(), 1u);
    EXPECT_NEAR(mm2(area_of(fills[1].expolygons)), 100., 1e-6);
    EXPECT_EQ(get_extents(fills[1].expolygons.front().contour), get_extents(square_mm(60, 0, 10).contour));
}

TEST(FillGroup, SpeedsSeparateOnlyTheirOwnRole)
{
    struct Case
    {
        const char *what;
        void (*edit)(PrintRegionConfig &);
        size_t sparse_groups;
        size_t top_groups;
    };
    const Case cases[] = {
        { "sparse speed", [](PrintRegionConfig &c) { c.sparse_infill_speed.value += 17; }, 2, 1 },
        { "top speed", [](PrintRegionConfig &c) { c.top_surface_speed.value += 17; }, 1, 2 },
        { "solid speed", [](PrintRegionConfig &c) { c.internal_solid_infill_speed.value += 17; }, 1, 1 },
        { "nothing", [](PrintRegionConfig &) {}, 1, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LayerFillFixture f;
        f.add_plain_region();
        f.add_plain_region(c.edit);
        Layer *layer = f.add_layer();
        for (size_t r = 0; r < 2; ++r) {
            add_fill(layer, r, surface(SurfaceType::Internal, square_mm(20. * double(r), 0, 10)));
            add_fill(layer, r, surface(SurfaceType::Top, square_mm(20. * double(r), 20, 10)));
        }
        const SurfaceFills fills = group_fills(*layer);
        EXPECT_EQ(count_role(fills, ExtrusionRole::SparseInfill), c.sparse_groups);
        EXPECT_EQ(count_role(fills, ExtrusionRole::TopSurface), c.top_groups);
    }
}

TEST(FillGroup, SurfaceKindsGetTheirPatternRoleAndDirection)
{
    struct Case
    {
        SurfaceType type;
        size_t layer_id;
        InfillPattern pattern;
        ExtrusionRole role;
        bool bridge;
        float density;
        double angle_deg;
        bool alternate;
    };
    // Top pattern monotonicline: bridges print monotonic.
    const Case cases[] = {
        { SurfaceType::Top, 1, ipMonotonicLine, ExtrusionRole::TopSurface, false, 100.f, 30., false },
        { SurfaceType::Bottom, 1, ipAlignedRectilinear, ExtrusionRole::BottomSurface, false, 100.f, 30., false },
        { SurfaceType::BottomBridge, 0, ipAlignedRectilinear, ExtrusionRole::BottomSurface, false, 100.f, 30., false },
        { SurfaceType::BottomBridge, 1, ipMonotonic, ExtrusionRole::Bridge, true, 100.f, 30., false },
        { SurfaceType::InternalSolid, 1, ipGrid, ExtrusionRole::InternalSolidInfill, false, 100.f, 30., false },
        { SurfaceType::InternalBridge, 0, ipMonotonic, ExtrusionRole::InternalSolidInfill, false, 100.f, 30., false },
        { SurfaceType::InternalBridge, 1, ipMonotonic, ExtrusionRole::InternalBridge, true, 100.f, 30., false },
        { SurfaceType::Internal, 1, ipCubic, ExtrusionRole::SparseInfill, false, 15.f, 60., false },
        // The two kinds without a name group like internal surfaces.
        { SurfaceType::Reserved, 1, ipCubic, ExtrusionRole::SparseInfill, false, 15.f, 60., false },
        { SurfaceType::InternalBridgeExtra, 1, ipCubic, ExtrusionRole::SparseInfill, false, 15.f, 60., false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.type) << " layer " << c.layer_id);
        LayerFillFixture f;
        f.add_plain_region([](PrintRegionConfig &r) {
            r.top_surface_pattern.value = ipMonotonicLine;
            r.bottom_surface_pattern.value = ipAlignedRectilinear;
            r.internal_solid_infill_pattern.value = ipGrid;
            r.sparse_infill_pattern.value = ipCubic;
            r.sparse_infill_density.value = 15;
            r.solid_infill_direction.value = 30;
            r.rotate_solid_infill_direction.value = false;
            r.infill_direction.value = 60;
        });
        Layer *layer = nullptr;
        for (size_t i = 0; i <= c.layer_id; ++i)
            layer = f.add_layer(0.2 * double(i + 1));
        add_fill(layer, 0, surface(c.type, square_mm(0, 0, 10)));
        const SurfaceFills fills = group_fills(*layer);
        ASSERT_EQ(fills.size(), 1u);
        const SurfaceFillParams &p = fills[0].params;
        EXPECT_EQ(p.pattern, c.pattern);
        EXPECT_EQ(p.extrusion_role, c.role);
        EXPECT_EQ(p.bridge, c.bridge);
        EXPECT_FLOAT_EQ(p.density, c.density);
        EXPECT_FLOAT_EQ(p.angle, float(c.angle_deg * M_PI / 180.));
        EXPECT_EQ(p.alternate_direction, c.alternate);
        EXPECT_EQ(p.extruder, 1u);
        EXPECT_GT(p.spacing, 0.);
    }
}

TEST(FillGroup, BridgePatternFollowsTopPattern)
{
    const std::pair<InfillPattern, InfillPattern> cases[] = {
        { ipMonotonicLine, ipMonotonic },
        { ipMonotonic, ipMonotonic },
        { ipRectilinear, ipRectilinear },
        { ipConcentric, ipRectilinear },
        { ipHilbertCurve, ipRectilinear },
    };
    for (const auto &[top, bridge] : cases) {
        SCOPED_TRACE(int(top));
        LayerFillFixture f;
        f.add_plain_region([top = top](PrintRegionConfig &c) { c.top_surface_pattern.value = top; });
        f.add_layer();
        Layer *layer = f.add_layer(0.4);
        add_fill(layer, 0, surface(SurfaceType::BottomBridge, square_mm(0, 0, 10), 0.5));
        const SurfaceFills fills = group_fills(*layer);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].params.pattern, bridge);
    }
}

TEST(FillGroup, AlternateDirectionOnlyForLinePatterns)
{
    const std::pair<InfillPattern, bool> cases[] = {
        { ipRectilinear, true }, { ipLine, true }, { ipCrossZag, true },
        { ipGrid, false },       { ipGyroid, false }, { ipMonotonic, false },
    };
    for (const auto &[pattern, alternate] : cases) {
        SCOPED_TRACE(int(pattern));
        LayerFillFixture f;
        f.add_plain_region([pattern = pattern](PrintRegionConfig &c) { c.sparse_infill_pattern.value = pattern; });
        Layer *layer = f.add_layer();
        add_fill(layer, 0, surface(SurfaceType::Internal, square_mm(0, 0, 10)));
        const SurfaceFills fills = group_fills(*layer);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].params.alternate_direction, alternate);
        // Mirroring is a crosszag option only.
        EXPECT_FALSE(fills[0].params.symmetric_infill_y_axis);
    }
}

TEST(FillGroup, SparseSpacingAndAnchors)
{
    LayerFillFixture f;
    f.add_plain_region([](PrintRegionConfig &c) {
        c.infill_anchor.value = 400; // percent of the spacing
        c.infill_anchor.percent = true;
        c.infill_anchor_max.value = 2.5;
        c.infill_anchor_max.percent = false;
    });
    f.add_layer();
    Layer *layer = f.add_layer(0.4);
    // Combined infill: thicker than the layer, same spacing.
    Surface thick = surface(SurfaceType::Internal, square_mm(0, 0, 10));
    thick.thickness = 0.6;
    thick.thickness_layers = 3;
    add_fill(layer, 0, thick);
    add_fill(layer, 0, surface(SurfaceType::InternalSolid, square_mm(20, 0, 10)));
    const SurfaceFills fills = group_fills(*layer);
    const SurfaceFill *sparse = find_role(fills, ExtrusionRole::SparseInfill);
    const SurfaceFill *solid = find_role(fills, ExtrusionRole::InternalSolidInfill);
    ASSERT_TRUE(sparse && solid);

    const double spacing = f.regions[0]->flow(*f.object, frSparseInfill, 0.2, false).spacing();
    EXPECT_DOUBLE_EQ(sparse->params.spacing, spacing);
    EXPECT_FLOAT_EQ(sparse->params.flow.height(), 0.6f);
    EXPECT_FLOAT_EQ(sparse->params.anchor_length_max, 2.5f);
    EXPECT_FLOAT_EQ(sparse->params.anchor_length, float(std::min(4. * spacing, 2.5)));
    EXPECT_FLOAT_EQ(solid->params.anchor_length, 1000.f);
    EXPECT_FLOAT_EQ(solid->params.anchor_length_max, 1000.f);
    EXPECT_DOUBLE_EQ(solid->params.spacing, double(solid->params.flow.spacing()));
}

TEST(FillGroup, BottomBridgeJoinsBottomOnlyOnFirstLayer)
{
    for (size_t layer_id : { size_t(0), size_t(3) }) {
        SCOPED_TRACE(layer_id);
        LayerFillFixture f;
        f.add_plain_region();
        Layer *layer = nullptr;
        for (size_t i = 0; i <= layer_id; ++i)
            layer = f.add_layer(0.2 * double(i + 1));
        add_fill(layer, 0, surface(SurfaceType::Internal, square_mm(0, 20, 10)));
        add_fill(layer, 0, surface(SurfaceType::Bottom, square_mm(0, 0, 10)));
        // On the first layer the bridge angle still differs: bottom and bridge
        // areas only meet when the detector found no direction.
        add_fill(layer, 0, surface(SurfaceType::BottomBridge, square_mm(20, 0, 10), layer_id == 0 ? -1. : 1.2));
        const SurfaceFills fills = group_fills(*layer);
        if (layer_id == 0) {
            ASSERT_EQ(fills.size(), 2u);
            const SurfaceFill *bottom = find_role(fills, ExtrusionRole::BottomSurface);
            ASSERT_TRUE(bottom);
            EXPECT_EQ(bottom->expolygons.size(), 2u);
            EXPECT_FALSE(bottom->params.bridge);
        } else {
            ASSERT_EQ(fills.size(), 3u);
            EXPECT_EQ(fills[0].params.extrusion_role, ExtrusionRole::Bridge);
            EXPECT_TRUE(fills[0].params.bridge);
            EXPECT_FLOAT_EQ(fills[0].params.bridge_angle, 1.2f);
        }
    }
}

TEST(FillGroup, GroupsAreDisjointAndLargerBridgeAngleWins)
{
    LayerFillFixture f;
    f.add_plain_region();
    f.add_layer();
    Layer *layer = f.add_layer(0.4);
    // Overlapping bridges (listed smaller angle first) over an internal area.
    add_fill(layer, 0, surface(SurfaceType::Internal, square_mm(0, 0, 30)));
    add_fill(layer, 0, surface(SurfaceType::BottomBridge, square_mm(0, 0, 10), 0.3));
    add_fill(layer, 0, surface(SurfaceType::BottomBridge, square_mm(5, 0, 10), 1.1));
    const SurfaceFills fills = group_fills(*layer);
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_FLOAT_EQ(fills[0].params.bridge_angle, 1.1f);
    EXPECT_FLOAT_EQ(fills[1].params.bridge_angle, 0.3f);
    EXPECT_EQ(fills[2].params.extrusion_role, ExtrusionRole::SparseInfill);
    // The first group keeps its area; each later one loses what came before.
    EXPECT_EQ(fills[0].expolygons, ExPolygons { square_mm(5, 0, 10) });
    EXPECT_NEAR(mm2(area_of(fills[1].expolygons)), 50., 0.05);
    EXPECT_NEAR(mm2(area_of(fills[2].expolygons)), 900. - 150., 0.1);
    for (size_t i = 0; i < fills.size(); ++i)
        for (size_t j = i + 1; j < fills.size(); ++j)
            EXPECT_LT(mm2(area_of(intersection_ex(fills[i].expolygons, fills[j].expolygons))), 0.01) << i << " " << j;
}

TEST(FillGroup, OneGroupOfOverlappingAreasIsMerged)
{
    LayerFillFixture f;
    f.add_plain_region();
    f.add_plain_region();
    Layer *layer = f.add_layer();
    // One area alone passes untouched.
    add_fill(layer, 0, surface(SurfaceType::Internal, square_mm(0, 0, 10)));
    {
        const SurfaceFills fills = group_fills(*layer);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].expolygons, ExPolygons { square_mm(0, 0, 10) });
    }
    // Two overlapping areas become their union grown by 10 units.
    add_fill(layer, 1, surface(SurfaceType::Internal, square_mm(5, 0, 10)));
    const SurfaceFills fills = group_fills(*layer);
    ASSERT_EQ(fills.size(), 1u);
    ASSERT_EQ(fills[0].expolygons.size(), 1u);
    const BoundingBox box = get_extents(fills[0].expolygons.front().contour);
    EXPECT_EQ(box.min, Point(-10, -10));
    EXPECT_EQ(box.max, Point(coord_t(scale_(15.)) + 10, coord_t(scale_(10.)) + 10));
}

TEST(FillGroup, NarrowSolidInfillSplitsOffOnlyWhenAsked)
{
    for (bool detect : { false, true }) {
        SCOPED_TRACE(detect);
        LayerFillFixture f;
        f.object->m_config.detect_narrow_internal_solid_infill.value = detect;
        f.add_plain_region([](PrintRegionConfig &c) { c.solid_infill_direction.value = 0; });
        f.add_plain_region([](PrintRegionConfig &c) {
            c.solid_infill_direction.value = 0;
            c.internal_solid_infill_speed.value += 10;
        });
        Layer *layer = f.add_layer();
        // Lines run along x here. Region 0: a wide block with a long thin tongue
        // along y; region 1: a thin strip alone, narrow everywhere.
        ExPolygon block_with_tongue = union_ex(ExPolygons { square_mm(0, 0, 20), square_mm(8, 19, 2.5, 31) }).front();
        add_fill(layer, 0, surface(SurfaceType::InternalSolid, block_with_tongue));
        add_fill(layer, 1, surface(SurfaceType::InternalSolid, square_mm(40, 0, 2.5, 40)));
        const SurfaceFills fills = group_fills(*layer);
        if (!detect) {
            ASSERT_EQ(fills.size(), 2u);
            for (const SurfaceFill &g : fills)
                EXPECT_NE(g.params.pattern, ipConcentricInternal);
            continue;
        }
        ASSERT_EQ(fills.size(), 3u);
        // Partly narrow: keeps its pattern and the block, the tongue goes to a new group at the end.
        EXPECT_EQ(fills[0].params.pattern, ipRectilinear);
        EXPECT_NEAR(mm2(area_of(fills[0].expolygons)), 400., 15.);
        // Narrow everywhere: switched in place.
        EXPECT_EQ(fills[1].params.pattern, ipConcentricInternal);
        EXPECT_EQ(fills[1].region_id, 1u);
        EXPECT_NEAR(mm2(area_of(fills[1].expolygons)), 100., 0.5);
        const SurfaceFill &tongue = fills[2];
        EXPECT_EQ(tongue.params.pattern, ipConcentricInternal);
        EXPECT_EQ(tongue.region_id, 0u);
        EXPECT_EQ(tongue.surface.surface_type, SurfaceType::InternalSolid);
        EXPECT_EQ(tongue.params.extrusion_role, ExtrusionRole::InternalSolidInfill);
        EXPECT_NEAR(mm2(area_of(tongue.expolygons)), 75., 15.);
        // The normal part reaches a tenth of a spacing into the tongue, so that
        // the two fills meet without a gap; no further.
        const float reach = float(0.1 * fills[0].params.spacing / SCALING_FACTOR);
        const ExPolygons overlap = intersection_ex(tongue.expolygons, fills[0].expolygons);
        EXPECT_GT(mm2(area_of(overlap)), 0.);
        EXPECT_LT(mm2(area_of(intersection_ex(tongue.expolygons,
                                              offset_ex(fills[0].expolygons, -(reach + 100.f), ClipperLib::jtMiter, 3.)))),
                  1e-4);
    }
}

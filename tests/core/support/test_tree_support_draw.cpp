// Drawing tree-support branch areas from hand-made nodes: kinds of areas,
// trimming against the object, circle shapes, the first-layer brim, floors,
// small holes, slices for the skirt and the largest-piece rule.

#include "TreeDrawFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

// A 10 mm column standing on the bed for `height` layers.
std::function<ExPolygons(int)> column(int height)
{
    return [height](int i) { return i < height ? ExPolygons { square_mm(0, 0, 10) } : ExPolygons {}; };
}

double width_mm(const ExPolygons &areas) { return double(get_extents(areas).size().x()) * SCALING_FACTOR; }

bool holds(const ExPolygons &areas, double x, double y)
{
    for (const ExPolygon &e : areas)
        if (e.contains(Point::new_scale(x, y)))
            return true;
    return false;
}

} // namespace

TEST(TreeSupportDraw, NodesBecomeAreasOfTheirKindClearOfTheObject)
{
    TreeDrawFixture f;
    TreeSupport &ts = f.make(20, column(20));
    const size_t l = 10;
    f.circle(l, 20, 5, 1.);                 // base
    f.circle(l, 30, 5, 1., 2);              // roof
    f.circle(l, 40, 5, 1., 1);              // first roof layer
    f.circle(l, 50, 5, 1., 0, -1)->overhang = square_mm(49, 4, 2); // in the gap under the object
    SupportNode *tail = f.circle(l, 60, 5, 1., 2);
    tail->is_sharp_tail = true;             // a sharp tail never gets a roof
    f.circle(l, 10.5, 5, 1.5);              // reaches into the column
    ts.draw_circles();

    const SupportLayer &layer = f.drawn(l);
    EXPECT_DOUBLE_EQ(layer.print_z, 0.2 * 11);
    EXPECT_DOUBLE_EQ(layer.height, 0.2);
    EXPECT_TRUE(holds(layer.base_areas, 20, 5));
    EXPECT_TRUE(holds(layer.base_areas, 60, 5));
    EXPECT_TRUE(holds(layer.roof_areas, 30, 5));
    EXPECT_TRUE(holds(layer.roof_first_layer_areas, 40, 5));
    EXPECT_TRUE(holds(layer.roof_gap_areas, 50, 5));
    EXPECT_FALSE(holds(layer.base_areas, 50, 5)) << "roof gaps are cut from the base";
    EXPECT_FALSE(holds(layer.base_areas, 30, 5));
    // A 1 mm circle, not a brim (no raft but object layer 10).
    EXPECT_NEAR(area_mm2(ExPolygons { *std::find_if(layer.base_areas.begin(), layer.base_areas.end(), [](const ExPolygon &e) {
                    return e.contains(Point::new_scale(20, 5));
                }) }),
                std::numbers::pi, 0.05);

    // The object grown by the xy distance stays clear.
    const ExPolygons keep_out = offset_ex(ExPolygons { square_mm(0, 0, 10) }, float(scale_(0.35 - 0.01)));
    for (const ExPolygons *list : { &layer.base_areas, &layer.roof_areas, &layer.roof_first_layer_areas })
        EXPECT_TRUE(intersection_ex(*list, keep_out).empty());
    EXPECT_TRUE(holds(layer.base_areas, 11.5, 5)) << "the part outside the object's gap remains";

    // Groups: base, roof, floor, first roof layer, each pointing into its list.
    ASSERT_FALSE(layer.area_groups.empty());
    int last_type_rank = -1;
    const int rank[] = { 0, 1, 2, 3 };
    int roofs = 0;
    for (const SupportLayer::AreaGroup &g : layer.area_groups) {
        EXPECT_GE(rank[g.type], last_type_rank);
        last_type_rank = rank[g.type];
        if (g.type == SupportLayer::AreaGroup::RoofType) {
            ++roofs;
            EXPECT_EQ(g.interface_id, 10 % 2);
            EXPECT_GE(g.area, layer.roof_areas.data());
            EXPECT_LT(g.area, layer.roof_areas.data() + layer.roof_areas.size());
        }
        if (g.type == SupportLayer::AreaGroup::BaseType) {
            EXPECT_DOUBLE_EQ(g.dist_to_top, 2.) << "largest distance of the base nodes";
        }
    }
    EXPECT_EQ(roofs, int(layer.roof_areas.size()));

    // Layers without nodes are emptied.
    EXPECT_EQ(f.drawn(3).print_z, 0.);
    EXPECT_EQ(f.drawn(3).height, 0.);
    EXPECT_TRUE(f.drawn(3).area_groups.empty());
}

TEST(TreeSupportDraw, CircleStretchesOnlyAlongADiagonalMovement)
{
    struct Case { double mx, my; bool stretched; };
    for (const Case c : { Case { 0, 0, false }, Case { 0.5, 0, false }, Case { 0, 0.5, false }, Case { 0.5, 0.5, true } }) {
        TreeDrawFixture f;
        TreeSupport &ts = f.make(4, [](int) { return ExPolygons {}; });
        SupportNode *n = f.circle(2, 20, 20, 1.);
        n->movement = Point::new_scale(c.mx, c.my);
        ts.draw_circles();
        const ExPolygons &base = f.drawn(2).base_areas;
        ASSERT_EQ(base.size(), 1u);
        const double a = area_mm2(base);
        if (c.stretched)
            EXPECT_GT(a, std::numbers::pi * 1.05) << c.mx << "," << c.my;
        else
            EXPECT_NEAR(a, std::numbers::pi, 0.01) << c.mx << "," << c.my;
    }
}

TEST(TreeSupportDraw, ManyContactsDrawTurnedSquares)
{
    for (const int avg : { 200, 201 }) {
        TreeDrawFixture f;
        TreeSupport &ts = f.make(4, [](int) { return ExPolygons {}; });
        ts.avg_node_per_layer = avg;
        ts.nodes_angle = 0.f;
        f.circle(2, 20, 20, 1.);
        ts.draw_circles();
        const ExPolygons &base = f.drawn(2).base_areas;
        ASSERT_EQ(base.size(), 1u);
        if (avg == 200) {
            EXPECT_GE(base[0].contour.points.size(), 50u);
        } else {
            // Corners on the diagonals: a square of side sqrt(2) along the axes.
            EXPECT_EQ(base[0].contour.points.size(), 4u);
            EXPECT_NEAR(area_mm2(base), 2., 0.01);
            EXPECT_NEAR(width_mm(base), std::sqrt(2.), 0.01);
        }
    }
}

TEST(TreeSupportDraw, FirstLayerBrimOnlyWithoutRaft)
{
    struct Case { double radius, dist, expected_radius; bool auto_brim; size_t raft; };
    for (const Case c : { Case { 1., 1., 3., true, 0 },      // at least 2 mm
                          Case { 8., 80., 12., true, 0 },    // capped at 12 mm
                          Case { 11., 100., 13., true, 0 },  // a wide node gets exactly 2 mm
                          Case { 1., 1., 2.5, false, 0 },    // the set width
                          Case { 1., 1., 1., true, 1 } }) {  // a raft: no brim
        TreeDrawFixture f;
        f.config().tree_support_auto_brim.value = c.auto_brim;
        f.config().tree_support_brim_width.value = 1.5;
        TreeSupport &ts = f.make(4, [](int) { return ExPolygons {}; }, c.raft);
        SupportNode *n = f.circle(0, 50, 50, c.radius);
        n->dist_mm_to_top = c.dist;
        ts.draw_circles();
        const ExPolygons &base = f.drawn(0).base_areas;
        ASSERT_EQ(base.size(), 1u);
        EXPECT_NEAR(width_mm(base), 2. * c.expected_radius, 0.05) << c.radius << " raft " << c.raft;
        for (const SupportLayer::AreaGroup &g : f.drawn(0).area_groups)
            EXPECT_EQ(g.type, SupportLayer::AreaGroup::BaseType) << "everything on the first object layer is base";
    }
}

TEST(TreeSupportDraw, BranchesStandingOnTheObjectGetFloors)
{
    for (const int bottom_layers : { 2, -1, 0 }) {
        TreeDrawFixture f;
        f.config().support_interface_top_layers.value = 2;
        f.config().support_interface_bottom_layers.value = bottom_layers;
        f.object->m_slicing_params.object_support_gap = 0.;
        // The column ends at layer 9; the branch stands on it at layer 11.
        TreeSupport &ts = f.make(20, column(10));
        f.circle(11, 5, 5, 2.);
        ts.draw_circles();
        const SupportLayer &layer = f.drawn(11);
        if (bottom_layers == 0) {
            EXPECT_TRUE(layer.floor_areas.empty());
            EXPECT_TRUE(holds(layer.base_areas, 5, 5));
            continue;
        }
        // -1 takes the top interface count: layer 11 - 2 is object layer 9.
        ASSERT_FALSE(layer.floor_areas.empty()) << bottom_layers;
        EXPECT_TRUE(holds(layer.floor_areas, 5, 5));
        EXPECT_TRUE(intersection_ex(layer.floor_areas, layer.base_areas).empty());
        bool floor_group = false;
        for (const SupportLayer::AreaGroup &g : layer.area_groups)
            if (g.type == SupportLayer::AreaGroup::FloorType) {
                floor_group = true;
                EXPECT_EQ(g.dist_to_top, 10000.);
            }
        EXPECT_TRUE(floor_group);
    }
}

TEST(TreeSupportDraw, SmallHolesAreClosedAndPolygonNodesAskForInfill)
{
    TreeDrawFixture f;
    TreeSupport &ts = f.make(6, [](int) { return ExPolygons {}; });
    // Two holes: the overhang is taken as it is.
    ExPolygon overhang = square_with_hole(20, 20, 20, 22, 22, 1.9, 1.9);
    Polygon tall = square_mm(30, 22, 1.9, 5).contour;
    tall.make_clockwise();
    overhang.holes.push_back(tall);
    f.polygon(3, overhang);
    f.circle(3, 60, 60, 1.);
    f.circle(3, 80, 60, 1.)->need_extra_wall = true;
    ts.draw_circles();

    const SupportLayer &layer = f.drawn(3);
    ASSERT_EQ(layer.base_areas.size(), 3u);
    int with_infill = 0;
    for (const SupportLayer::AreaGroup &g : layer.area_groups) {
        ASSERT_EQ(g.type, SupportLayer::AreaGroup::BaseType);
        if (g.area->contains(Point::new_scale(21, 21))) {
            ++with_infill;
            EXPECT_TRUE(g.need_infill);
            EXPECT_FALSE(g.need_extra_wall) << "infill instead of an extra wall";
            ASSERT_EQ(g.area->holes.size(), 1u);
            EXPECT_NEAR(double(get_extents(g.area->holes[0]).size().y()) * SCALING_FACTOR, 5., 1e-6);
        } else {
            EXPECT_FALSE(g.need_infill);
            EXPECT_TRUE(g.need_extra_wall) << "one circle of the layer asked for it";
        }
    }
    EXPECT_EQ(with_infill, 1);
}

TEST(TreeSupportDraw, OnlyLayersUnderTheSkirtHeightKeepSlices)
{
    for (const int skirt : { 0, 2 }) {
        TreeDrawFixture f;
        f.print.m_config.skirt_height.value = skirt;
        f.print.m_config.skirt_loops.value = 1;
        TreeSupport &ts = f.make(5, [](int) { return ExPolygons {}; });
        for (size_t l = 0; l < 4; ++l)
            f.circle(l, 20, 20, 1.);
        ts.draw_circles();
        for (size_t l = 0; l < 4; ++l) {
            const SupportLayer &layer = f.drawn(l);
            if (int(l) < skirt) {
                ASSERT_EQ(layer.sliced_polygons.size(), 1u);
                EXPECT_EQ(layer.sliced_bboxes.size(), 1u);
                EXPECT_TRUE(layer.sliced_polygons[0].contains(Point::new_scale(20, 20)));
            } else {
                EXPECT_TRUE(layer.sliced_polygons.empty()) << "skirt " << skirt << " layer " << l;
            }
        }
    }
}

TEST(TreeSupportDraw, AvoidingTheObjectKeepsTheLargestPiece)
{
    EXPECT_TRUE(avoid_object_remove_extra_small_parts(ExPolygon(), { square_mm(0, 0, 1) }).empty());
    // A strip splits the area 3 : 7.
    const ExPolygons kept = avoid_object_remove_extra_small_parts(square_mm(0, 0, 10), { square_mm(3, -1, 0.5, 12) });
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].contains(Point::new_scale(8, 5)));
    EXPECT_NEAR(area_mm2(kept), 65., 1e-6);
    EXPECT_TRUE(avoid_object_remove_extra_small_parts(square_mm(0, 0, 10), { square_mm(-1, -1, 12) }).empty());
}

TEST(TreeSupportDraw, BadInputGivesAClearError)
{
    TreeDrawFixture f;
    TreeSupport &ts = f.make(3, [](int) { return ExPolygons {}; });
    f.circle(1, 5, 5, 1.);
    f.config().tree_support_branch_diameter.value = 0.;
    TreeSupport zero(*f.object, f.object->slicing_parameters());
    zero.m_tree_data = f.data;
    zero.contact_nodes = ts.contact_nodes;
    EXPECT_THROW(zero.draw_circles(), SlicingError);
    TreeSupport no_data(*f.object, f.object->slicing_parameters());
    EXPECT_THROW(no_data.draw_circles(), SlicingError);
}

TEST(TreeSupportDraw, TrimRegionsKeepTheGapOnlyBesideOverlappingLayers)
{
    struct Case { int column_layers; bool tail; double half_width; };
    // Support layer 10 spans z 2.0 .. 2.2; object layer 10 overlaps it.
    for (const Case c : { Case { 20, false, 5.5 }, Case { 10, false, 5.2 }, Case { 20, true, 5.2 } }) {
        TreeDrawFixture f;
        TreeSupport &ts = f.make(20, column(c.column_layers));
        if (c.tail)
            f.object->layers()[10]->sharp_tails = { square_mm(4, 4, 2) };
        const Polygons trim = ts.get_trim_support_regions(*f.object, &f.drawn(10), 0.2, 0.2, 0.5);
        const BoundingBox box = get_extents(trim);
        EXPECT_NEAR(double(box.size().x()) * SCALING_FACTOR / 2., c.half_width, 1e-3) << c.column_layers << " " << c.tail;
    }
}

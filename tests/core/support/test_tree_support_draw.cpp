// Drawing tree-support branch areas from hand-made nodes: kinds of areas,
// trimming against the object, circle shapes, the first-layer brim, floors,
// small holes, slices for the skirt, the largest-piece rule and the
// per-group union of the branches.

#include "TreeDrawFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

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

namespace {

// A 100-gon of radius r (mm) around (x, y), as the branches are drawn.
ExPolygon disc_mm(double x, double y, double r)
{
    ExPolygon out;
    for (int i = 0; i < 100; ++i) {
        const double a = 2. * std::numbers::pi * i / 100.;
        out.contour.points.push_back(Point::new_scale(x + r * std::cos(a), y + r * std::sin(a)));
    }
    return out;
}

// Same region: nothing in one and not the other.
void expect_same_region(const ExPolygons &a, const ExPolygons &b)
{
    EXPECT_EQ(area_mm2(diff_ex(a, b)), 0.);
    EXPECT_EQ(area_mm2(diff_ex(b, a)), 0.);
    EXPECT_EQ(union_ex(a).size(), union_ex(b).size());
}

} // namespace

TEST(TreeSupportDraw, BranchUnionPerGroupIsTheUnionOfTheLayer)
{
    // Three clusters of overlapping discs, one lone disc, a disc whose box
    // only touches a cluster's box, and an empty area.
    ExPolygons areas;
    for (int i = 0; i < 12; ++i)
        areas.push_back(disc_mm(10. + 0.7 * i, 10. + 0.3 * (i % 3), 1.5));
    for (int i = 0; i < 8; ++i)
        areas.push_back(disc_mm(40. + 0.5 * (i % 4), 12. + 0.9 * i, 2.));
    for (int i = 0; i < 6; ++i)
        areas.push_back(disc_mm(70. + 1.1 * i, 70. - 1.1 * i, 1.));
    areas.push_back(disc_mm(25., 40., 1.));
    areas.push_back(ExPolygon());
    areas.push_back(disc_mm(10., 40., 1.));
    areas.push_back(square_mm(11., 41., 2.)); // its box touches the disc's box at a corner
    std::reverse(areas.begin() + 5, areas.begin() + 20);

    struct Case
    {
        const char *name;
        ExPolygons  cut;
        std::optional<ExPolygon> bed;
    };
    const std::vector<Case> cases {
        { "plain", {}, std::nullopt },
        { "a strip cuts one cluster in two", { square_mm(13., 0., 1., 30.) }, std::nullopt },
        { "cut and a bed edge through the third cluster", { square_mm(39., 14., 10., 1.) }, square_mm(0., 0., 72., 100.) },
        { "bed holding everything", {}, square_mm(0., 0., 100., 100.) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ExPolygons reference = c.bed ? intersection_ex(diff_ex(areas, c.cut), ExPolygons { *c.bed }) : diff_ex(areas, c.cut);
        const ExPolygons grouped = union_diff_by_groups(ExPolygons(areas), c.cut, c.bed ? &*c.bed : nullptr);
        expect_same_region(grouped, reference);
        // The pieces are disjoint already, as one operation gives them.
        EXPECT_EQ(grouped.size(), reference.size());
    }
    EXPECT_TRUE(union_diff_by_groups({}, {}, nullptr).empty());
    EXPECT_TRUE(union_diff_by_groups({ ExPolygon() }, {}, nullptr).empty());
}

TEST(TreeSupportDraw, BranchesClearOfTheObjectStayWhole)
{
    const ExPolygon disc = disc_mm(10., 10., 2.);
    // An L whose box covers the disc's but which does not reach it.
    ExPolygon ell;
    ell.contour.points = { Point::new_scale(5, 5), Point::new_scale(20, 5), Point::new_scale(20, 6), Point::new_scale(6, 6),
                           Point::new_scale(6, 20), Point::new_scale(5, 20) };
    struct Case
    {
        const char *name;
        ExPolygons  avoid;
        double      area_left; // mm2, < 0: the whole disc
    };
    const std::vector<Case> cases {
        { "far away", { square_mm(30., 30., 5.) }, -1. },
        { "an L around the disc's box corner", { ell }, -1. },
        { "in the hole of a ring", { square_with_hole(0., 0., 20., 5., 5., 10., 10.) }, -1. },
        { "a square cutting off one side", { square_mm(11., 0., 10., 20.) }, 0. },
        { "a square inside the disc", { square_mm(9.5, 9.5, 1.) }, 0. },
        { "a square holding the disc", { square_mm(0., 0., 20.) }, 0. },
        { "a ring whose wall crosses the disc", { square_with_hole(0., 0., 20., 5., 5., 6., 10.) }, 0. },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ExPolygons kept = avoid_object_remove_extra_small_parts(disc, c.avoid);
        ExPolygons reference = diff_ex(ExPolygons { disc }, c.avoid);
        if (reference.size() > 1) {
            std::sort(reference.begin(), reference.end(), [](const ExPolygon &a, const ExPolygon &b) { return a.area() > b.area(); });
            reference.resize(1);
        }
        expect_same_region(kept, reference);
        if (c.area_left < 0.)
            expect_same_region(kept, { disc });
        else
            EXPECT_LT(area_mm2(kept), area_mm2(ExPolygons { disc }) - 0.1);
    }
}

TEST(TreeSupportDraw, FloorsFollowEachPieceOfTheObjectBelow)
{
    TreeDrawFixture f;
    f.config().support_interface_top_layers.value = 2;
    f.config().support_interface_bottom_layers.value = 2;
    f.object->m_slicing_params.object_support_gap = 0.;
    // Two columns 10 mm apart end at layer 9; a wide branch stands on both.
    TreeSupport &ts = f.make(20, [](int i) {
        return i < 10 ? ExPolygons { square_mm(0, 0, 10), square_mm(20, 0, 10), square_mm(60, 60, 5) } : ExPolygons {};
    });
    f.circle(11, 15, 5, 7.);
    ts.draw_circles();
    const SupportLayer &layer = f.drawn(11);
    EXPECT_TRUE(holds(layer.floor_areas, 9, 5));
    EXPECT_TRUE(holds(layer.floor_areas, 21, 5));
    EXPECT_FALSE(holds(layer.floor_areas, 15, 5));
    EXPECT_TRUE(holds(layer.base_areas, 15, 5));
    EXPECT_FALSE(holds(layer.base_areas, 9, 5));
    EXPECT_TRUE(intersection_ex(layer.floor_areas, layer.base_areas).empty());
    // The floors are the branch over the columns, nothing more.
    const ExPolygons over = intersection_ex(union_ex(ExPolygons { layer.floor_areas }), ExPolygons { square_mm(0, 0, 10), square_mm(20, 0, 10) });
    EXPECT_NEAR(area_mm2(over), area_mm2(layer.floor_areas), 1e-6);
}

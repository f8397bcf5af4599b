// Hand-built toolpaths through a configured generator; every check reads the
// produced G-code back with the tests' own parser and machine model.

#include "GeneratorFixture.hpp"
#include "core/print/PrintFixture.hpp"

#include "core/Exception.hpp"
#include "core/gcode/ToolOrdering.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

constexpr double TOL = 2e-3;

} // namespace

TEST(GCodePaths, PathsLandWhereTheyShouldWithTheirFilamentAndPairedRetractions)
{
    Generator g;
    g.gcode.set_origin(5., 5.);
    std::string text;
    text += g.gcode.extrude_entity(mm_path(ExtrusionRole::OuterWall, {{10, 10}, {30, 10}}), "perimeter");
    text += g.gcode.extrude_entity(mm_path(ExtrusionRole::OuterWall, {{10, 20}, {30, 20}, {30, 25}}), "perimeter");

    Machine m;
    m.run(text);
    // Positions: object coordinates shifted by the origin.
    ASSERT_EQ(m.extrusion_ends.size(), 3u);
    EXPECT_NEAR(m.extrusion_ends[0].first, 35., TOL);
    EXPECT_NEAR(m.extrusion_ends[0].second, 15., TOL);
    EXPECT_NEAR(m.extrusion_ends[2].first, 35., TOL);
    EXPECT_NEAR(m.extrusion_ends[2].second, 30., TOL);
    EXPECT_NEAR(m.extrusion_starts[1].first, 15., TOL);
    EXPECT_NEAR(m.extrusion_starts[1].second, 25., TOL);
    // Filament: 45 mm of path at 0.05 mm3/mm.
    EXPECT_NEAR(m.extruded, 45. * Generator::e_per_mm(0.05), 1e-3);
    // Each travel retracts, lifts, and both are undone before extruding.
    EXPECT_EQ(m.retractions, 2);
    EXPECT_EQ(m.unretractions, 2);
    EXPECT_NEAR(m.retracted, 1.6, 1e-6);
    EXPECT_NEAR(m.restored, 1.6, 1e-6);
    EXPECT_FALSE(m.extruded_while_retracted);
    EXPECT_NEAR(m.max_z, 0.8, 1e-6);
    for (double z : m.zs)
        EXPECT_NEAR(z, 0.4, 1e-6);
}

TEST(GCodePaths, ShortTravelNeitherRetractsNorLifts)
{
    Generator g;
    std::string text = g.gcode.extrude_entity(mm_path(ExtrusionRole::InnerWall, {{0, 0}, {10, 0}}), "perimeter");
    const std::string second = g.gcode.extrude_entity(mm_path(ExtrusionRole::InnerWall, {{10, 0.5}, {0, 0.5}}), "perimeter");
    Machine m;
    m.run(second);
    EXPECT_EQ(m.retractions, 0);
    EXPECT_LE(m.max_z, 0.4 + 1e-9);
    EXPECT_NEAR(m.extruded, 10. * Generator::e_per_mm(0.05), 1e-3);
}

TEST(GCodePaths, ArcsStayOnTheirCircleAndCarryTheArcsFilament)
{
    Generator g;
    g.gcode.config().enable_arc_fitting.value = true;
    // A half circle of radius 10 mm around (20, 20) in 180 segments.
    ExtrusionPath path(ExtrusionRole::OuterWall, 0.05, 0.45f, 0.2f);
    for (int i = 0; i <= 180; ++i) {
        const double a = M_PI * i / 180.;
        path.polyline.points.push_back(pt(20. + 10. * std::cos(a), 20. + 10. * std::sin(a)));
    }
    path.polyline.simplify_by_fitting_arc(scale_(0.05));
    ASSERT_FALSE(path.polyline.fitting_result.empty());
    const std::string text = g.gcode.extrude_entity(path, "perimeter");

    int arcs = 0;
    double x = 0, y = 0, e = 0;
    for (const GLine &line : parse_glines(text)) {
        if (line.command == "G2" || line.command == "G3") {
            ++arcs;
            EXPECT_EQ(line.command, "G3"); // counter-clockwise
            // The centre is (20, 20) and both ends lie on the circle.
            EXPECT_NEAR(x + line['I'], 20., 0.01);
            EXPECT_NEAR(y + line['J'], 20., 0.01);
            EXPECT_NEAR(std::hypot(line['X'] - 20., line['Y'] - 20.), 10., 0.01);
        }
        if (line.command == "G1" || line.command == "G2" || line.command == "G3") {
            if (line.has('X'))
                x = line['X'];
            if (line.has('Y'))
                y = line['Y'];
            if (line.has('E') && line['E'] > 0 && (line.has('X') || line.has('Y')))
                e += line['E'];
        }
    }
    EXPECT_GE(arcs, 1);
    EXPECT_NEAR(x, 10., 0.01);
    EXPECT_NEAR(y, 20., 0.01);
    EXPECT_NEAR(e, M_PI * 10. * Generator::e_per_mm(0.05), 0.01 * M_PI * 10. * Generator::e_per_mm(0.05));
}

TEST(GCodePaths, WipingWhileRetractingTakesBackExactlyTheRetraction)
{
    Generator g;
    auto &config = g.gcode.config();
    config.wipe.values = {1};
    config.wipe_distance.values = {2.};
    config.retract_before_wipe.values = {50.};
    g.gcode.set_extruders({0});
    g.gcode.writer().toolchange(0);
    ASSERT_TRUE(g.gcode.m_wipe.enable);
    std::string text = g.gcode.extrude_entity(mm_path(ExtrusionRole::OuterWall, {{0, 0}, {20, 0}}), "perimeter");
    text += g.gcode.extrude_entity(mm_path(ExtrusionRole::OuterWall, {{0, 10}, {20, 10}}), "perimeter");
    Machine m;
    m.run(text);
    EXPECT_GE(m.wipe_moves, 1);
    EXPECT_FALSE(m.extruded_while_retracted);
    // Every retraction, partly while wiping, is undone before extruding again.
    EXPECT_NEAR(m.retracted, m.restored, 1e-4);
    EXPECT_NEAR(m.extruded, 40. * Generator::e_per_mm(0.05), 1e-3);
}

TEST(GCodePaths, CollectionsAreRefusedByTheEntityDispatch)
{
    Generator g;
    ExtrusionEntityCollection collection;
    collection.append(mm_path(ExtrusionRole::SparseInfill, {{0, 0}, {1, 0}}));
    try {
        g.gcode.extrude_entity(collection, "infill");
        FAIL() << "a collection was extruded";
    } catch (const InvalidArgument &e) {
        EXPECT_STREQ(e.what(), "Invalid argument supplied to extrude()");
    }
}

TEST(GCodeLoops, SeamGapShortensTheLoopAndALoopShorterThanTheGapPrintsNothing)
{
    struct Case
    {
        double side, gap, expected_length;
    };
    for (const Case &c : {Case{10., 0., 40.}, Case{10., 0.5, 39.5}, Case{0.1, 1., 0.}}) {
        SCOPED_TRACE(c.gap);
        Generator g;
        g.gcode.config().seam_gap.value = c.gap;
        const std::string text = g.gcode.extrude_loop(square_loop(ExtrusionRole::OuterWall, 0, 0, c.side), "perimeter");
        if (c.expected_length == 0.) {
            EXPECT_EQ(text, "");
            continue;
        }
        Machine m;
        m.run(text);
        EXPECT_NEAR(m.extruded, c.expected_length * Generator::e_per_mm(0.05), 1e-3);
        // The loop ends the gap short of its start on the closing edge.
        EXPECT_NEAR(m.extrusion_ends.back().first, 0., TOL);
        EXPECT_NEAR(m.extrusion_ends.back().second, c.gap, TOL);
    }
}

TEST(GCodeLoops, LoopsOtherThanWallsStartNearestTheNozzle)
{
    Generator g;
    g.gcode.set_last_pos(pt(10.5, 5.));
    const std::string text = g.gcode.extrude_loop(square_loop(ExtrusionRole::SupportTransition, 0, 0, 10), "support transition");
    Machine m;
    m.run(text);
    ASSERT_FALSE(m.extrusion_starts.empty());
    EXPECT_NEAR(m.extrusion_starts.front().first, 10., TOL);
    EXPECT_NEAR(m.extrusion_starts.front().second, 5., TOL);
    EXPECT_NEAR(m.extrusion_ends.back().first, 10., TOL);
    EXPECT_NEAR(m.extrusion_ends.back().second, 5., TOL);
    EXPECT_NEAR(m.extruded, 40. * Generator::e_per_mm(0.05), 1e-3);
}

TEST(GCodeLoops, ScarfSeamsFollowTheirTypeAndNeverTouchTheFirstLayer)
{
    struct Case
    {
        SeamScarfType type;
        bool hole;
        size_t layer_id;
        bool inner_wall;
        bool inner_option;
        bool sloped;
    };
    const Case cases[] = {
        {sstNone, false, 1, false, false, false},  {sstExternal, false, 1, false, false, true},
        {sstExternal, true, 1, false, false, false}, {sstAll, true, 1, false, false, true},
        {sstAll, false, 0, false, false, false},    {sstAll, false, 1, true, false, false},
        {sstAll, false, 1, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " hole " << c.hole << " layer " << c.layer_id
                                        << " inner " << c.inner_wall << "/" << c.inner_option);
        Generator g;
        if (c.layer_id == 0)
            g.set_layer(0, 0.2, 0.2);
        auto &config = g.gcode.config();
        config.seam_slope_type.value = c.type;
        config.seam_slope_conditional.value = false;
        config.seam_slope_inner_walls.value = c.inner_option;
        config.seam_slope_start_height.value = 0;
        config.seam_slope_start_height.percent = false;
        config.seam_slope_entire_loop.value = false;
        config.seam_slope_min_length.value = 10;
        config.seam_slope_steps.value = 10;
        config.seam_gap.value = 0.2;
        const ExtrusionLoop loop = square_loop(c.inner_wall ? ExtrusionRole::InnerWall : ExtrusionRole::OuterWall, 0, 0, 10,
                                               0.05, c.hole ? elrHole : elrDefault);
        const double z = g.layer->print_z;
        Machine m;
        m.z = z;
        m.run(g.gcode.extrude_loop(loop, "perimeter"));
        ASSERT_FALSE(m.zs.empty());
        const double lowest = *std::min_element(m.zs.begin(), m.zs.end());
        const double highest = *std::max_element(m.zs.begin(), m.zs.end());
        EXPECT_LE(highest, z + 1e-6);
        if (c.sloped) {
            // The ramp starts low and climbs to the layer's height.
            EXPECT_LT(lowest, z - 0.05);
            EXPECT_GE(lowest, z - g.layer->height - 1e-6);
            EXPECT_NEAR(highest, z, 1e-6);
            // The scarf is not shortened by the seam gap: close to a full loop.
            EXPECT_GT(m.extruded, 0.85 * 40. * Generator::e_per_mm(0.05));
            EXPECT_LT(m.extruded, 1.05 * 40. * Generator::e_per_mm(0.05));
        } else {
            EXPECT_NEAR(lowest, z, 1e-6);
            EXPECT_NEAR(m.extruded, 39.8 * Generator::e_per_mm(0.05), 1e-3);
        }
    }
}

TEST(GCodeLoops, SmallPerimetersSlowDownButTheirOverhangsKeepTheNormalSpeed)
{
    Generator g;
    auto &config = g.gcode.config();
    config.small_perimeter_threshold.value = 2; // loops up to 4 pi mm
    config.small_perimeter_speed.value = 0;
    config.small_perimeter_speed.percent = false;
    config.outer_wall_speed.value = 100;
    config.initial_layer_speed.value = 20;
    config.slow_down_layers.value = 0;
    config.filament_max_volumetric_speed.values = {0};

    ExtrusionLoop small = square_loop(ExtrusionRole::OuterWall, 0, 0, 2);
    Machine m;
    m.run(g.gcode.extrude_loop(small, "perimeter"));
    ASSERT_FALSE(m.feeds.empty());
    for (double f : m.feeds)
        EXPECT_NEAR(f, 50. * 60., 1e-6);

    ExtrusionLoop overhanging = square_loop(ExtrusionRole::OuterWall, 20, 0, 2);
    overhanging.paths.front().overhang_degree = 3;
    Machine m2;
    m2.run(g.gcode.extrude_loop(overhanging, "perimeter"));
    for (double f : m2.feeds)
        EXPECT_NEAR(f, 100. * 60., 1e-6);

    ExtrusionLoop large = square_loop(ExtrusionRole::OuterWall, 40, 0, 10);
    Machine m3;
    m3.run(g.gcode.extrude_loop(large, "perimeter"));
    for (double f : m3.feeds)
        EXPECT_NEAR(f, 100. * 60., 1e-6);
}

TEST(GCodeLoops, OuterWallEndsWithANonExtrudingMoveIntoThePart)
{
    for (const int wall_loops : {1, 2}) {
        SCOPED_TRACE(wall_loops);
        Generator g;
        g.gcode.config().wipe_on_loops.value = true;
        g.gcode.config().wall_loops.value = wall_loops;
        g.gcode.writer().set_full_gcode_comment(true);
        const std::string text = g.gcode.extrude_loop(square_loop(ExtrusionRole::OuterWall, 0, 0, 10), "perimeter");
        const std::vector<GLine> lines = parse_glines(text);
        const auto it = std::find_if(lines.begin(), lines.end(),
                                     [](const GLine &l) { return l.comment.find("move inwards before travel") != std::string::npos; });
        if (wall_loops == 1) {
            EXPECT_EQ(it, lines.end());
            continue;
        }
        ASSERT_NE(it, lines.end());
        EXPECT_FALSE(it->has('E'));
        // Inside the square, close to the seam at the origin corner.
        EXPECT_GT((*it)['X'], 0.);
        EXPECT_GT((*it)['Y'], 0.);
        EXPECT_LT(std::hypot((*it)['X'], (*it)['Y']), 0.4 * 0.2 + 1e-3);
        EXPECT_EQ(it + 1, lines.end());
    }
}

TEST(GCodeLoops, ApproachMoveBeforeAnOuterWallNeedsASecondWallNearby)
{
    for (const double inner_offset : {0.45, 2.}) {
        SCOPED_TRACE(inner_offset);
        Generator g;
        g.gcode.config().wipe_before_external_loop.value = true;
        g.gcode.writer().set_full_gcode_comment(true);
        const ExtrusionLoop outer = square_loop(ExtrusionRole::OuterWall, 0, 0, 10);
        const ExtrusionLoop inner =
            square_loop(ExtrusionRole::InnerWall, inner_offset, inner_offset, 10. - 2. * inner_offset);
        const std::string text = g.gcode.extrude_loop(outer, "perimeter", -1., {&outer, &inner});
        const std::vector<GLine> lines = parse_glines(text);
        const auto it = std::find_if(lines.begin(), lines.end(), [](const GLine &l) {
            return l.comment.find("move inwards before retraction/seam") != std::string::npos &&
                   (l.has('X') || l.has('Y'));
        });
        if (inner_offset > 1.) {
            EXPECT_EQ(it, lines.end());
            continue;
        }
        // Written without extrusion, ending at the seam; the full wall follows.
        ASSERT_NE(it, lines.end());
        EXPECT_FALSE(it->has('E'));
        EXPECT_NEAR((*it)['X'], 0., 2e-3);
        EXPECT_NEAR((*it)['Y'], 0., 2e-3);
        Machine m;
        m.run(text);
        EXPECT_NEAR(m.extruded, 40. * Generator::e_per_mm(0.05), 1e-3);
    }
}

TEST(GCodeLoops, SupportEntitiesAreDescribedByRoleThroughNestedCollections)
{
    Generator g;
    g.gcode.writer().set_full_gcode_comment(true);
    ExtrusionEntityCollection support;
    support.append(mm_path(ExtrusionRole::Support, {{0, 0}, {10, 0}}));
    ExtrusionEntityCollection nested;
    nested.append(mm_path(ExtrusionRole::SupportInterface, {{10, 0}, {10, 10}}));
    nested.append(ExtrusionLoop(mm_path(ExtrusionRole::SupportTransition, {{20, 20}, {22, 20}, {22, 22}, {20, 20}})));
    support.append(nested);
    const std::string text = g.gcode.extrude_support(support);
    std::vector<std::string> comments;
    for (const GLine &line : parse_glines(text))
        if (line.has('E') && line['E'] > 0 && (line.has('X') || line.has('Y')))
            comments.push_back(line.comment);
    ASSERT_EQ(comments.size(), 5u);
    EXPECT_NE(comments[0].find("support material"), std::string::npos);
    EXPECT_EQ(comments[0].find("interface"), std::string::npos);
    EXPECT_NE(comments[1].find("support material interface"), std::string::npos);
    for (size_t i = 2; i < 5; ++i)
        EXPECT_NE(comments[i].find("support transition"), std::string::npos);
}

TEST(GCodeLoops, WallsPrecedeInfillOnTheFirstLayerWhateverTheOrderOption)
{
    struct Case
    {
        bool first_layer, infill_first, before_prints, after_prints;
    };
    for (const Case &c : {Case{false, false, true, false}, Case{false, true, false, true}, Case{true, true, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.first_layer << c.infill_first);
        Generator g;
        Print print;
        g.gcode.config().is_infill_first.value = c.infill_first;
        ExtrusionPath wall = mm_path(ExtrusionRole::InnerWall, {{0, 0}, {5, 0}});
        std::vector<GCode::ObjectByExtruder::Island::Region> regions(1);
        regions[0].perimeters.push_back(&wall);
        EXPECT_EQ(!g.gcode.extrude_perimeters(print, regions, c.first_layer, false).empty(), c.before_prints);
        EXPECT_EQ(!g.gcode.extrude_perimeters(print, regions, c.first_layer, true).empty(), c.after_prints);
    }
}

TEST(GCodeLoops, InfillIsChainedFromTheNozzleUnlessItsCollectionKeepsItsOrder)
{
    for (const bool no_sort : {false, true}) {
        SCOPED_TRACE(no_sort);
        Generator g;
        Print print;
        ExtrusionEntityCollection collection;
        collection.append(mm_path(ExtrusionRole::SparseInfill, {{50, 0}, {60, 0}}));
        collection.append(mm_path(ExtrusionRole::SparseInfill, {{10, 0}, {0, 0}}));
        collection.no_sort = no_sort;
        ExtrusionPath ironing = mm_path(ExtrusionRole::Ironing, {{0, 5}, {5, 5}});
        std::vector<GCode::ObjectByExtruder::Island::Region> regions(1);
        regions[0].infills = {&collection, &ironing};
        g.gcode.set_last_pos(pt(0, 0));
        Machine m;
        m.run(g.gcode.extrude_infill(print, regions, false));
        ASSERT_EQ(m.extrusion_starts.size(), 2u);
        if (no_sort) {
            EXPECT_NEAR(m.extrusion_starts[0].first, 50., TOL);
            EXPECT_NEAR(m.extrusion_starts[1].first, 10., TOL);
        } else {
            // The nearer path first, entered from its nearer end.
            EXPECT_NEAR(m.extrusion_starts[0].first, 0., TOL);
            EXPECT_NEAR(m.extrusion_ends[0].first, 10., TOL);
            EXPECT_NEAR(m.extrusion_starts[1].first, 50., TOL);
        }
        // The print's own paths keep their direction.
        const auto *second = dynamic_cast<const ExtrusionPath *>(collection.entities[1]);
        EXPECT_EQ(second->first_point(), pt(10, 0));
        // Ironing only in the ironing pass.
        Machine iron;
        iron.run(g.gcode.extrude_infill(print, regions, true));
        EXPECT_NEAR(iron.extruded, 5. * Generator::e_per_mm(0.05), 1e-3);
    }
}

namespace {

struct SkirtPrint
{
    FixturePrint print;
    ExtrusionEntityCollection skirt;
    std::vector<std::unique_ptr<Layer>> layers;

    explicit SkirtPrint(int skirt_height, int loops = 2)
    {
        print.m_config.nozzle_diameter.values = {0.4};
        print.m_config.filament_diameter.values = {1.75};
        print.m_config.skirt_height.value = skirt_height;
        print.m_config.skirt_loops.value = loops;
        print.m_config.initial_layer_line_width.value = 0.5;
        print.m_config.initial_layer_line_width.percent = false;
        for (int i = 0; i < loops; ++i)
            skirt.append(square_loop(ExtrusionRole::Skirt, -1. - i, -1. - i, 12. + 2 * i));
    }
    Layer &layer(size_t id, double print_z, double height)
    {
        layers.push_back(std::make_unique<Layer>(id, nullptr, height, print_z, print_z - height / 2));
        return *layers.back();
    }
};

double height_tag(const std::string &text)
{
    const size_t at = text.find(";HEIGHT:");
    return at == std::string::npos ? -1. : std::stod(text.substr(at + 8));
}

} // namespace

TEST(GCodeSkirt, SkirtGoesOnItsLayersWithItsHeightsAndTheFirstExtruderOnly)
{
    SkirtPrint sp(3);
    Generator g({0, 1});
    g.gcode.config().support_speed.value = 40;
    const double zs[] = {0.2, 0.45, 0.65, 0.85};
    const double heights[] = {0.2, 0.25, 0.2, -1.};
    Machine m;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(zs[i]);
        Layer &layer = sp.layer(i, zs[i], i == 0 ? 0.2 : zs[i] - zs[i - 1]);
        g.gcode.m_layer = &layer;
        g.gcode.m_nominal_z = zs[i];
        LayerTools tools(zs[i]);
        tools.extruders = {1, 0};
        tools.has_skirt = true;
        const std::string text = g.gcode.generate_skirt(sp.print, sp.skirt, Point(0, 0), tools, layer, 1);
        // The second extruder of the height, or the same height again: nothing.
        EXPECT_EQ(g.gcode.generate_skirt(sp.print, sp.skirt, Point(0, 0), tools, layer, 0), "");
        EXPECT_EQ(g.gcode.generate_skirt(sp.print, sp.skirt, Point(0, 0), tools, layer, 1), "");
        if (heights[i] < 0) {
            EXPECT_EQ(text, "");
            continue;
        }
        EXPECT_NEAR(height_tag(text), heights[i], 1e-6);
        // Both loops (48 + 56 mm) at the flow of a 0.5 mm line of that height.
        const double length = m.extruded_length, extruded = m.extruded;
        m.run(text);
        const double h = heights[i];
        const double mm3_per_mm = h * (0.5 - h * (1. - M_PI / 4.));
        EXPECT_NEAR(m.extruded_length - length, 104., 0.01);
        EXPECT_NEAR(m.extruded - extruded, 104. * Generator::e_per_mm(mm3_per_mm), 2e-3);
    }
}

TEST(GCodeSkirt, NoSkirtHeightNoSkirtAndADraftShieldKeepsOnlyItsLastLoop)
{
    {
        SkirtPrint sp(0);
        Generator g;
        Layer &layer = sp.layer(0, 0.2, 0.2);
        g.gcode.m_layer = &layer;
        LayerTools tools(0.2);
        tools.extruders = {0};
        tools.has_skirt = true;
        EXPECT_EQ(g.gcode.generate_skirt(sp.print, sp.skirt, Point(0, 0), tools, layer, 0), "");
    }
    SkirtPrint sp(1, 3);
    sp.print.m_config.draft_shield.value = dsEnabled;
    sp.print.m_config.single_loop_draft_shield.value = true;
    Generator g;
    Machine m;
    for (size_t i = 0; i < 3; ++i) {
        const double z = 0.2 * double(i + 1);
        Layer &layer = sp.layer(i, z, 0.2);
        g.gcode.m_layer = &layer;
        g.gcode.m_nominal_z = z;
        LayerTools tools(z);
        tools.extruders = {0};
        tools.has_skirt = true;
        const double before = m.extruded_length;
        m.run(g.gcode.generate_skirt(sp.print, sp.skirt, Point(0, 0), tools, layer, 0));
        // All three loops first (48 + 56 + 64 mm), then only the outermost one.
        EXPECT_NEAR(m.extruded_length - before, i == 0 ? 168. : 64., 0.01);
    }
}

TEST(GCodeSkirt, FirstLoopStartsAtTheConfiguredAngle)
{
    SkirtPrint sp(1, 0);
    sp.print.m_config.skirt_loops.value = 1;
    sp.skirt.append(square_loop(ExtrusionRole::Skirt, 0, 0, 10));
    auto *object = new FixtureObject(&sp.print);
    sp.print.m_objects.push_back(object);
    object->m_config.skirt_start_angle.value = 90;
    sp.layers.push_back(std::make_unique<Layer>(0, object, 0.2, 0.2, 0.1));
    Layer &layer = *sp.layers.back();
    Generator g;
    g.set_layer(0, 0.2, 0.2);
    g.gcode.m_layer = &layer;
    LayerTools tools(0.2);
    tools.extruders = {0};
    tools.has_skirt = true;
    Machine m;
    m.run(g.gcode.generate_skirt(sp.print, sp.skirt, Point(0, 0), tools, layer, 0));
    ASSERT_FALSE(m.extrusion_starts.empty());
    EXPECT_NEAR(m.extrusion_starts.front().first, 5., TOL);
    EXPECT_NEAR(m.extrusion_starts.front().second, 10., TOL);
    EXPECT_TRUE(g.gcode.m_avoid_crossing.disabled_once);
}

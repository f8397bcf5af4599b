// Tool changes between extruders on a whole export (filament snippets, the
// change-filament snippet and its variables, flush lengths from the flush
// matrix), the purge tower's blocks spliced by hand-made results, the shared
// tower types, and the head's way to the filament-change place.

#include "ExportFixture.hpp"
#include "GeneratorFixture.hpp"

#include "core/Exception.hpp"
#include "core/gcode/WipeTowerIntegration.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

// Two objects: filament 1 and filament 2, both with three layers.
void make_two_filament_print(ExportPrint &p)
{
    p.add_object("right", 1, 3, 2, 40.);
    auto &c = p.print.m_config;
    c.flush_volumes_matrix.values = {0, 300, 300, 0};
    c.flush_multiplier.value = 1;
    c.change_filament_gcode.value =
        "; change {previous_extruder}>{next_extruder} n={toolchange_count} fl={flush_length_1},{flush_length_2},{flush_length_3}";
    c.filament_start_gcode.values = {"; start 0", "; start 1"};
    c.filament_end_gcode.values = {"; end 0", "; end 1"};
}

std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const GLine &line : parse_glines(text))
        if (line.raw.rfind(prefix, 0) == 0)
            out.push_back(line.raw);
    return out;
}

} // namespace

TEST(GCodeToolChange, ExtrudersChangeWithTheirSnippetsAndFlushLengths)
{
    ExportPrint p(gcfMarlinFirmware, "left", 1, 3, 2);
    make_two_filament_print(p);
    TempDir dir;
    const std::string text = export_text(p, dir);
    SCOPED_TRACE(text.substr(0, 4000));

    const std::vector<std::string> tools = lines_starting(text, "T");
    const std::vector<std::string> changes = lines_starting(text, "; change ");
    ASSERT_GE(tools.size(), 2u);
    ASSERT_EQ(changes.size(), tools.size());
    // The first selection has no previous extruder and no flush.
    EXPECT_EQ(changes.front(), "; change -1>" + tools.front().substr(1) + " n=1 fl=0,0,0");
    // 300 mm3 is two parts of half the flush length each.
    const double flush = 300. / (M_PI / 4. * 1.75 * 1.75);
    char expected[128];
    std::snprintf(expected, sizeof(expected), " n=2 fl=%g,%g,0", flush / 2., flush / 2.);
    EXPECT_NE(changes[1].find(expected), std::string::npos) << changes[1] << " vs " << expected;
    for (size_t i = 1; i < tools.size(); ++i) {
        EXPECT_NE(tools[i], tools[i - 1]);
        EXPECT_EQ(changes[i].substr(0, 12), "; change " + tools[i - 1].substr(1) + ">" + tools[i].substr(1));
    }
    // Each change: end snippet of the old filament, the change, the tool, the new filament's start.
    const size_t second = text.find(changes[1]);
    EXPECT_LT(text.rfind("; end " + tools[0].substr(1), second), second);
    const size_t tool = text.find("\n" + tools[1] + "\n", second);
    ASSERT_NE(tool, std::string::npos);
    const size_t start_snippet = text.find("; start " + tools[1].substr(1), tool);
    EXPECT_LT(start_snippet, text.find("; printing object", tool));
    // Both filaments in the statistics, and every end snippet at the end.
    const size_t used = text.find("; filament used [mm] = ");
    ASSERT_NE(used, std::string::npos);
    EXPECT_NE(text.substr(used, text.find('\n', used) - used).find(", "), std::string::npos);
    const size_t end_block = text.find("; EXECUTABLE_BLOCK_END");
    EXPECT_GT(text.rfind("; end 0", end_block), text.rfind(";LAYER_CHANGE"));
    EXPECT_GT(text.rfind("; end 1", end_block), text.rfind(";LAYER_CHANGE"));
}

TEST(GCodeToolChange, SnippetsCanTakeOverTheToolCommandAndAShortFlushMatrixIsRefused)
{
    for (const bool manual : {false, true}) {
        ExportPrint p(gcfMarlinFirmware, "left", 1, 3, 2);
        make_two_filament_print(p);
        p.print.m_config.change_filament_gcode.value = "T{next_extruder} ; by the snippet";
        p.print.m_config.manual_filament_change.value = manual;
        TempDir dir;
        const std::string text = export_text(p, dir);
        const std::vector<std::string> tools = lines_starting(text, "T");
        ASSERT_FALSE(tools.empty());
        if (!manual) {
            // The snippet selects the tool; the writer adds no command of its own.
            for (const std::string &tool : tools)
                EXPECT_NE(tool.find("; by the snippet"), std::string::npos) << tool;
        } else {
            // Manual changes have their own prefix; the first selection skips the snippet.
            const size_t first_manual = text.find("; MANUAL_TOOL_CHANGE T");
            ASSERT_NE(first_manual, std::string::npos);
            EXPECT_GT(text.find("; by the snippet"), first_manual);
            EXPECT_EQ(lines_starting(text, "; MANUAL_TOOL_CHANGE T").size(), tools.size() + 1);
        }
    }
    ExportPrint p(gcfMarlinFirmware, "left", 1, 3, 2);
    make_two_filament_print(p);
    p.print.m_config.flush_volumes_matrix.values = {0};
    TempDir dir;
    GCode gcode;
    try {
        gcode.do_export(&p.print, (dir.path / "out.gcode").string());
        FAIL() << "a one-entry flush matrix served two extruders";
    } catch (const ConfigurationError &e) {
        EXPECT_NE(std::string(e.what()).find("flush_volumes_matrix"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(dir.names().empty());
}

TEST(GCodeToolChange, TowerMovesAreTurnedMovedAndKeepTheirOtherWords)
{
    const PrintConfig config;
    const std::vector<WipeTower::ToolChangeResult> none;
    const std::vector<std::vector<WipeTower::ToolChangeResult>> no_layers;
    const WipeTower::ToolChangeResult no_purge;
    WipeTowerIntegration tower(config, 0, Vec3d::Zero(), none, no_layers, no_purge);

    WipeTower::ToolChangeResult tcr;
    tcr.gcode = "G1 X10 Y20 E0.5\nG1 E-1 F1800\nG1 X10 Y20 F600\nG1 X10 Y20 _GCODE_WIPE_TOWER_NEVER_SKIP_TAG\n"
                "G1 Y25\n; other\n";
    const std::string out = tower.post_process_wipe_tower_moves(tcr, Vec2f(100.f, 50.f), 0.f);
    const std::vector<GLine> lines = parse_glines(out);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0].raw, "G1  X110.000 Y70.000   E0.5");
    EXPECT_EQ(lines[1].raw, "G1 E-1 F1800");
    EXPECT_EQ(lines[2].raw, "G1 X10 Y20 F600"); // same place: copied as it is
    EXPECT_EQ(lines[3].raw, "G1  X110.000 Y70.000   ");
    EXPECT_EQ(lines[4].raw, "G1  Y75.000 ");
    EXPECT_EQ(lines[5].raw, "; other");

    // A quarter turn about the tower origin.
    const std::string turned = tower.post_process_wipe_tower_moves(tcr, Vec2f(0.f, 0.f), float(M_PI / 2.));
    const GLine first = parse_gline(turned.substr(0, turned.find('\n')));
    EXPECT_NEAR(first['X'], -20., 1e-3);
    EXPECT_NEAR(first['Y'], 10., 1e-3);
}

TEST(GCodeToolChange, TowerBlocksAreSplicedWithTheToolChangeAtTheirPlaceholder)
{
    Generator g({0, 1});
    g.gcode.config().flush_volumes_matrix.values = {0, 100, 100, 0};
    PrintConfig config;
    config.wipe_tower_x.values = {150.};
    config.wipe_tower_y.values = {20.};
    config.enable_prime_tower.value = true;

    WipeTower::ToolChangeResult change;
    change.print_z = 0.4f;
    change.layer_height = 0.2f;
    change.initial_tool = 0;
    change.new_tool = 1;
    change.start_pos = Vec2f(1.f, 1.f);
    change.end_pos = Vec2f(5.f, 1.f);
    change.gcode = "; CP TOOLCHANGE START\nG1 X1 Y1\n[change_filament_gcode]\nG1 X5 Y1 E1\n; CP TOOLCHANGE END\n";
    change.extrusions = {WipeTower::Extrusion(Vec2f(1.f, 1.f), 0.f, 1), WipeTower::Extrusion(Vec2f(5.f, 1.f), 0.5f, 1)};
    change.wipe_path = {Vec2f(5.f, 1.f), Vec2f(5.f, 3.f)};
    const std::vector<std::vector<WipeTower::ToolChangeResult>> layers = {{change}};
    const std::vector<WipeTower::ToolChangeResult> none;
    const WipeTower::ToolChangeResult purge;
    WipeTowerIntegration tower(config, 0, Vec3d::Zero(), none, layers, purge);

    // Before the first tower layer, and for the extruder already active: nothing.
    EXPECT_TRUE(tower.is_empty_wipe_tower_gcode(g.gcode, 1, false));
    tower.advance_layer();
    EXPECT_TRUE(tower.is_empty_wipe_tower_gcode(g.gcode, 0, false));
    EXPECT_EQ(tower.tool_change(g.gcode, 0, false), "");
    EXPECT_FALSE(tower.is_empty_wipe_tower_gcode(g.gcode, 1, false));
    EXPECT_THROW(tower.append_tcr2(g.gcode, change, 0), InvalidArgument);

    const std::string text = tower.tool_change(g.gcode, 1, false);
    const size_t start = text.find("; CP TOOLCHANGE START");
    const size_t tool = text.find("\nT1");
    const size_t end = text.find("; CP TOOLCHANGE END");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(tool, std::string::npos) << text;
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(start, tool);
    EXPECT_LT(tool, end);
    EXPECT_EQ(text.find("[change_filament_gcode]"), std::string::npos);
    EXPECT_NE(text.find("G1  X151.000 Y21.000"), std::string::npos) << text;
    EXPECT_NE(text.find("G1  X155.000   E1"), std::string::npos) << text;
    EXPECT_EQ(g.gcode.writer().extruder()->id(), 1u);
    // The nozzle stays at the block's end and wipes along its wipe path.
    EXPECT_NEAR(unscale(double(g.gcode.last_pos().x())), 155., 1e-3);
    ASSERT_EQ(g.gcode.m_wipe.path.points.size(), 2u);
    EXPECT_NEAR(unscale(double(g.gcode.m_wipe.path.points[1].y())), 23., 1e-3);
    // A second block asked of a layer that has one.
    try {
        tower.tool_change(g.gcode, 0, true);
        FAIL() << "a missing block went unnoticed";
    } catch (const RuntimeError &e) {
        EXPECT_EQ(std::string(e.what()), "Wipe tower generation failed, possibly due to empty first layer.");
    }
}

TEST(GCodeToolChange, TowerResultsMergeAndTheDepthTableInterpolates)
{
    WipeTower::ToolChangeResult a, b;
    a.gcode = "G1 X1\n";
    a.end_pos = Vec2f(1.f, 0.f);
    a.wipe_path = {Vec2f(1.f, 0.f)};
    a.initial_tool = 0;
    a.new_tool = 0;
    a.extrusions = {WipeTower::Extrusion(Vec2f(0.f, 0.f), 0.f, 0)};
    b.gcode = "G1 X3\n";
    b.start_pos = Vec2f(12.5f, 3.f);
    b.end_pos = Vec2f(20.f, 3.f);
    b.new_tool = 1;
    b.extrusions = {WipeTower::Extrusion(Vec2f(12.5f, 3.f), 0.f, 1), WipeTower::Extrusion(Vec2f(20.f, 3.f), 0.4f, 1)};
    const WipeTower::ToolChangeResult merged = merge_tcr(a, b);
    EXPECT_EQ(merged.gcode, "G1 X1\nG1 X12.500 Y3.000 F7200\nG1 X3\n");
    EXPECT_EQ(merged.extrusions.size(), 3u);
    EXPECT_TRUE(merged.wipe_path.empty());
    EXPECT_EQ(merged.new_tool, 1);
    EXPECT_EQ(merged.initial_tool, 0);
    EXPECT_EQ(merged.end_pos, Vec2f(20.f, 3.f));
    EXPECT_FLOAT_EQ(merged.purge_length(), 7.5f);
    b.start_pos = a.end_pos;
    EXPECT_EQ(merge_tcr(a, b).gcode, "G1 X1\nG1 X3\n");

    for (const auto &[height, depth] : {std::pair{50.f, 20.f}, {100.f, 20.f}, {175.f, 30.f}, {250.f, 40.f}, {300.f, 40.f}})
        EXPECT_FLOAT_EQ(WipeTower::get_limit_depth_by_height(height), depth) << height;
}

TEST(GCodeToolChange, FilamentChangePathAvoidsTheObjects)
{
    ExportPrint p;
    // A second object covering x 45..55.
    FixtureObject *object = p.add_object("middle", 1, 1, 1, 0.);
    ModelObject *model_object = const_cast<ModelObject *>(object->model_object());
    model_object->instances.front()->set_offset(Vec3d(45., 0., 0.));
    model_object->invalidate_boxes();
    auto &c = p.print.m_config;

    c.start_end_points.values = {Vec2d(30, -3)};
    const std::array<Vec2d, 3> fallback = get_path_of_change_filament(p.print);
    EXPECT_EQ(fallback[0], Vec2d(54, 0));
    EXPECT_EQ(fallback[2], Vec2d(54, 245));

    struct Case
    {
        double lane_front; // y of the exclusion area's third corner
        double start_x, end_x;
        std::array<Vec2d, 3> path;
    };
    // Objects span [-2, 12] and [43, 57] with their margins: gaps (12, 43) and (57, 255).
    const Case cases[] = {
        // Objects in the lane; the end lies in an object: the nearer gap edge, ties beyond.
        {28., 30., 50., {Vec2d(57, 0), Vec2d(57, 0), Vec2d(57, 245)}},
        // All clear of the lane: the gap edge nearer to the end point.
        {-10., 30., 48., {Vec2d(43, 0), Vec2d(43, 0), Vec2d(43, 245)}},
        // The lane lies left of the start: first along the lane.
        {-10., 60., 48., {Vec2d(60, -8), Vec2d(43, -8), Vec2d(43, 245)}},
        // The end point in a free gap.
        {-10., 30., 100., {Vec2d(100, 0), Vec2d(100, 0), Vec2d(100, 245)}},
    };
    for (const Case &k : cases) {
        c.start_end_points.values = {Vec2d(k.start_x, -3), Vec2d(k.end_x, 245)};
        c.bed_exclude_area.values = {Vec2d(0, 0), Vec2d(18, 0), Vec2d(18, k.lane_front), Vec2d(0, k.lane_front)};
        const std::array<Vec2d, 3> path = get_path_of_change_filament(p.print);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(path[i].isApprox(k.path[i], 1e-9) || (path[i] - k.path[i]).norm() < 1e-9)
                << k.end_x << " point " << i << ": " << path[i].transpose();
    }
}

TEST(GCodeToolChange, AWholeExportSplicesTheTowerBlocksOfEveryTowerLayer)
{
    ExportPrint p(gcfMarlinFirmware, "left", 1, 3, 2);
    make_two_filament_print(p);
    auto &c = p.print.m_config;
    c.enable_prime_tower.value = true;
    c.single_extruder_multi_material_priming.value = false;
    c.wipe_tower_x.values = {150.};
    c.wipe_tower_y.values = {100.};
    c.change_filament_gcode.value = "";

    // The print's ordering with a tower on every layer, and one block per
    // change the layer emission will ask for.
    ToolOrdering ordering(p.print, unsigned(-1), true);
    for (LayerTools &layer : ordering.layer_tools())
        layer.has_wipe_tower = true;
    std::vector<std::vector<WipeTower::ToolChangeResult>> blocks;
    unsigned int current = ordering.all_extruders().back();
    size_t expected_changes = 0;
    for (const LayerTools &layer : ordering.layer_tools()) {
        std::vector<WipeTower::ToolChangeResult> &list = blocks.emplace_back();
        for (unsigned int e : layer.extruders) {
            const bool last = e == layer.extruders.back();
            if (e == current && !last)
                continue;
            WipeTower::ToolChangeResult &tcr = list.emplace_back();
            tcr.print_z = float(layer.print_z);
            tcr.layer_height = 0.2f;
            tcr.initial_tool = int(current);
            tcr.new_tool = int(e);
            tcr.start_pos = Vec2f(1.f, 1.f);
            tcr.end_pos = Vec2f(9.f, 1.f);
            tcr.gcode = "; CP TOOLCHANGE START\n[change_filament_gcode]\nG1 X9 Y1 E2\n; CP TOOLCHANGE END\n";
            tcr.extrusions = {WipeTower::Extrusion(Vec2f(1.f, 1.f), 0.f, e), WipeTower::Extrusion(Vec2f(9.f, 1.f), 0.5f, e)};
            expected_changes += e != current;
            current = e;
        }
    }
    const std::vector<WipeTower::ToolChangeResult> priming;
    WipeTower::ToolChangeResult purge;
    purge.print_z = 0.8f;
    purge.initial_tool = int(current);
    purge.new_tool = int(current);
    purge.gcode = "; FINAL PURGE\nG1 X5 Y5 E1\n";
    purge.extrusions = {WipeTower::Extrusion(Vec2f(0.f, 0.f), 0.f, 0), WipeTower::Extrusion(Vec2f(5.f, 5.f), 0.5f, 0)};

    GCode::PrintToolData data;
    data.tool_ordering = &ordering;
    data.priming = &priming;
    data.tool_changes = &blocks;
    data.final_purge = &purge;
    data.used_filament = {10.f, 20.f};
    data.number_of_toolchanges = int(expected_changes);

    TempDir dir;
    GCode gcode;
    gcode.set_print_tool_data(data);
    gcode.do_export(&p.print, (dir.path / "out.gcode").string());
    const std::string text = read_file(dir.path / "out.gcode");
    SCOPED_TRACE(text.substr(text.find("; EXECUTABLE_BLOCK_START"), 3000));

    size_t written = 0;
    for (const auto &list : blocks)
        written += list.size();
    const std::vector<std::string> starts = lines_starting(text, "; CP TOOLCHANGE START");
    EXPECT_EQ(starts.size(), written);
    // Tool commands only inside the tower blocks after the first selection.
    const size_t first_layer = text.find(";LAYER_CHANGE");
    size_t pos = first_layer;
    size_t tools_in_blocks = 0;
    while ((pos = text.find("\nT", pos + 1)) != std::string::npos) {
        const size_t block_start = text.rfind("; CP TOOLCHANGE START", pos);
        const size_t block_end = text.rfind("; CP TOOLCHANGE END", pos);
        EXPECT_TRUE(block_start != std::string::npos && (block_end == std::string::npos || block_end < block_start))
            << text.substr(pos, 20);
        ++tools_in_blocks;
    }
    EXPECT_GT(expected_changes, 1u);
    EXPECT_EQ(tools_in_blocks, expected_changes);
    // Blocks land on the tower's place; the final purge closes the layers.
    EXPECT_NE(text.find("G1  X159.000 Y101.000"), std::string::npos);
    const size_t final_purge = text.find("; FINAL PURGE");
    ASSERT_NE(final_purge, std::string::npos);
    EXPECT_GT(final_purge, text.rfind(";LAYER_CHANGE"));
    EXPECT_LT(final_purge, text.find("; EXECUTABLE_BLOCK_END"));
    if (expected_changes > 0)
        EXPECT_NE(text.find("; total filament change = " + std::to_string(expected_changes)), std::string::npos);
    EXPECT_NEAR(p.print.print_statistics().total_wipe_tower_filament, 30., 1e-3);
}

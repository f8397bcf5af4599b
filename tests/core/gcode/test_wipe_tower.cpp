// The purge tower: its plan (depths, volumes, slots, tool queries) and the
// blocks it generates, read back by a small parser of the blocks' G-code.

#include "core/config/PrintConfig.hpp"
#include "core/gcode/WipeTower2.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

using namespace Kerfa;

namespace {

constexpr float kArea = float(M_PI / 4. * 1.75 * 1.75);

struct TowerSetup
{
    int filaments = 2;
    WipeTowerWallType wall = wtwRectangle;
    float brim = 0.f;
    float cone_angle = 0.f;
    bool uniform = false;
    bool no_sparse = false;
    int wall_filament = 0;
    bool soluble_last = false;
};

PrintConfig make_config(const TowerSetup &s)
{
    PrintConfig c;
    const size_t n = size_t(s.filaments);
    c.filament_diameter.values.assign(n, 1.75);
    c.nozzle_diameter.values.assign(n, 0.4);
    c.filament_type.values.assign(n, "PLA");
    c.filament_soluble.values.assign(n, false);
    if (s.soluble_last) {
        c.filament_soluble.values.back() = true;
        c.filament_type.values.back() = "PVA";
    }
    c.wipe_tower_wall_type.value = s.wall;
    c.prime_tower_brim_width.value = s.brim;
    c.wipe_tower_cone_angle.value = s.cone_angle;
    c.uniform_prime_tower_wipe.value = s.uniform;
    c.wipe_tower_no_sparse_layers.value = s.no_sparse;
    c.wipe_tower_filament.value = s.wall_filament;
    c.prime_tower_width.value = 40.;
    return c;
}

std::vector<std::vector<float>> flush_matrix(int n, float volume)
{
    std::vector<std::vector<float>> m(size_t(n), std::vector<float>(size_t(n), volume));
    for (int i = 0; i < n; ++i)
        m[size_t(i)][size_t(i)] = 0.f;
    return m;
}

// 30 layers of 0.2 mm; on the first 20 the tools cycle through all filaments
// (one to three changes a layer), above only the layers are registered.
struct Tower
{
    PrintConfig config;
    PrintRegionConfig region;
    std::unique_ptr<WipeTower2> tower;
    std::vector<std::vector<WipeTower::ToolChangeResult>> layers;

    explicit Tower(const TowerSetup &s, float volume = 140.f) : config(make_config(s))
    {
        tower = std::make_unique<WipeTower2>(config, region, 0, Vec3d::Zero(), flush_matrix(s.filaments, volume), 0);
        for (int i = 0; i < s.filaments; ++i)
            tower->set_extruder(size_t(i), config);
        unsigned current = 0;
        for (int l = 0; l < 30; ++l) {
            const float z = 0.2f * float(l + 1);
            tower->plan_toolchange(z, 0.2f, current, current, 0.f);
            if (l >= 20)
                continue;
            const int changes = 1 + l % std::min(3, s.filaments);
            for (int k = 0; k < changes; ++k) {
                const unsigned next = (current + 1) % unsigned(s.filaments);
                tower->plan_toolchange(z, 0.2f, current, next, volume);
                current = next;
            }
        }
        tower->generate(layers);
    }
};

struct Move
{
    Vec2f from, to;
    float e;
    std::string section;
};

// Reads a block: absolute G1 moves from the block's start position, with the
// last "; CP ..." or wipe-tower tag seen as the section of each move.
std::vector<Move> read_block(const WipeTower::ToolChangeResult &tcr, std::vector<std::string> *sections = nullptr)
{
    std::vector<Move> out;
    Vec2f pos = tcr.start_pos;
    std::string section;
    std::istringstream in(tcr.gcode);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("; CP ", 0) == 0 || line == "; WIPE_TOWER_START" || line == "; WIPE_TOWER_END" ||
            line.rfind("; toolchange #", 0) == 0) {
            section = line.substr(2);
            if (sections != nullptr)
                sections->push_back(section);
            continue;
        }
        if (line.rfind("G1 ", 0) != 0)
            continue;
        Vec2f next = pos;
        float e = 0.f;
        for (size_t i = 3; i < line.size(); ++i) {
            if (line[i - 1] != ' ')
                continue;
            const char c = line[i];
            if (c == 'X')
                next.x() = std::strtof(line.c_str() + i + 1, nullptr);
            else if (c == 'Y')
                next.y() = std::strtof(line.c_str() + i + 1, nullptr);
            else if (c == 'E')
                e = std::strtof(line.c_str() + i + 1, nullptr);
        }
        out.push_back({ pos, next, e, section });
        pos = next;
    }
    return out;
}

} // namespace

TEST(WipeTowerPlan, DepthsFollowTheBusiestLayerAbove)
{
    Tower t(TowerSetup {});
    WipeTower2 &tower = *t.tower;
    std::vector<WipeTower2::WipeTowerInfo> &plan = tower.plan();
    // Three layers of 5, 9 and 3 mm from the bottom up.
    plan.resize(3);
    const float S[3] = { 5.f, 9.f, 3.f };
    for (size_t i = 0; i < 3; ++i) {
        plan[i].z = 0.2f * float(i + 1);
        plan[i].changes = { { 0, 1, S[i], 0.f, 0.f, 10.f, 10.f } };
    }
    tower.plan_tower();
    EXPECT_FLOAT_EQ(plan[0].depth, 9.f);
    EXPECT_FLOAT_EQ(plan[1].depth, 9.f);
    EXPECT_FLOAT_EQ(plan[2].depth, 3.f);
    EXPECT_FLOAT_EQ(tower.get_depth(), 9.f + tower.line_width());
    // The full depth from the bed, then each narrowing with its height.
    const auto pairs = tower.get_z_and_depth_pairs();
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_FLOAT_EQ(pairs[0].second, tower.get_depth());
    EXPECT_FLOAT_EQ(pairs[1].first, 0.2f);
    EXPECT_FLOAT_EQ(pairs[1].second, 9.f);
    EXPECT_FLOAT_EQ(pairs[2].first, 0.6f);
    EXPECT_FLOAT_EQ(pairs[2].second, 3.f);
}

TEST(WipeTowerPlan, GeneratedPlanNeverNarrowsBelowABusierLayer)
{
    for (int n : { 2, 3, 4 })
        for (bool uniform : { false, true }) {
            TowerSetup s;
            s.filaments = n;
            s.uniform = uniform;
            Tower t(s);
            const auto &plan = t.tower->plan();
            ASSERT_EQ(plan.size(), 30u);
            ASSERT_EQ(t.layers.size(), 30u);
            float busiest_above = 0.f;
            for (size_t i = plan.size(); i-- > 0;) {
                busiest_above = std::max(busiest_above, plan[i].toolchanges_depth());
                EXPECT_GE(plan[i].depth + 1e-4f, busiest_above) << n << " filaments, layer " << i;
            }
            EXPECT_GT(t.tower->get_depth(), plan.front().depth);
            if (uniform)
                for (const auto &layer : plan)
                    for (const auto &c : layer.changes) {
                        EXPECT_EQ(c.ramming_span, 0.f);
                        EXPECT_EQ(c.first_line_rest, 0.f);
                        EXPECT_EQ(c.needed_depth, layer.changes.front().needed_depth);
                    }
        }
}

TEST(WipeTowerPlan, LayersAreRegisteredAndMergedByHeight)
{
    TowerSetup s;
    s.no_sparse = true;
    PrintConfig config = make_config(s);
    PrintRegionConfig region;
    WipeTower2 tower(config, region, 0, Vec3d::Zero(), flush_matrix(2, 100.f), 0);
    tower.set_extruder(0, config);
    tower.set_extruder(1, config);
    tower.plan_toolchange(0.2f, 0.2f, 0, 0, 0.f);
    tower.plan_toolchange(0.4f, 0.2f, 0, 0, 0.f);
    tower.plan_toolchange(0.4005f, 0.2f, 0, 1, 100.f);
    ASSERT_EQ(tower.plan().size(), 2u);
    EXPECT_TRUE(tower.plan()[0].changes.empty());
    ASSERT_EQ(tower.plan()[1].changes.size(), 1u);
    // Registered alone, the first layer is the tower's first layer even
    // without sparse layers.
    tower.begin_layer(0.2f, 0.2f);
    EXPECT_TRUE(tower.on_first_tower_layer());
    tower.begin_layer(0.4f, 0.2f);
    EXPECT_FALSE(tower.on_first_tower_layer());
    tower.plan_toolchange(0.4009f, 0.2f, 1, 0, 100.f);
    EXPECT_EQ(tower.plan().size(), 2u);
    EXPECT_EQ(tower.plan()[1].changes.size(), 2u);
}

TEST(WipeTowerPlan, ToolQueriesChooseTheWallFilament)
{
    TowerSetup s;
    s.filaments = 3;
    s.soluble_last = true;
    Tower t(s);
    WipeTower2 &tower = *t.tower;
    using TC = WipeTower2::WipeTowerInfo::ToolChange;
    WipeTower2::WipeTowerInfo layer { 1.f, 0.2f, 0.f, { TC { 0, 2, 1.f, 0, 0, 1, 1 }, TC { 2, 1, 1.f, 0, 0, 1, 1 } } };
    EXPECT_EQ(tower.first_toolchange_to_nonsoluble(layer.changes), 1);
    EXPECT_EQ(tower.perimeter_completion_index(layer), 1);
    EXPECT_EQ(tower.resolve_wipe_tower_wall_tool(layer), 1u);
    EXPECT_EQ(tower.toolchange_index_for_extruder(layer, 0), 0);
    EXPECT_EQ(tower.toolchange_index_for_extruder(layer, 2), 0);
    EXPECT_EQ(tower.toolchange_index_for_extruder(layer, 1), 1);
    WipeTower2::WipeTowerInfo soluble_only { 1.f, 0.2f, 0.f, { TC { 0, 2, 1.f, 0, 0, 1, 1 } } };
    EXPECT_EQ(tower.perimeter_completion_index(soluble_only), -1);
    EXPECT_EQ(tower.resolve_wipe_tower_wall_tool(soluble_only), 0u);
    WipeTower2::WipeTowerInfo empty { 1.f, 0.2f, 0.f, {} };
    EXPECT_EQ(tower.perimeter_completion_index(empty), -1);
}

TEST(WipeTowerPlan, ExtractWipeVolumesAndConeBase)
{
    PrintConfig c;
    c.flush_volumes_matrix.values = { 0, 200, 300, 0 };
    c.flush_multiplier.value = 1.5;
    c.filament_minimal_purge_on_wipe_tower.values = { 15, 25 };
    c.single_extruder_multi_material.value = false;
    // Without purging by the matrix every entry is the column's minimum.
    EXPECT_EQ(WipeTower2::extract_wipe_volumes(c), (std::vector<std::vector<float>> { { 15, 25 }, { 15, 25 } }));
    c.single_extruder_multi_material.value = true;
    c.purge_in_prime_tower.value = true;
    EXPECT_EQ(WipeTower2::extract_wipe_volumes(c), (std::vector<std::vector<float>> { { 15, 300 }, { 450, 25 } }));

    // A small cone fits under the tower; a wide one squeezes in x.
    EXPECT_EQ(WipeTower2::get_wipe_tower_cone_base(60., 10., 20., 10.).second, 1.);
    const auto [R, scale] = WipeTower2::get_wipe_tower_cone_base(60., 100., 20., 60.);
    EXPECT_NEAR(R, std::tan(M_PI / 6.) * 100., 1e-9);
    EXPECT_GT(scale, 1.);
}

// Every move of every block lies inside the tower's footprint, for two to
// four filaments, each wall type, with and without brim and cone.
TEST(WipeTowerGenerate, EveryMoveStaysInsideTheFootprint)
{
    struct Case
    {
        int filaments;
        WipeTowerWallType wall;
        float brim, cone;
        bool uniform;
    };
    const Case cases[] = {
        { 2, wtwRectangle, 0.f, 0.f, false }, { 3, wtwRectangle, 3.f, 0.f, false }, { 4, wtwRectangle, 0.f, 0.f, true },
        { 2, wtwRib, 0.f, 0.f, false },       { 3, wtwRib, 3.f, 0.f, true },         { 4, wtwRib, 2.f, 0.f, false },
        { 2, wtwCone, 0.f, 30.f, false },     { 3, wtwCone, 3.f, 60.f, false },      { 4, wtwCone, 0.f, 45.f, true },
    };
    for (const Case &c : cases) {
        TowerSetup s;
        s.filaments = c.filaments;
        s.wall = c.wall;
        s.brim = c.brim;
        s.cone_angle = c.cone;
        s.uniform = c.uniform;
        Tower t(s);
        const float W = t.tower->width(), D = t.tower->get_depth(), H = t.tower->get_wipe_tower_height();
        const float w = t.tower->line_width();
        float margin = 0.01f + (c.brim > 0.f ? c.brim + w : 0.f);
        float margin_x = margin, margin_y = margin;
        if (c.wall == wtwRib) {
            // Bars along the diagonals reach past the corners by half the
            // difference of the diagonals plus half their width.
            margin_x += t.tower->rib_width();
            margin_y += t.tower->rib_width();
        }
        if (c.wall == wtwCone) {
            const auto [R, scale] = WipeTower2::get_wipe_tower_cone_base(W, H, D, c.cone);
            margin_y += float(R);
            margin_x += float(R / scale);
        }
        size_t moves = 0;
        for (size_t li = 0; li < t.layers.size(); ++li)
            for (const WipeTower::ToolChangeResult &tcr : t.layers[li]) {
                for (const Move &m : read_block(tcr)) {
                    ++moves;
                    EXPECT_TRUE(m.to.x() >= -margin_x && m.to.x() <= W + margin_x && m.to.y() >= -margin_y &&
                                m.to.y() <= D + margin_y)
                        << "wall " << int(c.wall) << ", " << c.filaments << " filaments, layer " << li << ": ("
                        << m.to.x() << ", " << m.to.y() << ") outside " << W << " x " << D << " in section "
                        << m.section;
                }
                for (const WipeTower::Extrusion &e : tcr.extrusions)
                    EXPECT_TRUE(e.position.x() >= -margin_x && e.position.x() <= W + margin_x &&
                                e.position.y() >= -margin_y && e.position.y() <= D + margin_y);
            }
        EXPECT_GT(moves, 100u);
        // The tower is printed on every layer: each has a block that extrudes.
        for (size_t li = 0; li < t.layers.size(); ++li) {
            ASSERT_FALSE(t.layers[li].empty());
            float length = 0.f;
            for (const WipeTower::ToolChangeResult &tcr : t.layers[li])
                length += tcr.purge_length();
            EXPECT_GT(length, 0.f) << "layer " << li;
        }
    }
}

// The filament each change purges, read from its wipe section, matches the
// volume planned for it; the sections come in their order.
TEST(WipeTowerGenerate, PurgedVolumeMatchesThePlanAndSectionsAreInOrder)
{
    for (int n : { 2, 3, 4 }) {
        TowerSetup s;
        s.filaments = n;
        Tower t(s, 140.f);
        const auto &plan = t.tower->plan();
        const float w = t.tower->line_width(), h = 0.2f;
        const float line_volume = t.tower->width() * h * (w - h * 0.2146f);
        size_t checked = 0;
        for (size_t li = 0; li < 20; ++li) {
            const auto &changes = plan[li].changes;
            ASSERT_EQ(t.layers[li].size(), changes.size());
            for (size_t j = 0; j < changes.size(); ++j) {
                const WipeTower::ToolChangeResult &tcr = t.layers[li][j];
                EXPECT_EQ(size_t(tcr.new_tool), changes[j].to_tool);
                EXPECT_EQ(size_t(tcr.initial_tool), changes[j].from_tool);
                std::vector<std::string> sections;
                float purged = 0.f;
                for (const Move &m : read_block(tcr, &sections))
                    if (m.section == "CP TOOLCHANGE WIPE" && m.e > 0.f)
                        purged += m.e * kArea;
                EXPECT_NEAR(purged, changes[j].volume_left, 2.f * line_volume) << "layer " << li << " change " << j;
                ++checked;
                const std::vector<std::string> order = { "CP TOOLCHANGE START", "toolchange #", "WIPE_TOWER_START",
                                                         "CP TOOLCHANGE UNLOAD", "CP TOOLCHANGE WIPE",
                                                         "WIPE_TOWER_END", "CP TOOLCHANGE END" };
                size_t at = 0;
                for (const std::string &sec : sections)
                    if (at < order.size() && sec.rfind(order[at], 0) == 0)
                        ++at;
                EXPECT_EQ(at, order.size()) << tcr.gcode;
                EXPECT_NE(tcr.gcode.find("[change_filament_gcode]\n"), std::string::npos);
                EXPECT_NE(tcr.gcode.find("_GCODE_WIPE_TOWER_NEVER_SKIP_TAG\n"), std::string::npos);
                EXPECT_NE(tcr.gcode.find("[deretraction_from_wipe_tower_generator]G4 S0\n"), std::string::npos);
            }
        }
        EXPECT_GT(checked, 20u);
        EXPECT_EQ(t.tower->get_number_of_toolchanges(), int(checked));
        float used = 0.f;
        for (float u : t.tower->get_used_filament())
            used += u;
        EXPECT_GT(used, 0.f);
    }
}

// The finishing part closes the area the changes left: its fill lies between
// the changes' depth and the layer's depth, on whichever side the layer's
// mirroring puts it.
TEST(WipeTowerGenerate, LayerFinishClosesTheAreaTheChangesLeft)
{
    TowerSetup s;
    s.filaments = 2;
    Tower t(s, 60.f);
    const auto &plan = t.tower->plan();
    const float W = t.tower->width(), D = t.tower->get_depth(), w = t.tower->line_width();
    size_t checked = 0;
    for (size_t li = 0; li < 20; ++li) {
        const float Dl = plan[li].depth, S = plan[li].toolchanges_depth();
        if (Dl - S < 3.f * w)
            continue;
        // Undo the layer's half turns: layer i is turned by 180 (i + 1) degrees.
        auto unturn = [&](const Vec2f &p) { return li % 2 == 0 ? Vec2f(W - p.x(), D - p.y()) : p; };
        float change_lo = 1e9f, change_hi = -1e9f, fill_lo = 1e9f, fill_hi = -1e9f;
        for (const WipeTower::ToolChangeResult &tcr : t.layers[li]) {
            bool in_change = false;
            for (const Move &m : read_block(tcr)) {
                in_change = m.section != "" && m.section != "CP TOOLCHANGE END" && m.section.rfind("CP EMPTY", 0) != 0;
                if (m.e <= 0.f)
                    continue;
                const Vec2f a = unturn(m.from), b = unturn(m.to);
                // Inner fill only: skip the outer wall along the tower's edges.
                if (std::min(a.x(), b.x()) < w * 0.75f || std::max(a.x(), b.x()) > W - w * 0.75f)
                    continue;
                float &lo = in_change ? change_lo : fill_lo;
                float &hi = in_change ? change_hi : fill_hi;
                lo = std::min({ lo, a.y(), b.y() });
                hi = std::max({ hi, a.y(), b.y() });
            }
        }
        ASSERT_LT(fill_lo, fill_hi) << "layer " << li;
        ASSERT_LT(change_lo, change_hi) << "layer " << li;
        // Disjoint, and together they span the layer's depth.
        EXPECT_TRUE(change_hi <= fill_lo + w || fill_hi <= change_lo + w)
            << "layer " << li << ": changes " << change_lo << ".." << change_hi << ", fill " << fill_lo << ".." << fill_hi;
        const float span = std::max(change_hi, fill_hi) - std::min(change_lo, fill_lo);
        EXPECT_NEAR(span, Dl, 2.5f * w) << "layer " << li;
        EXPECT_NEAR(fill_hi - fill_lo, Dl - S - w, 2.5f * w) << "layer " << li;
        ++checked;
    }
    EXPECT_GT(checked, 5u);
}

TEST(WipeTowerGenerate, LayerWithoutChangesIsOneFinishingBlock)
{
    Tower t(TowerSetup {});
    for (size_t li = 20; li < 30; ++li) {
        ASSERT_EQ(t.layers[li].size(), 1u);
        EXPECT_EQ(t.layers[li][0].gcode.find("CP TOOLCHANGE START"), std::string::npos);
        EXPECT_GT(t.layers[li][0].purge_length(), 0.f);
    }
}

TEST(WipeTowerGenerate, LastUnloadHasNoNumberMaterialOrTags)
{
    Tower t(TowerSetup {});
    t.tower->begin_layer(6.2f, 0.2f);
    const WipeTower::ToolChangeResult last = t.tower->tool_change(WipeTower2::NO_TOOL);
    EXPECT_NE(last.gcode.find("; CP TOOLCHANGE START"), std::string::npos);
    EXPECT_NE(last.gcode.find("; CP TOOLCHANGE UNLOAD"), std::string::npos);
    EXPECT_NE(last.gcode.find("; CP TOOLCHANGE END"), std::string::npos);
    for (const char *absent : { "toolchange #", "; material :", "WIPE_TOWER_START", "WIPE_TOWER_END", "[change_filament_gcode]" })
        EXPECT_EQ(last.gcode.find(absent), std::string::npos) << absent;
}

TEST(WipeTowerGenerate, SameInputSameBlocks)
{
    TowerSetup s;
    s.filaments = 3;
    s.wall = wtwCone;
    s.cone_angle = 40.f;
    s.brim = 2.f;
    Tower a(s), b(s);
    ASSERT_EQ(a.layers.size(), b.layers.size());
    for (size_t i = 0; i < a.layers.size(); ++i) {
        ASSERT_EQ(a.layers[i].size(), b.layers[i].size());
        for (size_t j = 0; j < a.layers[i].size(); ++j)
            EXPECT_EQ(a.layers[i][j].gcode, b.layers[i][j].gcode);
    }
}

// A configured wall filament: the finishing block follows the change that
// loads it. With equal purge segments and the wall filament loaded first, the
// first change prints the lead slot and the outer wall before it unloads, and
// the layer's finish leaves the wall out.
TEST(WipeTowerGenerate, WallFilamentPlacesTheFinish)
{
    TowerSetup s;
    s.filaments = 3;
    s.wall_filament = 1; // extruder 0
    s.uniform = true;
    Tower t(s);
    size_t wall_first_layers = 0;
    for (size_t li = 0; li < 20; ++li) {
        const auto &layer = t.tower->plan()[li];
        if (layer.changes.front().from_tool != 0)
            continue;
        ++wall_first_layers;
        const std::string &first = t.layers[li].front().gcode;
        const size_t lead = first.find("; CP TOOLCHANGE WIPE (uniform)");
        const size_t unload = first.find("; CP TOOLCHANGE UNLOAD");
        ASSERT_NE(lead, std::string::npos);
        EXPECT_LT(lead, unload) << "lead slot before the unload";
        // The finish, merged behind the last change, has its grid but the
        // wall came with the lead slot.
        const std::string &last = t.layers[li].back().gcode;
        EXPECT_GT(last.rfind("; CP TOOLCHANGE END"), last.find("; CP TOOLCHANGE START"));
    }
    EXPECT_GT(wall_first_layers, 0u);
}

// Priming: each tool in its own box side by side from the bed's front left;
// a single tool primes the same fixed amount as the others.
TEST(WipeTowerGenerate, PrimingBoxesSideBySide)
{
    for (int n : { 1, 3 }) {
        TowerSetup s;
        s.filaments = n;
        PrintConfig config = make_config(s);
        config.printable_area.values = { Vec2d(0, 0), Vec2d(250, 0), Vec2d(250, 250), Vec2d(0, 250) };
        PrintRegionConfig region;
        WipeTower2 tower(config, region, 0, Vec3d::Zero(), flush_matrix(n, 100.f), 0);
        for (int i = 0; i < n; ++i)
            tower.set_extruder(size_t(i), config);
        std::vector<unsigned> tools;
        for (int i = 0; i < n; ++i)
            tools.push_back(unsigned(i));
        const std::vector<WipeTower::ToolChangeResult> primes = tower.prime(0.2f, tools, false);
        ASSERT_EQ(primes.size(), size_t(n));
        const float psw = std::min(0.9f * 250.f / float(n), 60.f);
        for (int i = 0; i < n; ++i) {
            const WipeTower::ToolChangeResult &p = primes[size_t(i)];
            EXPECT_TRUE(p.priming);
            EXPECT_EQ(p.new_tool, i);
            float min_x = 1e9f, max_x = -1e9f, volume = 0.f;
            for (const Move &m : read_block(p))
                if (m.e > 0.f && m.from != m.to) {
                    min_x = std::min({ min_x, m.from.x(), m.to.x() });
                    max_x = std::max({ max_x, m.from.x(), m.to.x() });
                    if (m.section == "CP TOOLCHANGE WIPE")
                        volume += m.e * kArea;
                }
            EXPECT_GE(min_x, 5.f + float(i) * psw - 1e-3f) << i;
            EXPECT_LE(max_x, 5.f + float(i + 1) * psw + 1e-3f) << i;
            const float expected = (n == 1 || i + 1 < n) ? 20.f : 100.f;
            EXPECT_NEAR(volume, expected, 6.f) << "tool " << i << " of " << n;
        }
        EXPECT_NE(primes.front().gcode.find("; CP PRIMING START"), std::string::npos);
        EXPECT_NE(primes.back().gcode.find("; CP PRIMING END"), std::string::npos);
    }
}

// A bed drawn with five points on a circle (its box that of the circle) is
// round: priming is centred.
TEST(WipeTowerGenerate, RoundBedCentresThePriming)
{
    TowerSetup s;
    PrintConfig config = make_config(s);
    config.printable_area.values.clear();
    for (const double a : { 0., 0.25 * M_PI, 0.5 * M_PI, M_PI, 1.5 * M_PI })
        config.printable_area.values.emplace_back(100. * std::cos(a), 100. * std::sin(a));
    PrintRegionConfig region;
    WipeTower2 tower(config, region, 0, Vec3d::Zero(), flush_matrix(2, 100.f), 0);
    tower.set_extruder(0, config);
    tower.set_extruder(1, config);
    const auto primes = tower.prime(0.2f, { 0, 1 }, false);
    float min_x = 1e9f;
    for (const Move &m : read_block(primes.front()))
        if (m.e > 0.f)
            min_x = std::min(min_x, m.from.x());
    EXPECT_LT(min_x, 0.f);
    EXPECT_GT(min_x, -70.f);
}

// A zero usable width: the rib and shuttle moves have no room, and the
// tower still writes finite moves only.
TEST(WipeTowerGenerate, DegenerateSizesWriteFiniteMoves)
{
    TowerSetup s;
    PrintConfig config = make_config(s);
    config.prime_tower_width.value = 1.5; // three lines: no usable width
    config.single_extruder_multi_material.value = true;
    config.enable_filament_ramming.value = true;
    config.cooling_tube_length.value = 5.;
    config.filament_cooling_moves.values = { 4 };
    config.filament_stamping_distance.values = { 1 };
    config.filament_stamping_loading_speed.values = { 20 };
    config.wipe_tower_rib_width.value = 0.;
    config.wipe_tower_wall_type.value = wtwRib;
    PrintRegionConfig region;
    WipeTower2 tower(config, region, 0, Vec3d::Zero(), flush_matrix(2, 50.f), 0);
    tower.set_extruder(0, config);
    tower.set_extruder(1, config);
    tower.plan_toolchange(0.2f, 0.2f, 0, 0, 0.f);
    tower.plan_toolchange(0.2f, 0.2f, 0, 1, 50.f);
    tower.plan_toolchange(0.4f, 0.2f, 1, 1, 0.f);
    tower.plan_toolchange(0.4f, 0.2f, 1, 0, 50.f);
    std::vector<std::vector<WipeTower::ToolChangeResult>> layers;
    tower.generate(layers);
    ASSERT_EQ(layers.size(), 2u);
    for (const auto &layer : layers)
        for (const auto &tcr : layer) {
            EXPECT_EQ(tcr.gcode.find("nan"), std::string::npos) << tcr.gcode;
            EXPECT_EQ(tcr.gcode.find("inf"), std::string::npos) << tcr.gcode;
            for (const Move &m : read_block(tcr))
                EXPECT_TRUE(std::isfinite(m.to.x()) && std::isfinite(m.to.y()) && std::isfinite(m.e));
        }
}

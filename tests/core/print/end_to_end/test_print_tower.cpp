// The purge tower of a multi-material print end to end: Print::process and
// Print::export_gcode on generated boxes, one extruder per object. The G-code
// is read back by a small parser of this file and by the G-code analyser:
// priming of every extruder at the front of the bed and its check against the
// print, the tower's filament booked to the tower, a tower standing in an
// object, the cone-shaped tower, and the name of the file the export wrote.

#include "core/Exception.hpp"
#include "support/GCodeWord.hpp"
#include "core/gcode/GCode.hpp"
#include "core/gcode/GCodeProcessorResult.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace Kerfa;

namespace {

struct TempDir
{
    fs::path path;
    TempDir()
    {
        static std::atomic<int> counter { 0 };
        path = fs::temp_directory_path() / ("kerfa_tower_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// One extruding move of the file, with the tool and the feature type last
// announced, and whether it lies between the priming markers.
struct Move
{
    double x0, y0, x1, y1, z, e;
    int tool;
    std::string role;
    bool priming;
};

struct Parsed
{
    std::vector<Move> moves;
    std::vector<int> tool_changes; // every Tn in file order
    std::vector<std::string> lines;
    std::map<int, double> e_per_tool;
};

using KerfaTest::word;

Parsed parse(const std::string &path)
{
    Parsed out;
    std::ifstream in(path);
    std::string raw;
    double x = 0, y = 0, z = 0, e = 0;
    bool relative_e = false, relative_xyz = false, priming = false;
    int tool = -1;
    std::string role;
    while (std::getline(in, raw)) {
        out.lines.push_back(raw);
        std::string line = raw;
        if (const size_t semi = line.find(';'); semi != std::string::npos) {
            const std::string comment = line.substr(semi + 1);
            if (comment.rfind("TYPE:", 0) == 0)
                role = comment.substr(5);
            if (comment.find("CP PRIMING START") != std::string::npos)
                priming = true;
            if (comment.find("CP PRIMING END") != std::string::npos)
                priming = false;
            line.erase(semi);
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (line.empty())
            continue;
        const std::string cmd = line.substr(0, line.find(' '));
        if (cmd.size() > 1 && cmd[0] == 'T' && std::isdigit(static_cast<unsigned char>(cmd[1]))) {
            tool = std::atoi(cmd.c_str() + 1);
            out.tool_changes.push_back(tool);
        } else if (cmd == "M83")
            relative_e = true;
        else if (cmd == "M82")
            relative_e = false;
        else if (cmd == "G91")
            relative_xyz = true;
        else if (cmd == "G90")
            relative_xyz = false;
        else if (cmd == "G92") {
            double v;
            if (word(line, 'E', v))
                e = v;
        } else if (cmd == "G0" || cmd == "G1") {
            double nx = x, ny = y, nz = z, v, de = 0;
            if (word(line, 'X', v))
                nx = relative_xyz ? x + v : v;
            if (word(line, 'Y', v))
                ny = relative_xyz ? y + v : v;
            if (word(line, 'Z', v))
                nz = relative_xyz ? z + v : v;
            if (word(line, 'E', v)) {
                de = relative_e ? v : v - e;
                e = relative_e ? e : v;
            }
            if (de > 0 && (nx != x || ny != y)) {
                out.moves.push_back({ x, y, nx, ny, nz, de, tool, role, priming });
                out.e_per_tool[tool] += de;
            }
            x = nx, y = ny, z = nz;
        }
    }
    return out;
}

bool has_line(const Parsed &g, const std::string &text)
{
    for (const std::string &l : g.lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

DynamicPrintConfig tower_config(unsigned int extruders)
{
    DynamicPrintConfig config = DynamicPrintConfig::full_print_config();
    config.set_num_extruders(extruders);
    // Lists read past their end give their first entry; these set the count.
    for (const char *key : { "filament_diameter", "filament_colour", "filament_type", "nozzle_temperature",
                             "nozzle_temperature_initial_layer" })
        static_cast<ConfigOptionVectorBase *>(config.option(key))->resize(extruders, nullptr);
    config.option<ConfigOptionBool>("enable_support")->value = false;
    config.option<ConfigOptionBool>("enable_overhang_speed")->value = false;
    config.set_key_value("wall_generator", new ConfigOptionEnum<PerimeterGeneratorType>(pgtClassic));
    config.option<ConfigOptionFloat>("layer_height")->value = 0.2;
    config.option<ConfigOptionFloat>("initial_layer_print_height")->value = 0.2;
    config.option<ConfigOptionInt>("skirt_loops")->value = 1;
    config.option<ConfigOptionFloat>("skirt_distance")->value = 3;
    config.set_key_value("brim_type", new ConfigOptionEnum<BrimType>(btNoBrim));
    config.option<ConfigOptionBool>("enable_prime_tower")->value = true;
    config.option<ConfigOptionFloat>("prime_tower_width")->value = 30;
    config.option<ConfigOptionFloat>("prime_tower_brim_width")->value = 2;
    config.option<ConfigOptionFloats>("wipe_tower_x")->values = { 150 };
    config.option<ConfigOptionFloats>("wipe_tower_y")->values = { 150 };
    config.option<ConfigOptionFloat>("wipe_tower_rotation_angle")->value = 0;
    std::vector<double> flush(size_t(extruders) * extruders, 140.);
    for (unsigned int i = 0; i < extruders; ++i)
        flush[size_t(i) * extruders + i] = 0.;
    config.option<ConfigOptionFloats>("flush_volumes_matrix")->values = flush;
    config.option<ConfigOptionString>("filename_format")->value = "tower";
    return config;
}

// `count` boxes of 8 x 8 x `height` mm in a row from (x, y), object i on extruder i + 1.
Model boxes(unsigned int count, double x, double y, double height = 2.)
{
    Model model;
    for (unsigned int i = 0; i < count; ++i) {
        ModelObject *object = model.add_object();
        object->name = "box" + std::to_string(i);
        object->add_volume(TriangleMesh(its_make_cube(8, 8, height)));
        object->config.set("extruder", int(i + 1));
        object->add_instance()->set_offset(Vec3d(x + 14. * i, y, 0.));
    }
    return model;
}

BoundingBoxf bed_box(const DynamicPrintConfig &config)
{
    BoundingBoxf box;
    for (const Vec2d &p : config.option<ConfigOptionPoints>("printable_area")->values)
        box.merge(p);
    return box;
}

struct Warnings
{
    std::mutex mutex;
    std::vector<std::string> texts;
    void attach(Print &print)
    {
        print.set_status_callback([this](const PrintBase::SlicingStatus &status) {
            if (status.percent < 0 && !status.text.empty()) {
                std::scoped_lock lock(mutex);
                texts.push_back(status.text);
            }
        });
    }
    bool any(const std::string &part)
    {
        std::scoped_lock lock(mutex);
        for (const std::string &t : texts)
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }
};

const char *const kClashWarning = "Your print is very close to the priming regions. Make sure there is no collision.";

} // namespace

// Every used extruder is primed in a box of its own at the front of the bed,
// inside the bed and clear of the objects, skirt and tower; then the print
// starts on the extruder that primed last. On Marlin the operator gets a
// short pause; elsewhere nothing is reported.
TEST(PrintTower, PrimingEveryExtruderStaysOnTheBedClearOfThePrint)
{
    struct Case
    {
        unsigned int extruders;
        GCodeFlavor flavor;
    };
    for (const Case c : { Case{ 2, gcfKlipper }, Case{ 4, gcfMarlinFirmware } }) {
        SCOPED_TRACE(std::to_string(c.extruders) + " extruders");
        TempDir dir;
        DynamicPrintConfig config = tower_config(c.extruders);
        config.option<ConfigOptionBool>("single_extruder_multi_material_priming")->value = true;
        config.set_key_value("gcode_flavor", new ConfigOptionEnum<GCodeFlavor>(c.flavor));
        const Model model = boxes(c.extruders, 80., 100.);
        Print print;
        Warnings warnings;
        warnings.attach(print);
        print.apply(model, config);
        print.process();
        ASSERT_EQ(print.wipe_tower_data().priming.size(), c.extruders);
        const std::string written = print.export_gcode(dir.path.string(), nullptr);
        const Parsed g = parse(written);

        const BoundingBoxf bed = bed_box(config);
        BoundingBoxf print_box; // everything printed after priming, first layer
        std::set<int> primed;
        size_t priming_moves = 0;
        for (const Move &m : g.moves)
            if (!m.priming && m.z < 0.25)
                for (const auto &[x, y] : { std::pair(m.x0, m.y0), std::pair(m.x1, m.y1) })
                    print_box.merge(Vec2d(x, y));
        ASSERT_TRUE(print_box.defined);
        for (const Move &m : g.moves) {
            if (!m.priming)
                continue;
            ++priming_moves;
            primed.insert(m.tool);
            EXPECT_NEAR(m.z, 0.2, 1e-3);
            for (const auto &[x, y] : { std::pair(m.x0, m.y0), std::pair(m.x1, m.y1) }) {
                EXPECT_TRUE(x >= bed.min.x() && x <= bed.max.x() && y >= bed.min.y() && y <= bed.max.y())
                    << "priming at " << x << ", " << y << " leaves the bed";
                EXPECT_FALSE(x >= print_box.min.x() && x <= print_box.max.x() && y >= print_box.min.y() &&
                             y <= print_box.max.y())
                    << "priming at " << x << ", " << y << " lies in the print";
            }
        }
        EXPECT_GT(priming_moves, 0u);
        std::set<int> all;
        for (unsigned int i = 0; i < c.extruders; ++i)
            all.insert(int(i));
        EXPECT_EQ(primed, all);
        // No tool change written before the priming selects the first tool.
        ASSERT_FALSE(g.tool_changes.empty());
        const auto first_priming = std::find_if(g.moves.begin(), g.moves.end(), [](const Move &m) { return m.priming; });
        EXPECT_EQ(first_priming->tool, g.tool_changes.front());
        // The extruder primed last goes on printing.
        const auto first_print = std::find_if(first_priming, g.moves.end(), [](const Move &m) { return !m.priming; });
        ASSERT_NE(first_print, g.moves.end());
        EXPECT_EQ(first_print->tool, std::prev(first_print)->tool);

        EXPECT_FALSE(warnings.any(kClashWarning));
        EXPECT_EQ(has_line(g, "M1 S10"), c.flavor == gcfMarlinFirmware);
        EXPECT_FALSE(has_line(g, "M1 Remove priming towers"));
    }
}

// Objects standing where the priming lines go: Marlin stops for the operator
// to clear them, other flavours warn and export.
TEST(PrintTower, PrimingNextToThePrintIsReported)
{
    for (const GCodeFlavor flavor : { gcfKlipper, gcfMarlinLegacy }) {
        SCOPED_TRACE(int(flavor));
        TempDir dir;
        DynamicPrintConfig config = tower_config(2);
        config.option<ConfigOptionBool>("single_extruder_multi_material_priming")->value = true;
        config.set_key_value("gcode_flavor", new ConfigOptionEnum<GCodeFlavor>(flavor));
        const BoundingBoxf bed = bed_box(config);
        const Model model = boxes(2, bed.min.x() + 10., bed.min.y() + 4.);
        Print print;
        Warnings warnings;
        warnings.attach(print);
        print.apply(model, config);
        print.process();
        const std::string written = print.export_gcode(dir.path.string(), nullptr);
        ASSERT_TRUE(fs::exists(written));
        const Parsed g = parse(written);
        if (flavor == gcfKlipper) {
            EXPECT_TRUE(warnings.any(kClashWarning));
            EXPECT_FALSE(has_line(g, "M1 "));
        } else {
            EXPECT_TRUE(has_line(g, "M1 Remove priming towers and click button."));
            EXPECT_TRUE(has_line(g, "M300 S800 P500"));
            EXPECT_FALSE(has_line(g, "M1 S10"));
        }
    }
}

// A two-object print on two extruders with the tower spliced in, read back
// by the analyser: the tower's filament is booked to the tower, per
// extruder, and agrees with what the file extrudes inside the tower.
TEST(PrintTower, AnalyserBooksTheTowerFilament)
{
    TempDir dir;
    const DynamicPrintConfig config = tower_config(2);
    const Model model = boxes(2, 80., 100., 3.);
    Print print;
    print.apply(model, config);
    print.process();
    GCodeProcessorResult result;
    const std::string written = print.export_gcode(dir.path.string(), &result);
    EXPECT_EQ(result.filename, written);
    const Parsed g = parse(written);

    // Tower moves stand on the tower's footprint; both tools print objects.
    const double tx = 150., ty = 150., w = 30., brim = 2., depth = print.wipe_tower_data().depth;
    std::map<int, double> tower_e, object_e;
    size_t changes = 0;
    for (size_t i = 1; i < g.tool_changes.size(); ++i)
        changes += g.tool_changes[i] != g.tool_changes[i - 1];
    EXPECT_GE(changes, 2u);
    for (const Move &m : g.moves) {
        if (m.role == "Prime tower") {
            tower_e[m.tool] += m.e;
            for (const auto &[x, y] : { std::pair(m.x0, m.y0), std::pair(m.x1, m.y1) }) {
                EXPECT_GE(x, tx - brim - 0.5);
                EXPECT_LE(x, tx + w + brim + 0.5);
                EXPECT_GE(y, ty - brim - 0.5);
                EXPECT_LE(y, ty + depth + brim + 0.5);
            }
        } else if (m.role != "Skirt")
            object_e[m.tool] += m.e;
    }
    EXPECT_GT(object_e[0], 0.);
    EXPECT_GT(object_e[1], 0.);
    EXPECT_GT(tower_e[0] + tower_e[1], 0.);

    const PrintEstimatedStatistics &stats = result.print_statistics;
    const double area = M_PI * 1.75 * 1.75 / 4.;
    double tower_volume = 0.;
    for (const auto &[id, volume] : stats.wipe_tower_volumes)
        tower_volume += volume;
    EXPECT_NEAR(tower_volume, (tower_e[0] + tower_e[1]) * area, 0.02 * tower_volume + 1.);
    for (int tool : { 0, 1 }) {
        SCOPED_TRACE(tool);
        ASSERT_TRUE(stats.total_volumes.count(size_t(tool)));
        EXPECT_NEAR(stats.total_volumes.at(size_t(tool)), g.e_per_tool.at(tool) * area,
                    0.02 * stats.total_volumes.at(size_t(tool)) + 1.);
    }
    ASSERT_TRUE(stats.role_usage.count(ExtrusionRole::PrimeTower));
    EXPECT_GT(stats.role_usage.at(ExtrusionRole::PrimeTower).first, 0.);
    const auto tower_time = std::find_if(stats.modes[0].roles_times.begin(), stats.modes[0].roles_times.end(),
                                         [](const auto &r) { return r.first == ExtrusionRole::PrimeTower; });
    ASSERT_NE(tower_time, stats.modes[0].roles_times.end());
    EXPECT_GT(tower_time->second, 0.f);
}

// A tower placed across an object's front wall: the conflict check names the
// tower and that object, from the first layer up.
TEST(PrintTower, TowerStandingInAnObjectIsAConflict)
{
    DynamicPrintConfig config = tower_config(2);
    const Model model = boxes(2, 80., 100.);
    const BoundingBoxf3 box0 = model.objects[0]->instance_bounding_box(0);
    // The tower's right edge runs through box0 only, from in front of it to
    // past its front wall.
    config.option<ConfigOptionFloats>("wipe_tower_x")->values = { box0.min.x() + 5. - 30. };
    config.option<ConfigOptionFloats>("wipe_tower_y")->values = { box0.min.y() - 2. };
    Print print;
    print.apply(model, config);
    print.process();
    ASSERT_GT(print.wipe_tower_data().depth, 3.f);
    const std::optional<ConflictResult> &conflict = print.get_conflict_result();
    ASSERT_TRUE(conflict.has_value());
    EXPECT_EQ(conflict->_objName1, "WipeTower");
    EXPECT_EQ(conflict->_objName2, "box0");
    EXPECT_EQ(conflict->_obj1, nullptr);
    EXPECT_EQ(conflict->_obj2, print.objects()[0]);
    // The sweep starts every source at height 0: the first band crosses.
    EXPECT_NEAR(conflict->_height, 0., 1e-6);

    // Moved away it is clear.
    config.option<ConfigOptionFloats>("wipe_tower_x")->values = { 150. };
    config.option<ConfigOptionFloats>("wipe_tower_y")->values = { 150. };
    print.apply(model, config);
    print.process();
    EXPECT_FALSE(print.get_conflict_result().has_value());
}

// A cone-shaped tower is planned and exported: its wall widens towards the
// bed, so the first layer reaches further out than the top.
TEST(PrintTower, ConeTowerSlicesAndExports)
{
    TempDir dir;
    DynamicPrintConfig config = tower_config(2);
    config.set_key_value("wipe_tower_wall_type", new ConfigOptionEnum<WipeTowerWallType>(wtwCone));
    config.option<ConfigOptionFloat>("wipe_tower_cone_angle")->value = 30;
    const Model model = boxes(2, 80., 100., 6.);
    Print print;
    print.apply(model, config);
    print.process();
    GCodeProcessorResult result;
    const Parsed g = parse(print.export_gcode(dir.path.string(), &result));
    std::map<long, BoundingBoxf> tower_by_layer;
    for (const Move &m : g.moves)
        if (m.role == "Prime tower") {
            BoundingBoxf &b = tower_by_layer[std::lround(m.z * 100)];
            b.merge(Vec2d(m.x0, m.y0));
            b.merge(Vec2d(m.x1, m.y1));
        }
    ASSERT_GE(tower_by_layer.size(), 10u);
    const BoundingBoxf &bottom = tower_by_layer.begin()->second;
    const BoundingBoxf &top = std::prev(tower_by_layer.end())->second;
    EXPECT_GT(bottom.size().x(), top.size().x() + 1.);
    EXPECT_GT(bottom.size().y(), top.size().y() + 1.);
    // The wall stays round the tower: centred on the tower's middle.
    EXPECT_NEAR(bottom.center().x(), top.center().x(), 2.);
}

// The export may have to write beside the requested name; the name it
// reports is the file that exists.
TEST(PrintTower, ExportReportsTheFileItWrote)
{
    TempDir dir;
    const std::string tmp = (dir.path / "a.gcode.tmp").string(), target = (dir.path / "a.gcode").string();
    auto write_tmp = [&tmp]() { std::ofstream(tmp) << "G1 X1\n"; };

    // The target cannot be replaced: the file goes beside it.
    write_tmp();
    int calls = 0;
    const std::string alt = move_gcode_into_place(tmp, target, [&calls](const std::string &from, const std::string &to) {
        if (calls++ == 0)
            return std::make_error_code(std::errc::permission_denied);
        return std::filesystem::rename(from, to), std::error_code();
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(alt.rfind(target + ".alt.", 0), 0u) << alt;
    EXPECT_EQ(fs::path(alt).extension(), ".gcode");
    EXPECT_TRUE(fs::exists(alt));
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_FALSE(fs::exists(target));

    // Nothing works: an error, and no temporary file left.
    write_tmp();
    EXPECT_THROW(move_gcode_into_place(tmp, target,
                                       [](const std::string &, const std::string &) {
                                           return std::make_error_code(std::errc::permission_denied);
                                       }),
                 RuntimeError);
    EXPECT_FALSE(fs::exists(tmp));

    // The ordinary case names the target.
    write_tmp();
    EXPECT_EQ(move_gcode_into_place(tmp, target), target);
    EXPECT_TRUE(fs::exists(target));

    // Print::export_gcode returns the file written, with or without an analysis result.
    const DynamicPrintConfig config = tower_config(2);
    Print print;
    print.apply(boxes(1, 100., 100.), config);
    print.process();
    const std::string file = (dir.path / "out.gcode").string();
    EXPECT_EQ(print.export_gcode(file, nullptr), file);
    EXPECT_TRUE(fs::exists(file));
    GCodeProcessorResult result;
    const std::string second = (dir.path / "second.gcode").string();
    EXPECT_EQ(print.export_gcode(second, &result), second);
    EXPECT_EQ(result.filename, second);
    EXPECT_TRUE(fs::exists(second));
}

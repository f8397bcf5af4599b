// End-to-end slicing through the kerfa command: generated boxes are sliced
// and the G-code is read back by a small parser of its own, which knows
// nothing of the generator beyond the G-code dialect.
#include "kerfa/KerfaCommand.hpp"
#include "support/GCodeWord.hpp"

#include "core/format/vds_3mf.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/model/TriangleSelector.hpp"

#include <functional>
#include <map>
#include <tuple>
#include <set>

#include <sched.h>

namespace {

using namespace KerfaTest;

// One extruding move, in absolute coordinates, with its feed rate (mm/min)
// and the feature type the G-code last announced.
struct Extrusion
{
    double x0, y0, x1, y1, z, e;
    double f = 0.;
    std::string role = {}; // from the last ";TYPE:" comment before it
    int tool = 0;          // from the last "Tn" command before it
    bool priming = false;  // between the purge tower's priming markers
};

struct GCodeRead
{
    std::vector<Extrusion> extrusions;
    double total_e = 0.;
    double max_z = 0.;
    size_t travel_moves = 0;
    // Travels after the first extrusion of the file, same fields (e = 0).
    std::vector<Extrusion> travels;
    std::vector<std::string> comments;
    std::vector<std::string> errors;

    // Extrusion heights in the order they first appear.
    std::vector<double> layer_zs() const
    {
        std::vector<double> zs;
        for (const Extrusion &ex : extrusions)
            if (zs.empty() || std::abs(zs.back() - ex.z) > 1e-4)
                zs.push_back(ex.z);
        return zs;
    }
};

using KerfaTest::word;

GCodeRead parse_gcode(const std::string &text)
{
    GCodeRead out;
    bool absolute_xyz = true, absolute_e = true;
    double x = 0, y = 0, z = 0, e = 0, f = 0;
    int tool = 0;
    bool priming = false;
    std::string role;
    std::istringstream in(text);
    std::string raw;
    size_t line_no = 0;
    while (std::getline(in, raw)) {
        ++line_no;
        std::string line = raw;
        if (const size_t semi = line.find(';'); semi != std::string::npos) {
            out.comments.push_back(line.substr(semi + 1));
            if (out.comments.back().rfind("TYPE:", 0) == 0)
                role = out.comments.back().substr(5);
            if (contains(out.comments.back(), "CP PRIMING START"))
                priming = true;
            else if (contains(out.comments.back(), "CP PRIMING END"))
                priming = false;
            line.erase(semi);
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (line.empty())
            continue;
        const std::string cmd = line.substr(0, line.find(' '));
        if (cmd.size() > 1 && cmd[0] == 'T' && std::all_of(cmd.begin() + 1, cmd.end(), [](char c) { return std::isdigit(c); }))
            tool = std::atoi(cmd.c_str() + 1);
        if (cmd == "G90")
            absolute_xyz = true;
        else if (cmd == "G91")
            absolute_xyz = false;
        else if (cmd == "M82")
            absolute_e = true;
        else if (cmd == "M83")
            absolute_e = false;
        else if (cmd == "G92") {
            double v;
            if (word(line, 'E', v))
                e = v;
            if (word(line, 'X', v))
                x = v;
            if (word(line, 'Y', v))
                y = v;
            if (word(line, 'Z', v))
                z = v;
        } else if (cmd == "G0" || cmd == "G1" || cmd == "G2" || cmd == "G3") {
            double nx = x, ny = y, nz = z, v;
            if (word(line, 'X', v))
                nx = absolute_xyz ? v : x + v;
            if (word(line, 'Y', v))
                ny = absolute_xyz ? v : y + v;
            if (word(line, 'Z', v))
                nz = absolute_xyz ? v : z + v;
            if (word(line, 'F', v))
                f = v;
            double de = 0.;
            if (word(line, 'E', v)) {
                de = absolute_e ? v - e : v;
                e = absolute_e ? v : e + v;
            }
            if (!std::isfinite(nx) || !std::isfinite(ny) || !std::isfinite(nz) || !std::isfinite(de))
                out.errors.push_back("line " + std::to_string(line_no) + " is not finite: " + raw);
            const bool moves_xy = nx != x || ny != y;
            if (de > 0. && moves_xy)
                out.extrusions.push_back({ x, y, nx, ny, nz, de, f, role, tool, priming });
            else if (moves_xy) {
                ++out.travel_moves;
                if (!out.extrusions.empty())
                    out.travels.push_back({ x, y, nx, ny, nz, 0., f, role, tool });
            }
            out.total_e += de;
            x = nx, y = ny, z = nz;
            out.max_z = std::max(out.max_z, z);
        }
    }
    return out;
}

bool has_comment(const GCodeRead &g, const std::string &part)
{
    return std::any_of(g.comments.begin(), g.comments.end(), [&part](const std::string &c) { return contains(c, part); });
}

class KerfaSlice : public KerfaCommand
{
protected:
    // Slices `models` with the settings `extra`; returns the parsed G-code
    // and the file's name, failing the test when no file was written.
    GCodeRead slice(const std::vector<std::string> &models, const std::vector<std::string> &extra, std::string *name = nullptr)
    {
        std::vector<std::string> args{ "--slice", "0", "--outputdir", "out" };
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), models.begin(), models.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> files = out_files();
        EXPECT_EQ(files.size(), 1u) << "one G-code file, nothing else, in the output folder";
        if (files.empty())
            return {};
        EXPECT_EQ(fs::path(files.front()).extension(), ".gcode");
        EXPECT_TRUE(contains(r.out, files.front())) << "the command names the file it wrote:\n" << r.out;
        if (name != nullptr)
            *name = files.front();
        GCodeRead g = parse_gcode(read_file(out_dir() / files.front()));
        EXPECT_TRUE(g.errors.empty()) << g.errors.front();
        return g;
    }

    // Filament volume in mm³ for the default 1.75 mm filament.
    static double volume(double e) { return e * M_PI * 1.75 * 1.75 / 4.; }
};

// Common settings: a 0.2 mm stack and a skirt at a known distance; classic
// walls, no narrow-solid split and plain wall speeds (no overhang slow-down)
// keep the checks simple; the default printer extrudes relatively, so
// it resets E at each layer. Switches take their value after "=".
const std::vector<std::string> kLayers{ "--layer_height",      "0.2",  "--initial_layer_print_height", "0.2",
                                        "--skirt_loops",       "1",    "--skirt_distance",             "3",
                                        "--filament_diameter", "1.75", "--wall_generator",             "classic",
                                        "--enable_overhang_speed=0",   "--detect_narrow_internal_solid_infill=0",
                                        "--layer_change_gcode", "G92 E0" };

// The default process, as a user without presets gets it (variable-width
// walls, overhang slow-down, narrow solid split), slices a cube: every move
// inside the footprint, walls and sparse infill on the middle layers.
TEST_F(KerfaSlice, DefaultProcessSlicesACube)
{
    const GCodeRead g = slice({ "cube.stl" }, { "--layer_change_gcode", "G92 E0" });
    ASSERT_FALSE(g.extrusions.empty());
    std::set<std::string> roles;
    double minx = 1e9, maxx = -1e9;
    for (const Extrusion &ex : g.extrusions) {
        if (ex.z > 1. && ex.z < 9.)
            roles.insert(ex.role);
        if (ex.role != "Skirt" && ex.role != "Brim")
            for (double x : { ex.x0, ex.x1 })
                minx = std::min(minx, x), maxx = std::max(maxx, x);
    }
    EXPECT_TRUE(roles.count("Outer wall")) << "outer walls on the middle layers";
    EXPECT_TRUE(roles.count("Sparse infill")) << "sparse infill on the middle layers";
    // Outer wall centre lines lie half a 0.45 mm line inside the faces.
    EXPECT_NEAR(maxx - minx, 9.55, 0.15) << "the cube's footprint";
    EXPECT_NEAR(g.max_z, 10., 0.5);
}

TEST_F(KerfaSlice, ObjectOutsideThePrintableVolumeIsRefused)
{
    write_boxes_stl(dir() / "huge.stl", { { { 0, 0, 0 }, { 400, 20, 5 } } });
    std::vector<std::string> args{ "--slice", "0", "--outputdir", "out" };
    args.insert(args.end(), kLayers.begin(), kLayers.end());
    args.push_back("huge.stl");
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "printable volume")) << r.err;
    EXPECT_TRUE(out_files().empty());
}

// The print's own checks run before slicing; their finding is the error.
TEST_F(KerfaSlice, SettingsTheCheckRefusesAreReported)
{
    std::vector<std::string> args{ "--slice", "0", "--outputdir", "out" };
    args.insert(args.end(), kLayers.begin(), kLayers.end() - 2);
    args.push_back("cube.stl");
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Relative extruder addressing requires resetting the extruder position")) << r.err;
    EXPECT_TRUE(out_files().empty());
}

TEST_F(KerfaSlice, CubeGivesOneRisingLayerPerHeightInsideItsFootprint)
{
    const GCodeRead g = slice({ "cube.stl" }, kLayers);
    ASSERT_FALSE(g.extrusions.empty());

    // 10 mm at 0.2 mm: 50 layers at rising heights 0.2 ... 10.0.
    const std::vector<double> zs = g.layer_zs();
    ASSERT_EQ(zs.size(), 50u);
    for (size_t i = 0; i < zs.size(); ++i)
        EXPECT_NEAR(zs[i], 0.2 * double(i + 1), 1e-3) << "layer " << i;

    // The cube sits at the bed's centre; find its footprint from layer 2 up.
    double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
    for (const Extrusion &ex : g.extrusions)
        if (ex.z > 0.3) {
            minx = std::min({ minx, ex.x0, ex.x1 }), maxx = std::max({ maxx, ex.x0, ex.x1 });
            miny = std::min({ miny, ex.y0, ex.y1 }), maxy = std::max({ maxy, ex.y0, ex.y1 });
        }
    EXPECT_NEAR(maxx - minx, 10., 0.5);
    EXPECT_NEAR(maxy - miny, 10., 0.5);
    EXPECT_GT(minx, 0.);
    EXPECT_GT(miny, 0.);

    // Only the first layer reaches out to the skirt, 3 mm away.
    double first_reach = 0.;
    for (const Extrusion &ex : g.extrusions)
        if (ex.z < 0.3)
            first_reach = std::max({ first_reach, minx - ex.x0, ex.x0 - maxx, miny - ex.y0, ex.y0 - maxy });
    EXPECT_GT(first_reach, 2.5) << "no skirt on the first layer";
    EXPECT_LT(first_reach, 5.) << "something printed far from the object";
}

// Width of an extruding move on a 0.2 mm layer, from the filament it takes:
// its cross-section is a rectangle with rounded ends.
double line_width(const Extrusion &ex)
{
    const double length = std::hypot(ex.x1 - ex.x0, ex.y1 - ex.y0);
    const double section = ex.e * M_PI * 1.75 * 1.75 / 4. / length;
    return section / 0.2 + 0.2 * (1. - M_PI / 4.);
}

// The default variable-width walls of the cube, read back from the G-code:
// on every layer above the first, chains of wall moves that close on
// themselves, one outer and one inner loop for the default two walls, of
// plausible widths, nested inside the 10 mm footprint.
TEST_F(KerfaSlice, VariableWidthWallsOfACube)
{
    std::vector<std::string> args = kLayers;
    *std::find(args.begin(), args.end(), "classic") = "arachne";
    const GCodeRead g = slice({ "cube.stl" }, args);
    ASSERT_EQ(g.layer_zs().size(), 50u);

    // What is printed above the first layer (no skirt there) spans the outer
    // wall's centre lines, about half a wall inside the 10 mm sides.
    double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
    for (const Extrusion &ex : g.extrusions)
        if (ex.z > 0.3) {
            minx = std::min({ minx, ex.x0, ex.x1 }), maxx = std::max({ maxx, ex.x0, ex.x1 });
            miny = std::min({ miny, ex.y0, ex.y1 }), maxy = std::max({ maxy, ex.y0, ex.y1 });
        }
    ASSERT_NEAR(maxx - minx, 9.55, 0.35);
    ASSERT_NEAR(maxy - miny, 9.55, 0.35);

    std::map<long, std::vector<const Extrusion *>> walls_by_layer;
    for (const Extrusion &ex : g.extrusions)
        if (ex.role == "Outer wall" || ex.role == "Inner wall")
            walls_by_layer[std::lround(ex.z * 100)].push_back(&ex);
    ASSERT_EQ(walls_by_layer.size(), 50u) << "walls on every layer";

    for (const auto &[z, moves] : walls_by_layer) {
        SCOPED_TRACE("z " + std::to_string(z));
        // Chains of touching moves; a chain ending near its start is a loop.
        struct Loop
        {
            std::string type;
            double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
        };
        std::vector<Loop> loops;
        size_t open_chains = 0;
        size_t start = 0;
        for (size_t i = 1; i <= moves.size(); ++i) {
            const bool breaks = i == moves.size() || std::hypot(moves[i]->x0 - moves[i - 1]->x1, moves[i]->y0 - moves[i - 1]->y1) > 1e-3 ||
                                moves[i]->role != moves[i - 1]->role;
            if (!breaks)
                continue;
            const Extrusion &first = *moves[start], &last = *moves[i - 1];
            if (std::hypot(last.x1 - first.x0, last.y1 - first.y0) < 1.) {
                Loop loop{ first.role };
                for (size_t k = start; k < i; ++k) {
                    loop.minx = std::min({ loop.minx, moves[k]->x0, moves[k]->x1 });
                    loop.maxx = std::max({ loop.maxx, moves[k]->x0, moves[k]->x1 });
                    loop.miny = std::min({ loop.miny, moves[k]->y0, moves[k]->y1 });
                    loop.maxy = std::max({ loop.maxy, moves[k]->y0, moves[k]->y1 });
                }
                loops.push_back(loop);
            } else {
                ++open_chains;
            }
            start = i;
        }
        EXPECT_EQ(open_chains, 0u);
        ASSERT_EQ(loops.size(), 2u);
        const auto outer = std::find_if(loops.begin(), loops.end(), [](const Loop &l) { return l.type == "Outer wall"; });
        const auto inner = std::find_if(loops.begin(), loops.end(), [](const Loop &l) { return l.type == "Inner wall"; });
        ASSERT_NE(outer, loops.end());
        ASSERT_NE(inner, loops.end());
        // Inside the footprint, the inner loop about one wall spacing inside the outer one.
        EXPECT_GE(outer->minx, minx - 1e-3);
        EXPECT_LE(outer->maxx, maxx + 1e-3);
        EXPECT_GE(outer->miny, miny - 1e-3);
        EXPECT_LE(outer->maxy, maxy + 1e-3);
        for (const double inset : { inner->minx - outer->minx, outer->maxx - inner->maxx, inner->miny - outer->miny,
                                    outer->maxy - inner->maxy })
            EXPECT_NEAR(inset, 0.42, 0.1);
        for (const Extrusion *m : moves) {
            EXPECT_GT(line_width(*m), 0.2);
            EXPECT_LT(line_width(*m), 0.9);
        }
    }
}

// A plate thinner than two walls: each layer gets one middle line as wide
// as the plate, along its length, instead of a loop.
TEST_F(KerfaSlice, VariableWidthWallOfAThinPlateIsOneLineAsWideAsThePlate)
{
    write_boxes_stl(dir() / "plate.stl", { { { 0, 0, 0 }, { 20, 0.6, 4 } } });
    std::vector<std::string> args = kLayers;
    *std::find(args.begin(), args.end(), "classic") = "arachne";
    args.insert(args.end(), { "--skirt_loops", "0" });
    const GCodeRead g = slice({ "plate.stl" }, args);
    std::map<long, std::vector<const Extrusion *>> by_layer;
    for (const Extrusion &ex : g.extrusions)
        by_layer[std::lround(ex.z * 100)].push_back(&ex);
    ASSERT_EQ(by_layer.size(), 20u);
    for (const auto &[z, moves] : by_layer) {
        SCOPED_TRACE("z " + std::to_string(z));
        double length = 0., minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
        for (size_t i = 0; i < moves.size(); ++i) {
            const Extrusion &m = *moves[i];
            EXPECT_EQ(m.role, "Outer wall");
            EXPECT_NEAR(line_width(m), 0.6, 0.1);
            if (i > 0)
                EXPECT_LT(std::hypot(m.x0 - moves[i - 1]->x1, m.y0 - moves[i - 1]->y1), 1e-3) << "one unbroken line";
            length += std::hypot(m.x1 - m.x0, m.y1 - m.y0);
            minx = std::min({ minx, m.x0, m.x1 }), maxx = std::max({ maxx, m.x0, m.x1 });
            miny = std::min({ miny, m.y0, m.y1 }), maxy = std::max({ maxy, m.y0, m.y1 });
        }
        EXPECT_NEAR(length, 19.4, 0.5) << "along the plate, not around it";
        EXPECT_NEAR(maxx - minx, 19.4, 0.5);
        EXPECT_LT(maxy - miny, 0.05) << "on the plate's middle line";
    }
}

// The plastic laid down follows the object: a fully solid cube takes about
// its own volume; the default sparse one far less, but never nothing.
TEST_F(KerfaSlice, FilamentUsedMatchesTheObjectVolume)
{
    std::vector<std::string> solid = kLayers;
    solid.insert(solid.end(), { "--sparse_infill_density", "100%", "--skirt_loops", "0" });
    const GCodeRead full = slice({ "cube.stl" }, solid);
    EXPECT_NEAR(volume(full.total_e), 1000., 150.) << "a solid 10 mm cube holds 1000 mm³";

    fs::remove_all(out_dir());
    fs::create_directory(out_dir());
    const GCodeRead sparse = slice({ "cube.stl" }, kLayers);
    EXPECT_GT(volume(sparse.total_e), 150.);
    EXPECT_LT(volume(sparse.total_e), volume(full.total_e));
}

TEST_F(KerfaSlice, TwoObjectsArePrintedOnEveryLayer)
{
    write_boxes_stl(dir() / "tall.stl", { { { 0, 0, 0 }, { 8, 8, 6 } } });
    // Placed apart in the files; the plate keeps where they were modelled.
    write_boxes_stl(dir() / "low.stl", { { { 20, 0, 0 }, { 28, 8, 2 } } });
    const GCodeRead g = slice({ "tall.stl", "low.stl" }, kLayers);
    const std::vector<double> zs = g.layer_zs();
    ASSERT_FALSE(zs.empty());
    EXPECT_NEAR(zs.back(), 6., 1e-3);

    // Group extrusions by layer; below 2 mm there are two separate islands.
    std::map<long, std::vector<const Extrusion *>> by_layer;
    for (const Extrusion &ex : g.extrusions)
        by_layer[std::lround(ex.z * 100)].push_back(&ex);
    EXPECT_EQ(by_layer.size(), 30u);
    for (const auto &[z, moves] : by_layer) {
        double minx = 1e9, maxx = -1e9;
        for (const Extrusion *ex : moves)
            minx = std::min(minx, ex->x1), maxx = std::max(maxx, ex->x1);
        if (z <= 200)
            EXPECT_GT(maxx - minx, 20.) << "both objects up to 2 mm (z " << z << ")";
        else
            EXPECT_LT(maxx - minx, 8.5) << "only the tall object above 2 mm (z " << z << ")";
    }
}

TEST_F(KerfaSlice, FileNameComesFromTheTemplateAndStaysInTheOutputFolder)
{
    std::string name;
    std::vector<std::string> args = kLayers;
    args.insert(args.end(), { "--filename_format", "{input_filename_base}_test.gcode" });
    slice({ "cube.stl" }, args, &name);
    EXPECT_EQ(name, "cube_test.gcode");

    for (const char *hostile : { "../escaped.gcode", "/tmp/kerfa-escaped.gcode", "sub/dir.gcode" }) {
        SCOPED_TRACE(hostile);
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        args = kLayers;
        args.insert(args.end(), { "--filename_format", hostile });
        const RunResult r = run([&] {
            std::vector<std::string> a{ "--slice", "0", "--outputdir", "out" };
            a.insert(a.end(), args.begin(), args.end());
            a.push_back("cube.stl");
            return a;
        }());
        EXPECT_FALSE(fs::exists(dir() / "escaped.gcode"));
        EXPECT_FALSE(fs::exists("/tmp/kerfa-escaped.gcode"));
        EXPECT_FALSE(fs::exists(out_dir() / "sub"));
        if (r.status == 0)
            EXPECT_EQ(out_files().size(), 1u) << "the file lands in the output folder itself";
        else
            EXPECT_TRUE(out_files().empty());
    }
}

// Sparse infill in other patterns: laid on the middle layers, inside the
// walls, and changing from layer to layer where the pattern does.
TEST_F(KerfaSlice, SparseInfillPatternsStayInsideTheWalls)
{
    for (const char *pattern : { "gyroid", "honeycomb" }) {
        SCOPED_TRACE(pattern);
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        std::vector<std::string> args = kLayers;
        args.insert(args.end(), { "--sparse_infill_pattern", pattern, "--sparse_infill_density", "20%" });
        const GCodeRead g = slice({ "cube.stl" }, args);

        double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
        std::map<long, std::vector<const Extrusion *>> infill;
        for (const Extrusion &ex : g.extrusions) {
            if (ex.role == "Outer wall" && ex.z > 0.3) {
                minx = std::min({ minx, ex.x0, ex.x1 }), maxx = std::max({ maxx, ex.x0, ex.x1 });
                miny = std::min({ miny, ex.y0, ex.y1 }), maxy = std::max({ maxy, ex.y0, ex.y1 });
            }
            if (ex.role == "Sparse infill")
                infill[std::lround(ex.z * 100)].push_back(&ex);
        }
        ASSERT_LT(minx, maxx);
        EXPECT_NEAR(maxx - minx, 10., 1.);
        // Solid shells top and bottom, sparse infill on most layers between.
        EXPECT_GT(infill.size(), 25u);
        for (const auto &[z, moves] : infill) {
            EXPECT_GT(z, 30) << "no sparse infill on the bottom shells";
            EXPECT_LT(z, 970) << "no sparse infill on the top shells";
            for (const Extrusion *ex : moves)
                for (auto [x, y] : { std::pair(ex->x0, ex->y0), std::pair(ex->x1, ex->y1) }) {
                    EXPECT_GT(x, minx);
                    EXPECT_LT(x, maxx);
                    EXPECT_GT(y, miny);
                    EXPECT_LT(y, maxy);
                }
        }
        // Neighbouring layers differ: gyroid by height, honeycomb by its turn.
        auto ends = [](const std::vector<const Extrusion *> &moves) {
            std::vector<std::pair<long, long>> out;
            for (const Extrusion *ex : moves)
                out.emplace_back(std::lround(ex->x1 * 100), std::lround(ex->y1 * 100));
            std::sort(out.begin(), out.end());
            return out;
        };
        ASSERT_TRUE(infill.count(400) && infill.count(420));
        EXPECT_NE(ends(infill.at(400)), ends(infill.at(420)));
    }
}

// Object-wide patterns: lightning and adaptive cubic infill stay inside the
// walls, and lightning, which only carries the top, uses far less than a
// pattern that fills the whole inside at the same density.
TEST_F(KerfaSlice, LightningAndAdaptiveCubicInfillStayInsideTheWalls)
{
    std::map<std::string, double> infill_mm;
    for (const char *pattern : { "lightning", "adaptivecubic", "crosshatch" }) {
        SCOPED_TRACE(pattern);
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        std::vector<std::string> args = kLayers;
        args.insert(args.end(), { "--sparse_infill_pattern", pattern, "--sparse_infill_density", "15%" });
        const GCodeRead g = slice({ "cube.stl" }, args);

        double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
        for (const Extrusion &ex : g.extrusions)
            if (ex.role == "Outer wall" && ex.z > 0.3) {
                minx = std::min({ minx, ex.x0, ex.x1 }), maxx = std::max({ maxx, ex.x0, ex.x1 });
                miny = std::min({ miny, ex.y0, ex.y1 }), maxy = std::max({ maxy, ex.y0, ex.y1 });
            }
        ASSERT_LT(minx, maxx);
        double length = 0.;
        for (const Extrusion &ex : g.extrusions) {
            if (ex.role != "Sparse infill")
                continue;
            length += std::hypot(ex.x1 - ex.x0, ex.y1 - ex.y0);
            for (auto [x, y] : { std::pair(ex.x0, ex.y0), std::pair(ex.x1, ex.y1) }) {
                EXPECT_GT(x, minx);
                EXPECT_LT(x, maxx);
                EXPECT_GT(y, miny);
                EXPECT_LT(y, maxy);
            }
        }
        EXPECT_GT(length, 0.) << "some sparse infill";
        infill_mm[pattern] = length;
        EXPECT_TRUE(has_comment(g, "TYPE:Internal Bridge") || std::string(pattern) != "lightning")
            << "the top skin rests on an internal bridge";
    }
    EXPECT_LT(infill_mm["lightning"], 0.5 * infill_mm["crosshatch"]);
}

// A closed solid of revolution about the vertical line through (cx, cy):
// `profile` holds (z, radius) pairs from the bottom up, n facets around.
void write_revolved_stl(const fs::path &path, double cx, double cy, const std::vector<std::pair<double, double>> &profile,
                        int n = 96)
{
    using V = std::array<float, 3>;
    std::vector<std::array<V, 3>> tris;
    auto at = [&](size_t k, int i) {
        const double a = 2. * M_PI * double(i % n) / double(n);
        const auto [z, r] = profile[k];
        return V{ float(cx + r * std::cos(a)), float(cy + r * std::sin(a)), float(z) };
    };
    const V bottom{ float(cx), float(cy), float(profile.front().first) };
    const V top{ float(cx), float(cy), float(profile.back().first) };
    for (int i = 0; i < n; ++i) {
        tris.push_back({ bottom, at(0, i + 1), at(0, i) });
        tris.push_back({ top, at(profile.size() - 1, i), at(profile.size() - 1, i + 1) });
        for (size_t k = 0; k + 1 < profile.size(); ++k) {
            tris.push_back({ at(k, i), at(k, i + 1), at(k + 1, i + 1) });
            tris.push_back({ at(k, i), at(k + 1, i + 1), at(k + 1, i) });
        }
    }
    std::string data(80, '\0');
    auto put = [&data](const void *p, size_t size) { data.append(static_cast<const char *>(p), size); };
    const auto count = uint32_t(tris.size());
    put(&count, 4);
    for (const auto &t : tris) {
        const V u{ t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2] };
        const V w{ t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2] };
        V nrm{ u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0] };
        const float len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
        for (float &c : nrm)
            c = len > 0.f ? c / len : 0.f;
        put(nrm.data(), 12);
        for (const V &v : t)
            put(v.data(), 12);
        data.append(2, '\0');
    }
    write_file(path, data);
}

// Slowing down over curled walls: a cone leaning out 0.3 mm a layer curls
// up, and the straight walls printed on top of it are slowed down where they
// pass over the curl, until it has settled. A plain cube is never slowed.
TEST_F(KerfaSlice, WallsOverCurledExtrusionsAreSlowedDown)
{
    write_revolved_stl(dir() / "cone.stl", 20., 20., { { 0., 5. }, { 2., 8. }, { 4., 8. } });
    std::vector<std::string> base = kLayers;
    base.erase(std::find(base.begin(), base.end(), "--enable_overhang_speed=0"));
    base.insert(base.end(), { "--enable_overhang_speed=1", "--overhang_1_4_speed", "50", "--overhang_2_4_speed", "40",
                              "--overhang_3_4_speed", "30", "--overhang_4_4_speed", "20", "--slow_down_for_layer_cooling=0",
                              // Walls at their own speed, not held back by the flow limit.
                              "--filament_max_volumetric_speed", "30" });

    // Outer-wall moves of some length between two heights; the fastest one
    // of the run is the unslowed wall speed.
    auto walls = [](const GCodeRead &g, double z0, double z1) {
        std::vector<const Extrusion *> out;
        for (const Extrusion &ex : g.extrusions)
            if (ex.role == "Outer wall" && ex.z > z0 && ex.z < z1)
                out.push_back(&ex);
        return out;
    };
    auto fastest = [&walls](const GCodeRead &g) {
        double f = 0.;
        for (const Extrusion *ex : walls(g, 0.3, 100.))
            f = std::max(f, ex->f);
        return f;
    };
    auto slowed = [](const std::vector<const Extrusion *> &moves, double full) {
        return size_t(std::count_if(moves.begin(), moves.end(), [full](const Extrusion *ex) { return ex->f < 0.9 * full; }));
    };

    for (const bool curls : { true, false }) {
        SCOPED_TRACE(curls ? "slowing down for curls" : "not slowing down for curls");
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        std::vector<std::string> args = base;
        args.push_back(curls ? "--slowdown_for_curled_perimeters=1" : "--slowdown_for_curled_perimeters=0");
        const GCodeRead g = slice({ "cone.stl" }, args);
        const double full = fastest(g);
        ASSERT_GT(full, 0.);
        // The first straight layers fully carried by the layer below (the
        // one at 2.2 mm still reaches a little beyond the cone's top).
        const auto over_curl = walls(g, 2.3, 2.9);
        ASSERT_FALSE(over_curl.empty());
        if (curls)
            EXPECT_GT(slowed(over_curl, full), over_curl.size() / 4) << "walls over the curled top of the cone";
        else
            EXPECT_EQ(slowed(over_curl, full), 0u) << "carried walls are slowed only for curls";
        EXPECT_EQ(slowed(walls(g, 3.7, 100.), full), 0u) << "the curl has settled near the top";
    }

    fs::remove_all(out_dir());
    fs::create_directory(out_dir());
    std::vector<std::string> args = base;
    args.push_back("--slowdown_for_curled_perimeters=1");
    const GCodeRead cube = slice({ "cube.stl" }, args);
    const auto cube_walls = walls(cube, 0.3, 100.);
    ASSERT_FALSE(cube_walls.empty());
    EXPECT_EQ(slowed(cube_walls, fastest(cube)), 0u) << "nothing curls on a straight cube";
}

// Ironing: "top" irons every top surface, "topmost" only the last layer's;
// without ironing there are no ironing moves at all.
TEST_F(KerfaSlice, IroningPassesOverTopSurfaces)
{
    // A 10 mm base 5 mm high with a 5 mm tower on one corner, up to 10 mm.
    write_boxes_stl(dir() / "step.stl", { { { 0, 0, 0 }, { 10, 10, 5 } }, { { 0, 0, 5 }, { 5, 5, 10 } } });
    struct Case
    {
        const char *model, *type;
        std::vector<double> ironed_zs;
    };
    const Case cases[] = {
        { "cube.stl", "top", { 10. } },
        { "cube.stl", "no ironing", {} },
        { "step.stl", "top", { 5., 10. } },
        { "step.stl", "topmost", { 10. } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.model) + ", " + c.type);
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        std::vector<std::string> args = kLayers;
        args.insert(args.end(), { "--ironing_type", c.type });
        const GCodeRead g = slice({ c.model }, args);
        ASSERT_FALSE(g.extrusions.empty());
        std::vector<double> zs;
        double ironed_length = 0.;
        for (const Extrusion &ex : g.extrusions)
            if (ex.role == "Ironing") {
                if (zs.empty() || std::abs(zs.back() - ex.z) > 1e-3)
                    zs.push_back(ex.z);
                ironed_length += std::hypot(ex.x1 - ex.x0, ex.y1 - ex.y0);
            }
        ASSERT_EQ(zs.size(), c.ironed_zs.size());
        for (size_t i = 0; i < zs.size(); ++i)
            EXPECT_NEAR(zs[i], c.ironed_zs[i], 1e-3);
        if (!zs.empty())
            EXPECT_GT(ironed_length, 200.) << "0.1 mm apart over the top: many passes";
    }
}

// Normal supports: a 5 mm pillar carrying a slab that reaches 15 mm out at
// 10 mm gets support moves under the overhang only, from the bed up to one
// gap below the slab; a plain cube gets none. The G-code is the same when the
// command may use one core or all of them.
TEST_F(KerfaSlice, NormalSupportsStandUnderTheOverhangOnly)
{
    write_boxes_stl(dir() / "tee.stl", { { { 0, 0, 0 }, { 5, 5, 10 } }, { { 0, 0, 10 }, { 20, 5, 12 } } });
    std::vector<std::string> args = kLayers;
    args.insert(args.end(), { "--enable_support=1", "--support_type", "normal(auto)" });
    auto is_support = [](const Extrusion &ex) { return ex.role == "Support" || ex.role == "Support interface"; };

    const GCodeRead g = slice({ "tee.stl" }, args);
    ASSERT_FALSE(g.extrusions.empty());
    // The slab's footprint, from its top layer.
    double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
    for (const Extrusion &ex : g.extrusions)
        if (ex.z > 11.5 && !is_support(ex)) {
            minx = std::min({ minx, ex.x0, ex.x1 }), maxx = std::max({ maxx, ex.x0, ex.x1 });
            miny = std::min({ miny, ex.y0, ex.y1 }), maxy = std::max({ maxy, ex.y0, ex.y1 });
        }
    ASSERT_NEAR(maxx - minx, 20., 0.5);
    size_t support = 0, interface = 0;
    double lowest = 1e9, highest = 0.;
    for (const Extrusion &ex : g.extrusions) {
        if (!is_support(ex))
            continue;
        (ex.role == "Support" ? support : interface) += 1;
        lowest = std::min(lowest, ex.z);
        highest = std::max(highest, ex.z);
        // Under the overhang: off the pillar by the xy gap, within the slab's
        // outline widened to the support grid's cells (3 mm), on the first
        // layer by its 2 mm expansion too.
        // The expanded first layer may pass beside the pillar, never into it.
        const bool first = ex.z < 0.3;
        const double reach = first ? 5.5 : 3.5;
        for (const auto &[x, y] : { std::pair(ex.x0, ex.y0), std::pair(ex.x1, ex.y1) }) {
            if (first)
                EXPECT_FALSE(x > minx && x < minx + 5. && y > miny && y < maxy) << "support in the pillar";
            else
                EXPECT_GT(x, minx + 5.) << "support on or in the pillar at z " << ex.z;
            EXPECT_LT(x, maxx + reach);
            EXPECT_GT(y, miny - reach);
            EXPECT_LT(y, maxy + reach);
        }
    }
    EXPECT_GT(support, 0u);
    EXPECT_GT(interface, 0u);
    EXPECT_NEAR(lowest, 0.2, 1e-3);
    EXPECT_LT(highest, 10. - 0.1);
    EXPECT_GT(highest, 10. - 0.5);

    fs::remove_all(out_dir());
    fs::create_directory(out_dir());
    const GCodeRead cube = slice({ "cube.stl" }, args);
    ASSERT_FALSE(cube.extrusions.empty());
    EXPECT_EQ(std::count_if(cube.extrusions.begin(), cube.extrusions.end(), is_support), 0);

    // One core: the child inherits this process's CPU mask.
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    fs::remove_all(out_dir());
    fs::create_directory(out_dir());
    const GCodeRead single = slice({ "tee.stl" }, args);
    sched_setaffinity(0, sizeof(all), &all);
    ASSERT_EQ(single.extrusions.size(), g.extrusions.size());
    for (size_t i = 0; i < g.extrusions.size(); ++i) {
        const Extrusion &a = g.extrusions[i], &b = single.extrusions[i];
        ASSERT_TRUE(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.z == b.z && a.e == b.e && a.role == b.role)
            << "move " << i;
    }
}

// Tree supports of each layer-based style under the same tee: support moves
// from the bed up to one gap below the slab, never in the pillar, all under
// the slab widened by a branch radius (the first layer by the trees' brim
// too). The strong style's G-code is the same on one core as on all of them.
TEST_F(KerfaSlice, TreeSupportsStandUnderTheOverhangOnly)
{
    write_boxes_stl(dir() / "tee.stl", { { { 0, 0, 0 }, { 5, 5, 10 } }, { { 0, 0, 10 }, { 20, 5, 12 } } });
    auto is_support = [](const Extrusion &ex) {
        return ex.role == "Support" || ex.role == "Support interface" || ex.role == "Support transition";
    };
    for (const char *style : { "tree_slim", "tree_strong", "tree_hybrid" }) {
        SCOPED_TRACE(style);
        std::vector<std::string> args = kLayers;
        args.insert(args.end(), { "--enable_support=1", "--support_type", "tree(auto)", "--support_style", style });
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        const GCodeRead g = slice({ "tee.stl" }, args);
        ASSERT_FALSE(g.extrusions.empty());
        double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
        for (const Extrusion &ex : g.extrusions)
            if (ex.z > 11.5 && !is_support(ex)) {
                minx = std::min({ minx, ex.x0, ex.x1 }), maxx = std::max({ maxx, ex.x0, ex.x1 });
                miny = std::min({ miny, ex.y0, ex.y1 }), maxy = std::max({ maxy, ex.y0, ex.y1 });
            }
        ASSERT_NEAR(maxx - minx, 20., 0.5);
        size_t support = 0;
        double lowest = 1e9, highest = 0.;
        for (const Extrusion &ex : g.extrusions) {
            if (!is_support(ex))
                continue;
            ++support;
            lowest = std::min(lowest, ex.z);
            highest = std::max(highest, ex.z);
            // Branches of up to 3.5 mm radius centred under the slab's
            // edge; on the first layer their brim too.
            const double reach = ex.z < 0.3 ? 7.5 : 4.;
            for (const auto &[x, y] : { std::pair(ex.x0, ex.y0), std::pair(ex.x1, ex.y1) }) {
                EXPECT_FALSE(x > minx + 0.2 && x < minx + 4.8 && y > miny + 0.2 && y < maxy - 0.2)
                    << "support in the pillar at " << x << "," << y << " z " << ex.z;
                EXPECT_GT(x, minx - reach);
                EXPECT_LT(x, maxx + reach);
                EXPECT_GT(y, miny - reach);
                EXPECT_LT(y, maxy + reach);
            }
        }
        EXPECT_GT(support, 20u);
        EXPECT_NEAR(lowest, 0.2, 1e-3);
        EXPECT_LT(highest, 10. - 0.1);
        EXPECT_GT(highest, 10. - 0.5);

        if (std::string(style) != "tree_strong")
            continue;
        cpu_set_t all, one;
        ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &one);
                break;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        const GCodeRead single = slice({ "tee.stl" }, args);
        sched_setaffinity(0, sizeof(all), &all);
        ASSERT_EQ(single.extrusions.size(), g.extrusions.size());
        for (size_t i = 0; i < g.extrusions.size(); ++i) {
            const Extrusion &a = g.extrusions[i], &b = single.extrusions[i];
            ASSERT_TRUE(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.z == b.z && a.e == b.e && a.role == b.role)
                << "move " << i;
        }
    }
}

// A project of one part made of `boxes`, the facets whose outward normal
// passes `select` painted with the support paint `state`.
void write_support_painted_project(const std::string &path, const std::vector<std::pair<Kerfa::Vec3f, Kerfa::Vec3f>> &boxes,
                                   Kerfa::EnforcerBlockerType state, const std::function<bool(const Kerfa::Vec3f &)> &select)
{
    Kerfa::indexed_triangle_set its;
    for (const auto &[lo, hi] : boxes) {
        Kerfa::indexed_triangle_set b = Kerfa::its_make_cube(hi.x() - lo.x(), hi.y() - lo.y(), hi.z() - lo.z());
        for (Kerfa::Vec3f &v : b.vertices)
            v += lo;
        Kerfa::its_merge(its, b);
    }
    Kerfa::Model model;
    Kerfa::ModelObject *object = model.add_object();
    object->name = "support painted";
    Kerfa::ModelVolume *volume = object->add_volume(Kerfa::TriangleMesh(std::move(its)));
    object->add_instance();
    Kerfa::TriangleSelector selector(volume->mesh());
    const Kerfa::indexed_triangle_set &mesh = volume->mesh().its;
    for (size_t i = 0; i < mesh.indices.size(); ++i) {
        const Kerfa::Vec3f a = mesh.vertices[size_t(mesh.indices[i][0])], b = mesh.vertices[size_t(mesh.indices[i][1])],
                           c = mesh.vertices[size_t(mesh.indices[i][2])];
        if (select((b - a).cross(c - a).normalized()))
            selector.set_facet(int(i), state);
    }
    volume->support_facets.set(selector);
    Kerfa::StoreParams params;
    params.path = path.c_str();
    params.model = &model;
    params.strategy = Kerfa::SaveStrategy::Zip64 | Kerfa::SaveStrategy::ProductionExt | Kerfa::SaveStrategy::SplitModel;
    ASSERT_TRUE(Kerfa::store_vds_3mf(params));
}

// Support paint on tree supports: the tee's slab painted underneath as a
// blocker gets no support at all (and the object still prints), and the +x
// side of a cube that needs no support, painted as an enforcer, gets support
// beside that side only.
TEST_F(KerfaSlice, PaintedSupportBlockersAndEnforcersOnTreeSupports)
{
    auto is_support = [](const Extrusion &ex) {
        return ex.role == "Support" || ex.role == "Support interface" || ex.role == "Support transition";
    };
    std::vector<std::string> args = kLayers;
    args.insert(args.end(), { "--enable_support=1", "--support_type", "tree(auto)", "--support_style", "tree_slim" });
    const std::vector<std::pair<Kerfa::Vec3f, Kerfa::Vec3f>> tee = { { { 0, 0, 0 }, { 5, 5, 10 } }, { { 0, 0, 10 }, { 20, 5, 12 } } };
    struct Case { const char *name; bool tee, painted; Kerfa::EnforcerBlockerType state; };
    const Case cases[] = { { "tee", true, false, Kerfa::EnforcerBlockerType::BLOCKER },
                           { "blocked tee", true, true, Kerfa::EnforcerBlockerType::BLOCKER },
                           { "enforced side", false, true, Kerfa::EnforcerBlockerType::ENFORCER } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir() / "support_paint.3mf").string();
        if (c.tee)
            write_support_painted_project(path, tee, c.state, [&c](const Kerfa::Vec3f &n) { return c.painted && n.z() < -0.9f; });
        else
            write_support_painted_project(path, { { { 0, 0, 0 }, { 10, 10, 10 } } }, c.state,
                                          [](const Kerfa::Vec3f &n) { return n.x() > 0.9f; });
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        const GCodeRead g = slice({ path }, args);
        ASSERT_FALSE(g.extrusions.empty());
        double maxx = -1e9;
        for (const Extrusion &ex : g.extrusions)
            if (ex.z > 0.5 && !is_support(ex))
                maxx = std::max({ maxx, ex.x0, ex.x1 });
        size_t support = 0;
        for (const Extrusion &ex : g.extrusions) {
            if (!is_support(ex))
                continue;
            ++support;
            if (!c.tee) {
                // On the first layer the trees' brim may reach under the cube.
                const double reach = ex.z < 0.3 ? 5. : 0.5;
                for (double x : { ex.x0, ex.x1 })
                    EXPECT_GT(x, maxx - reach) << "support off the painted side at z " << ex.z;
            }
        }
        if (c.tee && c.painted) {
            EXPECT_EQ(support, 0u);
        } else {
            EXPECT_GT(support, 10u);
        }
    }
}

// A raft of three layers without supports: raft material on the three lowest
// heights only, under the whole footprint, and the object above it.
TEST_F(KerfaSlice, RaftLayersLieUnderTheObject)
{
    std::vector<std::string> args = kLayers;
    args.insert(args.end(), { "--raft_layers", "3", "--enable_support=0" });
    const GCodeRead g = slice({ "cube.stl" }, args);
    ASSERT_FALSE(g.extrusions.empty());
    std::vector<double> raft_zs;
    double object_bottom = 1e9;
    double minx = 1e9, maxx = -1e9;
    for (const Extrusion &ex : g.extrusions) {
        if (ex.role == "Support" || ex.role == "Support interface") {
            if (raft_zs.empty() || std::abs(raft_zs.back() - ex.z) > 1e-3)
                raft_zs.push_back(ex.z);
            minx = std::min({ minx, ex.x0, ex.x1 }), maxx = std::max({ maxx, ex.x0, ex.x1 });
        } else if (ex.role != "Skirt")
            object_bottom = std::min(object_bottom, ex.z);
    }
    ASSERT_EQ(raft_zs.size(), 3u);
    for (size_t i = 1; i < raft_zs.size(); ++i)
        EXPECT_GT(raft_zs[i], raft_zs[i - 1]);
    EXPECT_GT(object_bottom, raft_zs.back());
    EXPECT_GT(maxx - minx, 10.) << "the raft reaches beyond the cube";
}

} // namespace

// With reduce_crossing_wall on, travels inside a C-shaped part go round the
// notch instead of across it: no travel crosses an outer wall of its layer.
TEST_F(KerfaSlice, TravelsGoRoundTheWallsWhenAskedTo)
{
    // A C open to +x: a spine and two arms, 2 mm tall.
    write_boxes_stl(dir() / "c.stl", { { { 0, 0, 0 }, { 5, 30, 2 } },
                                       { { 5, 0, 0 }, { 30, 8, 2 } },
                                       { { 5, 22, 0 }, { 30, 30, 2 } } });
    auto crossings = [](const GCodeRead &g) {
        auto orient = [](double ax, double ay, double bx, double by, double cx, double cy) {
            const double v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
            return v > 1e-9 ? 1 : (v < -1e-9 ? -1 : 0);
        };
        size_t n = 0;
        for (const Extrusion &t : g.travels)
            for (const Extrusion &w : g.extrusions) {
                if (w.role != "Outer wall" || std::abs(w.z - t.z) > 1e-4)
                    continue;
                if (orient(t.x0, t.y0, t.x1, t.y1, w.x0, w.y0) * orient(t.x0, t.y0, t.x1, t.y1, w.x1, w.y1) < 0 &&
                    orient(w.x0, w.y0, w.x1, w.y1, t.x0, t.y0) * orient(w.x0, w.y0, w.x1, w.y1, t.x1, t.y1) < 0)
                    ++n;
            }
        return n;
    };
    std::vector<std::string> common = kLayers;
    common.insert(common.end(), { "--skirt_loops", "0", "--max_travel_detour_distance", "0" });

    std::vector<std::string> off = common;
    off.push_back("--reduce_crossing_wall=0");
    const GCodeRead straight = slice({ "c.stl" }, off);
    ASSERT_FALSE(straight.travels.empty());
    EXPECT_GT(crossings(straight), 0u) << "the part is not shaped to need routing";

    fs::remove_all(out_dir());
    fs::create_directory(out_dir());
    std::vector<std::string> on = common;
    on.push_back("--reduce_crossing_wall=1");
    const GCodeRead routed = slice({ "c.stl" }, on);
    ASSERT_FALSE(routed.travels.empty());
    EXPECT_EQ(crossings(routed), 0u);
    // The same part is printed either way.
    EXPECT_EQ(routed.layer_zs(), straight.layer_zs());
    EXPECT_NEAR(routed.total_e, straight.total_e, 1e-3 * straight.total_e);
}

// A cube whose +X side is painted with filament 2, sliced for two filaments
// with painted colours cut to a 3 mm band: on the middle layers filament 2
// prints only along that side, filament 1 everything else.
// A 20 x 20 x 6 mm cube whose +x side is painted with the second filament,
// stored as a project archive (what the command reads painting from).
void write_painted_cube(const std::string &path)
{
    Kerfa::Model model;
    Kerfa::ModelObject *object = model.add_object();
    object->name = "painted cube";
    Kerfa::ModelVolume *volume = object->add_volume(Kerfa::TriangleMesh(Kerfa::its_make_cube(20, 20, 6)));
    object->add_instance();
    Kerfa::TriangleSelector selector(volume->mesh());
    const Kerfa::indexed_triangle_set &its = volume->mesh().its;
    for (size_t i = 0; i < its.indices.size(); ++i) {
        const Kerfa::Vec3f a = its.vertices[size_t(its.indices[i][0])], b = its.vertices[size_t(its.indices[i][1])],
                           c = its.vertices[size_t(its.indices[i][2])];
        if ((b - a).cross(c - a).normalized().x() > 0.9f)
            selector.set_facet(int(i), Kerfa::EnforcerBlockerType(2));
    }
    volume->color_facets.set(selector);
    Kerfa::StoreParams params;
    params.path = path.c_str();
    params.model = &model;
    params.strategy = Kerfa::SaveStrategy::Zip64 | Kerfa::SaveStrategy::ProductionExt | Kerfa::SaveStrategy::SplitModel;
    ASSERT_TRUE(Kerfa::store_vds_3mf(params));
}

// Two filaments, painted regions up to 3 mm wide, no purge tower.
std::vector<std::string> two_filament_settings()
{
    std::vector<std::string> settings = kLayers;
    for (const char *s : { "--nozzle_diameter", "0.4,0.4", "--filament_diameter", "1.75,1.75", "--filament_colour",
                           "#FF0000;#00FF00", "--min_layer_height", "0.07,0.07", "--max_layer_height", "0.3,0.3",
                           "--mmu_segmented_region_max_width", "3", "--enable_prime_tower=0" })
        settings.push_back(s);
    return settings;
}

TEST_F(KerfaSlice, PaintedSideIsPrintedWithItsFilament)
{
    const std::string path = (dir() / "painted.3mf").string();
    write_painted_cube(path);
    const std::vector<std::string> settings = two_filament_settings();
    const GCodeRead g = slice({ path }, settings);
    double min_x = 1e9, max_x = -1e9;
    for (const Extrusion &ex : g.extrusions)
        if (ex.z > 0.5 && ex.role != "Skirt") {
            min_x = std::min({ min_x, ex.x0, ex.x1 });
            max_x = std::max({ max_x, ex.x0, ex.x1 });
        }
    ASSERT_LT(min_x, max_x);
    size_t second = 0, first = 0;
    for (const Extrusion &ex : g.extrusions) {
        if (ex.z < 1.9 || ex.z > 4.1 || ex.role == "Skirt")
            continue;
        if (ex.tool == 1) {
            ++second;
            EXPECT_GT(std::min(ex.x0, ex.x1), max_x - 3.2) << "z " << ex.z;
        } else {
            ++first;
            EXPECT_EQ(ex.tool, 0);
        }
    }
    EXPECT_GT(second, 0u);
    EXPECT_GT(first, 0u);
}

// Concentric top and bottom surfaces are variable-width loops: inside the
// walls, of plausible widths, on the first and the last layer.
TEST_F(KerfaSlice, ConcentricSolidSurfacesAreVariableWidthLoops)
{
    std::vector<std::string> args = kLayers;
    args.insert(args.end(), { "--top_surface_pattern", "concentric", "--bottom_surface_pattern", "concentric" });
    const GCodeRead g = slice({ "cube.stl" }, args);
    double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
    for (const Extrusion &ex : g.extrusions)
        if (ex.role == "Outer wall") {
            minx = std::min({ minx, ex.x0, ex.x1 }), maxx = std::max({ maxx, ex.x0, ex.x1 });
            miny = std::min({ miny, ex.y0, ex.y1 }), maxy = std::max({ maxy, ex.y0, ex.y1 });
        }
    ASSERT_LT(minx, maxx);
    std::map<std::string, size_t> moves;
    for (const Extrusion &ex : g.extrusions) {
        if (ex.role != "Top surface" && ex.role != "Bottom surface")
            continue;
        ++moves[ex.role];
        EXPECT_EQ(ex.role == "Top surface", ex.z > 9.)
            << ex.role << " at z " << ex.z;
        for (auto [x, y] : { std::pair(ex.x0, ex.y0), std::pair(ex.x1, ex.y1) }) {
            EXPECT_GE(x, minx - 1e-3);
            EXPECT_LE(x, maxx + 1e-3);
            EXPECT_GE(y, miny - 1e-3);
            EXPECT_LE(y, maxy + 1e-3);
        }
        if (std::hypot(ex.x1 - ex.x0, ex.y1 - ex.y0) > 0.5) {
            EXPECT_GT(line_width(ex), 0.25);
            EXPECT_LT(line_width(ex), 1.1);
        }
    }
    EXPECT_GT(moves["Top surface"], 8u);
    EXPECT_GT(moves["Bottom surface"], 8u);
}

// An SVG drawing is sliced as a solid 10 mm high: a filled 20 x 8 mm
// rectangle gives walls of that size on every layer up to 10 mm.
TEST_F(KerfaSlice, SvgDrawingSlicesAsASolid)
{
    write_file(dir() / "plate.svg",
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\">"
               "<rect x=\"10\" y=\"10\" width=\"20\" height=\"8\" fill=\"#336699\"/></svg>");
    const GCodeRead g = slice({ (dir() / "plate.svg").string() }, kLayers);
    ASSERT_FALSE(g.layer_zs().empty());
    EXPECT_NEAR(g.layer_zs().back(), 10., 0.21);
    double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
    for (const Extrusion &ex : g.extrusions)
        if (ex.role == "Outer wall" && ex.z > 5. && ex.z < 5.3) {
            minx = std::min({ minx, ex.x0, ex.x1 }), maxx = std::max({ maxx, ex.x0, ex.x1 });
            miny = std::min({ miny, ex.y0, ex.y1 }), maxy = std::max({ maxy, ex.y0, ex.y1 });
        }
    EXPECT_NEAR(maxx - minx, 20. - 0.45, 0.3);
    EXPECT_NEAR(maxy - miny, 8. - 0.45, 0.3);
}

// Interlocking beams: where the two filaments meet, beams of the second reach
// into the first one's side beyond the painted band.
TEST_F(KerfaSlice, InterlockingBeamsReachAcrossThePaintedBoundary)
{
    const std::string path = (dir() / "painted.3mf").string();
    write_painted_cube(path);
    // How far from the right side the second filament reaches, and how many
    // moves each filament makes in the middle layers.
    auto reach = [&](bool interlocking) {
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        std::vector<std::string> settings = two_filament_settings();
        settings.push_back(interlocking ? "--interlocking_beam=1" : "--interlocking_beam=0");
        const GCodeRead g = slice({ path }, settings);
        double max_x = -1e9;
        for (const Extrusion &ex : g.extrusions)
            if (ex.z > 0.5 && ex.role != "Skirt")
                max_x = std::max({ max_x, ex.x0, ex.x1 });
        double second_min = 1e9;
        size_t moves[2] = { 0, 0 };
        for (const Extrusion &ex : g.extrusions) {
            if (ex.z < 1.9 || ex.z > 4.1 || ex.role == "Skirt" || ex.tool > 1)
                continue;
            ++moves[ex.tool];
            if (ex.tool == 1)
                second_min = std::min({ second_min, ex.x0, ex.x1 });
        }
        EXPECT_GT(moves[0], 0u);
        EXPECT_GT(moves[1], 0u);
        return max_x - second_min;
    };
    const double plain = reach(false);
    EXPECT_GT(reach(true), plain + 0.5) << "the second filament reaches further in";
}

// Two objects on extruders 1 and 2 with the prime tower: tool changes purge
// on a tower at its configured place, on every layer up to the last change,
// and the result does not depend on the number of threads.
TEST_F(KerfaSlice, PrimeTowerTakesThePurgeOfEveryToolChange)
{
    Kerfa::Model model;
    for (int i = 0; i < 2; ++i) {
        Kerfa::ModelObject *object = model.add_object();
        object->name = i == 0 ? "left" : "right";
        object->add_volume(Kerfa::TriangleMesh(Kerfa::its_make_cube(10, 10, i == 0 ? 3 : 2)));
        object->config.set("extruder", i + 1);
        object->add_instance()->set_offset(Kerfa::Vec3d(40. + 25. * i, 40., 0.));
    }
    const std::string path = (dir() / "two.3mf").string();
    Kerfa::StoreParams params;
    params.path = path.c_str();
    params.model = &model;
    params.strategy = Kerfa::SaveStrategy::Zip64 | Kerfa::SaveStrategy::ProductionExt | Kerfa::SaveStrategy::SplitModel;
    ASSERT_TRUE(Kerfa::store_vds_3mf(params));

    const double tower_x = 120., tower_y = 110., tower_w = 30., brim = 2.;
    std::vector<std::string> settings = kLayers;
    for (const char *s : { "--nozzle_diameter", "0.4,0.4", "--filament_diameter", "1.75,1.75", "--filament_colour",
                           "#FF0000;#00FF00", "--min_layer_height", "0.07,0.07", "--max_layer_height", "0.3,0.3",
                           "--enable_prime_tower=1", "--wipe_tower_x", "120", "--wipe_tower_y", "110",
                           "--prime_tower_width", "30", "--prime_tower_brim_width", "2", "--wipe_tower_rotation_angle",
                           "0" })
        settings.push_back(s);
    const GCodeRead g = slice({ path }, settings);
    ASSERT_FALSE(g.extrusions.empty());

    std::set<int> tools;
    std::map<long, size_t> tower_moves_per_layer;
    double max_tower_y = -1e9;
    for (const Extrusion &ex : g.extrusions) {
        tools.insert(ex.tool);
        if (ex.role != "Prime tower")
            continue;
        ++tower_moves_per_layer[std::lround(ex.z * 100)];
        for (const auto &[x, y] : { std::pair(ex.x0, ex.y0), std::pair(ex.x1, ex.y1) }) {
            EXPECT_GE(x, tower_x - brim - 0.5) << "z " << ex.z;
            EXPECT_LE(x, tower_x + tower_w + brim + 0.5) << "z " << ex.z;
            EXPECT_GE(y, tower_y - brim - 0.5) << "z " << ex.z;
            max_tower_y = std::max(max_tower_y, y);
        }
    }
    EXPECT_EQ(tools, (std::set<int>{ 0, 1 }));
    // Deep enough for the purges, not a runaway.
    EXPECT_GT(max_tower_y, tower_y + 1.);
    EXPECT_LT(max_tower_y, tower_y + 60.);

    // Tool changes happen on the layers where both objects print; each of
    // those layers, and every layer below the last change, has the tower.
    double last_change_z = 0.;
    for (size_t i = 1; i < g.extrusions.size(); ++i)
        if (g.extrusions[i].tool != g.extrusions[i - 1].tool)
            last_change_z = std::max(last_change_z, g.extrusions[i].z);
    EXPECT_GT(last_change_z, 1.5);
    for (const double z : g.layer_zs())
        if (z <= last_change_z + 1e-3)
            EXPECT_GT(tower_moves_per_layer[std::lround(z * 100)], 0u) << "no tower at z " << z;

    // One core gives the same moves.
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    fs::remove_all(out_dir());
    fs::create_directory(out_dir());
    const GCodeRead single = slice({ path }, settings);
    sched_setaffinity(0, sizeof(all), &all);
    ASSERT_EQ(single.extrusions.size(), g.extrusions.size());
    for (size_t i = 0; i < g.extrusions.size(); ++i) {
        const Extrusion &a = g.extrusions[i], &b = single.extrusions[i];
        ASSERT_TRUE(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.z == b.z && a.e == b.e &&
                    a.role == b.role && a.tool == b.tool)
            << "move " << i;
    }
}

// Four objects on four extruders with priming of every extruder: each one is
// selected, loaded and purged in a box of its own at the front of the bed,
// on the first layer, inside the bed and clear of what the first layer
// prints; then the print goes on with the extruder primed last, and every
// tool change later happens at the tower.
TEST_F(KerfaSlice, PrimeTowerPrimesEveryExtruderAtTheFrontOfTheBed)
{
    Kerfa::Model model;
    for (int i = 0; i < 4; ++i) {
        Kerfa::ModelObject *object = model.add_object();
        object->name = "box" + std::to_string(i);
        object->add_volume(Kerfa::TriangleMesh(Kerfa::its_make_cube(8, 8, 1)));
        object->config.set("extruder", i + 1);
        object->add_instance()->set_offset(Kerfa::Vec3d(60. + 14. * i, 90., 0.));
    }
    const std::string path = (dir() / "four.3mf").string();
    Kerfa::StoreParams params;
    params.path = path.c_str();
    params.model = &model;
    params.strategy = Kerfa::SaveStrategy::Zip64 | Kerfa::SaveStrategy::ProductionExt | Kerfa::SaveStrategy::SplitModel;
    ASSERT_TRUE(Kerfa::store_vds_3mf(params));

    // The common settings' single filament diameter would add a fifth filament.
    std::vector<std::string> settings = kLayers;
    const auto single = std::find(settings.begin(), settings.end(), "--filament_diameter");
    ASSERT_NE(single, settings.end());
    settings.erase(single, single + 2);
    for (const char *s : { "--nozzle_diameter", "0.4,0.4,0.4,0.4", "--filament_diameter", "1.75,1.75,1.75,1.75",
                           "--filament_colour", "#FF0000;#00FF00;#0000FF;#FFFF00", "--min_layer_height",
                           "0.07,0.07,0.07,0.07", "--max_layer_height", "0.3,0.3,0.3,0.3", "--enable_prime_tower=1",
                           "--single_extruder_multi_material_priming=1", "--wipe_tower_x", "150", "--wipe_tower_y",
                           "150", "--prime_tower_width", "30", "--wipe_tower_rotation_angle", "0" })
        settings.push_back(s);
    const GCodeRead g = slice({ path }, settings);
    ASSERT_FALSE(g.extrusions.empty());

    double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
    for (const Extrusion &ex : g.extrusions)
        if (!ex.priming && ex.z < 0.25)
            for (const auto &[x, y] : { std::pair(ex.x0, ex.y0), std::pair(ex.x1, ex.y1) })
                minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
    ASSERT_LT(minx, maxx);

    std::map<int, double> primed; // filament per tool, mm
    size_t first_non_priming = g.extrusions.size();
    for (size_t i = 0; i < g.extrusions.size(); ++i) {
        const Extrusion &ex = g.extrusions[i];
        if (!ex.priming) {
            first_non_priming = std::min(first_non_priming, i);
            continue;
        }
        EXPECT_LT(i, first_non_priming) << "priming after the print began";
        EXPECT_NEAR(ex.z, 0.2, 1e-3);
        primed[ex.tool] += ex.e;
        for (const auto &[x, y] : { std::pair(ex.x0, ex.y0), std::pair(ex.x1, ex.y1) }) {
            EXPECT_TRUE(x >= 0. && x <= 200. && y >= 0. && y <= 200.) << x << ", " << y;
            EXPECT_FALSE(x >= minx && x <= maxx && y >= miny && y <= maxy) << "priming in the print at " << x << ", " << y;
            EXPECT_LT(y, miny) << "priming goes in front of the print";
        }
    }
    ASSERT_EQ(primed.size(), 4u);
    for (const auto &[tool, e] : primed)
        EXPECT_GT(volume(e), 15.) << "tool " << tool << " primes at least its 20 mm3, less what the loading ramps take";
    ASSERT_LT(first_non_priming, g.extrusions.size());
    EXPECT_EQ(g.extrusions[first_non_priming].tool, g.extrusions[first_non_priming - 1].tool);
    // Later tool changes print on the tower.
    for (size_t i = first_non_priming + 1; i < g.extrusions.size(); ++i)
        if (g.extrusions[i].tool != g.extrusions[i - 1].tool)
            EXPECT_EQ(g.extrusions[i].role, "Prime tower") << "a tool change off the tower at z " << g.extrusions[i].z;
}

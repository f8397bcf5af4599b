// End-to-end slicing through the kerfa command: the default process, layers,
// walls, filament use, several objects, output names and an SVG drawing.
#include "kerfa/SliceGCode.hpp"

namespace {

using namespace KerfaTest;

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

} // namespace

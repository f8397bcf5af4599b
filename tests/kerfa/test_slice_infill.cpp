// End-to-end slicing through the kerfa command: infill patterns, slowing down
// over curled extrusions, ironing and concentric solid surfaces.
#include "kerfa/SliceGCode.hpp"

namespace {

using namespace KerfaTest;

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

} // namespace

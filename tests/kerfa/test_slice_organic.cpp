// Organic tree supports end to end through the kerfa command: a slab on a
// pillar gets support extrusions under the overhang only, a plain cube none,
// and a raft without overhangs still prints its raft. The G-code is read back
// by a small parser of this file.

#include "KerfaCommand.hpp"
#include "support/GCodeWord.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

using namespace KerfaTest;

struct Stroke
{
    double x0, y0, x1, y1, z;
    std::string role;
};

using KerfaTest::word;

// Extruding moves with the feature type last announced by ";TYPE:".
std::vector<Stroke> strokes(const std::string &text)
{
    std::vector<Stroke> out;
    bool absolute_e = true;
    double x = 0, y = 0, z = 0, e = 0;
    std::string role;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (const size_t semi = line.find(';'); semi != std::string::npos) {
            if (line.compare(semi + 1, 5, "TYPE:") == 0)
                role = line.substr(semi + 6);
            line.erase(semi);
        }
        const std::string cmd = line.substr(0, line.find(' '));
        double v;
        if (cmd == "M82")
            absolute_e = true;
        else if (cmd == "M83")
            absolute_e = false;
        else if (cmd == "G92" && word(line, 'E', v))
            e = v;
        else if (cmd == "G0" || cmd == "G1") {
            double nx = x, ny = y, de = 0;
            if (word(line, 'X', v))
                nx = v;
            if (word(line, 'Y', v))
                ny = v;
            if (word(line, 'Z', v))
                z = v;
            if (word(line, 'E', v)) {
                de = absolute_e ? v - e : v;
                e = absolute_e ? v : e + v;
            }
            if (de > 0 && (nx != x || ny != y))
                out.push_back({ x, y, nx, ny, z, role });
            x = nx, y = ny;
        }
    }
    return out;
}

bool is_support(const Stroke &s) { return s.role.rfind("Support", 0) == 0; }

class KerfaOrganic : public KerfaCommand
{
protected:
    // The strokes of the one G-code file written, or the error output when
    // the command fails.
    std::vector<Stroke> slice(const std::vector<std::string> &models, const std::vector<std::string> &extra,
                              RunResult *result = nullptr)
    {
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        std::vector<std::string> args{ "--slice", "0", "--outputdir", "out" };
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), models.begin(), models.end());
        const RunResult r = run(args);
        if (result != nullptr)
            *result = r;
        if (r.status != 0)
            return {};
        const std::vector<std::string> files = out_files();
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? std::vector<Stroke>() : strokes(read_file(out_dir() / files.front()));
    }
};

const std::vector<std::string> kOrganic{ "--layer_height", "0.2", "--initial_layer_print_height", "0.2",
                                         "--enable_support=1", "--support_type", "tree(auto)",
                                         "--support_style", "organic", "--layer_change_gcode", "G92 E0" };

} // namespace

TEST_F(KerfaOrganic, SupportsStandUnderTheOverhangOnly)
{
    // A 5 mm pillar carrying a slab that reaches 15 mm out at 10 mm.
    write_boxes_stl(dir() / "tee.stl", { { { 0, 0, 0 }, { 5, 5, 10 } }, { { 0, 0, 10 }, { 20, 5, 12 } } });
    RunResult r;
    const std::vector<Stroke> g = slice({ "tee.stl" }, kOrganic, &r);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(g.empty());
    double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
    for (const Stroke &s : g)
        if (s.z > 11.5 && !is_support(s)) {
            minx = std::min({ minx, s.x0, s.x1 }), maxx = std::max({ maxx, s.x0, s.x1 });
            miny = std::min({ miny, s.y0, s.y1 }), maxy = std::max({ maxy, s.y0, s.y1 });
        }
    ASSERT_NEAR(maxx - minx, 20., 0.5);
    size_t support = 0;
    double lowest = 1e9, highest = 0;
    for (const Stroke &s : g) {
        if (!is_support(s))
            continue;
        ++support;
        lowest = std::min(lowest, s.z);
        highest = std::max(highest, s.z);
        for (const auto &[x, y] : { std::pair(s.x0, s.y0), std::pair(s.x1, s.y1) }) {
            // Not in the pillar, and under the slab within a branch's reach.
            EXPECT_FALSE(x > minx + 0.1 && x < minx + 4.9 && y > miny + 0.1 && y < maxy - 0.1)
                << "support in the pillar at z " << s.z;
            EXPECT_LT(x, maxx + 4.);
            EXPECT_GT(y, miny - 4.);
            EXPECT_LT(y, maxy + 4.);
        }
    }
    EXPECT_GT(support, 0u);
    EXPECT_NEAR(lowest, 0.2, 1e-3) << "branches reach the bed";
    EXPECT_LT(highest, 10. - 0.1);

    const std::vector<Stroke> cube = slice({ "cube.stl" }, kOrganic);
    ASSERT_FALSE(cube.empty());
    EXPECT_EQ(std::count_if(cube.begin(), cube.end(), is_support), 0) << "a cube needs no support";
}

TEST_F(KerfaOrganic, RaftWithoutOverhangPrintsItsRaft)
{
    std::vector<std::string> args = kOrganic;
    args.insert(args.end(), { "--raft_layers", "2" });
    RunResult r;
    const std::vector<Stroke> g = slice({ "cube.stl" }, args, &r);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(g.empty());
    std::vector<double> zs;
    for (const Stroke &s : g)
        if (is_support(s) || s.role.find("Raft") != std::string::npos)
            if (zs.empty() || zs.back() != s.z)
                zs.push_back(s.z);
    EXPECT_GE(zs.size(), 2u) << "two raft layers";
}

// The kerfa command's end-to-end slicing tests: a fixture that slices
// generated models and reads the G-code back with a small parser of its
// own, which knows nothing of the generator beyond the G-code dialect.
#pragma once

#include "kerfa/KerfaCommand.hpp"
#include "support/GCodeWord.hpp"

#include <algorithm>
#include <sched.h>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace KerfaTest {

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

inline GCodeRead parse_gcode(const std::string &text)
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

inline bool has_comment(const GCodeRead &g, const std::string &part)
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

    // The same slice in a fresh output folder with this process, and so the
    // command it starts, held to one core.
    GCodeRead slice_on_one_core(const std::vector<std::string> &models, const std::vector<std::string> &extra)
    {
        cpu_set_t all, one;
        if (sched_getaffinity(0, sizeof(all), &all) != 0) {
            ADD_FAILURE() << "cannot read the CPU mask";
            return {};
        }
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &one);
                break;
            }
        if (sched_setaffinity(0, sizeof(one), &one) != 0) {
            ADD_FAILURE() << "cannot hold the process to one core";
            return {};
        }
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        GCodeRead g = slice(models, extra);
        sched_setaffinity(0, sizeof(all), &all);
        return g;
    }

    // Filament volume in mm³ for the default 1.75 mm filament.
    static double volume(double e) { return e * M_PI * 1.75 * 1.75 / 4.; }
};

// Whether two slices made the same extrusion moves, naming the first that differs.
inline ::testing::AssertionResult same_moves(const GCodeRead &a, const GCodeRead &b)
{
    if (a.extrusions.size() != b.extrusions.size())
        return ::testing::AssertionFailure() << a.extrusions.size() << " moves against " << b.extrusions.size();
    for (size_t i = 0; i < a.extrusions.size(); ++i) {
        const Extrusion &x = a.extrusions[i], &y = b.extrusions[i];
        if (!(x.x0 == y.x0 && x.y0 == y.y0 && x.x1 == y.x1 && x.y1 == y.y1 && x.z == y.z && x.e == y.e &&
              x.role == y.role && x.tool == y.tool))
            return ::testing::AssertionFailure() << "move " << i;
    }
    return ::testing::AssertionSuccess();
}

// Common settings: a 0.2 mm stack and a skirt at a known distance; classic
// walls, no narrow-solid split and plain wall speeds (no overhang slow-down)
// keep the checks simple; the default printer extrudes relatively, so
// it resets E at each layer. Switches take their value after "=".
inline const std::vector<std::string> kLayers{ "--layer_height",      "0.2",  "--initial_layer_print_height", "0.2",
                                               "--skirt_loops",       "1",    "--skirt_distance",             "3",
                                               "--filament_diameter", "1.75", "--wall_generator",             "classic",
                                               "--enable_overhang_speed=0",   "--detect_narrow_internal_solid_infill=0",
                                               "--layer_change_gcode", "G92 E0" };

// Width of an extruding move on a 0.2 mm layer, from the filament it takes:
// its cross-section is a rectangle with rounded ends.
inline double line_width(const Extrusion &ex)
{
    const double length = std::hypot(ex.x1 - ex.x0, ex.y1 - ex.y0);
    const double section = ex.e * M_PI * 1.75 * 1.75 / 4. / length;
    return section / 0.2 + 0.2 * (1. - M_PI / 4.);
}

} // namespace KerfaTest

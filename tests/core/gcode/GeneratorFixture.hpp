#pragma once
// A G-code generator set up with plain options (relative E, normal z-hop, no
// accelerations, no overhang slow-down) for driving paths, loops, travel and
// skirts by hand, and a small machine model that replays the produced text.

#include "GCodeLines.hpp"

#include "core/gcode/GCode.hpp"
#include "core/print/Layer.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace KerfaTest {

inline Kerfa::Point pt(double x_mm, double y_mm)
{
    return Kerfa::Point(Kerfa::coord_t(std::llround(x_mm / Kerfa::SCALING_FACTOR)), Kerfa::coord_t(std::llround(y_mm / Kerfa::SCALING_FACTOR)));
}

// A path of that role through points given in mm.
inline Kerfa::ExtrusionPath mm_path(Kerfa::ExtrusionRole role, std::initializer_list<std::pair<double, double>> points,
                                    double mm3_per_mm = 0.05, float width = 0.45f, float height = 0.2f)
{
    Kerfa::ExtrusionPath path(role, mm3_per_mm, width, height);
    for (const auto &[x, y] : points)
        path.polyline.points.push_back(pt(x, y));
    return path;
}

// A closed square loop (counter-clockwise from its lower left corner).
inline Kerfa::ExtrusionLoop square_loop(Kerfa::ExtrusionRole role, double x, double y, double side,
                                        double mm3_per_mm = 0.05, Kerfa::ExtrusionLoopRole loop_role = Kerfa::elrDefault)
{
    return Kerfa::ExtrusionLoop(mm_path(role, {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}, {x, y}}, mm3_per_mm),
                                loop_role);
}

struct Generator
{
    Kerfa::PrintConfig print_config;
    Kerfa::GCode gcode;
    std::unique_ptr<Kerfa::Layer> layer;

    explicit Generator(std::vector<unsigned int> extruders = {0})
    {
        auto &c = print_config;
        const size_t n = extruders.size();
        c.nozzle_diameter.values = std::vector<double>(n, 0.4);
        c.filament_diameter.values = std::vector<double>(n, 1.75);
        c.use_relative_e_distances.value = true;
        c.retraction_length.values = std::vector<double>(n, 0.8);
        c.retraction_minimum_travel.values = std::vector<double>(n, 1.);
        c.retract_restart_extra.values = std::vector<double>(n, 0.);
        c.z_hop.values = std::vector<double>(n, 0.4);
        c.z_hop_types.values = std::vector<int>(n, Kerfa::zhtNormal);
        c.retract_lift_above.values = std::vector<double>(n, 0.);
        c.retract_lift_below.values = std::vector<double>(n, 0.);
        c.wipe.values = std::vector<unsigned char>(n, false);
        c.travel_speed.value = 200;
        gcode.apply_print_config(c);
        auto &g = gcode.config();
        g.default_acceleration.value = 0;
        g.default_jerk.value = 0;
        g.enable_overhang_speed.value = false;
        g.seam_gap.value = 0;
        g.seam_gap.percent = false;
        g.seam_slope_type.value = Kerfa::sstNone;
        g.wipe_before_external_loop.value = false;
        g.wipe_on_loops.value = false;
        g.small_perimeter_threshold.value = 0;
        g.enable_arc_fitting.value = false;
        gcode.set_extruders(extruders);
        gcode.writer().toolchange(extruders.front());
        gcode.m_placeholders.init(gcode.writer());
        gcode.writer().set_position(Kerfa::Vec3d(0, 0, 0.2));
        gcode.writer().set_current_position_known(true);
        gcode.m_nominal_z = 0.2;
        set_layer(1, 0.4, 0.2);
    }

    // The layer being printed (id > 0 is not the first layer).
    void set_layer(size_t id, double print_z, double height)
    {
        layer = std::make_unique<Kerfa::Layer>(id, nullptr, height, print_z, print_z - height / 2);
        gcode.m_layer = layer.get();
        gcode.m_nominal_z = print_z;
        gcode.writer().set_position(Kerfa::Vec3d(gcode.writer().get_position().x(), gcode.writer().get_position().y(), print_z));
    }

    // mm of filament per mm of a path with that flow.
    static double e_per_mm(double mm3_per_mm) { return mm3_per_mm / (M_PI * 0.875 * 0.875); }
};

// Replays G0-G3 moves of a text (absolute XYZ, relative E) and keeps what the
// tests check: extruding moves, retractions, unretractions and Z changes.
struct Machine
{
    double x = 0, y = 0, z = 0;
    double extruded = 0;   // E of moves that change XY
    double extruded_length = 0; // XY length of those moves (mm)
    double retracted = 0;  // E taken back by moves without XY
    double restored = 0;   // E pushed forward by moves without XY
    int retractions = 0;
    int unretractions = 0;
    int wipe_moves = 0; // moves that retract while moving
    double max_z = 0;
    double pending = 0;     // retraction not yet undone
    bool extruded_while_retracted = false;
    double feed = 0;
    std::vector<double> zs;    // Z of every extruding move
    std::vector<double> feeds; // F in force at every extruding move
    std::vector<std::pair<double, double>> extrusion_starts;
    std::vector<std::pair<double, double>> extrusion_ends;

    void run(const std::string &text)
    {
        for (const GLine &line : parse_glines(text)) {
            if (line.command != "G0" && line.command != "G1" && line.command != "G2" && line.command != "G3")
                continue;
            const bool xy = line.has('X') || line.has('Y');
            const double x0 = x, y0 = y;
            if (line.has('F'))
                feed = line['F'];
            if (line.has('X'))
                x = line['X'];
            if (line.has('Y'))
                y = line['Y'];
            if (line.has('Z')) {
                z = line['Z'];
                max_z = std::max(max_z, z);
            }
            if (!line.has('E'))
                continue;
            const double e = line['E'];
            if (xy) {
                if (e > 0) {
                    extruded += e;
                    extruded_length += std::hypot(x - x0, y - y0);
                    zs.push_back(z);
                    feeds.push_back(feed);
                    extrusion_starts.emplace_back(x0, y0);
                    extrusion_ends.emplace_back(x, y);
                    if (pending > 1e-9)
                        extruded_while_retracted = true;
                } else if (e < 0) {
                    retracted -= e;
                    pending -= e;
                    ++wipe_moves;
                }
            } else if (e < 0) {
                retracted -= e;
                pending -= e;
                ++retractions;
            } else if (e > 0) {
                restored += e;
                pending -= e;
                ++unretractions;
            }
        }
    }
};

} // namespace KerfaTest

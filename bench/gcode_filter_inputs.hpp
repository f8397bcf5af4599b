#pragma once
// Generated layer texts the G-code filter benchmarks run over, as the
// generator writes them.

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "core/gcode/GCodeWriter.hpp"

namespace KerfaBench {

inline constexpr size_t FILTER_INPUT_BYTES = 50u << 20;

// Layers of 512 kB of marked extrusion blocks with changing speeds, travels,
// fan changes and pressure-advance markers: a dense multi-loop print.
inline std::vector<std::string> dense_layers(size_t total_bytes = FILTER_INPUT_BYTES)
{
    constexpr size_t LAYER_BYTES = 512u << 10;
    using namespace Kerfa;
    GCodeWriter writer;
    writer.set_full_gcode_comment(false);
    writer.config.use_relative_e_distances.value = true;
    writer.set_extruders({0});
    writer.toolchange(0);
    std::vector<std::string> out;
    size_t total = 0, i = 0;
    int layer = 0;
    while (total < total_bytes) {
        std::string text;
        text += writer.travel_to_z(0.2 * (layer + 1), "move to next layer");
        while (text.size() < LAYER_BYTES) {
            const int role = 1 + int(i % 3);
            text += ";_EXTRUSION_ROLE:" + std::to_string(role) + "\n";
            text += role == 2 ? ";TYPE:Outer wall\n" : ";TYPE:Inner wall\n";
            text += "; PA_CHANGE:T0 MM3MM:0." + std::to_string(1 + i % 5) + " ACCEL:3000 BR:0 RC:1 OV:0\n";
            text += writer.set_speed(1200 + double(i % 7) * 900, {}, ";_EXTRUDE_SET_SPEED");
            if (i % 5 == 0)
                text += writer.set_fan(unsigned(20 + (i * 7) % 80));
            for (int k = 0; k < 40; ++k, ++i) {
                const double a = double(i) * 0.01;
                text += writer.extrude_to_xy(Vec2d(100 + 50 * std::cos(a), 100 + 50 * std::sin(a)), 0.02);
            }
            text += ";_EXTRUDE_END\n";
            text += writer.travel_to_xy(Vec2d(100, 100 + double(i % 13)));
        }
        total += text.size();
        out.push_back(std::move(text));
        ++layer;
    }
    return out;
}

// Spiral-vase layers: a layer change, then one outer wall loop of 360 points
// that starts where the loop below ended. The wall's outline drifts slowly
// from layer to layer, so that smoothing finds the layer below within reach.
inline std::vector<std::string> spiral_layers(size_t total_bytes = FILTER_INPUT_BYTES)
{
    constexpr int POINTS = 360;
    using namespace Kerfa;
    GCodeWriter writer;
    writer.set_full_gcode_comment(false);
    writer.config.use_relative_e_distances.value = true;
    writer.set_extruders({0});
    writer.toolchange(0);
    std::vector<std::string> out;
    size_t total = 0;
    int layer = 0;
    while (total < total_bytes) {
        std::string text;
        text += writer.travel_to_z(0.2 * (layer + 1), "move to next layer");
        text += ";TYPE:Outer wall\n";
        if (layer % 10 == 0)
            text += writer.set_fan(unsigned(40 + layer % 60));
        text += writer.set_speed(1800, {}, ";_EXTRUDE_SET_SPEED");
        const double base = 30. + 5. * std::sin(double(layer) * 0.01);
        for (int k = 1; k <= POINTS; ++k) {
            const double a = 2. * M_PI * double(k) / POINTS;
            const double r = base + 0.3 * std::sin(8. * a + double(layer) * 0.02);
            text += writer.extrude_to_xy(Vec2d(100 + r * std::cos(a), 100 + r * std::sin(a)), 0.025);
        }
        text += ";_EXTRUDE_END\n";
        total += text.size();
        out.push_back(std::move(text));
        ++layer;
    }
    return out;
}

} // namespace KerfaBench

#pragma once
// The adaptive pressure advance stage of the layer pipeline: every
// "; PA_CHANGE:" marker the generator wrote becomes a pressure-advance command
// predicted by the tool's calibration model from the coming feature's flow
// (volume per mm times the speed found after the marker) and acceleration; a
// command is written only when the value or the tool changes. Serial, in
// layer order; one per export.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/config/PrintConfig.hpp"
#include "core/gcode/PchipInterpolator.hpp"

namespace Kerfa {

class GCodeWriter;

class AdaptivePAProcessor
{
public:
    // Builds a model for every listed tool with both adaptive_pressure_advance
    // and enable_pressure_advance on.
    AdaptivePAProcessor(const PrintConfig &config, const GCodeWriter &writer, const std::vector<unsigned int> &tools);
    ~AdaptivePAProcessor();

    std::string process_layer(std::string &&gcode);
    const AdaptivePAInterpolator *getInterpolator(unsigned int tool) const;
    void set_previous_pa(double value) { m_last_predicted_pa = value; }

    // Written by the generator right after the pressure advance of a tool
    // change; carries the value to the filter in stream order and is removed.
    static std::string previous_pa_marker(double value);

private:
    double fixed_pa(unsigned int tool) const;

    const PrintConfig &m_config;
    const GCodeWriter &m_writer;
    std::map<unsigned int, std::unique_ptr<AdaptivePAInterpolator>> m_models;
    double m_last_predicted_pa = 0.;
    double m_max_next_feedrate = 0.;
    double m_next_feedrate = 0.;
    double m_current_feedrate = 0.;
    int m_last_extruder_id = -1;
};

} // namespace Kerfa

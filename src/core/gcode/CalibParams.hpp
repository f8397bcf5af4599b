#pragma once
// The calibration parameters a print carries: which calibration print to make
// and the range of values it tests. Light on purpose: the print holds one.

#include <vector>

namespace Kerfa {

enum class CalibMode : int {
    None = 0,
    PA_Line = 1,    // pressure-advance line test in place of the object layers
    PA_Pattern = 2, // pressure-advance chevrons as per-layer custom G-code
    PA_Tower = 3,
    FlowRate = 4,
    Temp_Tower = 5,
    Vol_speed_Tower = 6,
    VFA_Tower = 7,
    Retraction_tower = 8,
};

struct Calib_Params
{
    double start = 0.;
    double end = 0.;
    double step = 0.;
    bool print_numbers = false;
    std::vector<double> accelerations;
    std::vector<double> speeds;
    CalibMode mode = CalibMode::None;
};

} // namespace Kerfa

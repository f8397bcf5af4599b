// The classic overhang speed: one speed per wall path, interpolated from its
// overhang degree between the configured overhang speeds.

#include "core/gcode/GCode.hpp"

#include <cmath>

namespace Kerfa {

double GCode::get_overhang_degree_corr_speed(float speed, double overhang_degree) const
{
    if (overhang_degree <= 0)
        return speed;
    const double bridge = m_config.bridge_speed.value;
    if (overhang_degree >= 5)
        return bridge;
    auto option_speed = [this, bridge](int degree) -> double {
        switch (degree) {
        case 1: return m_config.get_abs_value("overhang_1_4_speed");
        case 2: return m_config.get_abs_value("overhang_2_4_speed");
        case 3: return m_config.get_abs_value("overhang_3_4_speed");
        case 4: return m_config.get_abs_value("overhang_4_4_speed");
        default: return bridge;
        }
    };
    const int k = int(std::floor(overhang_degree));
    if (double(k) == overhang_degree)
        return option_speed(k);
    double lower = k == 0 ? double(speed) : option_speed(k);
    double upper = option_speed(k + 1);
    if (lower == 0)
        lower = speed;
    if (upper == 0)
        upper = speed;
    return lower + (upper - lower) * (overhang_degree - k);
}

} // namespace Kerfa

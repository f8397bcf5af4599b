#include "core/gcode/Extruder.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"

namespace Kerfa {

namespace {

// Element id of a per-extruder list, element 0 past its end.
template<typename Option> double element(const Option &opt, unsigned int id)
{
    return id < opt.values.size() ? double(opt.values[id]) : double(opt.values.front());
}

double cross_section(double diameter) { return diameter * diameter * 0.25 * std::numbers::pi; }

} // namespace

Extruder::Extruder(unsigned int id, const GCodeConfig *config, ExtruderShare *share)
    : m_config(config), m_id(id), m_share(share)
{
    if (share)
        *share = ExtruderShare{};
    m_e_per_mm3 = filament_flow_ratio() / cross_section(filament_diameter());
}

void Extruder::reset_E()
{
    m_E = 0.;
    if (m_share)
        m_share->E = 0.;
}

bool Extruder::relative() const { return m_config->use_relative_e_distances.value; }

double Extruder::extrude(double dE)
{
    double &E = E_ref();
    E = (relative() ? 0. : E) + dE;
    m_absolute_E += dE;
    if (dE < 0.)
        R_ref() -= dE;
    return dE;
}

double Extruder::retract(double length, double restart_extra)
{
    double &E = E_ref();
    double &R = R_ref();
    if (relative())
        E = 0.;
    m_restart_extra = restart_extra;
    const double to_retract = length - R;
    if (to_retract > 0.) {
        E -= to_retract;
        m_absolute_E -= to_retract;
        R += to_retract;
        return to_retract;
    }
    return 0.;
}

double Extruder::unretract()
{
    double &E = E_ref();
    double &R = R_ref();
    const double dE = R + m_restart_extra;
    E = (relative() ? 0. : E) + dE;
    m_absolute_E += dE;
    R = 0.;
    m_restart_extra = 0.;
    return dE;
}

void Extruder::set_retracted(double retracted, double restart_extra)
{
    if (retracted < -0.0001)
        throw RuntimeError("Custom G-code reports negative z_retracted.");
    if (restart_extra < -0.0001)
        throw RuntimeError("Custom G-code reports negative z_restart_extra.");
    if (retracted > 0.0001) {
        R_ref() = retracted;
        m_restart_extra = restart_extra < 0.0001 ? 0. : restart_extra;
    } else {
        R_ref() = 0.;
        m_restart_extra = 0.;
    }
}

double Extruder::used_filament() const { return m_share ? m_absolute_E : m_absolute_E + m_retracted; }
double Extruder::extruded_volume() const { return used_filament() * cross_section(filament_diameter()); }

double Extruder::filament_flow_ratio() const { return element(m_config->filament_flow_ratio, m_id); }
double Extruder::filament_diameter() const { return element(m_config->filament_diameter, m_id); }
double Extruder::filament_density() const { return element(m_config->filament_density, m_id); }
double Extruder::filament_cost() const { return element(m_config->filament_cost, m_id); }

static double clamp_fraction(double percent)
{
    const double v = percent * 0.01;
    return std::isnan(v) ? 0. : std::clamp(v, 0., 1.);
}

double Extruder::retract_before_wipe() const { return clamp_fraction(element(m_config->retract_before_wipe, m_id)); }
double Extruder::retract_after_wipe() const { return clamp_fraction(element(m_config->retract_after_wipe, m_id)); }
double Extruder::retraction_length() const { return element(m_config->retraction_length, m_id); }
double Extruder::retract_lift() const { return element(m_config->z_hop, m_id); }
int Extruder::retract_speed() const { return int(std::floor(element(m_config->retraction_speed, m_id) + 0.5)); }
bool Extruder::use_firmware_retraction() const { return m_config->use_firmware_retraction.value; }

int Extruder::deretract_speed() const
{
    const int speed = int(std::floor(element(m_config->deretraction_speed, m_id) + 0.5));
    return speed > 0 ? speed : retract_speed();
}

double Extruder::retract_restart_extra() const { return element(m_config->retract_restart_extra, m_id); }
double Extruder::retract_length_toolchange() const { return element(m_config->retract_length_toolchange, m_id); }
double Extruder::retract_restart_extra_toolchange() const { return element(m_config->retract_restart_extra_toolchange, m_id); }
double Extruder::travel_slope() const { return element(m_config->travel_slope, m_id) * std::numbers::pi / 180.; }

} // namespace Kerfa

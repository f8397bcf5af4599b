#include "core/print/Flow.hpp"

#include <cmath>
#include <numbers>

#include <boost/format.hpp>

#include "core/Exception.hpp"
#include "core/config/Config.hpp"
#include "core/utils/I18N.hpp"

namespace Kerfa {

namespace {

constexpr float rr_factor_f = 0.21460183f;               // 1 - pi/4, single precision
constexpr double rr_factor_d = 0.21460183660255172;      // 1 - pi/4

[[noreturn]] void throw_on_missing_variable(const std::string &opt_key, const char *dependent)
{
    throw FlowErrorMissingVariable(
        (boost::format(I18N::translate("Failed to calculate line width of %1%. Can not get value of \"%2%\" ")) % opt_key %
         dependent)
            .str());
}

// Automatic-width group of a width option key.
FlowRole opt_key_to_flow_role(const std::string &opt_key)
{
    if (opt_key == "line_width" || opt_key == "initial_layer_line_width" || opt_key == "outer_wall_line_width" ||
        opt_key == "inner_wall_line_width" || opt_key == "sparse_infill_line_width" ||
        opt_key == "internal_solid_infill_line_width")
        return frInnerWall;
    if (opt_key == "top_surface_line_width")
        return frTopSurface;
    if (opt_key == "support_line_width")
        return frSupport;
    throw RuntimeError("opt_key_to_flow_role: invalid argument");
}

} // namespace

float Flow::auto_extrusion_width(FlowRole role, float nozzle_diameter)
{
    switch (role) {
    case frTopSurface:
    case frSupport:
    case frSupportInterface:
    case frSupportTransition: return nozzle_diameter;
    default: return nozzle_diameter * 1.125f;
    }
}

float Flow::rounded_rectangle_extrusion_spacing(float width, float height)
{
    const float out = std::fma(-height, rr_factor_f, width);
    if (out <= 0.f)
        throw FlowErrorNegativeSpacing();
    return out;
}

float Flow::rounded_rectangle_extrusion_width_from_spacing(float spacing, float height)
{
    return float(std::fma(double(height), rr_factor_d, double(spacing)));
}

float Flow::bridge_extrusion_spacing(float diameter)
{
    return float(double(diameter) + 0.05);
}

double Flow::mm3_per_mm() const
{
    const float res = m_bridge ? float(double(m_width * m_width) * 0.25 * std::numbers::pi)
                               : float(std::fma(-double(m_height), rr_factor_d, double(m_width)) * double(m_height));
    if (res <= 0.f)
        throw FlowErrorNegativeFlow();
    return double(res);
}

Flow Flow::new_from_config_width(FlowRole role, const ConfigOptionFloatOrPercent &width_opt, float nozzle_diameter,
                                 float height)
{
    if (height <= 0.f)
        throw InvalidArgument("Invalid flow height supplied to new_from_config_width()");
    float width;
    if (width_opt.percent)
        width = float(width_opt.value * double(nozzle_diameter) / 100.);
    else if (width_opt.value > 0.)
        width = float(width_opt.value);
    else
        width = auto_extrusion_width(role, nozzle_diameter);
    return Flow(width, height, rounded_rectangle_extrusion_spacing(width, height), nozzle_diameter, false);
}

double Flow::extrusion_width(const std::string &opt_key, const ConfigOptionFloatOrPercent *opt,
                             const ConfigOptionResolver &config, unsigned int first_printing_extruder)
{
    if (opt == nullptr)
        throw_on_missing_variable(opt_key, opt_key.c_str());
    if (opt->value == 0.) {
        opt = config.option<ConfigOptionFloatOrPercent>("line_width");
        if (opt == nullptr)
            throw_on_missing_variable(opt_key, "line_width");
    }
    const auto *nozzles = config.option<ConfigOptionFloats>("nozzle_diameter");
    if (nozzles == nullptr || nozzles->values.empty())
        throw_on_missing_variable(opt_key, "nozzle_diameter");
    const float nozzle = float(first_printing_extruder < nozzles->values.size() ? nozzles->values[first_printing_extruder]
                                                                                : nozzles->values.front());
    if (opt->percent)
        return opt->value * double(nozzle) / 100.;
    if (opt->value != 0.)
        return opt->value;
    return double(auto_extrusion_width(opt_key_to_flow_role(opt_key), nozzle));
}

double Flow::extrusion_width(const std::string &opt_key, const ConfigOptionResolver &config,
                             unsigned int first_printing_extruder)
{
    return extrusion_width(opt_key, config.option<ConfigOptionFloatOrPercent>(opt_key), config, first_printing_extruder);
}

Flow Flow::with_spacing(float new_spacing) const
{
    if (m_bridge) {
        const float d = new_spacing - (m_spacing - m_width);
        return Flow(d, d, new_spacing, m_nozzle_diameter, m_bridge);
    }
    const float new_width = m_width + (new_spacing - m_spacing);
    if (new_width < m_height)
        throw InvalidArgument(
            I18N::translate("Invalid spacing supplied to Flow::with_spacing(), check your layer height and extrusion width"));
    return Flow(new_width, m_height, new_spacing, m_nozzle_diameter, m_bridge);
}

Flow Flow::with_cross_section(float area_new) const
{
    const float area = float(mm3_per_mm());
    auto width_step = [this](float new_width) {
        return Flow(new_width, m_height, rounded_rectangle_extrusion_spacing(new_width, m_height), m_nozzle_diameter, m_bridge);
    };
    if (double(area_new) > double(area) + 0.0001) {
        if (area_new / m_height > m_spacing) {
            const float new_height = area_new / m_spacing;
            return Flow(rounded_rectangle_extrusion_width_from_spacing(m_spacing, new_height), new_height, m_spacing,
                        m_nozzle_diameter, false);
        }
        return width_step(rounded_rectangle_extrusion_width_from_spacing(area / m_height, m_height));
    }
    if (double(area_new) < double(area) - 0.0001) {
        const float new_width = m_width - (area - area_new) / m_height;
        if (new_width > m_height)
            return width_step(new_width);
        const float d = float(std::sqrt(double(area_new) / std::numbers::pi));
        return Flow(d, d, m_spacing, m_nozzle_diameter, false);
    }
    return *this;
}

} // namespace Kerfa

#pragma once
// Flows of support material, read from a print object's options.

#include "core/config/Config.hpp"
#include "core/print/Flow.hpp"

namespace Kerfa {

// Support flows of a print object: `Object` offers config() (with support_filament,
// support_interface_filament, support_line_width, line_width, layer_height) and
// print()->config() (with nozzle_diameter, initial_layer_line_width,
// initial_layer_print_height). A layer height <= 0 selects the configured one.
namespace detail {
float support_nozzle(const auto &nozzles, int filament)
{
    const size_t idx = size_t(filament - 1);
    return float(filament >= 1 && idx < nozzles.values.size() ? nozzles.values[idx] : nozzles.values.front());
}
} // namespace detail

template<typename Object> Flow support_material_flow(const Object &object, float layer_height = 0.f)
{
    const auto &cfg = object.config();
    const auto &width = cfg.support_line_width.value > 0 ? cfg.support_line_width : cfg.line_width;
    return Flow::new_from_config_width(frSupport, width,
                                       detail::support_nozzle(object.print()->config().nozzle_diameter, cfg.support_filament.value),
                                       layer_height > 0.f ? layer_height : float(cfg.layer_height.value));
}

template<typename Object> Flow support_material_1st_layer_flow(const Object &object, float layer_height = 0.f)
{
    const auto &cfg = object.config();
    const auto &print_cfg = object.print()->config();
    const ConfigOptionFloatOrPercent *width = print_cfg.initial_layer_line_width.value > 0
                                                  ? &print_cfg.initial_layer_line_width
                                                  : &cfg.support_line_width;
    if (!(width->value > 0))
        width = &cfg.line_width;
    return Flow::new_from_config_width(frSupport, *width,
                                       detail::support_nozzle(print_cfg.nozzle_diameter, cfg.support_filament.value),
                                       layer_height > 0.f ? layer_height : float(print_cfg.initial_layer_print_height.value));
}

template<typename Object> Flow support_material_interface_flow(const Object &object, float layer_height = 0.f)
{
    const auto &cfg = object.config();
    const auto &width = cfg.support_line_width.value > 0 ? cfg.support_line_width : cfg.line_width;
    return Flow::new_from_config_width(
        frSupportInterface, width,
        detail::support_nozzle(object.print()->config().nozzle_diameter, cfg.support_interface_filament.value),
        layer_height > 0.f ? layer_height : float(cfg.layer_height.value));
}

template<typename Object> Flow support_transition_flow(const Object &object)
{
    const float d = detail::support_nozzle(object.print()->config().nozzle_diameter, object.config().support_filament.value);
    return Flow(d, d, float(double(d) + 0.05), d, true);
}

} // namespace Kerfa

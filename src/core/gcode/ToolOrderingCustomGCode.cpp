#include "core/config/PrintConfig.hpp"
#include "core/gcode/ToolOrdering.hpp"
#include "core/print/Print.hpp"

#include <iterator>

namespace Kerfa {

void ToolOrdering::assign_custom_gcodes(const Print &print)
{
    // The previous call's items are replaced: drop the pointers into them so
    // that none outlives its list.
    if (m_custom_gcodes != nullptr && !m_custom_gcodes->gcodes.empty()) {
        const CustomGCode::Item *begin = m_custom_gcodes->gcodes.data();
        const CustomGCode::Item *end   = begin + m_custom_gcodes->gcodes.size();
        for (LayerTools &lt : m_layer_tools)
            if (lt.custom_gcode >= begin && lt.custom_gcode < end)
                lt.custom_gcode = nullptr;
    }

    const Model &model = print.model();
    auto plate = model.custom_gcode_per_plate.find(model.current_plate_index);
    auto info = std::make_shared<CustomGCode::Info>(plate != model.custom_gcode_per_plate.end() ? plate->second
                                                                                              : CustomGCode::Info());
    m_custom_gcodes = info;
    if (info->gcodes.empty() || m_layer_tools.empty())
        return;

    const size_t num_filaments = print.config().filament_diameter.values.size();
    const CustomGCode::Mode machine_mode = num_filaments == 1              ? CustomGCode::SingleExtruder
                                         : print.object_extruders().size() == 1 ? CustomGCode::MultiAsSingle
                                                                                : CustomGCode::MultiExtruder;
    const CustomGCode::Mode model_mode = info->mode;
    // Tool and colour changes planned for another kind of machine cannot take effect.
    const bool ignore_tool_and_color_changes =
        (machine_mode == CustomGCode::MultiExtruder) != (model_mode == CustomGCode::MultiExtruder);

    // Filaments that print at or above the layer being examined.
    std::vector<bool> printing_above(num_filaments, false);
    auto custom = info->gcodes.rbegin();
    for (auto lt = m_layer_tools.rbegin(); lt != m_layer_tools.rend(); ++lt) {
        for (unsigned int e : lt->extruders)
            if (e < num_filaments)
                printing_above[e] = true;
        const double middle_above = lt == m_layer_tools.rbegin() ? 0. : 0.5 * (lt->print_z + std::prev(lt)->print_z);
        while (custom != info->gcodes.rend() &&
               (custom->type == CustomGCode::ToolChange || (lt != m_layer_tools.rbegin() && custom->print_z > middle_above)))
            ++custom;
        if (custom == info->gcodes.rend())
            break;
        const double middle_below = std::next(lt) == m_layer_tools.rend() ? 0.5 * lt->print_z
                                                                          : 0.5 * (lt->print_z + std::next(lt)->print_z);
        if (!(custom->print_z > middle_below))
            continue;
        const CustomGCode::Item &item = *custom++;
        const bool color_change = item.type == CustomGCode::ColorChange;
        const bool tool_change  = item.type == CustomGCode::ToolChange;
        bool attach;
        if (ignore_tool_and_color_changes)
            attach = !color_change && !tool_change;
        else
            attach = (color_change && machine_mode == CustomGCode::SingleExtruder) ||
                     (color_change && item.extruder >= 1 && size_t(item.extruder) <= num_filaments &&
                      printing_above[size_t(item.extruder - 1)]) ||
                     item.type == CustomGCode::PausePrint || item.type == CustomGCode::Template ||
                     item.type == CustomGCode::Custom;
        if (attach)
            lt->custom_gcode = &item;
    }
}

} // namespace Kerfa

#include "CustomGCode.hpp"

namespace Kerfa::CustomGCode {

void check_mode_for_custom_gcode_per_print_z(Info &info)
{
    if (info.mode != Undef)
        return;
    bool is_single_extruder = true;
    for (const Item &item : info.gcodes) {
        if (item.type == ToolChange) {
            info.mode = MultiAsSingle;
            return;
        }
        if (item.type == ColorChange && item.extruder > 1)
            is_single_extruder = false;
    }
    info.mode = is_single_extruder ? SingleExtruder : MultiExtruder;
}

std::vector<std::pair<double, unsigned int>> custom_tool_changes(const Info &info, size_t num_extruders)
{
    std::vector<std::pair<double, unsigned int>> out;
    for (const Item &item : info.gcodes)
        if (item.type == ToolChange) {
            // Unsigned on purpose: a negative extruder falls back to 1 as well.
            const auto extruder = static_cast<size_t>(static_cast<unsigned int>(item.extruder));
            out.emplace_back(item.print_z, extruder > num_extruders ? 1u : unsigned(extruder));
        }
    return out;
}

} // namespace Kerfa::CustomGCode

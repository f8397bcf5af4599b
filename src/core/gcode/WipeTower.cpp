#include "core/gcode/WipeTower.hpp"

#include "core/utils/LocalesUtils.hpp"

namespace Kerfa {

const std::map<float, float> WipeTower::min_depth_per_height = {{100.f, 20.f}, {250.f, 40.f}};

float WipeTower::get_limit_depth_by_height(float max_height)
{
    const auto &table = min_depth_per_height;
    if (max_height <= table.begin()->first)
        return table.begin()->second;
    if (max_height >= table.rbegin()->first)
        return table.rbegin()->second;
    const auto upper = table.upper_bound(max_height);
    const auto lower = std::prev(upper);
    const float t = (max_height - lower->first) / (upper->first - lower->first);
    return lower->second + t * (upper->second - lower->second);
}

float WipeTower::ToolChangeResult::purge_length() const
{
    float length = 0.f;
    for (size_t i = 1; i < extrusions.size(); ++i)
        if (extrusions[i].width > 0.f)
            length += (extrusions[i].position - extrusions[i - 1].position).norm();
    return length;
}

WipeTower::ToolChangeResult merge_tcr(const WipeTower::ToolChangeResult &first,
                                      const WipeTower::ToolChangeResult &second)
{
    WipeTower::ToolChangeResult out = first;
    if (first.end_pos != second.start_pos)
        out.gcode += "G1 X" + float_to_string_decimal_point(second.start_pos.x(), 3) + " Y" +
                     float_to_string_decimal_point(second.start_pos.y(), 3) + " F7200\n";
    out.gcode += second.gcode;
    out.extrusions.insert(out.extrusions.end(), second.extrusions.begin(), second.extrusions.end());
    out.end_pos = second.end_pos;
    out.wipe_path = second.wipe_path;
    out.new_tool = second.new_tool;
    return out;
}

} // namespace Kerfa

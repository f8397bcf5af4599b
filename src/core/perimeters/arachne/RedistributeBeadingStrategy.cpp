#include "core/perimeters/arachne/RedistributeBeadingStrategy.hpp"

#include <algorithm>
#include <numeric>

namespace Kerfa::Arachne {

RedistributeBeadingStrategy::RedistributeBeadingStrategy(coord_t outer_wall_width, double min_variable_width_ratio,
                                                         BeadingStrategyPtr parent)
    : BeadingStrategy(*parent)
    , parent(std::move(parent))
    , outer_wall_width(outer_wall_width)
    , min_variable_width_ratio(min_variable_width_ratio)
{
    name = "RedistributeBeadingStrategy";
}

coord_t RedistributeBeadingStrategy::getOptimalThickness(coord_t bead_count) const
{
    const coord_t inner = bead_count > 2 ? bead_count - 2 : 0;
    return parent->getOptimalThickness(inner) + outer_wall_width * (bead_count - inner);
}

coord_t RedistributeBeadingStrategy::getTransitionThickness(coord_t lower_bead_count) const
{
    if (lower_bead_count <= 0)
        return coord_t(min_variable_width_ratio * double(outer_wall_width));
    if (lower_bead_count == 1)
        return coord_t((parent->getSplitMiddleThreshold() + 1.) * double(outer_wall_width));
    return parent->getTransitionThickness(lower_bead_count - 2) + 2 * outer_wall_width;
}

coord_t RedistributeBeadingStrategy::getOptimalBeadCount(coord_t thickness) const
{
    if (min_variable_width_ratio * double(outer_wall_width) > double(thickness))
        return 0;
    if (thickness - 2 * outer_wall_width > 0)
        return parent->getOptimalBeadCount(thickness - 2 * outer_wall_width) + 2;
    return (parent->getSplitMiddleThreshold() + 1.) * double(outer_wall_width) < double(thickness) ? 2 : 1;
}

coord_t RedistributeBeadingStrategy::getTransitioningLength(coord_t lower_bead_count) const
{
    return parent->getTransitioningLength(lower_bead_count);
}

float RedistributeBeadingStrategy::getTransitionAnchorPos(coord_t lower_bead_count) const
{
    return parent->getTransitionAnchorPos(lower_bead_count);
}

std::string RedistributeBeadingStrategy::toString() const { return "RedistributeBeadingStrategy+" + parent->toString(); }

BeadingStrategy::Beading RedistributeBeadingStrategy::compute(coord_t thickness, coord_t bead_count) const
{
    Beading ret;
    // A negative count is treated as none rather than dividing by it.
    if (bead_count <= 0 || min_variable_width_ratio * double(outer_wall_width) > double(thickness)) {
        ret.total_thickness = thickness;
        ret.left_over = thickness;
        return ret;
    }
    if (bead_count >= 3 && thickness - 2 * outer_wall_width >= 1) {
        ret = parent->compute(thickness - 2 * outer_wall_width, bead_count - 2);
        for (coord_t &location : ret.toolpath_locations)
            location += outer_wall_width;
    }
    const coord_t outer = bead_count >= 3 ? std::min(outer_wall_width, thickness / 2) : thickness / bead_count;
    ret.bead_widths.insert(ret.bead_widths.begin(), outer);
    ret.toolpath_locations.insert(ret.toolpath_locations.begin(), outer / 2);
    if (bead_count >= 2) {
        ret.bead_widths.push_back(outer);
        ret.toolpath_locations.push_back(thickness - outer / 2);
    }
    ret.total_thickness = thickness;
    ret.left_over = thickness - std::accumulate(ret.bead_widths.begin(), ret.bead_widths.end(), coord_t(0));
    return ret;
}

} // namespace Kerfa::Arachne

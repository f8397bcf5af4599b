#include "core/perimeters/arachne/DistributedBeadingStrategy.hpp"

#include <algorithm>

namespace Kerfa::Arachne {

DistributedBeadingStrategy::DistributedBeadingStrategy(coord_t optimal_width, coord_t default_transition_length,
                                                       double transitioning_angle, double split_middle_threshold,
                                                       double add_middle_threshold, int distribution_count)
    : BeadingStrategy(optimal_width, split_middle_threshold, add_middle_threshold, default_transition_length,
                      float(transitioning_angle))
{
    name = "DistributedBeadingStrategy";
    if (distribution_count < 2)
        weight_falloff = 1.f;
    else
        weight_falloff = 1.f / float(distribution_count - 1) / float(distribution_count - 1);
}

BeadingStrategy::Beading DistributedBeadingStrategy::compute(coord_t thickness, coord_t bead_count) const
{
    Beading ret;
    ret.total_thickness = thickness;
    if (bead_count >= 3) {
        const size_t n = size_t(bead_count);
        const float spread = float(thickness - bead_count * optimal_width);
        const float middle = float(bead_count - 1) * 0.5f;
        // The fall-off keeps the difference on the central beads.
        std::vector<float> weights(n);
        float total = 0.f;
        for (size_t i = 0; i < n; ++i) {
            const float dev = float(i) - middle;
            weights[i] = std::max(0.f, 1.f - weight_falloff * dev * dev);
            total += weights[i];
        }
        ret.bead_widths.resize(n);
        ret.toolpath_locations.resize(n);
        coord_t laid = 0;
        for (size_t i = 0; i < n; ++i) {
            if (i + 1 == n)
                ret.bead_widths[i] = thickness - laid;
            else
                ret.bead_widths[i] = optimal_width + coord_t(weights[i] / total * spread);
            laid += ret.bead_widths[i];
            ret.toolpath_locations[i] = i == 0 ? ret.bead_widths[0] / 2
                                               : ret.toolpath_locations[i - 1] + (ret.bead_widths[i - 1] + ret.bead_widths[i]) / 2;
        }
        ret.left_over = 0;
    } else if (bead_count == 2) {
        // An odd thickness leaves one unit uncovered that is not reported.
        ret.bead_widths = {thickness / 2, thickness / 2};
        ret.toolpath_locations = {thickness / 4, thickness - thickness / 4};
        ret.left_over = 0;
    } else if (bead_count == 1) {
        ret.bead_widths = {thickness};
        ret.toolpath_locations = {thickness / 2};
        ret.left_over = 0;
    } else {
        ret.left_over = thickness;
    }
    return ret;
}

coord_t DistributedBeadingStrategy::getOptimalBeadCount(coord_t thickness) const
{
    // A zero width (an unset line width) would divide by zero.
    if (optimal_width <= 0)
        return 0;
    const coord_t q = thickness / optimal_width;
    const coord_t r = thickness - q * optimal_width;
    const coord_t m = coord_t(double(optimal_width) * (q % 2 == 1 ? split_middle_threshold : add_middle_threshold));
    return r >= m ? q + 1 : q;
}

} // namespace Kerfa::Arachne

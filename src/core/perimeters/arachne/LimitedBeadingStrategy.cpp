#include "core/perimeters/arachne/LimitedBeadingStrategy.hpp"

#include <algorithm>

#include <boost/log/trivial.hpp>

namespace Kerfa::Arachne {

namespace {

// Thicknesses no region reaches.
coord_t unreachable_thickness() { return coord_t(1000. / SCALING_FACTOR); }
coord_t unreachable_transition() { return coord_t(900. / SCALING_FACTOR); }
constexpr coord_t transition_margin = 10000; // 0.01 mm

template<class T> void insert_at(std::vector<T> &list, size_t index, T value)
{
    list.insert(list.begin() + std::ptrdiff_t(index), value);
}

} // namespace

LimitedBeadingStrategy::LimitedBeadingStrategy(coord_t max_bead_count, BeadingStrategyPtr parent)
    : BeadingStrategy(*parent), max_bead_count(max_bead_count), parent(std::move(parent))
{
    if (max_bead_count % 2 == 1)
        BOOST_LOG_TRIVIAL(warning) << "LimitedBeadingStrategy with odd bead count is odd indeed!";
}

coord_t LimitedBeadingStrategy::getOptimalThickness(coord_t bead_count) const
{
    return bead_count <= max_bead_count ? parent->getOptimalThickness(bead_count) : unreachable_thickness();
}

coord_t LimitedBeadingStrategy::getTransitionThickness(coord_t lower_bead_count) const
{
    if (lower_bead_count < max_bead_count)
        return parent->getTransitionThickness(lower_bead_count);
    if (lower_bead_count == max_bead_count)
        return parent->getOptimalThickness(lower_bead_count + 1) - transition_margin;
    return unreachable_transition();
}

coord_t LimitedBeadingStrategy::getOptimalBeadCount(coord_t thickness) const
{
    const coord_t parent_count = parent->getOptimalBeadCount(thickness);
    if (parent_count <= max_bead_count)
        return parent_count;
    if (parent_count == max_bead_count + 1)
        return thickness >= parent->getOptimalThickness(max_bead_count + 1) - transition_margin ? max_bead_count + 1
                                                                                               : max_bead_count;
    return max_bead_count + 1;
}

coord_t LimitedBeadingStrategy::getTransitioningLength(coord_t lower_bead_count) const
{
    return parent->getTransitioningLength(lower_bead_count);
}

float LimitedBeadingStrategy::getTransitionAnchorPos(coord_t lower_bead_count) const
{
    return parent->getTransitionAnchorPos(lower_bead_count);
}

std::string LimitedBeadingStrategy::toString() const { return "LimitedBeadingStrategy+" + parent->toString(); }

BeadingStrategy::Beading LimitedBeadingStrategy::compute(coord_t thickness, coord_t bead_count) const
{
    if (bead_count <= max_bead_count) {
        Beading ret = parent->compute(thickness, bead_count);
        const size_t k = ret.toolpath_locations.size();
        // All walls laid: mark their inner edge on the first side.
        if (k % 2 == 0 && coord_t(k) == max_bead_count && k >= 2 && ret.bead_widths.size() >= k) {
            insert_at(ret.toolpath_locations, k / 2, ret.toolpath_locations[k / 2 - 1] + ret.bead_widths[k / 2 - 1] / 2);
            insert_at(ret.bead_widths, size_t(max_bead_count / 2), coord_t(0));
        }
        return ret;
    }

    if (bead_count != max_bead_count + 1)
        BOOST_LOG_TRIVIAL(warning) << "Too many beads! " << bead_count << " != " << max_bead_count + 1;

    // Lay the capped walls at their optimal thickness, then push the second
    // half against the second side of the thicker region.
    const coord_t optimal = parent->getOptimalThickness(max_bead_count);
    Beading ret = parent->compute(optimal, max_bead_count);
    const size_t k = ret.toolpath_locations.size();
    ret.left_over += thickness - ret.total_thickness;
    ret.total_thickness = thickness;
    if (ret.bead_widths.size() != k)
        return ret;

    if (k % 2 == 1) {
        ret.toolpath_locations[k / 2] = thickness / 2;
        ret.bead_widths[k / 2] = thickness - optimal;
    }
    if (k >= 1)
        for (size_t i = 0; i < std::max(size_t(1), (k + 1) / 2); ++i)
            ret.toolpath_locations[k - 1 - i] = thickness - ret.toolpath_locations[i];

    // Zero-width markers at the inner edge of the walls on either side.
    const size_t h = size_t(max_bead_count / 2);
    if (h >= 1 && h <= k) {
        insert_at(ret.toolpath_locations, h, ret.toolpath_locations[h - 1] + ret.bead_widths[h - 1] / 2);
        insert_at(ret.bead_widths, h, coord_t(0));
        const size_t j = k + 1 - h;
        if (j < ret.toolpath_locations.size()) {
            insert_at(ret.toolpath_locations, j, ret.toolpath_locations[j] - ret.bead_widths[j] / 2);
            insert_at(ret.bead_widths, j, coord_t(0));
        }
    }
    return ret;
}

} // namespace Kerfa::Arachne

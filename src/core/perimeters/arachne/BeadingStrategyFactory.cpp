#include "core/perimeters/arachne/BeadingStrategyFactory.hpp"

#include <boost/log/trivial.hpp>

#include "core/perimeters/arachne/DistributedBeadingStrategy.hpp"
#include "core/perimeters/arachne/LimitedBeadingStrategy.hpp"
#include "core/perimeters/arachne/OuterWallInsetBeadingStrategy.hpp"
#include "core/perimeters/arachne/RedistributeBeadingStrategy.hpp"
#include "core/perimeters/arachne/WideningBeadingStrategy.hpp"

namespace Kerfa::Arachne {

BeadingStrategyPtr BeadingStrategyFactory::makeStrategy(coord_t outer_wall_width, coord_t inner_wall_width,
                                                        coord_t transition_length, float transitioning_angle,
                                                        bool print_thin_walls, coord_t min_bead_width,
                                                        coord_t min_feature_size, double split_middle_threshold,
                                                        double add_middle_threshold, coord_t max_bead_count,
                                                        coord_t outer_wall_offset, int distribution_count,
                                                        double min_variable_width_ratio)
{
    // With one wall per side every bead is an outer wall.
    BeadingStrategyPtr ret = std::make_unique<DistributedBeadingStrategy>(
        max_bead_count < 3 ? outer_wall_width : inner_wall_width, transition_length, transitioning_angle,
        split_middle_threshold, add_middle_threshold, distribution_count);

    BOOST_LOG_TRIVIAL(trace) << "Applying the Redistribute meta-strategy with outer-wall width = " << outer_wall_width
                             << ", inner-wall width = " << inner_wall_width << ".";
    ret = std::make_unique<RedistributeBeadingStrategy>(outer_wall_width, min_variable_width_ratio, std::move(ret));

    if (print_thin_walls) {
        BOOST_LOG_TRIVIAL(trace) << "Applying the Widening Beading meta-strategy with minimum input width "
                                 << min_feature_size << " and minimum output width " << min_bead_width << ".";
        ret = std::make_unique<WideningBeadingStrategy>(std::move(ret), min_feature_size, min_bead_width);
    }
    if (outer_wall_offset != 0) {
        BOOST_LOG_TRIVIAL(trace) << "Applying the OuterWallOffset meta-strategy with offset = " << outer_wall_offset << ".";
        ret = std::make_unique<OuterWallInsetBeadingStrategy>(outer_wall_offset, std::move(ret));
    }

    BOOST_LOG_TRIVIAL(trace) << "Applying the Limited Beading meta-strategy with maximum bead count = " << max_bead_count << ".";
    ret = std::make_unique<LimitedBeadingStrategy>(max_bead_count, std::move(ret));
    return ret;
}

} // namespace Kerfa::Arachne

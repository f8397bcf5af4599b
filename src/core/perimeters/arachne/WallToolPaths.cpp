#include "core/perimeters/arachne/WallToolPaths.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/perimeters/arachne/BeadingStrategyFactory.hpp"
// Not with OutlineCleanup.hpp or PolylineStitcher.hpp: their point index
// shares its name with the one the skeleton includes (see WallToolPathsCleanup.cpp).
#include "core/perimeters/arachne/SkeletalTrapezoidation.hpp"
#include "core/print/Flow.hpp"

namespace Kerfa::Arachne {

namespace {

// Millimetres to scaled units the way the settings are converted: a
// single-precision quotient, truncated.
coord_t scaled_from_float(float mm) { return coord_t(mm / float(SCALING_FACTOR)); }

coord_t truncated_distance(const Point &a, const Point &b)
{
    const int64_t dx = a.x() - b.x(), dy = a.y() - b.y();
    return coord_t(std::sqrt(double(dx * dx + dy * dy)));
}

} // namespace

WallToolPathsParams make_paths_params(int layer_id, const PrintObjectConfig &object_config, const PrintConfig &print_config)
{
    WallToolPathsParams params{};
    const std::vector<double> &nozzles = print_config.nozzle_diameter.values;
    const double d = nozzles.empty() ? 0. : *std::min_element(nozzles.begin(), nozzles.end());
    auto percent_of_nozzle = [d](double percent, float &field) {
        if (percent != 0.)
            field = float(d * (percent * 0.01));
    };
    percent_of_nozzle(object_config.min_feature_size.value, params.min_feature_size);
    percent_of_nozzle(layer_id == 0 ? object_config.initial_layer_min_bead_width.value : object_config.min_bead_width.value,
                      params.min_bead_width);
    percent_of_nozzle(object_config.wall_transition_filter_deviation.value, params.wall_transition_filter_deviation);
    percent_of_nozzle(object_config.wall_transition_length.value, params.wall_transition_length);
    params.min_length_factor = object_config.min_length_factor.value == 0. ? 0.5f : float(object_config.min_length_factor.value);
    params.wall_transition_angle = float(object_config.wall_transition_angle.value);
    params.wall_distribution_count = object_config.wall_distribution_count.value;
    params.is_top_or_bottom_layer = false;
    return params;
}

WallToolPaths::WallToolPaths(const Polygons &outline, coord_t outer_wall_width, coord_t inner_wall_width,
                             uint64_t inset_count, coord_t outer_wall_offset, double layer_height,
                             const WallToolPathsParams &params)
    : outline(outline), outer_wall_width(outer_wall_width), inner_wall_width(inner_wall_width), inset_count(inset_count),
      outer_wall_offset(outer_wall_offset), layer_height(layer_height), print_thin_walls(true),
      min_feature_size(scaled_from_float(params.min_feature_size)),
      min_bead_width(scaled_from_float(params.min_bead_width)), small_area_length(double(outer_wall_width) / 2.),
      wall_transition_filter_deviation(scaled_from_float(params.wall_transition_filter_deviation)),
      toolpaths_generated(false), params(params)
{
}

const std::vector<VariableWidthLines> &WallToolPaths::generate()
{
    if (inset_count == 0)
        return toolpaths;

    const Polygons prepared = prepare_outline(outline, small_area_length);
    if (prepared.empty())
        return toolpaths;

    const float transitioning_angle = params.wall_transition_angle * 3.1415927f / 180.f;

    double area = 0.;
    for (const Polygon &polygon : prepared)
        area += polygon.area();
    if (area <= 0.)
        return toolpaths;

    const float outer_width_mm = Flow::rounded_rectangle_extrusion_width_from_spacing(
        float(double(outer_wall_width) * SCALING_FACTOR), float(layer_height));
    const float inner_width_mm = Flow::rounded_rectangle_extrusion_width_from_spacing(
        float(double(inner_wall_width) * SCALING_FACTOR), float(layer_height));
    const double min_bead_mm = double(min_bead_width) * SCALING_FACTOR;
    const double split_middle_threshold = std::clamp(2. * min_bead_mm / double(outer_width_mm) - 1., 0.01, 0.99);
    const double add_middle_threshold = std::clamp(min_bead_mm / double(inner_width_mm), 0.01, 0.99);
    const coord_t transition_length = scaled_from_float(params.wall_transition_length);
    const coord_t max_bead_count = inset_count > uint64_t(std::numeric_limits<coord_t>::max() / 2)
        ? std::numeric_limits<coord_t>::max()
        : coord_t(2 * inset_count);

    const BeadingStrategyPtr strategy = BeadingStrategyFactory::makeStrategy(
        outer_wall_width, inner_wall_width, transition_length, transitioning_angle, print_thin_walls, min_bead_width,
        min_feature_size, split_middle_threshold, add_middle_threshold, max_bead_count, outer_wall_offset,
        params.wall_distribution_count, 0.5);

    constexpr coord_t discretization_step = 800000;
    constexpr coord_t transition_filter_distance = 100000000;
    {
        SkeletalTrapezoidation wall_maker(prepared, *strategy, strategy->getTransitioningAngle(), discretization_step,
                                          transition_filter_distance, wall_transition_filter_deviation,
                                          transition_length);
        wall_maker.generateToolpaths(toolpaths, false);
    }

    stitchToolPaths(toolpaths, inner_wall_width);
    removeSmallLines(toolpaths);
    separateOutInnerContour();
    simplifyToolPaths(toolpaths);
    removeEmptyToolPaths(toolpaths);
    toolpaths_generated = true;
    return toolpaths;
}

const std::vector<VariableWidthLines> &WallToolPaths::getToolPaths()
{
    if (!toolpaths_generated)
        return generate();
    return toolpaths;
}

const Polygons &WallToolPaths::getInnerContour()
{
    if (inset_count == 0)
        return outline;
    if (!toolpaths_generated)
        generate();
    return inner_contour;
}

void WallToolPaths::removeSmallLines(std::vector<VariableWidthLines> &toolpaths) const
{
    for (VariableWidthLines &inset : toolpaths) {
        for (size_t i = 0; i < inset.size(); ++i) {
            const ExtrusionLine &line = inset[i];
            if (!line.odd || line.closed)
                continue;
            // Measured as a ring: an odd line covers both of its sides. A line
            // without junctions has no length and always goes.
            bool long_enough = false;
            if (!line.junctions.empty()) {
                coord_t min_width = std::numeric_limits<coord_t>::max();
                for (const ExtrusionJunction &j : line.junctions)
                    min_width = std::min(min_width, j.width);
                const coord_t limit = params.is_top_or_bottom_layer
                    ? min_width / 2
                    : coord_t(params.min_length_factor * float(min_width));
                int64_t length = truncated_distance(line.junctions.back().position, line.junctions.front().position);
                long_enough = length >= limit;
                for (size_t k = 1; !long_enough && k < line.junctions.size(); ++k) {
                    length += truncated_distance(line.junctions[k - 1].position, line.junctions[k].position);
                    long_enough = length >= limit;
                }
            }
            if (long_enough)
                continue;
            if (i + 1 != inset.size())
                inset[i] = std::move(inset.back());
            inset.pop_back();
            --i;
        }
    }
}

void WallToolPaths::separateOutInnerContour()
{
    inner_contour.clear();
    std::vector<VariableWidthLines> kept;
    for (VariableWidthLines &inset : toolpaths) {
        if (inset.empty())
            continue;
        bool is_contour = false;
        for (const ExtrusionLine &line : inset)
            if (!line.junctions.empty())
                is_contour = line.junctions.front().width == 0;
        if (!is_contour) {
            kept.push_back(std::move(inset));
            continue;
        }
        for (const ExtrusionLine &line : inset) {
            if (!line.closed || line.odd)
                continue;
            Polygon polygon;
            polygon.points.reserve(line.junctions.size());
            for (const ExtrusionJunction &j : line.junctions)
                polygon.points.push_back(j.position);
            inner_contour.push_back(std::move(polygon));
        }
    }
    toolpaths = std::move(kept);
    // The loops may run either way round.
    inner_contour = union_(inner_contour, ClipperLib::pftEvenOdd);
}

void WallToolPaths::simplifyToolPaths(std::vector<VariableWidthLines> &toolpaths)
{
    for (VariableWidthLines &inset : toolpaths)
        for (ExtrusionLine &line : inset)
            line.simplify(250000000000, 625000000, 2000000);
}

bool WallToolPaths::removeEmptyToolPaths(std::vector<VariableWidthLines> &toolpaths)
{
    std::erase_if(toolpaths, [](const VariableWidthLines &inset) { return inset.empty(); });
    return toolpaths.empty();
}

} // namespace Kerfa::Arachne

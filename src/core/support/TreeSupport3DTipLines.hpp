#pragma once
// Where organic tree-support tips go under an overhang: lines drawn over the
// overhang, points placed along them at a spacing, and every point classified
// by where a branch started there could go. Positions are scaled; every
// function is stateless and safe to call from many threads at once (the model
// volumes lock their own caches).

#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace Kerfa {

struct SupportParameters;

namespace TreeSupport3D {

class TreeModelVolumes;
struct TreeSupportSettings;

// Where a branch of tip radius started at a point can go, from no place at
// all to the safest place.
enum class LineStatus : int32_t {
    Invalid             = 0, // no branch can start here
    ToModel             = 1, // only known to be outside the model's collision
    ToModelGracious     = 2, // reaches a carrying model surface (fast avoidance)
    ToModelGraciousSafe = 3, // the same along the hole-free avoidance
    ToBuildPlate        = 4, // reaches the bed (fast avoidance)
    ToBuildPlateSafe    = 5, // the same along the hole-free avoidance
};

// Candidate tip points of one line, in drawing order.
using TipLine  = std::vector<std::pair<Point, LineStatus>>;
using TipLines = std::vector<TipLine>;

// Largest |x| or |y| a tip point may have (2^30 units).
inline constexpr coord_t tip_coordinate_limit = coord_t(1) << 30;

// Throws SlicingError "Coordinate outside allowed range" when a point of the
// lines lies beyond tip_coordinate_limit.
void check_coordinate_range(const TipLines &lines);
void check_coordinate_range(const Polylines &lines);

// Status of `point` for a branch of `radius` on `layer_idx`; avoidance areas
// are fetched lazily, most points need one or two.
LineStatus get_avoidance_status(const Point &point, coord_t radius, int32_t layer_idx, const TreeModelVolumes &volumes,
                                const TreeSupportSettings &config);

// Classifies the points of the polylines on `layer_idx` with the tip radius;
// invalid points are dropped and split a polyline into runs.
TipLines convert_lines_to_internal(const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                                   const Polylines &polylines, int32_t layer_idx);

// Whether a tip classified on `layer_idx` can still be carried on the layer
// below, judged by its stored status.
bool valid_on_layer_below(const TreeModelVolumes &volumes, const TreeSupportSettings &config, int32_t layer_idx,
                          const std::pair<Point, LineStatus> &tip);

// Splits every line into runs for which `pred` holds (kept) and runs for
// which it does not (freed); order of lines and points is kept.
std::pair<TipLines, TipLines> split_tip_lines(const TipLines &lines,
                                              const std::function<bool(const std::pair<Point, LineStatus> &)> &pred);

// The next point at Euclidean distance `distance` from `start_point` on the
// polyline `points`, searching segments from `start_index` on; with the index
// of the segment it lies on.
std::optional<std::pair<Point, size_t>> polyline_sample_next_point_at_distance(const Points &points,
                                                                               const Point &start_point,
                                                                               size_t start_index, double distance);

// Resamples every polyline so that consecutive points lie about `distance`
// (scaled, at least 0.1 mm) apart, shrinking the distance until at least
// `min_points` points are found. Closed polylines start at one end of their
// longest vertex-to-vertex diagonal. At most one output per input.
Polylines ensure_maximum_distance_polyline(const Polylines &polylines, double distance, size_t min_points);

// Support (or roof) infill lines over `polygons` on layer `layer_idx`;
// `support_infill_distance` (scaled) sets the base density.
Polylines generate_support_infill_lines(const Polygons &polygons, const SupportParameters &support_params, bool roof,
                                        int32_t layer_idx, coord_t support_infill_distance);

} // namespace TreeSupport3D
} // namespace Kerfa

#pragma once
// The records that organic tree-support branches are grown with: the state of
// one branch position on one layer, the finished element with its parents and
// influence area, and the working record used while growing and merging a
// layer. Lengths are scaled.

#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/support/TreeSupport3DSettings.hpp"

#include <boost/container/small_vector.hpp>
#include <Eigen/Geometry>

#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

namespace Kerfa {

class BoundingBox;

namespace TreeSupport3D {

// Which precomputed avoidance a branch uses; the numbers are compared when
// the smaller (safer) kind is chosen. The model volumes name it
// TreeModelVolumes::AvoidanceType.
enum class AvoidanceType : int8_t {
    Slow     = 0, // moves at most the slow distance per layer
    FastSafe = 1, // hole-free avoidance for the fast distance
    Fast     = 2,
};

// One attempt to grow an influence area by one layer.
struct AreaIncreaseSettings
{
    AreaIncreaseSettings() = default;
    AreaIncreaseSettings(AvoidanceType type, coord_t increase_speed, bool increase_radius, bool no_error,
                         bool use_min_distance, bool move)
        : increase_speed(increase_speed), type(type), increase_radius(increase_radius), no_error(no_error),
          use_min_distance(use_min_distance), move(move)
    {}

    coord_t       increase_speed { 0 };
    AvoidanceType type { AvoidanceType::Fast };
    bool increase_radius : 1 { false };
    bool no_error : 1 { false };         // clear: the emergency attempt that may move too fast
    bool use_min_distance : 1 { false };
    bool move : 1 { false };

    bool operator==(const AreaIncreaseSettings &o) const
    {
        return type == o.type && increase_speed == o.increase_speed && increase_radius == o.increase_radius &&
               no_error == o.no_error && use_min_distance == o.use_min_distance && move == o.move;
    }
};

inline Point unset_position() { return { std::numeric_limits<coord_t>::max(), std::numeric_limits<coord_t>::max() }; }

struct SupportElementStateBits
{
    bool to_buildplate : 1 { false };
    bool to_model_gracious : 1 { false };
    bool use_min_xy_dist : 1 { false };
    bool supports_roof : 1 { false };
    bool can_use_safe_radius : 1 { false };
    bool growth_failed : 1 { false };   // no attempt continued this element downwards
    bool deleted : 1 { false };
    bool marked : 1 { false };          // visited mark of the later passes
};

struct SupportElementState : SupportElementStateBits
{
    int32_t  target_height { 0 };      // layer of the overhang point this branch started for
    Point    target_position { 0, 0 };
    Point    next_position { 0, 0 };   // where the branch wants to go next
    int32_t  layer_idx { 0 };
    uint32_t effective_radius_height { 0 }; // layers the radius is computed from
    uint32_t distance_to_top { 0 };
    Point    result_on_layer { unset_position() };
    coord_t  increased_to_model_radius { 0 };
    double   elephant_foot_increases { 0 };
    uint32_t dont_move_until { 0 };
    AreaIncreaseSettings last_area_increase;
    uint32_t missing_roof_layers { 0 };

    bool result_on_layer_is_set() const { return result_on_layer != unset_position(); }
    void result_on_layer_reset() { result_on_layer = unset_position(); }

    // The state one layer further down.
    SupportElementState propagate_down() const
    {
        SupportElementState dst = *this;
        ++dst.distance_to_top;
        --dst.layer_idx;
        dst.result_on_layer_reset();
        return dst;
    }
};

using ParentIndices = boost::container::small_vector<int32_t, 4>;

struct SupportElement
{
    SupportElement(const SupportElementState &state, Polygons &&influence_area)
        : state(state), influence_area(std::move(influence_area))
    {}
    SupportElement(const SupportElementState &state, ParentIndices &&parents, Polygons &&influence_area)
        : state(state), parents(std::move(parents)), influence_area(std::move(influence_area))
    {}
    SupportElement(const SupportElement &) = default;
    SupportElement(SupportElement &&) noexcept = default;
    SupportElement &operator=(const SupportElement &) = default;
    // The source is left without parents and without influence area.
    SupportElement &operator=(SupportElement &&other) noexcept
    {
        state = other.state;
        parents = std::move(other.parents);
        other.parents.clear();
        influence_area = std::move(other.influence_area);
        other.influence_area.clear();
        return *this;
    }

    SupportElementState state;
    ParentIndices       parents;        // indices into the element list of the layer above
    Polygons            influence_area; // possible branch centres on this layer
};

// A deque keeps references valid while elements are appended.
using SupportElements = std::deque<SupportElement>;

struct SupportElementInfluenceAreas
{
    Polygons influence_areas; // every reachable centre
    Polygons to_bp_areas;     // centres from which the bed can still be reached
    Polygons to_model_areas;  // centres from which the model can be reached

    void clear()
    {
        influence_areas.clear();
        to_bp_areas.clear();
        to_model_areas.clear();
    }
};

struct SupportElementMerging
{
    using BBox = Eigen::AlignedBox<Vec2i64::Scalar, 2>;

    SupportElementMerging(const SupportElementState &state, ParentIndices &&parents)
        : state(state), parents(std::move(parents))
    {}

    SupportElementState          state;
    ParentIndices                parents;
    SupportElementInfluenceAreas areas;
    BBox                         bbox_data;

    const BBox &bbox() const { return bbox_data; }
    Point centroid() const { return Point((bbox_data.min() + bbox_data.max()) / 2); }
    // Stores the box grown by 0.0001 mm on every side.
    void set_bbox(const BoundingBox &box);
    void set_bbox(const BBox &box);
    // The box tree over these records reorders the records themselves.
    size_t idx() const { return 0; }
};

// Radius used for every collision and avoidance query of the state.
coord_t support_element_collision_radius(const TreeSupportSettings &config, const SupportElementState &state);
// Radius the branch has once it has caught up with its height.
coord_t support_element_radius(const TreeSupportSettings &config, const SupportElementState &state);

// State of the element made by merging two elements of one layer;
// increased_to_model_radius is left to the caller.
SupportElementState merge_support_element_states(const SupportElementState &first, const SupportElementState &second,
                                                 const Point &next_position, coord_t layer_idx,
                                                 const TreeSupportSettings &config);

} // namespace TreeSupport3D
} // namespace Kerfa

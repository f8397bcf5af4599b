#pragma once
// Where every wall loop starts. Before a G-code export, SeamPlacer::init looks
// at every print object once: the outer-wall outlines of each layer become
// seam candidates (SeamCandidates.cpp) carrying their turning angle and the
// seam painting, their visibility from outside the object (SeamVisibility.cpp),
// how far they overhang the layer below and whether they sit inside the
// object's own material (SeamOverhangs.cpp). One candidate per perimeter is
// then picked, and for "aligned" and "back" the picks are chained into near
// vertical strings smoothed by a fitted curve (SeamChoice.cpp). During export
// place_seam only reads that data and splits the loop it is given.
//
// Positions are single-precision millimetres in the print object's centred
// frame: x and y as the unscaled layer contours, z the layer's slice height.
// Every stage gives the same seams on any number of threads; "random" seams are
// derived from the outline itself, so every export gives the same ones.

#include "core/config/PrintConfigEnums.hpp"
#include "core/geometry/index/AABBTreeIndirect.hpp"
#include "core/geometry/index/KDTreeIndirect.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/mesh/IndexedTriangleSet.hpp"
#include "core/mesh/TriangleSetSampling.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Kerfa {

class ExtrusionLoop;
class Layer;
class LayerRegion;
class Print;
class PrintObject;

namespace SeamPlacerImpl {

// Greater is better: the comparators rely on the numeric order.
enum EnforcedBlockedSeamPoint : int32_t {
    Blocked   = 0,
    Unpainted = 1,
    Enforced  = 2,
};

// One closed outline of a layer; its candidates are [first_index, stop_index).
struct Perimeter
{
    size_t first_index  = 0;
    size_t stop_index   = 0;
    size_t chosen_index = 0;
    // Outer-wall line width of its region (mm); 0 without a region.
    float line_width = 0.f;
    // Set once random placement or alignment fixed the seam to fixed_seam_position.
    bool  seam_fixed = false;
    Vec3f fixed_seam_position = Vec3f::Zero();
};

struct SeamCandidate
{
    SeamCandidate(const Vec3f &pos, Perimeter &perimeter, float turn_angle, EnforcedBlockedSeamPoint paint_state)
        : position(pos), perimeter(perimeter), turn_angle(turn_angle), paint_state(paint_state)
    {}

    Vec3f position;
    // The perimeter it belongs to, in the same LayerSeams (never moves).
    Perimeter &perimeter;
    float visibility = 0.f;           // 0 hidden .. 1 fully exposed
    float overhang = 0.f;             // mm over the layer below, >= 0
    float unsupported_distance = 0.f; // mm, signed, to the layer below + 0.4 width
    float own_layer_distance = 0.f;   // mm, signed, to the own layer + 0.65 width
    float turn_angle;                 // radians, positive for a left turn
    EnforcedBlockedSeamPoint paint_state;
    bool enforced_center = false;
};

// Coordinate accessors of the k-d trees; the vectors must outlive the trees.
struct CoordinateFunctor
{
    const std::vector<Vec3f> *coordinates = nullptr;
    CoordinateFunctor() = default;
    explicit CoordinateFunctor(const std::vector<Vec3f> *coords) : coordinates(coords) {}
    float operator()(size_t idx, size_t dim) const { return (*coordinates)[idx][dim]; }
};

struct SeamCandidateCoordinateFunctor
{
    const std::vector<SeamCandidate> *seam_candidates = nullptr;
    SeamCandidateCoordinateFunctor() = default;
    explicit SeamCandidateCoordinateFunctor(const std::vector<SeamCandidate> *candidates) : seam_candidates(candidates) {}
    float operator()(size_t idx, size_t dim) const { return (*seam_candidates)[idx].position[dim]; }
};

using SampleTree = KDTreeIndirect<3, float, CoordinateFunctor>;
using SeamCandidatesTree = KDTreeIndirect<3, float, SeamCandidateCoordinateFunctor>;

// What is known of one object's surface while its seams are prepared: painted
// enforcers and blockers, and surface samples with their visibility. Lives for
// one object; its trees point into its own vectors, so it never moves.
struct GlobalModelInfo
{
    GlobalModelInfo() = default;
    GlobalModelInfo(const GlobalModelInfo &) = delete;
    GlobalModelInfo &operator=(const GlobalModelInfo &) = delete;

    TriangleSetSamples samples;
    std::vector<float> sample_visibility;
    CoordinateFunctor sample_coordinates;
    SampleTree sample_tree { CoordinateFunctor() };
    float sample_radius = 0.f;

    indexed_triangle_set enforcer_mesh;
    indexed_triangle_set blocker_mesh;
    AABBTreeIndirect::Tree3f enforcer_tree;
    AABBTreeIndirect::Tree3f blocker_tree;

    // A painted facet lies strictly closer than `radius` to `position`.
    bool near_enforcer(const Vec3f &position, float radius) const;
    bool near_blocker(const Vec3f &position, float radius) const;
};

// Ranks candidates for one seam position.
struct SeamComparator
{
    SeamPosition mode;
    float angle_weight;

    explicit SeamComparator(SeamPosition mode) : mode(mode), angle_weight(mode == spNearest ? 1.0f : 0.6f) {}

    // Whether a makes a better seam than b; `preferred` matters for "nearest" only.
    bool is_first_better(const SeamCandidate &a, const SeamCandidate &b, const Vec2f &preferred = Vec2f(0.f, 0.f)) const;
    // Whether a is at most slightly worse than b.
    bool is_first_not_much_worse(const SeamCandidate &a, const SeamCandidate &b) const;
};

} // namespace SeamPlacerImpl

struct PrintObjectSeamData
{
    using SeamCandidatesTree = SeamPlacerImpl::SeamCandidatesTree;

    struct LayerSeams
    {
        // Elements never move when one is appended: candidates refer to them.
        std::deque<SeamPlacerImpl::Perimeter> perimeters;
        std::vector<SeamPlacerImpl::SeamCandidate> candidates;
        std::unique_ptr<SeamCandidatesTree> candidate_tree;
    };

    // One entry per layer of the object, raft layers included.
    std::vector<LayerSeams> per_layer;
};

namespace SeamPlacerImpl {

// ---- candidates (SeamCandidates.cpp) ----

// Every index closer than max_distance (strictly), in the tree's pre-order.
template<typename Tree>
std::vector<size_t> find_nearby_points(const Tree &tree, const Vec3f &center, float max_distance)
{
    std::vector<size_t> out;
    const float max_sqr = max_distance * max_distance;
    auto visitor = [&](size_t idx, size_t axis) -> unsigned int {
        float d2 = 0.f;
        for (size_t a = 0; a < 3; ++a) {
            const float d = center[a] - tree.coordinate(idx, a);
            d2 += d * d;
        }
        if (d2 < max_sqr)
            out.push_back(idx);
        const float diff = center[axis] - tree.coordinate(idx, axis);
        if (diff * diff < max_sqr + 1e-4f)
            return 3;
        return diff > 0.f ? 2 : 1;
    };
    tree.visit(visitor);
    return out;
}

// The outlines to seam, with the region of each (same index, possibly null).
Polygons extract_perimeter_polygons(const Layer *layer, std::vector<const LayerRegion *> &corresponding_regions_out);

// Appends one perimeter and its candidates; nothing for an empty polygon.
void process_perimeter_polygon(const Polygon &orig_polygon, float z_coord, const LayerRegion *region,
                               const GlobalModelInfo &global_model_info, PrintObjectSeamData::LayerSeams &result);

// One turning angle per vertex, measured over arms of at least min_arm_length
// mm along the outline. lengths[i] is the edge from vertex i to i + 1.
std::vector<float> calculate_polygon_angles_at_vertices(const Polygon &polygon, const std::vector<float> &lengths,
                                                        float min_arm_length);

float gauss(float value, float mean_x_coord, float mean_value, float falloff_speed);
// About 1.33 on a straight outline, less at corners, least at sharp concave ones.
float compute_angle_penalty(float ccw_angle);

// The candidates before and after `point_index` on its perimeter, wrapping.
std::pair<size_t, size_t> find_previous_and_next_perimeter_point(const std::vector<SeamCandidate> &candidates,
                                                                 size_t point_index);

void gather_enforcers_blockers(GlobalModelInfo &result, const PrintObject *po);

// The print object's transformation with its x/y centre moved to the origin:
// the frame of the layer contours. Throws RuntimeError when the object has no
// model object or no instance to take the placement from.
Transform3d centred_object_transformation(const PrintObject &po);

// ---- visibility (SeamVisibility.cpp) ----

void compute_global_occlusion(GlobalModelInfo &result, const PrintObject *po, const std::function<void()> &throw_if_canceled);
// Whether two objects have the same occlusion mesh (same parts, placements and
// triangles), so one's occlusion serves for both.
bool same_occlusion_input(const PrintObject &a, const PrintObject &b);
// Gives `result` the occlusion samples and visibility `source` computed.
void copy_global_occlusion(GlobalModelInfo &result, const GlobalModelInfo &source);
std::vector<float> raycast_visibility(const AABBTreeIndirect::Tree3f &raycasting_tree, const indexed_triangle_set &triangles,
                                      const TriangleSetSamples &samples, size_t negative_volumes_start_index);

Vec3f sample_sphere_uniform(const Vec2f &samples);
Vec3f sample_hemisphere_uniform(const Vec2f &samples);
Vec3f sample_power_cosine_hemisphere(const Vec2f &samples, float power);

// ---- picking (SeamChoice.cpp) ----

void pick_seam_point(std::vector<SeamCandidate> &perimeter_points, size_t start_index, const SeamComparator &comparator);
size_t pick_nearest_seam_point_index(const std::vector<SeamCandidate> &perimeter_points, size_t start_index,
                                     const Vec2f &preferred_location);
void pick_random_seam_point(const std::vector<SeamCandidate> &perimeter_points, size_t start_index);

} // namespace SeamPlacerImpl

class SeamPlacer
{
public:
    using SeamCandidate = SeamPlacerImpl::SeamCandidate;
    // (layer index, candidate index)
    using SeamPoint = std::pair<size_t, size_t>;

    // Precomputes the seams of every object of the print; calls
    // throw_if_canceled between stages (it throws to abandon the work).
    void init(const Print &print, const std::function<void()> &throw_if_canceled);

    // Splits `loop` so that it starts at its seam and writes the seam's
    // unsupported distance (mm) into `overhang_out`. `last_pos` is the nozzle
    // position (scaled). A loop of an object or layer init did not see is left
    // as it is.
    void place_seam(const Layer *layer, ExtrusionLoop &loop, const Point &last_pos, float &overhang_out) const;

    // ---- stages, in the order init runs them ----
    void gather_seam_candidates(const PrintObject *po, const SeamPlacerImpl::GlobalModelInfo &global_model_info);
    void calculate_candidates_visibility(const PrintObject *po, const SeamPlacerImpl::GlobalModelInfo &global_model_info);
    void calculate_overhangs_and_layer_embedding(const PrintObject *po);
    void align_seam_points(const PrintObject *po, const SeamPlacerImpl::SeamComparator &comparator);

    std::vector<SeamPoint> find_seam_string(const PrintObject *po, SeamPoint start_seam,
                                            const SeamPlacerImpl::SeamComparator &comparator) const;
    static std::optional<SeamPoint> find_next_seam_in_layer(const std::vector<PrintObjectSeamData::LayerSeams> &layers,
                                                            const Vec3f &projected_position, size_t layer_idx,
                                                            float max_distance,
                                                            const SeamPlacerImpl::SeamComparator &comparator);

    std::unordered_map<const PrintObject *, PrintObjectSeamData> m_seams_by_object;
};

} // namespace Kerfa

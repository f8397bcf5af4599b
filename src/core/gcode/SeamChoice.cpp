// Ranking and picking seam candidates, chaining picks into vertical strings
// smoothed by a fitted curve, the per-export driver and the placement of a
// seam on a wall loop.

#include "core/gcode/SeamPlacer.hpp"

#include "core/geometry/primitives/CurveFitting.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/Parallel.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <memory>
#include <cmath>

namespace Kerfa {
namespace SeamPlacerImpl {

namespace {

constexpr float sharp_angle_limit = 0.9599311f; // 55 degrees
constexpr float embedded_limit = -0.5f;         // mm inside the own layer
constexpr size_t seam_align_minimum_string_seams = 6;
constexpr float seam_align_tolerable_dist_factor = 4.0f;
constexpr size_t seam_align_string_tries = 20;

float cost_of(const SeamCandidate &c, const SeamComparator &comparator, const Vec2f &preferred, bool with_distance)
{
    float distance_penalty = 0.f;
    if (with_distance && comparator.mode == spNearest)
        distance_penalty = 1.f - gauss((c.position.head<2>() - preferred).norm(), 0.f, 1.f, 0.005f);
    return distance_penalty + c.visibility + c.overhang + comparator.angle_weight * compute_angle_penalty(c.turn_angle);
}

Vec2f normalized_or_zero(const Vec2f &v)
{
    const float n = v.norm();
    return n > 0.f ? Vec2f(v / n) : v;
}

Vec3f normalized_or_zero(const Vec3f &v)
{
    const float n = v.norm();
    return n > 0.f ? Vec3f(v / n) : v;
}

Point scaled_point(const Vec2f &mm) { return Point(coord_t(double(mm.x()) / SCALING_FACTOR), coord_t(double(mm.y()) / SCALING_FACTOR)); }

Vec2f unscaled_point(const Point &p) { return Vec2f(float(unscale(double(p.x()))), float(unscale(double(p.y())))); }

} // namespace

bool SeamComparator::is_first_better(const SeamCandidate &a, const SeamCandidate &b, const Vec2f &preferred) const
{
    if (mode == spAligned && a.enforced_center != b.enforced_center)
        return a.enforced_center;
    if (a.paint_state != b.paint_state)
        return a.paint_state > b.paint_state;
    // Equal overhangs decide nothing: the later rules choose between them.
    if ((a.overhang > 0.f || b.overhang > 0.f) && a.overhang != b.overhang)
        return a.overhang < b.overhang;
    if (a.own_layer_distance < embedded_limit && b.own_layer_distance > embedded_limit)
        return true;
    if (a.own_layer_distance > embedded_limit && b.own_layer_distance < embedded_limit)
        return false;
    if (mode == spRear && a.position.y() != b.position.y())
        return a.position.y() > b.position.y();
    return cost_of(a, *this, preferred, true) < cost_of(b, *this, preferred, true);
}

bool SeamComparator::is_first_not_much_worse(const SeamCandidate &a, const SeamCandidate &b) const
{
    if (mode == spAligned && a.enforced_center != b.enforced_center)
        return a.enforced_center;
    if (a.paint_state == Enforced)
        return true;
    if (a.paint_state == Blocked)
        return false;
    if (a.paint_state != b.paint_state)
        return a.paint_state > b.paint_state;
    if ((a.overhang > 0.f || b.overhang > 0.f) && std::abs(a.overhang - b.overhang) > 0.1f * a.perimeter.line_width)
        return a.overhang < b.overhang;
    if (a.own_layer_distance < embedded_limit && b.own_layer_distance > embedded_limit)
        return true;
    if (a.own_layer_distance > embedded_limit && b.own_layer_distance < embedded_limit)
        return false;
    if (mode == spRandom)
        return true;
    if (mode == spRear)
        return a.position.y() + 1.5f > b.position.y();
    const float cost_a = cost_of(a, *this, Vec2f::Zero(), false);
    const float cost_b = cost_of(b, *this, Vec2f::Zero(), false);
    return cost_a <= cost_b || cost_a - cost_b < 0.3f;
}

void pick_seam_point(std::vector<SeamCandidate> &perimeter_points, size_t start_index, const SeamComparator &comparator)
{
    Perimeter &perimeter = perimeter_points[start_index].perimeter;
    size_t seam_index = start_index;
    for (size_t i = start_index; i < perimeter.stop_index; ++i)
        if (comparator.is_first_better(perimeter_points[i], perimeter_points[seam_index]))
            seam_index = i;
    perimeter.chosen_index = seam_index;
}

size_t pick_nearest_seam_point_index(const std::vector<SeamCandidate> &perimeter_points, size_t start_index,
                                     const Vec2f &preferred_location)
{
    const SeamComparator comparator(spNearest);
    const size_t end_index = perimeter_points[start_index].perimeter.stop_index;
    size_t seam_index = start_index;
    for (size_t i = start_index; i < end_index; ++i)
        if (comparator.is_first_better(perimeter_points[i], perimeter_points[seam_index], preferred_location))
            seam_index = i;
    return seam_index;
}

void pick_random_seam_point(const std::vector<SeamCandidate> &perimeter_points, size_t start_index)
{
    const SeamComparator comparator(spRandom);
    Perimeter &perimeter = perimeter_points[start_index].perimeter;
    const size_t end_index = perimeter.stop_index;

    struct Viable
    {
        size_t index;
        float edge_length;
        Vec3f edge;
    };
    std::vector<Viable> viables;
    const SeamCandidate *reference = &perimeter_points[start_index];
    for (size_t i = start_index; i < end_index; ++i) {
        const size_t next = i + 1 == end_index ? start_index : i + 1;
        const Vec3f edge = perimeter_points[next].position - perimeter_points[i].position;
        const SeamCandidate &candidate = perimeter_points[i];
        if (comparator.is_first_not_much_worse(candidate, *reference) &&
            comparator.is_first_not_much_worse(*reference, candidate)) {
            viables.push_back({ i, edge.norm(), edge });
        } else if (!comparator.is_first_not_much_worse(*reference, candidate)) {
            viables.clear();
            viables.push_back({ i, edge.norm(), edge });
            reference = &candidate;
        }
    }

    float length_sum = 0.f;
    for (const Viable &v : viables)
        length_sum += v.edge_length;

    // The outline itself seeds the choice: the same outline gets the same seam
    // in every export.
    const Vec3f &p = perimeter_points[start_index].position;
    const float hashed = std::abs(std::sin(p.z() * 133.3333f + p.x() * 12.9898f + p.y() * 78.233f) * 43758.547f);
    float offset = (hashed - std::trunc(hashed)) * length_sum;

    size_t point_idx = 0;
    while (point_idx + 1 < viables.size() && offset - viables[point_idx].edge_length > 0.f) {
        offset -= viables[point_idx].edge_length;
        ++point_idx;
    }
    const Viable &chosen = viables[point_idx];
    const Vec3f direction = chosen.edge_length > 0.f ? Vec3f(chosen.edge / chosen.edge_length) : chosen.edge;
    perimeter.chosen_index = chosen.index;
    perimeter.fixed_seam_position = perimeter_points[chosen.index].position + offset * direction;
    perimeter.seam_fixed = true;
}

} // namespace SeamPlacerImpl

using namespace SeamPlacerImpl;

std::optional<SeamPlacer::SeamPoint> SeamPlacer::find_next_seam_in_layer(
    const std::vector<PrintObjectSeamData::LayerSeams> &layers, const Vec3f &projected_position, size_t layer_idx,
    float max_distance, const SeamComparator &comparator)
{
    const PrintObjectSeamData::LayerSeams &layer = layers[layer_idx];
    const std::vector<SeamCandidate> &candidates = layer.candidates;
    const std::vector<size_t> nearby = find_nearby_points(*layer.candidate_tree, projected_position, max_distance);
    if (nearby.empty())
        return std::nullopt;

    const Vec2f preferred = projected_position.head<2>();
    size_t best = nearby.front();
    size_t nearest = nearby.front();
    for (size_t c : nearby) {
        if (candidates[c].perimeter.seam_fixed)
            continue;
        if (comparator.is_first_better(candidates[c], candidates[best], preferred) || candidates[best].perimeter.seam_fixed)
            best = c;
        if ((candidates[c].position - projected_position).squaredNorm() <
                (candidates[nearest].position - projected_position).squaredNorm() ||
            candidates[nearest].perimeter.seam_fixed)
            nearest = c;
    }

    const Perimeter &perimeter = candidates[nearest].perimeter;
    if (perimeter.seam_fixed)
        return std::nullopt;
    const size_t chosen = perimeter.chosen_index;
    const float enforced_reach = 3.f * max_distance;
    if (candidates[chosen].enforced_center &&
        (candidates[chosen].position - projected_position).squaredNorm() < enforced_reach * enforced_reach)
        return SeamPoint{ layer_idx, chosen };
    if (comparator.is_first_not_much_worse(candidates[nearest], candidates[chosen]))
        return SeamPoint{ layer_idx, nearest };
    if (comparator.is_first_not_much_worse(candidates[best], candidates[chosen]))
        return SeamPoint{ layer_idx, best };
    return std::nullopt;
}

std::vector<SeamPlacer::SeamPoint> SeamPlacer::find_seam_string(const PrintObject *po, SeamPoint start_seam,
                                                                const SeamComparator &comparator) const
{
    const std::vector<PrintObjectSeamData::LayerSeams> &layers = m_seams_by_object.at(po).per_layer;
    const size_t start_layer = start_seam.first;
    const float max_distance =
        seam_align_tolerable_dist_factor * layers[start_layer].candidates[start_seam.second].perimeter.line_width;

    std::vector<SeamPoint> seam_string{ start_seam };
    SeamPoint prev = start_seam;
    long direction = 1;
    long next_layer = long(start_layer) + 1;
    for (;;) {
        if (direction == 1 && next_layer >= long(layers.size())) {
            if (start_layer == 0)
                break;
            direction = -1;
            prev = start_seam;
            next_layer = long(start_layer) - 1;
        }
        const Vec3f &prev_position = layers[prev.first].candidates[prev.second].position;
        const Vec3f projected(prev_position.x(), prev_position.y(), float(po->get_layer(size_t(next_layer))->slice_z));
        const std::optional<SeamPoint> found =
            find_next_seam_in_layer(layers, projected, size_t(next_layer), max_distance, comparator);
        if (found) {
            seam_string.push_back(*found);
            prev = *found;
            next_layer += direction;
            if (next_layer < 0)
                break;
        } else {
            if (direction == -1 || start_layer == 0)
                break;
            direction = -1;
            prev = start_seam;
            next_layer = long(start_layer) - 1;
        }
    }
    return seam_string;
}

void SeamPlacer::align_seam_points(const PrintObject *po, const SeamComparator &comparator)
{
    std::vector<PrintObjectSeamData::LayerSeams> &layers = m_seams_by_object.at(po).per_layer;
    auto candidate = [&layers](const SeamPoint &p) -> SeamCandidate & { return layers[p.first].candidates[p.second]; };

    std::vector<SeamPoint> seams;
    for (size_t layer_idx = 0; layer_idx < layers.size(); ++layer_idx)
        for (const Perimeter &perimeter : layers[layer_idx].perimeters)
            seams.emplace_back(layer_idx, perimeter.chosen_index);
    // Best seams first: they decide where the strings run.
    std::stable_sort(seams.begin(), seams.end(), [&](const SeamPoint &l, const SeamPoint &r) {
        return comparator.is_first_better(candidate(l), candidate(r));
    });

    std::vector<Vec2f> observations;
    std::vector<float> observation_points;
    std::vector<float> weights;
    for (const SeamPoint &seam : seams) {
        if (candidate(seam).perimeter.seam_fixed)
            continue;
        std::vector<SeamPoint> seam_string = find_seam_string(po, seam, comparator);
        // A few alternative starts along the string; the longest string wins.
        const size_t step = seam_string.size() / seam_align_string_tries + 1;
        for (size_t k = 0; k < seam_string.size(); k += step) {
            const SeamPoint alternative_start{ seam_string[k].first, candidate(seam_string[k]).perimeter.chosen_index };
            std::vector<SeamPoint> alternative = find_seam_string(po, alternative_start, comparator);
            if (alternative.size() > seam_string.size())
                seam_string = std::move(alternative);
        }
        if (seam_string.size() < seam_align_minimum_string_seams)
            continue;

        std::sort(seam_string.begin(), seam_string.end(),
                  [](const SeamPoint &l, const SeamPoint &r) { return l.first < r.first; });

        observations.assign(seam_string.size(), Vec2f::Zero());
        observation_points.assign(seam_string.size(), 0.f);
        weights.assign(seam_string.size(), 0.f);
        float string_length = 0.f;
        for (size_t k = 0; k < seam_string.size(); ++k) {
            const SeamCandidate &c = candidate(seam_string[k]);
            observations[k] = c.position.head<2>();
            observation_points[k] = c.position.z();
            weights[k] = 1.f / (compute_angle_penalty(c.turn_angle) + 0.1f) + (c.paint_state == Enforced ? 3.f : 0.f);
            if (k == 0)
                continue;
            const Vec3f &prev_position = candidate(seam_string[k - 1]).position;
            float turn = 0.f;
            if (k + 1 < seam_string.size()) {
                const Vec3f u = normalized_or_zero(Vec3f(c.position - prev_position));
                const Vec3f v = normalized_or_zero(Vec3f(candidate(seam_string[k + 1]).position - c.position));
                turn = std::abs(std::acos(std::clamp(u.dot(v), -1.f, 1.f)));
            }
            float factor = 1.f;
            if (c.paint_state != Enforced && 2.f * std::abs(c.turn_angle) < turn)
                factor = -0.8f;
            string_length += factor * (c.position - prev_position).norm();
        }
        if (comparator.mode == spRear)
            string_length *= 0.3f;
        size_t segments = 1;
        if (string_length > 0.f && size_t(string_length * 0.25f) >= 2)
            segments = size_t(string_length * 0.25f);

        const Geometry::SeamCurve curve = Geometry::fit_curve(observations, observation_points, weights, segments, 0);

        // Sharp corners keep their own position, straight stretches follow the curve.
        for (const SeamPoint &entry : seam_string) {
            SeamCandidate &c = candidate(entry);
            float t = std::min(1.f, float(std::pow(std::abs(c.turn_angle) / sharp_angle_limit, 3)));
            if (c.paint_state == Enforced)
                t = std::max(0.4f, t);
            const Vec2f fitted = curve.value_at(c.position.z());
            const Vec2f blended = t * c.position.head<2>() + (1.f - t) * fitted;
            c.perimeter.chosen_index = entry.second;
            c.perimeter.fixed_seam_position = Vec3f(blended.x(), blended.y(), c.position.z());
            c.perimeter.seam_fixed = true;
        }
    }
}

void SeamPlacer::init(const Print &print, const std::function<void()> &throw_if_canceled_in)
{
    const std::function<void()> throw_if_canceled = throw_if_canceled_in ? throw_if_canceled_in : [] {};
    m_seams_by_object.clear();
    // Occlusion of each distinct object mesh, computed once: copies loaded as
    // separate objects cost no second ray cast.
    std::vector<std::pair<const PrintObject *, std::unique_ptr<GlobalModelInfo>>> occlusions;

    for (const PrintObject *po : print.objects()) {
        throw_if_canceled();
        const SeamPosition configured_seam_preference = po->config().seam_position.value;
        const SeamComparator comparator(configured_seam_preference);
        const bool needs_visibility = configured_seam_preference == spNearest || configured_seam_preference == spAligned;

        {
            auto info = std::make_unique<GlobalModelInfo>();
            GlobalModelInfo &global_model_info = *info;
            gather_enforcers_blockers(global_model_info, po);
            throw_if_canceled();
            if (needs_visibility) {
                const auto source = std::find_if(occlusions.begin(), occlusions.end(), [po](const auto &computed) {
                    return same_occlusion_input(*po, *computed.first);
                });
                if (source != occlusions.end()) {
                    copy_global_occlusion(global_model_info, *source->second);
                } else {
                    compute_global_occlusion(global_model_info, po, throw_if_canceled);
                    occlusions.emplace_back(po, std::move(info));
                }
            }
            throw_if_canceled();

            BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: gather_seam_candidates: start";
            gather_seam_candidates(po, global_model_info);
            BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: gather_seam_candidates: end";
            throw_if_canceled();

            if (needs_visibility) {
                BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: calculate_candidates_visibility : start";
                calculate_candidates_visibility(po, global_model_info);
                BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: calculate_candidates_visibility : end";
            }
        }
        throw_if_canceled();

        BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: calculate_overhangs and layer embdedding : start";
        calculate_overhangs_and_layer_embedding(po);
        BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: calculate_overhangs and layer embdedding: end";
        throw_if_canceled();

        if (configured_seam_preference != spNearest) {
            BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: pick_seam_point : start";
            std::vector<PrintObjectSeamData::LayerSeams> &layers = m_seams_by_object.at(po).per_layer;
            parallel_for(size_t(0), layers.size(), [&](size_t layer_idx) {
                std::vector<SeamCandidate> &candidates = layers[layer_idx].candidates;
                for (size_t current = 0; current < candidates.size(); current = candidates[current].perimeter.stop_index) {
                    if (configured_seam_preference == spRandom)
                        pick_random_seam_point(candidates, current);
                    else
                        pick_seam_point(candidates, current, comparator);
                }
            });
            BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: pick_seam_point : end";
        }
        throw_if_canceled();

        if (configured_seam_preference == spAligned || configured_seam_preference == spRear) {
            BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: align_seam_points : start";
            align_seam_points(po, comparator);
            BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: align_seam_points : end";
        }
    }
}

void SeamPlacer::place_seam(const Layer *layer, ExtrusionLoop &loop, const Point &last_pos, float &overhang_out) const
{
    const PrintObject *po = layer->object();
    const auto seams_it = m_seams_by_object.find(po);
    if (seams_it == m_seams_by_object.end())
        return;
    const std::vector<PrintObjectSeamData::LayerSeams> &per_layer = seams_it->second.per_layer;
    const long layer_index = long(layer->id()) - long(po->slicing_parameters().raft_layers());
    if (layer_index < 0 || layer_index >= long(per_layer.size()))
        return;
    const PrintObjectSeamData::LayerSeams &layer_perimeters = per_layer[size_t(layer_index)];
    const std::vector<SeamCandidate> &candidates = layer_perimeters.candidates;
    if (candidates.empty() || !layer_perimeters.candidate_tree)
        return;
    const float z = float(layer->slice_z);

    // The loop's perimeter: usually two nearest-point queries agree at once.
    size_t closest_index = 0;
    size_t points_count = 0;
    for (const ExtrusionPath &path : loop.paths)
        points_count += path.polyline.points.size();
    if (points_count > 0) {
        const Perimeter *previous = nullptr;
        bool done = false;
        for (const ExtrusionPath &path : loop.paths) {
            for (const Point &p : path.polyline.points) {
                const Vec2f xy = unscaled_point(p);
                closest_index = find_closest_point(*layer_perimeters.candidate_tree, Vec3f(xy.x(), xy.y(), z));
                const Perimeter *current = &candidates[closest_index].perimeter;
                if (current == previous) {
                    done = true;
                    break;
                }
                previous = current;
            }
            if (done)
                break;
        }
    }
    const Perimeter &perimeter = candidates[closest_index].perimeter;

    size_t seam_index;
    Vec3f seam_position;
    if (perimeter.seam_fixed) {
        seam_index = perimeter.chosen_index;
        seam_position = perimeter.fixed_seam_position;
    } else {
        seam_index = po->config().seam_position.value == spNearest
                         ? pick_nearest_seam_point_index(candidates, perimeter.first_index, unscaled_point(last_pos))
                         : perimeter.chosen_index;
        seam_position = candidates[seam_index].position;
    }
    Point seam_point = scaled_point(seam_position.head<2>());
    overhang_out = candidates[seam_index].unsupported_distance;

    if (loop.role() == ExtrusionRole::InnerWall && !loop.paths.empty()) {
        LoopClosestPoint projected = loop.get_closest_path_and_point(seam_point, false);
        const float depth = float((unscale(projected.foot) - unscale(seam_point)).norm());
        const SeamCandidate &c = candidates[seam_index];
        const float angle = c.turn_angle;
        const float angle_factor = std::cos(angle / 2.f);
        float shift;
        if ((seam_position - c.position).squaredNorm() < depth && angle < -0.0001f) {
            // A concave corner: move along its bisector so that the inner seam
            // sits in the corner too.
            const auto [prev, next] = find_previous_and_next_perimeter_point(candidates, seam_index);
            const Vec2f a = normalized_or_zero(Vec2f(c.position.head<2>() - candidates[prev].position.head<2>()));
            const Vec2f b = normalized_or_zero(Vec2f(c.position.head<2>() - candidates[next].position.head<2>()));
            const Vec2f bisector = (a + b) / 2.f;
            shift = depth * 1.4142f / angle_factor;
            const Vec2f target = c.position.head<2>() + bisector * shift;
            projected = loop.get_closest_path_and_point(scaled_point(target), false);
        } else {
            shift = angle_factor * depth / 1.4142f;
        }
        seam_point = projected.foot;

        const double loop_length_mm = unscale(loop.length());
        if (po->config().staggered_inner_seams.value && loop_length_mm > 0.) {
            float rest = std::max(loop.paths[projected.path_index].width, shift);
            if (rest > 0.f) {
                // Whole laps change nothing.
                rest = float(std::fmod(double(rest), loop_length_mm));
                size_t path_idx = projected.path_index;
                size_t point_idx = projected.segment_index + 1;
                Point current = seam_point;
                while (rest > 0.f) {
                    const Points &points = loop.paths[path_idx].polyline.points;
                    if (point_idx >= points.size()) {
                        path_idx = (path_idx + 1) % loop.paths.size();
                        point_idx = 0;
                        continue;
                    }
                    const Point &next = points[point_idx];
                    const Vec2d from = unscale(current);
                    const Vec2d to = unscale(next);
                    const float d = float((to - from).norm());
                    if (d > rest) {
                        const Vec2d at = from + (to - from) * (double(rest) / double(d));
                        seam_point = Point(coord_t(at.x() / SCALING_FACTOR), coord_t(at.y() / SCALING_FACTOR));
                        break;
                    }
                    seam_point = next;
                    current = next;
                    rest -= d;
                    ++point_idx;
                }
            }
        }
    }

    if (!loop.split_at_vertex(seam_point, scale_(0.0015)))
        loop.split_at(seam_point, true, scale_(0.001));
}

} // namespace Kerfa

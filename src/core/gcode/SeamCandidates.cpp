// Seam candidates: the outer-wall outlines of every layer with their turning
// angles and seam painting, and the painted enforcer and blocker meshes.

#include "core/gcode/SeamPlacer.hpp"

#include "core/Exception.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/FacetsAnnotation.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/Parallel.hpp"

#include <boost/log/trivial.hpp>

#include <cmath>
#include <limits>
#include <queue>

namespace Kerfa {
namespace SeamPlacerImpl {

namespace {

constexpr float sharp_angle_limit = 0.9599311f; // 55 degrees
constexpr float enforcer_oversampling_step = 0.2f; // mm

bool near_mesh(const indexed_triangle_set &mesh, const AABBTreeIndirect::Tree3f &tree, const Vec3f &position, float radius)
{
    if (mesh.indices.empty() || mesh.vertices.empty() || tree.empty())
        return false;
    AABBTreeIndirect::detail::IndexedTriangleSetDistancer<stl_vertex, stl_triangle_vertex_indices,
                                                          AABBTreeIndirect::Tree3f, Vec3f>
        distancer{ mesh.vertices, mesh.indices, tree, position };
    constexpr size_t none = std::numeric_limits<size_t>::max();
    size_t hit_idx = none;
    Vec3f hit_point = position;
    AABBTreeIndirect::detail::squared_distance_to_indexed_primitives_recursive(distancer, size_t(0), 0.f,
                                                                               radius * radius, hit_idx, hit_point);
    return hit_idx != none;
}

bool is_outer_wall(const ExtrusionEntity &entity)
{
    if (entity.role() == ExtrusionRole::OuterWall)
        return true;
    if (entity.is_loop())
        for (const ExtrusionPath &path : static_cast<const ExtrusionLoop &>(entity).paths)
            if (path.role() == ExtrusionRole::OuterWall)
                return true;
    return false;
}

Polygon polygon_of(const ExtrusionEntity &entity)
{
    Polygon out;
    entity.collect_points(out.points);
    return out;
}

} // namespace

bool GlobalModelInfo::near_enforcer(const Vec3f &position, float radius) const
{
    return near_mesh(enforcer_mesh, enforcer_tree, position, radius);
}

bool GlobalModelInfo::near_blocker(const Vec3f &position, float radius) const
{
    return near_mesh(blocker_mesh, blocker_tree, position, radius);
}

Polygons extract_perimeter_polygons(const Layer *layer, std::vector<const LayerRegion *> &corresponding_regions_out)
{
    Polygons polygons;
    for (const LayerRegion *layer_region : layer->regions()) {
        for (const ExtrusionEntity *entity : layer_region->perimeters.entities) {
            if (entity->is_collection()) {
                for (const ExtrusionEntity *child : static_cast<const ExtrusionEntityCollection *>(entity)->entities)
                    if (is_outer_wall(*child)) {
                        polygons.push_back(polygon_of(*child));
                        corresponding_regions_out.push_back(layer_region);
                    }
                // No outer wall so far: take the whole collection rather than nothing.
                if (polygons.empty()) {
                    polygons.push_back(polygon_of(*entity));
                    corresponding_regions_out.push_back(layer_region);
                }
            } else {
                polygons.push_back(polygon_of(*entity));
                corresponding_regions_out.push_back(layer_region);
            }
        }
    }
    // Every layer gets one perimeter, so that place_seam always finds something.
    if (polygons.empty()) {
        Polygon lone;
        lone.points.emplace_back(0, 0);
        polygons.push_back(std::move(lone));
        corresponding_regions_out.push_back(nullptr);
    }
    return polygons;
}

std::vector<float> calculate_polygon_angles_at_vertices(const Polygon &polygon, const std::vector<float> &lengths,
                                                        float min_arm_length)
{
    const size_t n = polygon.points.size();
    std::vector<float> result(n, 0.f);
    if (n == 0)
        return result;
    auto prev_idx = [n](size_t i) { return i == 0 ? n - 1 : i - 1; };
    auto next_idx = [n](size_t i) { return i + 1 == n ? 0 : i + 1; };

    size_t idx_prev = 0;
    size_t idx_next = 0;
    float distance_to_prev = 0.f;
    float distance_to_next = 0.f;
    if (min_arm_length > 0.f) {
        double total = 0.;
        for (float l : lengths)
            total += l;
        // An outline without length would never reach the arm.
        if (total <= 0.)
            return result;
        while (distance_to_prev < min_arm_length) {
            idx_prev = prev_idx(idx_prev);
            distance_to_prev += lengths[idx_prev];
        }
    }
    for (size_t idx_curr = 0; idx_curr < n; ++idx_curr) {
        while (distance_to_prev - lengths[idx_prev] > min_arm_length) {
            distance_to_prev -= lengths[idx_prev];
            idx_prev = next_idx(idx_prev);
        }
        while (distance_to_next < min_arm_length) {
            distance_to_next += lengths[idx_next];
            idx_next = next_idx(idx_next);
        }
        const Vec2d p0 = polygon.points[idx_prev].cast<double>();
        const Vec2d p1 = polygon.points[idx_curr].cast<double>();
        const Vec2d p2 = polygon.points[idx_next].cast<double>();
        const Vec2d u = p1 - p0;
        const Vec2d w = p2 - p1;
        result[idx_curr] = float(std::atan2(u.x() * w.y() - u.y() * w.x(), u.dot(w)));
        distance_to_prev += lengths[idx_curr];
        distance_to_next -= lengths[idx_curr];
    }
    return result;
}

float gauss(float value, float mean_x_coord, float mean_value, float falloff_speed)
{
    const float shifted = value - mean_x_coord;
    const float denominator = falloff_speed * shifted * shifted + 1.0f;
    const float exponent = 1.0f / denominator;
    return mean_value * (std::exp(exponent) - 1.0f) / 1.7182817f;
}

float compute_angle_penalty(float ccw_angle)
{
    // Concave corners (negative angles) come out cheapest.
    return gauss(ccw_angle, 0.0f, 1.0f, 3.0f) + 1.0f / (2.0f + std::exp(-ccw_angle));
}

std::pair<size_t, size_t> find_previous_and_next_perimeter_point(const std::vector<SeamCandidate> &candidates,
                                                                 size_t point_index)
{
    const Perimeter &perimeter = candidates[point_index].perimeter;
    const size_t prev = point_index == perimeter.first_index ? perimeter.stop_index - 1 : point_index - 1;
    const size_t next = point_index == perimeter.stop_index - 1 ? perimeter.first_index : point_index + 1;
    return { prev, next };
}

void process_perimeter_polygon(const Polygon &orig_polygon, float z_coord, const LayerRegion *region,
                               const GlobalModelInfo &global_model_info, PrintObjectSeamData::LayerSeams &result)
{
    if (orig_polygon.points.empty())
        return;
    Polygon polygon = orig_polygon;
    const bool was_clockwise = polygon.make_counter_clockwise();
    const size_t n = polygon.points.size();

    const float angle_arm_length = region != nullptr ? region->flow(frOuterWall).nozzle_diameter() : 0.5f;

    std::vector<float> lengths;
    lengths.reserve(n);
    for (size_t i = 0; i + 1 < n; ++i)
        lengths.push_back(float((unscale(polygon.points[i]) - unscale(polygon.points[i + 1])).norm()));
    lengths.push_back(float(std::max((unscale(polygon.points[0]) - unscale(polygon.points[n - 1])).norm(), 0.1)));

    const std::vector<float> angles = calculate_polygon_angles_at_vertices(polygon, lengths, angle_arm_length);

    result.perimeters.emplace_back();
    Perimeter &perimeter = result.perimeters.back();
    perimeter.first_index = result.candidates.size();
    perimeter.line_width = region != nullptr ? region->flow(frOuterWall).width() : 0.f;

    std::queue<Vec3f> vertices;
    for (const Point &p : polygon.points) {
        const Vec2d u = unscale(p);
        vertices.emplace(float(u.x()), float(u.y()), z_coord);
    }
    const Vec3f first = vertices.front();
    std::queue<Vec3f> inserted;
    size_t vertex_index = 0;

    while (!inserted.empty() || !vertices.empty()) {
        Vec3f position;
        float angle = 0.f;
        bool is_vertex = false;
        if (!inserted.empty()) {
            position = inserted.front();
            inserted.pop();
        } else {
            position = vertices.front();
            vertices.pop();
            angle = was_clockwise ? -angles[vertex_index] : angles[vertex_index];
            ++vertex_index;
            is_vertex = true;
        }

        EnforcedBlockedSeamPoint type = Unpainted;
        if (global_model_info.near_enforcer(position, perimeter.line_width))
            type = Enforced;
        if (global_model_info.near_blocker(position, perimeter.line_width))
            type = Blocked;

        if (is_vertex) {
            // Along edges leading away from an enforcer, add candidates so that a
            // painted stretch is not represented by its end vertices only.
            const Vec3f next = vertices.empty() ? first : vertices.front();
            const float distance = (position - next).norm();
            if (distance > enforcer_oversampling_step && global_model_info.near_enforcer(position, distance)) {
                const Vec3f direction = (next - position) / distance;
                for (int k = 1;; ++k) {
                    const float step = float(k) * enforcer_oversampling_step;
                    if (!(step < distance))
                        break;
                    inserted.push(position + step * direction);
                }
            }
        }
        result.candidates.emplace_back(position, perimeter, angle, type);
    }
    perimeter.stop_index = result.candidates.size();

    // The middle of the longest enforced run, at a sharp corner when the run has one.
    std::vector<SeamCandidate> &candidates = result.candidates;
    const size_t first_index = perimeter.first_index;
    const size_t stop_index = perimeter.stop_index;
    auto is_enforced = [&](size_t i) { return candidates[i].paint_state == Enforced; };
    auto next_of = [&](size_t i) { return i + 1 == stop_index ? first_index : i + 1; };
    bool any_enforced = false;
    for (size_t i = first_index; i < stop_index; ++i)
        any_enforced |= is_enforced(i);
    if (!any_enforced)
        return;

    std::vector<size_t> bounds;
    for (size_t i = first_index; i < stop_index; ++i) {
        const size_t next = next_of(i);
        if (is_enforced(i) != is_enforced(next))
            bounds.push_back(next);
    }
    if (bounds.empty())
        return; // enforced everywhere
    size_t pair_start = 0;
    if (!is_enforced(bounds.front())) {
        bounds.push_back(bounds.front());
        pair_start = 1;
    }
    const size_t perimeter_size = stop_index - first_index;
    size_t best_length = 0;
    size_t best_start = 0;
    size_t best_end = 0;
    for (size_t k = pair_start; k + 1 < bounds.size(); k += 2) {
        const size_t start = bounds[k];
        const size_t end = bounds[k + 1];
        const size_t length = end > start ? end - start : perimeter_size - (start - first_index) + (end - first_index);
        if (length > best_length) {
            best_length = length;
            best_start = start;
            best_end = end;
        }
    }
    if (best_length == 0)
        return;
    std::vector<size_t> run;
    std::vector<size_t> sharp;
    for (size_t i = best_start; i != best_end; i = next_of(i)) {
        run.push_back(i);
        if (std::abs(candidates[i].turn_angle) > sharp_angle_limit)
            sharp.push_back(i);
    }
    const std::vector<size_t> &pick_from = sharp.empty() ? run : sharp;
    candidates[pick_from[pick_from.size() / 2]].enforced_center = true;
}

Transform3d centred_object_transformation(const PrintObject &po)
{
    const ModelObject *model_object = po.model_object();
    if (model_object == nullptr)
        throw RuntimeError("SeamPlacer: the print object has no model object to read its meshes from");
    const ModelInstance *instance = nullptr;
    if (!po.instances().empty() && po.instances().front().model_instance != nullptr)
        instance = po.instances().front().model_instance;
    else if (!model_object->instances.empty())
        instance = model_object->instances.front().get();
    if (instance == nullptr)
        throw RuntimeError("SeamPlacer: object \"" + model_object->name + "\" has no instance to place its seams by");

    // The instance's placement without its position on the bed, centred in x
    // and y over the model parts: the frame the layer contours are sliced in.
    Transform3d trafo = instance->get_matrix();
    trafo.translation().x() = 0.;
    trafo.translation().y() = 0.;
    Vec3d lo = Vec3d::Constant(std::numeric_limits<double>::max());
    Vec3d hi = Vec3d::Constant(std::numeric_limits<double>::lowest());
    bool any = false;
    for (const auto &volume : model_object->volumes) {
        if (!volume->is_model_part())
            continue;
        const Transform3d m = trafo * volume->get_matrix();
        for (const stl_vertex &v : volume->mesh().its.vertices) {
            const Vec3d p = m * v.cast<double>();
            lo = lo.cwiseMin(p);
            hi = hi.cwiseMax(p);
            any = true;
        }
    }
    if (any) {
        const Vec3d center = (lo + hi) * 0.5;
        trafo.pretranslate(Vec3d(-center.x(), -center.y(), 0.));
    }
    return trafo;
}

void gather_enforcers_blockers(GlobalModelInfo &result, const PrintObject *po)
{
    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: build AABB trees for raycasting enforcers/blockers: start";
    const Transform3d obj_transform = centred_object_transformation(*po);
    auto append = [](indexed_triangle_set &into, indexed_triangle_set &&facets, const Transform3d &trafo) {
        for (stl_vertex &v : facets.vertices)
            v = (trafo * v.cast<double>()).cast<float>();
        its_merge(into, facets);
    };
    for (const auto &volume : po->model_object()->volumes) {
        if (volume->seam_facets.empty())
            continue;
        const Transform3d trafo = obj_transform * volume->get_matrix();
        append(result.enforcer_mesh, volume->seam_facets.get_facets(*volume, EnforcerBlockerType::ENFORCER), trafo);
        append(result.blocker_mesh, volume->seam_facets.get_facets(*volume, EnforcerBlockerType::BLOCKER), trafo);
    }
    result.enforcer_tree = AABBTreeIndirect::build_aabb_tree_over_indexed_triangle_set(result.enforcer_mesh.vertices,
                                                                                      result.enforcer_mesh.indices);
    result.blocker_tree = AABBTreeIndirect::build_aabb_tree_over_indexed_triangle_set(result.blocker_mesh.vertices,
                                                                                     result.blocker_mesh.indices);
    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: build AABB trees for raycasting enforcers/blockers: end";
}

} // namespace SeamPlacerImpl

void SeamPlacer::gather_seam_candidates(const PrintObject *po, const SeamPlacerImpl::GlobalModelInfo &global_model_info)
{
    using namespace SeamPlacerImpl;
    PrintObjectSeamData &seam_data = m_seams_by_object[po];
    seam_data.per_layer.resize(po->layers().size());
    parallel_for(size_t(0), po->layers().size(), [&](size_t layer_idx) {
        const Layer *layer = po->get_layer(layer_idx);
        PrintObjectSeamData::LayerSeams &layer_seams = seam_data.per_layer[layer_idx];
        std::vector<const LayerRegion *> regions;
        const Polygons polygons = extract_perimeter_polygons(layer, regions);
        for (size_t i = 0; i < polygons.size(); ++i)
            process_perimeter_polygon(polygons[i], float(layer->slice_z), regions[i], global_model_info, layer_seams);
        layer_seams.candidate_tree = std::make_unique<SeamCandidatesTree>(
            SeamCandidateCoordinateFunctor(&layer_seams.candidates), layer_seams.candidates.size());
    });
}

} // namespace Kerfa

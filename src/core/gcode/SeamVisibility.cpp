// How visible each seam candidate is from outside the object: rays cast from
// samples spread over a decimated copy of the object's surface, interpolated
// at the candidates.

#include "core/gcode/SeamPlacer.hpp"

#include "core/mesh/ShortEdgeCollapse.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/Parallel.hpp"

#include <boost/log/trivial.hpp>

#include <array>
#include <cmath>

namespace Kerfa {
namespace SeamPlacerImpl {

namespace {

constexpr size_t raycasting_decimation_target_triangle_count = 16000;
constexpr size_t raycasting_visibility_samples_count = 30000;
constexpr size_t sqr_rays_per_sample_point = 5;
constexpr float raycasting_offset = 0.01f;

// The 25 ray directions of a sample, in its local frame (z along the normal).
const std::array<Vec3f, sqr_rays_per_sample_point * sqr_rays_per_sample_point> &precomputed_sample_directions()
{
    static const auto directions = [] {
        std::array<Vec3f, sqr_rays_per_sample_point * sqr_rays_per_sample_point> out;
        for (size_t x_idx = 0; x_idx < sqr_rays_per_sample_point; ++x_idx) {
            const float sample_x = float(x_idx) / float(sqr_rays_per_sample_point) + 1.f / float(sqr_rays_per_sample_point) / 2.f;
            for (size_t y_idx = 0; y_idx < sqr_rays_per_sample_point; ++y_idx) {
                const float sample_y = float(y_idx) / float(sqr_rays_per_sample_point) + 1.f / float(sqr_rays_per_sample_point) / 2.f;
                out[x_idx * sqr_rays_per_sample_point + y_idx] = sample_hemisphere_uniform(Vec2f(sample_x, sample_y));
            }
        }
        return out;
    }();
    return directions;
}

Vec3d face_normal(const indexed_triangle_set &its, size_t face)
{
    const stl_triangle_vertex_indices &f = its.indices[face];
    const Vec3f a = its.vertices[size_t(f(0))];
    const Vec3f b = its.vertices[size_t(f(1))];
    const Vec3f c = its.vertices[size_t(f(2))];
    return Vec3f((b - a).cross(c - a)).normalized().cast<double>();
}

} // namespace

Vec3f sample_sphere_uniform(const Vec2f &samples)
{
    const float term1 = 2.f * float(M_PI) * samples.x();
    const float term2 = 2.f * std::sqrt(samples.y() - samples.y() * samples.y());
    return { std::cos(term1) * term2, std::sin(term1) * term2, 1.f - 2.f * samples.y() };
}

Vec3f sample_hemisphere_uniform(const Vec2f &samples)
{
    const float term1 = 2.f * float(M_PI) * samples.x();
    const float term2 = 2.f * std::sqrt(samples.y() - samples.y() * samples.y());
    return { std::cos(term1) * term2, std::sin(term1) * term2, std::abs(1.f - 2.f * samples.y()) };
}

Vec3f sample_power_cosine_hemisphere(const Vec2f &samples, float power)
{
    const float term1 = 2.f * float(M_PI) * samples.x();
    const float term2 = std::pow(samples.y(), 1.f / (power + 1.f));
    const float term3 = std::sqrt(1.f - term2 * term2);
    return { std::cos(term1) * term3, std::sin(term1) * term3, term2 };
}

std::vector<float> raycast_visibility(const AABBTreeIndirect::Tree3f &raycasting_tree, const indexed_triangle_set &triangles,
                                      const TriangleSetSamples &samples, size_t negative_volumes_start_index)
{
    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: raycast visibility of " << samples.positions.size() << " samples over "
                             << triangles.indices.size() << " triangles: end";

    const bool model_contains_negative_parts = negative_volumes_start_index < triangles.indices.size();
    const auto &directions = precomputed_sample_directions();
    const float decrease_step = 1.0f / float(directions.size());
    std::vector<float> result(samples.positions.size());

    parallel_for(size_t(0), result.size(), [&](size_t s_idx) {
        result[s_idx] = 1.0f;
        const Vec3f &center = samples.positions[s_idx];
        Vec3f normal = samples.normals[s_idx];
        if (normal.norm() > 0.f)
            normal.normalize();
        const Vec3f aux = std::abs(normal.x()) > 0.99f ? Vec3f(0.f, 1.f, 0.f) : Vec3f(1.f, 0.f, 0.f);
        const Vec3f tangent = normal.cross(aux).normalized();
        const Vec3f bitangent = tangent.cross(normal);
        std::vector<RayHit> hits;
        for (const Vec3f &d : directions) {
            const Vec3f world = d.x() * bitangent + d.y() * tangent + d.z() * normal;
            bool blocked = false;
            if (!model_contains_negative_parts) {
                const Vec3d origin = Vec3f(center + raycasting_offset * normal).cast<double>();
                const Vec3d direction = world.cast<double>();
                RayHit hit;
                if (AABBTreeIndirect::intersect_ray_first_hit(triangles.vertices, triangles.indices, raycasting_tree,
                                                             origin, direction, hit)) {
                    // A face seen from behind does not hide anything.
                    blocked = face_normal(triangles, size_t(hit.id)).dot(direction) <= 0.;
                }
            } else {
                const bool on_negative = samples.triangle_indices[s_idx] >= negative_volumes_start_index;
                const Vec3f start = on_negative ? Vec3f(center - raycasting_offset * normal)
                                                : Vec3f(center + raycasting_offset * normal);
                const Vec3d origin = start.cast<double>();
                const Vec3d direction = (on_negative ? Vec3f(-world) : world).cast<double>();
                if (AABBTreeIndirect::intersect_ray_all_hits(triangles.vertices, triangles.indices, raycasting_tree,
                                                            origin, direction, hits)) {
                    int counter = 0;
                    for (const RayHit &hit : hits) {
                        const double dot = face_normal(triangles, size_t(hit.id)).dot(direction);
                        const int sign = dot > 0. ? 1 : (dot < 0. ? -1 : 0);
                        counter += size_t(hit.id) >= negative_volumes_start_index ? -sign : sign;
                    }
                    blocked = counter == 0;
                }
            }
            if (blocked)
                result[s_idx] -= decrease_step;
        }
    });

    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: raycast visibility of " << samples.positions.size() << " samples over "
                             << triangles.indices.size() << " triangles: end";
    return result;
}

namespace {

bool casts_occlusion(const ModelVolume &volume)
{
    return volume.type() == ModelVolumeType::NormalPart || volume.type() == ModelVolumeType::NegativePart;
}

} // namespace

bool same_occlusion_input(const PrintObject &a, const PrintObject &b)
{
    const ModelObject *ma = a.model_object();
    const ModelObject *mb = b.model_object();
    if (ma == nullptr || mb == nullptr || centred_object_transformation(a).matrix() != centred_object_transformation(b).matrix())
        return false;
    auto next = [](const ModelObject &o, size_t i) {
        while (i < o.volumes.size() && !casts_occlusion(*o.volumes[i]))
            ++i;
        return i;
    };
    size_t ia = next(*ma, 0), ib = next(*mb, 0);
    for (; ia < ma->volumes.size() && ib < mb->volumes.size(); ia = next(*ma, ia + 1), ib = next(*mb, ib + 1)) {
        const ModelVolume &va = *ma->volumes[ia];
        const ModelVolume &vb = *mb->volumes[ib];
        if (va.type() != vb.type() || va.get_matrix().matrix() != vb.get_matrix().matrix())
            return false;
        if (va.mesh_ptr() == vb.mesh_ptr())
            continue;
        const indexed_triangle_set &ta = va.mesh().its;
        const indexed_triangle_set &tb = vb.mesh().its;
        if (ta.indices != tb.indices || ta.vertices != tb.vertices)
            return false;
    }
    return ia == ma->volumes.size() && ib == mb->volumes.size();
}

void copy_global_occlusion(GlobalModelInfo &result, const GlobalModelInfo &source)
{
    result.samples = source.samples;
    result.sample_visibility = source.sample_visibility;
    result.sample_radius = source.sample_radius;
    result.sample_coordinates = CoordinateFunctor(&result.samples.positions);
    result.sample_tree = SampleTree(result.sample_coordinates, result.samples.positions.size());
}

void compute_global_occlusion(GlobalModelInfo &result, const PrintObject *po, const std::function<void()> &throw_if_canceled)
{
    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: gather occlusion meshes: start";
    const Transform3d obj_transform = centred_object_transformation(*po);
    indexed_triangle_set triangle_set;
    indexed_triangle_set negative_volumes_set;
    for (const auto &volume : po->model_object()->volumes) {
        if (!casts_occlusion(*volume))
            continue;
        indexed_triangle_set model_its = volume->mesh().its;
        const Transform3d &matrix = volume->get_matrix();
        for (stl_vertex &v : model_its.vertices)
            v = (matrix * v.cast<double>()).cast<float>();
        its_merge(volume->is_model_part() ? triangle_set : negative_volumes_set, model_its);
    }
    throw_if_canceled();
    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: gather occlusion meshes: end";

    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: decimate: start";
    its_short_edge_collpase(triangle_set, raycasting_decimation_target_triangle_count);
    its_short_edge_collpase(negative_volumes_set, raycasting_decimation_target_triangle_count);
    const size_t negative_volumes_start_index = triangle_set.indices.size();
    its_merge(triangle_set, negative_volumes_set);
    for (stl_vertex &v : triangle_set.vertices)
        v = (obj_transform * v.cast<double>()).cast<float>();
    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: decimate: end";

    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: Compute visibility sample points: start";
    result.samples = sample_its_uniform_parallel(raycasting_visibility_samples_count, triangle_set);
    result.sample_coordinates = CoordinateFunctor(&result.samples.positions);
    result.sample_tree = SampleTree(result.sample_coordinates, result.samples.positions.size());

    // The radius grows with the square root of the area per sample.
    const float area = result.samples.total_area;
    const float inner = 4.f / ((float(raycasting_visibility_samples_count) / area) * 0.10536055f);
    result.sample_radius = float(std::sqrt(double(inner) / M_PI));

    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: Compute visiblity sample points: end";
    throw_if_canceled();
    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: Mesh sample raidus: " << result.sample_radius;

    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: build AABB tree: start";
    const AABBTreeIndirect::Tree3f raycasting_tree =
        AABBTreeIndirect::build_aabb_tree_over_indexed_triangle_set(triangle_set.vertices, triangle_set.indices);
    throw_if_canceled();
    BOOST_LOG_TRIVIAL(debug) << "SeamPlacer: build AABB tree: end";

    result.sample_visibility = raycast_visibility(raycasting_tree, triangle_set, result.samples, negative_volumes_start_index);
    throw_if_canceled();
}

} // namespace SeamPlacerImpl

void SeamPlacer::calculate_candidates_visibility(const PrintObject *po,
                                                 const SeamPlacerImpl::GlobalModelInfo &global_model_info)
{
    using namespace SeamPlacerImpl;
    std::vector<PrintObjectSeamData::LayerSeams> &layers = m_seams_by_object.at(po).per_layer;
    const float radius = global_model_info.sample_radius;
    parallel_for(size_t(0), layers.size(), [&](size_t layer_idx) {
        for (SeamCandidate &candidate : layers[layer_idx].candidates) {
            const Vec3f &position = candidate.position;
            const std::vector<size_t> points = global_model_info.sample_tree.empty()
                                                   ? std::vector<size_t>()
                                                   : find_nearby_points(global_model_info.sample_tree, position, radius);
            if (points.empty()) {
                candidate.visibility = 1.0f;
                continue;
            }
            float total_weight = 0.f;
            float total_visibility = 0.f;
            for (size_t i : points) {
                const Vec3f dv = position - global_model_info.samples.positions[i];
                const Vec3f &normal = global_model_info.samples.normals[i];
                const float weight = (radius - std::abs(dv.dot(normal))) + (radius - dv.norm());
                total_visibility += weight * global_model_info.sample_visibility[i];
                total_weight += weight;
            }
            candidate.visibility = total_visibility / total_weight;
        }
    });
}

} // namespace Kerfa

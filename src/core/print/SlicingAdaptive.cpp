#include "core/print/SlicingAdaptive.hpp"

#include "core/mesh/TriangleMesh.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kerfa {

namespace {

constexpr float LAYER_EPS     = 0.0001f;

float face_limit(const SlicingAdaptive::FaceZ &face, float max_deviation)
{
    const float f = face.normal_cos > 1e-5f ? max_deviation * 1.44f * std::sqrt(face.normal_sin / face.normal_cos)
                                            : std::numeric_limits<float>::max();
    return std::min(f, max_deviation / 0.184f);
}

double quality_to_deviation(const SlicingParameters &p, double q)
{
    const bool   low  = q < 0.5;
    const double t    = low ? q : 1. - q;
    const double base = low ? p.min_layer_height : p.max_layer_height;
    return (1. - 2. * t) * base + 2. * t * p.layer_height;
}

} // namespace

void SlicingAdaptive::prepare(const ModelObject &object)
{
    TriangleMesh mesh = object.raw_mesh();
    // A mirroring placement flips the faces back so normals stay outward.
    mesh.transform(object.instances.front()->get_matrix(), true);
    const indexed_triangle_set &its = mesh.its;
    std::vector<FaceZ> faces;
    faces.reserve(its.indices.size());
    for (const stl_triangle_vertex_indices &f : its.indices) {
        const stl_vertex &a = its.vertices[f(0)];
        const stl_vertex &b = its.vertices[f(1)];
        const stl_vertex &c = its.vertices[f(2)];
        stl_normal n = (b - a).cross(c - b);
        if (const float len2 = n.squaredNorm(); len2 > 0.f)
            n /= std::sqrt(len2);
        faces.push_back({ std::min({ a.z(), b.z(), c.z() }), std::max({ a.z(), b.z(), c.z() }), std::abs(n.z()),
                          std::sqrt(n.x() * n.x() + n.y() * n.y()) });
    }
    this->prepare(std::move(faces));
}

void SlicingAdaptive::prepare(std::vector<FaceZ> faces)
{
    m_faces = std::move(faces);
    std::sort(m_faces.begin(), m_faces.end(), [](const FaceZ &l, const FaceZ &r) {
        return l.z_low < r.z_low || (l.z_low == r.z_low && l.z_high < r.z_high);
    });
}

float SlicingAdaptive::next_layer_height(float print_z, float quality_factor, size_t &current_facet) const
{
    float       height        = float(m_slicing_params.max_layer_height);
    const float min_height    = float(m_slicing_params.min_layer_height);
    const float max_deviation = float(quality_to_deviation(m_slicing_params, quality_factor));

    // Faces spanning print_z limit the layer by their slope.
    size_t ordered_id  = current_facet;
    bool   first_found = false;
    for (; ordered_id < m_faces.size(); ++ordered_id) {
        const FaceZ &face = m_faces[ordered_id];
        if (face.z_low >= print_z)
            break;
        if (face.z_high <= print_z)
            continue;
        if (!first_found) {
            first_found   = true;
            current_facet = ordered_id;
        }
        // A face ending just above print_z does not limit the layer.
        if (print_z + LAYER_EPS > face.z_high)
            continue;
        height = std::min(height, face_limit(face, max_deviation));
    }
    height = std::max(height, min_height);
    if (height == min_height)
        return height;

    // Faces starting inside the candidate layer: end the layer where a face
    // too flat for this height begins.
    for (; ordered_id < m_faces.size() && m_faces[ordered_id].z_low < print_z + height; ++ordered_id) {
        const FaceZ &face = m_faces[ordered_id];
        if (print_z + LAYER_EPS > face.z_high)
            continue;
        const float limit = face_limit(face, max_deviation);
        const float dist  = face.z_low - print_z;
        height = limit < dist ? dist : std::min(height, limit);
    }
    return std::max(height, min_height);
}

float SlicingAdaptive::horizontal_facet_distance(float z) const
{
    const float max_h = float(m_slicing_params.max_layer_height);
    for (const FaceZ &face : m_faces) {
        if (face.z_low > z + max_h)
            break;
        if (face.z_low > z && face.z_low == face.z_high)
            return face.z_low - z;
    }
    const float top = float(m_slicing_params.object_top_z - m_slicing_params.object_bottom_z);
    return z + max_h <= top ? max_h : std::max(top - z, 0.f);
}

} // namespace Kerfa

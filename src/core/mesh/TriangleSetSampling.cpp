#include "core/mesh/TriangleSetSampling.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>

#include "core/Exception.hpp"
#include "core/utils/Parallel.hpp"

namespace Kerfa {

namespace {

// a x b in float, each component one fused multiply-subtract.
Vec3f cross_fms(const Vec3f &a, const Vec3f &b)
{
    return { std::fma(a.y(), b.z(), -(a.z() * b.y())), std::fma(a.z(), b.x(), -(a.x() * b.z())),
             std::fma(a.x(), b.y(), -(a.y() * b.x())) };
}

constexpr std::mt19937_64::result_type sampling_seed = 27644437;

} // namespace

TriangleSetSamples sample_its_uniform_parallel(size_t samples_count, const indexed_triangle_set &triangle_set)
{
    const std::vector<Vec3i> &faces = triangle_set.indices;
    const std::vector<Vec3f> &vertices = triangle_set.vertices;
    for (size_t i = 0; i < faces.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (faces[i](k) < 0 || size_t(faces[i](k)) >= vertices.size())
                throw InvalidArgument("Triangle " + std::to_string(i) + " refers to vertex " + std::to_string(faces[i](k)) +
                                      ", but the mesh has " + std::to_string(vertices.size()) + " vertices");

    // Areas, each task writing only its own faces.
    std::vector<double> areas(faces.size());
    parallel_for_chunks(size_t(0), faces.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const Vec3i &f = faces[i];
            const Vec3f &a = vertices[size_t(f(0))], &b = vertices[size_t(f(1))], &c = vertices[size_t(f(2))];
            const double area = 0.5 * double(std::sqrt(cross_fms(b - a, c - a).squaredNorm()));
            // A face with non-finite corners would poison the running sum.
            areas[i] = std::isfinite(area) ? area : 0.;
        }
    });

    // Running sum in face order. Every face owns the slice of [0, total)
    // between the previous sum and its own; a face that leaves the sum
    // unchanged owns nothing, the key staying with the earlier face.
    std::vector<double> keys;
    std::vector<size_t> key_faces;
    keys.reserve(faces.size());
    key_faces.reserve(faces.size());
    float sum = 0.f;
    for (size_t i = 0; i < faces.size(); ++i) {
        sum = float(double(sum) + areas[i]);
        if (keys.empty() || double(sum) > keys.back()) {
            keys.push_back(double(sum));
            key_faces.push_back(i);
        }
    }

    // Random numbers on the calling thread, so their order never depends on
    // scheduling: three per sample, uniform on [0, 1).
    std::mt19937_64 generator(sampling_seed);
    TriangleSetSamples out;
    out.total_area = sum;
    const double total = double(sum);
    if (samples_count == 0 || !(total > 0.) || !std::isfinite(total))
        return out;
    std::vector<std::array<double, 3>> random(samples_count);
    for (std::array<double, 3> &r : random)
        for (double &x : r) {
            x = double(generator()) * 0x1p-64;
            // Outputs near 2^64 round up to 1 in double; keep the interval half-open.
            if (x >= 1.)
                x = std::nextafter(1., 0.);
        }

    out.positions.resize(samples_count);
    out.normals.resize(samples_count);
    out.triangle_indices.resize(samples_count);
    parallel_for_chunks(size_t(0), samples_count, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const auto &[x, y, z] = random[i];
            // The face whose slice holds x * total. Rounding can put the scaled
            // value on the total itself: that belongs to the last face with area.
            auto it = std::upper_bound(keys.begin(), keys.end(), x * total);
            if (it == keys.end())
                --it;
            const size_t face_idx = key_faces[size_t(it - keys.begin())];
            const Vec3i &f = faces[face_idx];
            const Vec3f &a = vertices[size_t(f(0))], &b = vertices[size_t(f(1))], &c = vertices[size_t(f(2))];
            // Square-root rule for uniform points in a triangle.
            const double s = std::sqrt(y);
            const float w0 = float(1. - s), w1 = float(s * (1. - z)), w2 = float(z * s);
            out.positions[i] = a * w0 + b * w1 + c * w2;
            Vec3f n = cross_fms(b - a, c - b);
            const float len2 = n.squaredNorm();
            if (len2 > 0.f)
                n /= std::sqrt(len2);
            out.normals[i] = n;
            out.triangle_indices[i] = face_idx;
        }
    });
    return out;
}

} // namespace Kerfa

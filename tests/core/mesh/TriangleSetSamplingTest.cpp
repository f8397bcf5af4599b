#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/utils/Parallel.hpp"

#include "core/Exception.hpp"
#include "core/mesh/MeshFixtures.hpp"
#include "core/mesh/TriangleSetSampling.hpp"

using namespace Kerfa;

namespace {

bool same_samples(const TriangleSetSamples &a, const TriangleSetSamples &b)
{
    return a.total_area == b.total_area && a.positions == b.positions && a.normals == b.normals &&
           a.triangle_indices == b.triangle_indices;
}

// Barycentric coordinates of p in the triangle (a, b, c), in double.
Vec3d barycentric(const Vec3f &p, const Vec3f &a, const Vec3f &b, const Vec3f &c)
{
    const Vec3d v0 = (b - a).cast<double>(), v1 = (c - a).cast<double>(), v2 = (p - a).cast<double>();
    const double d00 = v0.dot(v0), d01 = v0.dot(v1), d11 = v1.dot(v1), d20 = v2.dot(v0), d21 = v2.dot(v1);
    const double denom = d00 * d11 - d01 * d01;
    const double v = (d11 * d20 - d01 * d21) / denom, w = (d00 * d21 - d01 * d20) / denom;
    return { 1. - v - w, v, w };
}

} // namespace

TEST(SurfaceSampling, ReproducibleAcrossRunsAndThreadCounts)
{
    const indexed_triangle_set tube = test::make_tube();
    TriangleSetSamples one, four, again;
    run_with_threads(1, [&] { one = sample_its_uniform_parallel(30000, tube); });
    run_with_threads(4, [&] { four = sample_its_uniform_parallel(30000, tube); });
    again = sample_its_uniform_parallel(30000, tube);
    ASSERT_EQ(one.positions.size(), 30000u);
    ASSERT_EQ(one.normals.size(), 30000u);
    ASSERT_EQ(one.triangle_indices.size(), 30000u);
    EXPECT_TRUE(same_samples(one, four));
    EXPECT_TRUE(same_samples(one, again));

    // Every sample lies on the triangle it names, with that triangle's normal.
    for (size_t i = 0; i < one.positions.size(); ++i) {
        const Vec3i &f = tube.indices[one.triangle_indices[i]];
        const Vec3f &a = tube.vertices[size_t(f(0))], &b = tube.vertices[size_t(f(1))], &c = tube.vertices[size_t(f(2))];
        const Vec3d w = barycentric(one.positions[i], a, b, c);
        ASSERT_GE(w.minCoeff(), -1e-5) << i;
        const Vec3f n = (b - a).cross(c - b).normalized();
        ASSERT_TRUE(one.normals[i].isApprox(n, 1e-6f)) << i;
    }
    // The tube's surface: 4 outer and 4 inner walls, two rings top and bottom.
    EXPECT_FLOAT_EQ(one.total_area, 4.f * 100.f + 4.f * 40.f + 2.f * (100.f - 16.f));
}

TEST(SurfaceSampling, FirstSampleFollowsTheSeededSequence)
{
    const Vec3f a(0, 0, 0), b(4, 0, 0), c(0, 3, 1);
    const indexed_triangle_set tri({ { 0, 1, 2 } }, { a, b, c });
    const TriangleSetSamples s = sample_its_uniform_parallel(1000, tri);
    ASSERT_EQ(s.positions.size(), 1000u);

    std::mt19937_64 gen(27644437);
    const double x = double(gen()) * 0x1p-64, y = double(gen()) * 0x1p-64, z = double(gen()) * 0x1p-64;
    (void) x;
    const double r = std::sqrt(y);
    const Vec3f expected = a * float(1. - r) + b * float(r * (1. - z)) + c * float(z * r);
    EXPECT_EQ(s.positions[0], expected);
    EXPECT_EQ(s.triangle_indices[0], 0u);

    // A single triangle receives everything, inside it, with its normal.
    const Vec3f n = (b - a).cross(c - b).normalized();
    for (size_t i = 0; i < s.positions.size(); ++i) {
        EXPECT_EQ(s.triangle_indices[i], 0u);
        EXPECT_GE(barycentric(s.positions[i], a, b, c).minCoeff(), -1e-6);
        EXPECT_TRUE(s.normals[i].isApprox(n, 1e-6f));
    }
}

TEST(SurfaceSampling, AreaWeightsAndDegenerateFaces)
{
    // Coplanar triangles of areas 1 and 3 with a zero-area face between them.
    const indexed_triangle_set its({ { 0, 1, 2 }, { 3, 4, 4 }, { 3, 4, 5 } },
                                   { { 0, 0, 0 }, { 2, 0, 0 }, { 0, 1, 0 }, { 10, 0, 0 }, { 13, 0, 0 }, { 10, 2, 0 } });
    const size_t n = 100000;
    const TriangleSetSamples s = sample_its_uniform_parallel(n, its);
    EXPECT_FLOAT_EQ(s.total_area, 4.f);
    size_t counts[3] = { 0, 0, 0 };
    for (size_t t : s.triangle_indices)
        ++counts[t];
    EXPECT_EQ(counts[1], 0u);
    EXPECT_NEAR(double(counts[0]) / double(n), 0.25, 0.01);
    EXPECT_NEAR(double(counts[2]) / double(n), 0.75, 0.01);

    // Zero-area faces first and last never receive samples either.
    const indexed_triangle_set padded({ { 0, 0, 1 }, { 0, 1, 2 }, { 2, 2, 2 } }, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } });
    for (size_t t : sample_its_uniform_parallel(1000, padded).triangle_indices)
        ASSERT_EQ(t, 1u);
}

TEST(SurfaceSampling, TotalAreaIsTheFloatRunningSum)
{
    // Many small triangles of a tilted strip.
    indexed_triangle_set its;
    float sum = 0.f;
    double exact = 0.;
    for (int i = 0; i < 20000; ++i) {
        const float x = 0.013f * float(i);
        const int base = int(its.vertices.size());
        its.vertices.emplace_back(x, 0.f, 0.1f * x);
        its.vertices.emplace_back(x + 0.013f, 0.f, 0.1f * x);
        its.vertices.emplace_back(x, 0.0071f, 0.f);
        its.indices.emplace_back(base, base + 1, base + 2);
        const Vec3f &a = its.vertices[size_t(base)], &b = its.vertices[size_t(base + 1)], &c = its.vertices[size_t(base + 2)];
        const Vec3f u = b - a, v = c - a;
        const Vec3f cr(std::fma(u.y(), v.z(), -(u.z() * v.y())), std::fma(u.z(), v.x(), -(u.x() * v.z())),
                       std::fma(u.x(), v.y(), -(u.y() * v.x())));
        const double area = 0.5 * double(std::sqrt(cr.squaredNorm()));
        sum = float(double(sum) + area);
        exact += 0.5 * (b - a).cast<double>().cross((c - a).cast<double>()).norm();
    }
    const TriangleSetSamples s = sample_its_uniform_parallel(10, its);
    EXPECT_EQ(s.total_area, sum);
    EXPECT_NEAR(double(s.total_area), exact, exact * 1e-4);
    EXPECT_EQ(s.positions.size(), 10u);
}

TEST(SurfaceSampling, NothingToSample)
{
    const indexed_triangle_set box = test::make_box(2.f, 2.f, 2.f);
    const TriangleSetSamples none = sample_its_uniform_parallel(0, box);
    EXPECT_FLOAT_EQ(none.total_area, 24.f);
    EXPECT_TRUE(none.positions.empty() && none.normals.empty() && none.triangle_indices.empty());

    const TriangleSetSamples empty = sample_its_uniform_parallel(100, indexed_triangle_set());
    EXPECT_EQ(empty.total_area, 0.f);
    EXPECT_TRUE(empty.positions.empty() && empty.normals.empty() && empty.triangle_indices.empty());

    const indexed_triangle_set flat({ { 0, 1, 2 } }, { { 0, 0, 0 }, { 1, 1, 1 }, { 2, 2, 2 } });
    const TriangleSetSamples zero = sample_its_uniform_parallel(100, flat);
    EXPECT_EQ(zero.total_area, 0.f);
    EXPECT_TRUE(zero.positions.empty());

    const indexed_triangle_set broken({ { 0, 1, 3 } }, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } });
    EXPECT_THROW(sample_its_uniform_parallel(10, broken), InvalidArgument);
}

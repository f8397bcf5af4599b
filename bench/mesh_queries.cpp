// Surface sampling, ray casts, surface normals at points and crossing points of
// polygon edges on generated inputs.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/geometry/index/IntersectionPoints.hpp"
#include "core/mesh/IndexedMesh.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleSetSampling.hpp"

using namespace Kerfa;

namespace {

// About 130,000 facets.
const indexed_triangle_set &sphere()
{
    static const indexed_triangle_set its = its_make_sphere(50., M_PI / 256.);
    return its;
}

void BM_Sample30k(benchmark::State &state)
{
    for (auto _ : state) {
        TriangleSetSamples s = sample_its_uniform_parallel(30000, sphere());
        benchmark::DoNotOptimize(s.positions.data());
    }
    state.counters["facets"] = double(sphere().indices.size());
}
BENCHMARK(BM_Sample30k)->Unit(benchmark::kMillisecond);

void BM_RayHits10k(benchmark::State &state)
{
    const sla::IndexedMesh mesh(sphere());
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> d(-1., 1.);
    std::vector<std::pair<Vec3d, Vec3d>> rays;
    for (int i = 0; i < 10000; ++i)
        rays.emplace_back(Vec3d(d(rng), d(rng), d(rng)) * 10., Vec3d(d(rng), d(rng), d(rng)));
    for (auto _ : state) {
        size_t hits = 0;
        for (const auto &[src, dir] : rays)
            hits += mesh.query_ray_hit(src, dir).is_hit();
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_RayHits10k)->Unit(benchmark::kMillisecond);

void BM_Normals10k(benchmark::State &state)
{
    const sla::IndexedMesh mesh(sphere());
    const TriangleSetSamples s = sample_its_uniform_parallel(10000, sphere());
    Eigen::MatrixXd points(Eigen::Index(s.positions.size()), 3);
    for (size_t i = 0; i < s.positions.size(); ++i)
        points.row(Eigen::Index(i)) = s.positions[i].cast<double>().transpose();
    for (auto _ : state) {
        Eigen::MatrixXd n = sla::normals(points, mesh, 1e-4, [] {});
        benchmark::DoNotOptimize(n.data());
    }
}
BENCHMARK(BM_Normals10k)->Unit(benchmark::kMillisecond);

void BM_Intersections20kEdges(benchmark::State &state)
{
    // Out along one zigzag and back along another in opposite phase, so that
    // the two cross about once per tooth.
    Polygon star;
    for (int i = 0; i < 10000; ++i)
        star.points.emplace_back(coord_t(i) * 1000, (i % 2) * 5000);
    for (int i = 9999; i >= 0; --i)
        star.points.emplace_back(coord_t(i) * 1000 + 100, (1 - i % 2) * 5000);
    size_t found = 0;
    for (auto _ : state) {
        found = get_intersections(star).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["crossings"] = double(found);
}
BENCHMARK(BM_Intersections20kEdges)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Bounding-box tree over a generated 1,000,000-triangle mesh and an edge grid
// over 100,000 contour edges: build time and queries against brute force.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/geometry/index/AABBTreeIndirect.hpp"
#include "core/geometry/index/EdgeGrid.hpp"

using namespace Kerfa;

namespace {

using V3f = Eigen::Matrix<float, 3, 1, Eigen::DontAlign>;
using F3i = Eigen::Matrix<int, 3, 1, Eigen::DontAlign>;

struct Sheet
{
    std::vector<V3f> vertices;
    std::vector<F3i> faces;
};

// A wavy sheet of 2 * n * n triangles.
const Sheet &sheet()
{
    static const Sheet s = [] {
        Sheet m;
        const int n = 708; // ~1,000,000 triangles
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n; ++x)
                m.vertices.emplace_back(float(x), float(y), float(std::sin(x * 0.05) * std::cos(y * 0.07) * 10.));
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int a = y * (n + 1) + x;
                m.faces.emplace_back(a, a + 1, a + n + 2);
                m.faces.emplace_back(a, a + n + 2, a + n + 1);
            }
        return m;
    }();
    return s;
}

void BM_AABBTreeBuild(benchmark::State &state)
{
    const Sheet &m = sheet();
    for (auto _ : state)
        benchmark::DoNotOptimize(AABBTreeIndirect::build_aabb_tree_over_indexed_triangle_set(m.vertices, m.faces));
    state.counters["triangles"] = double(m.faces.size());
}
BENCHMARK(BM_AABBTreeBuild)->Unit(benchmark::kMillisecond);

void BM_AABBTreeRayFirstHit(benchmark::State &state)
{
    const Sheet &m = sheet();
    static const auto tree = AABBTreeIndirect::build_aabb_tree_over_indexed_triangle_set(m.vertices, m.faces);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> xy(1, 700);
    for (auto _ : state) {
        RayHit hit;
        benchmark::DoNotOptimize(AABBTreeIndirect::intersect_ray_first_hit(
            m.vertices, m.faces, tree, Eigen::Vector3d(xy(rng), xy(rng), 50.), Eigen::Vector3d(0, 0, -1), hit));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AABBTreeRayFirstHit);

void BM_BruteForceRayFirstHit(benchmark::State &state)
{
    const Sheet &m = sheet();
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> xy(1, 700);
    for (auto _ : state) {
        const Eigen::Vector3d o(xy(rng), xy(rng), 50.), d(0, 0, -1);
        double best = 1e300;
        for (const F3i &f : m.faces) {
            double t, u, v;
            if (AABBTreeIndirect::detail::intersect_triangle(o, d, Eigen::Vector3d(m.vertices[f(0)].cast<double>()),
                                                             Eigen::Vector3d(m.vertices[f(1)].cast<double>()),
                                                             Eigen::Vector3d(m.vertices[f(2)].cast<double>()), t, u, v, 1e-6) &&
                t > 0 && t < best)
                best = t;
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BruteForceRayFirstHit)->Unit(benchmark::kMillisecond);

// 1000 rings of 100 edges each.
const Polygons &rings()
{
    static const Polygons p = [] {
        Polygons out;
        for (int k = 0; k < 1000; ++k) {
            Polygon poly;
            const double cx = (k % 40) * 3e6, cy = (k / 40) * 3e6;
            for (int i = 0; i < 100; ++i) {
                const double a = 2. * M_PI * i / 100.;
                poly.points.emplace_back(coord_t(cx + 1e6 * std::cos(a)), coord_t(cy + 1e6 * std::sin(a)));
            }
            out.push_back(std::move(poly));
        }
        return out;
    }();
    return p;
}

void BM_EdgeGridBuild(benchmark::State &state)
{
    for (auto _ : state) {
        EdgeGrid::Grid grid;
        grid.create(rings(), 100000);
        benchmark::DoNotOptimize(grid.rows());
    }
    state.counters["edges"] = 100000;
}
BENCHMARK(BM_EdgeGridBuild)->Unit(benchmark::kMillisecond);

void BM_EdgeGridSignedDistance(benchmark::State &state)
{
    static EdgeGrid::Grid grid = [] {
        EdgeGrid::Grid g;
        g.create(rings(), 100000);
        return g;
    }();
    std::mt19937 rng(2);
    std::uniform_int_distribution<coord_t> c(0, 7e7);
    for (auto _ : state) {
        double d;
        benchmark::DoNotOptimize(grid.signed_distance_edges(Point(c(rng), c(rng)), 200000, d));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EdgeGridSignedDistance);

void BM_BruteForceDistance(benchmark::State &state)
{
    std::mt19937 rng(2);
    std::uniform_int_distribution<coord_t> c(0, 7e7);
    for (auto _ : state) {
        const Vec2f64 p(double(c(rng)), double(c(rng)));
        double best = 1e300;
        for (const Polygon &poly : rings())
            for (size_t i = 0; i < poly.points.size(); ++i) {
                const Vec2f64 a = poly.points[i].cast<double>();
                const Vec2f64 b = poly.points[(i + 1) % poly.points.size()].cast<double>();
                const Vec2f64 v = b - a, w = p - a;
                const double t = std::clamp(w.dot(v) / v.squaredNorm(), 0., 1.);
                best = std::min(best, (w - t * v).squaredNorm());
            }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BruteForceDistance)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Cutting a ~200,000-facet sphere through its equator with caps, and its
// bounding box above a height after a placement transformation.

#include <benchmark/benchmark.h>

#include <cmath>

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Kerfa;

namespace {

const indexed_triangle_set &sphere()
{
    static const indexed_triangle_set its = its_make_sphere(50., 2. * M_PI / 450.);
    return its;
}

void BM_CutSphereWithCaps(benchmark::State &state)
{
    const indexed_triangle_set &its = sphere();
    for (auto _ : state) {
        indexed_triangle_set upper, lower;
        cut_mesh(its, 0.1234f, &upper, &lower, true);
        benchmark::DoNotOptimize(upper.indices.data());
        benchmark::DoNotOptimize(lower.indices.data());
    }
    state.counters["facets"] = double(its.indices.size());
}
BENCHMARK(BM_CutSphereWithCaps)->Unit(benchmark::kMillisecond);

void BM_TransformedBoxAboveHeight(benchmark::State &state)
{
    const TriangleMesh mesh(sphere());
    Transform3d t = Transform3d::Identity();
    t.rotate(Eigen::AngleAxisd(0.3, Vec3d(1., 1., 0.).normalized()));
    for (auto _ : state)
        benchmark::DoNotOptimize(mesh.transformed_bounding_box(t, 10.));
}
BENCHMARK(BM_TransformedBoxAboveHeight)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Slab slicing a 300,000-facet sphere every 0.2 mm over 100 mm, and projecting
// it onto the plane.

#include <benchmark/benchmark.h>

#include <cmath>

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/SlabSlicer.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Kerfa;

namespace {

void BM_SlabSlice300kEvery02mm(benchmark::State &state)
{
    const indexed_triangle_set sphere = its_make_sphere(50., 2. * M_PI / 600.);
    std::vector<float> zs;
    for (int i = 0; i < 500; ++i)
        zs.push_back(-50.f + 0.1f + 0.2f * float(i));
    size_t loops = 0;
    for (auto _ : state) {
        std::vector<Polygons> top, bottom;
        slice_mesh_slabs(sphere, zs, Transform3d::Identity(), &top, &bottom, nullptr, [] {});
        loops = 0;
        for (size_t i = 0; i < zs.size(); ++i)
            loops += top[i].size() + bottom[i].size();
        benchmark::DoNotOptimize(top.data());
    }
    state.counters["facets"] = double(sphere.indices.size());
    state.counters["loops"] = double(loops);
}
BENCHMARK(BM_SlabSlice300kEvery02mm)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Project300k(benchmark::State &state)
{
    const indexed_triangle_set sphere = its_make_sphere(50., 2. * M_PI / 600.);
    for (auto _ : state) {
        Polygons outline = project_mesh(sphere, Transform3d::Identity(), [] {});
        benchmark::DoNotOptimize(outline.data());
    }
    state.counters["facets"] = double(sphere.indices.size());
}
BENCHMARK(BM_Project300k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();

// Slab slicing a 300,000-facet sphere every 0.2 mm over 100 mm, and projecting
// it onto the plane.

#include <benchmark/benchmark.h>

#include <cmath>

#include "core/mesh/SlabSlicer.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Kerfa;

namespace {

// Closed UV sphere of 2 * segments * (rings - 1) facets.
indexed_triangle_set make_sphere(float r, int rings, int segments)
{
    indexed_triangle_set its;
    its.vertices.emplace_back(0.f, 0.f, -r);
    for (int i = 1; i < rings; ++i) {
        const double phi = M_PI * double(i) / rings - M_PI / 2;
        for (int j = 0; j < segments; ++j) {
            const double th = 2 * M_PI * double(j) / segments;
            its.vertices.emplace_back(float(r * std::cos(phi) * std::cos(th)), float(r * std::cos(phi) * std::sin(th)), float(r * std::sin(phi)));
        }
    }
    its.vertices.emplace_back(0.f, 0.f, r);
    const int top = int(its.vertices.size()) - 1;
    auto ring = [segments](int i, int j) { return 1 + (i - 1) * segments + (j % segments); };
    for (int j = 0; j < segments; ++j)
        its.indices.emplace_back(0, ring(1, j + 1), ring(1, j));
    for (int i = 1; i < rings - 1; ++i)
        for (int j = 0; j < segments; ++j) {
            its.indices.emplace_back(ring(i, j), ring(i, j + 1), ring(i + 1, j + 1));
            its.indices.emplace_back(ring(i, j), ring(i + 1, j + 1), ring(i + 1, j));
        }
    for (int j = 0; j < segments; ++j)
        its.indices.emplace_back(top, ring(rings - 1, j), ring(rings - 1, j + 1));
    return its;
}

void BM_SlabSlice300kEvery02mm(benchmark::State &state)
{
    const indexed_triangle_set sphere = make_sphere(50.f, 251, 600);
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
    const indexed_triangle_set sphere = make_sphere(50.f, 251, 600);
    for (auto _ : state) {
        Polygons outline = project_mesh(sphere, Transform3d::Identity(), [] {});
        benchmark::DoNotOptimize(outline.data());
    }
    state.counters["facets"] = double(sphere.indices.size());
}
BENCHMARK(BM_Project300k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();

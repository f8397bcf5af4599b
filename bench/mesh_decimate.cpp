// Decimating a generated 1,000,000-facet closed mesh to 10 % of its facets,
// by quadric edge collapse and by short edge collapse. The mesh is a UV sphere
// with its vertices moved by a small fixed-seed noise, so that the quadrics are
// not all alike. Peak memory is the process's maximum resident set
// (ru_maxrss) after each benchmark.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include <sys/resource.h>

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/QuadricEdgeCollapse.hpp"
#include "core/mesh/ShortEdgeCollapse.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Kerfa;

namespace {

const indexed_triangle_set &noisy_sphere_1m()
{
    static const indexed_triangle_set sphere = [] {
        indexed_triangle_set its = its_make_sphere(50., 2. * M_PI / 1000.);
        std::mt19937 gen(11);
        std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
        for (Vec3f &p : its.vertices)
            p *= 1.f + noise(gen);
        return its;
    }();
    return sphere;
}

double peak_rss_mib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.;
}

template<typename Decimate>
void run(benchmark::State &state, Decimate decimate)
{
    const indexed_triangle_set &input = noisy_sphere_1m();
    const size_t target = input.indices.size() / 10;
    size_t facets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        indexed_triangle_set mesh = input;
        state.ResumeTiming();
        decimate(mesh, target);
        facets = mesh.indices.size();
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
    state.counters["facets_in"] = double(input.indices.size());
    state.counters["facets_out"] = double(facets);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void BM_QuadricEdgeCollapse1MTo10Percent(benchmark::State &state)
{
    run(state, [](indexed_triangle_set &mesh, size_t target) { its_quadric_edge_collapse(mesh, uint32_t(target)); });
}
BENCHMARK(BM_QuadricEdgeCollapse1MTo10Percent)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShortEdgeCollapse1MTo10Percent(benchmark::State &state)
{
    run(state, [](indexed_triangle_set &mesh, size_t target) { its_short_edge_collpase(mesh, target); });
}
BENCHMARK(BM_ShortEdgeCollapse1MTo10Percent)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();

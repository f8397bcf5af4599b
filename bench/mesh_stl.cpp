// Loading with repair a 1,000,000-facet binary STL, and slicing a
// 300,000-facet mesh every 0.2 mm over 100 mm. Peak memory is reported as the
// process's maximum resident set (ru_maxrss) after each benchmark.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>

#include "core/mesh/TriangleMesh.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"

using namespace Kerfa;

namespace {

double peak_rss_mib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.;
}

class TempStl
{
public:
    TempStl()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "kerfa-bench-XXXXXX").string();
        dir = ::mkdtemp(templ.data());
        path = dir + "/sphere_1m.stl";
        const indexed_triangle_set sphere = its_make_sphere(50., 2. * M_PI / 1000.);
        if (!its_write_stl_binary(path.c_str(), "bench", sphere.indices, sphere.vertices))
            std::abort();
    }
    ~TempStl() { std::filesystem::remove_all(dir); }
    std::string dir, path;
};

void BM_LoadAndRepairBinaryStl1M(benchmark::State &state)
{
    static TempStl file;
    size_t facets = 0;
    for (auto _ : state) {
        TriangleMesh mesh;
        if (!mesh.ReadSTLFile(file.path.c_str(), true))
            state.SkipWithError("read failed");
        facets = mesh.its.indices.size();
        benchmark::DoNotOptimize(mesh.stats().volume);
    }
    state.counters["facets"] = double(facets);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_LoadAndRepairBinaryStl1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Slice300kEvery02mm(benchmark::State &state)
{
    const indexed_triangle_set sphere = its_make_sphere(50., 2. * M_PI / 600.);
    std::vector<float> zs;
    for (int i = 0; i < 500; ++i)
        zs.push_back(-50.f + 0.1f + 0.2f * float(i));
    size_t loops = 0;
    for (auto _ : state) {
        std::vector<ExPolygons> layers = slice_mesh_ex(sphere, zs, MeshSlicingParamsEx());
        loops = 0;
        for (const ExPolygons &l : layers)
            loops += l.size();
        benchmark::DoNotOptimize(layers.data());
    }
    state.counters["facets"] = double(sphere.indices.size());
    state.counters["regions"] = double(loops);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_Slice300kEvery02mm)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();

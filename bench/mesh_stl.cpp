// Loading binary STL files of closed spheres (1,000,000 and 5,000,000 facets)
// with and without repair, reading alone, numbering the facet edges, and
// slicing: a 1,000,000-facet mesh at 500 heights (edge ids numbered by the
// call, or given as an object's cache gives them) and a 300,000-facet mesh
// every 0.2 mm over 100 mm. The thread argument limits every parallel loop
// of the process (1, 2, 4, 8) through tbb::global_control. Peak memory is the
// process's peak resident set, reset before each benchmark, so each figure
// belongs to its own benchmark (file cache excluded; the mesh kept by the
// sphere fixtures included for the slicing ones).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"
#include "core/mesh/stl/stl.hpp"
#include "core/utils/Parallel.hpp"

using namespace Kerfa;

namespace {

// Peak resident set since the last reset, in MiB (VmHWM).
double peak_rss_mib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.;
    return 0.;
}

void reset_peak_rss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A sphere of about `millions` million facets written once as a binary STL.
class TempStl
{
public:
    explicit TempStl(int millions)
    {
        std::string templ = (std::filesystem::temp_directory_path() / "kerfa-bench-XXXXXX").string();
        dir = ::mkdtemp(templ.data());
        path = dir + "/sphere_" + std::to_string(millions) + "m.stl";
        const double segments = 1000. * std::sqrt(double(millions));
        const indexed_triangle_set sphere = its_make_sphere(50., 2. * M_PI / segments);
        facets = sphere.indices.size();
        if (!its_write_stl_binary(path.c_str(), "bench", sphere.indices, sphere.vertices))
            std::abort();
    }
    ~TempStl() { std::filesystem::remove_all(dir); }
    std::string dir, path;
    size_t facets = 0;
};

const TempStl &stl_file_of(int millions)
{
    static std::map<int, std::unique_ptr<TempStl>> files;
    std::unique_ptr<TempStl> &slot = files[millions];
    if (!slot)
        slot = std::make_unique<TempStl>(millions);
    return *slot;
}

// Args: millions of facets, threads.
void BM_LoadStl(benchmark::State &state, bool repair)
{
    const TempStl &file = stl_file_of(int(state.range(0)));
    const int threads = int(state.range(1));
    size_t facets = 0, vertices = 0;
    reset_peak_rss();
    for (auto _ : state) {
        GlobalThreadLimit limit{ size_t(threads) };
        TriangleMesh mesh;
        if (!mesh.ReadSTLFile(file.path.c_str(), repair))
            state.SkipWithError("read failed");
        facets = mesh.its.indices.size();
        vertices = mesh.its.vertices.size();
        benchmark::DoNotOptimize(mesh.stats().volume);
    }
    state.counters["facets"] = double(facets);
    state.counters["vertices"] = double(vertices);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void BM_LoadAndRepairStl(benchmark::State &state) { BM_LoadStl(state, true); }
void BM_LoadStlNoRepair(benchmark::State &state) { BM_LoadStl(state, false); }

BENCHMARK(BM_LoadAndRepairStl)->ArgsProduct({ { 1 }, { 1, 2, 4, 8 } })->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadAndRepairStl)->ArgsProduct({ { 5 }, { 1, 2, 4, 8 } })->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadStlNoRepair)->ArgsProduct({ { 1 }, { 1, 8 } })->Unit(benchmark::kMillisecond)->Iterations(3);

// Reading alone (no neighbours, no shared vertices).
void BM_StlOpen(benchmark::State &state)
{
    const TempStl &file = stl_file_of(int(state.range(0)));
    reset_peak_rss();
    for (auto _ : state) {
        stl_file stl;
        if (!stl_open(&stl, file.path.c_str()))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(stl.facets.data());
    }
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_StlOpen)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<float> heights_every_02mm()
{
    std::vector<float> zs;
    for (int i = 0; i < 500; ++i)
        zs.push_back(-50.f + 0.1f + 0.2f * float(i));
    return zs;
}

const indexed_triangle_set &sphere_1m()
{
    static const indexed_triangle_set sphere = its_make_sphere(50., 2. * M_PI / 1000.);
    return sphere;
}

// Arg: threads.
void BM_FaceEdgeIds1M(benchmark::State &state)
{
    const indexed_triangle_set &sphere = sphere_1m();
    reset_peak_rss();
    for (auto _ : state) {
        GlobalThreadLimit limit{ size_t(state.range(0)) };
        std::vector<Vec3i> ids = its_face_edge_ids(sphere);
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["facets"] = double(sphere.indices.size());
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_FaceEdgeIds1M)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(5);

// Args: threads, edge ids given (1) or numbered by the call (0).
void BM_SliceMesh1M500Layers(benchmark::State &state)
{
    const indexed_triangle_set &sphere = sphere_1m();
    const std::vector<float> zs = heights_every_02mm();
    const bool given = state.range(1) != 0;
    const std::vector<Vec3i> ids = given ? its_face_edge_ids(sphere) : std::vector<Vec3i>();
    size_t loops = 0;
    reset_peak_rss();
    for (auto _ : state) {
        GlobalThreadLimit limit{ size_t(state.range(0)) };
        std::vector<Polygons> layers = given ? slice_mesh(sphere, ids, zs, MeshSlicingParams()) : slice_mesh(sphere, zs, MeshSlicingParams());
        loops = 0;
        for (const Polygons &l : layers)
            loops += l.size();
        benchmark::DoNotOptimize(layers.data());
    }
    state.counters["facets"] = double(sphere.indices.size());
    state.counters["loops"] = double(loops);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_SliceMesh1M500Layers)->ArgsProduct({ { 1, 2, 4, 8 }, { 0, 1 } })->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Slice300kEvery02mm(benchmark::State &state)
{
    const indexed_triangle_set sphere = its_make_sphere(50., 2. * M_PI / 600.);
    const std::vector<float> zs = heights_every_02mm();
    size_t loops = 0;
    reset_peak_rss();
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

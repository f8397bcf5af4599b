// Writing and reading a mesh of about 1,000,000 triangles as a plain 3MF,
// against the same mesh as a binary STL (the 3MF should stay within 3x).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/config/PrintConfig.hpp"
#include "core/format/3mf.hpp"
#include "core/format/STL.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"

using namespace Kerfa;

namespace {

class TempFiles
{
public:
    TempFiles()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "kerfa-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr)
            std::abort();
        dir = templ;
        ModelObject *object = model.add_object("sphere", "", TriangleMesh(its_make_sphere(50., 2. * M_PI / 1000.)));
        object->add_instance();
        path_3mf = dir + "/sphere.3mf";
        path_stl = dir + "/sphere.stl";
        if (!store_3mf(path_3mf.c_str(), &model, nullptr, true) || !store_stl(path_stl.c_str(), model, true))
            std::abort();
    }
    ~TempFiles() { std::filesystem::remove_all(dir); }
    std::string dir, path_3mf, path_stl;
    Model model;
};

TempFiles &files()
{
    static TempFiles f;
    return f;
}

void BM_Store3mf1M(benchmark::State &state)
{
    const std::string path = files().dir + "/out.3mf";
    for (auto _ : state)
        if (!store_3mf(path.c_str(), &files().model, nullptr, true))
            state.SkipWithError("store_3mf failed");
    state.counters["facets"] = double(files().model.objects.front()->volumes.front()->mesh().facets_count());
}
BENCHMARK(BM_Store3mf1M)->Unit(benchmark::kMillisecond);

void BM_StoreStl1M(benchmark::State &state)
{
    const std::string path = files().dir + "/out.stl";
    for (auto _ : state)
        if (!store_stl(path.c_str(), files().model, true))
            state.SkipWithError("store_stl failed");
}
BENCHMARK(BM_StoreStl1M)->Unit(benchmark::kMillisecond);

void BM_Load3mf1M(benchmark::State &state)
{
    for (auto _ : state) {
        Model model;
        DynamicPrintConfig config;
        ConfigSubstitutionContext ctx{ ForwardCompatibilitySubstitutionRule::Enable };
        if (!load_3mf(files().path_3mf.c_str(), config, ctx, &model, true))
            state.SkipWithError("load_3mf failed");
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(BM_Load3mf1M)->Unit(benchmark::kMillisecond);

void BM_LoadStl1M(benchmark::State &state)
{
    for (auto _ : state) {
        Model model;
        if (!load_stl(files().path_stl.c_str(), &model))
            state.SkipWithError("load_stl failed");
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(BM_LoadStl1M)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

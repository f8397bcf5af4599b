// Parsing an OBJ file of about 1,000,000 faces into a mesh, against writing it.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/format/OBJ.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Kerfa;

namespace {

class TempObj
{
public:
    TempObj()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "kerfa-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr)
            std::abort();
        dir = templ;
        path = dir + "/sphere_1m.obj";
        mesh = TriangleMesh(its_make_sphere(50., 2. * M_PI / 1000.));
        if (!store_obj(path.c_str(), mesh))
            std::abort();
    }
    ~TempObj() { std::filesystem::remove_all(dir); }
    std::string dir, path;
    TriangleMesh mesh;
};

TempObj &file()
{
    static TempObj f;
    return f;
}

void BM_LoadObj1M(benchmark::State &state)
{
    const std::string &path = file().path;
    size_t facets = 0;
    for (auto _ : state) {
        TriangleMesh mesh;
        ObjInfo info;
        std::string message;
        if (!load_obj(path.c_str(), &mesh, info, message))
            state.SkipWithError(message.c_str());
        facets = mesh.facets_count();
        benchmark::DoNotOptimize(mesh);
    }
    state.counters["facets"] = double(facets);
}
BENCHMARK(BM_LoadObj1M)->Unit(benchmark::kMillisecond);

void BM_StoreObj1M(benchmark::State &state)
{
    TempObj &f = file();
    const std::string out = f.dir + "/out.obj";
    for (auto _ : state)
        if (!store_obj(out.c_str(), f.mesh))
            state.SkipWithError("write failed");
    state.counters["facets"] = double(f.mesh.facets_count());
}
BENCHMARK(BM_StoreObj1M)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

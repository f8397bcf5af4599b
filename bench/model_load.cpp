// Model::read_from_file of a 1,000,000-facet binary STL against stl_open plus
// repair of the same file (the model's own work on top should stay within
// 1.2x), and copying a model of 1,000 objects (ids kept, meshes shared).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"

using namespace Kerfa;

namespace {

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

TempStl &sphere_file()
{
    static TempStl file;
    return file;
}

void BM_StlOpenAndRepair1M(benchmark::State &state)
{
    for (auto _ : state) {
        TriangleMesh mesh;
        if (!mesh.ReadSTLFile(sphere_file().path.c_str(), true))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(mesh.its.indices.data());
    }
}
BENCHMARK(BM_StlOpenAndRepair1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ModelReadFromFile1M(benchmark::State &state)
{
    size_t facets = 0;
    for (auto _ : state) {
        Model model = Model::read_from_file(sphere_file().path);
        facets = model.objects.front()->facets_count();
        benchmark::DoNotOptimize(model.objects.data());
    }
    state.counters["facets"] = double(facets);
}
BENCHMARK(BM_ModelReadFromFile1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CopyModelOf1000Objects(benchmark::State &state)
{
    Model model;
    const TriangleMesh cube(its_make_cube(10., 10., 10.));
    for (int i = 0; i < 1000; ++i) {
        ModelObject *o = model.add_object("cube", "/bench/cube.stl", cube);
        o->add_instance()->set_offset(Vec3d(double(i % 30) * 12., double(i / 30) * 12., 0.));
    }
    for (auto _ : state) {
        Model copy(model);
        benchmark::DoNotOptimize(copy.objects.data());
    }
}
BENCHMARK(BM_CopyModelOf1000Objects)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

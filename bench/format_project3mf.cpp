// Storing and loading a project of 20 objects with about 1,000,000 triangles
// in all, in split mode, on one thread and on all; loading should stay within
// 3x of reading the same meshes as one binary STL.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/config/PrintConfig.hpp"
#include "core/format/STL.hpp"
#include "core/format/vds_3mf.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/utils/Parallel.hpp"

using namespace Kerfa;

namespace {

constexpr SaveStrategy kProjectSave = SaveStrategy::Zip64 | SaveStrategy::FullSourcePath | SaveStrategy::ProductionExt |
                                      SaveStrategy::ShareMesh | SaveStrategy::SplitModel;

class Scene
{
public:
    Scene()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "kerfa-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr)
            std::abort();
        dir = templ;
        // 20 spheres of about 50,000 triangles each, every one its own mesh.
        for (int i = 0; i < 20; ++i) {
            ModelObject *o = model.add_object(("sphere" + std::to_string(i)).c_str(), "",
                                              TriangleMesh(its_make_sphere(20. + i, 2. * M_PI / 224.)));
            o->add_instance()->set_offset(Vec3d(50. * i, 0, 0));
        }
        path_3mf = dir + "/scene.3mf";
        path_stl = dir + "/scene.stl";
        if (!store(path_3mf) || !store_stl(path_stl.c_str(), model, true))
            std::abort();
    }
    ~Scene() { std::filesystem::remove_all(dir); }
    bool store(const std::string &path)
    {
        StoreParams params;
        params.path = path.c_str();
        params.model = &model;
        params.strategy = kProjectSave;
        return store_vds_3mf(params);
    }
    std::string dir, path_3mf, path_stl;
    Model model;
};

Scene &scene()
{
    static Scene s;
    return s;
}

int threads(const benchmark::State &state) { return state.range(0) == 0 ? parallel_max_threads() : int(state.range(0)); }

void BM_StoreProject(benchmark::State &state)
{
    const std::string path = scene().dir + "/out.3mf";
    run_with_threads(threads(state), [&] {
        for (auto _ : state)
            if (!scene().store(path))
                state.SkipWithError("store_vds_3mf failed");
    });
}
BENCHMARK(BM_StoreProject)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_LoadProject(benchmark::State &state)
{
    run_with_threads(threads(state), [&] {
        for (auto _ : state) {
            Model model;
            DynamicPrintConfig config;
            if (!load_vds_3mf(scene().path_3mf.c_str(), &config, nullptr, &model, nullptr, nullptr, nullptr, nullptr, {},
                              LoadStrategy::LoadModel))
                state.SkipWithError("load_vds_3mf failed");
            benchmark::DoNotOptimize(model);
        }
    });
}
BENCHMARK(BM_LoadProject)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_LoadSameMeshesAsStl(benchmark::State &state)
{
    for (auto _ : state) {
        Model model;
        if (!load_stl(scene().path_stl.c_str(), &model))
            state.SkipWithError("load_stl failed");
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(BM_LoadSameMeshesAsStl)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

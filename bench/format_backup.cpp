// The interface thread's cost of queueing a changed object for backup, for
// meshes of 1,000 and 1,000,000 facets: it must not grow with the mesh
// (the copy shares the mesh; the thread writes it later).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "core/format/ProjectBackup.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"

using namespace Kerfa;

namespace {

// Time stands still: queued objects are merged, never written.
class FrozenClock final : public BackupClock
{
public:
    time_point now() override { return time_point(std::chrono::seconds(1)); }
    void wait(std::unique_lock<std::mutex> &lock, std::condition_variable &cv) override { cv.wait(lock); }
    void wait_until(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, time_point) override
    {
        cv.wait(lock);
    }
};

// A flat grid of w x h quads, two facets each.
TriangleMesh grid(int w, int h)
{
    indexed_triangle_set its;
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x)
            its.vertices.emplace_back(float(x), float(y), float((x * 7 + y * 3) % 5) * 0.1f);
    auto v = [w](int x, int y) { return int(y * (w + 1) + x); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            its.indices.emplace_back(v(x, y), v(x + 1, y), v(x + 1, y + 1));
            its.indices.emplace_back(v(x, y), v(x + 1, y + 1), v(x, y + 1));
        }
    return TriangleMesh(std::move(its));
}

void BM_QueueObjectForBackup(benchmark::State &state)
{
    const int facets = int(state.range(0));
    const int w = facets == 1000 ? 20 : 500;
    const int h = facets / (2 * w);
    Model model;
    model.set_need_backup();
    ModelObject *object = model.add_object("grid", "", grid(w, h));
    object->add_instance();
    auto manager = std::make_unique<_VDS_Backup_Manager>(std::make_shared<FrozenClock>(),
                                                         [](const std::string &, ModelObject &, int) { return true; });
    for (auto _ : state)
        manager->save_object_mesh(*object);
    state.counters["facets"] = double(object->volumes[0]->mesh().its.indices.size());
    manager.reset();
    std::error_code ec;
    std::filesystem::remove_all(model.get_backup_path(), ec);
    model.set_backup_path("detach");
}

} // namespace

BENCHMARK(BM_QueueObjectForBackup)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

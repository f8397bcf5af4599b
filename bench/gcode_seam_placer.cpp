// SeamPlacer::init on a generated object of 500 layers whose mesh has about
// 1,000,000 facets (a wavy tube: 2000 points around, 250 rings high), "aligned"
// seams, on 1 and on 8 threads. Each stage is also timed on its own, so the
// per-stage cost and the speed-up of the parallel stages can be read off.

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/gcode/SeamPlacer.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/utils/Parallel.hpp"

using namespace Kerfa;

namespace {

constexpr size_t ring_points = 2000;
constexpr size_t rings = 250;
constexpr size_t layers = 500;
constexpr double layer_height = 0.2;

class BenchPrint : public Print
{
public:
    using Print::m_config;
    using Print::m_model;
    using Print::m_objects;
};

class BenchObject : public PrintObject
{
public:
    BenchObject(Print *print, ModelObject *model_object) : PrintObject(print, model_object) {}
    using PrintObject::m_all_regions;
    using PrintObject::m_config;
    using PrintObject::m_instances;
};

// Radius of the tube at angle a and height z: a slow wave, so corners differ.
double radius(double a, double z) { return 20. + 1.5 * std::sin(7. * a + 0.05 * z); }

Vec2d ring_point(size_t i, double z)
{
    const double a = 2. * M_PI * double(i) / double(ring_points);
    const double r = radius(a, z);
    return Vec2d(r * std::cos(a), r * std::sin(a));
}

indexed_triangle_set tube_mesh(double height)
{
    indexed_triangle_set its;
    for (size_t k = 0; k <= rings; ++k) {
        const double z = height * double(k) / double(rings);
        for (size_t i = 0; i < ring_points; ++i) {
            const Vec2d p = ring_point(i, z);
            its.vertices.emplace_back(float(p.x()), float(p.y()), float(z));
        }
    }
    const int n = int(ring_points);
    for (int k = 0; k < int(rings); ++k)
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            const int b = k * n, t = (k + 1) * n;
            its.indices.emplace_back(b + i, b + j, t + j);
            its.indices.emplace_back(b + i, t + j, t + i);
        }
    const int bottom_center = int(its.vertices.size());
    its.vertices.emplace_back(0.f, 0.f, 0.f);
    const int top_center = int(its.vertices.size());
    its.vertices.emplace_back(0.f, 0.f, float(height));
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        its.indices.emplace_back(bottom_center, j, i);
        its.indices.emplace_back(top_center, int(rings) * n + i, int(rings) * n + j);
    }
    its.properties.resize(its.indices.size());
    return its;
}

struct SeamBenchFixture
{
    BenchPrint print;
    std::unique_ptr<PrintRegion> region;
    BenchObject *object = nullptr;

    SeamBenchFixture()
    {
        print.m_config.nozzle_diameter.values = { 0.4 };
        print.m_config.filament_diameter.values = { 1.75 };
        const double height = layer_height * double(layers);
        ModelObject *model_object = print.m_model.add_object();
        model_object->add_volume(TriangleMesh(tube_mesh(height)));
        model_object->add_instance();
        object = new BenchObject(&print, model_object);
        print.m_objects.push_back(object);
        object->m_config.seam_position.value = spAligned;
        object->m_config.layer_height.value = layer_height;
        object->m_instances.push_back(PrintInstance{ object, model_object->instances.front().get(), Point(0, 0) });
        PrintRegionConfig config;
        config.wall_filament.value = 1;
        region = std::make_unique<PrintRegion>(config);
        object->m_all_regions.push_back(region.get());
        for (size_t l = 0; l < layers; ++l) {
            const double slice_z = layer_height * (double(l) + 0.5);
            Layer *layer = object->add_layer(int(l), layer_height, layer_height * double(l + 1), slice_z);
            LayerRegion *layer_region = layer->add_region(region.get());
            ExtrusionPath path(ExtrusionRole::OuterWall, 0.05, 0.45f, 0.2f);
            for (size_t i = 0; i <= ring_points; ++i) {
                const Vec2d p = ring_point(i % ring_points, slice_z);
                path.polyline.points.emplace_back(coord_t(scale_(p.x())), coord_t(scale_(p.y())));
            }
            Polygon outline;
            outline.points.assign(path.polyline.points.begin(), path.polyline.points.end() - 1);
            ExtrusionEntityCollection island;
            island.append(ExtrusionLoop(path));
            layer_region->perimeters.append(island);
            layer->sliced_polygons = offset_ex(Polygons{ outline }, float(scale_(0.225)));
        }
    }
};

SeamBenchFixture &fixture()
{
    static SeamBenchFixture f;
    return f;
}

void seam_init(benchmark::State &state)
{
    SeamBenchFixture &f = fixture();
    const int threads = int(state.range(0));
    for (auto _ : state) {
        SeamPlacer placer;
        run_with_threads(threads, [&] { placer.init(f.print, [] {}); });
        benchmark::DoNotOptimize(placer.m_seams_by_object.size());
    }
    state.SetLabel(std::to_string(threads) + " threads");
}

// One stage per run; the stages before it run outside the timed region.
enum Stage { Enforcers, Occlusion, Candidates, Visibility, Overhangs, Alignment };

void seam_stage(benchmark::State &state)
{
    SeamBenchFixture &f = fixture();
    const Stage stage = Stage(state.range(0));
    const int threads = int(state.range(1));
    const SeamPlacerImpl::SeamComparator comparator(spAligned);
    for (auto _ : state) {
        state.PauseTiming();
        SeamPlacer placer;
        auto info = std::make_unique<SeamPlacerImpl::GlobalModelInfo>();
        state.ResumeTiming();
        run_with_threads(threads, [&] {
            auto timed = [&](Stage s, const std::function<void()> &fn) {
                if (s != stage)
                    state.PauseTiming();
                fn();
                if (s != stage)
                    state.ResumeTiming();
            };
            timed(Enforcers, [&] { SeamPlacerImpl::gather_enforcers_blockers(*info, f.object); });
            if (stage == Enforcers)
                return;
            timed(Occlusion, [&] { SeamPlacerImpl::compute_global_occlusion(*info, f.object, [] {}); });
            if (stage == Occlusion)
                return;
            timed(Candidates, [&] { placer.gather_seam_candidates(f.object, *info); });
            if (stage == Candidates)
                return;
            timed(Visibility, [&] { placer.calculate_candidates_visibility(f.object, *info); });
            if (stage == Visibility)
                return;
            timed(Overhangs, [&] { placer.calculate_overhangs_and_layer_embedding(f.object); });
            if (stage == Overhangs)
                return;
            timed(Alignment, [&] {
                for (auto &layer : placer.m_seams_by_object.at(f.object).per_layer)
                    for (size_t i = 0; i < layer.candidates.size(); i = layer.candidates[i].perimeter.stop_index)
                        SeamPlacerImpl::pick_seam_point(layer.candidates, i, comparator);
                placer.align_seam_points(f.object, comparator);
            });
        });
    }
    static const char *names[] = { "enforcers", "occlusion", "candidates", "visibility", "overhangs", "pick+align" };
    state.SetLabel(std::string(names[stage]) + ", " + std::to_string(threads) + " threads");
}

} // namespace

BENCHMARK(seam_init)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(seam_stage)
    ->ArgsProduct({ { Enforcers, Occlusion, Candidates, Visibility, Overhangs, Alignment }, { 1, 8 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK_MAIN();

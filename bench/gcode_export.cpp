// The whole G-code export of a generated sliced object: a wavy tube whose mesh
// has about 1,000,000 facets, 500 layers, each a 2000-point outer wall and a
// zigzag of infill lines inside it; cooling and the analyser on. Reports MB/s
// and the time on 1 and on 8 threads (the layer pipeline overlaps emission,
// cooling and writing), and the peak resident memory after the runs, which
// the twelve layers in flight keep bounded.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/gcode/GCode.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/utils/Log.hpp"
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
    static std::vector<PrintRegion *> &regions(Print &print) { return print.*(&BenchPrint::m_print_regions); }
};

class BenchObject : public PrintObject
{
public:
    BenchObject(Print *print, ModelObject *model_object) : PrintObject(print, model_object) {}
    using PrintObject::m_all_regions;
    using PrintObject::m_config;
    using PrintObject::m_instances;
};

double radius(double a, double z) { return 20. + 1.5 * std::sin(7. * a + 0.05 * z); }

Vec2d ring_point(size_t i, double z)
{
    const double a = 2. * M_PI * double(i) / double(ring_points);
    const double r = radius(a, z);
    return Vec2d(100. + r * std::cos(a), 100. + r * std::sin(a));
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
    its.properties.resize(its.indices.size());
    return its;
}

struct ExportBenchFixture
{
    BenchPrint print;
    std::unique_ptr<PrintRegion> region;

    ExportBenchFixture()
    {
        print.m_config.nozzle_diameter.values = {0.4};
        print.m_config.filament_diameter.values = {1.75};
        print.m_config.enable_prime_tower.value = false;
        const double height = layer_height * double(layers);
        ModelObject *model_object = print.m_model.add_object();
        model_object->add_volume(TriangleMesh(tube_mesh(height)));
        model_object->add_instance();
        auto *object = new BenchObject(&print, model_object);
        print.m_objects.push_back(object);
        object->m_config.layer_height.value = layer_height;
        object->m_instances.push_back(PrintInstance{object, model_object->instances.front().get(), Point(0, 0)});
        PrintRegionConfig config;
        config.wall_filament.value = 1;
        config.sparse_infill_filament.value = 1;
        config.solid_infill_filament.value = 1;
        region = std::make_unique<PrintRegion>(config);
        region->set_print_region_id(0);
        object->m_all_regions.push_back(region.get());
        BenchPrint::regions(print).push_back(region.get());
        Layer *below = nullptr;
        for (size_t l = 0; l < layers; ++l) {
            const double slice_z = layer_height * (double(l) + 0.5);
            Layer *layer = object->add_layer(int(l), layer_height, layer_height * double(l + 1), slice_z);
            LayerRegion *layer_region = layer->add_region(region.get());
            ExtrusionPath wall(ExtrusionRole::OuterWall, 0.05, 0.45f, 0.2f);
            for (size_t i = 0; i <= ring_points; ++i) {
                const Vec2d p = ring_point(i % ring_points, slice_z);
                wall.polyline.points.emplace_back(coord_t(scale_(p.x())), coord_t(scale_(p.y())));
            }
            Polygon outline;
            outline.points.assign(wall.polyline.points.begin(), wall.polyline.points.end() - 1);
            ExtrusionEntityCollection island;
            island.append(ExtrusionLoop(wall));
            layer_region->perimeters.append(island);
            ExtrusionEntityCollection infill;
            for (int k = -15; k <= 15; ++k) {
                ExtrusionPath line(ExtrusionRole::SparseInfill, 0.05, 0.45f, 0.2f);
                const double y = 100. + k;
                line.polyline.points = {Point(coord_t(scale_(85.)), coord_t(scale_(y))),
                                        Point(coord_t(scale_(115.)), coord_t(scale_(y)))};
                infill.append(line);
            }
            layer_region->fills.append(infill);
            layer->sliced_polygons = offset_ex(Polygons{outline}, float(scale_(0.225)));
            if (below != nullptr) {
                below->upper_layer = layer;
                layer->lower_layer = below;
            }
            below = layer;
        }
    }
};

ExportBenchFixture &fixture()
{
    static ExportBenchFixture f;
    return f;
}

void gcode_export(benchmark::State &state)
{
    ExportBenchFixture &f = fixture();
    const int threads = int(state.range(0));
    const std::filesystem::path target =
        std::filesystem::temp_directory_path() / ("kerfa_bench_export_" + std::to_string(::getpid()) + ".gcode");
    size_t bytes = 0;
    for (auto _ : state) {
        // A finished export whose file exists is not repeated.
        std::error_code removed;
        std::filesystem::remove(target, removed);
        GCode gcode;
        run_with_threads(threads, [&] { gcode.do_export(&f.print, target.string()); });
        bytes += size_t(std::filesystem::file_size(target));
    }
    std::error_code ec;
    std::filesystem::remove(target, ec);
    state.SetBytesProcessed(int64_t(bytes));
    state.SetLabel(std::to_string(threads) + " threads; " + log_memory_info());
}

} // namespace

BENCHMARK(gcode_export)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();

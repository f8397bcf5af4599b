// One layer of each sparse pattern over a 200 x 200 mm region at 15 %,
// against the zig-zag fill at the same spacing in the same program. Gyroid
// should stay within 8x the zig-zag time, the other patterns within 3x.

#include "core/fill/FillBase.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Kerfa;

constexpr double Spacing = 0.45;

void fill(benchmark::State &state, InfillPattern pattern)
{
    const coord_t size = 200000000;
    const Surface surface(SurfaceType::Internal,
                          ExPolygon(Polygon({ Point(0, 0), Point(size, 0), Point(size, size), Point(0, size) })));
    FillParams params;
    params.density = 0.15f;
    size_t polylines = 0, layer = 0;
    for (auto _ : state) {
        // A fresh filler per layer, as the infill step makes one per group.
        std::unique_ptr<Fill> f(Fill::new_from_type(pattern));
        f->spacing = Spacing;
        f->angle = 0.f;
        f->layer_id = layer;
        f->z = 0.2 * double(layer + 1);
        f->bounding_box = BoundingBox(Point(-size / 2, -size / 2), Point(size + size / 2, size + size / 2));
        Polylines out = f->fill_surface(&surface, params);
        polylines = out.size();
        benchmark::DoNotOptimize(out);
        layer = (layer + 1) % 50;
    }
    state.counters["polylines"] = double(polylines);
}

void BM_ZigZag(benchmark::State &state) { fill(state, ipRectilinear); }
void BM_Line(benchmark::State &state) { fill(state, ipLine); }
void BM_Honeycomb(benchmark::State &state) { fill(state, ipHoneycomb); }
void BM_Gyroid(benchmark::State &state) { fill(state, ipGyroid); }
void BM_3DHoneycomb(benchmark::State &state) { fill(state, ip3DHoneycomb); }
void BM_HilbertCurve(benchmark::State &state) { fill(state, ipHilbertCurve); }
void BM_ArchimedeanChords(benchmark::State &state) { fill(state, ipArchimedeanChords); }
void BM_OctagramSpiral(benchmark::State &state) { fill(state, ipOctagramSpiral); }

} // namespace

BENCHMARK(BM_ZigZag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Line)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Honeycomb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gyroid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3DHoneycomb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HilbertCurve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchimedeanChords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OctagramSpiral)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

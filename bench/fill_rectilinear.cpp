// Rectilinear fills of a 200 x 200 mm region with 50 holes, at 15 % and
// 100 %, against clipping the same scan lines with the clipping library
// called directly (open paths against the region) in the same program.
// The zig-zag fill should stay within 3x the raw clipping; monotonic is
// reported on its own.

#include "core/fill/FillBase.hpp"

#include <polyclipping/clipper.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace Kerfa;

Polygon octagon(double cx, double cy, double r)
{
    Polygon p;
    for (int i = 0; i < 8; ++i) {
        const double a = 2. * M_PI * i / 8.;
        p.points.emplace_back(std::llround((cx + r * std::cos(a)) * 1e6), std::llround((cy + r * std::sin(a)) * 1e6));
    }
    return p;
}

ExPolygon region_with_holes()
{
    ExPolygon e(Polygon({ Point(0, 0), Point(200000000, 0), Point(200000000, 200000000), Point(0, 200000000) }));
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 5; ++j) {
            Polygon hole = octagon(10. + 20. * i, 20. + 40. * j, 5.);
            hole.reverse();
            e.holes.push_back(std::move(hole));
        }
    return e;
}

constexpr double Spacing = 0.45;

void fill(benchmark::State &state, InfillPattern pattern)
{
    const Surface surface(SurfaceType::Internal, region_with_holes());
    FillParams params;
    params.density = float(state.range(0)) / 100.f;
    params.keep_spacing = false;
    size_t lines = 0;
    for (auto _ : state) {
        std::unique_ptr<Fill> f(Fill::new_from_type(pattern));
        f->spacing = Spacing;
        f->angle = 0.f;
        Polylines out = f->fill_surface(&surface, params);
        lines = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["polylines"] = double(lines);
}

void BM_ZigZag(benchmark::State &state) { fill(state, ipRectilinear); }
void BM_Monotonic(benchmark::State &state) { fill(state, ipMonotonic); }

// The same vertical scan lines clipped against the region as open paths.
void BM_RawClipScanLines(benchmark::State &state)
{
    const ExPolygon region = region_with_holes();
    const double density = double(state.range(0)) / 100.;
    const ClipperLib::cInt step = ClipperLib::cInt(Spacing * 1e6 / density);
    ClipperLib::Paths clip;
    auto to_path = [](const Polygon &p) {
        ClipperLib::Path path;
        for (const Point &pt : p.points)
            path.emplace_back(pt.x(), pt.y());
        return path;
    };
    clip.push_back(to_path(region.contour));
    for (const Polygon &h : region.holes)
        clip.push_back(to_path(h));
    ClipperLib::Paths lines;
    for (ClipperLib::cInt x = step / 2; x < 200000000; x += step)
        lines.push_back({ ClipperLib::IntPoint(x, -1000), ClipperLib::IntPoint(x, 200001000) });
    for (auto _ : state) {
        ClipperLib::Clipper clipper;
        clipper.AddPaths(lines, ClipperLib::ptSubject, false);
        clipper.AddPaths(clip, ClipperLib::ptClip, true);
        ClipperLib::PolyTree tree;
        clipper.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        ClipperLib::Paths out;
        ClipperLib::OpenPathsFromPolyTree(tree, out);
        benchmark::DoNotOptimize(out);
    }
}

} // namespace

BENCHMARK(BM_ZigZag)->Arg(15)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawClipScanLines)->Arg(15)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Monotonic)->Arg(15)->Arg(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

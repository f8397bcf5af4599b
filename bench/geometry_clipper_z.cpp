// Tagged clipping against the plain clipping of the same input, and region
// expansion over a checkerboard of regions:
//   Plain / Tagged: 400 wavy closed loops, opened at their first point and
//                   clipped as polylines by 400 octagons (as seeding does);
//   Expand:         a checkerboard of 20 x 20 squares, the dark ones grown by
//                   0.5 mm into the light ones.

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/clipping/ClipperZUtils.hpp"
#include "core/geometry/clipping/RegionExpansion.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using namespace Kerfa;

Polygon wavy_loop(double cx, double cy, double r, int n)
{
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a   = 2. * M_PI * i / n;
        const double rad = r * (1. + 0.1 * std::sin(7. * a));
        p.points.emplace_back(std::llround(cx + rad * std::cos(a)), std::llround(cy + rad * std::sin(a)));
    }
    return p;
}

struct Scene
{
    Polygons loops, regions;
};

const Scene &scene()
{
    static const Scene s = [] {
        Scene                                  out;
        std::mt19937                           rng(7);
        std::uniform_real_distribution<double> pos(0., 100e6);
        for (int k = 0; k < 400; ++k) {
            out.loops.push_back(wavy_loop(pos(rng), pos(rng), 3e6, 200));
            out.regions.push_back(wavy_loop(pos(rng), pos(rng), 2e6, 8));
        }
        return out;
    }();
    return s;
}

void Plain(benchmark::State &state)
{
    const Scene &s = scene();
    Polylines    open;
    for (const Polygon &p : s.loops)
        open.push_back(p.split_at_index(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(intersection_pl(open, s.regions));
}
BENCHMARK(Plain)->Unit(benchmark::kMillisecond);

void Tagged(benchmark::State &state)
{
    const Scene &s = scene();
    for (auto _ : state) {
        ClipperZUtils::ClipperZIntersectionVisitor::Intersections list;
        ClipperZUtils::ClipperZIntersectionVisitor                visitor(list);
        ClipperLib_Z::Clipper                                     clipper;
        clipper.ZFillFunction(visitor.clipper_callback());
        coord_t tag = 1;
        for (const Polygon &r : s.regions)
            clipper.AddPath(ClipperZUtils::to_zpath<false>(r.points, tag++), ClipperLib_Z::ptClip, true);
        for (const Polygon &l : s.loops)
            clipper.AddPath(ClipperZUtils::to_zpath<true>(l.points, tag++), ClipperLib_Z::ptSubject, false);
        ClipperLib_Z::PolyTree tree;
        clipper.Execute(ClipperLib_Z::ctIntersection, tree, ClipperLib_Z::pftNonZero, ClipperLib_Z::pftNonZero);
        benchmark::DoNotOptimize(tree.Total());
    }
}
BENCHMARK(Tagged)->Unit(benchmark::kMillisecond);

void Expand(benchmark::State &state)
{
    constexpr coord_t cell = 2000000;
    ExPolygons        dark, light;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) {
            Polygon sq { Point(i * cell, j * cell), Point((i + 1) * cell, j * cell), Point((i + 1) * cell, (j + 1) * cell),
                         Point(i * cell, (j + 1) * cell) };
            ((i + j) % 2 == 0 ? dark : light).emplace_back(std::move(sq));
        }
    const auto params = Algorithm::RegionExpansionParameters::build(0.5e6f, 0.1e6f, 5);
    for (auto _ : state)
        benchmark::DoNotOptimize(Algorithm::expand_merge_expolygons(ExPolygons(dark), light, params));
}
BENCHMARK(Expand)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

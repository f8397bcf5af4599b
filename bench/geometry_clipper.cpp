// Offset and union through our polygon operations against the clipping
// library called directly on the same input, in one program:
//   big:   one polygon of 100,000 vertices;
//   many:  10,000 small polygons, partly overlapping.
// "Raw" runs take their input already in the library's own point type (the
// conversion is not timed for them). RawSameSteps mirrors the steps our offset
// takes (each path offset alone, then one union); RawDirect is the plain
// one-call use of the library's offsetter.

#include "core/geometry/clipping/ClipperUtils.hpp"

#include <polyclipping/clipper.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using Kerfa::Point;
using Kerfa::Polygon;
using Kerfa::Polygons;

constexpr float OffsetDelta = 50000.f; // 0.05 mm

Polygons big_polygon()
{
    // A wavy ring around a circle of 50 mm: no self-crossings, every edge short.
    constexpr int    n = 100000;
    constexpr double r = 50e6;
    Polygon          p;
    p.points.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double a   = 2. * M_PI * i / n;
        const double rad = r * (1. + 0.05 * std::sin(37. * a) + 0.01 * std::sin(611. * a));
        p.points.emplace_back(std::llround(rad * std::cos(a)), std::llround(rad * std::sin(a)));
    }
    return { p };
}

Polygons many_polygons()
{
    // 10,000 octagons of 0.6 mm radius scattered over 100 x 100 mm.
    std::mt19937                           rng(42);
    std::uniform_real_distribution<double> pos(0., 100e6);
    Polygons                               out;
    out.reserve(10000);
    for (int k = 0; k < 10000; ++k) {
        const double cx = pos(rng), cy = pos(rng);
        Polygon      p;
        for (int i = 0; i < 8; ++i) {
            const double a = 2. * M_PI * i / 8;
            p.points.emplace_back(std::llround(cx + 0.6e6 * std::cos(a)), std::llround(cy + 0.6e6 * std::sin(a)));
        }
        out.push_back(std::move(p));
    }
    return out;
}

const Polygons &input(int which)
{
    static const Polygons big  = big_polygon();
    static const Polygons many = many_polygons();
    return which == 0 ? big : many;
}

ClipperLib::Paths to_raw(const Polygons &polys)
{
    ClipperLib::Paths out;
    out.reserve(polys.size());
    for (const Polygon &p : polys) {
        ClipperLib::Path path;
        path.reserve(p.points.size());
        for (const Point &pt : p.points)
            path.emplace_back(pt.x(), pt.y());
        out.push_back(std::move(path));
    }
    return out;
}

const ClipperLib::Paths &raw_input(int which)
{
    static const ClipperLib::Paths big  = to_raw(input(0));
    static const ClipperLib::Paths many = to_raw(input(1));
    return which == 0 ? big : many;
}

void label(benchmark::State &state) { state.SetLabel(state.range(0) == 0 ? "big" : "many"); }

// ---- Union ----------------------------------------------------------------

void BM_Union_Ours(benchmark::State &state)
{
    const Polygons &in = input(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Kerfa::union_(in));
    label(state);
}

void BM_Union_Raw(benchmark::State &state)
{
    const ClipperLib::Paths &in = raw_input(int(state.range(0)));
    for (auto _ : state) {
        ClipperLib::Clipper c;
        c.AddPaths(in, ClipperLib::ptSubject, true);
        ClipperLib::Paths out;
        c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        benchmark::DoNotOptimize(out);
    }
    label(state);
}

void BM_UnionEx_Ours(benchmark::State &state)
{
    const Polygons &in = input(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Kerfa::union_ex(in));
    label(state);
}

// The same two passes our tree result takes: flat union, then a union into a tree.
void BM_UnionEx_RawSameSteps(benchmark::State &state)
{
    const ClipperLib::Paths &in = raw_input(int(state.range(0)));
    for (auto _ : state) {
        ClipperLib::Clipper c;
        c.AddPaths(in, ClipperLib::ptSubject, true);
        ClipperLib::Paths flat;
        c.Execute(ClipperLib::ctUnion, flat, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        ClipperLib::Clipper c2;
        c2.AddPaths(flat, ClipperLib::ptSubject, true);
        ClipperLib::PolyTree tree;
        c2.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        benchmark::DoNotOptimize(tree.Total());
    }
    label(state);
}

// ---- Offset -----------------------------------------------------------------

void BM_Offset_Ours(benchmark::State &state)
{
    const Polygons &in = input(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Kerfa::offset(in, OffsetDelta));
    label(state);
}

void BM_Offset_RawSameSteps(benchmark::State &state)
{
    const ClipperLib::Paths &in = raw_input(int(state.range(0)));
    for (auto _ : state) {
        ClipperLib::ClipperOffset co(3.);
        ClipperLib::Paths         raw, piece;
        raw.reserve(in.size());
        for (const ClipperLib::Path &path : in) {
            co.Clear();
            co.AddPath(path, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
            co.Execute(piece, OffsetDelta);
            for (ClipperLib::Path &p : piece)
                raw.push_back(std::move(p));
        }
        ClipperLib::Clipper c;
        c.AddPaths(raw, ClipperLib::ptSubject, true);
        ClipperLib::Paths out;
        c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        benchmark::DoNotOptimize(out);
    }
    label(state);
}

void BM_Offset_RawDirect(benchmark::State &state)
{
    const ClipperLib::Paths &in = raw_input(int(state.range(0)));
    for (auto _ : state) {
        ClipperLib::ClipperOffset co(3.);
        co.AddPaths(in, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
        ClipperLib::Paths out;
        co.Execute(out, OffsetDelta);
        benchmark::DoNotOptimize(out);
    }
    label(state);
}

void BM_OffsetShrink_Ours(benchmark::State &state)
{
    const Polygons &in = input(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Kerfa::offset(in, -OffsetDelta));
    label(state);
}

void BM_OffsetShrink_RawDirect(benchmark::State &state)
{
    const ClipperLib::Paths &in = raw_input(int(state.range(0)));
    for (auto _ : state) {
        ClipperLib::ClipperOffset co(3.);
        co.AddPaths(in, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
        ClipperLib::Paths out;
        co.Execute(out, -OffsetDelta);
        benchmark::DoNotOptimize(out);
    }
    label(state);
}

} // namespace

#define KERFA_CLIPPER_BENCH(fn) BENCHMARK(fn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
KERFA_CLIPPER_BENCH(BM_Union_Ours);
KERFA_CLIPPER_BENCH(BM_Union_Raw);
KERFA_CLIPPER_BENCH(BM_UnionEx_Ours);
KERFA_CLIPPER_BENCH(BM_UnionEx_RawSameSteps);
KERFA_CLIPPER_BENCH(BM_Offset_Ours);
KERFA_CLIPPER_BENCH(BM_Offset_RawSameSteps);
KERFA_CLIPPER_BENCH(BM_Offset_RawDirect);
KERFA_CLIPPER_BENCH(BM_OffsetShrink_Ours);
KERFA_CLIPPER_BENCH(BM_OffsetShrink_RawDirect);

BENCHMARK_MAIN();

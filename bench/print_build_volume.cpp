// object_state of a million-facet mesh per bed kind, next to a pass that only
// transforms the vertices (the floor any containment test pays).

#include <benchmark/benchmark.h>

#include <cmath>

#include "core/mesh/MeshPrimitives.hpp"
#include "core/print/BuildVolume.hpp"

using namespace Kerfa;

namespace {

// About 1,050,000 facets, radius 60 mm.
const indexed_triangle_set &sphere()
{
    static const indexed_triangle_set its = its_make_sphere(60., M_PI / 512.);
    return its;
}

// Centred on the bed and sunk 10 mm, so the below-bed variant also cuts.
Transform3f placement()
{
    Transform3f t = Transform3f::Identity();
    t.translate(Vec3f(100.f, 100.f, 50.f));
    return t;
}

std::vector<Vec2d> outline(int kind)
{
    std::vector<Vec2d> o;
    switch (kind) {
    case 0: return {{0, 0}, {200, 0}, {200, 200}, {0, 200}};
    case 1:
    case 2: {
        const int n = kind == 1 ? 64 : 6;
        for (int i = 0; i < n; ++i)
            o.emplace_back(100. + 100. * std::cos(2. * M_PI * i / n), 100. + 100. * std::sin(2. * M_PI * i / n));
        return o;
    }
    default: return {{0, 0}, {200, 0}, {200, 100}, {100, 100}, {100, 200}, {0, 200}};
    }
}

void BM_TransformOnly(benchmark::State &state)
{
    const Transform3f t = placement();
    const indexed_triangle_set &its = sphere();
    for (auto _ : state) {
        float acc = 0.f;
        for (const stl_vertex &v : its.vertices)
            acc += (t * v).z();
        benchmark::DoNotOptimize(acc);
    }
    state.counters["facets"] = double(sphere().indices.size());
}
BENCHMARK(BM_TransformOnly)->Unit(benchmark::kMillisecond);

// Argument: 0 rectangle, 1 circle, 2 convex, 3 custom.
void BM_ObjectState(benchmark::State &state)
{
    const BuildVolume bv({outline(int(state.range(0)))}, 150.);
    const Transform3f t = placement();
    const indexed_triangle_set &its = sphere();
    for (auto _ : state)
        benchmark::DoNotOptimize(bv.object_state(its, t, true, true));
    state.SetLabel(std::string(BuildVolume::type_name(bv.type())));
}
BENCHMARK(BM_ObjectState)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Storing and restoring the painting of a large, deeply painted mesh, and one
// brush sample of a stroke over a mesh of a million facets (the painting tool
// runs one per mouse move, so a sample has a frame's time at most).

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/TriangleSelector.hpp"
#include "core/model/TriangleSelectorCursors.hpp"

using namespace Kerfa;

namespace {

// About 520,000 facets.
const TriangleMesh &sphere()
{
    static const TriangleMesh mesh(its_make_sphere(50., M_PI / 362.));
    return mesh;
}

void paint_tree(TriangleSelector &sel, int idx, const Vec3i &neighbors, int depth, std::mt19937 &rng)
{
    if (depth > 0) {
        sel.split_triangle(idx, neighbors);
        const TriangleSelector::Triangle tr = sel.triangles()[size_t(idx)];
        if (tr.is_split()) {
            for (int c = 0; c <= tr.split_sides; ++c)
                paint_tree(sel, tr.children[size_t(c)], sel.child_neighbors(tr, neighbors, c), depth - 1, rng);
            return;
        }
    }
    sel.set_facet(idx, EnforcerBlockerType(rng() % 17));
}

// Every facet painted; one in sixteen subdivided three levels deep.
struct Painted
{
    Painted() : selector(sphere())
    {
        std::mt19937 rng(5);
        selector.set_edge_limit(0.01f);
        for (int f = 0; f < selector.orig_triangle_count(); ++f)
            paint_tree(selector, f, selector.neighbors()[size_t(f)], f % 16 == 0 ? 3 : 0, rng);
        data = selector.serialize();
    }
    TriangleSelector selector;
    TriangleSplittingData data;
};

const Painted &painted()
{
    static const Painted p;
    return p;
}

void BM_SerializePainting(benchmark::State &state)
{
    const Painted &p = painted();
    for (auto _ : state) {
        TriangleSplittingData data = p.selector.serialize();
        benchmark::DoNotOptimize(data.bitstream.size());
    }
    state.counters["facets"] = double(sphere().its.indices.size());
    state.counters["bits"] = double(p.data.bitstream.size());
}
BENCHMARK(BM_SerializePainting)->Unit(benchmark::kMillisecond);

void BM_RestorePainting(benchmark::State &state)
{
    const Painted &p = painted();
    TriangleSelector sel(sphere());
    for (auto _ : state) {
        sel.deserialize(p.data, true);
        benchmark::DoNotOptimize(sel.triangles().size());
    }
    state.counters["triangles"] = double(sel.triangles().size());
}
BENCHMARK(BM_RestorePainting)->Unit(benchmark::kMillisecond);

// 1,000,000 facets.
const TriangleMesh &fine_sphere()
{
    static const TriangleMesh mesh(its_make_sphere(50., M_PI / 500.));
    return mesh;
}

// Brush samples 1 mm apart around the equator, each with the facet under it.
struct Sample
{
    Vec3f center;
    int facet;
};

const std::vector<Sample> &equator_samples()
{
    static const std::vector<Sample> samples = [] {
        const indexed_triangle_set &its = fine_sphere().its;
        std::vector<Sample> out;
        for (double a = 0.; a < 2. * M_PI; a += 1. / 50.) {
            const Vec3f target(float(50. * std::cos(a)), float(50. * std::sin(a)), 0.3f);
            int best = 0;
            float best_d = 1e30f;
            for (size_t i = 0; i < its.indices.size(); ++i) {
                const auto &f = its.indices[i];
                const Vec3f c = (its.vertices[size_t(f[0])] + its.vertices[size_t(f[1])] + its.vertices[size_t(f[2])]) / 3.f;
                if ((c - target).squaredNorm() < best_d) {
                    best_d = (c - target).squaredNorm();
                    best = int(i);
                }
            }
            const auto &f = its.indices[size_t(best)];
            out.push_back({(its.vertices[size_t(f[0])] + its.vertices[size_t(f[1])] + its.vertices[size_t(f[2])]) / 3.f,
                           best});
        }
        return out;
    }();
    return samples;
}

// One sample per iteration, sweeping round the equator; every other sweep
// erases what the last one painted, so splitting and merging both count.
void sweep(benchmark::State &state, bool stroke)
{
    const std::vector<Sample> &samples = equator_samples();
    TriangleSelector sel(fine_sphere());
    const Transform3d trafo = Transform3d::Identity();
    const float radius = float(state.range(0)) / 10.f;
    size_t i = 0;
    for (auto _ : state) {
        const Sample &s = samples[i % samples.size()];
        const Sample &prev = samples[(i + samples.size() - 1) % samples.size()];
        const Vec3f eye = s.center * 3.f;
        const EnforcerBlockerType paint = (i / samples.size()) % 2 == 0 ? EnforcerBlockerType::ENFORCER
                                                                          : EnforcerBlockerType::NONE;
        std::unique_ptr<TriangleSelector::Cursor> cursor;
        if (stroke)
            cursor = std::make_unique<TriangleSelector::Capsule2D>(prev.center, s.center, eye, radius, trafo,
                                                                   TriangleSelector::ClippingPlane());
        else
            cursor = std::make_unique<TriangleSelector::Sphere>(s.center, eye, radius, trafo,
                                                                TriangleSelector::ClippingPlane());
        sel.select_patch(s.facet, std::move(cursor), paint, trafo, true);
        ++i;
    }
    state.counters["facets"] = double(fine_sphere().its.indices.size());
    state.counters["triangles"] = double(sel.triangles().size());
}

void BM_BrushSphereSample(benchmark::State &state) { sweep(state, false); }
void BM_BrushStrokeSample(benchmark::State &state) { sweep(state, true); }
// Radius in tenths of a millimetre.
BENCHMARK(BM_BrushSphereSample)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrushStrokeSample)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

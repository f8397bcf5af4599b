// Storing and restoring the painting of a large, deeply painted mesh.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/TriangleSelector.hpp"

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

} // namespace

BENCHMARK_MAIN();

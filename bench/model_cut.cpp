// Cutting a model object of a ~1,000,000-facet sphere by a tilted plane into
// two closed halves, as the cut tool does (copy, transform, cut, caps,
// hulls of the new parts).

#include <benchmark/benchmark.h>

#include <cmath>

#include "core/geometry/primitives/Transformation.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/model/Cut.hpp"

using namespace Kerfa;

namespace {

const Model &sphere_model()
{
    static const Model model = [] {
        Model m;
        ModelObject *o = m.add_object("sphere", "", TriangleMesh(its_make_sphere(50., 2. * M_PI / 1000.)));
        o->add_instance();
        return m;
    }();
    return model;
}

void BM_PlaneCutOfMillionFacets(benchmark::State &state)
{
    const ModelObject &object = *sphere_model().objects.front();
    Transform3d plane = Geometry::translation_transform(Vec3d(0., 0., 7.)) *
                        Geometry::rotation_transform(Vec3d(0.2, 0.1, 0.));
    for (auto _ : state) {
        Cut cut(&object, 0, plane);
        benchmark::DoNotOptimize(cut.perform_with_plane().size());
    }
    state.counters["facets"] = double(object.volumes.front()->mesh().facets_count());
}
BENCHMARK(BM_PlaneCutOfMillionFacets)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Helpers of the normal support generator's tests: small square islands,
// overhangs of a fixture's object and a slab on a pillar.
#pragma once

#include "SupportFixture.hpp"

#include "core/print/LayerRegion.hpp"

namespace KerfaTest {

using namespace Kerfa;

inline ExPolygons sq(double x, double y, double sx, double sy = -1) { return { square_mm(x, y, sx, sy) }; }

inline ExPolygons join(ExPolygons a, const ExPolygons &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<ExPolygons> overhangs_of(SupportFixture &f)
{
    const std::vector<Polygons> covered = f.generator()->buildplate_covered(*f.object);
    const SupportAnnotations annotations(*f.object, covered);
    return f.generator()->detect_overhangs(*f.object, annotations);
}

// A pillar on the bed (layers 0..14) carrying a slab (layers 15 and 16) that
// reaches out over `below`: a block on the bed (layers 0..4) or nothing.
inline void build_slab_over(SupportFixture &f, bool block_below)
{
    f.build(17, [&](int i) {
        if (i >= 15)
            return sq(0, 0, 12, 4);
        if (block_below && i <= 4)
            return sq(0, 0, 20, 20);
        return sq(0, 0, 4, 4);
    });
}

// Support polygons closer than the xy gap (less a tolerance) to the object
// layer at the same height.
inline Polygons within(const ExPolygons &islands, double distance)
{
    return offset(islands, float(scale_(distance)), ClipperLib::jtRound, scale_(0.002));
}

inline double area_inside_object(const PrintObject &object, const SupportGeneratorLayersPtr &layers, double xy_gap)
{
    double a = 0;
    for (const SupportGeneratorLayer *s : layers)
        for (const Layer *o : object.layers())
            if (std::abs(o->print_z - s->print_z) < 1e-6)
                a += area_mm2(intersection(s->polygons, within(o->sliced_polygons, xy_gap - 0.01)));
    return a;
}

} // namespace KerfaTest

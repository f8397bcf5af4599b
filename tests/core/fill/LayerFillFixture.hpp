#pragma once
// Layers built by hand with regions and typed fill surfaces, for the grouping
// and layer-infill tests (millimetre inputs).

#include "core/print/PrintFixture.hpp"

#include "core/fill/FillGroup.hpp"
#include "core/geometry/primitives/Surface.hpp"

#include <gtest/gtest.h>

namespace FillTest {

using namespace Kerfa;
using KerfaTest::square_mm;
using KerfaTest::set_slices;

// A region with plain, predictable infill settings: straight patterns
// everywhere, fixed directions, 20 % sparse.
inline void plain_region(PrintRegionConfig &c)
{
    c.sparse_infill_pattern.value = ipRectilinear;
    c.top_surface_pattern.value = ipRectilinear;
    c.bottom_surface_pattern.value = ipRectilinear;
    c.internal_solid_infill_pattern.value = ipRectilinear;
    c.sparse_infill_density.value = 20;
    c.infill_direction.value = 45;
    c.solid_infill_direction.value = 45;
    c.rotate_solid_infill_direction.value = true;
}

struct LayerFillFixture : KerfaTest::PrintFixture
{
    LayerFillFixture() { object->m_config.layer_height.value = 0.2; }

    template<class Edit>
    const PrintRegion *add_plain_region(Edit &&edit)
    {
        return add_region([&](PrintRegionConfig &c) {
            plain_region(c);
            edit(c);
        });
    }
    const PrintRegion *add_plain_region()
    {
        return add_plain_region([](PrintRegionConfig &) {});
    }
};

inline Surface surface(SurfaceType type, const ExPolygon &area, double bridge_angle = -1.)
{
    Surface s(type, area);
    s.bridge_angle = bridge_angle;
    return s;
}

inline void add_fill(Layer *layer, size_t region, const Surface &s)
{
    layer->get_region(region)->fill_surfaces.surfaces.push_back(s);
}

inline double area_of(const ExPolygons &areas)
{
    double a = 0.;
    for (const ExPolygon &e : areas)
        a += e.area();
    return a;
}

inline double mm2(double a_scaled)
{
    return a_scaled * SCALING_FACTOR * SCALING_FACTOR;
}

} // namespace FillTest

// Kept apart from Surface.cpp: it is the one surface operation that needs the
// region simplification of the geometry layer.

#include "core/geometry/primitives/Surface.hpp"

namespace Kerfa {

void SurfaceCollection::simplify(double tolerance)
{
    Surfaces result;
    for (const Surface &surface : surfaces)
        for (ExPolygon &expoly : surface.expolygon.simplify(tolerance))
            result.emplace_back(surface, std::move(expoly));
    surfaces = std::move(result);
}

} // namespace Kerfa

#include "core/geometry/drawing/ShapeHealing.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"

namespace Kerfa::Emboss {

HealedExPolygons heal_polygons(const Polygons &shape, bool is_non_zero, uint32_t /* max_iteration */)
{
    HealedExPolygons out;
    if (shape.empty())
        return out;
    out.shapes = union_ex(shape, is_non_zero ? ClipperLib::pftNonZero : ClipperLib::pftEvenOdd);
    remove_same_neighbor(out.shapes);
    out.healed = !out.shapes.empty();
    return out;
}

} // namespace Kerfa::Emboss

#include "core/geometry/drawing/TextShapes.hpp"

#include "core/geometry/primitives/BoundingBox.hpp"

namespace Kerfa {

void center(ExPolygonsWithIds &shapes)
{
    BoundingBox bb;
    for (const ExPolygonsWithId &s : shapes)
        for (const ExPolygon &e : s.expoly)
            bb.merge(get_extents(e));
    if (!bb.defined)
        return;
    const Point shift(-(bb.min.x() + bb.max.x()) / 2, -(bb.min.y() + bb.max.y()) / 2);
    for (ExPolygonsWithId &s : shapes)
        for (ExPolygon &e : s.expoly)
            e.translate(shift);
}

} // namespace Kerfa

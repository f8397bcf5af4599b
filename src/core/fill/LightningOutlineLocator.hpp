#pragma once
// The point of a layer's outlines nearest to a given point, the one a scan of
// every edge in outline order finds (the first edge at the least distance),
// looked up through the layer's edge grid when one indexes these outlines.

#include <cstddef>
#include <vector>

#include "core/geometry/primitives/Polygon.hpp"

namespace Kerfa {
namespace EdgeGrid { class Grid; }
namespace FillLightning {

class OutlineLocator
{
public:
    // `grid` is used only when it was built from these very outlines; the
    // outlines and the grid must outlive the locator.
    OutlineLocator(const Polygons &outlines, const EdgeGrid::Grid *grid);

    // The nearest outline point; (0, 0) when the outlines have no edge.
    Point closest(const Point &q) const;
    const Polygons &outlines() const { return *m_outlines; }
    bool uses_grid() const { return m_grid != nullptr; }

private:
    const Polygons *m_outlines;
    const EdgeGrid::Grid *m_grid { nullptr };
    // Grid contour -> outline polygon.
    std::vector<size_t> m_contour_polygon;
};

} // namespace FillLightning
} // namespace Kerfa

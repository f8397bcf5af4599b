#pragma once
// Samples of one layer's overhang on a regular grid, nearest the boundary
// first, with the bookkeeping of which are already supported. Lives for one
// layer's tree growth on one thread. Scaled integer units.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polygon.hpp"

namespace Kerfa::FillLightning {

class DistanceField
{
public:
    // Throws InvalidArgument when the radius is too small for one grid cell.
    DistanceField(const coord_t &radius, const BoundingBox &outlines_box, const Polygons &overhang);
    // The same from the overhang already united into areas.
    DistanceField(const coord_t &radius, const BoundingBox &outlines_box, const ExPolygons &overhang_areas);

    // Whether the overhang `area` shrunk by `inset`, less `covered` (non-zero
    // rule), is too thin for a field of `radius` to hold any sample: true
    // only when the opening by half a cell surely leaves nothing of it.
    // False means it may hold samples.
    static bool too_thin_to_sample(coord_t radius, const Polygons &area, coord_t inset, const Polygons &covered);

    // The first unsupported sample at or after `start`: (index, location).
    std::optional<std::pair<size_t, Point>> getNextUnsupportedPoint(size_t start) const;
    // Marks the samples that the new branch to_node -> added_leaf supports.
    void update(const Point &to_node, const Point &added_leaf);

    struct UnsupportedCell
    {
        Point location;
        coord_t boundary_distance;
    };
    const std::vector<UnsupportedCell> &points() const { return m_points; }
    bool erased(size_t idx) const { return m_erased[idx]; }
    coord_t cell_size() const { return m_cell_size; }

private:
    Point to_grid(const Point &p) const
    {
        return Point((p.x() - m_outline_box.min.x()) / m_cell_size, (p.y() - m_outline_box.min.y()) / m_cell_size);
    }
    Point from_grid(const Point &g) const
    {
        return Point(coord_t(double(g.x()) * double(m_cell_size)) + m_outline_box.min.x(),
                     coord_t(double(g.y()) * double(m_cell_size)) + m_outline_box.min.y());
    }

    coord_t m_cell_size;
    coord_t m_radius;
    int64_t m_radius_sq;
    std::vector<UnsupportedCell> m_points;
    std::vector<bool> m_erased;
    BoundingBox m_outline_box;

    // Grid cell -> sample index.
    size_t m_live_count { 0 };
    BoundingBox m_range;
    Point m_size { 0, 0 };
    std::vector<size_t> m_cell_point;
    std::vector<bool> m_cell_erased;
};

} // namespace Kerfa::FillLightning

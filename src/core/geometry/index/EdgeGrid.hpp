#pragma once
// A uniform square grid over the edges of contours (closed polygons and open
// polylines, scaled units). Each cell lists the edges passing through it, so
// queries touch only the edges near a point or a segment. The grid does not own
// the contour points: they must outlive it and stay unchanged. Built on one
// thread; a finished grid may be queried from any number of threads.
//
// Signed distances are negative to the left of an edge: inside the material for
// counter-clockwise contours and clockwise holes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"

namespace Kerfa::EdgeGrid {

// A non-owning view of one registered point sequence.
class Contour
{
public:
    Contour() = default;
    Contour(const Point *begin, const Point *end, bool open) : m_begin(begin), m_end(end), m_open(open) {}
    Contour(const Point *data, size_t size, bool open) : Contour(data, data + size, open) {}
    Contour(const Points &pts, bool open) : Contour(pts.data(), pts.size(), open) {}

    const Point *begin() const { return m_begin; }
    const Point *end() const { return m_end; }
    bool open() const { return m_open; }
    bool closed() const { return !m_open; }
    size_t size() const { return size_t(m_end - m_begin); }
    size_t num_segments() const { return size() == 0 ? 0 : (m_open ? size() - 1 : size()); }

    const Point &segment_start(size_t idx) const { return m_begin[idx]; }
    const Point &segment_end(size_t idx) const { return (idx + 1 == size()) ? *m_begin : m_begin[idx + 1]; }
    // The vertex before point idx; for the first vertex, the last point (open contours too).
    const Point &segment_prev(size_t idx) const { return idx == 0 ? m_end[-1] : m_begin[idx - 1]; }

    // Empty unless there are at least 3 segments.
    Lines get_segments() const;

private:
    const Point *m_begin = nullptr;
    const Point *m_end = nullptr;
    bool m_open = false;
};

class Grid
{
public:
    struct Cell
    {
        size_t begin = 0;
        size_t end = 0;
    };

    struct ClosestPointResult
    {
        size_t contour_idx = std::numeric_limits<size_t>::max();
        size_t start_point_idx = std::numeric_limits<size_t>::max();
        double distance = std::numeric_limits<double>::max();
        double t = 0.;

        bool valid() const { return contour_idx != std::numeric_limits<size_t>::max(); }
    };

    // Each create() replaces the contours and the index but keeps the box: call
    // set_bbox() before a rebuild over new data. The resolution must be positive.
    void create(const Polygons &polygons, coord_t resolution);
    void create(const std::vector<const Polygon *> &polygons, coord_t resolution);
    void create(const std::vector<Points> &polygons, coord_t resolution, bool open);
    void create(const Polygons &polygons, const Polylines &polylines, coord_t resolution);
    void create(const ExPolygon &expoly, coord_t resolution);
    void create(const ExPolygons &expolygons, coord_t resolution);

    void set_bbox(const BoundingBox &bbox) { m_bbox = bbox; }
    const BoundingBox &bbox() const { return m_bbox; }
    coord_t resolution() const { return m_resolution; }
    size_t rows() const { return m_rows; }
    size_t cols() const { return m_cols; }
    const std::vector<Contour> &contours() const { return m_contours; }

    using CellEntry = std::pair<size_t, size_t>; // (contour index, segment index)
    std::pair<std::vector<CellEntry>::const_iterator, std::vector<CellEntry>::const_iterator>
    cell_edges(size_t row, size_t col) const
    {
        const Cell &cell = m_cells[row * m_cols + col];
        return {m_cell_data.begin() + cell.begin, m_cell_data.begin() + cell.end};
    }
    std::pair<const Point &, const Point &> segment(const CellEntry &entry) const
    {
        const Contour &c = m_contours[entry.first];
        return {c.segment_start(entry.second), c.segment_end(entry.second)};
    }

    // Calls visitor(row, col) -> bool for every cell crossed by a->b, from a's cell
    // to b's; stops when the visitor returns false. Both points inside the box.
    template<typename Visitor>
    void visit_cells_intersecting_line(Point a, Point b, Visitor &&visitor) const
    {
        walk_segment(a, b, [&visitor](size_t row, size_t col) { return bool(visitor(row, col)); });
    }

    // Calls visitor(row, col) for every grid cell of the box, row by row.
    template<typename Visitor>
    void visit_cells_intersecting_box(const BoundingBox &box, Visitor &&visitor) const
    {
        const coord_t x0 = m_bbox.min.x(), y0 = m_bbox.min.y();
        const coord_t c_lo = std::max<coord_t>(0, (box.min.x() - x0) / m_resolution);
        const coord_t c_hi = std::min<coord_t>(coord_t(m_cols) - 1, (box.max.x() - x0 - 1) / m_resolution);
        const coord_t r_lo = std::max<coord_t>(0, (box.min.y() - y0) / m_resolution);
        const coord_t r_hi = std::min<coord_t>(coord_t(m_rows) - 1, (box.max.y() - y0 - 1) / m_resolution);
        for (coord_t r = r_lo; r <= r_hi; ++r)
            for (coord_t c = c_lo; c <= c_hi; ++c)
                visitor(size_t(r), size_t(c));
    }

    ClosestPointResult closest_point_signed_distance(const Point &pt, coord_t search_radius) const;
    // True when an edge lies strictly closer than the radius; `on_segment` tells
    // whether the closest feature was an edge's interior (true) or a vertex.
    bool signed_distance_edges(const Point &pt, coord_t search_radius, double &result_min_dist,
                               bool *on_segment = nullptr) const;

    // Signed distance sampled at every cell corner: exact near the edges, a
    // vector-distance-transform estimate further away. Runs alone on the grid.
    void calculate_sdf();
    bool has_sdf() const { return !m_signed_distance_field.empty(); }
    const std::vector<float> &signed_distance_field() const { return m_signed_distance_field; }
    // Interpolated from the field (which must exist); outside the grid the
    // magnitude grows by the Manhattan distance to it.
    float signed_distance_bilinear(const Point &pt) const;
    // signed_distance_edges(), falling back to the field when no edge is near.
    bool signed_distance(const Point &pt, coord_t search_radius, double &result_min_dist) const;
    // Outlines of the occupied cells (holding edges, or inside by the field),
    // clockwise around the occupied area, corners moved outward by offset.
    Polygons contours_simplified(coord_t offset, bool fill_holes) const;

    // Pairs of edges that cross or touch (consecutive edges of a contour excluded),
    // sorted, each once.
    using EdgeRef = std::pair<const Contour *, size_t>;
    using Intersection = std::pair<EdgeRef, EdgeRef>;
    std::vector<Intersection> intersecting_edges() const;
    bool has_intersecting_edges() const;

private:
    void create_from_m_contours(coord_t resolution);
    template<typename Visitor> void visit_intersecting_pairs(Visitor &&visitor) const;

    // Exact integer walk of the cells touched by the closed segment p->q.
    template<typename Visitor>
    void walk_segment(const Point &p_abs, const Point &q_abs, Visitor &&visitor) const;

    BoundingBox m_bbox;
    coord_t m_resolution = 0;
    size_t m_rows = 0;
    size_t m_cols = 0;
    std::vector<Contour> m_contours;
    std::vector<CellEntry> m_cell_data;
    std::vector<Cell> m_cells;
    std::vector<float> m_signed_distance_field;
};

template<typename Visitor>
void Grid::walk_segment(const Point &p_abs, const Point &q_abs, Visitor &&visitor) const
{
    const coord_t r = m_resolution;
    const coord_t px = p_abs.x() - m_bbox.min.x(), py = p_abs.y() - m_bbox.min.y();
    const coord_t qx = q_abs.x() - m_bbox.min.x(), qy = q_abs.y() - m_bbox.min.y();
    coord_t ix = px / r, iy = py / r;
    const coord_t ex = qx / r, ey = qy / r;
    if (!visitor(size_t(iy), size_t(ix)) || (ix == ex && iy == ey))
        return;
    const int64_t dx = std::abs(qx - px), dy = std::abs(qy - py);
    const int64_t TX = r * dy, TY = r * dx;
    int64_t tx = (px < qx ? (r * (ix + 1) - px) : (px - r * ix)) * dy;
    int64_t ty = (py < qy ? (r * (iy + 1) - py) : (py - r * iy)) * dx;
    while (ix != ex || iy != ey) {
        if (px < qx && py < qy) {
            if (tx < ty) { ++ix; ty -= tx; tx = TX; }
            else if (tx > ty) { ++iy; tx -= ty; ty = TY; }
            else { ++ix; ++iy; tx = TX; ty = TY; }
        } else if (px < qx) {
            if (tx <= ty) { ++ix; ty -= tx; tx = TX; }
            else { --iy; tx -= ty; ty = TY; }
        } else if (py < qy) {
            if (tx < ty) { --ix; ty -= tx; tx = TX; }
            else { ++iy; tx -= ty; ty = TY; }
        } else {
            if (tx < ty) { --ix; ty -= tx; tx = TX; }
            else if (tx > ty) { --iy; tx -= ty; ty = TY; }
            else {
                if (px != qx) { --ix; tx = TX; }
                if (py != qy) { --iy; ty = TY; }
            }
        }
        if (!visitor(size_t(iy), size_t(ix)))
            return;
    }
}

// Debug picture of the distances around the grid's contours; resolution is the
// pixel size in scaled units. False when the file could not be written.
bool save_png(const Grid &grid, const BoundingBox &bbox, coord_t resolution, const char *path, size_t scale = 1);

} // namespace Kerfa::EdgeGrid

namespace Kerfa {

// Crossing edges of the polygons, identified by (polygon index, segment index).
using PolygonEdgeRef = std::pair<size_t, size_t>;
std::vector<std::pair<PolygonEdgeRef, PolygonEdgeRef>> intersecting_edges(const Polygons &polygons);
// Debug picture of the polygons with their crossing edges in red and the
// contours holding them in green. False when the file could not be written;
// throws as intersecting_edges() does.
bool export_intersections_to_svg(const std::string &filename, const Polygons &polygons);

template<typename T> void sort_remove_duplicates(std::vector<T> &v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

} // namespace Kerfa

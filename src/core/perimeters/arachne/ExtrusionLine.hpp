#pragma once
// Variable-width wall lines: a chain of junctions, each with its own width.
// Positions, widths and lengths are scaled integers; squared lengths and
// doubled areas are 64-bit integers in square units.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/geometry/primitives/Point.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/Flow.hpp"

namespace Kerfa {
namespace Arachne {

struct ExtrusionJunction
{
    Point position;
    coord_t width = 0;     // the width varies linearly between junctions
    size_t inset_index = 0; // 0 for the outermost wall

    ExtrusionJunction() = default;
    ExtrusionJunction(const Point &position, coord_t width, size_t inset_index)
        : position(position), width(width), inset_index(inset_index) {}
    bool operator==(const ExtrusionJunction &rhs) const = default;
};
using ExtrusionJunctions = std::vector<ExtrusionJunction>;

class ExtrusionLine
{
public:
    size_t inset_index = 0;
    // The single middle bead of a region with an odd bead count.
    bool odd = false;
    // A loop; the closing segment back to the first junction is implied.
    bool closed = false;
    ExtrusionJunctions junctions;

    ExtrusionLine() = default;
    ExtrusionLine(size_t inset_index, bool odd) : inset_index(inset_index), odd(odd) {}

    bool empty() const { return junctions.empty(); }
    size_t size() const { return junctions.size(); }
    // Segment lengths truncated one by one; the closing segment when closed.
    int64_t getLength() const;
    // Signed, positive counter-clockwise; the chain read as a ring.
    double area() const;
    // A closed line running clockwise.
    bool is_contour() const;
    // Drops junctions whose removal changes the path by less than the limits.
    void simplify(int64_t smallest_line_segment_squared, int64_t allowed_error_distance_squared,
                  int64_t maximum_extrusion_area_deviation);
    // Extruded area changed when A-B-C is replaced by A-C.
    static int64_t calculateExtrusionAreaDeviationError(ExtrusionJunction A, ExtrusionJunction B, ExtrusionJunction C);
};
using VariableWidthLines = std::vector<ExtrusionLine>;

// A uniform grid of square cells; cell coordinates are Points of cell indices.
class SquareGrid
{
public:
    explicit SquareGrid(coord_t cell_size) : m_cell_size(cell_size) {}
    coord_t getCellSize() const { return m_cell_size; }
    coord_t toGridCoord(coord_t coord) const { return coord / m_cell_size; }
    Point toGridPoint(const Point &point) const { return Point(toGridCoord(point.x()), toGridCoord(point.y())); }
    coord_t toLowerCoord(coord_t cell) const { return cell * m_cell_size; }
    static int nonzeroSign(coord_t value) { return value < 0 ? -1 : 1; }

    // Every cell the segment passes, row by row; false when the visitor stops it.
    template<class Visitor> bool processLineCells(const std::pair<Point, Point> &segment, Visitor &&visitor) const;
    // Every cell within `radius` of the point's cell range, rows outside.
    template<class Visitor> bool processNearby(const Point &point, coord_t radius, Visitor &&visitor) const;

private:
    coord_t m_cell_size;
};

template<class Visitor> bool SquareGrid::processLineCells(const std::pair<Point, Point> &segment, Visitor &&visitor) const
{
    Point start = segment.first, end = segment.second;
    if (end.x() < start.x())
        std::swap(start, end);
    const Point start_cell = toGridPoint(start), end_cell = toGridPoint(end);
    const coord_t dy = end.y() - start.y();
    const int y_dir = nonzeroSign(dy);
    coord_t x_cell_start = start_cell.x();
    for (coord_t cell_y = start_cell.y(); y_dir * cell_y <= y_dir * end_cell.y(); cell_y += y_dir) {
        coord_t x_cell_end;
        if (dy == 0) {
            x_cell_end = end_cell.x();
        } else {
            const coord_t boundary = nonzeroSign(cell_y) == y_dir || cell_y == 0 ? toLowerCoord(cell_y + y_dir) : toLowerCoord(cell_y);
            const coord_t area = (end.x() - start.x()) * (boundary - start.y());
            coord_t x = start.x() + area / dy;
            if (x < 0 && area % dy != 0)
                ++x;
            x_cell_end = toGridCoord(x);
            if (x_cell_end < start_cell.x())
                x_cell_end = x_cell_start;
        }
        for (coord_t cell_x = x_cell_start; cell_x <= x_cell_end; ++cell_x) {
            const Point cell(cell_x, cell_y);
            if (!visitor(cell))
                return false;
            if (cell == end_cell)
                return true;
        }
        x_cell_start = x_cell_end;
    }
    return false;
}

template<class Visitor> bool SquareGrid::processNearby(const Point &point, coord_t radius, Visitor &&visitor) const
{
    const coord_t x0 = toGridCoord(point.x() - radius), x1 = toGridCoord(point.x() + radius);
    const coord_t y0 = toGridCoord(point.y() - radius), y1 = toGridCoord(point.y() + radius);
    for (coord_t y = y0; y <= y1; ++y)
        for (coord_t x = x0; x <= x1; ++x)
            if (!visitor(Point(x, y)))
                return false;
    return true;
}

} // namespace Arachne

// Each point list (x, y, width) as one thick polyline converted to paths.
void extrusion_paths_append(ExtrusionPaths &paths, const std::vector<Points3> &lines, ExtrusionRole role, const Flow &flow);
void extrusion_paths_append(ExtrusionPaths &paths, const Arachne::ExtrusionLine &line, ExtrusionRole role, const Flow &flow);

} // namespace Kerfa

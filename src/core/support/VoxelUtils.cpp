#include "core/support/VoxelUtils.hpp"

#include "core/Exception.hpp"
#include "core/config/PrintConfigEnums.hpp"
#include "core/fill/FillBase.hpp"
#include "core/geometry/primitives/Surface.hpp"

#include <limits>
#include <memory>

namespace Kerfa {

DilationKernel::DilationKernel(const VoxelVec &size_, Type type_) : size(size_), type(type_)
{
    const int64_t mult = size.x * size.y * size.z;
    if (mult > 0)
        offsets.reserve(size_t(mult));
    const VoxelVec half(size.x / 2, size.y / 2, size.z / 2);
    const VoxelVec start(-half.x, -half.y, -half.z);
    const VoxelVec end = size - half;
    for (int64_t x = start.x; x < end.x; ++x)
        for (int64_t y = start.y; y < end.y; ++y)
            for (int64_t z = start.z; z < end.z; ++z) {
                const VoxelVec v(x, y, z);
                if (type != Type::cube) {
                    VoxelVec rel;
                    for (int i = 0; i < 3; ++i) {
                        int64_t limit = v[i] < 0 ? start[i] : end[i] - 1;
                        if (limit == 0)
                            limit = 1;
                        rel[i] = mult * v[i] / limit;
                    }
                    if (type == Type::diamond && rel.x + rel.y + rel.z > mult)
                        continue;
                    if (type == Type::prism && rel.x + rel.y > mult)
                        continue;
                }
                offsets.push_back(v);
            }
}

int64_t VoxelUtils::grid(int64_t value, int axis) const
{
    return value / cell_size[axis] - (value < 0 ? 1 : 0);
}

VoxelVec VoxelUtils::cell_of(const VoxelVec &p) const { return { grid(p.x, 0), grid(p.y, 1), grid(p.z, 2) }; }

bool VoxelUtils::walkLine(const VoxelVec &start, const VoxelVec &end, const CellVisitor &visitor) const
{
    const VoxelVec diff = end - start;
    const VoxelVec start_cell = cell_of(start);
    const VoxelVec end_cell = cell_of(end);
    if (start_cell == end_cell)
        return visitor(start_cell);
    VoxelVec current = start_cell;
    for (;;) {
        if (!visitor(current))
            return false;
        int    axis = -1;
        double best = std::numeric_limits<double>::max();
        for (int i = 0; i < 3; ++i) {
            if (diff[i] == 0)
                continue;
            const int64_t boundary = current[i] * cell_size[i] + (diff[i] > 0 ? cell_size[i] : 0);
            const double  t = double(boundary - start[i]) / double(diff[i]);
            if (t < best) {
                best = t;
                axis = i;
            }
        }
        if (axis < 0 || best > 1.)
            return true;
        current[axis] += diff[axis] > 0 ? 1 : -1;
    }
}

bool VoxelUtils::walkPolygons(const ExPolygon &area, int64_t z, const CellVisitor &visitor) const
{
    auto walk_ring = [&](const Polygon &ring) {
        if (ring.points.empty())
            return true;
        Point prev = ring.points.back();
        for (const Point &p : ring.points) {
            if (!walkLine(VoxelVec(prev.x(), prev.y(), z), VoxelVec(p.x(), p.y(), z), visitor))
                return false;
            prev = p;
        }
        return true;
    };
    if (!walk_ring(area.contour))
        return false;
    for (const Polygon &hole : area.holes)
        if (!walk_ring(hole))
            return false;
    return true;
}

CellVisitor VoxelUtils::dilate(const DilationKernel &kernel, const CellVisitor &visitor) const
{
    return [&kernel, &visitor](const VoxelVec &cell) {
        bool result = true;
        for (const VoxelVec &offset : kernel.offsets) {
            result = visitor(cell + offset);
            if (!result)
                break;
        }
        return result;
    };
}

bool VoxelUtils::walkDilatedPolygons(const ExPolygon &area, int64_t z, const DilationKernel &kernel,
                                     const CellVisitor &visitor) const
{
    VoxelVec shift;
    for (int i = 0; i < 3; ++i)
        shift[i] = (cell_size[i] - (kernel.size[i] % 2) * cell_size[i]) / 2;
    ExPolygon moved = area;
    if (shift.x != 0 && shift.y != 0)
        moved.translate(Point(shift.x, shift.y));
    return walkPolygons(moved, z + shift.z, dilate(kernel, visitor));
}

bool VoxelUtils::walkAreas(const ExPolygon &area, int64_t z, const CellVisitor &visitor) const
{
    ExPolygon moved = area;
    const int64_t hx = cell_size.x / 2, hy = cell_size.y / 2;
    if (hx != 0 && hy != 0)
        moved.translate(Point(-hx, -hy));
    return _walkAreas(moved, z, visitor);
}

bool VoxelUtils::_walkAreas(const ExPolygon &area, int64_t z, const CellVisitor &visitor) const
{
    if (area.contour.points.size() < 3)
        return true;
    std::unique_ptr<Fill> filler(Fill::new_from_type(ipAlignedRectilinear));
    filler->angle = float(M_PI / 2.);
    filler->spacing = double(cell_size.x) * SCALING_FACTOR;
    filler->bounding_box = get_extents(area);
    FillParams params;
    params.density = 1.f;
    params.anchor_length = 1000.f;
    params.anchor_length_max = 0.f;
    params.resolution = 0.0125;
    params.keep_spacing = true;
    const Surface surface(SurfaceType::Internal, area);
    Polylines lines;
    try {
        lines = filler->fill_surface(&surface, params);
    } catch (const InfillFailedException &) {
        return true; // too small for a line: no cell
    }

    std::vector<Point> samples;
    for (const Polyline &line : lines) {
        if (line.points.size() < 2)
            continue;
        Point low = line.points[0], high = line.points[1];
        if (high.y() < low.y())
            std::swap(low, high);
        // Multiples of the cell height in [low.y, high.y).
        int64_t k = low.y() / cell_size.y;
        if (k * cell_size.y < low.y())
            ++k;
        for (int64_t y = k * cell_size.y; y < high.y(); y += cell_size.y)
            samples.emplace_back(low.x(), y);
    }
    for (const Point &p : samples)
        if (!visitor(VoxelVec(grid(p.x() + cell_size.x / 2, 0), grid(p.y() + cell_size.y / 2, 1), grid(z, 2))))
            return false;
    return true;
}

bool VoxelUtils::walkDilatedAreas(const ExPolygon &area, int64_t z, const DilationKernel &kernel,
                                  const CellVisitor &visitor) const
{
    VoxelVec shift;
    for (int i = 0; i < 3; ++i)
        shift[i] = (cell_size[i] - (kernel.size[i] % 2) * cell_size[i]) / 2 - cell_size[i] / 2;
    ExPolygon moved = area;
    if (shift.x != 0 && shift.y != 0)
        moved.translate(Point(shift.x, shift.y));
    return walkAreas(moved, z + shift.z, dilate(kernel, visitor));
}

} // namespace Kerfa

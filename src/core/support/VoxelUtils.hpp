#pragma once
// Walks over a regular grid of voxels: the cells a segment, the outline of an
// area or the area itself passes through, optionally grown by a kernel.
// Cells go straight to a visitor, which may stop the walk by returning false.
// x and y are scaled plane units; z is the caller's unit (layer indices for
// the interlocking beams).

#include "core/geometry/primitives/ExPolygon.hpp"

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

namespace Kerfa {

struct VoxelVec
{
    int64_t x = 0, y = 0, z = 0;

    VoxelVec() = default;
    VoxelVec(int64_t x, int64_t y, int64_t z) : x(x), y(y), z(z) {}
    int64_t       &operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    const int64_t &operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    VoxelVec operator+(const VoxelVec &o) const { return { x + o.x, y + o.y, z + o.z }; }
    VoxelVec operator-(const VoxelVec &o) const { return { x - o.x, y - o.y, z - o.z }; }
    VoxelVec operator*(const VoxelVec &o) const { return { x * o.x, y * o.y, z * o.z }; }
    friend bool operator==(const VoxelVec &, const VoxelVec &) = default;
};

struct VoxelVecHash
{
    size_t operator()(const VoxelVec &v) const
    {
        uint32_t h = 89u;
        h = h * 31u + uint32_t(v.x);
        h = h * 31u + uint32_t(v.y);
        h = h * 31u + uint32_t(v.z);
        return size_t(int64_t(int32_t(h)));
    }
};

using CellVisitor = std::function<bool(const VoxelVec &)>;
using VoxelCellSet = std::unordered_set<VoxelVec, VoxelVecHash>;

struct DilationKernel
{
    enum class Type : int32_t { cube = 0, diamond = 1, prism = 2 };

    DilationKernel(const VoxelVec &size, Type type);

    VoxelVec              size;
    Type                  type;
    std::vector<VoxelVec> offsets; // relative cells, in construction order
};

struct VoxelUtils
{
    VoxelVec cell_size;

    // Grid coordinate of a value on one axis: cells [g * size, (g + 1) * size).
    int64_t  grid(int64_t value, int axis) const;
    VoxelVec cell_of(const VoxelVec &point) const;

    bool walkLine(const VoxelVec &start, const VoxelVec &end, const CellVisitor &visitor) const;
    bool walkPolygons(const ExPolygon &area, int64_t z, const CellVisitor &visitor) const;
    // A visitor calling `visitor` for every kernel offset around its cell;
    // it refers to both arguments, which must outlive it.
    CellVisitor dilate(const DilationKernel &kernel, const CellVisitor &visitor) const;
    bool walkDilatedPolygons(const ExPolygon &area, int64_t z, const DilationKernel &kernel, const CellVisitor &visitor) const;
    bool walkAreas(const ExPolygon &area, int64_t z, const CellVisitor &visitor) const;
    bool _walkAreas(const ExPolygon &area, int64_t z, const CellVisitor &visitor) const;
    bool walkDilatedAreas(const ExPolygon &area, int64_t z, const DilationKernel &kernel, const CellVisitor &visitor) const;
};

} // namespace Kerfa

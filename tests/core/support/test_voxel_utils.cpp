// The voxel walks behind the interlocking beams: grid coordinates, kernels,
// segment and area walks, and stopping.

#include "core/support/VoxelUtils.hpp"

#include "core/geometry/primitives/ExPolygon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

using namespace Kerfa;

namespace {

using Key = std::tuple<int64_t, int64_t, int64_t>;

std::vector<Key> keys(const std::vector<VoxelVec> &cells)
{
    std::vector<Key> out;
    for (const VoxelVec &c : cells)
        out.emplace_back(c.x, c.y, c.z);
    return out;
}

} // namespace

TEST(VoxelUtils, GridCoordinatesRoundTowardsMinusInfinityAtCellStarts)
{
    const VoxelUtils v{ VoxelVec(10, 10, 10) };
    const std::pair<int64_t, int64_t> cases[] = { { 0, 0 }, { 9, 0 }, { 10, 1 }, { -1, -1 }, { -9, -1 } };
    for (auto [value, cell] : cases)
        EXPECT_EQ(v.grid(value, 0), cell) << value;
    // Exact negative multiples fall one cell lower, as the rule says.
    EXPECT_EQ(v.grid(-10, 0), -2);
    EXPECT_EQ(v.grid(-11, 0), -2);
}

TEST(VoxelUtils, KernelShapes)
{
    using T = DilationKernel::Type;
    struct Case
    {
        int64_t size;
        T       type;
        size_t  count;
    };
    const Case cases[] = { { 1, T::cube, 1 },    { 1, T::diamond, 1 }, { 1, T::prism, 1 },  { 2, T::cube, 8 },
                           { 3, T::diamond, 7 }, { 3, T::prism, 15 },  { 4, T::cube, 64 },  { 4, T::diamond, 13 },
                           { 4, T::prism, 32 },  { 0, T::cube, 0 } };
    for (const Case &c : cases)
        EXPECT_EQ(DilationKernel(VoxelVec(c.size, c.size, c.size), c.type).offsets.size(), c.count)
            << c.size << " " << int(c.type);
    EXPECT_EQ(keys(DilationKernel(VoxelVec(1, 1, 1), T::prism).offsets), std::vector<Key>{ Key(0, 0, 0) });
    EXPECT_EQ(keys(DilationKernel(VoxelVec(2, 2, 2), T::diamond).offsets),
              (std::vector<Key>{ Key(-1, 0, 0), Key(0, -1, 0), Key(0, 0, -1), Key(0, 0, 0) }));
    EXPECT_EQ(keys(DilationKernel(VoxelVec(2, 2, 2), T::prism).offsets),
              (std::vector<Key>{ Key(-1, 0, -1), Key(-1, 0, 0), Key(0, -1, -1), Key(0, -1, 0), Key(0, 0, -1), Key(0, 0, 0) }));
    EXPECT_TRUE(DilationKernel(VoxelVec(3, 0, 3), T::cube).offsets.empty());
}

TEST(VoxelUtils, SegmentWalksVisitEveryCellCrossedAndStopOnRequest)
{
    const VoxelUtils v{ VoxelVec(10, 10, 10) };
    auto walk = [&](VoxelVec a, VoxelVec b) {
        std::vector<VoxelVec> cells;
        EXPECT_TRUE(v.walkLine(a, b, [&](const VoxelVec &c) {
            cells.push_back(c);
            return true;
        }));
        return keys(cells);
    };
    const std::vector<Key> three{ Key(0, 0, 0), Key(1, 0, 0), Key(2, 0, 0) };
    EXPECT_EQ(walk(VoxelVec(0, 0, 0), VoxelVec(25, 0, 0)), three);
    EXPECT_EQ(walk(VoxelVec(0, 0, 0), VoxelVec(20, 0, 0)), three); // a boundary at t = 1 is still crossed
    EXPECT_EQ(walk(VoxelVec(1, 1, 1), VoxelVec(8, 8, 8)), std::vector<Key>{ Key(0, 0, 0) });
    // Diagonal: every cell touched, each once, neighbours sharing a face.
    const std::vector<Key> diagonal = walk(VoxelVec(5, 5, 0), VoxelVec(45, 25, 0));
    EXPECT_EQ(diagonal.front(), Key(0, 0, 0));
    EXPECT_EQ(diagonal.back(), Key(4, 2, 0));
    for (size_t i = 1; i < diagonal.size(); ++i) {
        const auto [x0, y0, z0] = diagonal[i - 1];
        const auto [x1, y1, z1] = diagonal[i];
        EXPECT_EQ(std::abs(x1 - x0) + std::abs(y1 - y0), 1);
    }

    int calls = 0;
    const CellVisitor stop = [&](const VoxelVec &) {
        ++calls;
        return false;
    };
    EXPECT_FALSE(v.walkLine(VoxelVec(0, 0, 0), VoxelVec(95, 0, 0), stop));
    EXPECT_EQ(calls, 1);
    const int64_t    mm = 1000000;
    const VoxelUtils coarse{ VoxelVec(mm, mm, 1) };
    ExPolygon        square;
    square.contour.points = { Point(0, 0), Point(10 * mm, 0), Point(10 * mm, 10 * mm), Point(0, 10 * mm) };
    calls = 0;
    EXPECT_FALSE(coarse.walkAreas(square, 0, stop));
    EXPECT_EQ(calls, 1);
}

TEST(VoxelUtils, AreaAndOutlineWalksCoverTheArea)
{
    const int64_t mm = 1000000;
    const VoxelUtils v{ VoxelVec(mm, mm, 1) };
    ExPolygon square;
    square.contour.points = { Point(0, 0), Point(10 * mm, 0), Point(10 * mm, 10 * mm), Point(0, 10 * mm) };
    std::set<Key> area, outline;
    v.walkAreas(square, 3, [&](const VoxelVec &c) {
        area.emplace(c.x, c.y, c.z);
        return true;
    });
    v.walkPolygons(square, 3, [&](const VoxelVec &c) {
        outline.emplace(c.x, c.y, c.z);
        return true;
    });
    // Cells inside the square, all at z 3, most of the 100 of them.
    EXPECT_GT(area.size(), 70u);
    for (const auto &[x, y, z] : area) {
        EXPECT_EQ(z, 3);
        EXPECT_TRUE(x >= 0 && x <= 10 && y >= 0 && y <= 10) << x << " " << y;
    }
    EXPECT_TRUE(area.count(Key(5, 5, 3)));
    EXPECT_TRUE(outline.count(Key(0, 0, 3)));
    EXPECT_FALSE(outline.count(Key(5, 5, 3)));

    // Dilated by a 3-wide prism, the outline reaches one cell further out.
    const DilationKernel kernel(VoxelVec(3, 3, 3), DilationKernel::Type::prism);
    std::set<Key> dilated;
    v.walkDilatedPolygons(square, 3, kernel, [&](const VoxelVec &c) {
        dilated.emplace(c.x, c.y, c.z);
        return true;
    });
    EXPECT_TRUE(dilated.count(Key(-1, 5, 3)));
    EXPECT_TRUE(dilated.count(Key(0, 5, 2)));
    EXPECT_TRUE(dilated.count(Key(0, 5, 4)));

    // Nothing to walk: true, no call.
    int calls = 0;
    EXPECT_TRUE(v.walkAreas(ExPolygon(), 0, [&](const VoxelVec &) { return ++calls, true; }));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(v.walkDilatedPolygons(square, 0, DilationKernel(VoxelVec(0, 0, 0), DilationKernel::Type::cube),
                                      [&](const VoxelVec &) { return ++calls, true; }));
    EXPECT_EQ(calls, 0);
}

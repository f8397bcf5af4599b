#pragma once
// Sparse grids over square cells: a hash map from cell coordinates to the
// elements placed in the cell, each cell keeping its elements in insertion
// order. The grids do not own what their elements refer to.
//
// The map keeps the cells in the order of their first insertion, so walking
// all entries gives the same order on every run.

#include <tsl/ordered_map.h>

#include <algorithm>
#include <vector>

#include "core/perimeters/arachne/ExtrusionLine.hpp"

namespace Kerfa::Arachne {

template<class ElemT>
class SparseGrid
{
public:
    using Elem = ElemT;

    // Cell size scaled; room for `elem_reserve` elements.
    explicit SparseGrid(coord_t cell_size, size_t elem_reserve = 0, float max_load_factor = 1.f)
        : m_square_grid(cell_size)
    {
        m_grid.max_load_factor(std::min(max_load_factor, 0.95f));
        m_grid.reserve(elem_reserve);
    }

    const SquareGrid &squareGrid() const { return m_square_grid; }
    coord_t getCellSize() const { return m_square_grid.getCellSize(); }

    // Every element of the cells near the point, cell by cell in the order of
    // SquareGrid::processNearby; stops at the first false from the visitor.
    template<class Visitor> void processNearby(const Point &query_point, coord_t radius, Visitor &&visitor) const
    {
        m_square_grid.processNearby(query_point, radius, [&](const Point &cell) {
            const auto it = m_grid.find(cell);
            if (it == m_grid.end())
                return true;
            for (const Elem &elem : it->second)
                if (!visitor(elem))
                    return false;
            return true;
        });
    }

    // The elements met by processNearby; one in several cells is listed once per cell.
    std::vector<Elem> getNearby(const Point &query_point, coord_t radius) const
    {
        std::vector<Elem> ret;
        processNearby(query_point, radius, [&ret](const Elem &elem) {
            ret.push_back(elem);
            return true;
        });
        return ret;
    }

    // Every entry of the grid: cells in first-insertion order, elements in insertion order.
    template<class Visitor> void forEach(Visitor &&visitor) const
    {
        for (const auto &cell : m_grid)
            for (const Elem &elem : cell.second)
                visitor(elem);
    }

protected:
    void insertIntoCell(const Point &cell, const Elem &elem) { m_grid[cell].push_back(elem); }

    SquareGrid m_square_grid;
    tsl::ordered_map<Point, std::vector<Elem>, PointHash> m_grid;
};

// Each element sits in the cell of the point its locator gives.
template<class ElemT, class Locator>
class SparsePointGrid : public SparseGrid<ElemT>
{
public:
    using SparseGrid<ElemT>::SparseGrid;
    void insert(const ElemT &elem) { this->insertIntoCell(this->m_square_grid.toGridPoint(Locator()(elem)), elem); }
};

// Each element sits in every cell its locator's segment passes.
template<class ElemT, class Locator>
class SparseLineGrid : public SparseGrid<ElemT>
{
public:
    using SparseGrid<ElemT>::SparseGrid;
    void insert(const ElemT &elem)
    {
        this->m_square_grid.processLineCells(Locator()(elem), [&](const Point &cell) {
            this->insertIntoCell(cell, elem);
            return true;
        });
    }
};

} // namespace Kerfa::Arachne

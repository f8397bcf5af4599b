#pragma once
// A hashed square grid that finds the stored item nearest to a point within a
// search radius by looking at four cells. Items are read through an accessor
// returning a pointer to their Point (null: the item has no position).

#include <bit>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polyline.hpp"

namespace Kerfa {

template<typename ValueType, typename PointAccessor>
class ClosestPointInRadiusLookup
{
public:
    // radius in scaled units, truncated toward zero. The cell size is the smallest
    // power of two above 2 * radius + 4, so any point within the radius lies in
    // one of the four cells around the nearest grid corner.
    explicit ClosestPointInRadiusLookup(double search_radius, PointAccessor accessor = PointAccessor())
        : m_search_radius(int64_t(search_radius)), m_accessor(std::move(accessor))
    {
        m_grid_log2 = int64_t(std::bit_width(uint64_t(2 * std::max<int64_t>(m_search_radius, 0) + 4)));
        m_grid_resolution = int64_t(1) << m_grid_log2;
        m_cells.max_load_factor(1.f);
    }

    int64_t search_radius() const { return m_search_radius; }
    int64_t grid_resolution() const { return m_grid_resolution; }

    void insert(ValueType value)
    {
        const Point *pt = m_accessor(value);
        if (pt != nullptr)
            m_cells[cell(*pt)].emplace_back(std::move(value));
    }

    // Removes the first stored item equal to value.
    void erase(const ValueType &value)
    {
        const Point *pt = m_accessor(value);
        if (pt == nullptr)
            return;
        auto it = m_cells.find(cell(*pt));
        if (it == m_cells.end())
            return;
        auto &items = it->second;
        for (auto item = items.begin(); item != items.end(); ++item)
            if (*item == value) {
                items.erase(item);
                break;
            }
        if (items.empty())
            m_cells.erase(it);
    }

    // Nearest item strictly within the radius and its squared distance; the first
    // of equally near items wins. (nullptr, 0) when there is none.
    std::pair<const ValueType *, double> find(const Vec2i64 &pt) const
    {
        const int64_t cx = (pt.x() + m_grid_resolution / 2) >> m_grid_log2;
        const int64_t cy = (pt.y() + m_grid_resolution / 2) >> m_grid_log2;
        const ValueType *best = nullptr;
        double best_d2 = std::numeric_limits<double>::max();
        const Vec2i64 cells[4] = {Vec2i64(cx - 1, cy - 1), Vec2i64(cx, cy - 1), Vec2i64(cx - 1, cy), Vec2i64(cx, cy)};
        for (const Vec2i64 &c : cells) {
            auto it = m_cells.find(c);
            if (it == m_cells.end())
                continue;
            for (const ValueType &item : it->second) {
                const Point *q = m_accessor(item);
                if (q == nullptr)
                    continue;
                const double dx = double(pt.x() - q->x());
                const double dy = double(pt.y() - q->y());
                const double d2 = dx * dx + dy * dy;
                if (d2 < best_d2) {
                    best = &item;
                    best_d2 = d2;
                }
            }
        }
        const double r = double(m_search_radius);
        if (best != nullptr && best_d2 < r * r)
            return {best, best_d2};
        return {nullptr, 0.};
    }

private:
    Vec2i64 cell(const Point &pt) const { return Vec2i64(pt.x() >> m_grid_log2, pt.y() >> m_grid_log2); }

    int64_t m_search_radius;
    int64_t m_grid_resolution = 0;
    int64_t m_grid_log2 = 0;
    PointAccessor m_accessor;
    std::unordered_map<Vec2i64, std::vector<ValueType>, PointHash> m_cells;
};

// One end of a line, as stored by chain_lines.
struct LineEnd
{
    const Line *line = nullptr;
    bool is_first = true;

    const Point &point() const { return is_first ? line->a : line->b; }
    const Point &other_point() const { return is_first ? line->b : line->a; }
    bool operator==(const LineEnd &rhs) const { return line == rhs.line && is_first == rhs.is_first; }
};

struct LineEndAccessor
{
    const Point *operator()(const LineEnd &end) const { return &end.point(); }
};

// Joins segments whose ends lie closer than the tolerance (scaled units) into
// polylines; the two meeting ends are replaced by their midpoint.
Polylines chain_lines(const std::vector<Line> &lines, double tolerance);

} // namespace Kerfa

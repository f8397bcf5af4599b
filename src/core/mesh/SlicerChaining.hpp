#pragma once
// The passes that chain the intersection lines of one height into loops, and
// the hash grid that finds nearby chain ends. Used by the mesh slicer; exposed
// for slab slicing and the tests.

#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/mesh/TriangleMeshSlicer.hpp"

namespace Kerfa {

struct LineEndIds
{
    int32_t vertex_id = -1;
    int32_t edge_id = -1;
    bool has_id() const { return vertex_id != -1 || edge_id != -1; }
};

// A chain that pass 1 did not close.
struct OpenPolyline
{
    LineEndIds start_ids;
    LineEndIds end_ids;
    Points points;
    double length = 0.;   // scaled units
    bool taken = false;
};
using OpenPolylines = std::vector<OpenPolyline>;

struct OpenPolylineEnd
{
    OpenPolyline *polyline = nullptr;
    bool is_start = true;
    bool operator==(const OpenPolylineEnd &rhs) const { return polyline == rhs.polyline && is_start == rhs.is_start; }
};

struct OpenPolylineEndAccessor
{
    const Point *operator()(const OpenPolylineEnd &end) const
    {
        const OpenPolyline &p = *end.polyline;
        if (p.taken || p.points.empty())
            return nullptr;
        return end.is_start ? &p.points.front() : &p.points.back();
    }
};

// Hash grid of points with a fixed search radius (scaled units); a query
// visits the four cells around the nearest cell corner.
template<class Value, class Accessor> class ClosestPointInRadiusLookup
{
public:
    explicit ClosestPointInRadiusLookup(int64_t search_radius, Accessor accessor = Accessor())
        : m_search_radius(search_radius), m_accessor(accessor)
    {
        int64_t g = 2 * search_radius + 4;
        int log2 = 0;
        if (g > 32767) { g >>= 16; log2 += 16; }
        if (g > 127) { g >>= 8; log2 += 8; }
        if (g > 7) { g >>= 4; log2 += 4; }
        if (g > 1) { g >>= 2; log2 += 2; }
        if (g > 0) log2 += 1;
        m_grid_log2 = log2;
        m_grid_resolution = int64_t(1) << log2;
    }

    int grid_log2() const { return m_grid_log2; }
    int64_t grid_resolution() const { return m_grid_resolution; }

    void insert(const Value &value)
    {
        if (const Point *p = m_accessor(value))
            m_cells.emplace(cell_of(*p), value);
    }
    void erase(const Value &value)
    {
        const Point *p = m_accessor(value);
        if (!p)
            return;
        auto range = m_cells.equal_range(cell_of(*p));
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == value) {
                m_cells.erase(it);
                return;
            }
    }
    // The closest stored value within the radius and its squared distance.
    std::pair<const Value *, double> find(const Point &pt) const
    {
        const int64_t cx = (pt.x() + m_grid_resolution / 2) >> m_grid_log2;
        const int64_t cy = (pt.y() + m_grid_resolution / 2) >> m_grid_log2;
        const Value *best = nullptr;
        double best_d2 = std::numeric_limits<double>::max();
        const std::pair<int64_t, int64_t> cells[4] = { { cx - 1, cy - 1 }, { cx, cy - 1 }, { cx - 1, cy }, { cx, cy } };
        for (const auto &c : cells) {
            auto range = m_cells.equal_range(c);
            for (auto it = range.first; it != range.second; ++it) {
                const Point *p = m_accessor(it->second);
                if (!p)
                    continue;
                const double dx = double(p->x() - pt.x()), dy = double(p->y() - pt.y());
                const double d2 = dx * dx + dy * dy;
                if (d2 < best_d2) {
                    best_d2 = d2;
                    best = &it->second;
                }
            }
        }
        if (best && best_d2 < double(m_search_radius) * double(m_search_radius))
            return { best, best_d2 };
        return { nullptr, std::numeric_limits<double>::max() };
    }

private:
    struct CellHash
    {
        size_t operator()(const std::pair<int64_t, int64_t> &c) const
        {
            return size_t(uint64_t(c.first) * 31u + uint64_t(c.second) + 85529u);
        }
    };
    std::pair<int64_t, int64_t> cell_of(const Point &p) const { return { p.x() >> m_grid_log2, p.y() >> m_grid_log2 }; }

    int64_t m_search_radius;
    Accessor m_accessor;
    int m_grid_log2 = 0;
    int64_t m_grid_resolution = 1;
    std::unordered_multimap<std::pair<int64_t, int64_t>, Value, CellHash> m_cells;
};

void chain_lines_by_triangle_connectivity(IntersectionLines &lines, Polygons &loops, OpenPolylines &open_polylines);
void chain_open_polylines_exact(OpenPolylines &open_polylines, Polygons &loops, bool allow_reversed);
void chain_open_polylines_close_gaps(OpenPolylines &open_polylines, Polygons &loops, double max_gap, bool allow_reversed);
std::vector<OpenPolyline *> open_polylines_sorted(OpenPolylines &open_polylines, bool update_lengths);

} // namespace Kerfa

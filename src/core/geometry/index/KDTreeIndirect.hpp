#pragma once
// A k-d tree over indices into a point set it does not own, read through a
// coordinate function (index, axis) -> coordinate. Laid out as an implicit
// binary tree: children of slot s are 2s+1 and 2s+2. Read-only once built;
// queries may run from several threads.

#include <cstddef>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace Kerfa {

template<size_t ANumDimensions, typename ACoordType, typename ACoordinateFn>
class KDTreeIndirect
{
public:
    static constexpr size_t NumDimensions = ANumDimensions;
    using CoordinateFn = ACoordinateFn;
    using CoordType = ACoordType;
    // Slot without a point.
    static constexpr size_t npos = std::numeric_limits<size_t>::max();

    explicit KDTreeIndirect(CoordinateFn coordinate) : m_coordinate(std::move(coordinate)) {}
    KDTreeIndirect(CoordinateFn coordinate, size_t num_indices) : m_coordinate(std::move(coordinate))
    {
        build(num_indices);
    }

    void build(size_t num_indices)
    {
        std::vector<size_t> indices(num_indices);
        std::iota(indices.begin(), indices.end(), 0);
        build(indices);
    }

    // Builds over the given point indices; the list is reordered.
    void build(std::vector<size_t> &indices)
    {
        m_nodes.clear();
        if (indices.empty())
            return;
        // The smallest power of two strictly greater than the count.
        size_t slots = 1;
        while (slots <= indices.size())
            slots <<= 1;
        m_nodes.assign(slots, npos);
        build_recursive(indices, 0, 0, 0, indices.size() - 1);
    }

    void clear() { m_nodes.clear(); }
    bool empty() const { return m_nodes.empty(); }
    const std::vector<size_t> &nodes() const { return m_nodes; }

    CoordType coordinate(size_t idx, size_t axis) const { return m_coordinate(idx, axis); }

    // The visitor gets (point index, axis) and returns a mask: bit 0 to visit the
    // left child, bit 1 to visit the right one.
    template<typename Visitor>
    void visit(Visitor &visitor) const
    {
        visit_recursive(0, 0, visitor);
    }

private:
    void build_recursive(std::vector<size_t> &input, size_t slot, size_t axis, size_t lo, size_t hi)
    {
        if (lo > hi)
            return;
        if (lo == hi) {
            m_nodes[slot] = input[lo];
            return;
        }
        const size_t center = (lo + hi) / 2;
        partition_input(input, axis, lo, hi, center);
        m_nodes[slot] = input[center];
        const size_t next_axis = (axis + 1 == NumDimensions) ? 0 : axis + 1;
        if (center > lo)
            build_recursive(input, slot * 2 + 1, next_axis, lo, center - 1);
        build_recursive(input, slot * 2 + 2, next_axis, center + 1, hi);
    }

    // Quickselect bringing the element of rank (center - lo) to `center`.
    void partition_input(std::vector<size_t> &input, size_t axis, size_t lo, size_t hi, size_t center) const
    {
        auto coord = [&](size_t pos) { return m_coordinate(input[pos], axis); };
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (coord(lo) > coord(mid))
                std::swap(input[lo], input[mid]);
            if (coord(lo) > coord(hi))
                std::swap(input[lo], input[hi]);
            if (coord(mid) > coord(hi))
                std::swap(input[mid], input[hi]);
            if (hi <= lo + 2)
                return;
            std::swap(input[mid], input[hi - 1]);
            const CoordType pivot = coord(hi - 1);
            size_t i = lo;
            size_t j = hi - 1;
            for (;;) {
                do
                    ++i;
                while (coord(i) < pivot);
                do
                    --j;
                while (i < j && coord(j) > pivot);
                if (i < j)
                    std::swap(input[i], input[j]);
                else
                    break;
            }
            std::swap(input[i], input[hi - 1]);
            if (i > center)
                hi = i - 1;
            else if (i == center)
                return;
            else
                lo = i + 1;
        }
    }

    template<typename Visitor>
    void visit_recursive(size_t slot, size_t axis, Visitor &visitor) const
    {
        if (slot >= m_nodes.size() || m_nodes[slot] == npos)
            return;
        const unsigned int mask = visitor(m_nodes[slot], axis);
        const size_t next_axis = (axis + 1 == NumDimensions) ? 0 : axis + 1;
        if (mask & 1)
            visit_recursive(slot * 2 + 1, next_axis, visitor);
        if (mask & 2)
            visit_recursive(slot * 2 + 2, next_axis, visitor);
    }

    CoordinateFn m_coordinate;
    std::vector<size_t> m_nodes;
};

// Index of the nearest point the filter accepts, or npos. Among equally near
// points the one visited last wins. `point` is indexable by axis.
template<typename Tree, typename PointType, typename FilterFn>
size_t find_closest_point(const Tree &kdtree, const PointType &point, FilterFn filter)
{
    constexpr double epsilon = 1e-4; // squared scaled units
    size_t best_idx = Tree::npos;
    double best_dist = std::numeric_limits<double>::max();
    auto visitor = [&](size_t idx, size_t axis) -> unsigned int {
        if (filter(idx)) {
            double d2 = 0.;
            for (size_t a = 0; a < Tree::NumDimensions; ++a) {
                const double d = double(point[a]) - double(kdtree.coordinate(idx, a));
                d2 += d * d;
            }
            if (d2 <= best_dist) {
                best_idx = idx;
                best_dist = d2;
            }
        }
        const double diff = double(point[axis]) - double(kdtree.coordinate(idx, axis));
        if (diff * diff < best_dist + epsilon)
            return 3;
        return diff > 0. ? 2 : 1;
    };
    kdtree.visit(visitor);
    return best_idx;
}

template<typename Tree, typename PointType>
size_t find_closest_point(const Tree &kdtree, const PointType &point)
{
    return find_closest_point(kdtree, point, [](size_t) { return true; });
}

} // namespace Kerfa

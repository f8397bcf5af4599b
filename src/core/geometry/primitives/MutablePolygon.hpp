#pragma once
// A polygon held as a circular doubly linked list in one array, so that
// vertices are removed and inserted in constant time without moving others.

#include <cstdint>
#include <vector>

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polygon.hpp"

namespace Kerfa {

class MutablePolygon
{
public:
    struct Node
    {
        Point point;
        int32_t prev = -1;
        int32_t next = -1;
    };

    MutablePolygon() = default;
    explicit MutablePolygon(const Polygon &src) { assign(src.points.begin(), src.points.end(), 2 * src.points.size()); }

    // Rebuilds the ring from a point range; storage for max(reserve, count).
    void assign(Points::const_iterator begin, Points::const_iterator end, size_t reserve = 0)
    {
        clear();
        assign_inner(begin, end, reserve);
    }
    void assign_inner(Points::const_iterator begin, Points::const_iterator end, size_t reserve);
    void clear()
    {
        m_nodes.clear();
        m_size = 0;
        m_head = -1;
        m_head_free = -1;
    }

    // Links the point before live node pos; the head stays, so inserting
    // before the head appends at the end of the ring.
    int32_t insert(int32_t pos, const Point &point);
    // Unlinks a live node (it joins the free list); returns its successor.
    int32_t remove(int32_t idx);

    // Writes the ring from the head; stays empty for fewer than three nodes.
    void polygon(Polygon &out) const;
    Polygon polygon() const
    {
        Polygon out;
        polygon(out);
        return out;
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    int32_t head() const { return m_head; }
    const Node &node(int32_t idx) const { return m_nodes[size_t(idx)]; }
    Node &node(int32_t idx) { return m_nodes[size_t(idx)]; }

private:
    std::vector<Node> m_nodes;
    uint32_t m_size = 0;
    int32_t m_head = -1;
    int32_t m_head_free = -1;
};

// Removes nodes equal to their predecessor (the head is never compared with
// the last node).
void remove_duplicates(MutablePolygon &polygon);
// Removes nodes closer than eps (scaled units) to their predecessor.
void remove_duplicates(MutablePolygon &polygon, double eps);
// Removes near nodes whose removal bends the outline by less than max_angle;
// clears the polygon when fewer than three nodes remain.
void remove_duplicates(MutablePolygon &polygon, coord_t eps, double max_angle);
ExPolygons remove_duplicates(ExPolygons expolygons, coord_t eps, double max_angle);

// Fills notches narrower than clip_dist (scaled units) and cuts wider ones
// to that width.
void smooth_outward(MutablePolygon &polygon, coord_t clip_dist);
// Polygons left with fewer than three points are dropped.
Polygons smooth_outward(Polygons polygons, coord_t clip_dist);

} // namespace Kerfa

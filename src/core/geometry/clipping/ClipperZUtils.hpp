#pragma once
// Tagged paths for the tagged clipping of ClipperZ.hpp: conversions between
// point lists and tagged paths, and a fill callback that records which two
// inputs crossed at each new crossing point.
//
// Tag 0 means "no tag": crossings are asked of the callback with z = 0, so
// inputs carry nonzero tags. Positive tags are the caller's names for its
// inputs; negative tags are written by ClipperZIntersectionVisitor.

#include "core/geometry/clipping/ClipperZ.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace Kerfa::ClipperZUtils {

using ZPoint = ClipperLib_Z::ZPoint;
using ZPath  = ClipperLib_Z::Path;
using ZPaths = ClipperLib_Z::Paths;

// Every point with tag z. With OpenLoop the first point is repeated at the
// end, so that a closed outline can be clipped as an open path starting and
// ending at its first point. An empty list gives an empty path.
template<bool OpenLoop>
inline ZPath to_zpath(const Points &path, coord_t z)
{
    ZPath out;
    if (path.empty())
        return out;
    out.reserve(path.size() + (OpenLoop ? 1 : 0));
    for (const Point &p : path)
        out.emplace_back(p.x(), p.y(), z);
    if constexpr (OpenLoop)
        out.push_back(out.front());
    return out;
}

// x and y of every point, in order; tags dropped.
template<bool OpenLoop>
inline Points from_zpath(const ZPath &path)
{
    static_assert(!OpenLoop, "only the plain conversion is provided");
    Points out;
    out.reserve(path.size());
    for (const ZPoint &p : path)
        out.emplace_back(p.x(), p.y());
    return out;
}

// The contour, then the holes of each ExPolygon, all tagged `idx`; idx then
// steps by one per ExPolygon, so on return it is one past the last tag used.
template<bool OpenLoop>
inline ZPaths expolygons_to_zpaths(const ExPolygons &src, coord_t &idx)
{
    size_t count = 0;
    for (const ExPolygon &expoly : src)
        count += expoly.holes.size() + 1;
    ZPaths out;
    out.reserve(count);
    for (const ExPolygon &expoly : src) {
        out.push_back(to_zpath<OpenLoop>(expoly.contour.points, idx));
        for (const Polygon &hole : expoly.holes)
            out.push_back(to_zpath<OpenLoop>(hole.points, idx));
        ++idx;
    }
    return out;
}

// Fill callback tagging each crossing with the pair of inputs that cross
// there. One distinct tag among the four edge ends: the crossing takes it.
// Otherwise (lowest, second lowest) is appended to the caller's list and the
// crossing gets -(list size): a negative tag t names pair -t - 1. The list
// must outlive every run using the callback; the visitor only appends.
class ClipperZIntersectionVisitor
{
public:
    using Intersection  = std::pair<coord_t, coord_t>;
    using Intersections = std::vector<Intersection>;

    explicit ClipperZIntersectionVisitor(Intersections &intersections) : m_intersections(intersections) {}

    void operator()(const ZPoint &e1bot, const ZPoint &e1top, const ZPoint &e2bot, const ZPoint &e2top, ZPoint &pt)
    {
        coord_t tags[4] = { e1bot.z(), e1top.z(), e2bot.z(), e2top.z() };
        std::sort(tags, tags + 4);
        const size_t distinct = size_t(std::unique(tags, tags + 4) - tags);
        if (distinct == 1) {
            pt.z() = tags[0];
        } else {
            m_intersections.emplace_back(tags[0], tags[1]);
            pt.z() = -coord_t(m_intersections.size());
        }
    }

    // Forwards to this visitor, which must outlive the runs it is installed in.
    ClipperLib_Z::ZFillCallback clipper_callback()
    {
        return [this](const ZPoint &e1bot, const ZPoint &e1top, const ZPoint &e2bot, const ZPoint &e2top, ZPoint &pt) {
            (*this)(e1bot, e1top, e2bot, e2top, pt);
        };
    }

private:
    Intersections &m_intersections;
};

} // namespace Kerfa::ClipperZUtils

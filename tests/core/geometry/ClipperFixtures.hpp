#pragma once
// Small shapes and exact comparisons for the polygon-operation tests.

#include "core/geometry/clipping/ClipperUtils.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace Kerfa::test {

inline Polygon make_polygon(std::initializer_list<Point> pts)
{
    Polygon p;
    p.points.assign(pts.begin(), pts.end());
    return p;
}

// Counter-clockwise axis-aligned rectangle, starting at the lower-left corner.
inline Polygon square(coord_t x0, coord_t y0, coord_t x1, coord_t y1)
{
    return make_polygon({ Point(x0, y0), Point(x1, y0), Point(x1, y1), Point(x0, y1) });
}

inline Polygon reversed(Polygon p)
{
    std::reverse(p.points.begin(), p.points.end());
    return p;
}

// Counter-clockwise square of side `size`, lower-left corner at (x0, y0).
inline Polygon square(coord_t x0, coord_t y0, coord_t size)
{
    return square(x0, y0, x0 + size, y0 + size);
}

// The same square clockwise, as a hole.
inline Polygon hole(coord_t x0, coord_t y0, coord_t size)
{
    return reversed(square(x0, y0, size));
}

// Shoelace area in double; positive for counter-clockwise.
inline double signed_area(const Points &pts)
{
    double a = 0;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++)
        a += double(pts[j].x()) * double(pts[i].y()) - double(pts[i].x()) * double(pts[j].y());
    return pts.size() < 3 ? 0. : a * 0.5;
}

inline double signed_area(const Polygons &polys)
{
    double a = 0;
    for (const Polygon &p : polys)
        a += signed_area(p.points);
    return a;
}

inline double signed_area(const ExPolygons &expolys)
{
    double a = 0;
    for (const ExPolygon &e : expolys) {
        a += signed_area(e.contour.points);
        for (const Polygon &h : e.holes)
            a += signed_area(h.points);
    }
    return a;
}

inline ExPolygon make_expolygon(Polygon contour, std::vector<Polygon> holes = {})
{
    ExPolygon e;
    e.contour = std::move(contour);
    for (Polygon &h : holes)
        e.holes.push_back(h.points.size() >= 3 && signed_area(h.points) > 0 ? reversed(h) : h);
    return e;
}

// True when `actual` is `expected` started at some other vertex (same direction).
inline bool same_ring(const Points &actual, const Points &expected)
{
    if (actual.size() != expected.size())
        return false;
    if (actual.empty())
        return true;
    for (size_t shift = 0; shift < actual.size(); ++shift) {
        bool all = true;
        for (size_t i = 0; i < actual.size() && all; ++i)
            all = actual[(i + shift) % actual.size()] == expected[i];
        if (all)
            return true;
    }
    return false;
}

inline bool same_ring(const Polygon &actual, const Polygon &expected) { return same_ring(actual.points, expected.points); }

inline std::string describe(const Points &pts)
{
    std::string s;
    for (const Point &p : pts)
        s += "(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")";
    return s;
}

inline std::string describe(const Polygons &polys)
{
    std::string s;
    for (const Polygon &p : polys)
        s += "[" + describe(p.points) + "]";
    return s;
}

// Area of the symmetric difference of two regions: zero when they cover the same area.
template<typename A, typename B>
double xor_area(const A &a, const B &b)
{
    return signed_area(xor_ex(union_ex(a), union_ex(b)));
}

} // namespace Kerfa::test

namespace Kerfa::test {

inline bool same_expolygon(const ExPolygon &actual, const ExPolygon &expected)
{
    if (!same_ring(actual.contour, expected.contour) || actual.holes.size() != expected.holes.size())
        return false;
    for (size_t i = 0; i < actual.holes.size(); ++i)
        if (!same_ring(actual.holes[i], expected.holes[i]))
            return false;
    return true;
}

inline std::string describe(const ExPolygons &expolys)
{
    std::string s;
    for (const ExPolygon &e : expolys) {
        s += "{" + describe(e.contour.points);
        for (const Polygon &h : e.holes)
            s += " hole " + describe(h.points);
        s += "}";
    }
    return s;
}

// Every expected region appears exactly once among the actual ones, in any order.
inline bool same_expolygons_any_order(const ExPolygons &actual, const ExPolygons &expected)
{
    if (actual.size() != expected.size())
        return false;
    std::vector<bool> used(actual.size(), false);
    for (const ExPolygon &e : expected) {
        bool found = false;
        for (size_t i = 0; i < actual.size() && !found; ++i)
            if (!used[i] && same_expolygon(actual[i], e))
                used[i] = found = true;
        if (!found)
            return false;
    }
    return true;
}

inline bool same_polygons_any_order(const Polygons &actual, const Polygons &expected)
{
    if (actual.size() != expected.size())
        return false;
    std::vector<bool> used(actual.size(), false);
    for (const Polygon &e : expected) {
        bool found = false;
        for (size_t i = 0; i < actual.size() && !found; ++i)
            if (!used[i] && same_ring(actual[i], e))
                used[i] = found = true;
        if (!found)
            return false;
    }
    return true;
}

} // namespace Kerfa::test

#pragma once
// Small shared geometric helpers: angle comparisons, interpolation, grid
// arrangement of equal parts, polygon-corner tests.

#include <cstddef>
#include <vector>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"

namespace Kerfa::Geometry {

// Some region of the list contains the point (boundary counts as inside).
template<typename ExPolygonsT, typename PointT> bool contains(const ExPolygonsT &regions, const PointT &point)
{
    for (const auto &r : regions)
        if (r.contains(point, true))
            return true;
    return false;
}

// Radians, not normalised; strict tolerance max_diff + GEOMETRY_EPSILON.
bool directions_parallel(double angle1, double angle2, double max_diff = 0.);
bool directions_perpendicular(double angle1, double angle2, double max_diff = 0.);
// A direction angle in radians to the degree convention of the user interface.
double rad2deg_dir(double angle);

inline constexpr double deg2rad(double deg) { return deg * M_PI / 180.; }
inline constexpr double rad2deg(double rad) { return rad * 180. / M_PI; }

// Maps value from [oldmin, oldmax] to [newmin, newmax]; an empty old range
// maps everything to newmin.
double linint(double value, double oldmin, double oldmax, double newmin, double newmax);

// Douglas-Peucker of each polygon, then a strictly simple union; replaces out.
void simplify_polygons(const Polygons &polygons, double tolerance, Polygons *retval);

// Places num_parts equal parts on a grid, nearest to the middle of the bed
// first; positions are the parts' lower-left corners (mm). False when they
// don't fit.
bool arrange(size_t num_parts, const Vec2f64 &part_size, double gap, const BoundingBoxf *bed_bounding_box, std::vector<Vec2f64> &positions);

// The direction from b to query lies in the left-hand corner of a -> b -> c.
bool is_point_inside_polygon_corner(const Point &a, const Point &b, const Point &c, const Point &query);

// Liang-Barsky clipping of p0 + t * v, t in [0, 1], to a box (inclusive);
// false when the segment misses the box.
bool liang_barsky_line_clipping_interval(const Vec2f64 &p0, const Vec2f64 &v, const BoundingBoxf &bbox, double &t0, double &t1);

// One cell of the arrangement grid, ordered by its key.
struct ArrangeItemIndex
{
    double index = 0.;
    Vec2f64 pos = Vec2f64::Zero();
    size_t i = 0;
    size_t j = 0;
    double t = 0.;
};

} // namespace Kerfa::Geometry

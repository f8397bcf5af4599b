#pragma once
// Infill line ends inserted into copies of the boundary contours, each with
// the free boundary on either side of it; boundary that runs so close to an
// infill line that a path along it would overlap the line is marked used.
// Built once per joining call. Scaled units; "forward" is towards the next
// contour point (called counter-clockwise whatever the real orientation).

#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"

namespace Kerfa {

struct ContourIntersectionPoint
{
    static constexpr size_t NONE = std::numeric_limits<size_t>::max();

    size_t contour_index { NONE };   // NONE: the end lies on no contour
    size_t point_index { NONE };
    double position { 0. };          // along the contour copy from its first point
    ContourIntersectionPoint *prev_on_contour { nullptr };
    ContourIntersectionPoint *next_on_contour { nullptr };
    double free_length_prev { std::numeric_limits<double>::max() };
    double free_length_next { std::numeric_limits<double>::max() };
    bool consumed { false };
    bool prev_trimmed { false };
    bool next_trimmed { false };

    bool on_contour() const { return contour_index != NONE; }
    void consume_prev()
    {
        if (free_length_prev > 0.) {
            free_length_prev = 0.;
            prev_trimmed = true;
        }
    }
    void consume_next()
    {
        if (free_length_next > 0.) {
            free_length_next = 0.;
            next_trimmed = true;
        }
    }
    void trim_prev(double len)
    {
        if (len < free_length_prev) {
            free_length_prev = len;
            prev_trimmed = true;
        }
    }
    void trim_next(double len)
    {
        if (len < free_length_next) {
            free_length_next = len;
            next_trimmed = true;
        }
    }
};

struct BoundaryInfillGraph
{
    std::vector<Points> contours;
    // n + 1 values per contour of n points: cumulative lengths, then the total.
    std::vector<std::vector<double>> contour_params;
    // 2i: first point of line i, 2i + 1: its last point. Never resized once built.
    std::vector<ContourIntersectionPoint> end_points;

    size_t line_of(const ContourIntersectionPoint *cp) const { return size_t(cp - end_points.data()) / 2; }
    const Point &point(const ContourIntersectionPoint &cp) const { return contours[cp.contour_index][cp.point_index]; }
    double contour_length(const ContourIntersectionPoint &cp) const { return contour_params[cp.contour_index].back(); }
};

// Forward distance from position a to b on a closed contour of length L.
inline double path_length_along_contour_ccw(double a, double b, double length)
{
    double d = b - a;
    if (d < 0.)
        d += length;
    return d;
}
inline double path_length_along_contour_ccw(const ContourIntersectionPoint *cp1, const ContourIntersectionPoint *cp2,
                                            double length)
{
    return path_length_along_contour_ccw(cp1->position, cp2->position, length);
}
inline std::pair<double, double> path_lengths_along_contour(const ContourIntersectionPoint *cp1,
                                                            const ContourIntersectionPoint *cp2, double length)
{
    return { path_length_along_contour_ccw(cp1, cp2, length), path_length_along_contour_ccw(cp2, cp1, length) };
}

// Root of a line in a joined-into table (an entry points to the line holding
// the joined path); the starting entry is shortened to the root.
inline size_t find_joined_root(std::vector<size_t> &joined_into, size_t idx)
{
    size_t root = idx;
    while (joined_into[root] != root)
        root = joined_into[root];
    joined_into[idx] = root;
    return root;
}

BoundaryInfillGraph create_boundary_infill_graph(const Polylines &lines, const std::vector<const Polygon *> &boundary,
                                                 const BoundingBox &bbox, double spacing);

void mark_boundary_segments_touching_infill(const std::vector<Points> &contours,
                                            const std::vector<std::vector<double>> &contour_params,
                                            std::vector<std::vector<ContourIntersectionPoint *>> &intersections,
                                            const BoundingBox &bbox, const Polylines &lines, double clip_distance,
                                            double colliding_distance);

// Where the segment la-lb runs inside the capsule of radius r around sa-sb:
// the interval as distances along la-lb from la.
bool line_rounded_thick_segment_collision(const Vec2f64 &la, const Vec2f64 &lb, const Vec2f64 &sa, const Vec2f64 &sb,
                                          double radius, std::pair<double, double> &interval);

// Contour walks appending to a polyline (the contour taken as closed):
// points i + 1 .. j forward, or i - 1 .. j backward.
void take_ccw_full(Polyline &pl, const Points &contour, size_t i, size_t j);
void take_cw_full(Polyline &pl, const Points &contour, size_t i, size_t j);
// The same, stopping after `length` along the contour (params: cumulative lengths).
void take_ccw_limited(Polyline &pl, const Points &contour, const std::vector<double> &params, size_t i, size_t j,
                      double length);
void take_cw_limited(Polyline &pl, const Points &contour, const std::vector<double> &params, size_t i, size_t j,
                     double length);
// Joins pl1 (ending at cp_start) and pl2 (starting at cp_end) along the contour.
void take(Polyline &pl1, const Polyline &pl2, const Points &contour, ContourIntersectionPoint *cp_start,
          ContourIntersectionPoint *cp_end, bool clockwise);
// Gives the line end at cp_start an anchor of at most max_length running
// towards cp_end, stopping half_width short of it.
void take_limited(Polyline &pl, const Points &contour, const std::vector<double> &params,
                  ContourIntersectionPoint *cp_start, ContourIntersectionPoint *cp_end, bool clockwise,
                  double max_length, double half_width);

} // namespace Kerfa

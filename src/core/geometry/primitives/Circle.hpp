#pragma once
// Fitting circles to planar points: an algebraic fit (Taubin's method solved
// by Newton's iteration) and a robust fit by sampling three points at a time.
// All functions are pure and deterministic; they work in double precision,
// usually on millimetres.

#include "core/geometry/primitives/Point.hpp"

#include <vector>

namespace Kerfa::Geometry {

struct FittedCircle
{
    Vec2f64 center = Vec2f64::Zero();
    double  radius = -1.; // -1: no circle was fitted (fewer than three points)
};

// Centre of the best circle through the points; both coordinates NaN when the
// iteration diverges (logged as an error).
Vec2f64 circle_center_taubin_newton(const std::vector<Vec2f64>::const_iterator &begin,
                                    const std::vector<Vec2f64>::const_iterator &end, size_t max_iter = 20);
// The same over scaled points; the centre is truncated toward zero. A
// diverging fit gives the centroid of the points.
Point circle_center_taubin_newton(const std::vector<Point>::const_iterator &begin,
                                  const std::vector<Point>::const_iterator &end, size_t max_iter = 20);

// Centre by Taubin's fit and the mean distance to the points as the radius.
FittedCircle circle_taubin_newton(const std::vector<Vec2f64> &points, size_t max_iter = 20);

// Best of `iterations` circles through three sampled points, judged by the
// largest deviation of any point from the circle; that deviation goes to
// *min_error when given (left untouched for fewer than three points).
FittedCircle circle_ransac(const std::vector<Vec2f64> &points, size_t iterations = 20, double *min_error = nullptr);

// Centre and squared radius, in the units of the points it was built from.
struct CircleSq
{
    Vec2f64 center = Vec2f64::Zero();
    double  radius2 = -1.; // -1: no circle (no points)
};

// Smallest enclosing circle by Welzl's incremental method, in the given
// point order (deterministic); every circle is grown by epsilon, and a point
// counts as contained only strictly inside.
CircleSq smallest_enclosing_circle2_welzl(const Points &points, double epsilon);

} // namespace Kerfa::Geometry

#pragma once
// Integer vector arithmetic of the variable-width wall stages, in the exact
// forms (truncating square roots, double-precision line distance) that the
// simplification rules of those stages are written against.

#include "core/geometry/primitives/Point.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Kerfa::Arachne::LineMath {

inline int64_t cross(const Point &a, const Point &b) { return a.x() * b.y() - a.y() * b.x(); }
inline int64_t dot(const Point &a, const Point &b) { return a.x() * b.x() + a.y() * b.y(); }
inline int64_t length2(const Point &v) { return v.x() * v.x() + v.y() * v.y(); }
inline int64_t int_length(const Point &v) { return int64_t(std::sqrt(double(length2(v)))); }

// Distance to the infinite line through a and b (to a when a == b).
inline double distance_to_line(const Point &p, const Point &a, const Point &b)
{
    const Vec2f64 d = (b - a).cast<double>();
    const Vec2f64 v = (p - a).cast<double>();
    const double dd = d.squaredNorm();
    if (dd == 0.)
        return v.norm();
    const Vec2f64 along = d * (v.dot(d) / dd);
    return (v - along).norm();
}

// Saturates instead of overflowing.
inline int64_t to_int64(double v)
{
    constexpr double limit = double(std::numeric_limits<int64_t>::max());
    return v >= limit ? std::numeric_limits<int64_t>::max() : int64_t(v);
}

} // namespace Kerfa::Arachne::LineMath

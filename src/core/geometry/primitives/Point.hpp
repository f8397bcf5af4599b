#pragma once
// Scaled plane points, the fixed-size vector and transform aliases and the
// process-wide scaling factor every planar shape is stored in.
//
// Coordinates of `Point` are signed 64-bit integers in scaled units: one unit
// is SCALING_FACTOR millimetres (1e-6 by default, one nanometre).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace Kerfa {

// Signed scaled coordinate.
using coord_t = int64_t;

// Coordinate axes, used as indices into 3-vectors.
enum Axis
{
    X = 0,
    Y = 1,
    Z = 2,
};

// All vector and transform types use unaligned storage (options value 2), so
// they pack densely in standard containers.
using Vec2i64 = Eigen::Matrix<long long, 2, 1, Eigen::DontAlign>;
using Vec3i64 = Eigen::Matrix<long long, 3, 1, Eigen::DontAlign>;
using Vec2f64 = Eigen::Matrix<double, 2, 1, Eigen::DontAlign>;
using Vec3f64 = Eigen::Matrix<double, 3, 1, Eigen::DontAlign>;
using Vec2f32 = Eigen::Matrix<float, 2, 1, Eigen::DontAlign>;
using Vec3f32 = Eigen::Matrix<float, 3, 1, Eigen::DontAlign>;
using Vec3i32 = Eigen::Matrix<int, 3, 1, Eigen::DontAlign>;
using Vec2i32 = Eigen::Matrix<int, 2, 1, Eigen::DontAlign>;
using Vec4f64 = Eigen::Matrix<double, 4, 1, Eigen::DontAlign>;
using Vec4f32 = Eigen::Matrix<float, 4, 1, Eigen::DontAlign>;
using Mat3f64 = Eigen::Matrix<double, 3, 3, Eigen::DontAlign>;
using Mat3f32 = Eigen::Matrix<float, 3, 3, Eigen::DontAlign>;
using Mat4f64 = Eigen::Matrix<double, 4, 4, Eigen::DontAlign>;
using Affine3f64 = Eigen::Transform<double, 3, Eigen::Affine, Eigen::DontAlign>;
using Affine3f32 = Eigen::Transform<float, 3, Eigen::Affine, Eigen::DontAlign>;

// Short names used across the code base for the same types.
using Vec2crd = Vec2i64;
using Vec3crd = Vec3i64;
using Vec2d = Vec2f64;
using Vec3d = Vec3f64;
using Vec2f = Vec2f32;
using Vec3f = Vec3f32;
using Vec3i = Vec3i32;
using Vec2i = Vec2i32;
using Vec4d = Vec4f64;
using Vec4f = Vec4f32;
using Matrix3d = Mat3f64;
using Matrix3f = Mat3f32;
using Matrix4d = Mat4f64;
using Transform3d = Affine3f64;
using Transform3f = Affine3f32;

using Pointf3s = std::vector<Vec3f64>;
using Points3 = std::vector<Vec3i64>;

// Millimetres per scaled unit, process-wide. Read-only here: it changes only
// through set_scaling_factor(), which refuses while any ScalingFactorLock is
// alive, so code running inside a processing scope sees one value from start
// to end on every thread. Derived thresholds are computed from it where used,
// never cached.
extern const double &SCALING_FACTOR;

// Held by the print pipeline for as long as it processes. While any lock is
// alive (on any thread; locks nest) the scaling factor cannot change. Taking a
// lock also makes the last value set visible to the taking thread.
class ScalingFactorLock
{
public:
    ScalingFactorLock();
    ~ScalingFactorLock();
    ScalingFactorLock(const ScalingFactorLock &) = delete;
    ScalingFactorLock &operator=(const ScalingFactorLock &) = delete;
};

// True while any ScalingFactorLock is alive.
bool scaling_factor_locked();
// The one writer of SCALING_FACTOR. Throws RuntimeError when the value would
// change while a lock is alive (writing the current value again is allowed),
// and InvalidArgument for a factor that is not a finite positive number.
void set_scaling_factor(double factor);

inline constexpr double GEOMETRY_EPSILON = 1e-4;
// GEOMETRY_EPSILON in scaled units (100 units at the default factor). Reads
// SCALING_FACTOR each time it is used, so it follows a changed factor.
struct ScaledGeometryEpsilon
{
    operator double() const { return GEOMETRY_EPSILON / SCALING_FACTOR; }
    double value() const { return GEOMETRY_EPSILON / SCALING_FACTOR; }
};
inline constexpr ScaledGeometryEpsilon SCALED_GEOMETRY_EPSILON{};

// Bed sides above this length (mm) need the coarser scaling factor so that
// coordinates stay within the clipping library's range.
inline constexpr double BED_SIZE_COARSE_SCALING_LIMIT = 2147.;
// Sets SCALING_FACTOR from the larger side of the bed's bounding box (mm):
// 1e-5 above 2147 mm, else 1e-6. Throws as set_scaling_factor() does.
void set_scaling_factor_for_bed(double larger_bed_side_mm);

inline double mm_to_scaled(double v) { return v / SCALING_FACTOR; }
inline double scaled_to_mm(double v) { return v * SCALING_FACTOR; }
// Millimetres to scaled units, as a double (callers choose the rounding).
inline double scale_(double v) { return v / SCALING_FACTOR; }
inline double unscale(double v) { return v * SCALING_FACTOR; }
inline Vec2f64 unscale(const Vec2i64 &v) { return v.cast<double>() * SCALING_FACTOR; }
inline Vec3f64 unscale(const Vec3i64 &v) { return v.cast<double>() * SCALING_FACTOR; }
inline Vec2f64 unscale(coord_t x, coord_t y) { return Vec2f64(double(x) * SCALING_FACTOR, double(y) * SCALING_FACTOR); }

// Double to scaled integer, the three rules in use.
inline coord_t trunc_to_coord(double v) { return coord_t(v); }
// Nearest, halves away from zero.
inline coord_t round_to_coord(double v) { return coord_t(std::llround(v)); }
// floor(v + 0.5), except that 0.49999999999999994 gives 0.
inline coord_t round_half_up(double v)
{
    return v == 0.49999999999999994 ? coord_t(0) : coord_t(std::floor(v + 0.5));
}

class Line;
class MultiPoint;
class Point;
using Points = std::vector<Point>;
using PointPtrs = std::vector<Point *>;
using PointConstPtrs = std::vector<const Point *>;

// A plane point in scaled units. Ordered lexicographically (x, then y).
class Point : public Vec2i64
{
public:
    using coord_type = coord_t;

    Point() : Vec2i64(0, 0) {}
    // Integral coordinates are taken as they are; floating ones are rounded
    // to nearest with halves away from zero.
    template<typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
    Point(T x, T y) : Vec2i64(conv(x), conv(y)) {}
    template<typename TX, typename TY,
             std::enable_if_t<std::is_arithmetic_v<TX> && std::is_arithmetic_v<TY> && !std::is_same_v<TX, TY>, int> = 0>
    Point(TX x, TY y) : Vec2i64(conv(x), conv(y)) {}
    Point(const Point &) = default;
    Point(Point &&) = default;
    // From any integer Eigen expression of two rows (e.g. a - b).
    template<typename Derived>
    Point(const Eigen::MatrixBase<Derived> &other) : Vec2i64(other.template cast<long long>()) {}
    Point &operator=(const Point &) = default;
    Point &operator=(Point &&) = default;
    template<typename Derived>
    Point &operator=(const Eigen::MatrixBase<Derived> &other)
    {
        this->Vec2i64::operator=(other.template cast<long long>());
        return *this;
    }

    // Millimetres to scaled units, truncated toward zero.
    static Point new_scale(double x_mm, double y_mm) { return Point(coord_t(scale_(x_mm)), coord_t(scale_(y_mm))); }
    static Point new_scale(const Vec2f64 &v_mm) { return new_scale(v_mm.x(), v_mm.y()); }

    bool operator<(const Point &rhs) const { return x() < rhs.x() || (x() == rhs.x() && y() < rhs.y()); }
    bool operator==(const Point &rhs) const { return x() == rhs.x() && y() == rhs.y(); }
    bool operator!=(const Point &rhs) const { return !(*this == rhs); }

    Point &operator+=(const Point &rhs) { x() += rhs.x(); y() += rhs.y(); return *this; }
    Point &operator-=(const Point &rhs) { x() -= rhs.x(); y() -= rhs.y(); return *this; }
    Point &operator*=(double f) { x() = coord_t(double(x()) * f); y() = coord_t(double(y()) * f); return *this; }

    // Rotates in place about the origin or about center (radians, CCW);
    // coordinates are rounded with round_half_up.
    void rotate(double angle) { this->rotate(angle, Point(0, 0)); }
    void rotate(double angle, const Point &center);
    Point rotated(double angle) const { Point p(*this); p.rotate(angle); return p; }
    Point rotated(double angle, const Point &center) const { Point p(*this); p.rotate(angle, center); return p; }
    void translate(coord_t dx, coord_t dy) { x() += dx; y() += dy; }
    void translate(const Point &v) { *this += v; }

    // Positive when this point lies left of the directed line p1->p2.
    double ccw(const Point &p1, const Point &p2) const;
    double ccw(const Line &line) const;
    // Counter-clockwise angle in (0, 2pi] from direction p1 - p to p2 - p.
    double ccw_angle(const Point &p1, const Point &p2) const;

    // Nearest point of the segment.
    Point projection_onto(const Line &line) const;
    // Nearest point of the sequence's segments; the sequence must not be empty.
    Point projection_onto(const MultiPoint &poly) const;

    // Index of the nearest point, -1 for an empty list; among equally near
    // points the last wins unless a coincident one stops the search first.
    int nearest_point_index(const Points &points) const;
    int nearest_point_index(const PointConstPtrs &points) const;
    int nearest_point_index(const PointPtrs &points) const;
    // False for an empty list (point left untouched).
    bool nearest_point(const Points &points, Point *point) const;

    double distance_to(const Point &p) const { return (p - *this).cast<double>().norm(); }
    double distance_to_squared(const Point &p) const { return (p - *this).cast<double>().squaredNorm(); }

private:
    template<typename T> static long long conv(T v)
    {
        if constexpr (std::is_floating_point_v<T>)
            return std::llround(double(v));
        else
            return (long long)v;
    }
};

// Hash for Point keys: 89*31^2 + 31*x + y in wrapping unsigned 64-bit.
struct PointHash
{
    size_t operator()(const Vec2i64 &pt) const noexcept
    {
        uint64_t h = 89;
        h = h * 31 + uint64_t(pt.x());
        h = h * 31 + uint64_t(pt.y());
        return size_t(h);
    }
};

inline Point operator+(const Point &a, const Point &b) { return Point(a.x() + b.x(), a.y() + b.y()); }
inline Point operator-(const Point &a, const Point &b) { return Point(a.x() - b.x(), a.y() - b.y()); }
inline Point operator-(const Point &a) { return Point(-a.x(), -a.y()); }
// Scales a point by a double, truncating toward zero.
inline Point operator*(double f, const Point &p) { return Point(coord_t(f * double(p.x())), coord_t(f * double(p.y()))); }

// Vector helpers on the plane.
template<typename T> inline T cross2(const Eigen::Matrix<T, 2, 1, Eigen::DontAlign> &v1, const Eigen::Matrix<T, 2, 1, Eigen::DontAlign> &v2)
{
    return v1.x() * v2.y() - v1.y() * v2.x();
}
template<typename Derived, typename Derived2>
inline typename Derived::Scalar cross2(const Eigen::MatrixBase<Derived> &v1, const Eigen::MatrixBase<Derived2> &v2)
{
    return v1.x() * v2.y() - v1.y() * v2.x();
}
template<typename Derived>
inline Eigen::Matrix<typename Derived::Scalar, 2, 1, Eigen::DontAlign> perp(const Eigen::MatrixBase<Derived> &v)
{
    return Eigen::Matrix<typename Derived::Scalar, 2, 1, Eigen::DontAlign>(-v.y(), v.x());
}
inline Point to_point(const Vec2f64 &v) { return Point(v.x(), v.y()); }

bool has_duplicate_points(Points &&pts);
inline bool has_duplicate_points(const Points &pts) { return has_duplicate_points(Points(pts)); }
// Every value occurring at least twice, once each, in ascending order.
Points collect_duplicates(Points pts);

// Moves the elements of src onto the end of dst (taking over its storage
// when dst is empty).
template<typename T> void append(std::vector<T> &dst, std::vector<T> &&src)
{
    if (dst.empty()) {
        dst = std::move(src);
    } else {
        // insert grows geometrically; an exact reserve per call would make
        // repeated appends quadratic.
        dst.insert(dst.end(), std::make_move_iterator(src.begin()), std::make_move_iterator(src.end()));
    }
    src.clear();
}
template<typename T> void append(std::vector<T> &dst, const std::vector<T> &src) { dst.insert(dst.end(), src.begin(), src.end()); }

std::vector<Vec3f32> transform(const std::vector<Vec3f32> &points, const Affine3f32 &t);
std::vector<Vec3f64> transform(const std::vector<Vec3f64> &points, const Affine3f64 &t);

std::ostream &operator<<(std::ostream &stm, const Vec2f64 &v);
std::ostream &operator<<(std::ostream &stm, const Point &p);
// "[x, y]" with a point as decimal separator whatever the locale.
std::string to_string(const Vec2f64 &pt);

// Exact orientation predicates on 64-bit coordinates.
namespace int128 {
// +1 when p3 lies left of p1->p2, -1 right, 0 collinear.
int orient(const Vec2i64 &p1, const Vec2i64 &p2, const Vec2i64 &p3);
// Exact sign of u.x*w.y - u.y*w.x.
int cross(const Vec2i64 &u, const Vec2i64 &w);
} // namespace int128

} // namespace Kerfa

template<> struct std::hash<Kerfa::Point>
{
    size_t operator()(const Kerfa::Point &p) const noexcept { return Kerfa::PointHash{}(p); }
};

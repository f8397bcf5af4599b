#include "core/geometry/primitives/Point.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/Exception.hpp"

#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/MultiPoint.hpp"
#include "core/utils/LocalesUtils.hpp"

namespace Kerfa {

namespace {
// Written only under g_scaling_mutex with no lock alive; a thread that takes a
// lock goes through the same mutex, so its reads see the last write.
double g_scaling_factor = 1e-6;
std::mutex g_scaling_mutex;
std::atomic<int> g_scaling_locks{0};

std::string factor_text(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%g", v);
    return buf;
}
} // namespace

constinit const double &SCALING_FACTOR = g_scaling_factor;

ScalingFactorLock::ScalingFactorLock()
{
    std::lock_guard<std::mutex> guard(g_scaling_mutex);
    g_scaling_locks.fetch_add(1, std::memory_order_relaxed);
}

ScalingFactorLock::~ScalingFactorLock()
{
    std::lock_guard<std::mutex> guard(g_scaling_mutex);
    g_scaling_locks.fetch_sub(1, std::memory_order_relaxed);
}

bool scaling_factor_locked() { return g_scaling_locks.load(std::memory_order_relaxed) > 0; }

void set_scaling_factor(double factor)
{
    if (!std::isfinite(factor) || factor <= 0.)
        throw InvalidArgument("The scaling factor must be a finite positive number of millimetres per unit, got " +
                              factor_text(factor));
    std::lock_guard<std::mutex> guard(g_scaling_mutex);
    if (factor == g_scaling_factor)
        return;
    if (g_scaling_locks.load(std::memory_order_relaxed) > 0)
        throw RuntimeError("The scaling factor cannot change from " + factor_text(g_scaling_factor) + " to " +
                           factor_text(factor) + " while a print is processing; stop the processing first");
    g_scaling_factor = factor;
}

void set_scaling_factor_for_bed(double larger_bed_side_mm)
{
    set_scaling_factor(larger_bed_side_mm > BED_SIZE_COARSE_SCALING_LIMIT ? 1e-5 : 1e-6);
}

void Point::rotate(double angle, const Point &center)
{
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    const double dx = double(x()) - double(center.x());
    const double dy = double(y()) - double(center.y());
    // x is stored before center.y() is read: an aliasing center keeps its old y.
    x() = round_half_up(double(center.x()) + c * dx - s * dy);
    y() = round_half_up(double(center.y()) + c * dy + s * dx);
}

double Point::ccw(const Point &p1, const Point &p2) const
{
    return double(p2.x() - p1.x()) * double(y() - p1.y()) - double(p2.y() - p1.y()) * double(x() - p1.x());
}

double Point::ccw(const Line &line) const { return ccw(line.a, line.b); }

double Point::ccw_angle(const Point &p1, const Point &p2) const
{
    double angle = std::atan2(double(p1.x() - x()), double(p1.y() - y())) - std::atan2(double(p2.x() - x()), double(p2.y() - y()));
    // Identical directions give 2pi, not 0.
    return angle <= 0 ? angle + 2. * M_PI : angle;
}

Point Point::projection_onto(const Line &line) const
{
    if (line.a == line.b)
        return line.a;
    // t is measured from b: 1 at a, 0 at b.
    const double lx = double(line.b.x() - line.a.x());
    const double ly = double(line.b.y() - line.a.y());
    const double t = (double(line.b.x() - x()) * lx + double(line.b.y() - y()) * ly) / (lx * lx + ly * ly);
    if (0. <= t && t <= 1.)
        return Point(coord_t(t * double(line.a.x()) + (1. - t) * double(line.b.x())),
                     coord_t(t * double(line.a.y()) + (1. - t) * double(line.b.y())));
    return distance_to_squared(line.a) < distance_to_squared(line.b) ? line.a : line.b;
}

Point Point::projection_onto(const MultiPoint &poly) const
{
    Point running_projection = poly.first_point();
    double running_min = distance_to(running_projection);
    for (const Line &line : poly.lines()) {
        Point point_temp = projection_onto(line);
        double d = distance_to(point_temp);
        if (d < running_min) {
            running_projection = point_temp;
            running_min = d;
        }
    }
    return running_projection;
}

namespace {
template<typename PtrList> int nearest_index(const Point &p, const PtrList &points)
{
    int idx = -1;
    double best = -1.;
    int i = 0;
    for (auto it = points.begin(); it != points.end(); ++it, ++i) {
        const Point &q = **it;
        // Skip on the x difference alone before touching y.
        double d = std::pow(double(p.x() - q.x()), 2.);
        if (best != -1. && d > best)
            continue;
        d += std::pow(double(p.y() - q.y()), 2.);
        if (best != -1. && d > best)
            continue;
        if (d < GEOMETRY_EPSILON)
            return i;
        idx = i;
        best = d;
    }
    return idx;
}
} // namespace

int Point::nearest_point_index(const Points &points) const
{
    PointConstPtrs p;
    p.reserve(points.size());
    for (const Point &pt : points)
        p.push_back(&pt);
    return nearest_index(*this, p);
}

int Point::nearest_point_index(const PointConstPtrs &points) const { return nearest_index(*this, points); }
int Point::nearest_point_index(const PointPtrs &points) const { return nearest_index(*this, points); }

bool Point::nearest_point(const Points &points, Point *point) const
{
    int idx = nearest_point_index(points);
    if (idx == -1)
        return false;
    *point = points[size_t(idx)];
    return true;
}

bool has_duplicate_points(Points &&pts)
{
    std::sort(pts.begin(), pts.end());
    for (size_t i = 1; i < pts.size(); ++i)
        if (pts[i] == pts[i - 1])
            return true;
    return false;
}

Points collect_duplicates(Points pts)
{
    Points duplicits;
    if (pts.size() < 2)
        return duplicits;
    std::sort(pts.begin(), pts.end());
    const Point *last = &pts.front();
    for (size_t i = 1; i < pts.size(); ++i) {
        if (pts[i] == *last) {
            if (duplicits.empty() || !(duplicits.back() == *last))
                duplicits.push_back(*last);
        } else {
            last = &pts[i];
        }
    }
    return duplicits;
}

namespace {
template<typename T, typename Tr>
std::vector<Eigen::Matrix<T, 3, 1, Eigen::DontAlign>> transform_points(const std::vector<Eigen::Matrix<T, 3, 1, Eigen::DontAlign>> &points, const Tr &t)
{
    using Vec = Eigen::Matrix<T, 3, 1, Eigen::DontAlign>;
    std::vector<Vec> out;
    if (points.empty())
        return out;
    Eigen::Matrix<T, 3, Eigen::Dynamic> m(3, points.size());
    for (size_t i = 0; i < points.size(); ++i)
        m.col(Eigen::Index(i)) = points[i];
    Eigen::Matrix<T, 3, Eigen::Dynamic> r = (t.linear() * m).colwise() + t.translation();
    out.reserve(points.size());
    for (Eigen::Index i = 0; i < r.cols(); ++i)
        out.emplace_back(r.col(i));
    return out;
}
} // namespace

std::vector<Vec3f32> transform(const std::vector<Vec3f32> &points, const Affine3f32 &t) { return transform_points(points, t); }
std::vector<Vec3f64> transform(const std::vector<Vec3f64> &points, const Affine3f64 &t) { return transform_points(points, t); }

std::ostream &operator<<(std::ostream &stm, const Vec2f64 &v) { return stm << v.x() << "," << v.y(); }
std::ostream &operator<<(std::ostream &stm, const Point &p) { return stm << p.x() << "," << p.y(); }

std::string to_string(const Vec2f64 &pt)
{
    return "[" + float_to_string_decimal_point(pt.x()) + ", " + float_to_string_decimal_point(pt.y()) + "]";
}

namespace int128 {
namespace {
int sign_det(int64_t a11, int64_t a12, int64_t a21, int64_t a22)
{
    // Filter on the high 32 bits; exact whenever |det| exceeds the error bound.
    auto hi = [](int64_t e) { return (e - (int64_t(1) << 31)) >> 32; };
    const int64_t h11 = hi(a11), h12 = hi(a12), h21 = hi(a21), h22 = hi(a22);
    const int64_t det = h11 * h22 - h12 * h21;
    const int64_t err = 2 * (std::abs(h11) + std::abs(h12) + std::abs(h21) + std::abs(h22)) + 1;
    if (std::abs(det) > err)
        return det > 0 ? 1 : -1;
    const __int128 d = __int128(a11) * __int128(a22) - __int128(a12) * __int128(a21);
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}
} // namespace

int orient(const Vec2i64 &p1, const Vec2i64 &p2, const Vec2i64 &p3)
{
    return sign_det(p2.x() - p1.x(), p2.y() - p1.y(), p3.x() - p1.x(), p3.y() - p1.y());
}

int cross(const Vec2i64 &u, const Vec2i64 &w) { return sign_det(u.x(), u.y(), w.x(), w.y()); }
} // namespace int128

} // namespace Kerfa

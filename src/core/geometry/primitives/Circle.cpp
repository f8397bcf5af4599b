#include "core/geometry/primitives/Circle.hpp"

#include <boost/log/trivial.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace Kerfa::Geometry {

Vec2f64 circle_center_taubin_newton(const std::vector<Vec2f64>::const_iterator &begin,
                                    const std::vector<Vec2f64>::const_iterator &end, size_t max_iter)
{
    const double n = double(end - begin);
    Vec2f64 centroid = Vec2f64::Zero();
    for (auto it = begin; it != end; ++it)
        centroid += *it;
    centroid /= n;

    double Mxx = 0., Myy = 0., Mxy = 0., Mxz = 0., Myz = 0., Mzz = 0.;
    for (auto it = begin; it != end; ++it) {
        const double X = it->x() - centroid.x();
        const double Y = it->y() - centroid.y();
        const double Z = X * X + Y * Y;
        Mxx += X * X;
        Myy += Y * Y;
        Mxy += X * Y;
        Mxz += X * Z;
        Myz += Y * Z;
        Mzz += Z * Z;
    }
    Mxx /= n; Myy /= n; Mxy /= n; Mxz /= n; Myz /= n; Mzz /= n;

    const double Mz = Mxx + Myy;
    const double Cov_xy = Mxx * Myy - Mxy * Mxy;
    const double Var_z = Mzz - Mz * Mz;
    const double A3 = 4. * Mz;
    const double A2 = -3. * Mz * Mz - Mzz;
    const double A1 = Var_z * Mz + 4. * Cov_xy * Mz - Mxz * Mxz - Myz * Myz;
    const double A0 = Mxz * Mxz * Myy + Myz * Myz * Mxx - 2. * Mxz * Myz * Mxy - Var_z * Cov_xy;
    const double A22 = A2 + A2;
    const double A33 = A3 + A3 + A3;

    double x = 0.;
    double y_old = 1e20;
    for (size_t iter = 0; iter < max_iter; ++iter) {
        const double y = A0 + x * (A1 + x * (A2 + x * A3));
        if (std::abs(y) > std::abs(y_old)) {
            BOOST_LOG_TRIVIAL(error) << "Geometry: Fit is going in the wrong direction.\n";
            return Vec2f64(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
        }
        const double Dy = A1 + x * (A22 + x * A33);
        const double x_new = x - y / Dy;
        const bool converged = std::abs((x_new - x) / x_new) < 1e-12;
        x = x_new < 0. ? 0. : x_new;
        y_old = y;
        if (converged)
            break;
    }

    const double DET = x * x - x * Mz + Cov_xy;
    return Vec2f64(centroid.x() + (Mxz * (Myy - x) - Myz * Mxy) / (2. * DET),
                   centroid.y() + (Myz * (Mxx - x) - Mxz * Mxy) / (2. * DET));
}

Point circle_center_taubin_newton(const std::vector<Point>::const_iterator &begin,
                                  const std::vector<Point>::const_iterator &end, size_t max_iter)
{
    std::vector<Vec2f64> pts;
    pts.reserve(size_t(end - begin));
    for (auto it = begin; it != end; ++it)
        pts.emplace_back(double(it->x()) * SCALING_FACTOR, double(it->y()) * SCALING_FACTOR);
    Vec2f64 c = circle_center_taubin_newton(pts.cbegin(), pts.cend(), max_iter);
    if (!std::isfinite(c.x()) || !std::isfinite(c.y())) {
        // A NaN has no integer value; the centroid is the nearest sensible answer.
        c = Vec2f64::Zero();
        for (const Vec2f64 &p : pts)
            c += p;
        if (!pts.empty())
            c /= double(pts.size());
    }
    return Point(coord_t(c.x() / SCALING_FACTOR), coord_t(c.y() / SCALING_FACTOR));
}

FittedCircle circle_taubin_newton(const std::vector<Vec2f64> &points, size_t max_iter)
{
    FittedCircle out;
    if (points.size() < 3)
        return out;
    out.center = circle_center_taubin_newton(points.cbegin(), points.cend(), max_iter);
    double sum = 0.;
    for (const Vec2f64 &p : points)
        sum += (p - out.center).norm();
    out.radius = sum / double(points.size());
    return out;
}

namespace {

// Uniform integer in [0, j - 1]: the low bits of the generator's output, drawn
// again until below j. Fixed here so results never depend on the standard
// library's distribution.
uint64_t uniform_below(std::mt19937 &gen, uint64_t j)
{
    if (j <= 1)
        return 0;
    unsigned bits = 0;
    while ((uint64_t(1) << bits) < j)
        ++bits;
    const uint64_t mask = bits >= 32 ? 0xFFFFFFFFull : ((uint64_t(1) << bits) - 1);
    for (;;) {
        const uint64_t v = uint64_t(gen()) & mask;
        if (v < j)
            return v;
    }
}

} // namespace

FittedCircle circle_ransac(const std::vector<Vec2f64> &points, size_t iterations, double *min_error)
{
    FittedCircle result;
    if (points.size() < 3)
        return result;

    std::mt19937 gen; // default seed 5489: every call gives the same answer
    double best = std::numeric_limits<double>::max();
    Vec2f64 samples[3];
    for (size_t iter = 0; iter < iterations; ++iter) {
        // Selection sampling keeps the input order of the three samples.
        size_t k = 3, taken = 0;
        for (size_t i = 0; i < points.size() && k > 0; ++i) {
            const uint64_t j = points.size() - i;
            if (uniform_below(gen, j) < k) {
                samples[taken++] = points[i];
                --k;
            }
        }
        const Vec2f64 &p0 = samples[0], &p1 = samples[1], &p2 = samples[2];
        const Vec2f64 a = p1 - p0, b = p2 - p0;
        const double c = a.x() * b.y() - a.y() * b.x();
        Vec2f64 center;
        if (std::abs(c) < 1e-4) {
            // Nearly collinear: the midpoint of the two samples farthest apart.
            const double d01 = a.squaredNorm(), d02 = b.squaredNorm(), d12 = (p2 - p1).squaredNorm();
            if (d01 > d02 && d01 > d12)
                center = 0.5 * (p0 + p1);
            else if (d02 > d01 && d02 > d12)
                center = 0.5 * (p0 + p2);
            else
                center = 0.5 * (p1 + p2);
        } else {
            const double D = 2. * c;
            const double a2 = a.squaredNorm(), b2 = b.squaredNorm();
            center = p0 + Vec2f64((b.y() * a2 - a.y() * b2) / D, (a.x() * b2 - b.x() * a2) / D);
        }
        double sum = 0.;
        for (const Vec2f64 &p : points)
            sum += (p - center).norm();
        const double radius = sum / double(points.size());
        double error = 0.;
        for (const Vec2f64 &p : points)
            error = std::max(error, std::abs((p - center).norm() - radius));
        if (error < best) {
            result.center = center;
            result.radius = radius;
            best = error;
        }
    }
    if (min_error)
        *min_error = best;
    return result;
}

CircleSq smallest_enclosing_circle2_welzl(const Points &points, double epsilon)
{
    if (points.empty())
        return {};
    std::vector<Vec2f64> pts;
    pts.reserve(points.size());
    for (const Point &p : points)
        pts.emplace_back(double(p.x()), double(p.y()));
    if (pts.size() == 1)
        return {pts.front(), epsilon * epsilon};

    auto sqr = [](double v) { return v * v; };
    auto diameter = [&](const Vec2f64 &a, const Vec2f64 &b) {
        const Vec2f64 c = 0.5 * (a + b);
        return CircleSq{c, sqr((a - c).norm() + epsilon)};
    };
    auto contains = [](const CircleSq &c, const Vec2f64 &x) { return (x - c.center).squaredNorm() < c.radius2; };
    auto through = [&](const Vec2f64 &pi, const Vec2f64 &pj, const Vec2f64 &pk) {
        const Vec2f64 a = pj - pi, b = pk - pi;
        const double cross = a.x() * b.y() - a.y() * b.x();
        if (std::abs(cross) >= epsilon) {
            const Vec2f64 w = a * b.squaredNorm() - b * a.squaredNorm();
            const Vec2f64 c = pi + Vec2f64(-w.y(), w.x()) / (2. * cross);
            return CircleSq{c, sqr((pi - c).norm() + epsilon)};
        }
        // Collinear: the circle on the farthest pair.
        const double ab = a.squaredNorm(), bb = b.squaredNorm(), jk = (pk - pj).squaredNorm();
        if (ab > bb && ab > jk)
            return diameter(pi, pj);
        if (bb > ab && bb > jk)
            return diameter(pi, pk);
        return diameter(pj, pk);
    };

    CircleSq circle = diameter(pts[0], pts[1]);
    for (size_t i = 2; i < pts.size(); ++i) {
        if (contains(circle, pts[i]))
            continue;
        circle = diameter(pts[0], pts[i]);
        for (size_t j = 1; j < i; ++j) {
            if (contains(circle, pts[j]))
                continue;
            circle = diameter(pts[i], pts[j]);
            for (size_t k = 0; k < j; ++k)
                if (!contains(circle, pts[k]))
                    circle = through(pts[i], pts[j], pts[k]);
        }
    }
    return circle;
}

} // namespace Kerfa::Geometry

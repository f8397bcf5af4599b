#include "core/geometry/primitives/Circle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace Kerfa;
using namespace Kerfa::Geometry;

namespace {

std::vector<Vec2f64> circle_points()
{
    // Centre (3, 4), radius 5.
    return {{8., 4.}, {-2., 4.}, {3., 9.}, {3., -1.}, {6., 8.}, {0., 8.}, {6., 0.}, {0., 0.}};
}

} // namespace

TEST(CircleFit, ExactCircle)
{
    const auto pts = circle_points();
    const FittedCircle t = circle_taubin_newton(pts, 20);
    EXPECT_NEAR(t.center.x(), 3., 1e-9);
    EXPECT_NEAR(t.center.y(), 4., 1e-9);
    EXPECT_NEAR(t.radius, 5., 1e-9);

    double err = -1.;
    const FittedCircle r = circle_ransac(pts, 20, &err);
    EXPECT_NEAR(r.center.x(), 3., 1e-9);
    EXPECT_NEAR(r.center.y(), 4., 1e-9);
    EXPECT_NEAR(r.radius, 5., 1e-9);
    EXPECT_NEAR(err, 0., 1e-9);

    // No Newton step at all still gives a finite centre.
    const Vec2f64 c0 = circle_center_taubin_newton(pts.cbegin(), pts.cend(), 0);
    EXPECT_TRUE(std::isfinite(c0.x()) && std::isfinite(c0.y()));
}

TEST(CircleFit, ScaledPointsGiveTruncatedScaledCentre)
{
    // Centre (3.0000007, -4.0000007) mm: truncation drops the fraction of a unit.
    std::vector<Point> pts;
    for (int i = 0; i < 12; ++i) {
        const double a = 2. * M_PI * i / 12.;
        pts.emplace_back(coord_t(std::llround((3.0000007 + 5. * std::cos(a)) / SCALING_FACTOR)),
                         coord_t(std::llround((-4.0000007 + 5. * std::sin(a)) / SCALING_FACTOR)));
    }
    const Point c = circle_center_taubin_newton(pts.cbegin(), pts.cend(), 20);
    EXPECT_NEAR(double(c.x()), 3000000.7, 1.);
    EXPECT_NEAR(double(c.y()), -4000000.7, 1.);
    EXPECT_EQ(c.x(), coord_t(c.x())); // integral by construction
}

TEST(CircleFit, TooFewPoints)
{
    const std::vector<Vec2f64> two{{0., 0.}, {1., 1.}};
    EXPECT_EQ(circle_taubin_newton(two).radius, -1.);
    double err = 42.;
    const FittedCircle r = circle_ransac(two, 20, &err);
    EXPECT_EQ(r.radius, -1.);
    EXPECT_EQ(r.center, Vec2f64::Zero());
    EXPECT_EQ(err, 42.);

    // No iterations: nothing fitted, the error is the largest double.
    const FittedCircle none = circle_ransac(circle_points(), 0, &err);
    EXPECT_EQ(none.radius, -1.);
    EXPECT_EQ(err, std::numeric_limits<double>::max());
}

TEST(CircleFit, RansacCollinearAndDeterministic)
{
    const std::vector<Vec2f64> line{{0., 0.}, {1., 0.}, {3., 0.}};
    double err = 0.;
    const FittedCircle r = circle_ransac(line, 5, &err);
    EXPECT_NEAR(r.center.x(), 1.5, 1e-12);
    EXPECT_NEAR(r.center.y(), 0., 1e-12);
    EXPECT_NEAR(r.radius, 3.5 / 3., 1e-12);
    EXPECT_NEAR(err, 3.5 / 3. - 0.5, 1e-12);

    // A noisy circle with an outlier: the same answer on every call.
    std::vector<Vec2f64> noisy;
    for (int i = 0; i < 40; ++i) {
        const double a = 2. * M_PI * i / 40.;
        noisy.emplace_back(10. + 7. * std::cos(a) + 1e-3 * ((i * 7) % 5), -2. + 7. * std::sin(a));
    }
    noisy.emplace_back(100., 100.);
    double e1 = 0., e2 = 0.;
    const FittedCircle a = circle_ransac(noisy, 50, &e1);
    const FittedCircle b = circle_ransac(noisy, 50, &e2);
    EXPECT_EQ(a.center, b.center);
    EXPECT_EQ(a.radius, b.radius);
    EXPECT_EQ(e1, e2);
}

TEST(SmallestEnclosingCircle, EnclosesEveryPointAndIsNoLargerThanBruteForce)
{
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> coord(-1000, 1000);
    const double eps = 1.;
    for (int round = 0; round < 40; ++round) {
        Points pts;
        const int n = 2 + round % 9;
        for (int i = 0; i < n; ++i)
            pts.emplace_back(coord(rng), coord(rng));
        const CircleSq c = smallest_enclosing_circle2_welzl(pts, eps);
        for (const Point &p : pts)
            EXPECT_LE((p.cast<double>() - c.center).norm(), std::sqrt(c.radius2) + 1e-9) << "round " << round;

        // Brute force: the smallest circle on a pair or through a triple
        // that holds every point.
        double best = std::numeric_limits<double>::max();
        auto consider = [&](const Vec2f64 &centre) {
            double r = 0.;
            for (const Point &p : pts)
                r = std::max(r, (p.cast<double>() - centre).norm());
            best = std::min(best, r);
        };
        for (size_t i = 0; i < pts.size(); ++i)
            for (size_t j = i + 1; j < pts.size(); ++j) {
                const Vec2f64 a = pts[i].cast<double>(), b = pts[j].cast<double>();
                consider(0.5 * (a + b));
                for (size_t k = j + 1; k < pts.size(); ++k) {
                    const Vec2f64 u = b - a, v = pts[k].cast<double>() - a;
                    const double cross = u.x() * v.y() - u.y() * v.x();
                    if (std::abs(cross) > 1e-9) {
                        const Vec2f64 w = u * v.squaredNorm() - v * u.squaredNorm();
                        consider(a + Vec2f64(-w.y(), w.x()) / (2. * cross));
                    }
                }
            }
        EXPECT_LE(std::sqrt(c.radius2), best + eps + 1e-6) << "round " << round;
    }
    // One point: the point with the epsilon as radius.
    const CircleSq one = smallest_enclosing_circle2_welzl({Point(5, 7)}, 2.);
    EXPECT_EQ(one.center, Vec2f64(5., 7.));
    EXPECT_EQ(one.radius2, 4.);
    // Collinear points: the circle on the farthest pair.
    const CircleSq line = smallest_enclosing_circle2_welzl({Point(0, 0), Point(10, 0), Point(4, 0), Point(-10, 0)}, 0.5);
    EXPECT_NEAR(line.center.x(), 0., 1e-9);
    EXPECT_NEAR(line.radius2, 10.5 * 10.5, 1e-9);
}

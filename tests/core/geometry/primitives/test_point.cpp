#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Exception.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"

using namespace Kerfa;

TEST(Point, ConstructorRoundsHalvesAwayButRotateRoundsHalfUp)
{
    EXPECT_EQ(Point(-2.5, 2.5), Point(-3, 3));
    EXPECT_EQ(Point(1.4, -1.4), Point(1, -1));
    EXPECT_EQ(round_half_up(-2.5), -2);
    EXPECT_EQ(round_half_up(2.5), 3);
    EXPECT_EQ(round_half_up(0.49999999999999994), 0);

    Point p(1, 0);
    p.rotate(M_PI / 2, Point(0, 0));
    EXPECT_EQ(p, Point(0, 1));
    Point q(5, 0);
    q.rotate(M_PI, Point(1, 0));
    EXPECT_EQ(q, Point(-3, 0));
}

TEST(Point, OrderAndHash)
{
    EXPECT_TRUE(Point(1, 5) < Point(2, 0));
    EXPECT_TRUE(Point(1, 0) < Point(1, 1));
    EXPECT_FALSE(Point(1, 1) < Point(1, 1));
    EXPECT_EQ(PointHash{}(Point(2, 3)), size_t(89 * 31 * 31 + 31 * 2 + 3));
    EXPECT_EQ(PointHash{}(Point(-1, 0)), size_t(uint64_t(89 * 31 * 31) - 31));
}

TEST(Point, CcwAndAngle)
{
    EXPECT_GT(Point(0, 1).ccw(Point(0, 0), Point(1, 0)), 0.);
    EXPECT_LT(Point(0, -1).ccw(Line(Point(0, 0), Point(1, 0))), 0.);
    EXPECT_DOUBLE_EQ(Point(0, 0).ccw_angle(Point(1, 0), Point(2, 0)), 2. * M_PI);
}

TEST(Point, ProjectionOntoSegment)
{
    const Line l(Point(0, 0), Point(10, 0));
    EXPECT_EQ(Point(5, 5).projection_onto(l), Point(5, 0));
    EXPECT_EQ(Point(20, 3).projection_onto(l), Point(10, 0));
    EXPECT_EQ(Point(-20, 3).projection_onto(l), Point(0, 0));
    EXPECT_EQ(Point(7, 7).projection_onto(Line(Point(3, 3), Point(3, 3))), Point(3, 3));
}

TEST(Point, NearestPointIndex)
{
    const Point o(0, 0);
    EXPECT_EQ(o.nearest_point_index(Points{ Point(10, 0), Point(-10, 0) }), 1);
    EXPECT_EQ(o.nearest_point_index(Points{ Point(5, 5), Point(0, 0), Point(0, 0) }), 1);
    EXPECT_EQ(o.nearest_point_index(Points{}), -1);
    Point out(7, 7);
    EXPECT_FALSE(o.nearest_point(Points{}, &out));
    EXPECT_EQ(out, Point(7, 7));
    EXPECT_TRUE(o.nearest_point(Points{ Point(3, 0), Point(1, 1) }, &out));
    EXPECT_EQ(out, Point(1, 1));
}

TEST(Point, ExtentsOfPointLists)
{
    const Points flat{ Point(0, 0), Point(5, 0) };
    BoundingBox b = get_extents<false>(flat);
    EXPECT_FALSE(b.defined);
    EXPECT_EQ(b.min, Point(0, 0));
    EXPECT_EQ(b.max, Point(5, 0));
    EXPECT_TRUE(get_extents<true>(flat).defined);
    EXPECT_FALSE(get_extents<true>(Points{}).defined);
    const std::vector<Points> lists{ flat, Points{ Point(1, 1), Point(3, 4) } };
    b = get_extents<false>(lists);
    EXPECT_TRUE(b.defined);
    EXPECT_EQ(b.min, Point(1, 1));
    EXPECT_EQ(get_extents<true>(lists).min, Point(0, 0));
}

TEST(Point, Duplicates)
{
    EXPECT_TRUE(has_duplicate_points(Points{ Point(1, 2), Point(3, 4), Point(1, 2) }));
    EXPECT_FALSE(has_duplicate_points(Points{ Point(1, 2), Point(3, 4) }));
    EXPECT_EQ(collect_duplicates(Points{ Point(2, 2), Point(1, 1), Point(2, 2), Point(2, 2), Point(1, 1) }),
              (Points{ Point(1, 1), Point(2, 2) }));
}

TEST(Point, ExactOrientation)
{
    const long long big = 1LL << 62;
    EXPECT_EQ(int128::orient(Vec2i64(0, 0), Vec2i64(big, 1), Vec2i64(big - 1, 1)), 1);
    EXPECT_EQ(int128::orient(Vec2i64(0, 0), Vec2i64(big - 1, 1), Vec2i64(big, 1)), -1);
    EXPECT_EQ(int128::orient(Vec2i64(0, 0), Vec2i64(3, 3), Vec2i64(1 << 30, 1 << 30)), 0);
    EXPECT_EQ(int128::cross(Vec2i64(1, 0), Vec2i64(0, 1)), 1);
}

namespace {
// Puts the process-wide factor back when a test ends.
struct RestoreScalingFactor
{
    double saved = SCALING_FACTOR;
    ~RestoreScalingFactor() { set_scaling_factor(saved); }
};
} // namespace

TEST(Point, ScalingFactorFollowsBedSize)
{
    RestoreScalingFactor restore;
    set_scaling_factor_for_bed(2147.);
    EXPECT_EQ(SCALING_FACTOR, 1e-6);
    EXPECT_DOUBLE_EQ(double(SCALED_GEOMETRY_EPSILON), 100.);
    set_scaling_factor_for_bed(2147.5);
    EXPECT_EQ(SCALING_FACTOR, 1e-5);
    EXPECT_DOUBLE_EQ(double(SCALED_GEOMETRY_EPSILON), 10.);
}

TEST(Point, ScalingFactorRefusesValuesThatAreNotFinitePositive)
{
    RestoreScalingFactor restore;
    set_scaling_factor(1e-6);
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {0., -1e-6, std::nan(""), inf, -inf})
        EXPECT_THROW(set_scaling_factor(bad), InvalidArgument) << bad;
    EXPECT_EQ(SCALING_FACTOR, 1e-6);
}

TEST(Point, ScalingFactorCannotChangeWhileAnyLockIsAlive)
{
    RestoreScalingFactor restore;
    set_scaling_factor(1e-6);
    EXPECT_FALSE(scaling_factor_locked());
    {
        ScalingFactorLock outer;
        {
            ScalingFactorLock inner; // locks nest
            EXPECT_THROW(set_scaling_factor(1e-5), RuntimeError);
        }
        EXPECT_TRUE(scaling_factor_locked());
        try {
            set_scaling_factor_for_bed(3000.);
            FAIL() << "the bed setter changed the factor under a lock";
        } catch (const RuntimeError &e) {
            EXPECT_NE(std::string(e.what()).find("while a print is processing"), std::string::npos) << e.what();
        }
        // The same value again changes nothing and is allowed.
        EXPECT_NO_THROW(set_scaling_factor_for_bed(200.));
        EXPECT_EQ(SCALING_FACTOR, 1e-6);
    }
    EXPECT_FALSE(scaling_factor_locked());
    set_scaling_factor(1e-5);
    EXPECT_EQ(SCALING_FACTOR, 1e-5);
}

TEST(Point, ScalingFactorLocksHeldOnOtherThreadsBlockChanges)
{
    RestoreScalingFactor restore;
    set_scaling_factor(1e-6);
    constexpr int n = 4;
    std::mutex m;
    std::condition_variable cv;
    int holding = 0;
    bool release = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&] {
            ScalingFactorLock lock;
            std::unique_lock<std::mutex> l(m);
            ++holding;
            cv.notify_all();
            cv.wait(l, [&] { return release; });
        });
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return holding == n; });
    }
    EXPECT_TRUE(scaling_factor_locked());
    EXPECT_THROW(set_scaling_factor(1e-5), RuntimeError);
    {
        std::lock_guard<std::mutex> l(m);
        release = true;
    }
    cv.notify_all();
    for (std::thread &t : threads)
        t.join();
    EXPECT_FALSE(scaling_factor_locked());
    EXPECT_NO_THROW(set_scaling_factor(1e-5));
}

// Workers that each process under a lock must see one factor from start to
// end, while another thread keeps trying to flip it.
TEST(Point, ScalingFactorStaysFixedInsideEveryProcessingScope)
{
    RestoreScalingFactor restore;
    set_scaling_factor(1e-6);
    std::atomic<bool> stop{false};
    std::atomic<int> changed_inside{0}, accepted{0}, refused{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            for (int k = 0; k < 2000; ++k) {
                ScalingFactorLock lock;
                const double first = SCALING_FACTOR;
                std::this_thread::yield();
                if (SCALING_FACTOR != first)
                    ++changed_inside;
            }
        });
    std::thread writer([&] {
        for (int k = 0; !stop; ++k) {
            try {
                set_scaling_factor(k % 2 == 0 ? 1e-5 : 1e-6);
                ++accepted;
            } catch (const RuntimeError &) {
                ++refused;
            }
        }
    });
    for (std::thread &t : workers)
        t.join();
    stop = true;
    writer.join();
    EXPECT_EQ(changed_inside, 0);
    EXPECT_GT(accepted + refused, 0);
}

#include "core/utils/Parallel.hpp"

#include "core/Exception.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <numeric>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Kerfa;

namespace {

std::string thread_name()
{
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof(buf));
    return buf;
}

// Some work per index whose result does not depend on the order of work.
double work(long i) { return std::sin(double(i)) * std::sqrt(double(i < 0 ? -i : i) + 1.); }

} // namespace

// Every index is visited exactly once, chunks stay inside the range, and the
// results on one thread and on many are the same.
TEST(Parallel, CoversEachIndexOnceOnOneThreadAndMany)
{
    struct Case
    {
        const char *name;
        long first, last;
        size_t grain;
    };
    const Case cases[] = {
        {"empty", 5, 5, 1},
        {"reversed", 10, 3, 1},
        {"single", 7, 8, 1},
        {"negative start", -500, 700, 1},
        {"grain larger than range", 0, 40, 1000},
        {"grain zero", 0, 300, 0},
        {"many small chunks", 0, 20000, 1},
        {"coarse chunks", 3, 20003, 977},
    };
    for (const Case &c : cases) {
        const size_t n = c.last > c.first ? size_t(c.last - c.first) : 0;
        std::vector<double> results[2];
        const int threads[2] = {1, 4};
        for (int t = 0; t < 2; ++t) {
            std::vector<std::atomic<int>> visits(n);
            std::vector<double> &out = results[t];
            out.assign(n, 0.);
            std::atomic<bool> chunk_outside{false};
            run_with_threads(threads[t], [&] {
                parallel_for_chunks(
                    c.first, c.last,
                    [&](long b, long e) {
                        if (b < c.first || e > c.last || b >= e)
                            chunk_outside = true;
                        for (long i = b; i < e; ++i) {
                            ++visits[size_t(i - c.first)];
                            out[size_t(i - c.first)] = work(i);
                        }
                    },
                    ParallelOptions().with_grain(c.grain));
            });
            EXPECT_FALSE(chunk_outside) << c.name;
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(visits[i], 1) << c.name << " index " << i << " on " << threads[t] << " threads";
        }
        EXPECT_EQ(results[0], results[1]) << c.name;
    }
}

TEST(Parallel, PerIndexLoopWorksOnNarrowIndexTypesAndNests)
{
    std::atomic<long> sum{0};
    parallel_for(int(-50), int(50), [&](int i) {
        parallel_for(size_t(0), size_t(10), [&](size_t k) { sum += long(i) * long(k); });
    });
    // sum over i of i * 45, i from -50 to 49
    EXPECT_EQ(sum, 45L * -50L);
}

TEST(Parallel, ThreadCountFollowsTheArena)
{
    const auto caller = std::this_thread::get_id();
    run_with_threads(1, [&] {
        EXPECT_EQ(parallel_max_threads(), 1);
        std::atomic<bool> elsewhere{false};
        parallel_for(0, 5000, [&](int) {
            if (std::this_thread::get_id() != caller)
                elsewhere = true;
        });
        EXPECT_FALSE(elsewhere);
    });
    run_with_threads(3, [&] { EXPECT_EQ(parallel_max_threads(), 3); });
    EXPECT_GE(parallel_max_threads(), 1);
}

TEST(Parallel, GlobalLimitKeepsLoopsOnTheCallingThreadUntilItEnds)
{
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> elsewhere{false};
    {
        GlobalThreadLimit limit(1);
        parallel_for(0, 20000, [&](int i) {
            if (std::this_thread::get_id() != caller)
                elsewhere = true;
            (void)work(i);
        });
    }
    EXPECT_FALSE(elsewhere);
}

// The cancel check runs before chunks; once it throws, the loop stops, the
// check is not asked again, and the exception leaves the loop once, as itself.
TEST(Parallel, CancelStopsTheLoopAndPropagatesOnce)
{
    for (int threads : {1, 4}) {
        // Canceled from the start: no body runs.
        std::atomic<int> ran{0};
        run_with_threads(threads, [&] {
            EXPECT_THROW(parallel_for(0, 1000, [&](int) { ++ran; }, ParallelOptions().with_cancel([] { throw CanceledException(); })),
                         CanceledException);
        });
        EXPECT_EQ(ran, 0) << threads;

        // Canceled while running: the rest of the range is skipped.
        constexpr int n = 100000;
        std::atomic<bool> canceled{false};
        std::atomic<int> checks_after{0}, thrown{0};
        ran = 0;
        const ParallelOptions options = ParallelOptions().with_grain(16).with_cancel([&] {
            if (canceled) {
                if (thrown++ > 0)
                    ++checks_after;
                throw CanceledException();
            }
        });
        run_with_threads(threads, [&] {
            try {
                parallel_for(
                    0, n,
                    [&](int i) {
                        if (++ran == 200)
                            canceled = true;
                        (void)work(i);
                    },
                    options);
                ADD_FAILURE() << "the loop ended normally after a cancel on " << threads << " threads";
            } catch (const CanceledException &) {
            }
        });
        EXPECT_LT(ran, n) << threads;
        // Chunks already running may check once each as they start; on one
        // thread nothing else runs after the first throw.
        if (threads == 1) {
            EXPECT_EQ(checks_after, 0);
        }
        EXPECT_LE(checks_after, threads - 1) << threads;
    }
}

TEST(Parallel, BodyExceptionsKeepTheirTypeAndText)
{
    for (int threads : {1, 4}) {
        run_with_threads(threads, [&] {
            try {
                parallel_for(size_t(0), size_t(5000), [](size_t i) {
                    if (i % 1000 == 999)
                        throw InvalidArgument("bad index " + std::to_string(i));
                });
                ADD_FAILURE() << "no exception on " << threads << " threads";
            } catch (const InvalidArgument &e) {
                EXPECT_EQ(std::string(e.what()).rfind("bad index ", 0), 0u) << e.what();
            }
        });
        // Exceptions from the function handed to the arena come out too.
        EXPECT_THROW(run_with_threads(threads, [] { throw IOError("x"); }), IOError);
    }
}

// Workers are named and get the "C" locale before they run a loop's body,
// also in an arena of our own, without any start-up call.
TEST(Parallel, WorkersAreSetUpBeforeTheyRunABody)
{
    const auto caller = std::this_thread::get_id();
    std::mutex m;
    std::set<std::string> names;
    run_with_threads(4, [&] {
        parallel_for(0, 20000, [&](int i) {
            (void)work(i);
            if (std::this_thread::get_id() == caller)
                return;
            const std::string name = thread_name();
            std::lock_guard<std::mutex> lock(m);
            names.insert(name);
        });
    });
    for (const std::string &name : names)
        EXPECT_EQ(name.rfind("kerfa_tbb_", 0), 0u) << name;
}

#include "core/utils/Parallel.hpp"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include <map>
#include <memory>
#include <mutex>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/utils/Thread.hpp"

namespace Kerfa {

namespace {

// Sets up each worker thread as it joins the arena it observes.
class WorkerSetup : public tbb::task_scheduler_observer
{
public:
    WorkerSetup() = default;
    explicit WorkerSetup(tbb::task_arena &arena) : tbb::task_scheduler_observer(arena) {}
    void on_scheduler_entry(bool is_worker) override
    {
        if (is_worker)
            prepare_worker_thread(tbb::this_task_arena::current_thread_index());
    }
};

std::atomic<bool> g_setup_installed{ false };
std::mutex g_setup_mutex;

} // namespace

void install_worker_thread_setup()
{
    if (g_setup_installed.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(g_setup_mutex);
    if (g_setup_installed.load(std::memory_order_relaxed))
        return;
    // Observes the arena of the calling thread: callers reach here from the
    // shared pool (run_with_threads installs it before entering its own arena).
    // Lives for the whole process; the pool may call it until the end.
    static WorkerSetup *observer = new WorkerSetup();
    observer->observe(true);
    g_setup_installed.store(true, std::memory_order_release);
}

void parallel_detail::run(size_t n, const ParallelOptions &options, ChunkFn fn, void *body)
{
    install_worker_thread_setup();
    const size_t grain = std::max<size_t>(1, options.grain);
    // Set by the first failure so that chunks the pool has already handed out
    // neither run nor check for cancellation again.
    std::atomic<bool> stop{ false };
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, grain), [&](const tbb::blocked_range<size_t> &range) {
        if (stop.load(std::memory_order_relaxed))
            return;
        try {
            if (options.cancel)
                options.cancel();
            fn(body, range.begin(), range.end());
        } catch (...) {
            stop.store(true, std::memory_order_relaxed);
            throw;
        }
    });
}

int parallel_max_threads() { return std::max(1, tbb::this_task_arena::max_concurrency()); }

namespace {

// An arena of a fixed size with its worker set-up, kept for the whole run.
// Observers of short-lived arenas leak their bookkeeping when a worker still
// refers to it as the arena goes away, so each size gets one arena, reused.
struct ThreadArena
{
    explicit ThreadArena(int threads) : arena(threads), setup((arena.initialize(), arena)) { setup.observe(true); }
    tbb::task_arena arena;
    WorkerSetup setup;
};

tbb::task_arena &arena_for(int threads)
{
    static std::mutex mutex;
    // Never destroyed: the pool may still run set-up on these at exit.
    static auto *arenas = new std::map<int, std::unique_ptr<ThreadArena>>();
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<ThreadArena> &slot = (*arenas)[threads];
    if (!slot)
        slot = std::make_unique<ThreadArena>(threads);
    return slot->arena;
}

} // namespace

void run_with_threads(int threads, const std::function<void()> &fn)
{
    install_worker_thread_setup();
    arena_for(std::max(1, threads)).execute([&fn] { fn(); });
}

struct GlobalThreadLimit::Impl
{
    tbb::global_control control;
    explicit Impl(size_t threads) : control(tbb::global_control::max_allowed_parallelism, std::max<size_t>(1, threads)) {}
};

GlobalThreadLimit::GlobalThreadLimit(size_t threads) : m_impl(std::make_unique<Impl>(threads)) {}
GlobalThreadLimit::~GlobalThreadLimit() = default;

} // namespace Kerfa

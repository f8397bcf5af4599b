#pragma once
// The one parallel loop of the core. An index range [first, last) is split
// into chunks that run on the shared task pool; the pool's worker threads are
// set up (named, "C" locale) before they run any of our work.
//
// Errors: the first exception thrown by a body or by the cancel check (a
// CanceledException, or any other) stops the loop: chunks not yet started are
// skipped, the loop waits for the running ones and rethrows that exception, of
// its own type, on the calling thread. Later exceptions are dropped.
//
// The pool library stays inside Parallel.cpp; this header is light.

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace Kerfa {

struct ParallelOptions
{
    // A range is split only while it holds more than `grain` indices (0 counts
    // as 1), so one task takes at least about grain / 2 of them.
    size_t grain = 1;
    // Called on the running thread before each chunk starts; throws to stop the
    // loop (throw_if_canceled of a print).
    std::function<void()> cancel;

    // For call sites: ParallelOptions().with_grain(64).with_cancel(check).
    ParallelOptions &with_grain(size_t g)
    {
        grain = g;
        return *this;
    }
    ParallelOptions &with_cancel(std::function<void()> check)
    {
        cancel = std::move(check);
        return *this;
    }
};

namespace parallel_detail {
using ChunkFn = void (*)(void *body, size_t begin, size_t end);
// Runs fn(body, b, e) over chunks [b, e) covering [0, n).
void run(size_t n, const ParallelOptions &options, ChunkFn fn, void *body);
} // namespace parallel_detail

// Calls body(begin, end) for chunks [begin, end) that together cover
// [first, last) exactly once; chunks may run at the same time on different
// threads, in any order. Nothing happens when last <= first.
template<class Index, class Body>
void parallel_for_chunks(Index first, Index last, Body &&body, const ParallelOptions &options = {})
{
    static_assert(std::is_integral_v<Index>, "parallel loops run over integer indices");
    if (!(first < last))
        return;
    struct Context
    {
        Index first;
        std::remove_reference_t<Body> *body;
    } ctx{ first, &body };
    const size_t n = size_t(last - first);
    parallel_detail::run(
        n, options,
        [](void *c, size_t b, size_t e) {
            auto *context = static_cast<Context *>(c);
            (*context->body)(Index(context->first + Index(b)), Index(context->first + Index(e)));
        },
        &ctx);
}

// Calls body(i) once for every i in [first, last), in parallel.
template<class Index, class Body>
void parallel_for(Index first, Index last, Body &&body, const ParallelOptions &options = {})
{
    parallel_for_chunks(
        first, last,
        [&body](Index b, Index e) {
            for (Index i = b; i < e; ++i)
                body(i);
        },
        options);
}

// Threads a parallel loop started from the calling thread may use.
int parallel_max_threads();

// Runs fn on the calling thread with every parallel loop it starts limited to
// `threads` threads (at least 1); other threads' loops are not affected.
// Exceptions from fn propagate.
void run_with_threads(int threads, const std::function<void()> &fn);

// While alive, no parallel loop of the process uses more than `threads`
// threads (at least 1). Several limits at once: the smallest wins.
class GlobalThreadLimit
{
public:
    explicit GlobalThreadLimit(size_t threads);
    ~GlobalThreadLimit();
    GlobalThreadLimit(const GlobalThreadLimit &) = delete;
    GlobalThreadLimit &operator=(const GlobalThreadLimit &) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Makes every worker thread of the shared pool run the thread set-up
// (prepare_worker_thread, Thread.hpp) when it joins. Parallel loops call this
// themselves; it costs one atomic check after the first call.
void install_worker_thread_setup();

} // namespace Kerfa

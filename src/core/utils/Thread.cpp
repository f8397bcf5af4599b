#include "core/utils/Thread.hpp"

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <locale.h>
#include <mutex>
#include <pthread.h>

#include "core/utils/Parallel.hpp"

namespace Kerfa {

namespace {

// Written once at start-up; atomic so that a late call cannot tear a read.
std::atomic<std::thread::id> g_main_thread_id;

// The "C" locale of a prepared thread; freed when the thread ends.
struct ThreadCLocale
{
    locale_t loc = nullptr;
    bool prepared = false;
    ~ThreadCLocale()
    {
        if (loc != nullptr) {
            uselocale(LC_GLOBAL_LOCALE);
            freelocale(loc);
        }
    }
};
thread_local ThreadCLocale t_thread_locale;

} // namespace

bool set_current_thread_name(const char *thread_name)
{
    // Linux keeps 15 bytes of a thread name.
    std::string name(thread_name);
    if (name.size() > 15)
        name.resize(15);
    pthread_setname_np(pthread_self(), name.c_str());
    return true;
}

bool set_thread_name(std::thread &, const char *) { return false; }
bool set_thread_name(boost::thread &, const char *) { return false; }

std::optional<std::string> get_current_thread_name() { return std::nullopt; }

void prepare_worker_thread(int index)
{
    if (t_thread_locale.prepared)
        return;
    t_thread_locale.prepared = true;
    set_current_thread_name("kerfa_tbb_" + std::to_string(index));
    t_thread_locale.loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (t_thread_locale.loc != nullptr)
        uselocale(t_thread_locale.loc);
}

void save_main_thread_id() { g_main_thread_id.store(std::this_thread::get_id()); }
std::thread::id get_main_thread_id() { return g_main_thread_id.load(); }
bool is_main_thread_active()
{
    const std::thread::id main = g_main_thread_id.load();
    return main != std::thread::id() && main == std::this_thread::get_id();
}

void name_tbb_thread_pool_threads_set_locale()
{
    static std::atomic<bool> initialized { false };
    if (initialized.exchange(true))
        return;

    // Prepares workers that join the pool later, or that are busy elsewhere now.
    install_worker_thread_setup();

    const int n = parallel_max_threads();
    const std::thread::id caller = std::this_thread::get_id();

    // A barrier so that the n tasks spread over n threads. It has a deadline:
    // when the pool is busy or small, the tasks go on without it instead of
    // waiting for threads that never come (the set-up hook prepares those).
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    parallel_for(0, n, [&](int i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (++count >= n)
                cv.notify_all();
            else
                cv.wait_until(lock, deadline, [&] { return count >= n; });
        }
        if (std::this_thread::get_id() != caller)
            prepare_worker_thread(i);
    });
}

} // namespace Kerfa

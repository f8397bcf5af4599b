#pragma once
// Thread names, the main thread, and one-time preparation of the task pool's
// worker threads (a name and the "C" locale for C library number texts).

#include <optional>
#include <string>
#include <thread>

namespace boost {
class thread;
}

namespace Kerfa {

// Names the calling thread (the system keeps at most 15 bytes).
bool set_current_thread_name(const char *thread_name);
inline bool set_current_thread_name(const std::string &thread_name) { return set_current_thread_name(thread_name.c_str()); }
// Naming another thread is not supported here: returns false.
bool set_thread_name(std::thread &thread, const char *thread_name);
bool set_thread_name(boost::thread &thread, const char *thread_name);
// Always empty.
std::optional<std::string> get_current_thread_name();

// Records the calling thread as the main thread (once, at start-up).
void save_main_thread_id();
std::thread::id get_main_thread_id();
// False on every thread until save_main_thread_id() was called.
bool is_main_thread_active();

// Names the calling thread "kerfa_tbb_<index>" and gives it the "C" locale, the
// set-up every worker of the parallel-loop pool gets (Parallel.hpp). Once per
// thread: later calls do nothing.
void prepare_worker_thread(int index);

// Names every worker thread of the task pool "kerfa_tbb_<index>" and gives it
// the "C" locale. Only the first call does anything. Never blocks for long:
// workers busy elsewhere are prepared when they join the pool.
void name_tbb_thread_pool_threads_set_locale();

} // namespace Kerfa

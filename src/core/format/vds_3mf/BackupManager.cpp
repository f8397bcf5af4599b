// The project backup manager: one thread, one mutex and one condition
// variable over two queues. Object meshes are written on the thread from
// private copies, debounced; the full backup and the freeing of copies run on
// the caller's (interface) thread.
#include "core/format/ProjectBackup.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <sys/stat.h>

#include <boost/log/trivial.hpp>

#include "Vds3mf.hpp"
#include "core/model/Model.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/TextUtils.hpp"

namespace Kerfa {

namespace fs = std::filesystem;
using Clock = BackupClock;

namespace {

constexpr auto DEBOUNCE = std::chrono::seconds(3);
constexpr auto DEBOUNCE_CAP = std::chrono::seconds(10);
// Interval values beyond this (about 31 years) would overflow the clock.
constexpr long long MAX_INTERVAL = 1000000000LL;

class SystemBackupClock final : public BackupClock
{
public:
    time_point now() override { return std::chrono::system_clock::now(); }
    void wait(std::unique_lock<std::mutex> &lock, std::condition_variable &cv) override { cv.wait(lock); }
    void wait_until(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, time_point deadline) override
    {
        cv.wait_until(lock, deadline);
    }
};

Clock::time_point plus_seconds(Clock::time_point t, long long seconds)
{
    return t + std::chrono::seconds(std::clamp(seconds, -MAX_INTERVAL, MAX_INTERVAL));
}

const char *task_name(int type)
{
    static const char *names[] = { "None", "Backup", "AddObject", "RemoveObject", "RemoveBackup", "Exit" };
    return type >= 0 && type <= 5 ? names[type] : "None";
}

// Backup folders are removed only strictly below our private root, links
// resolved, whatever a task or a settings value names.
bool below_backup_root(const std::string &path)
{
    if (path.empty() || !fs::path(path).is_absolute())
        return false;
    const std::string root = Model::backup_root();
    if (!vds3mf::resolves_inside(path, root))
        return false;
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const fs::path r = fs::weakly_canonical(root, ec);
    return !ec && p != r && p.lexically_relative(r) != ".";
}

bool read_whole(const fs::path &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return !in.bad();
}

// An optional sign, then decimal digits, fitting a signed 32-bit number.
bool parse_pid(const std::string &text, int &pid)
{
    const char *first = text.data();
    const char *last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    auto [ptr, ec] = std::from_chars(first, last, pid);
    return ec == std::errc() && ptr == last;
}

} // namespace

std::shared_ptr<BackupClock> system_backup_clock() { return std::make_shared<SystemBackupClock>(); }

std::string _VDS_Backup_Manager::Task::to_string() const
{
    std::ostringstream ss;
    ss << "{ type:" << task_name(type) << ", id:" << id << ", path:" << path
       << ", object:" << (object != nullptr ? object->id().id : 0) << ", extra:" << extra << "}";
    return ss.str();
}

_VDS_Backup_Manager::_VDS_Backup_Manager(std::shared_ptr<BackupClock> clock, ObjectWriter writer)
    : m_clock(clock ? std::move(clock) : system_backup_clock()), m_writer(std::move(writer)),
      m_model(std::make_unique<Model>())
{
    if (!m_writer)
        m_writer = [](const std::string &path, ModelObject &object, int backup_id) {
            CNumericLocalesSetter locale;
            _VDS_3MF_Exporter exporter;
            const bool ok = exporter.save_object_mesh(path, object, backup_id);
            if (!ok)
                exporter.log_errors();
            return ok;
        };
    BOOST_LOG_TRIVIAL(info) << "_VDS_Backup_Manager" << " inital and interval = " << m_interval.load();
    m_next_backup = plus_seconds(m_clock->now(), m_interval.load());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_thread = std::thread([this] { run(); });
}

_VDS_Backup_Manager::~_VDS_Backup_Manager()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // First in line: pending work is dropped rather than waited for.
        m_tasks.push_front(Task{ Exit, 0, {}, nullptr, 0 });
        notify_locked();
    }
    if (m_thread.joinable())
        m_thread.join();
    m_tasks.clear();
    m_ui_tasks.clear();
    m_callback = nullptr;
    m_model.reset();
}

_VDS_Backup_Manager &_VDS_Backup_Manager::get()
{
    static _VDS_Backup_Manager manager;
    return manager;
}

void _VDS_Backup_Manager::notify_locked()
{
    ++m_version;
    m_cv.notify_all();
}

void _VDS_Backup_Manager::wait_locked(std::unique_lock<std::mutex> &lock, const Clock::time_point *deadline)
{
    m_seen_version = m_version;
    m_waiting = true;
    m_idle_cv.notify_all();
    if (deadline != nullptr)
        m_clock->wait_until(lock, m_cv, *deadline);
    else
        m_clock->wait(lock, m_cv);
    m_waiting = false;
}

void _VDS_Backup_Manager::poke()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    notify_locked();
}

void _VDS_Backup_Manager::wait_idle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle_cv.wait(lock, [this] { return m_waiting && m_seen_version == m_version; });
}

size_t _VDS_Backup_Manager::pending_copies() const { return m_model->objects.size(); }

void _VDS_Backup_Manager::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        while (m_tasks.empty()) {
            if (m_interval < 1) {
                wait_locked(lock, nullptr);
            } else {
                const Clock::time_point deadline = m_next_backup;
                wait_locked(lock, &deadline);
            }
            if (m_interval <= 0)
                continue;
            const Clock::time_point now = m_clock->now();
            if (now < m_next_backup)
                continue;
            m_tasks.push_back(Task{ Backup, 0, {}, nullptr, ++m_task_count });
            m_latest_backup = m_task_count;
            m_next_backup = plus_seconds(m_next_backup, m_interval.load());
            if (m_next_backup <= now)
                m_next_backup = plus_seconds(now, m_interval.load());
        }
        Task task = m_tasks.front();
        if (task.type == Exit)
            break;
        if (task.object != nullptr && task.extra != 0) {
            if (!delay_object(lock, task))
                continue;
            if (task.type == Exit)
                break;
        }
        m_tasks.pop_front();
        lock.unlock();
        process_task(task);
        lock.lock();
        if (task.type != None) {
            const bool was_empty = m_ui_tasks.empty();
            m_ui_tasks.push_back(task);
            if (was_empty && m_callback) {
                try {
                    m_callback(0);
                } catch (const std::exception &e) {
                    BOOST_LOG_TRIVIAL(error) << "backup callback failed: " << e.what();
                } catch (...) {
                    BOOST_LOG_TRIVIAL(error) << "backup callback failed";
                }
            }
        }
    }
}

// Writes an object 3 s after its last change, but no later than 10 s after
// the thread took its task. Only a queue that changed otherwise ends the wait
// early, so stray wake-ups do not shorten it.
bool _VDS_Backup_Manager::delay_object(std::unique_lock<std::mutex> &lock, Task &task)
{
    const Clock::time_point start = m_clock->now();
    Clock::time_point deadline = start + DEBOUNCE;
    for (;;) {
        wait_locked(lock, &deadline);
        if (m_tasks.size() != 1 || !(m_tasks.front() == task))
            break;
        const Clock::time_point now = m_clock->now();
        if (m_tasks.front().extra != task.extra) {
            task.extra = m_tasks.front().extra;
            deadline = std::min(start + DEBOUNCE_CAP, now + DEBOUNCE);
        }
        if (now >= deadline)
            break;
    }
    if (m_tasks.empty())
        return false;
    task = m_tasks.front();
    return true;
}

void _VDS_Backup_Manager::process_task(const Task &task)
{
    BOOST_LOG_TRIVIAL(info) << "process_task" << task.to_string() << " and interval = " << m_interval.load();
    switch (task.type) {
    case AddObject:
        if (task.object != nullptr)
            m_writer(task.path, *task.object, int(task.id));
        break;
    case RemoveBackup: {
        if (!below_backup_root(task.path)) {
            BOOST_LOG_TRIVIAL(error) << "process_task: refused to clear " << task.path << ": not a backup folder";
            break;
        }
        std::error_code ec;
        fs::remove(fs::path(task.path) / ".3mf", ec);
        const fs::path objects = fs::path(task.path) / "3D" / "Objects";
        fs::remove_all(objects, ec);
        ::mkdir((fs::path(task.path) / "3D").c_str(), 0700);
        ::mkdir(objects.c_str(), 0700);
        break;
    }
    default: break;
    }
}

void _VDS_Backup_Manager::process_ui_task(const Task &task, bool canceled)
{
    BOOST_LOG_TRIVIAL(info) << "process_ui_task" << task.to_string() << " and interval = " << m_interval.load();
    switch (task.type) {
    case Backup: {
        if (canceled)
            break;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_task_count == task.extra) {
            std::function<void(int)> callback = m_callback;
            lock.unlock();
            bool ok = true;
            if (callback) {
                // A failed backup keeps the project marked as changed, so
                // the next round writes it again.
                try {
                    callback(1);
                } catch (const std::exception &e) {
                    ok = false;
                    BOOST_LOG_TRIVIAL(error) << "process_ui_task: full backup failed: " << e.what();
                } catch (...) {
                    ok = false;
                    BOOST_LOG_TRIVIAL(error) << "process_ui_task: full backup failed";
                }
            }
            if (ok) {
                lock.lock();
                m_other_changes_backup = false;
            }
        } else if (task.extra == m_latest_backup) {
            // Object writes were queued after the newest request: the full
            // backup follows them. An older request is dropped: the newest
            // one is still on its way, wherever it is.
            Task again = task;
            again.extra = ++m_task_count;
            m_latest_backup = again.extra;
            m_tasks.push_back(again);
            notify_locked();
        }
        break;
    }
    case AddObject:
        if (task.object != nullptr)
            m_model->delete_object(task.object);
        break;
    case RemoveBackup:
        if (task.extra != 0) {
            if (!below_backup_root(task.path)) {
                BOOST_LOG_TRIVIAL(error) << "process_ui_task: refused to remove " << task.path
                                         << ": not a backup folder";
                break;
            }
            try {
                fs::remove(fs::path(task.path) / "lock.txt");
                fs::remove_all(task.path);
                BOOST_LOG_TRIVIAL(info) << "process_ui_task: remove all of backup path " << task.path;
            } catch (const std::exception &e) {
                BOOST_LOG_TRIVIAL(error) << "process_ui_task: failed to remove backup path" << task.path << ": "
                                         << e.what();
            }
        }
        break;
    default: break;
    }
}

void _VDS_Backup_Manager::push_task(Task task)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (task.extra != 0 && !m_tasks.empty() && m_tasks.back() == task) {
        const Task replaced = m_tasks.back();
        task.extra = replaced.extra + 1;
        m_tasks.back() = task;
        notify_locked();
        lock.unlock();
        process_ui_task(replaced, false);
        return;
    }
    m_tasks.push_back(std::move(task));
    ++m_task_count;
    notify_locked();
}

void _VDS_Backup_Manager::add_object_mesh(ModelObject &object)
{
    for (auto &guard : m_gaurds)
        if (guard.first == &object) {
            ++guard.second;
            return;
        }
    Model *owner = object.get_model();
    if (owner == nullptr)
        return;
    ModelObject *copy = m_model->add_object(object);
    const int backup_id = owner->get_object_backup_id(object);
    push_task(Task{ AddObject, uint64_t(uint32_t(backup_id)), owner->get_backup_path(), copy, 1 });
}

void _VDS_Backup_Manager::save_object_mesh(ModelObject &object)
{
    const Model *owner = object.get_model();
    if (owner == nullptr || !owner->need_backup() || object.volumes.empty() || object.instances.empty())
        return;
    add_object_mesh(object);
}

void _VDS_Backup_Manager::backup_soon()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_other_changes_backup = true;
    m_tasks.push_back(Task{ Backup, 0, {}, nullptr, ++m_task_count });
    m_latest_backup = m_task_count;
    notify_locked();
}

void _VDS_Backup_Manager::remove_backup(Model &model, bool removing)
{
    const std::string path = model.get_backup_path();
    BOOST_LOG_TRIVIAL(info) << "remove_backup " << path << ", " << (removing ? 1 : 0);
    std::vector<Task> canceled;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (removing && model.need_backup()) {
            std::move(m_ui_tasks.begin(), m_ui_tasks.end(), std::back_inserter(canceled));
            std::move(m_tasks.begin(), m_tasks.end(), std::back_inserter(canceled));
            m_ui_tasks.clear();
            m_tasks.clear();
        }
        m_tasks.push_back(Task{ RemoveBackup, model.id().id, path, nullptr, removing ? 1u : 0u });
        ++m_task_count;
        if (model.need_backup()) {
            m_other_changes = false;
            m_other_changes_backup = false;
        }
        notify_locked();
    }
    for (const Task &task : canceled)
        process_ui_task(task, true);
}

void _VDS_Backup_Manager::set_interval(long long seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    BOOST_LOG_TRIVIAL(info) << "set_interval" << " entry, and last interval is: " << m_interval.load();
    m_next_backup = plus_seconds(m_next_backup, std::clamp(seconds, -MAX_INTERVAL, MAX_INTERVAL) -
                                                    std::clamp(m_interval.load(), -MAX_INTERVAL, MAX_INTERVAL));
    m_interval = seconds;
    notify_locked();
    BOOST_LOG_TRIVIAL(info) << "set_interval" << " exit, and new interval is: " << m_interval.load();
}

void _VDS_Backup_Manager::set_callback(std::function<void(int)> callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = std::move(callback);
}

void _VDS_Backup_Manager::run_ui_tasks()
{
    std::deque<Task> tasks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tasks.swap(m_ui_tasks);
    }
    for (const Task &task : tasks)
        process_ui_task(task, false);
}

void _VDS_Backup_Manager::put_other_changes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_other_changes = true;
    m_other_changes_backup = true;
    BOOST_LOG_TRIVIAL(info) << "put_other_changes";
}

void _VDS_Backup_Manager::clear_other_changes(bool backup)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    (backup ? m_other_changes_backup : m_other_changes) = false;
}

bool _VDS_Backup_Manager::has_other_changes(bool backup) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return backup ? m_other_changes_backup : m_other_changes;
}

void _VDS_Backup_Manager::push_object_gaurd(ModelObject &object) { m_gaurds.emplace_back(&object, 0); }

void _VDS_Backup_Manager::pop_object_gaurd()
{
    if (m_gaurds.empty())
        return;
    const auto [object, pending] = m_gaurds.back();
    m_gaurds.pop_back();
    if (pending != 0)
        add_object_mesh(*object);
}

bool _VDS_Backup_Manager::has_restore_data(std::string &path, std::string &origin)
{
    if (path.empty()) {
        origin = "<lock>";
        return false;
    }
    // Only our own folders are offered, so a settings value pointing
    // elsewhere never leads to a restore or, through the caller, a removal.
    if (!below_backup_root(path)) {
        BOOST_LOG_TRIVIAL(error) << "has_restore_data: " << path << " is not a backup folder of this program";
        origin = "<lock>";
        return false;
    }
    const fs::path folder(path);
    std::error_code ec;
    if (fs::exists(folder / "lock.txt", ec)) {
        std::string text;
        int pid = 0;
        if (!read_whole(folder / "lock.txt", text) || !parse_pid(text, pid))
            return false;
        const std::string owner = get_process_name(pid);
        if (!owner.empty() && owner == get_process_name(0)) {
            origin = "<lock>";
            return false;
        }
    }
    if (!fs::is_regular_file(fs::symlink_status(folder / ".3mf", ec)))
        return false;
    if (fs::exists(folder / "origin.txt", ec)) {
        std::string text;
        if (read_whole(folder / "origin.txt", text))
            origin = text;
    }
    path += "/.3mf";
    return true;
}

// ---- free functions ------------------------------------------------------------

void save_object_mesh(ModelObject &object)
{
    // Models that are not backed up never start the thread.
    const Model *owner = object.get_model();
    if (owner == nullptr || !owner->need_backup())
        return;
    _VDS_Backup_Manager::get().save_object_mesh(object);
}

void delete_object_mesh(ModelObject &) {}

void backup_soon() { _VDS_Backup_Manager::get().backup_soon(); }

void remove_backup(Model &model, bool removing) { _VDS_Backup_Manager::get().remove_backup(model, removing); }

void set_backup_interval(long long seconds) { _VDS_Backup_Manager::get().set_interval(seconds); }

void set_backup_callback(std::function<void(int)> callback)
{
    _VDS_Backup_Manager::get().set_callback(std::move(callback));
}

void run_backup_ui_tasks() { _VDS_Backup_Manager::get().run_ui_tasks(); }

bool has_restore_data(std::string &path, std::string &origin)
{
    return _VDS_Backup_Manager::has_restore_data(path, origin);
}

void put_other_changes() { _VDS_Backup_Manager::get().put_other_changes(); }

void clear_other_changes(bool backup) { _VDS_Backup_Manager::get().clear_other_changes(backup); }

bool has_other_changes(bool backup) { return _VDS_Backup_Manager::get().has_other_changes(backup); }

SaveObjectGaurd::SaveObjectGaurd(ModelObject &object) { _VDS_Backup_Manager::get().push_object_gaurd(object); }

SaveObjectGaurd::~SaveObjectGaurd() { _VDS_Backup_Manager::get().pop_object_gaurd(); }

} // namespace Kerfa

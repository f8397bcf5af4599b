#pragma once
// Background backup of the open project: changed objects are copied at once
// and their meshes written by one long-lived thread, debounced; the full
// backup archive is written by the editor on its own thread through a
// callback. After an unclean exit the folder is offered for restore.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Kerfa {

class Model;
class ModelObject;

// The backup thread's time and waits; tests hand in a clock they move by hand.
class BackupClock
{
public:
    using time_point = std::chrono::system_clock::time_point;
    virtual ~BackupClock() = default;
    virtual time_point now() = 0;
    // Both wait on `cv` with `lock` held; a notification ends the wait.
    virtual void wait(std::unique_lock<std::mutex> &lock, std::condition_variable &cv) = 0;
    virtual void wait_until(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, time_point deadline) = 0;
};

// The UTC system clock with real timed waits.
std::shared_ptr<BackupClock> system_backup_clock();

class _VDS_Backup_Manager
{
public:
    enum TaskType : int { None = 0, Backup = 1, AddObject = 2, RemoveObject = 3, RemoveBackup = 4, Exit = 5 };

    struct Task
    {
        int type = None;
        uint64_t id = 0;
        std::string path;
        ModelObject *object = nullptr;   // the manager's private copy
        uint64_t extra = 0;              // merge count, sequence number or "delete folder"
        bool operator==(const Task &other) const { return type == other.type && id == other.id; }
        std::string to_string() const;
    };

    // Writes one object's mesh file into a backup folder.
    using ObjectWriter = std::function<bool(const std::string &path, ModelObject &object, int backup_id)>;

    // Empty arguments take the system clock and the project writer.
    explicit _VDS_Backup_Manager(std::shared_ptr<BackupClock> clock = {}, ObjectWriter writer = {});
    ~_VDS_Backup_Manager();
    _VDS_Backup_Manager(const _VDS_Backup_Manager &) = delete;
    _VDS_Backup_Manager &operator=(const _VDS_Backup_Manager &) = delete;

    // The process-wide manager, made on first use, joined at exit.
    static _VDS_Backup_Manager &get();

    void save_object_mesh(ModelObject &object);
    void backup_soon();
    void remove_backup(Model &model, bool removing);
    void set_interval(long long seconds);
    void set_callback(std::function<void(int)> callback);
    void run_ui_tasks();
    void put_other_changes();
    void clear_other_changes(bool backup);
    bool has_other_changes(bool backup) const;
    void push_object_gaurd(ModelObject &object);
    void pop_object_gaurd();

    static bool has_restore_data(std::string &path, std::string &origin);

    // ---- for tests ----
    // Wakes the thread so it reads the clock again.
    void poke();
    // Blocks until the thread waits and has seen every change made so far.
    void wait_idle();
    // Object copies still held for pending writes.
    size_t pending_copies() const;

private:
    void add_object_mesh(ModelObject &object);
    void push_task(Task task);
    void notify_locked();
    void wait_locked(std::unique_lock<std::mutex> &lock, const BackupClock::time_point *deadline);
    void run();
    // False when the queue became empty while waiting.
    bool delay_object(std::unique_lock<std::mutex> &lock, Task &task);
    void process_task(const Task &task);
    void process_ui_task(const Task &task, bool canceled);

    std::shared_ptr<BackupClock> m_clock;
    ObjectWriter m_writer;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_idle_cv;
    std::deque<Task> m_tasks;
    std::deque<Task> m_ui_tasks;
    uint64_t m_task_count = 0;
    // Count of the newest full-backup request: only that one may be put back
    // behind object writes, so stale requests cannot keep re-queueing each
    // other and starve the full backup.
    uint64_t m_latest_backup = 0;
    std::function<void(int)> m_callback;
    std::atomic<long long> m_interval{ 60 };
    BackupClock::time_point m_next_backup;
    std::unique_ptr<Model> m_model;   // owns the copies of pending object tasks
    bool m_other_changes = false;
    bool m_other_changes_backup = false;
    std::vector<std::pair<ModelObject *, int>> m_gaurds;
    uint64_t m_version = 0;       // notifications so far
    uint64_t m_seen_version = 0;  // what the thread saw before its last wait
    bool m_waiting = false;
    std::thread m_thread;
};

// ---- the editor's entry points (the process-wide manager) ----
void save_object_mesh(ModelObject &object);
// Kept for the model's delete paths: files of deleted objects stay until the
// folder is cleared.
void delete_object_mesh(ModelObject &object);
void backup_soon();
void remove_backup(Model &model, bool removing);
void set_backup_interval(long long seconds);
void set_backup_callback(std::function<void(int)> callback);
void run_backup_ui_tasks();
// True for a folder under our backup root, not owned by a running instance,
// holding a full backup; `path` then names the archive and `origin` the
// project it belongs to. `origin` is "<lock>" for a folder the caller must
// leave alone.
bool has_restore_data(std::string &path, std::string &origin);
void put_other_changes();
void clear_other_changes(bool backup);
bool has_other_changes(bool backup);

// Changes to the object while the guard lives give one backup at its end.
class SaveObjectGaurd
{
public:
    explicit SaveObjectGaurd(ModelObject &object);
    ~SaveObjectGaurd();
    SaveObjectGaurd(const SaveObjectGaurd &) = delete;
    SaveObjectGaurd &operator=(const SaveObjectGaurd &) = delete;
};

} // namespace Kerfa

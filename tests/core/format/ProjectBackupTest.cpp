// The project backup manager, driven by a clock the test moves: debounce and
// cap of object writes, timed and requested full backups, cancelling, guards,
// shutdown, and finding a backup again after an unclean exit.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "ProjectTestUtil.hpp"
#include "core/format/ProjectBackup.hpp"
#include "core/utils/TestTempDir.hpp"

namespace fs = std::filesystem;
using namespace Kerfa;
using namespace KerfaTest;
using namespace std::chrono_literals;

namespace {

class ManualClock final : public BackupClock
{
public:
    time_point now() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }
    // Only notifications end a wait: time moves when the test says so.
    void wait(std::unique_lock<std::mutex> &lock, std::condition_variable &cv) override { cv.wait(lock); }
    void wait_until(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, time_point deadline) override
    {
        if (now() >= deadline)
            return;
        cv.wait(lock);
    }
    void advance(std::chrono::seconds d)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_now += d;
    }
    long long seconds() { return std::chrono::duration_cast<std::chrono::seconds>(now() - start).count(); }

    const time_point start = time_point(std::chrono::seconds(1800000000));

private:
    std::mutex m_mutex;
    time_point m_now = start;
};

// A manager on a manual clock that records what it writes and calls back.
struct Harness
{
    // `project_writer`: meshes go to the backup folder through the project
    // writer instead of being recorded.
    explicit Harness(bool project_writer = false)
    {
        _VDS_Backup_Manager::ObjectWriter writer;
        if (!project_writer)
            writer = [this](const std::string &, ModelObject &object, int backup_id) {
                std::lock_guard<std::mutex> lock(mutex);
                events.push_back("write " + object.name + " " + std::to_string(backup_id) + " @" +
                                 std::to_string(clock->seconds()));
                return true;
            };
        manager = std::make_unique<_VDS_Backup_Manager>(clock, writer);
        manager->set_callback([this](int code) {
            if (code == 0) {
                ++posts;
                return;
            }
            if (full_backup_throws)
                throw std::runtime_error("disk full");
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back("full @" + std::to_string(clock->seconds()));
            if (on_full)
                on_full();
        });
        manager->wait_idle();
    }
    void advance(std::chrono::seconds d)
    {
        clock->advance(d);
        manager->poke();
        manager->wait_idle();
    }
    // Runs the interface side until nothing is left on either side.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            manager->wait_idle();
            manager->run_ui_tasks();
        }
    }
    std::vector<std::string> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(events, {});
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<_VDS_Backup_Manager> manager;
    std::mutex mutex;
    std::vector<std::string> events;
    std::atomic<int> posts{ 0 };
    bool full_backup_throws = false;
    std::function<void()> on_full;
};

// A model that is backed up, with one cube object per name. Its folder is
// removed by the test, not queued on the process-wide manager.
struct BackedModel
{
    explicit BackedModel(std::initializer_list<const char *> names)
    {
        model.set_need_backup();
        double size = 5;
        for (const char *name : names) {
            ModelObject *object = model.add_object(name, "", TriangleMesh(its_make_cube(size, size, size)));
            object->add_instance()->set_offset(Vec3d(size * 3, 0, 0));
            size += 2;
        }
    }
    ~BackedModel()
    {
        std::error_code ec;
        fs::remove_all(model.get_backup_path(), ec);
        model.set_backup_path("detach");
    }
    ModelObject &operator[](size_t i) { return *model.objects[i]; }
    Model model;
};

TEST(ProjectBackup, TaskTextAndEquality)
{
    _VDS_Backup_Manager::Task a{ _VDS_Backup_Manager::AddObject, 7, "/x", nullptr, 2 };
    _VDS_Backup_Manager::Task b{ _VDS_Backup_Manager::AddObject, 7, "/y", nullptr, 5 };
    _VDS_Backup_Manager::Task c{ _VDS_Backup_Manager::RemoveBackup, 7, "/x", nullptr, 2 };
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(a.to_string(), "{ type:AddObject, id:7, path:/x, object:0, extra:2}");
    EXPECT_EQ(c.to_string(), "{ type:RemoveBackup, id:7, path:/x, object:0, extra:2}");
}

TEST(ProjectBackup, BurstOfEditsGivesOneWriteThreeSecondsAfterTheLast)
{
    Harness h;
    BackedModel m({ "cube" });
    h.manager->save_object_mesh(m[0]);
    h.manager->wait_idle();
    h.advance(1s);
    h.manager->save_object_mesh(m[0]);
    // The replaced copy is freed at once.
    EXPECT_EQ(h.manager->pending_copies(), 1u);
    h.manager->wait_idle();
    h.advance(1s);
    h.manager->save_object_mesh(m[0]);
    EXPECT_EQ(h.manager->pending_copies(), 1u);
    h.manager->wait_idle();
    h.advance(2s);
    EXPECT_TRUE(h.taken().empty());
    h.advance(1s);
    EXPECT_EQ(h.taken(), std::vector<std::string>({ "write cube 1 @5" }));
    EXPECT_EQ(h.posts, 1);
    EXPECT_EQ(h.manager->pending_copies(), 1u);
    h.manager->run_ui_tasks();
    EXPECT_EQ(h.manager->pending_copies(), 0u);
}

TEST(ProjectBackup, ContinuousEditsAreWrittenTenSecondsAfterTheTaskWasTaken)
{
    Harness h;
    BackedModel m({ "cube" });
    h.manager->save_object_mesh(m[0]);
    h.manager->wait_idle();
    for (int i = 0; i < 4; ++i) {
        h.advance(2s);
        h.manager->save_object_mesh(m[0]);
        h.manager->wait_idle();
    }
    h.advance(1s);
    EXPECT_TRUE(h.taken().empty());
    h.advance(1s);
    EXPECT_EQ(h.taken(), std::vector<std::string>({ "write cube 1 @10" }));
}

TEST(ProjectBackup, ObjectsOfModelsWithoutBackupOrWithoutPartsAreSkipped)
{
    Harness h;
    Model plain;
    ModelObject *o = plain.add_object("plain", "", TriangleMesh(its_make_cube(1, 1, 1)));
    o->add_instance();
    h.manager->save_object_mesh(*o);
    BackedModel m({ "cube" });
    m[0].clear_instances();
    h.manager->save_object_mesh(m[0]);
    EXPECT_EQ(h.manager->pending_copies(), 0u);
}

TEST(ProjectBackup, TimedBackupsFollowTheInterval)
{
    {
        // Off: time passes without a backup, a request still gives one.
        Harness h;
        h.manager->set_interval(0);
        h.manager->wait_idle();
        h.advance(120s);
        h.settle();
        EXPECT_TRUE(h.taken().empty());
        h.manager->backup_soon();
        h.settle();
        EXPECT_EQ(h.taken(), std::vector<std::string>({ "full @120" }));
    }
    {
        // 60 s, changed to 10 s five seconds after the start.
        Harness h;
        h.advance(5s);
        h.manager->set_interval(10);
        h.manager->wait_idle();
        h.advance(4s);
        h.settle();
        EXPECT_TRUE(h.taken().empty());
        h.advance(1s);
        h.settle();
        EXPECT_EQ(h.taken(), std::vector<std::string>({ "full @10" }));
        h.advance(10s);
        h.settle();
        EXPECT_EQ(h.taken(), std::vector<std::string>({ "full @20" }));
    }
}

TEST(ProjectBackup, FullBackupFollowsQueuedObjectWritesAndRunsOnce)
{
    Harness h;
    h.manager->set_interval(0);
    BackedModel m({ "a", "b" });
    h.manager->backup_soon();
    h.manager->save_object_mesh(m[0]);
    h.manager->backup_soon();
    h.manager->save_object_mesh(m[1]);
    h.manager->wait_idle();
    h.advance(3s);
    h.settle();
    h.advance(3s);
    h.settle();
    const std::vector<std::string> events = h.taken();
    ASSERT_EQ(events.size(), 3u) << ::testing::PrintToString(events);
    EXPECT_EQ(events[0].rfind("write", 0), 0u);
    EXPECT_EQ(events[1].rfind("write", 0), 0u);
    EXPECT_EQ(events[2].rfind("full", 0), 0u);
    EXPECT_EQ(h.manager->pending_copies(), 0u);
}

TEST(ProjectBackup, InterfaceIsCalledWhenItsQueueFillsAndNothingRunsWhenEmpty)
{
    Harness h;
    h.manager->run_ui_tasks();
    EXPECT_EQ(h.posts, 0);
    BackedModel m({ "a", "b" });
    h.manager->save_object_mesh(m[0]);
    h.manager->save_object_mesh(m[1]);
    h.manager->wait_idle();
    h.advance(3s);
    h.advance(3s);
    EXPECT_EQ(h.taken().size(), 2u);
    EXPECT_EQ(h.posts, 1);
    h.manager->run_ui_tasks();
    h.manager->save_object_mesh(m[0]);
    h.manager->wait_idle();
    h.advance(3s);
    EXPECT_EQ(h.posts, 2);
}

TEST(ProjectBackup, FailedFullBackupKeepsTheChangeForTheNextRound)
{
    Harness h;
    h.manager->set_interval(0);
    h.manager->put_other_changes();
    EXPECT_TRUE(h.manager->has_other_changes(true));
    EXPECT_TRUE(h.manager->has_other_changes(false));
    h.full_backup_throws = true;
    h.manager->backup_soon();
    h.settle();
    EXPECT_TRUE(h.manager->has_other_changes(true));
    h.full_backup_throws = false;
    h.manager->backup_soon();
    h.settle();
    EXPECT_EQ(h.taken().size(), 1u);
    EXPECT_FALSE(h.manager->has_other_changes(true));
    EXPECT_TRUE(h.manager->has_other_changes(false));
    h.manager->clear_other_changes(false);
    EXPECT_FALSE(h.manager->has_other_changes(false));
}

TEST(ProjectBackup, RemovingABackedUpModelCancelsItsPendingWork)
{
    Harness h;
    BackedModel m({ "a", "b" });
    const std::string folder = m.model.get_backup_path();
    write_file(fs::path(folder) / ".3mf", "old");
    h.manager->save_object_mesh(m[0]);
    h.manager->save_object_mesh(m[1]);
    h.manager->backup_soon();
    h.manager->put_other_changes();
    h.manager->wait_idle();
    EXPECT_EQ(h.manager->pending_copies(), 2u);
    // "a" may already be written: "b" queued behind it ends its wait.
    h.taken();
    h.manager->remove_backup(m.model, true);
    EXPECT_EQ(h.manager->pending_copies(), 0u);
    EXPECT_FALSE(h.manager->has_other_changes(true));
    h.settle();
    h.advance(10s);
    h.settle();
    EXPECT_TRUE(h.taken().empty());
    EXPECT_FALSE(fs::exists(folder));
}

TEST(ProjectBackup, ClearingKeepsTheFolderAndItsLock)
{
    Harness h;
    BackedModel m({ "a" });
    const fs::path folder = m.model.get_backup_path();
    write_file(folder / ".3mf", "old");
    write_file(folder / "3D" / "Objects" / "a_1.model", "old");
    h.manager->remove_backup(m.model, false);
    h.settle();
    EXPECT_FALSE(fs::exists(folder / ".3mf"));
    EXPECT_TRUE(fs::is_directory(folder / "3D" / "Objects"));
    EXPECT_TRUE(fs::is_empty(folder / "3D" / "Objects"));
    EXPECT_EQ(read_file(folder / "lock.txt"), std::to_string(::getpid()));
}

TEST(ProjectBackup, ForeignFoldersAreNeitherAdoptedNorOffered)
{
    TempDir outside;
    write_file(outside.path() / ".3mf", "keep");
    write_file(outside.path() / "3D" / "Objects" / "x.model", "keep");
    Model model;
    model.set_backup_path(outside.str());   // refused: not under the root
    EXPECT_NE(model.get_backup_path(), outside.str());
    // A remembered folder elsewhere is reported locked, so the caller
    // neither restores nor removes it.
    std::string path = outside.str();
    std::string origin = "unchanged";
    EXPECT_FALSE(has_restore_data(path, origin));
    EXPECT_EQ(origin, "<lock>");
    EXPECT_TRUE(fs::exists(outside.path() / ".3mf"));
    EXPECT_TRUE(fs::exists(outside.path() / "3D" / "Objects" / "x.model"));
    fs::remove_all(model.get_backup_path());
    model.set_backup_path("detach");
}

TEST(ProjectBackup, GuardedChangesGiveOneWriteAtTheOutermostGuardsEnd)
{
    Harness h;
    BackedModel m({ "cube" });
    h.manager->push_object_gaurd(m[0]);
    h.manager->push_object_gaurd(m[0]);
    for (int i = 0; i < 3; ++i)
        h.manager->save_object_mesh(m[0]);
    EXPECT_EQ(h.manager->pending_copies(), 0u);
    h.manager->pop_object_gaurd();
    EXPECT_EQ(h.manager->pending_copies(), 0u);
    h.manager->pop_object_gaurd();
    EXPECT_EQ(h.manager->pending_copies(), 1u);
    h.manager->wait_idle();
    h.advance(3s);
    EXPECT_EQ(h.taken(), std::vector<std::string>({ "write cube 1 @3" }));
    h.manager->run_ui_tasks();
}

TEST(ProjectBackup, ShutdownWithPendingTasksDoesNotWaitForThem)
{
    auto h = std::make_unique<Harness>();
    BackedModel m({ "a", "b", "c" });
    for (size_t i = 0; i < 3; ++i)
        h->manager->save_object_mesh(m[i]);
    h->manager->backup_soon();
    h->manager->wait_idle();
    h->taken();
    // Joins without the clock moving: no debounce is waited out.
    h->manager.reset();
    EXPECT_TRUE(h->taken().empty());
}

TEST(ProjectBackup, RestoreDataIsFoundOnlyInFreeFoldersOfOurs)
{
    BackedModel m({ "x" });
    const fs::path folder = m.model.get_backup_path();
    const std::string own = folder.string();
    std::string path, origin = "x";
    EXPECT_FALSE(has_restore_data(path, origin));
    EXPECT_EQ(origin, "<lock>");

    // lock.txt names this process: a running instance owns it.
    write_file(folder / ".3mf", "archive");
    path = own;
    origin = "x";
    EXPECT_FALSE(has_restore_data(path, origin));
    EXPECT_EQ(origin, "<lock>");

    struct Case
    {
        const char *lock;   // nullptr: no lock file
        bool with_3mf;
        bool with_origin;
        bool found;
        const char *origin;
    };
    const Case cases[] = {
        { "12x", true, true, false, "x" },           // not a number
        { "", true, true, false, "x" },              // empty
        { "99999999999", true, true, false, "x" },   // beyond 32 bits
        { "2147483646", true, true, true, "/p/project.3mf" },   // no such process
        { "-5", true, false, true, "x" },
        { nullptr, true, true, true, "/p/project.3mf" },
        { nullptr, false, true, false, "x" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lock ? c.lock : "(none)");
        fs::remove(folder / "lock.txt");
        fs::remove(folder / ".3mf");
        fs::remove(folder / "origin.txt");
        if (c.lock)
            write_file(folder / "lock.txt", c.lock);
        if (c.with_3mf)
            write_file(folder / ".3mf", "archive");
        if (c.with_origin)
            write_file(folder / "origin.txt", "/p/project.3mf");
        path = own;
        origin = "x";
        EXPECT_EQ(has_restore_data(path, origin), c.found);
        EXPECT_EQ(origin, c.origin);
        EXPECT_EQ(path, c.found ? own + "/.3mf" : own);
    }

    // A link posing as the archive is not taken.
    fs::remove(folder / "lock.txt");
    fs::remove(folder / ".3mf");
    TempDir elsewhere;
    write_file(elsewhere.path() / "a.3mf", "archive");
    fs::create_symlink(elsewhere.path() / "a.3mf", folder / ".3mf");
    path = own;
    EXPECT_FALSE(has_restore_data(path, origin));
}

// Object meshes written by the thread, the full backup written by the
// "editor", then a start after an unclean exit restores the project.
TEST(ProjectBackup, ProjectIsRestoredAfterAnUncleanExit)
{
    Harness h(true);
    auto m = std::make_unique<BackedModel>(std::initializer_list<const char *>{ "left", "right/../x" });
    ModelObject &left = (*m)[0];
    left.add_volume(TriangleMesh(its_make_cylinder(2, 6, 0.5)))->set_offset(Vec3d(1, 2, 3));
    const fs::path folder = m->model.get_backup_path();
    h.on_full = [&] {
        StoreParams params;
        const std::string target = (folder / ".3mf").string();
        params.path = target.c_str();
        params.model = &m->model;
        params.strategy = SaveStrategy(0x11074);
        std::vector<std::string> errors;
        if (!store_vds_3mf(params, &errors))
            throw std::runtime_error(errors.empty() ? "store failed" : errors.front());
    };
    h.manager->set_interval(0);
    h.manager->save_object_mesh((*m)[0]);
    h.manager->save_object_mesh((*m)[1]);
    h.manager->backup_soon();
    h.manager->wait_idle();
    h.advance(3s);
    h.settle();
    h.advance(3s);
    h.settle();
    EXPECT_EQ(h.taken().size(), 1u);   // the full backup; object writes are the project writer's
    for (const auto &entry : fs::directory_iterator(folder / "3D" / "Objects"))
        EXPECT_EQ(entry.path().extension(), ".model") << entry.path();
    EXPECT_TRUE(fs::exists(folder / "3D" / "Objects" / "left_1.model"));
    ASSERT_TRUE(fs::exists(folder / ".3mf"));
    write_file(folder / "origin.txt", "/home/u/project.3mf");

    // The owner dies: its lock names a process that no longer runs.
    write_file(folder / "lock.txt", "2147483646");
    TriangleMesh left_mesh = left.mesh();
    m->model.set_backup_path("detach");
    m.reset();

    std::string path = folder.string();
    std::string origin;
    ASSERT_TRUE(has_restore_data(path, origin));
    EXPECT_EQ(origin, "/home/u/project.3mf");
    Loaded back;
    load(path, back, LoadStrategy(0x1003c));
    ASSERT_TRUE(back.ok) << back.all();
    ASSERT_EQ(back.model.objects.size(), 2u);
    EXPECT_EQ(back.model.objects[0]->name, "left");
    EXPECT_EQ(back.model.objects[1]->name, "right/../x");
    ASSERT_EQ(back.model.objects[0]->volumes.size(), 2u);
    EXPECT_EQ(back.model.objects[0]->mesh().its.vertices.size(), left_mesh.its.vertices.size());
    EXPECT_NEAR(back.model.objects[0]->mesh().volume(), left_mesh.volume(), 1e-3);
    EXPECT_EQ(back.model.get_backup_path(), folder.string());
    fs::remove_all(folder);
    back.model.set_backup_path("detach");
}

// A save clears the folder's object files; the next full backup writes the
// ones it refers to, so the restore finds every mesh. A mesh file lost
// afterwards fails the restore with a message.
TEST(ProjectBackup, FullBackupWritesTheObjectFilesItRefersTo)
{
    TempDir dir;
    auto m = std::make_unique<BackedModel>(std::initializer_list<const char *>{ "kept" });
    const fs::path folder = m->model.get_backup_path();
    const std::string project = dir.file("project.3mf");
    ASSERT_TRUE(store(m->model, project, SaveStrategy(0x1805) | SaveStrategy::Zip64).ok);
    EXPECT_EQ(read_file(folder / "origin.txt"), project);
    EXPECT_TRUE(fs::is_empty(folder / "3D" / "Objects"));
    ASSERT_TRUE(store(m->model, (folder / ".3mf").string(), SaveStrategy(0x11074)).ok);
    EXPECT_TRUE(fs::exists(folder / "3D" / "Objects" / "kept_1.model"));
    const size_t vertices = (*m)[0].mesh().its.vertices.size();
    m->model.set_backup_path("detach");
    m.reset();
    fs::remove(folder / "lock.txt");

    std::string path = folder.string();
    std::string origin;
    ASSERT_TRUE(has_restore_data(path, origin));
    EXPECT_EQ(origin, project);
    {
        Loaded back;
        load(path, back, LoadStrategy(0x1003c));
        ASSERT_TRUE(back.ok) << back.all();
        ASSERT_EQ(back.model.objects.size(), 1u);
        EXPECT_EQ(back.model.objects[0]->mesh().its.vertices.size(), vertices);
        back.model.set_backup_path("detach");
    }
    fs::remove(folder / "3D" / "Objects" / "kept_1.model");
    {
        Loaded back;
        load(path, back, LoadStrategy(0x1003c));
        EXPECT_FALSE(back.ok);
        EXPECT_TRUE(back.has_error("kept_1.model")) << back.all();
        back.model.set_backup_path("detach");
    }
    fs::remove_all(folder);
}

} // namespace

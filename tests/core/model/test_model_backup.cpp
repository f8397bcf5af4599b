#include "core/model/Model.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/Platform.hpp"

namespace fs = std::filesystem;

namespace Kerfa {
namespace {

unsigned mode_of(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ModelBackup, FolderIsNamedCreatedPrivateAndRecreated)
{
    Model m;
    const std::string path = m.get_backup_path();
    EXPECT_EQ(m.get_backup_path(), path);
    const std::string root = Model::backup_root();
    ASSERT_EQ(path.rfind(root + "/", 0), 0u) << path;
    // Day folder "Thu_Dec_17", then "06_34_23#<pid>#<model id>".
    const std::string tail = path.substr(root.size() + 1);
    char day[4], month[4];
    int date = 0, h = 0, min = 0, sec = 0, consumed = 0;
    ASSERT_EQ(std::sscanf(tail.c_str(), "%3[A-Za-z]_%3[A-Za-z]_%2d/%2d_%2d_%2d#%n", day, month, &date, &h, &min, &sec, &consumed), 6)
        << tail;
    EXPECT_EQ(tail.substr(10, 1), "/");
    EXPECT_EQ(tail.substr(size_t(consumed)), std::to_string(::getpid()) + "#" + std::to_string(m.id().id));

    EXPECT_TRUE(fs::is_directory(fs::path(path) / "3D" / "Objects"));
    EXPECT_TRUE(fs::is_directory(fs::path(path) / "Metadata"));
    EXPECT_EQ(read_file(fs::path(path) / "lock.txt"), std::to_string(::getpid()));
    for (const std::string &p : { root, path, fs::path(path).parent_path().string(), path + "/3D", path + "/Metadata" })
        EXPECT_EQ(mode_of(p), 0700u) << p;
    // Below the private temporary folder, never a shared one.
    EXPECT_EQ(mode_of(private_temp_dir()) & 077, 0u);

    // Deleted from outside: made again under the same name.
    fs::remove_all(path);
    EXPECT_EQ(m.get_backup_path(), path);
    EXPECT_TRUE(fs::exists(fs::path(path) / "lock.txt"));

    EXPECT_EQ(m.get_backup_path("Metadata"), path + "/Metadata");
    EXPECT_EQ(m.get_auxiliary_file_temp_path(), path + "/Auxiliaries");
    EXPECT_TRUE(fs::is_directory(path + "/Auxiliaries"));
}

TEST(ModelBackup, SubPathsAndAdoptedFoldersStayInsideTheRoot)
{
    Model m;
    const std::string path = m.get_backup_path();
    const std::string root = Model::backup_root();
    const fs::path outside = fs::path(private_temp_dir()) / ("backup-outside-" + std::to_string(::getpid()));
    fs::remove_all(outside);
    fs::create_directories(outside);

    // A sub-path leading out of the folder is not created.
    const std::string escape = "../../../" + outside.filename().string() + "/made";
    m.get_backup_path(escape);
    EXPECT_FALSE(fs::exists(outside / "made"));

    // Folders outside the root are refused: the model keeps its own.
    for (const std::string &bad : { outside.string(), root, root + "/../x", std::string("relative/path"), std::string("/tmp") }) {
        m.set_backup_path(bad);
        EXPECT_EQ(m.get_backup_path(), path) << bad;
    }
    // A link inside the root that points outside is refused as well.
    const std::string link = root + "/link-" + std::to_string(::getpid());
    fs::remove(link);
    fs::create_directory_symlink(outside, link);
    m.set_backup_path(link);
    EXPECT_EQ(m.get_backup_path(), path);
    fs::remove(link);
    EXPECT_TRUE(fs::exists(outside));
    fs::remove_all(outside);
}

TEST(ModelBackup, ReplacingDetachingAndRemoving)
{
    Model m;
    const std::string first = m.get_backup_path();
    m.set_backup_path(first);
    EXPECT_EQ(m.get_backup_path(), first);

    // Another folder: the old one goes, the new one is made on first use.
    const std::string second = Model::backup_root() + "/adopted-" + std::to_string(::getpid());
    m.set_backup_path(second);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(m.get_backup_path(), second);
    EXPECT_TRUE(fs::exists(second + "/lock.txt"));

    // Detach forgets the folder and leaves it on disk.
    m.set_backup_path("detach");
    EXPECT_TRUE(fs::exists(second));
    const std::string third = m.get_backup_path();
    EXPECT_NE(third, second);
    fs::remove_all(second);

    fs::remove_all(third);
    m.remove_backup_path_if_exist();
    const std::string fourth = m.get_backup_path();
    m.remove_backup_path_if_exist();
    EXPECT_FALSE(fs::exists(fourth));

    std::string gone;
    {
        Model temporary;
        gone = temporary.get_backup_path();
        EXPECT_TRUE(fs::exists(gone));
    }
    EXPECT_FALSE(fs::exists(gone));
}

TEST(ModelBackup, LoadFromHandsTheFolderOver)
{
    Model a;
    Model b;
    const std::string a_path = a.get_backup_path();
    const std::string b_path = b.get_backup_path();
    b.add_object();
    b.set_object_backup_id(*b.objects[0], 5);
    b.fl_name = "service";
    a.load_from(b);
    EXPECT_EQ(a.get_backup_path(), b_path);
    EXPECT_FALSE(fs::exists(a_path));
    EXPECT_EQ(a.fl_name, "service");
    const std::string b_new = b.get_backup_path();
    EXPECT_NE(b_new, b_path);
    // b's new folder never clears the one a holds now.
    EXPECT_TRUE(fs::exists(b_path + "/lock.txt"));
    // a may ask for b's objects' backup ids.
    EXPECT_EQ(std::as_const(a).get_object_backup_id(*b.objects[0]), 5);
    a.load_from(a);
    EXPECT_EQ(a.get_backup_path(), b_path);
}

} // namespace
} // namespace Kerfa

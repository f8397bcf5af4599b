#include "core/utils/Dirs.hpp"

#include "core/utils/TestTempDir.hpp"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

using namespace Kerfa;

namespace {
// Restores an environment variable when the test ends.
class EnvGuard
{
public:
    explicit EnvGuard(const char *name) : m_name(name)
    {
        if (const char *v = std::getenv(name)) {
            m_had = true;
            m_value = v;
        }
    }
    ~EnvGuard()
    {
        if (m_had)
            ::setenv(m_name, m_value.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had = false;
    std::string m_value;
};
} // namespace

TEST(Dirs, OsUserDataDirFollowsXdgThenHome)
{
    EnvGuard home("HOME"), xdg("XDG_DATA_HOME");
    ::setenv("HOME", "/home/a", 1);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(os_user_data_dir("CorvaneZirevo"), "/home/a/.local/share/CorvaneZirevo");
    EXPECT_EQ(os_user_data_dir(nullptr), "/home/a/.local/share/os_user_data_dir");

    ::setenv("XDG_DATA_HOME", "/data/x", 1);
    EXPECT_EQ(os_user_data_dir("CorvaneZirevo"), "/data/x/CorvaneZirevo");
    // A relative XDG value is ignored.
    ::setenv("XDG_DATA_HOME", "rel/x", 1);
    EXPECT_EQ(os_user_data_dir("CorvaneZirevo"), "/home/a/.local/share/CorvaneZirevo");

    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(os_user_data_dir("CorvaneZirevo"), "/CorvaneZirevo");
}

TEST(Dirs, UserDataDirIsCreatedAndShapesFollowIt)
{
    KerfaTest::TempDir tmp;
    const std::string dir = tmp.str("a/b/data");
    set_user_data_dir(dir);
    EXPECT_EQ(user_data_dir(), dir);
    EXPECT_TRUE(PathUtils::dir_exists(dir));
    EXPECT_EQ(custom_shapes_dir(), dir + "/shapes");
    set_user_data_dir(tmp.str("other"));
    EXPECT_EQ(custom_shapes_dir(), tmp.str("other") + "/shapes");

    set_user_data_dir("");
    EXPECT_EQ(user_data_dir(), "");
}

TEST(Dirs, VarPrefersExistingFile)
{
    KerfaTest::TempDir tmp;
    set_var_dir("/nonexistent/images");
    const std::string existing = tmp.str("icon.png");
    KerfaTest::write_file(existing, "x");
    EXPECT_EQ(var(existing), existing);
    EXPECT_EQ(var("no_such_icon.svg"), "/nonexistent/images/no_such_icon.svg");
}

TEST(Dirs, PathTestsAndWholeFileReads)
{
    KerfaTest::TempDir tmp;
    const std::string file = tmp.str("f.txt");
    KerfaTest::write_file(file, std::string("a\0b", 3));
    EXPECT_TRUE(PathUtils::path_exists(file));
    EXPECT_FALSE(PathUtils::dir_exists(file));
    EXPECT_TRUE(PathUtils::dir_exists(tmp.str()));
    EXPECT_FALSE(PathUtils::path_exists(std::string()));
    EXPECT_FALSE(PathUtils::path_exists(tmp.str("missing")));

    EXPECT_EQ(PathUtils::read_file_content(file), std::string("a\0b", 3));
    KerfaTest::write_file(tmp.str("empty"), "");
    EXPECT_EQ(PathUtils::read_file_content(tmp.str("empty")), "");
    EXPECT_EQ(PathUtils::read_file_content(tmp.str("missing")), "");

    set_resources_dir("/res");
    EXPECT_EQ(PathUtils::get_resource_file("profiles/a.json"), "/res/profiles/a.json");
    EXPECT_EQ(PathUtils::chdir_utf8(""), -1);
    EXPECT_EQ(PathUtils::chdir_utf8(tmp.str("missing")), -1);
}

// Background work reads folders while the interface may set them again: every
// read sees one whole value that was set, and an earlier reference keeps its
// value.
TEST(Dirs, FoldersCanBeReadWhileTheyAreSetAgain)
{
    const std::string saved = resources_dir();
    set_resources_dir("/first/resources");
    const std::string &early = resources_dir();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                const std::string &v = resources_dir();
                if (v != "/first/resources" && v.rfind("/set/", 0) != 0)
                    ++torn;
                if (PathUtils::get_resource_path("x").size() < 3)
                    ++torn;
            }
        });
    for (int k = 0; k < 2000; ++k)
        set_resources_dir("/set/" + std::to_string(k) + "/resources/with/a/long/enough/name");
    stop = true;
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(early, "/first/resources");
    EXPECT_EQ(resources_dir(), "/set/1999/resources/with/a/long/enough/name");
    set_resources_dir(saved);
}

#include "core/utils/AtomicFile.hpp"

#include "core/Exception.hpp"
#include "core/utils/FileSizeLimit.hpp"
#include "core/utils/TestTempDir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Kerfa;
using KerfaTest::read_file;
using KerfaTest::write_file;
namespace fs = std::filesystem;

namespace {

unsigned mode_of(const fs::path &p)
{
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// Names in the folder; a leftover temporary file shows up here.
std::vector<std::string> names_in(const fs::path &dir)
{
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Sets the umask for one test and restores it.
struct UmaskGuard
{
    explicit UmaskGuard(mode_t m) : old(::umask(m)) {}
    ~UmaskGuard() { ::umask(old); }
    mode_t old;
};

} // namespace

TEST(AtomicFile, ModeIsGivenElseKeptElseDefault)
{
    UmaskGuard umask_guard(022);
    KerfaTest::TempDir tmp;
    struct Case { const char *name; int existing_mode; std::optional<unsigned> given; unsigned expected; };
    const Case cases[] = {
        {"new default", -1, std::nullopt, 0644},
        {"new private", -1, 0600u, 0600},
        {"kept private", 0600, std::nullopt, 0600},
        {"kept group", 0640, std::nullopt, 0640},
        {"kept read-only", 0444, std::nullopt, 0444},
        {"narrowed", 0644, 0600u, 0600},
    };
    for (const Case &c : cases) {
        const fs::path target = tmp.path() / c.name;
        if (c.existing_mode >= 0) {
            write_file(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), mode_t(c.existing_mode)), 0);
        }
        AtomicFile file(target, c.given);
        ASSERT_TRUE(file.is_open()) << c.name << ": " << file.error_message();
        // Content that ends up with a set mode is private while being written.
        if (c.given || c.existing_mode >= 0)
            EXPECT_EQ(mode_of(file.temp_path()) & 077, 0u) << c.name;
        EXPECT_TRUE(file.write("new"));
        ASSERT_TRUE(file.commit()) << c.name << ": " << file.error_message();
        EXPECT_EQ(read_file(target), "new") << c.name;
        EXPECT_EQ(mode_of(target), c.expected) << c.name;
    }
    EXPECT_EQ(names_in(tmp.path()).size(), std::size(cases));
}

TEST(AtomicFile, UncommittedOrFailedWritesKeepTheOldFile)
{
    KerfaTest::TempDir tmp;
    const fs::path target = tmp.path() / "settings.json";
    write_file(target, "old content");
    {
        AtomicFile file(target);
        ASSERT_TRUE(file.is_open());
        file.write("half of the new");
        // Gone out of scope without commit (an exception on the way).
    }
    EXPECT_EQ(read_file(target), "old content");
    {
        AtomicFile file(target);
        file.write("dropped");
        file.discard();
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(read_file(target), "old content");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"settings.json"});

    // A folder that does not exist: nothing can be created.
    AtomicFile nowhere(tmp.path() / "missing" / "f");
    EXPECT_FALSE(nowhere.is_open());
    EXPECT_FALSE(nowhere.write("x"));
    EXPECT_FALSE(nowhere.commit());
    EXPECT_EQ(nowhere.failed_stage(), AtomicFile::Stage::Create);
    EXPECT_EQ(nowhere.error(), ENOENT);
}

TEST(AtomicFile, FullDiskKeepsTheOldFileAndLeavesNoTemporary)
{
    KerfaTest::TempDir tmp;
    const fs::path target = tmp.path() / "model.stl";
    write_file(target, "the old model");
    const int rc = KerfaTest::run_with_file_size_limit(4096, [&] {
        AtomicFile file(target);
        const std::string big(1 << 16, 'x');
        file.write(big);
        if (file.commit())
            return 1;   // reported success on a full disk
        return file.error() == EFBIG ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(read_file(target), "the old model");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"model.stl"});
}

TEST(AtomicFile, RefusesTargetsThatAreNotRegularFiles)
{
    KerfaTest::TempDir tmp;
    fs::create_directory(tmp.path() / "folder");
    ASSERT_EQ(::mkfifo(tmp.str("pipe").c_str(), 0600), 0);
    std::vector<fs::path> targets = {tmp.path() / "folder", tmp.path() / "pipe"};
    if (fs::exists("/dev/full"))
        targets.emplace_back("/dev/full");
    for (const fs::path &target : targets) {
        AtomicFile file(target);
        EXPECT_FALSE(file.is_open()) << target;
        EXPECT_EQ(file.failed_stage(), AtomicFile::Stage::Create) << target;
        EXPECT_NE(file.error_message().find("not a regular file"), std::string::npos) << file.error_message();
        EXPECT_FALSE(file.commit());
    }
    EXPECT_TRUE(fs::is_directory(tmp.path() / "folder"));
    EXPECT_TRUE(fs::is_fifo(tmp.path() / "pipe"));
}

TEST(AtomicFile, LinkToAFileStaysALink)
{
    KerfaTest::TempDir tmp;
    write_file(tmp.path() / "real" / "app.conf", "old");
    ::chmod(tmp.str("real/app.conf").c_str(), 0600);
    fs::create_symlink(tmp.path() / "real" / "app.conf", tmp.path() / "link.conf");
    replace_file(tmp.path() / "link.conf", "new");
    EXPECT_TRUE(fs::is_symlink(tmp.path() / "link.conf"));
    EXPECT_EQ(read_file(tmp.path() / "real" / "app.conf"), "new");
    EXPECT_EQ(mode_of(tmp.path() / "real" / "app.conf"), 0600u);
}

TEST(AtomicFile, ReplaceFileThrowsNamingTheFile)
{
    KerfaTest::TempDir tmp;
    const fs::path target = tmp.path() / "no" / "such" / "folder.ini";
    try {
        replace_file(target, "x");
        FAIL() << "no exception";
    } catch (const FileIOError &e) {
        EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
    }
    // Read back before commit: flush() makes the content visible by path.
    AtomicFile file(tmp.path() / "f");
    file.write("abc");
    ASSERT_TRUE(file.flush());
    EXPECT_EQ(read_file(file.temp_path()), "abc");
    EXPECT_FALSE(fs::exists(tmp.path() / "f"));
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(read_file(tmp.path() / "f"), "abc");
}

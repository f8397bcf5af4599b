#include "core/utils/Files.hpp"

#include "core/Exception.hpp"
#include "core/utils/Dirs.hpp"
#include "core/utils/TestTempDir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Kerfa;
using KerfaTest::read_file;
using KerfaTest::write_file;
namespace fs = std::filesystem;

TEST(Files, CopyWithCheckReplacesAndLeavesNoTemp)
{
    KerfaTest::TempDir tmp;
    write_file(tmp.path() / "src", "new content");
    write_file(tmp.path() / "dst", "old");
    std::string error;
    EXPECT_EQ(copy_file(tmp.str("src"), tmp.str("dst"), error, true), COPY_OK);
    EXPECT_EQ(read_file(tmp.path() / "dst"), "new content");
    EXPECT_FALSE(fs::exists(tmp.path() / "dst.tmp"));
    EXPECT_TRUE(error.empty());
}

TEST(Files, CopyFromMissingSourceKeepsDestination)
{
    KerfaTest::TempDir tmp;
    write_file(tmp.path() / "dst", "keep me");
    std::string error;
    EXPECT_EQ(copy_file(tmp.str("missing"), tmp.str("dst"), error, false), COPY_FAILED);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read_file(tmp.path() / "dst"), "keep me");
    EXPECT_FALSE(fs::exists(tmp.path() / "dst.tmp"));
}

TEST(Files, CheckCopyCases)
{
    KerfaTest::TempDir tmp;
    const std::string block(8388608, 'q');
    std::string changed = block + block;
    changed[8388608 + 17] = 'x';
    struct Case { std::string a, b; CopyOutcome expected; };
    const Case cases[] = {
        {"", "", COPY_OK},
        {"abc", "abc", COPY_OK},
        {"abc", "abd", COPY_MISMATCH},
        {"abc", "abcd", COPY_MISMATCH},
        {block + block, block + block, COPY_OK},   // an exact multiple of the block size
        {block + block, changed, COPY_MISMATCH},
    };
    for (const Case &c : cases) {
        write_file(tmp.path() / "a", c.a);
        write_file(tmp.path() / "b", c.b);
        EXPECT_EQ(check_copy(tmp.str("a"), tmp.str("b")), c.expected) << c.a.size() << " vs " << c.b.size();
    }
    EXPECT_EQ(check_copy(tmp.str("missing"), tmp.str("b")), COPY_SOURCE_UNREADABLE);
    EXPECT_EQ(check_copy(tmp.str("a"), tmp.str("missing")), COPY_TARGET_UNREADABLE);
}

TEST(Files, RenameReplacesAtomicallyAndKeepsTargetOnFailure)
{
    KerfaTest::TempDir tmp;
    write_file(tmp.path() / "from", "from");
    write_file(tmp.path() / "to", "to");
    EXPECT_FALSE(rename_file(tmp.str("from"), tmp.str("to")));
    EXPECT_EQ(read_file(tmp.path() / "to"), "from");
    EXPECT_FALSE(fs::exists(tmp.path() / "from"));
    // A failed rename must not have removed the target first.
    EXPECT_TRUE(rename_file(tmp.str("missing"), tmp.str("to")));
    EXPECT_EQ(read_file(tmp.path() / "to"), "from");
}

TEST(Files, CopyDirectoryRecursivelyFilterOnlyAtTopAndReplacesTarget)
{
    KerfaTest::TempDir tmp;
    write_file(tmp.path() / "src" / "a.json", "top");
    write_file(tmp.path() / "src" / "b.ini", "b");
    write_file(tmp.path() / "src" / "sub" / "a.json", "nested");
    write_file(tmp.path() / "dst" / "stale.txt", "stale");
    copy_directory_recursively(tmp.path() / "src", tmp.path() / "dst", [](const std::string &name) { return name == "a.json"; });
    EXPECT_FALSE(fs::exists(tmp.path() / "dst" / "a.json"));
    EXPECT_EQ(read_file(tmp.path() / "dst" / "b.ini"), "b");
    EXPECT_EQ(read_file(tmp.path() / "dst" / "sub" / "a.json"), "nested");
    EXPECT_FALSE(fs::exists(tmp.path() / "dst" / "stale.txt"));
    // Nothing of the staging folders is left beside the target.
    int entries = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(tmp.path()))
        ++entries;
    EXPECT_EQ(entries, 2);
}

TEST(Files, CopyDirectoryRecursivelyFailureKeepsOldTarget)
{
    KerfaTest::TempDir tmp;
    write_file(tmp.path() / "src" / "ok.txt", "ok");
    // A named pipe cannot be copied as a file, whoever runs the test.
    ASSERT_EQ(::mkfifo(tmp.str("src/pipe").c_str(), 0600), 0);
    write_file(tmp.path() / "dst" / "precious.txt", "precious");
    try {
        copy_directory_recursively(tmp.path() / "src", tmp.path() / "dst");
        FAIL() << "no exception";
    } catch (const CriticalException &e) {
        EXPECT_NE(std::string(e.what()).find("Copying directory"), std::string::npos);
    }
    EXPECT_EQ(read_file(tmp.path() / "dst" / "precious.txt"), "precious");
    EXPECT_FALSE(fs::exists(tmp.path() / "dst" / "ok.txt"));

    EXPECT_THROW(copy_directory_recursively(tmp.path() / "nope", tmp.path() / "dst"), CriticalException);
    EXPECT_TRUE(fs::exists(tmp.path() / "dst" / "precious.txt"));
}

TEST(Files, CopiesAreOpenToOthersNoMoreThanTheirSource)
{
    KerfaTest::TempDir tmp;
    auto mode_of = [](const fs::path &p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    };
    struct Case { unsigned source; unsigned copy; };
    // The owner may always read and write the copy.
    const Case cases[] = {{0600, 0600}, {0640, 0640}, {0644, 0644}, {0400, 0600}, {0755, 0755}};
    for (const Case &c : cases) {
        write_file(tmp.path() / "preset.json", "{\"printhost_apikey\": \"k\"}");
        ASSERT_EQ(::chmod(tmp.str("preset.json").c_str(), c.source), 0);
        write_file(tmp.path() / "copy.json", "old");
        ASSERT_EQ(::chmod(tmp.str("copy.json").c_str(), 0644), 0);
        std::string error;
        ASSERT_EQ(copy_file(tmp.str("preset.json"), tmp.str("copy.json"), error, true), COPY_OK) << error;
        EXPECT_EQ(mode_of(tmp.path() / "copy.json"), c.copy) << std::oct << c.source;
        EXPECT_EQ(read_file(tmp.path() / "copy.json"), read_file(tmp.path() / "preset.json"));
    }

    write_file(tmp.path() / "user" / "printer" / "host.json", "secret");
    ::chmod(tmp.str("user/printer/host.json").c_str(), 0600);
    ::chmod(tmp.str("user/printer").c_str(), 0700);
    copy_directory_recursively(tmp.path() / "user", tmp.path() / "backup");
    EXPECT_EQ(mode_of(tmp.path() / "backup" / "printer" / "host.json"), 0600u);
    EXPECT_EQ(mode_of(tmp.path() / "backup" / "printer"), 0700u);
}

TEST(Files, StringFilesRoundTripAndFail)
{
    KerfaTest::TempDir tmp;
    const std::string data("bin\0ary\n", 8);
    save_string_file(tmp.path() / "s.txt", data);
    std::string back;
    load_string_file(tmp.path() / "s.txt", back);
    EXPECT_EQ(back, data);
    save_string_file(tmp.path() / "s.txt", "short");
    load_string_file(tmp.path() / "s.txt", back);
    EXPECT_EQ(back, "short");
    // Replacing keeps the access rights of the old file.
    ::chmod(tmp.str("s.txt").c_str(), 0600);
    save_string_file(tmp.path() / "s.txt", "secret");
    struct stat st {};
    ASSERT_EQ(::stat(tmp.str("s.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_ANY_THROW(load_string_file(tmp.path() / "missing", back));
    EXPECT_ANY_THROW(save_string_file(tmp.path() / "no" / "dir" / "f", "x"));
}

TEST(Files, Md5OfFiles)
{
    KerfaTest::TempDir tmp;
    std::string md5;
    write_file(tmp.path() / "empty", "");
    EXPECT_TRUE(vdl_calc_md5(tmp.str("empty"), md5));
    EXPECT_EQ(md5, "D41D8CD98F00B204E9800998ECF8427E");
    write_file(tmp.path() / "abc", "abc");
    EXPECT_TRUE(vdl_calc_md5(tmp.str("abc"), md5));
    EXPECT_EQ(md5, "900150983CD24FB0D6963F7D28E17F72");
    // Larger than one read block.
    write_file(tmp.path() / "big", std::string(65536 * 2 + 5, 'z'));
    EXPECT_TRUE(vdl_calc_md5(tmp.str("big"), md5));
    EXPECT_EQ(md5.size(), 32u);

    EXPECT_THROW(vdl_calc_md5(tmp.str("missing"), md5), fs::filesystem_error);
    if (::geteuid() != 0) {
        ::chmod(tmp.str("abc").c_str(), 0);
        EXPECT_FALSE(vdl_calc_md5(tmp.str("abc"), md5));
        EXPECT_TRUE(md5.empty());
    }
    // A folder is not a readable file either.
    fs::create_directory(tmp.path() / "folder");
    EXPECT_FALSE(vdl_calc_md5(tmp.str("folder"), md5));
}

TEST(Files, ExtensionTests)
{
    EXPECT_TRUE(is_gcode_file("a.G"));
    EXPECT_TRUE(is_gcode_file("a.GCODE"));
    EXPECT_FALSE(is_gcode_file("a.gco"));
    EXPECT_TRUE(is_json_file("x.JSON"));
    EXPECT_TRUE(is_img_file("a.Png"));
    EXPECT_TRUE(is_img_file("a.svg"));
    EXPECT_FALSE(is_img_file("a.jpg"));
    EXPECT_TRUE(is_gallery_file(std::string("a.stl"), ""));
    EXPECT_TRUE(is_gallery_file(std::string("a.STL"), ".stl"));

    KerfaTest::TempDir tmp;
    write_file(tmp.path() / "p.INI", "");
    fs::create_directory(tmp.path() / "d.ini");
    EXPECT_TRUE(is_ini_file(fs::directory_entry(tmp.path() / "p.INI")));
    EXPECT_FALSE(is_ini_file(fs::directory_entry(tmp.path() / "d.ini")));
    EXPECT_FALSE(is_idx_file(fs::directory_entry(tmp.path() / "p.INI")));
    EXPECT_TRUE(is_gallery_file(fs::directory_entry(tmp.path() / "p.INI"), ".ini"));

    set_sys_shapes_dir("/res/shapes");
    set_user_data_dir(tmp.str());
    EXPECT_TRUE(is_shapes_dir("/res/shapes"));
    EXPECT_TRUE(is_shapes_dir(tmp.str() + "/shapes"));
    EXPECT_FALSE(is_shapes_dir("/res"));
}

TEST(Files, DebugOutPathMakesSubFolder)
{
    KerfaTest::TempDir tmp;
    set_user_data_dir(tmp.str());
    const std::string p = debug_out_path("layers/%d.svg", 3);
    EXPECT_EQ(p, tmp.str() + "/SVG/layers/3.svg");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "SVG" / "layers"));
}

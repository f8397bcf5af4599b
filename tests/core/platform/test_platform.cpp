#include "core/platform/Platform.hpp"
#include "core/platform/PlyReader.hpp"

#include "core/utils/TestTempDir.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include "support/TestData.hpp"

using namespace Kerfa;
namespace fs = std::filesystem;

TEST(Platform, DataFolderRules)
{
    KerfaTest::TempDir tmp;
    const std::string exe = tmp.str("bin/kerfa");
    KerfaTest::write_file(exe, "");
    // No option, no folder beside the executable: the per-user folder.
    const std::string fallback = resolve_data_dir("", exe);
    EXPECT_TRUE(fallback.size() > 14 && fallback.compare(fallback.size() - 14, 14, "/CorvaneZirevo") == 0) << fallback;
    // A data_dir folder beside the executable wins over the per-user one.
    fs::create_directories(tmp.path() / "bin" / "data_dir");
    EXPECT_EQ(resolve_data_dir("", exe), tmp.str("bin/data_dir"));
    // The start-up option wins over everything.
    EXPECT_EQ(resolve_data_dir("/my/data", exe), "/my/data");
    // A plain file named data_dir is not a folder.
    fs::remove(tmp.path() / "bin" / "data_dir");
    KerfaTest::write_file(tmp.path() / "bin" / "data_dir", "");
    EXPECT_EQ(resolve_data_dir("", exe), fallback);
}

TEST(Platform, PrivateTempDirIsOursAndClosed)
{
    const std::string dir = private_temp_dir();
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(private_temp_dir(), dir);
}

TEST(Platform, PrivateTempDirRefusesFoldersOthersControl)
{
    KerfaTest::TempDir tmp;
    const std::string name = "CorvaneZirevo-" + std::to_string(::geteuid());
    // First use creates the predictable folder, closed to others.
    fs::create_directory(tmp.path() / "clean");
    EXPECT_EQ(private_temp_dir_in(tmp.str("clean")), tmp.str("clean/" + name));

    // Someone prepared the predictable name open to all, or as a link.
    fs::create_directory(tmp.path() / "open");
    fs::create_directory(tmp.path() / "open" / name);
    ::chmod(tmp.str("open/" + name).c_str(), 0777);
    fs::create_directory(tmp.path() / "link");
    fs::create_directory(tmp.path() / "elsewhere");
    ::chmod(tmp.str("elsewhere").c_str(), 0700);
    fs::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "link" / name);
    for (const std::string base : {"open", "link"}) {
        const std::string dir = private_temp_dir_in(tmp.str(base));
        EXPECT_NE(dir, tmp.str(base + "/" + name));
        struct stat st {};
        ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
}

TEST(Platform, MemoryAndProcessQueries)
{
    uint64_t resident = 0, peak = 0;
    ASSERT_TRUE(process_resident_memory(resident));
    ASSERT_TRUE(process_peak_memory(peak));
    EXPECT_GT(resident, 1024u * 1024u);
    // Peak is reported in bytes, so it is at least the current size.
    EXPECT_GE(peak + 4096 * 256, resident);
    EXPECT_GT(physical_memory_bytes(), resident);
    const std::string exe = executable_path();
    EXPECT_FALSE(exe.empty());
    EXPECT_EQ(process_executable_path(0), exe);
    EXPECT_EQ(process_executable_path(-1), "");
}

TEST(Platform, RandomUuidsAreVersion4)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string u = random_uuid_v4();
        ASSERT_EQ(u.size(), 36u);
        EXPECT_EQ(u[8], '-');
        EXPECT_EQ(u[13], '-');
        EXPECT_EQ(u[14], '4');
        EXPECT_NE(std::strchr("89ab", u[19]), nullptr);
        EXPECT_EQ(u.find_first_not_of("0123456789abcdef-"), std::string::npos);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(Platform, ExceptionGuard)
{
    EXPECT_EQ(run_with_platform_exception_guard([] {}), "");
    EXPECT_EQ(run_with_platform_exception_guard({}), "");
    EXPECT_EQ(run_with_platform_exception_guard([] { throw PlatformException(); }), "(no reason)");
    EXPECT_EQ(run_with_platform_exception_guard([] { throw PlatformException("gone"); }), "gone");
    EXPECT_THROW(run_with_platform_exception_guard([] { throw std::runtime_error("ours"); }), std::runtime_error);
    EXPECT_TRUE(is_macos_support_boost_add_file_log());
}

namespace {

// A unit cube as 8 vertices and 6 quads, in the three PLY encodings.
std::string cube_ply(const std::string &format)
{
    const float v[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int f[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    std::string s = "ply\nformat " + format + " 1.0\ncomment cube\nelement vertex 8\n"
                    "property float x\nproperty float y\nproperty float z\nproperty uchar red\n"
                    "element face 6\nproperty list uchar int vertex_indices\nend_header\n";
    const bool big = format == "binary_big_endian";
    auto put = [&](const void *p, size_t n) {
        const char *c = static_cast<const char *>(p);
        for (size_t i = 0; i < n; ++i)
            s.push_back(big ? c[n - 1 - i] : c[i]);
    };
    for (auto &p : v) {
        if (format == "ascii") {
            s += std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " 200\n";
        } else {
            put(&p[0], 4); put(&p[1], 4); put(&p[2], 4);
            s.push_back(char(200));
        }
    }
    for (auto &q : f) {
        if (format == "ascii") {
            s += "4 " + std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]) + " " + std::to_string(q[3]) + "\n";
        } else {
            s.push_back(4);
            for (int k = 0; k < 4; ++k)
                put(&q[k], 4);
        }
    }
    return s;
}

} // namespace

TEST(Platform, PlyCubeConvertsToStl)
{
    KerfaTest::TempDir tmp;
    for (const std::string format : {"ascii", "binary_little_endian", "binary_big_endian"}) {
        const std::string ply = tmp.str("cube_" + format + ".PLY");
        KerfaTest::write_file(ply, cube_ply(format));
        std::string error;
        const std::string stl = make_temp_stl_with_modelio(ply, &error);
        ASSERT_FALSE(stl.empty()) << format << ": " << error;
        EXPECT_EQ(fs::path(stl).extension(), ".stl");
        const std::string data = KerfaTest::read_file(stl);
        ASSERT_EQ(data.size(), 84u + 12u * 50u) << format;
        uint32_t count = 0;
        std::memcpy(&count, data.data() + 80, 4);
        EXPECT_EQ(count, 12u);
        // Every corner of every triangle lies on the unit cube.
        for (size_t t = 0; t < 12; ++t)
            for (size_t k = 0; k < 9; ++k) {
                float c = 0;
                std::memcpy(&c, data.data() + 84 + t * 50 + 12 + k * 4, 4);
                EXPECT_TRUE(c == 0.f || c == 1.f) << format << " " << c;
            }
        struct stat st {};
        ASSERT_EQ(::stat(stl.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
        const std::string second = make_temp_stl_with_modelio(ply);
        EXPECT_NE(second, stl);
        delete_temp_file(stl);
        delete_temp_file(second);
        EXPECT_FALSE(fs::exists(stl));
    }
    delete_temp_file(tmp.str("never-existed"));
}

TEST(Platform, ConversionRefusesOtherFormatsAndBrokenPly)
{
    KerfaTest::TempDir tmp;
    KerfaTest::write_file(tmp.path() / "scene.usdz", "PK");
    std::string error;
    EXPECT_EQ(make_temp_stl_with_modelio(tmp.str("scene.usdz"), &error), "");
    EXPECT_NE(error.find("not supported"), std::string::npos) << error;

    const std::string good = cube_ply("binary_little_endian");
    struct Case { std::string name, data, fragment; };
    const Case cases[] = {
        {"not_ply", "solid x\n", "Not a PLY"},
        {"truncated", good.substr(0, good.size() - 7), "truncated"},
        {"huge_count", "ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\nproperty float x\nproperty float y\nproperty float z\nend_header\n", "truncated"},
        {"bad_index", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n", "does not exist"},
        {"no_header_end", "ply\nformat ascii 1.0\nelement vertex 0\n", "incomplete"},
        {"no_faces", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\nend_header\n0 0 0\n", "no faces"},
    };
    for (const Case &c : cases) {
        PlyMesh mesh;
        EXPECT_FALSE(read_ply_from_memory(c.data, mesh, error)) << c.name;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.name << ": " << error;
        const std::string path = tmp.str(c.name + ".ply");
        KerfaTest::write_file(path, c.data);
        EXPECT_EQ(make_temp_stl_with_modelio(path), "") << c.name;
    }
    EXPECT_EQ(make_temp_stl_with_modelio(tmp.str("missing.ply"), &error), "");
    EXPECT_FALSE(error.empty());
}

TEST(Platform, PlyCraftedFilesAreRefusedOrReadWithinTheirBytes)
{
    const std::string dir = KerfaTest::test_data_dir() + "/fuzz/ply/";
    struct Case { const char *file; const char *fragment; };   // null fragment: reads
    const Case cases[] = {
        // The body offset once ran one past the end and reads wrapped around.
        {"end_header_no_newline.ply", "truncated"},
        // A count on an element without properties once looped without end.
        {"element_without_properties_huge_count.ply", nullptr},
        // A list count that no integer holds was cast to one.
        {"ascii_list_count_1e300.ply", "truncated"},
        {"ascii_coordinate_1e300.ply", "vertex 1 has a coordinate"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        PlyMesh mesh;
        std::string error;
        const bool ok = read_ply(dir + c.file, mesh, error);
        if (c.fragment == nullptr) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(mesh.vertices.size(), 3u);
            EXPECT_EQ(mesh.triangles.size(), 1u);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
        }
    }
}

TEST(Platform, PlyCountsAreCheckedAgainstTheBytesLeft)
{
    const std::string vertex3 = "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
    const std::string face1 = "element face 1\nproperty list uchar int vertex_indices\n";
    const std::string corners = "0 0 0\n1 0 0\n0 1 0\n";
    struct Case { std::string name, data; bool ok; };
    const Case cases[] = {
        // Ends right after end_header: nothing past the end is read.
        {"ascii, end_header last, no body", "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nend_header", false},
        {"list count inf", "ply\nformat ascii 1.0\n" + vertex3 + face1 + "end_header\n" + corners + "inf 0 1 2\n", false},
        {"list count nan", "ply\nformat ascii 1.0\n" + vertex3 + face1 + "end_header\n" + corners + "nan 0 1 2\n", false},
        {"list count just over the rest", "ply\nformat ascii 1.0\n" + vertex3 + face1 + "end_header\n" + corners + "9 0 1 2\n", false},
        {"coordinate inf", "ply\nformat ascii 1.0\n" + vertex3 + face1 + "end_header\n0 0 inf\n1 0 0\n0 1 0\n3 0 1 2\n", false},
        // 3 vertices of 12 bytes need 36 bytes; 35 are there.
        {"binary vertices one byte short", "ply\nformat binary_little_endian 1.0\n" + vertex3 + "end_header\n" + std::string(35, '\0'), false},
        {"empty elements around the mesh", "ply\nformat ascii 1.0\nelement material 9223372036854775807\n" + vertex3 + "element edge 0\nproperty int a\n" + face1 + "end_header\n" + corners + "3 0 1 2\n", true},
        {"CRLF lines", "ply\r\nformat ascii 1.0\r\n" + vertex3 + face1 + "end_header\r\n" + corners + "3 0 1 2\r\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlyMesh mesh;
        std::string error;
        EXPECT_EQ(read_ply_from_memory(c.data, mesh, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
        }
    }
}

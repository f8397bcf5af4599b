// The kerfa command run as a child process in a private folder, with tiny
// generated meshes; shared by the command's end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace KerfaTest {

namespace fs = std::filesystem;

struct RunResult
{
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

struct Box
{
    std::array<float, 3> min, max;
};

// A binary STL of closed boxes, outward-facing triangles.
inline void write_boxes_stl(const fs::path &path, const std::vector<Box> &boxes)
{
    std::string data(80, '\0');
    auto put_u32 = [&data](uint32_t v) { data.append(reinterpret_cast<const char *>(&v), 4); };
    auto put_f = [&data](float v) { data.append(reinterpret_cast<const char *>(&v), 4); };
    put_u32(uint32_t(12 * boxes.size()));
    for (const Box &b : boxes) {
        auto v = [&b](int i) {
            return std::array<float, 3>{ (i & 1) ? b.max[0] : b.min[0], (i & 2) ? b.max[1] : b.min[1], (i & 4) ? b.max[2] : b.min[2] };
        };
        // Corner indices by bits x=1, y=2, z=4; two counter-clockwise triangles per face seen from outside.
        static const int faces[12][3] = { { 0, 2, 3 }, { 0, 3, 1 }, { 4, 5, 7 }, { 4, 7, 6 }, { 0, 1, 5 }, { 0, 5, 4 },
                                          { 2, 6, 7 }, { 2, 7, 3 }, { 0, 4, 6 }, { 0, 6, 2 }, { 1, 3, 7 }, { 1, 7, 5 } };
        for (const auto &f : faces) {
            const std::array<float, 3> a = v(f[0]), b = v(f[1]), c = v(f[2]);
            const std::array<float, 3> u{ b[0] - a[0], b[1] - a[1], b[2] - a[2] }, w{ c[0] - a[0], c[1] - a[1], c[2] - a[2] };
            const std::array<float, 3> n{ u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0] };
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (float x : n)
                put_f(len > 0.f ? x / len : 0.f);
            for (int corner : f)
                for (float c : v(corner))
                    put_f(c);
            data.append(2, '\0');
        }
    }
    write_file(path, data);
}

// Facet count and bounding box of a binary STL.
struct StlInfo
{
    uint32_t facets = 0;
    std::array<float, 3> min{}, max{};
};

inline StlInfo read_binary_stl(const fs::path &path)
{
    const std::string data = read_file(path);
    StlInfo info;
    if (data.size() < 84)
        return info;
    std::memcpy(&info.facets, data.data() + 80, 4);
    if (data.size() < 84 + size_t(info.facets) * 50)
        return StlInfo{};
    info.min.fill(std::numeric_limits<float>::max());
    info.max.fill(std::numeric_limits<float>::lowest());
    for (uint32_t i = 0; i < info.facets; ++i)
        for (int v = 0; v < 3; ++v)
            for (int c = 0; c < 3; ++c) {
                float x;
                std::memcpy(&x, data.data() + 84 + i * 50 + 12 + v * 12 + c * 4, 4);
                info.min[c] = std::min(info.min[c], x);
                info.max[c] = std::max(info.max[c], x);
            }
    return info;
}

class KerfaCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kerfa-cli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        m_dir = pattern;
        fs::create_directory(out_dir());
        write_boxes_stl(cube(), { { { 0, 0, 0 }, { 10, 10, 10 } } });
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    fs::path dir() const { return m_dir; }
    fs::path out_dir() const { return m_dir / "out"; }
    fs::path cube() const { return m_dir / "cube.stl"; }

    std::vector<std::string> out_files() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(out_dir()))
            names.push_back(e.path().filename().string());
        return names;
    }

    // Runs the program with `args` in the test's folder.
    RunResult run(const std::vector<std::string> &args) const
    {
        const fs::path out_path = m_dir / ".stdout", err_path = m_dir / ".stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> argv_store{ KERFA_EXECUTABLE };
        argv_store.insert(argv_store.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : argv_store)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        // Relative paths in the arguments are taken from the test's folder.
        const fs::path cwd = fs::current_path();
        fs::current_path(m_dir);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, KERFA_EXECUTABLE, &actions, nullptr, argv.data(), environ);
        fs::current_path(cwd);
        posix_spawn_file_actions_destroy(&actions);
        RunResult result;
        if (rc != 0) {
            result.err = std::string("spawn failed: ") + std::strerror(rc);
            return result;
        }
        int wstatus = 0;
        while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        result.out = read_file(out_path);
        result.err = read_file(err_path);
        fs::remove(out_path);
        fs::remove(err_path);
        return result;
    }

private:
    fs::path m_dir;
};

inline bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The numbers after "name = " in the --info text, in order.
inline std::vector<double> info_values(const std::string &text, const std::string &name)
{
    std::vector<double> values;
    const std::string key = name + " = ";
    for (size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + 1))
        if (pos == 0 || text[pos - 1] == '\n')
            values.push_back(std::strtod(text.c_str() + pos + key.size(), nullptr));
    return values;
}

} // namespace KerfaTest

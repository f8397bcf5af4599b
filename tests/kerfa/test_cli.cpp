// End-to-end tests of the kerfa command: the built executable run on tiny
// generated meshes, its exit status, messages and output files checked.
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

namespace fs = std::filesystem;

namespace {

struct RunResult
{
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

struct Box
{
    std::array<float, 3> min, max;
};

// A binary STL of closed boxes, outward-facing triangles.
void write_boxes_stl(const fs::path &path, const std::vector<Box> &boxes)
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

StlInfo read_binary_stl(const fs::path &path)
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

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The numbers after "name = " in the --info text, in order.
std::vector<double> info_values(const std::string &text, const std::string &name)
{
    std::vector<double> values;
    const std::string key = name + " = ";
    for (size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + 1))
        if (pos == 0 || text[pos - 1] == '\n')
            values.push_back(std::strtod(text.c_str() + pos + key.size(), nullptr));
    return values;
}

TEST_F(KerfaCommand, HelpListsTheCommandLineEntries)
{
    for (const std::vector<std::string> &args : { std::vector<std::string>{}, { "--help" }, { "-h" }, { "--help", "cube.stl" } }) {
        const RunResult r = run(args);
        SCOPED_TRACE(args.empty() ? std::string("(no arguments)") : args.front());
        EXPECT_EQ(r.status, 0) << r.err;
        for (const char *flag : { "--export-stl", "--load-settings", "--outputdir", "--slice", "--scale", "--rotate-x",
                                  "--ensure-on-bed", "--pipe", "-h" })
            EXPECT_TRUE(contains(r.out, flag)) << flag << " missing from:\n" << r.out;
        EXPECT_TRUE(out_files().empty());
    }
}

TEST_F(KerfaCommand, InfoDescribesEachObjectAfterTheTransformations)
{
    write_boxes_stl(dir() / "two.stl", { { { 0, 0, 0 }, { 10, 20, 5 } } });
    RunResult r = run({ "--info", "cube.stl", "two.stl" });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "[cube.stl]")) << r.out;
    EXPECT_TRUE(contains(r.out, "[two.stl]")) << r.out;
    EXPECT_TRUE(contains(r.out, "size_y = 20.000000")) << r.out;
    EXPECT_TRUE(contains(r.out, "manifold = yes")) << r.out;
    const std::vector<double> volumes = info_values(r.out, "volume");
    ASSERT_EQ(volumes.size(), 2u) << r.out;
    EXPECT_NEAR(volumes[0], 1000., 1e-2);
    EXPECT_NEAR(volumes[1], 1000., 1e-2);
    EXPECT_EQ(r.out.find("[cube.stl]"), 0u) << "nothing but the information on standard output";

    r = run({ "--info", "--scale", "2", "cube.stl" });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "size_x = 20.000000")) << r.out;
    ASSERT_EQ(info_values(r.out, "volume").size(), 1u);
    EXPECT_NEAR(info_values(r.out, "volume")[0], 8000., 1e-1);
}

TEST_F(KerfaCommand, ExportStlAppliesTheTransformations)
{
    write_boxes_stl(dir() / "slab.stl", { { { 0, 0, 0 }, { 10, 20, 5 } } });
    write_boxes_stl(dir() / "sunk.stl", { { { 0, 0, -4 }, { 10, 10, 6 } } });
    struct Case
    {
        std::vector<std::string> args;
        const char *output;
        uint32_t facets;
        std::array<float, 3> size;
        float min_z; // NaN: not checked
    };
    const float any = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        { { "--scale", "2", "cube.stl" }, "cube.stl", 12, { 20, 20, 20 }, any },
        { { "--scale=0.5", "cube.stl" }, "cube.stl", 12, { 5, 5, 5 }, any },
        { { "--rotate", "90", "slab.stl" }, "slab.stl", 12, { 20, 10, 5 }, any },
        { { "--rotate-x", "90", "slab.stl" }, "slab.stl", 12, { 10, 5, 20 }, any },
        { { "--rotate-y", "-90", "slab.stl" }, "slab.stl", 12, { 5, 20, 10 }, any },
        { { "--convert-unit", "cube.stl" }, "cube.stl", 12, { 254, 254, 254 }, any },
        { { "sunk.stl" }, "sunk.stl", 12, { 10, 10, 10 }, -4 },
        { { "--ensure-on-bed", "sunk.stl" }, "sunk.stl", 12, { 10, 10, 10 }, 0 },
        { { "cube.stl", "slab.stl" }, "cube.stl", 24, { 10, 20, 10 }, any },
    };
    for (const Case &c : cases) {
        std::string label;
        for (const std::string &a : c.args)
            label += a + " ";
        SCOPED_TRACE(label);
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        std::vector<std::string> args{ "--export-stl", "--outputdir", "out" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const fs::path written = out_dir() / c.output;
        EXPECT_TRUE(contains(r.out, written.filename().string())) << r.out;
        const StlInfo info = read_binary_stl(written);
        EXPECT_EQ(info.facets, c.facets);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(info.max[k] - info.min[k], c.size[k], 1e-3) << "axis " << k;
        if (c.min_z == c.min_z) {
            EXPECT_NEAR(info.min[2], c.min_z, 1e-3);
        }
        EXPECT_EQ(out_files().size(), 1u) << "only the STL is written";
    }
    // The inputs are never touched.
    EXPECT_EQ(read_binary_stl(cube()).max[0], 10.f);
}

TEST_F(KerfaCommand, ExportedSettingsCarryCommandLineValuesAndNoSecret)
{
    const std::string secret = "k3rfa-s3cr3t-v4lue";
    write_file(dir() / "host.ini", "printhost_apikey = " + secret + "\nprinthost_password = " + secret + "\nlayer_height = 0.3\n");
    RunResult r = run({ "--load-settings", "host.ini", "--layer_height", "0.25", "--wall-loops", "4", "--debug", "5",
                        "--export-settings", "first.json", "--outputdir", "out" });
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string first = read_file(out_dir() / "first.json");
    EXPECT_TRUE(contains(first, "\"layer_height\": \"0.25\"")) << first.substr(0, 400);
    EXPECT_TRUE(contains(first, "\"wall_loops\": \"4\""));
    EXPECT_FALSE(contains(first, secret));
    EXPECT_FALSE(contains(r.out + r.err, secret)) << "secret reached the output or the log";

    // The export loads back; an INI export of it keeps the values too.
    r = run({ "--load-settings", "out/first.json", "--export-settings", "second.ini", "--outputdir", "out" });
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string second = read_file(out_dir() / "second.ini");
    EXPECT_TRUE(contains(second, "layer_height = 0.25")) << second.substr(0, 400);
    EXPECT_TRUE(contains(second, "wall_loops = 4"));
    EXPECT_FALSE(contains(second, secret));

    // Later files win over earlier ones, the command line over both.
    write_file(dir() / "a.ini", "layer_height = 0.1\nwall_loops = 2\n");
    write_file(dir() / "b.ini", "layer_height = 0.15\n");
    r = run({ "--load-settings", "a.ini;b.ini", "--wall_loops", "5", "--export-settings", "third.ini", "--outputdir", "out" });
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string third = read_file(out_dir() / "third.ini");
    EXPECT_TRUE(contains(third, "layer_height = 0.15"));
    EXPECT_TRUE(contains(third, "wall_loops = 5"));
}

TEST_F(KerfaCommand, FilamentFilesFillOneSlotEach)
{
    write_file(dir() / "pla.ini", "filament_type = PLA\nnozzle_temperature = 210\n");
    write_file(dir() / "petg.ini", "filament_type = PETG\nnozzle_temperature = 240\n");
    const RunResult r = run({ "--load-filaments", "pla.ini;petg.ini", "--export-settings", "s.ini", "--outputdir", "out" });
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string s = read_file(out_dir() / "s.ini");
    EXPECT_TRUE(contains(s, "filament_type = PLA;PETG")) << s.substr(0, 200);
    EXPECT_TRUE(contains(s, "nozzle_temperature = 210,240"));
}

// Every failure: a non-zero status, one message naming the file or option,
// and nothing written.
TEST_F(KerfaCommand, BadInputFailsWithAMessageAndWritesNothing)
{
    write_file(dir() / "garbage.stl", "this is not a mesh");
    write_file(dir() / "empty.stl", "");
    write_file(dir() / "shape.xyz", "1 2 3\n");
    write_file(dir() / "broken.json", "{ \"layer_height\": ");
    write_file(dir() / "child.json", "{ \"inherits\": \"Some Base Process\", \"layer_height\": \"0.2\" }");
    write_file(dir() / "plain.txt", "progress goes elsewhere");
    fs::create_directory(dir() / "folder.stl");
    struct Case
    {
        std::vector<std::string> args;
        std::vector<const char *> expected; // parts of the message
    };
    const std::vector<Case> cases = {
        { { "--export-stl", "missing.stl" }, { "missing.stl", "does not exist" } },
        { { "--export-stl", "folder.stl" }, { "folder.stl" } },
        { { "--export-stl", "garbage.stl" }, { "garbage.stl" } },
        { { "--export-stl", "empty.stl" }, { "empty.stl" } },
        { { "--export-stl", "shape.xyz" }, { "shape.xyz" } },
        { { "--export-stl", "--no-such-option", "cube.stl" }, { "--no-such-option" } },
        { { "--export-stl", "--scale", "abc", "cube.stl" }, { "--scale" } },
        { { "--export-stl", "--scale", "0", "cube.stl" }, { "--scale" } },
        { { "--export-stl", "--rotate", "nan", "cube.stl" }, { "--rotate" } },
        { { "--export-stl", "--wall_loops", "many", "cube.stl" }, { "--wall-loops" } },
        { { "--export-stl" }, { "plate is empty" } },
        { { "--info" }, { "plate is empty" } },
        { { "cube.stl" }, { "nothing to do" } },
        { { "--layer_height", "0.2" }, { "nothing to do" } },
        { { "--export-stl", "--outputdir", "nowhere", "cube.stl" }, { "--outputdir", "nowhere" } },
        { { "--export-stl", "--outputdir", "cube.stl", "cube.stl" }, { "--outputdir", "not a folder" } },
        { { "--export-stl", "--outputdir", ".", "cube.stl" }, { "--export-stl", "overwrite" } },
        { { "--export-settings", "../escape.json" }, { "--export-settings", "plain file name" } },
        { { "--export-settings", "sub/s.json" }, { "--export-settings" } },
        { { "--export-settings", "s.txt" }, { "--export-settings", ".json or .ini" } },
        { { "--export-settings", "s.json", "--layer_height", "0" }, { "--layer-height" } },
        { { "--export-settings", "s.json", "--load-settings", "missing.json" }, { "missing.json" } },
        { { "--export-settings", "s.json", "--load-settings", "broken.json" }, { "broken.json" } },
        { { "--export-settings", "s.json", "--load-settings", "child.json" }, { "child.json", "inherits" } },
        { { "--export-settings", "s.json", "--load-filaments", "missing.ini" }, { "--load-filaments", "missing.ini" } },
        { { "--export-settings", "s.json", "--printhost_apikey", "k3y" }, { "--printhost_apikey" } },
        { { "--export-3mf", "plate.3mf", "cube.stl" }, { "--export-3mf" } },
        { { "--export-stl", "--arrange", "1", "cube.stl" }, { "--arrange" } },
        { { "--export-stl", "--orient", "1", "cube.stl" }, { "--orient" } },
        { { "--export-stl", "--repetitions", "3", "cube.stl" }, { "--repetitions" } },
        { { "--slice", "2", "cube.stl" }, { "--slice 2" } },
        { { "--export-stl", "--pipe", "plain.txt", "cube.stl" }, { "--pipe", "plain.txt" } },
        { { "--export-stl", "--pipe", "no-pipe", "cube.stl" }, { "--pipe", "no-pipe" } },
        // Everything found before the work starts is reported at once.
        { { "--export-stl", "--scale", "-1", "--outputdir", "nowhere", "missing.stl", "cube.stl" },
          { "3 problems", "--scale", "nowhere", "missing.stl" } },
        { { "--export-settings", "s.json", "--layer_height", "0", "--nozzle_diameter", "0" },
          { "problems", "--layer-height", "--nozzle-diameter" } },
    };
    for (const Case &c : cases) {
        std::string label;
        for (const std::string &a : c.args)
            label += a + " ";
        SCOPED_TRACE(label);
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "--outputdir") == args.end()) {
            args.push_back("--outputdir");
            args.push_back("out");
        }
        const RunResult r = run(args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.status, -1) << "the program crashed:\n" << r.err;
        for (const char *part : c.expected)
            EXPECT_TRUE(contains(r.err, part)) << "\"" << part << "\" missing from:\n" << r.err;
        EXPECT_TRUE(contains(r.err, "kerfa")) << r.err;
        EXPECT_TRUE(out_files().empty()) << "wrote " << out_files().front();
        EXPECT_EQ(read_binary_stl(cube()).facets, 12u) << "the model file changed";
    }
}

// Slicing needs the whole print pipeline. Without it the command must say so
// and write nothing; with it, a G-code file appears in the output folder.
TEST_F(KerfaCommand, SliceEitherWritesGCodeOrFailsClearly)
{
    const RunResult r = run({ "--slice", "0", "--export-stl", "--outputdir", "out", "cube.stl" });
    if (r.status != 0) {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "--slice")) << r.err;
        EXPECT_TRUE(out_files().empty()) << "a failed slice leaves nothing behind";
        return;
    }
    bool gcode = false;
    for (const std::string &name : out_files())
        gcode = gcode || fs::path(name).extension() == ".gcode";
    EXPECT_TRUE(gcode);
    EXPECT_TRUE(contains(r.out, "G-code written to")) << r.out;
}

TEST_F(KerfaCommand, ProgressGoesToTheNamedPipe)
{
    const fs::path fifo = dir() / "progress";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    std::string received;
    std::thread reader([&fifo, &received] {
        std::ifstream in(fifo);
        received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    const RunResult r = run({ "--export-stl", "--pipe", "progress", "--outputdir", "out", "cube.stl" });
    // Should the program never have opened the pipe, this lets the reader go.
    const int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0)
        ::close(unblock);
    reader.join();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(received, "100% Exporting STL")) << received;
    EXPECT_TRUE(contains(r.err, "100% Exporting STL")) << "the same records go to standard error";
}

} // namespace

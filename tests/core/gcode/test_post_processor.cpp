// Post-processing scripts from tests/data/postprocess run on a G-code file in
// a private folder; line numbering of finished files.

#include <gtest/gtest.h>

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/gcode/PostProcessor.hpp"
#include "support/TestData.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Kerfa;
namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::map<std::string, std::string> read_env(const fs::path &path)
{
    std::map<std::string, std::string> env;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            env[line.substr(0, eq)] = line.substr(eq + 1);
    return env;
}

// A process that is gone, or a zombie nobody has reaped yet.
bool process_ended(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

class PostProcessor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kerfa-pp-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        m_dir = pattern;
        m_gcode = m_dir / "part.gcode";
        write_text(m_gcode, "G28\nG1 X10 Y10\n");
        m_config.set_key_value("post_process", new ConfigOptionStrings());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    static std::string script(const std::string &name) { return KerfaTest::test_data_dir() + "/postprocess/" + name; }

    void set_scripts(std::vector<std::string> entries)
    {
        m_config.set_key_value("post_process", new ConfigOptionStrings(std::move(entries)));
    }

    PostProcessRequest request() const
    {
        PostProcessRequest r;
        r.gcode_path = m_gcode.string();
        r.output_name = m_gcode.string();
        r.trust = ScriptTrust::Trusted;
        return r;
    }

    // The message of the RuntimeError thrown by a run, empty when none.
    std::string failure(const PostProcessRequest &r)
    {
        try {
            run_post_process_scripts(r, m_config);
        } catch (const RuntimeError &e) {
            return e.what();
        }
        return {};
    }

    fs::path m_dir;
    fs::path m_gcode;
    DynamicPrintConfig m_config;
};

TEST_F(PostProcessor, NoScriptsTouchesNothing)
{
    for (const std::vector<std::string> &entries : { std::vector<std::string>{}, std::vector<std::string>{ " \n\r\n" } }) {
        set_scripts(entries);
        PostProcessRequest r = request();
        r.make_copy = true;
        r.trust = ScriptTrust::Untrusted;
        const PostProcessResult result = run_post_process_scripts(r, m_config);
        EXPECT_FALSE(result.ran);
        EXPECT_EQ(result.output_name, m_gcode.string());
        EXPECT_FALSE(fs::exists(m_gcode.string() + ".pp"));
    }
    DynamicPrintConfig without;
    EXPECT_FALSE(run_post_process_scripts(request(), without).ran);
}

TEST_F(PostProcessor, ScriptLinesRunInOrderWithTheQuotedPath)
{
    // Two lines in one entry, an empty piece and carriage returns between them.
    set_scripts({ "  " + script("append.sh") + "\r\n\r\n" + script("env_dump.sh") + " \n", script("append.sh") });
    const PostProcessResult result = run_post_process_scripts(request(), m_config);
    EXPECT_TRUE(result.ran);
    EXPECT_EQ(result.working_path, m_gcode.string());
    EXPECT_FALSE(result.output_name_changed);
    EXPECT_EQ(read_text(m_gcode), "G28\nG1 X10 Y10\n; processed by part.gcode\n; processed by part.gcode\n");
    EXPECT_EQ(read_text(m_gcode.string() + ".argc"), "1\n");
    EXPECT_TRUE(fs::exists(m_gcode.string() + ".env"));
}

TEST_F(PostProcessor, ShellSpecialPathsReachTheScriptAsOneArgument)
{
    for (const std::string name : { "it's here.gcode", "a b;$(touch x)`id`.gcode", "'quoted' \"twice\" \\ *.gcode", "-dash.gcode" }) {
        const fs::path gcode = m_dir / name;
        write_text(gcode, "G28\n");
        set_scripts({ script("append.sh") });
        PostProcessRequest r = request();
        r.gcode_path = gcode.string();
        r.output_name = gcode.string();
        run_post_process_scripts(r, m_config);
        EXPECT_EQ(read_text(gcode), "G28\n; processed by " + name + "\n") << name;
        EXPECT_EQ(read_text(gcode.string() + ".argc"), "1\n") << name;
    }
    EXPECT_FALSE(fs::exists(m_dir / "x"));
    EXPECT_FALSE(fs::exists("x"));
}

TEST_F(PostProcessor, EnvironmentIsBuiltForTheChildOnly)
{
    ASSERT_EQ(::setenv("KERFA_LEFT_OVER", "from-our-environment", 1), 0);
    ASSERT_EQ(::setenv("KERFA_TEST_UNRELATED", "kept-out", 1), 0);
    m_config.set_key_value("layer_height", new ConfigOptionFloat(0.16));
    m_config.set_key_value("printhost_apikey", new ConfigOptionString("s3cr3t-key"));
    m_config.set_key_value("printhost_password", new ConfigOptionString("hunter2"));
    m_config.set_key_value("print_host", new ConfigOptionString("http://user:pw@printer.local"));
    set_scripts({ script("env_dump.sh") });
    PostProcessRequest r = request();
    r.host = "File";
    r.output_name = (m_dir / "final name.gcode").string();
    run_post_process_scripts(r, m_config);

    const auto env = read_env(m_gcode.string() + ".env");
    EXPECT_EQ(env.at("KERFA_LAYER_HEIGHT"), "0.16");
    EXPECT_EQ(env.at("KERFA_PP_HOST"), "File");
    EXPECT_EQ(env.at("KERFA_PP_OUTPUT_NAME"), r.output_name);
    EXPECT_EQ(env.count("KERFA_LEFT_OVER"), 0u);
    EXPECT_EQ(env.count("KERFA_TEST_UNRELATED"), 0u);
    EXPECT_EQ(env.count("KERFA_PRINTHOST_APIKEY"), 0u);
    EXPECT_EQ(env.count("KERFA_PRINTHOST_PASSWORD"), 0u);
    const std::string all = read_text(m_gcode.string() + ".env");
    EXPECT_EQ(all.find("s3cr3t-key"), std::string::npos);
    EXPECT_EQ(all.find("hunter2"), std::string::npos);
    EXPECT_EQ(all.find("user:pw"), std::string::npos);
    // Ours stays as it was: nothing added, nothing removed.
    EXPECT_EQ(std::getenv("KERFA_PP_HOST"), nullptr);
    EXPECT_EQ(std::getenv("KERFA_LAYER_HEIGHT"), nullptr);
    ASSERT_NE(std::getenv("KERFA_LEFT_OVER"), nullptr);
    EXPECT_STREQ(std::getenv("KERFA_LEFT_OVER"), "from-our-environment");
    // Other variables of ours reach the script.
    EXPECT_EQ(env.count("PATH"), 1u);
    ::unsetenv("KERFA_LEFT_OVER");
    ::unsetenv("KERFA_TEST_UNRELATED");
}

TEST_F(PostProcessor, FailuresReportCodeAndStandardError)
{
    struct Case
    {
        std::string line;
        std::vector<std::string> expected; // any one of these
    };
    const std::vector<Case> cases = {
        { script("exit_code.sh") + " 3", { "failed.\nError code: 3" } },
        // Whether the shell runs the script in its own process or in a child it
        // waits for depends on the shell build: we see either the signal itself
        // or the shell's own report of it (128 + 9).
        { script("kill_self.sh"), { "failed.\nError code: 9", "failed.\nError code: 137\nOutput:\nKilled" } },
        { script("fail_stderr.sh"), { "failed.\nError code: 2\nOutput:\nfirst problem\nsecond problem\n" } },
        { script("does-not-exist.sh"), { "failed.\nError code: 127\nOutput:\n" } },
    };
    for (const Case &c : cases) {
        set_scripts({ c.line });
        const std::string message = failure(request());
        const std::string head = "Post-processing script " + c.line + " on file " + m_gcode.string() + " ";
        const auto matched = std::find_if(c.expected.begin(), c.expected.end(), [&](const std::string &e) {
            return message.find(head + e) != std::string::npos;
        });
        ASSERT_NE(matched, c.expected.end()) << message;
        if (matched->find("Output") == std::string::npos) {
            EXPECT_EQ(message.find("Output"), std::string::npos) << message;
        }
    }
}

TEST_F(PostProcessor, StandardErrorIsReadToTheEndWithoutBlocking)
{
    set_scripts({ script("stderr_flood.sh") });
    const std::string message = failure(request());
    EXPECT_NE(message.find("line 0 of a long report"), std::string::npos);
    EXPECT_NE(message.find("line 2999 of a long report"), std::string::npos);
    EXPECT_NE(message.find("last words\n"), std::string::npos);
}

TEST_F(PostProcessor, CancelStopsTheScriptAndItsChildren)
{
    set_scripts({ script("hang.sh") });
    const fs::path pids = m_gcode.string() + ".pids";
    PostProcessRequest r = request();
    r.make_copy = true;
    const fs::path copy_pids = m_gcode.string() + ".pp.pids";
    r.throw_if_canceled = [&copy_pids]() {
        std::error_code ec;
        if (fs::file_size(copy_pids, ec) > 0 && !ec)
            throw CanceledException();
    };
    EXPECT_THROW(run_post_process_scripts(r, m_config), CanceledException);
    std::istringstream in(read_text(copy_pids));
    pid_t child = 0, shell = 0;
    in >> child >> shell;
    ASSERT_GT(child, 0);
    ASSERT_GT(shell, 0);
    for (int i = 0; i < 100 && !process_ended(child); ++i)
        ::usleep(20000);
    EXPECT_TRUE(process_ended(child));
    EXPECT_TRUE(process_ended(shell));
    // The working copy goes with the failure; the source stays.
    EXPECT_FALSE(fs::exists(m_gcode.string() + ".pp"));
    EXPECT_EQ(read_text(m_gcode), "G28\nG1 X10 Y10\n");
}

TEST_F(PostProcessor, UntrustedScriptsAreRefusedByName)
{
    set_scripts({ script("append.sh") + "\n" + script("env_dump.sh") });
    PostProcessRequest r = request();
    r.trust = ScriptTrust::Untrusted;
    const std::string message = failure(r);
    EXPECT_NE(message.find("not been confirmed"), std::string::npos) << message;
    EXPECT_NE(message.find(script("append.sh")), std::string::npos);
    EXPECT_NE(message.find(script("env_dump.sh")), std::string::npos);
    EXPECT_EQ(read_text(m_gcode), "G28\nG1 X10 Y10\n");
    EXPECT_FALSE(fs::exists(m_gcode.string() + ".argc"));
}

TEST_F(PostProcessor, OutputNameIsValidatedAndReturnedApart)
{
    fs::create_directory(m_dir / "sub");
    struct Case
    {
        std::string requested;
        std::string expected; // empty: refused
    };
    const std::vector<Case> cases = {
        { "renamed.gcode", (m_dir / "renamed.gcode").string() },
        { (m_dir / "sub" / "abs.gcode").string(), (m_dir / "sub" / "abs.gcode").string() },
        { "sub/relative.gcode", "" },
        { "../escape.gcode", "" },
        { "..", "" },
        { "", "" },
        { (m_dir / "missing" / "x.gcode").string(), "" },
        { "bad\tname.gcode", "" },
    };
    for (const Case &c : cases) {
        set_scripts({ script("rename.sh") + " '" + c.requested + "'" });
        PostProcessRequest r = request();
        // One string for both, as the background export passes it.
        r.output_name = r.gcode_path;
        const fs::path name_file = m_gcode.string() + ".output_name";
        if (c.expected.empty()) {
            const std::string message = failure(r);
            EXPECT_NE(message.find("Failed reading a file " + name_file.string()), std::string::npos) << message;
            const bool missing_folder = c.requested.find("missing") != std::string::npos;
            EXPECT_NE(message.find(missing_folder ? "Output directory does not exist"
                                                  : "Unable to parse desired new path from output name file"),
                      std::string::npos)
                << message;
        } else {
            const PostProcessResult result = run_post_process_scripts(r, m_config);
            EXPECT_TRUE(result.output_name_changed);
            EXPECT_EQ(result.output_name, c.expected);
            EXPECT_EQ(result.working_path, m_gcode.string());
        }
        EXPECT_FALSE(fs::exists(name_file)) << c.requested;
    }
    // Another host gets the name as written.
    set_scripts({ script("rename.sh") + " 'sub/any thing.gcode'" });
    PostProcessRequest r = request();
    r.host = "OctoPrint";
    EXPECT_EQ(run_post_process_scripts(r, m_config).output_name, "sub/any thing.gcode");
}

TEST_F(PostProcessor, CopyIsMadeAndKeptOnSuccess)
{
    set_scripts({ script("append.sh") });
    PostProcessRequest r = request();
    r.make_copy = true;
    write_text(m_gcode.string() + ".pp", "stale");
    const PostProcessResult result = run_post_process_scripts(r, m_config);
    EXPECT_EQ(result.working_path, m_gcode.string() + ".pp");
    EXPECT_EQ(read_text(result.working_path), "G28\nG1 X10 Y10\n; processed by part.gcode.pp\n");
    EXPECT_EQ(read_text(m_gcode), "G28\nG1 X10 Y10\n");
}

TEST_F(PostProcessor, ScriptThatMovesTheFileFails)
{
    set_scripts({ script("move_away.sh") });
    const std::string message = failure(request());
    EXPECT_NE(message.find("expected to change the G-code file " + m_gcode.string() + " in place"), std::string::npos)
        << message;

    fs::remove(m_gcode);
    set_scripts({ script("append.sh") });
    EXPECT_EQ(failure(request()), "Post-processor can't find exported gcode file");
}

TEST(PostProcessLineNumbers, NumbersEveryLineInPlace)
{
    std::string pattern = (fs::temp_directory_path() / "kerfa-ln-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path file = dir / "n.gcode";
    DynamicPrintConfig config;
    config.set_key_value("gcode_add_line_number", new ConfigOptionBool(true));

    struct Case
    {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        { "G28\n\nG1 X1", "N1 G28\nN2 \nN3 G1 X1\n" },
        { "", "" },
        { "M104 S200\r\nM105\n", "N1 M104 S200\r\nN2 M105\n" },
    };
    for (const Case &c : cases) {
        write_text(file, c.in);
        ::chmod(file.c_str(), 0640);
        gcode_add_line_number(file.string(), config);
        EXPECT_EQ(read_text(file), c.out);
        struct stat st{};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
    // Off: untouched. A folder it cannot write to: reported, file kept.
    config.set_key_value("gcode_add_line_number", new ConfigOptionBool(false));
    write_text(file, "G28\n");
    gcode_add_line_number(file.string(), config);
    EXPECT_EQ(read_text(file), "G28\n");
    config.set_key_value("gcode_add_line_number", new ConfigOptionBool(true));
    if (::geteuid() != 0) {
        ::chmod(dir.c_str(), 0500);
        EXPECT_THROW(gcode_add_line_number(file.string(), config), RuntimeError);
        ::chmod(dir.c_str(), 0700);
        EXPECT_EQ(read_text(file), "G28\n");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace

// Post-processing scripts and line numbers at the end of a slice through the
// kerfa command; scripts from tests/data/postprocess.
#include "kerfa/KerfaCommand.hpp"

#include "support/TestData.hpp"

namespace {

using namespace KerfaTest;

const std::vector<std::string> kSettings{ "--layer_height", "0.2", "--initial_layer_print_height", "0.2",
                                          "--layer_change_gcode", "G92 E0" };

std::string script(const std::string &name) { return test_data_dir() + "/postprocess/" + name; }

class KerfaPostProcess : public KerfaCommand
{
protected:
    RunResult slice(const std::vector<std::string> &extra)
    {
        std::vector<std::string> args{ "--slice", "0", "--outputdir", "out" };
        args.insert(args.end(), kSettings.begin(), kSettings.end());
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("cube.stl");
        return run(args);
    }
    std::vector<std::string> gcode_files() const
    {
        std::vector<std::string> names;
        for (const std::string &n : out_files())
            names.push_back(n);
        return names;
    }
};

TEST_F(KerfaPostProcess, ScriptsRunBeforeTheFileTakesItsName)
{
    const RunResult r = slice({ "--post_process", script("append.sh") });
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> files = gcode_files();
    ASSERT_EQ(files.size(), 1u) << "no working files are left behind";
    EXPECT_TRUE(contains(r.out, "G-code written to out/" + files.front())) << r.out;
    const std::string text = read_file(out_dir() / files.front());
    // The script saw the file in the working folder, before its final name.
    const size_t marker = text.rfind("; processed by ");
    ASSERT_NE(marker, std::string::npos);
    EXPECT_EQ(text.compare(text.size() - 1, 1, "\n"), 0);
    EXPECT_GT(text.find("G1 "), 0u);
}

TEST_F(KerfaPostProcess, ScriptChoosesTheOutputNameAndLinesAreNumbered)
{
    const RunResult r = slice({ "--post_process", script("rename.sh") + " renamed.gcode", "--gcode_add_line_number=1" });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(gcode_files(), std::vector<std::string>{ "renamed.gcode" });
    EXPECT_TRUE(contains(r.out, "G-code written to out/renamed.gcode")) << r.out;
    std::istringstream in(read_file(out_dir() / "renamed.gcode"));
    size_t k = 0;
    for (std::string line; std::getline(in, line);) {
        ++k;
        ASSERT_EQ(line.rfind("N" + std::to_string(k) + " ", 0), 0u) << line;
    }
    EXPECT_GT(k, 100u);
}

TEST_F(KerfaPostProcess, FailingScriptLeavesNoFile)
{
    const RunResult r = slice({ "--post_process", script("exit_code.sh") + " 3" });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "failed.\nError code: 3")) << r.err;
    EXPECT_TRUE(out_files().empty());
}

// A G-code file used as settings brings the scripts of whoever sliced it:
// they run only when the user says so.
TEST_F(KerfaPostProcess, ScriptsFromAGCodeFileNeedTheUsersConsent)
{
    ASSERT_EQ(slice({ "--post_process", script("append.sh") }).status, 0);
    const std::vector<std::string> first = gcode_files();
    ASSERT_EQ(first.size(), 1u);
    fs::rename(out_dir() / first.front(), dir() / "downloaded.gcode");

    RunResult r = slice({ "--load_settings", "downloaded.gcode" });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "downloaded.gcode")) << r.err;
    EXPECT_TRUE(contains(r.err, "--trust-project-scripts")) << r.err;
    EXPECT_TRUE(out_files().empty());

    r = slice({ "--load_settings", "downloaded.gcode", "--trust-project-scripts" });
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(out_files().size(), 1u);
    EXPECT_TRUE(contains(read_file(out_dir() / out_files().front()), "; processed by "));

    // Scripts given by the user win over the file's and need no consent.
    fs::remove_all(out_dir());
    fs::create_directory(out_dir());
    r = slice({ "--load_settings", "downloaded.gcode", "--post_process", script("env_dump.sh") });
    ASSERT_EQ(r.status, 0) << r.err;
}

} // namespace

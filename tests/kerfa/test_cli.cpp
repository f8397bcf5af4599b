// End-to-end tests of the kerfa command: the built executable run on tiny
// generated meshes, its exit status, messages and output files checked.
#include "kerfa/KerfaCommand.hpp"

#include "core/config/PrintConfig.hpp"
#include "core/format/vds_3mf.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"

namespace {

using namespace KerfaTest;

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

TEST_F(KerfaCommand, ExportedProjectLoadsBackWithModelsAndSettingsButNoSecret)
{
    const std::string secret = "k3rfa-pr0ject-s3cr3t";
    write_file(dir() / "host.ini", "printhost_apikey = " + secret + "\n");
    write_boxes_stl(dir() / "slab.stl", { { { 0, 0, 0 }, { 10, 20, 5 } } });
    const RunResult r = run({ "--load-settings", "host.ini", "--layer_height", "0.25", "--export-3mf", "p.3mf",
                              "--outputdir", "out", "cube.stl", "slab.stl" });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "p.3mf")) << r.out;
    EXPECT_FALSE(contains(read_file(out_dir() / "p.3mf") + r.out + r.err, secret));

    Kerfa::DynamicPrintConfig config;
    Kerfa::ConfigSubstitutionContext substitutions{ Kerfa::ForwardCompatibilitySubstitutionRule::Enable };
    Kerfa::Model model;
    bool ours = false;
    ASSERT_TRUE(Kerfa::load_vds_3mf((out_dir() / "p.3mf").c_str(), &config, &substitutions, &model, nullptr, nullptr,
                                    &ours, nullptr, {}, Kerfa::LoadStrategy::LoadModel | Kerfa::LoadStrategy::LoadConfig));
    EXPECT_TRUE(ours);
    ASSERT_EQ(model.objects.size(), 2u);
    EXPECT_EQ(model.objects[0]->volumes.front()->mesh().facets_count(), 12u);
    ASSERT_TRUE(config.has("layer_height"));
    EXPECT_DOUBLE_EQ(config.opt_float("layer_height"), 0.25);
    EXPECT_TRUE(!config.has("printhost_apikey") || config.opt_string("printhost_apikey").empty());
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
// and nothing written. One test per case, so the test run spreads the
// program runs over the cores.
namespace {

struct BadInputCase
{
    std::vector<std::string> args;
    std::vector<const char *> expected; // parts of the message
};

const std::vector<BadInputCase> &bad_input_cases()
{
    static const std::vector<BadInputCase> cases = {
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
        { { "--export-3mf", "../p.3mf", "cube.stl" }, { "--export-3mf", "plain file name" } },
        { { "--export-3mf", "p.stl", "cube.stl" }, { "--export-3mf", ".3mf" } },
        { { "--export-3mf", "p.3mf" }, { "plate is empty" } },
        { { "--export-settings", "s.json", "--layer_height", "0" }, { "--layer-height" } },
        { { "--export-settings", "s.json", "--load-settings", "missing.json" }, { "missing.json" } },
        { { "--export-settings", "s.json", "--load-settings", "broken.json" }, { "broken.json" } },
        { { "--export-settings", "s.json", "--load-settings", "child.json" }, { "child.json", "inherits" } },
        { { "--export-settings", "s.json", "--load-filaments", "missing.ini" }, { "--load-filaments", "missing.ini" } },
        { { "--export-settings", "s.json", "--printhost_apikey", "k3y" }, { "--printhost_apikey" } },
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
    return cases;
}

} // namespace

class KerfaBadInput : public KerfaCommand, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(KerfaBadInput, FailsWithAMessageAndWritesNothing)
{
    write_file(dir() / "garbage.stl", "this is not a mesh");
    write_file(dir() / "empty.stl", "");
    write_file(dir() / "shape.xyz", "1 2 3\n");
    write_file(dir() / "broken.json", "{ \"layer_height\": ");
    write_file(dir() / "child.json", "{ \"inherits\": \"Some Base Process\", \"layer_height\": \"0.2\" }");
    write_file(dir() / "plain.txt", "progress goes elsewhere");
    fs::create_directory(dir() / "folder.stl");
    const BadInputCase &c = bad_input_cases()[GetParam()];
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

INSTANTIATE_TEST_SUITE_P(Cases, KerfaBadInput, ::testing::Range(size_t(0), bad_input_cases().size()));

// Actions combine: one run exports the STL and slices the plate.
TEST_F(KerfaCommand, SliceAndExportStlBothWrite)
{
    const RunResult r = run({ "--slice", "0", "--export-stl", "--outputdir", "out", "--wall_generator", "classic",
                              "--enable_overhang_speed=0", "--detect_narrow_internal_solid_infill=0", "--layer_change_gcode", "G92 E0",
                              "cube.stl" });
    ASSERT_EQ(r.status, 0) << r.err;
    bool gcode = false, stl = false;
    for (const std::string &name : out_files()) {
        gcode = gcode || fs::path(name).extension() == ".gcode";
        stl = stl || fs::path(name).extension() == ".stl";
    }
    EXPECT_TRUE(gcode);
    EXPECT_TRUE(stl);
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

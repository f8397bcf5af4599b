#include "ConfigTestDef.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace Kerfa::test;

namespace {

class CliDef : public ConfigDef
{
public:
    CliDef()
    {
        this->add("help", coBool)->cli = "help|h";
        this->add("export_gcode", coBool)->cli = "export-gcode|g";
        this->add("layer_height", coFloat)->set_default_value(new ConfigOptionFloat(0.2));
        this->add("nozzle_diameter", coFloats)->set_default_value(new ConfigOptionFloats{ 0.4, 0.4 });
        this->add("wipe", coBools)->set_default_value(new ConfigOptionBools{ false });
        this->add("output", coString)->cli = "output|o";
        this->add("gcode_flavor", coEnum)->enum_keys_map = &flavor_map();
        this->add("secret_internal", coInt)->cli = ConfigOptionDef::nocli;
    }
};

class CliConfig : public DynamicConfig
{
public:
    const ConfigDef *def() const override
    {
        static const CliDef def;
        return &def;
    }
};

struct CliResult
{
    bool ok;
    std::vector<std::string> extra, keys;
};

CliResult run(CliConfig &config, std::vector<const char *> args)
{
    args.insert(args.begin(), "kerfa");
    CliResult r;
    r.ok = config.read_cli(int(args.size()), args.data(), &r.extra, &r.keys);
    return r;
}

} // namespace

TEST(ReadCli, LongAndOneLetterFlags)
{
    for (const char *flag : { "-h", "--h", "--help", "-help" }) {
        CliConfig c;
        ASSERT_TRUE(run(c, { flag }).ok) << flag;
        EXPECT_TRUE(c.opt_bool("help")) << flag;
    }
    CliConfig c;
    CliResult r = run(c, { "--layer-height=0.3", "-o", "-out.gcode", "model.stl", "-g", "--gcode-flavor", "klipper", "--export-gcode=0" });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(c.opt_float("layer_height"), 0.3);
    EXPECT_EQ(c.opt_string("output"), "-out.gcode"); // taken as the value even with a leading "-"
    EXPECT_FALSE(c.opt_bool("export_gcode"));
    EXPECT_EQ(c.opt_serialize("gcode_flavor"), "klipper");
    EXPECT_EQ(r.extra, std::vector<std::string>{ "model.stl" });
    EXPECT_EQ(r.keys, (std::vector<std::string>{ "layer_height", "output", "export_gcode", "gcode_flavor" }));
}

TEST(ReadCli, ListsExtrasAndStopMarker)
{
    CliConfig c;
    c.set_key_value("layer_height", new ConfigOptionFloat(0.1));
    CliResult r = run(c, { "--nozzle-diameter", "0.6", "--nozzle-diameter=0.8,1.0", "--wipe", "--layer-height", "0.25", "-psn_0_1234", "",
                           "a.3mf", "--", "--help", "-x" });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(c.option<ConfigOptionFloats>("nozzle_diameter")->values, (std::vector<double>{ 0.6, 0.8, 1.0 }));
    EXPECT_EQ(c.opt_serialize("wipe"), "1");
    EXPECT_EQ(c.opt_float("layer_height"), 0.25);
    EXPECT_EQ(r.extra, (std::vector<std::string>{ "", "a.3mf", "--help", "-x" }));
    EXPECT_EQ(r.keys, (std::vector<std::string>{ "nozzle_diameter", "wipe" })); // layer_height was already there
    EXPECT_EQ(c.optptr("help"), nullptr);
}

TEST(ReadCli, ErrorsStopParsing)
{
    struct Case { std::vector<const char *> args; const char *message; };
    const Case cases[] = {
        { { "in.stl", "--layer-height=0.3", "--bogus", "--help" }, "Invalid option --bogus" },
        { { "in.stl", "--layer-height=0.3", "-" }, "Invalid option --" },
        { { "in.stl", "--layer-height=0.3", "--secret-internal=1" }, "Invalid option --secret-internal" },
        { { "in.stl", "--layer-height=0.3", "--output" }, "Need values for option --output" },
        { { "in.stl", "--layer-height=0.3", "--gcode-flavor=nope" }, "Invalid value for option --gcode-flavor" },
        { { "in.stl", "--layer-height=0.3", "--nozzle-diameter=abc" }, "Invalid value for option --nozzle-diameter" },
        { { "in.stl", "--layer-height=0.3", "--nozzle-diameter=0.4,nan" }, "Invalid value for option --nozzle-diameter" },
        { { "in.stl", "--layer-height=0.3", "--nozzle-diameter", "1e999" }, "Invalid value for option --nozzle-diameter" },
        { { "in.stl", "--layer-height=0.3", "--wipe=yes" }, "Invalid value for option --wipe" },
        { { "in.stl", "--layer-height=0.3", "--help=2" }, "Invalid value for option --help" },
    };
    for (const Case &c : cases) {
        CliConfig config;
        testing::internal::CaptureStderr();
        CliResult r = run(config, c.args);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_EQ(err, std::string(c.message) + "\n");
        EXPECT_EQ(r.extra, std::vector<std::string>{ "in.stl" });
        EXPECT_EQ(config.opt_float("layer_height"), 0.3);
    }
    for (const char *value : { "--layer-height=nan", "--layer-height=-inf" }) {
        CliConfig config;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(run(config, { value }).ok) << value;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid value for option --layer-height\n");
    }
}

// Adaptive pressure advance: the monotone interpolation, the calibration
// model, and the filter that turns markers into commands.

#include <gtest/gtest.h>

#include "core/gcode/AdaptivePAProcessor.hpp"
#include "core/gcode/PchipInterpolator.hpp"

#include "GCodeLines.hpp"
#include "WriterFixture.hpp"

#include <cmath>
#include <random>

using namespace Kerfa;
using KerfaTest::GLine;
using KerfaTest::parse_glines;

namespace {

const std::string example_model = "0.04,3.96,3000\n0.033,3.96,10000\n0.029,7.91,3000\n0.026,7.91,10000";

PrintConfig pa_config(const std::string &model, bool comments = false)
{
    PrintConfig config;
    config.enable_pressure_advance.values = {true};
    config.pressure_advance.values = {0.02};
    config.adaptive_pressure_advance.values = {true};
    config.adaptive_pressure_advance_model.values = {model};
    config.adaptive_pressure_advance_bridges.values = {0.};
    config.gcode_comments.value = comments;
    return config;
}

std::vector<double> pa_values(const std::string &text)
{
    std::vector<double> out;
    for (const GLine &l : parse_glines(text))
        if (l.command == "M900")
            out.push_back(l['K']);
    return out;
}

} // namespace

TEST(PchipInterpolator, DerivativesAndValues)
{
    const PchipInterpolatorHelper curve({1., 2., 4.}, {0.05, 0.04, 0.03});
    EXPECT_NEAR(curve.derivatives()[1], -9. / 1300., 1e-12);
    EXPECT_NEAR(curve.interpolate(1.5), 0.044615, 1e-6);
    EXPECT_DOUBLE_EQ(curve.interpolate(5.), 0.03);
    EXPECT_DOUBLE_EQ(curve.interpolate(0.), 0.05);
    EXPECT_DOUBLE_EQ(curve.interpolate(2.), 0.04);

    // A local peak gets a flat derivative.
    const PchipInterpolatorHelper peak({0., 1., 2.}, {0., 1., 0.});
    EXPECT_EQ(peak.derivatives()[1], 0.);
    EXPECT_THROW(PchipInterpolatorHelper({1.}, {1.}), std::invalid_argument);
    EXPECT_THROW(PchipInterpolatorHelper({1., 2.}, {1.}), std::invalid_argument);
}

TEST(PchipInterpolator, MonotoneBetweenMonotonePoints)
{
    std::mt19937 rng(49);
    std::uniform_real_distribution<double> step(0.1, 2.);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<double> x{0.}, y{0.};
        for (int i = 0; i < 6; ++i) {
            x.push_back(x.back() + step(rng));
            y.push_back(y.back() + step(rng) * (trial % 3 == 0 ? 0. : 1.));
        }
        const PchipInterpolatorHelper curve(x, y);
        double last = curve.interpolate(x.front());
        for (double v = x.front(); v <= x.back(); v += 0.01) {
            const double value = curve.interpolate(v);
            ASSERT_GE(value, last - 1e-12) << "trial " << trial << " at " << v;
            last = value;
        }
    }
}

TEST(AdaptivePAModel, ExampleCalibration)
{
    AdaptivePAInterpolator model;
    ASSERT_EQ(model.parseAndSetData(example_model), 0);
    EXPECT_TRUE(model.isInitialised());
    EXPECT_DOUBLE_EQ(model(3.96, 3000), 0.04);
    EXPECT_DOUBLE_EQ(model(2., 3000), 0.04);
    EXPECT_DOUBLE_EQ(model(3.96, 20000), 0.033);
    EXPECT_DOUBLE_EQ(model(3.96, 4750), 0.038);
    EXPECT_DOUBLE_EQ(model(20., 5000), 0.028);
    // Exact at the measured points, whatever order the lines come in.
    AdaptivePAInterpolator shuffled;
    ASSERT_EQ(shuffled.parseAndSetData("0.026,7.91,10000\n0.04,3.96,3000\n0.029,7.91,3000\n0.033,3.96,10000\n"), 0);
    EXPECT_DOUBLE_EQ(shuffled(7.91, 10000), 0.026);
    EXPECT_DOUBLE_EQ(shuffled(7.91, 3000), 0.029);
}

TEST(AdaptivePAModel, ParsingEdgeCases)
{
    struct Case
    {
        const char *text;
        int result;
        double prediction; // at flow 5, acceleration 3000
    };
    const Case cases[] = {
        {"0,0,0\n0,0,0", 0, 0.},                        // the default
        {"0.04,3,3000\n0.02,6,5000", 0, -1.},           // every acceleration once: no curve
        {"0.04,3\n0.02,6", 0, 0.027},                   // two fields: acceleration 0, one curve
        {"0.04,abc,3000\n0.02,6,3000", -1, 0.},         // a word
        {"0.04,,3000\n0.02,6,3000", -1, 0.},            // an empty middle field
        {"0.04,3,3000\r\n0.02,6,3000\r\n", 0, 0.027},   // carriage returns ignored
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        AdaptivePAInterpolator model;
        EXPECT_EQ(model.parseAndSetData(c.text), c.result);
        EXPECT_EQ(model.isInitialised(), c.result == 0);
        if (c.result == 0)
            EXPECT_DOUBLE_EQ(model(5., 3000.), c.prediction);
    }
}

TEST(AdaptivePAModel, DuplicateFlowsGiveFiniteValues)
{
    AdaptivePAInterpolator model;
    ASSERT_EQ(model.parseAndSetData("0.04,3,3000\n0.03,3,3000\n0.02,6,3000\n0.02,6,3000\n0.01,9,3000"), 0);
    for (double flow = 0.; flow <= 10.; flow += 0.25) {
        const double pa = model(flow, 3000.);
        EXPECT_TRUE(std::isfinite(pa)) << flow;
    }
}

TEST(AdaptivePAFilter, MarkersBecomeCommandsWhenTheValueChanges)
{
    const PrintConfig config = pa_config(example_model);
    KerfaTest::Writer writer(gcfMarlinFirmware, false);
    AdaptivePAProcessor filter(config, writer, {0});
    ASSERT_NE(filter.getInterpolator(0), nullptr);

    // 0.1 mm³/mm at 39.6 mm/s is 3.96 mm³/s.
    const std::string layer = "; PA_CHANGE:T0 MM3MM:0.1 ACCEL:3000 BR:0 RC:1 OV:0\n"
                              "G1 F2376\n"
                              "G1 X10 Y0 E1\n"
                              "G1 X20 Y0\n"
                              "; PA_CHANGE:T0 MM3MM:0.1 ACCEL:3000 BR:0 RC:1 OV:0\n"
                              "G1 F2376\n"
                              "G1 X30 Y0 E1\n"
                              "; PA_CHANGE:T0 MM3MM:0.2 ACCEL:10000 BR:0 RC:1 OV:0\n"
                              "G1 F2373\n"
                              "G1 X40 Y0 E1\n";
    const std::string out = filter.process_layer(std::string(layer));
    EXPECT_EQ(out.find("PA_CHANGE"), std::string::npos);
    // The first marker always writes; the same value again writes nothing.
    EXPECT_EQ(pa_values(out), (std::vector<double>{0.04, 0.026}));

    // A layer without markers is unchanged but for a final line end.
    EXPECT_EQ(filter.process_layer("G1 X1 Y1\nG1 X2 Y2"), "G1 X1 Y1\nG1 X2 Y2\n");
}

TEST(AdaptivePAFilter, SpeedsLookAheadAndFallbacks)
{
    KerfaTest::Writer writer(gcfMarlinFirmware, false);
    {
        // The highest speed before the feature's first travel counts; not what follows a wipe.
        const PrintConfig config = pa_config("0.05,1,3000\n0.01,10,3000", true);
        AdaptivePAProcessor filter(config, writer, {0});
        const std::string out = filter.process_layer("; PA_CHANGE:T0 MM3MM:0.1 ACCEL:3000 BR:0 RC:1 OV:0\n"
                                                     "G1 F3000\nG1 X10 Y0 E1\nG1 F6000\nG1 X20 Y0 E1\n"
                                                     ";WIPE_START\nG1 F12000\n;WIPE_END\nG1 X30 Y5\n");
        EXPECT_NE(out.find("; APA Speed Used: 100.000000\n"), std::string::npos) << out;
        EXPECT_NE(out.find("; APA Current Speed: 50.000000\n"), std::string::npos) << out;
    }
    {
        // A bridge override, and a marker whose MM3MM is a whole number is dropped.
        PrintConfig config = pa_config(example_model);
        config.adaptive_pressure_advance_bridges.values = {0.015};
        AdaptivePAProcessor filter(config, writer, {0});
        const std::string out = filter.process_layer("; PA_CHANGE:T0 MM3MM:1 ACCEL:3000 BR:0 RC:1 OV:0\n"
                                                     "; PA_CHANGE:T0 MM3MM:0.1 ACCEL:3000 BR:1 RC:1 OV:0\n"
                                                     "G1 F2376\nG1 X10 Y0 E1\n");
        EXPECT_EQ(pa_values(out), (std::vector<double>{0.015}));
    }
    {
        // A tool without a model, and a model that failed: the fixed value.
        PrintConfig config = pa_config("0.04,x,3000");
        config.enable_pressure_advance.values = {true, false};
        config.pressure_advance.values = {0.02, 0.5};
        config.adaptive_pressure_advance.values = {true, true};
        config.gcode_comments.value = true;
        AdaptivePAProcessor filter(config, writer, {0, 1});
        EXPECT_EQ(filter.getInterpolator(1), nullptr);
        const std::string out = filter.process_layer("; PA_CHANGE:T0 MM3MM:0.1 ACCEL:3000 BR:0 RC:1 OV:0\n"
                                                     "G1 F2376\nG1 X10 Y0 E1\n"
                                                     "; PA_CHANGE:T1 MM3MM:0.1 ACCEL:3000 BR:0 RC:1 OV:0\n"
                                                     "G1 F2376\nG1 X10 Y0 E1\n");
        EXPECT_NE(out.find("; APA: Interpolator setup failed, using default pressure advance\n"), std::string::npos);
        EXPECT_NE(out.find("; APA: Tool doesnt have APA enabled\n"), std::string::npos);
        EXPECT_EQ(pa_values(out), (std::vector<double>{0.02, 0.}));
    }
}

TEST(AdaptivePAFilter, ToolChangeReportsTakeEffectInStreamOrder)
{
    const PrintConfig config = pa_config(example_model);
    KerfaTest::Writer writer(gcfMarlinFirmware, false);
    AdaptivePAProcessor filter(config, writer, {0});
    const std::string marker = "; PA_CHANGE:T0 MM3MM:0.1 ACCEL:3000 BR:0 RC:1 OV:0\nG1 F2376\nG1 X10 Y0 E1\n";
    EXPECT_EQ(pa_values(filter.process_layer(std::string(marker))), (std::vector<double>{0.04}));
    // The tool change set 0.02 just before the next marker: the prediction differs again.
    const std::string out =
        filter.process_layer(AdaptivePAProcessor::previous_pa_marker(0.02) + marker + "G1 X20 Y0\n");
    EXPECT_EQ(out.find(";_ADAPTIVE_PA_PREVIOUS"), std::string::npos);
    EXPECT_EQ(pa_values(out), (std::vector<double>{0.04}));
}

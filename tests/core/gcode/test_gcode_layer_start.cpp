// The opening of a layer: tags and heights, per-layer templates with their
// layer numbers, the switch from first-layer settings, custom G-code items.

#include "GeneratorFixture.hpp"
#include "OrderingFixture.hpp"

#include "core/model/CustomGCode.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

struct LayerStart
{
    OrderingPrint p;
    FixtureObject *object;
    Generator g;

    LayerStart()
    {
        object = p.add_object();
        p.add_region(object, 1);
    }
    std::vector<GCode::LayerToPrint> slot(Layer *layer)
    {
        std::vector<GCode::LayerToPrint> layers(1);
        layers[0].object_layer = layer;
        layers[0].print_object = object;
        return layers;
    }
    LayerResult start(Layer *layer, std::vector<unsigned int> extruders = {0}, const CustomGCode::Item *item = nullptr)
    {
        LayerTools tools(layer->print_z);
        tools.extruders = std::move(extruders);
        tools.custom_gcode = item;
        return g.gcode.start_layer(p.print, slot(layer), tools, false, std::numeric_limits<size_t>::max());
    }
};

} // namespace

TEST(GCodeLayerStart, AHeightWithoutExtrudersWritesNothing)
{
    LayerStart s;
    Layer *layer = OrderingPrint::add_layer(s.object, 0.2);
    const LayerResult result = s.start(layer, {});
    EXPECT_EQ(result.gcode, "");
    EXPECT_EQ(result.layer_id, 0u);
}

TEST(GCodeLayerStart, TagsHeightsAndLayerNumbersOfTheTemplates)
{
    LayerStart s;
    s.g.gcode.m_layer_count = 2;
    s.g.gcode.config().before_layer_change_gcode.value = "; before {layer_num} {layer_z}";
    s.g.gcode.config().layer_change_gcode.value = "; after {layer_num}";
    Layer *first = OrderingPrint::add_layer(s.object, 0.2);
    Layer *second = OrderingPrint::add_layer(s.object, 0.4);

    const std::string a = s.start(first).gcode;
    EXPECT_EQ(a.rfind(";LAYER_CHANGE\n;Z:0.2\n;HEIGHT:0.2\n", 0), 0u) << a;
    EXPECT_NE(a.find("; before 0 0.2\n"), std::string::npos) << a;
    EXPECT_NE(a.find("; after 0\n"), std::string::npos) << a;
    EXPECT_NE(a.find(";_SET_FAN_SPEED_CHANGING_LAYER\n"), std::string::npos);

    const std::string b = s.start(second).gcode;
    EXPECT_EQ(b.rfind(";LAYER_CHANGE\n;Z:0.4\n;HEIGHT:0.2\n", 0), 0u) << b;
    EXPECT_NE(b.find("; before 1 0.4\n"), std::string::npos) << b;
    EXPECT_NE(b.find("; after 1\n"), std::string::npos) << b;
    // The new height goes out with the next travel.
    EXPECT_TRUE(s.g.gcode.m_layer_change_lift_pending);
    EXPECT_NEAR(s.g.gcode.m_nominal_z, 0.4, 1e-9);
    EXPECT_EQ(s.g.gcode.m_layer, second);
}

TEST(GCodeLayerStart, WithoutALayerCountTheCounterStays)
{
    LayerStart s;
    s.g.gcode.config().before_layer_change_gcode.value = "; before {layer_num}";
    s.g.gcode.config().layer_change_gcode.value = "; after {layer_num}";
    const std::string a = s.start(OrderingPrint::add_layer(s.object, 0.2)).gcode;
    EXPECT_NE(a.find("; before 0\n"), std::string::npos) << a;
    EXPECT_NE(a.find("; after -1\n"), std::string::npos) << a;
}

TEST(GCodeLayerStart, CustomGCodeItemsOfTheHeight)
{
    struct Case
    {
        CustomGCode::Type type;
        std::string extra;
        std::string expected;
    };
    const Case cases[] = {
        {CustomGCode::PausePrint, "", ";PAUSE_PRINT\nM601\n\n"},
        {CustomGCode::ColorChange, "M600", ";CUSTOM_GCODE\nM600\n"},
        {CustomGCode::Custom, "G4 S1", ";CUSTOM_GCODE\nG4 S1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        LayerStart s;
        s.p.print.m_config.machine_pause_gcode.value = "M601";
        CustomGCode::Item item;
        item.print_z = 0.2;
        item.type = c.type;
        item.extra = c.extra;
        const std::string text = s.start(OrderingPrint::add_layer(s.object, 0.2), {0}, &item).gcode;
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
}

TEST(GCodeLayerStart, SecondLayerSwitchesToNormalTemperaturesAndAccelerationOnce)
{
    LayerStart s;
    auto &config = s.g.gcode.config();
    config.nozzle_temperature.values = {210};
    config.nozzle_temperature_initial_layer.values = {220};
    // The object's options are applied over the generator's at each layer.
    s.object->m_config.default_acceleration.value = 0;
    Layer *first = OrderingPrint::add_layer(s.object, 0.2);
    Layer *second = OrderingPrint::add_layer(s.object, 0.4);
    Layer *third = OrderingPrint::add_layer(s.object, 0.6);
    auto count = [](const std::string &text, const std::string &what) {
        size_t n = 0;
        for (const GLine &line : parse_glines(text))
            n += line.command == what;
        return n;
    };
    const std::string a = s.start(first).gcode;
    EXPECT_EQ(count(a, "M104"), 0u);
    const std::string b = s.start(second).gcode;
    EXPECT_EQ(count(b, "M104"), 1u) << b;
    EXPECT_NE(b.find("S210"), std::string::npos);
    EXPECT_EQ(count(b, "M204"), 0u);
    EXPECT_EQ(count(s.start(third).gcode, "M104"), 0u);
}

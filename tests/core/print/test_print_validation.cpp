// Print::validate over prints applied from generated models: one table of
// configurations and objects with the finding each must give (or none), and
// the warnings validation records on the way.

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Kerfa;

namespace {

using Type = StringObjectExceptionType;

ModelObject *add_box(Model &model, double x, double y, double height = 10., double size = 10.)
{
    ModelObject *object = model.add_object("box", "", TriangleMesh(its_make_cube(size, size, height)));
    object->add_instance()->set_offset(Vec3d(x, y, 0.));
    return object;
}

// Valid as it stands: a marlin printer resetting E at each layer, machine
// limits above every speed, no skirt.
DynamicPrintConfig base_config()
{
    DynamicPrintConfig config = DynamicPrintConfig::full_print_config();
    config.set_key_value("layer_change_gcode", new ConfigOptionString("G92 E0"));
    config.set_key_value("skirt_loops", new ConfigOptionInt(0));
    config.set_key_value("layer_height", new ConfigOptionFloat(0.2));
    config.set_key_value("initial_layer_print_height", new ConfigOptionFloat(0.2));
    config.option<ConfigOptionFloats>("machine_max_acceleration_extruding")->values = { 100000 };
    config.option<ConfigOptionFloats>("machine_max_acceleration_travel")->values = { 100000 };
    config.option<ConfigOptionFloats>("machine_max_jerk_x")->values = { 1000 };
    config.option<ConfigOptionFloats>("machine_max_jerk_y")->values = { 1000 };
    return config;
}

void two_filaments(DynamicPrintConfig &config, const char *first, const char *second)
{
    config.set_num_extruders(2);
    config.option<ConfigOptionFloats>("filament_diameter")->values = { 1.75, 1.75 };
    config.option<ConfigOptionFloats>("nozzle_diameter")->values = { 0.4 };
    config.option<ConfigOptionStrings>("filament_type")->values = { first, second };
}

// The second box prints everything with filament 2.
void on_filament_2(ModelObject *object)
{
    for (const char *key : { "wall_filament", "sparse_infill_filament", "solid_infill_filament" })
        object->config.set(key, 2);
}

// G-code texts are stored as they are; every other value is read from text.
void set(DynamicPrintConfig &config, const char *key, const char *value)
{
    if (std::string(key).find("gcode") != std::string::npos && std::string(key) != "gcode_flavor")
        config.set_key_value(key, new ConfigOptionString(value));
    else
        config.set_deserialize_strict(key, value);
}

// Which object a finding names.
enum class Names { Nothing, ModelObject0, ModelObject1, PrintObject0, PrintObject1, Any };

struct Case
{
    const char *name;
    std::function<void(DynamicPrintConfig &)> config;
    std::function<void(Model &)> model;
    std::string error {}; // empty: valid
    std::string opt_key {};
    Type type { Type::General };
    Names names { Names::Nothing };
};

void one_box(Model &m) { add_box(m, 50, 50); }
void boxes_far_apart(Model &m)
{
    add_box(m, 50, 50);
    add_box(m, 150, 150);
}
void boxes_close(Model &m)
{
    add_box(m, 50, 50);
    add_box(m, 75, 50);
}
// The prime tower is switched off unless two filaments are used.
void two_filament_boxes(Model &m)
{
    add_box(m, 50, 50);
    on_filament_2(add_box(m, 150, 150));
}
void no_change(DynamicPrintConfig &) {}

const std::string kRetry = " You might want to reduce the size of your model or change current print settings and retry.";

const Case kCases[] = {
    { "ValidSingleBox", no_change, one_box, "" },
    { "NoObjectsEvenWithoutExtruders", [](DynamicPrintConfig &c) { set(c, "layer_change_gcode", ""); }, [](Model &) {}, "" },

    { "HighAndLowTemperatureFilamentsOnOneNozzle", [](DynamicPrintConfig &c) { two_filaments(c, "PLA", "ABS"); },
      two_filament_boxes,
      "Can not print multiple filaments which have large difference of temperature together. Otherwise, the extruder and "
      "nozzle may be blocked or damaged during printing",
      "", Type::FilamentsDifferentTemperature },
    { "LowTemperatureWithCompatibleFilament", [](DynamicPrintConfig &c) { two_filaments(c, "PLA", "PETG"); },
      two_filament_boxes, "" },
    { "MixedTemperaturesNotTestedByObject",
      [](DynamicPrintConfig &c) {
          two_filaments(c, "PLA", "ABS");
          set(c, "print_sequence", "by object");
      },
      [](Model &m) {
          add_box(m, 20, 20);
          on_filament_2(add_box(m, 150, 150));
      },
      "" },

    { "SmoothTimelapseByObject",
      [](DynamicPrintConfig &c) {
          set(c, "print_sequence", "by object");
          set(c, "timelapse_type", "1");
      },
      one_box, "Smooth mode of timelapse is not supported when \"by object\" sequence is enabled." },
    { "ByObjectTooClose", [](DynamicPrintConfig &c) { set(c, "print_sequence", "by object"); }, boxes_close,
      "box is too close to others, and collisions may be caused.", "", Type::SequentialCollision, Names::ModelObject1 },
    { "ByObjectFarApart", [](DynamicPrintConfig &c) { set(c, "print_sequence", "by object"); },
      [](Model &m) {
          add_box(m, 20, 20);
          add_box(m, 150, 150);
      },
      "" },

    { "ByLayerOverExcludedArea", [](DynamicPrintConfig &c) { set(c, "bed_exclude_area", "0x0,60x0,60x60,0x60"); }, one_box,
      "box is too close to exclusion area, there may be collisions when printing.\n", "", Type::LayeredCollision,
      Names::ModelObject0 },
    { "ByLayerBesideExcludedArea", [](DynamicPrintConfig &c) { set(c, "bed_exclude_area", "0x0,40x0,40x40,0x40"); }, one_box, "" },
    { "ByLayerOverlappingInstancesOnlyWarn", no_change,
      [](Model &m) {
          add_box(m, 50, 50);
          add_box(m, 55, 50);
      },
      "" },
    { "ExcludedAreaOfSixPointsKeepsOnlyTheFirstFour",
      [](DynamicPrintConfig &c) { set(c, "bed_exclude_area", "0x0,20x0,20x20,0x20,0x0,200x0"); }, one_box, "" },

    { "SpiralVaseTwoObjectsByLayer", [](DynamicPrintConfig &c) { set(c, "spiral_mode", "1"); }, boxes_far_apart,
      "Please select \"By object\" print sequence to print multiple objects in spiral vase mode.", "spiral_mode" },
    { "SpiralVaseOneObject", [](DynamicPrintConfig &c) { set(c, "spiral_mode", "1"); }, one_box, "" },

    { "ObjectTallerThanTheVolume", no_change, [](Model &m) { add_box(m, 50, 50, 101.); },
      "The object box exceeds the maximum build volume height." + kRetry, "", Type::General, Names::ModelObject0 },
    { "ObjectAsTallAsTheVolume", no_change, [](Model &m) { add_box(m, 50, 50, 100.); }, "" },

    { "PrimeTowerWithAbsoluteExtrusion",
      [](DynamicPrintConfig &c) {
          two_filaments(c, "PLA", "PLA");
          set(c, "enable_prime_tower", "1");
          set(c, "use_relative_e_distances", "0");
          set(c, "layer_change_gcode", "");
      },
      two_filament_boxes,
      "The Wipe Tower is currently only supported with the relative extruder addressing (use_relative_e_distances=1)." },
    { "PrimeTowerWithRelativeExtrusion",
      [](DynamicPrintConfig &c) {
          two_filaments(c, "PLA", "PLA");
          set(c, "enable_prime_tower", "1");
      },
      two_filament_boxes, "" },
    { "PrimeTowerOverExcludedArea",
      [](DynamicPrintConfig &c) {
          two_filaments(c, "PLA", "PLA");
          set(c, "enable_prime_tower", "1");
          set(c, "bed_exclude_area", "0x0,30x0,30x30,0x30");
          set(c, "wipe_tower_y", "10");
      },
      [](Model &m) {
          add_box(m, 150, 100);
          on_filament_2(add_box(m, 150, 150));
      },
      "Prime Tower is too close to exclusion area, and collisions will be caused.\n", "", Type::LayeredCollision },
    { "PrimeTowerObjectsWithDifferentLayerHeights",
      [](DynamicPrintConfig &c) {
          two_filaments(c, "PLA", "PLA");
          set(c, "enable_prime_tower", "1");
      },
      [](Model &m) {
          add_box(m, 100, 100);
          ModelObject *second = add_box(m, 150, 150);
          on_filament_2(second);
          second->config.set("layer_height", 0.1);
      },
      "The prime tower requires that all objects have the same layer heights", "initial_layer_print_height", Type::General,
      Names::PrintObject1 },

    { "FirstLayerAboveTheNozzle", [](DynamicPrintConfig &c) { set(c, "initial_layer_print_height", "0.41"); }, one_box,
      "Layer height cannot exceed nozzle diameter", "initial_layer_print_height", Type::General, Names::PrintObject0 },
    { "FirstLayerAsThickAsTheNozzle", [](DynamicPrintConfig &c) { set(c, "initial_layer_print_height", "0.4"); }, one_box, "" },
    { "FirstLayerOfAOneLayerRaftTakesTheInterfaceNozzle",
      [](DynamicPrintConfig &c) {
          two_filaments(c, "PLA", "PLA");
          c.option<ConfigOptionFloats>("nozzle_diameter")->values = { 0.4, 0.6 };
          set(c, "initial_layer_print_height", "0.5");
          set(c, "raft_layers", "1");
          set(c, "support_interface_filament", "2");
      },
      one_box, "" },
    { "LayerAboveTheNozzle", [](DynamicPrintConfig &c) { set(c, "layer_height", "0.45"); }, one_box,
      "Layer height cannot exceed nozzle diameter", "layer_height", Type::General, Names::PrintObject0 },

    { "LineWidthAsThinAsTheLayer", [](DynamicPrintConfig &c) { set(c, "line_width", "0.2"); }, one_box, "Too small line width",
      "line_width", Type::General, Names::PrintObject0 },
    { "AutomaticLineWidth", [](DynamicPrintConfig &c) { set(c, "line_width", "0"); }, one_box, "" },
    { "WallLineWidthAboveFiveNozzles", [](DynamicPrintConfig &c) { set(c, "outer_wall_line_width", "2.01"); }, one_box,
      "Too large line width", "outer_wall_line_width", Type::General, Names::PrintObject0 },
    { "WallLineWidthOfFiveNozzles", [](DynamicPrintConfig &c) { set(c, "outer_wall_line_width", "2"); }, one_box, "" },
    { "PercentLineWidthTakesTheNozzle", [](DynamicPrintConfig &c) { set(c, "top_surface_line_width", "50%"); }, one_box,
      "Too small line width", "top_surface_line_width", Type::General, Names::PrintObject0 },

    { "RelativeExtrusionWithoutResetOnMarlin2",
      [](DynamicPrintConfig &c) {
          set(c, "gcode_flavor", "marlin2");
          set(c, "layer_change_gcode", "G1 E0");
      },
      one_box,
      "Relative extruder addressing requires resetting the extruder position at each layer to prevent loss of floating "
      "point accuracy. Add \"G92 E0\" to layer_gcode.",
      "before_layer_change_gcode" },
    { "RelativeExtrusionResetBeforeLayerWithComment",
      [](DynamicPrintConfig &c) {
          set(c, "layer_change_gcode", "");
          set(c, "before_layer_change_gcode", ";before\n  g92 e.0 ; reset\n");
      },
      one_box, "" },
    { "RelativeExtrusionWithoutResetOnKlipper",
      [](DynamicPrintConfig &c) {
          set(c, "gcode_flavor", "klipper");
          set(c, "layer_change_gcode", "");
      },
      one_box, "" },
    { "AbsoluteExtrusionResetBeforeLayer",
      [](DynamicPrintConfig &c) {
          set(c, "use_relative_e_distances", "0");
          set(c, "layer_change_gcode", "");
          set(c, "before_layer_change_gcode", "G92 E0");
      },
      one_box, "\"G92 E0\" was found in before_layer_gcode, which is incompatible with absolute extruder addressing.",
      "before_layer_change_gcode" },
    { "AbsoluteExtrusionResetAtLayer",
      [](DynamicPrintConfig &c) { set(c, "use_relative_e_distances", "0"); }, one_box,
      "\"G92 E0\" was found in layer_gcode, which is incompatible with absolute extruder addressing.", "layer_change_gcode" },
    { "AbsoluteExtrusionWithAResetOfAnotherValue",
      [](DynamicPrintConfig &c) {
          set(c, "use_relative_e_distances", "0");
          set(c, "layer_change_gcode", "G92 E10");
      },
      one_box, "" },
};

class Validation : public ::testing::TestWithParam<Case>
{};

TEST_P(Validation, GivesTheFindingOfItsRow)
{
    const Case &c = GetParam();
    Model model;
    c.model(model);
    DynamicPrintConfig config = base_config();
    c.config(config);
    Print print;
    // A first apply to an empty print counts one used filament and switches
    // the prime tower off; the second one sees the objects.
    print.apply(model, config);
    print.apply(model, config);
    StringObjectException warning;
    Polygons collisions;
    std::vector<std::pair<Polygon, float>> heights;
    const StringObjectException result = print.validate(&warning, &collisions, &heights);
    EXPECT_EQ(result.text, c.error) << "prime tower: " << print.has_wipe_tower() << ", enabled "
                                    << print.config().enable_prime_tower.value << ", filaments "
                                    << print.config().filament_diameter.values.size() << ", used " << print.extruders().size()
                                    << ", relative E " << print.config().use_relative_e_distances.value;
    if (c.error.empty())
        return;
    EXPECT_EQ(result.opt_key, c.opt_key);
    EXPECT_EQ(result.type, c.type);
    const ObjectBase *expected = nullptr;
    switch (c.names) {
    case Names::Nothing: break;
    case Names::ModelObject0: expected = print.model().objects[0].get(); break;
    case Names::ModelObject1: expected = print.model().objects[1].get(); break;
    case Names::PrintObject0: expected = print.objects()[0]; break;
    case Names::PrintObject1: expected = print.objects()[1]; break;
    case Names::Any: expected = result.object; break;
    }
    EXPECT_EQ(result.object, expected);
}

INSTANTIATE_TEST_SUITE_P(Print, Validation, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

struct Applied
{
    Model model;
    Print print;
    StringObjectException warning;
    StringObjectException result;

    Applied(const std::function<void(Model &)> &make, const std::function<void(DynamicPrintConfig &)> &edit, bool with_warning = true)
    {
        make(model);
        DynamicPrintConfig config = base_config();
        edit(config);
        print.apply(model, config);
        Polygons collisions;
        std::vector<std::pair<Polygon, float>> heights;
        result = print.validate(with_warning ? &warning : nullptr, &collisions, &heights);
    }
};

TEST(PrintValidation, WarningsDoNotStopValidation)
{
    {
        Applied a([](Model &m) {
            add_box(m, 50, 50);
            add_box(m, 55, 50);
        }, no_change);
        EXPECT_TRUE(a.result.empty()) << a.result.text;
        EXPECT_EQ(a.warning.text, "box is too close to others, there may be collisions when printing.\n");
        EXPECT_EQ(a.warning.object, a.print.model().objects[1].get());
    }
    {
        // The low-jerk warning names the wall jerk that is 1 and hides the
        // machine-limit warnings.
        Applied a(one_box, [](DynamicPrintConfig &c) {
            set(c, "inner_wall_jerk", "1");
            set(c, "default_jerk", "5");
            c.option<ConfigOptionFloats>("machine_max_jerk_x")->values = { 2 };
        });
        EXPECT_TRUE(a.result.empty());
        EXPECT_EQ(a.warning.text, "Setting the jerk speed too low could lead to artifacts on curved surfaces");
        EXPECT_EQ(a.warning.opt_key, "inner_wall_jerk");
    }
    {
        Applied a(one_box, [](DynamicPrintConfig &c) {
            set(c, "default_jerk", "5");
            set(c, "outer_wall_jerk", "5");
            set(c, "inner_wall_jerk", "5");
            set(c, "infill_jerk", "9");
            c.option<ConfigOptionFloats>("machine_max_jerk_x")->values = { 8 };
        });
        EXPECT_EQ(a.warning.opt_key, "infill_jerk");
        EXPECT_NE(a.warning.text.find("(machine_max_jerk_x/machine_max_jerk_y)"), std::string::npos) << a.warning.text;
    }
}

TEST(PrintValidation, AccelerationLimitDependsOnTheFlavor)
{
    auto limits = [](const char *flavor) {
        return [flavor](DynamicPrintConfig &c) {
            set(c, "gcode_flavor", flavor);
            for (const char *key : { "default_acceleration", "inner_wall_acceleration", "outer_wall_acceleration",
                                     "bridge_acceleration", "initial_layer_acceleration", "sparse_infill_acceleration",
                                     "internal_solid_infill_acceleration", "top_surface_acceleration" })
                set(c, key, "1000");
            set(c, "travel_acceleration", "3000");
            c.option<ConfigOptionFloats>("machine_max_acceleration_extruding")->values = { 2000 };
            c.option<ConfigOptionFloats>("machine_max_acceleration_travel")->values = { 4000 };
        };
    };
    // Klipper measures travel against the extruding limit.
    Applied klipper(one_box, limits("klipper"));
    EXPECT_EQ(klipper.warning.opt_key, "travel_acceleration");
    EXPECT_NE(klipper.warning.text.find("(machine_max_acceleration_extruding)"), std::string::npos) << klipper.warning.text;
    // Marlin 2 has a travel limit of its own, here not exceeded.
    Applied marlin2(one_box, limits("marlin2"));
    EXPECT_TRUE(marlin2.warning.text.empty()) << marlin2.warning.text;
    // Without a machine limit there is nothing to compare with.
    Applied unlimited(one_box, [&](DynamicPrintConfig &c) {
        limits("klipper")(c);
        c.option<ConfigOptionFloats>("machine_max_acceleration_extruding")->values = { 0 };
    });
    EXPECT_TRUE(unlimited.warning.text.empty());
}

TEST(PrintValidation, DifferentShrinkageReplacesEarlierWarnings)
{
    Applied a(two_filament_boxes, [](DynamicPrintConfig &c) {
        two_filaments(c, "PLA", "PLA");
        c.option<ConfigOptionPercents>("filament_shrink")->values = { 100, 99.99 };
        set(c, "inner_wall_jerk", "1");
    });
    EXPECT_TRUE(a.result.empty()) << a.result.text;
    EXPECT_EQ(a.warning.text,
              "Filament shrinkage will not be used because filament shrinkage for the used filaments differs significantly.");
    EXPECT_EQ(a.warning.opt_key, "");
}

TEST(PrintValidation, WithoutAWarningRecordOnlyErrorsAreFound)
{
    Applied a([](Model &m) {
        add_box(m, 50, 50);
        add_box(m, 55, 50);
    }, [](DynamicPrintConfig &c) { set(c, "inner_wall_jerk", "1"); }, false);
    EXPECT_TRUE(a.result.empty());
    EXPECT_TRUE(a.warning.text.empty());
}

TEST(PrintValidation, SupportEnforcersWithoutSupportWarn)
{
    Applied a([](Model &m) {
        ModelObject *object = add_box(m, 50, 50);
        object->add_volume(TriangleMesh(its_make_cube(2, 2, 2)), ModelVolumeType::SupportEnforcer);
    }, no_change);
    EXPECT_TRUE(a.result.empty()) << a.result.text;
    EXPECT_EQ(a.warning.text, "Support enforcers are used but support is not enabled. Please enable support.");
    EXPECT_EQ(a.warning.object, a.print.objects().front());
}

TEST(PrintValidation, BaseValidationFindsNothing)
{
    struct Bare : PrintBase
    {
        bool empty() const override { return true; }
        std::vector<ObjectID> print_object_ids() const override { return {}; }
        void clear() override {}
        bool finished() const override { return false; }
    } bare;
    StringObjectException warning;
    warning.text = "kept";
    EXPECT_TRUE(bare.validate(&warning, nullptr, nullptr).empty());
    EXPECT_EQ(warning.text, "kept");
    EXPECT_EQ(StringObjectException().type, Type::General);
}

} // namespace

// Print output names, the ready G-code file and the purge tower's estimate,
// through whole prints of generated models.

#include "PrintProcessFixture.hpp"

#include "core/Exception.hpp"
#include "core/format/STL.hpp"
#include "core/gcode/GCodeProcessorResult.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInfo.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SupportLayer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace Kerfa;

using PrintProcessTest::TempDir;
using PrintProcessTest::load_through_stl;
using PrintProcessTest::place;
using PrintProcessTest::slice_config;

TEST(PrintOutputName, HostileNamesStayOneComponentInTheFolder)
{
    TempDir dir;
    Model model = load_through_stl(dir, "cube", its_make_cube(10, 10, 2));
    place(model.objects.front().get(), 80, 80);
    struct Case
    {
        const char *plate_name;
        const char *model_name;
        const char *format;
    };
    const Case cases[] = {
        { "../../escape", "m", "{plate_name}" },
        { "/etc/passwd", "m", "{plate_name}" },
        { "p", "..", "{model_name}" },
        { "p", "a/../../b", "{model_name}_{plate_number}" },
        { "line\nbreak\r\x01", "m", "{plate_name}" },
        { "p", "m", "/tmp/{plate_name}" },
        { "p", "m", "../{plate_name}/../../x" },
        { "p", "m", "{plate_name}\\..\\..\\y" },
        { "", "", "{plate_name}" },
        { ".", "m", "{plate_name}" },
        // Names are expanded once more when the statistics are filled in.
        { "{\"../..\"}", "m", "{plate_name}" },
        { "{", "m", "{plate_name}" },
        { "p", "m", "{plate_name}_{total_weight}" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format + std::string(" / ") + c.plate_name + " / " + c.model_name);
        Model named = model;
        named.model_info = std::make_shared<ModelInfo>();
        named.model_info->model_name = c.model_name;
        DynamicPrintConfig config = slice_config();
        config.option<ConfigOptionString>("filename_format")->value = c.format;
        Print print;
        print.set_plate_name(c.plate_name);
        print.apply(named, config);
        for (const std::string &path : { print.output_filepath(dir.path.string()),
                                         print.print_statistics().finalize_output_path(print.output_filepath(dir.path.string())) }) {
            const fs::path p(path);
            EXPECT_EQ(p.parent_path(), dir.path) << path;
            const std::string name = p.filename().string();
            EXPECT_NE(name, ".");
            EXPECT_NE(name, "..");
            EXPECT_FALSE(name.empty());
            for (char ch : name)
                EXPECT_GE(static_cast<unsigned char>(ch), 0x20u) << path;
        }
    }
}

TEST(PrintOutputName, TemplatesPlaceholdersAndStatistics)
{
    TempDir dir;
    Model model = load_through_stl(dir, "bracket.left", its_make_cube(10, 10, 2));
    place(model.objects.front().get(), 80, 80);
    DynamicPrintConfig config = slice_config();
    Print print;
    print.set_plate_name("Plate A");
    print.apply(model, config);

    EXPECT_EQ(print.get_plate_number_formatted(), "01");
    print.set_plate_index(99);
    EXPECT_EQ(print.get_plate_number_formatted(), "100");
    print.set_plate_index(0);
    EXPECT_EQ(print.get_model_name(), "");

    EXPECT_EQ(print.output_filename_with_format("", "", ""), "bracket.left.gcode");
    // A name that already has a dot keeps it; one without gets the extension.
    EXPECT_EQ(print.output_filename_with_format("{input_filename_base}", ".3mf", ""), "bracket.left");
    EXPECT_EQ(print.output_filename_with_format("out", ".3mf", ""), "out.3mf");
    EXPECT_EQ(print.output_filename_with_format("{input_filename_base}", ".gcode", "base"), "base.gcode");
    EXPECT_EQ(print.output_filename_with_format("out", "gcode", ""), "out.gcode");
    EXPECT_EQ(print.output_filename_with_format("out.txt", ".gcode", ""), "out.txt");
    EXPECT_EQ(print.output_filename_with_format("{num_objects}_{num_instances}_{scale[0]}", ".gcode", ""),
              "1_1_x:100% y:100% z:100%.gcode");
    // Before the export the statistics stand as their placeholders ...
    const std::string name = print.output_filename_with_format("{plate_name}_{total_weight}", ".gcode", "");
    EXPECT_EQ(name, "Plate A_{total_weight}.gcode");
    // ... and the statistics fill them in afterwards.
    PrintStatistics stats;
    stats.total_weight = 12.5;
    stats.total_cost = 3.25;
    EXPECT_EQ(stats.finalize_output_path((dir.path / name).string()), (dir.path / "Plate A_12.5.gcode").string());
    EXPECT_EQ(stats.finalize_output_path("/out/{total_cost}.gcode"), "/out/3.25.gcode");
    EXPECT_EQ(stats.finalize_output_path("/out/{total_cost.gcode"), "/out/{total_cost.gcode"); // malformed: unchanged

    EXPECT_THROW(print.output_filename_with_format("{unknown_placeholder_xyz}", ".gcode", ""), PlaceholderParserError);
    try {
        print.output_filename_with_format("{unknown_placeholder_xyz}", ".gcode", "");
    } catch (const PlaceholderParserError &e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed processing of the filename_format template.\n", 0), 0u);
    }

    // The template reads the print's settings too.
    EXPECT_EQ(print.output_filename_with_format("loops{skirt_loops}", ".gcode", ""), "loops2.gcode");
    // A path that is not a folder is taken as it stands.
    EXPECT_EQ(print.output_filepath((dir.path / "mine.gcode").string()), (dir.path / "mine.gcode").string());
}

TEST(PrintExport, GCodeFileReadyAndInvalidated)
{
    Print print;
    print.set_gcode_file_ready();
    EXPECT_TRUE(print.is_step_done(PrintStep::GCodeExport));
    const auto first = print.step_state_with_timestamp(PrintStep::GCodeExport).timestamp;
    print.set_gcode_file_ready();
    EXPECT_GT(print.step_state_with_timestamp(PrintStep::GCodeExport).timestamp, first);
    print.set_gcode_file_invalidated();
    EXPECT_FALSE(print.is_step_done(PrintStep::GCodeExport));
    print.cancel();
    EXPECT_THROW(print.set_gcode_file_ready(), CanceledException);
    EXPECT_FALSE(print.is_step_done(PrintStep::GCodeExport));

    TempDir dir;
    GCodeProcessorResult result;
    EXPECT_THROW(print.export_gcode_from_previous_file((dir.path / "missing.gcode").string(), &result), RuntimeError);
}

namespace {

class TowerPrint : public Print
{
public:
    using Print::set_done;
    using Print::set_started;
};

DynamicPrintConfig tower_config()
{
    DynamicPrintConfig config = slice_config();
    config.option<ConfigOptionFloat>("prime_tower_width")->value = 35;
    config.option<ConfigOptionFloat>("prime_volume")->value = 45;
    config.option<ConfigOptionFloat>("prime_tower_brim_width")->value = 3;
    config.option<ConfigOptionFloats>("wipe_tower_x")->values = { 10, 99 };
    config.option<ConfigOptionFloats>("wipe_tower_y")->values = { 20, 99 };
    config.option<ConfigOptionFloat>("wipe_tower_rotation_angle")->value = 0;
    config.option<ConfigOptionBool>("purge_in_prime_tower")->value = false;
    return config;
}

} // namespace

TEST(PrintWipeTower, EstimateAndFirstLayerOutline)
{
    TowerPrint print;
    print.apply(Model(), tower_config());
    // Estimated before planning: prime volume per extra filament over a 0.2 mm
    // wide strip of the tower width.
    const WipeTowerData &data = print.wipe_tower_data(3);
    EXPECT_FLOAT_EQ(data.depth, float(45. * 2 / (35 * 0.2)));
    EXPECT_FLOAT_EQ(data.brim_width, 3.f);
    EXPECT_FLOAT_EQ(print.wipe_tower_data(1).depth, 0.f); // one filament, no smooth time-lapse

    // Purging by the flush matrix: the largest volumes of its rows, scaled
    // by the filament count.
    DynamicPrintConfig flushed = tower_config();
    flushed.option<ConfigOptionBool>("purge_in_prime_tower")->value = true;
    flushed.option<ConfigOptionBool>("single_extruder_multi_material")->value = true;
    print.apply(Model(), flushed);
    const float one = print.wipe_tower_data(1).depth;
    EXPECT_GT(one, 0.f);
    EXPECT_FLOAT_EQ(print.wipe_tower_data(3).depth, 3 * one);
    print.apply(Model(), tower_config());

    // Without a planned tower there is no outline to check against.
    EXPECT_TRUE(print.first_layer_wipe_tower_corners(true).empty());
    const float d = print.wipe_tower_data(2).depth;
    const std::vector<Point> corners = print.first_layer_wipe_tower_corners(false);
    ASSERT_EQ(corners.size(), 4u);
    // Brim around the tower, moved to the tower position of plate 0.
    EXPECT_EQ(corners[0], Point(coord_t(7000000), coord_t(17000000)));
    EXPECT_EQ(corners[1], Point(coord_t(48000000), coord_t(17000000)));
    EXPECT_NEAR(unscale(corners[2].y()), 20. - 3 + (d + 6), 1e-5);

    // Rib walls add the four corners pushed outwards; the cone adds a circle
    // of 40 points around the centre.
    DynamicPrintConfig rib = tower_config();
    rib.set_key_value("wipe_tower_wall_type", new ConfigOptionEnum<WipeTowerWallType>(wtwRib));
    print.apply(Model(), rib);
    EXPECT_EQ(print.first_layer_wipe_tower_corners(false).size(), 8u);
    DynamicPrintConfig cone = tower_config();
    cone.set_key_value("wipe_tower_wall_type", new ConfigOptionEnum<WipeTowerWallType>(wtwCone));
    print.apply(Model(), cone);
    const std::vector<Point> cone_corners = print.first_layer_wipe_tower_corners(false);
    ASSERT_EQ(cone_corners.size(), 44u);
    // Without a planned height the cone has no radius: the circle is the brim.
    const Vec2d centre = (unscale(cone_corners[0]) + unscale(cone_corners[2])) / 2.;
    EXPECT_NEAR((unscale(cone_corners[4]) - centre).norm(), 3., 1e-5);

    // Once the step is done the estimate no longer writes.
    print.set_started(PrintStep::WipeTower);
    print.set_done(PrintStep::WipeTower);
    const float done_depth = print.wipe_tower_data(0).depth;
    EXPECT_FLOAT_EQ(print.wipe_tower_data(5).depth, done_depth);
}

// A test executable of its own: the other tests of tests/core/print replace
// the wall generator with a recording one, and these need the real walls.
//
// Print::process and Print::export_gcode end to end: generated meshes written
// as STL, loaded, applied, processed and exported, the G-code read back by a
// small parser of our own; identical objects sliced once; cancellation; the
// purge tower and support steps. Output names are in test_print_output.cpp.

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

namespace {

using OS = PrintObjectStep;

ModelObject *add_copy(Model &model, const ModelObject &source, double x, double y)
{
    ModelObject *copy = model.add_object(source);
    place(copy, x, y);
    return copy;
}

// Counts every status text (thread-safe: reports come from worker threads).
struct StatusLog
{
    std::mutex mutex;
    std::map<std::string, int> counts;
    std::function<void(const std::string &)> on_text;

    void attach(Print &print)
    {
        print.set_status_callback([this](const PrintBase::SlicingStatus &status) {
            if (status.percent < 0)
                return;
            {
                std::scoped_lock lock(mutex);
                ++counts[status.text];
            }
            if (on_text)
                on_text(status.text);
        });
    }
    int count(const std::string &text)
    {
        std::scoped_lock lock(mutex);
        auto it = counts.find(text);
        return it == counts.end() ? 0 : it->second;
    }
};

// ---- a small G-code reader of our own -------------------------------------------

struct GCodeMove
{
    double x, y, z;
    bool extrudes;
};

struct ParsedGCode
{
    std::vector<GCodeMove> moves;
    std::vector<double> layer_z; // Z of each height that extrudes, in file order
};

ParsedGCode parse_gcode(const std::string &path)
{
    ParsedGCode out;
    std::ifstream in(path);
    std::string line;
    double x = 0, y = 0, z = 0, e = 0;
    bool relative_e = false, relative_xyz = false;
    while (std::getline(in, line)) {
        if (const size_t semicolon = line.find(';'); semicolon != std::string::npos)
            line.erase(semicolon);
        std::istringstream words(line);
        std::string command;
        if (!(words >> command))
            continue;
        if (command == "M83")
            relative_e = true;
        else if (command == "M82")
            relative_e = false;
        else if (command == "G91")
            relative_xyz = true;
        else if (command == "G90")
            relative_xyz = false;
        else if (command == "G92") {
            std::string word;
            while (words >> word)
                if (word[0] == 'E')
                    e = std::stod(word.substr(1));
        } else if (command == "G0" || command == "G1") {
            std::string word;
            double nx = x, ny = y, nz = z;
            bool extrudes = false;
            while (words >> word) {
                const double v = std::stod(word.substr(1));
                switch (word[0]) {
                case 'X': nx = relative_xyz ? x + v : v; break;
                case 'Y': ny = relative_xyz ? y + v : v; break;
                case 'Z': nz = relative_xyz ? z + v : v; break;
                case 'E':
                    extrudes = relative_e ? v > 0 : v > e;
                    e = relative_e ? e : v;
                    break;
                default: break;
                }
            }
            const bool moves_xy = nx != x || ny != y;
            x = nx, y = ny, z = nz;
            if (extrudes && moves_xy) {
                out.moves.push_back({ x, y, z, true });
                if (out.layer_z.empty() || std::abs(out.layer_z.back() - z) > 1e-6)
                    out.layer_z.push_back(z);
            }
        }
    }
    return out;
}

BoundingBox box_of(const ExtrusionEntityCollection &collection)
{
    Points points;
    collection.collect_points(points);
    return BoundingBox(points);
}

BoundingBoxf bed_box(const DynamicPrintConfig &config)
{
    BoundingBoxf box;
    for (const Vec2d &p : config.option<ConfigOptionPoints>("printable_area")->values)
        box.merge(p);
    return box;
}

// A cube and a cylinder on one plate, each loaded from its own STL file.
struct TwoObjectPlate
{
    TempDir dir;
    Model model;
    DynamicPrintConfig config = slice_config();

    TwoObjectPlate()
    {
        model = load_through_stl(dir, "cube", its_make_cube(10, 10, 4));
        Model cylinder = load_through_stl(dir, "cylinder", its_make_cylinder(6, 3, 2 * M_PI / 48));
        place(model.objects.front().get(), 80, 80);
        add_copy(model, *cylinder.objects.front(), 130, 90);
    }
};

} // namespace

TEST(PrintProcess, StlModelsSliceAndExportEndToEnd)
{
    TwoObjectPlate plate;
    ASSERT_EQ(plate.model.objects.size(), 2u);
    Print print;
    StatusLog status;
    status.attach(print);
    print.set_plate_name("Plate");
    print.apply(plate.model, plate.config);
    print.process();

    ASSERT_EQ(print.objects().size(), 2u);
    const PrintObject &cube = *print.objects()[0];
    const PrintObject &cylinder = *print.objects()[1];
    EXPECT_EQ(cube.layer_count(), 20u);     // 4 mm at 0.2 mm
    EXPECT_EQ(cylinder.layer_count(), 15u); // 3 mm
    for (const PrintObject *object : print.objects()) {
        double z = 0;
        for (const Layer *layer : object->layers()) {
            EXPECT_GT(layer->print_z, z);
            z = layer->print_z;
        }
        for (size_t s = 0; s < PrintObjectStepCount; ++s) {
            if (OS(s) != OS::Reserved && OS(s) != OS::CurledExtrusions) {
                EXPECT_TRUE(object->is_step_done(OS(s))) << "object step " << s;
            }
        }
        EXPECT_EQ(object->shared_object(), nullptr); // different meshes
    }
    EXPECT_TRUE(print.is_step_done(PrintStep::WipeTower));
    EXPECT_TRUE(print.is_step_done(PrintStep::SkirtBrim));
    EXPECT_FALSE(print.tool_ordering().empty());
    EXPECT_EQ(print.tool_ordering().first_extruder(), 0u);
    EXPECT_EQ(print.wipe_tower_data().number_of_toolchanges, -1); // one filament: no tower

    // The first layer: two skirt loops around both objects and their brims,
    // one brim per object, and a first-layer hull that holds all of it.
    ASSERT_EQ(print.skirt().entities.size(), 2u);
    ASSERT_EQ(print.brim_map().size(), 2u);
    const Polygon &hull = print.first_layer_convex_hull();
    ASSERT_GE(hull.points.size(), 3u);
    BoundingBox brims;
    for (const auto &[id, brim] : print.brim_map()) {
        EXPECT_FALSE(brim.entities.empty());
        brims.merge(box_of(brim));
    }
    const BoundingBox skirt_box = box_of(print.skirt());
    EXPECT_TRUE(skirt_box.contains(brims.min) && skirt_box.contains(brims.max));
    EXPECT_TRUE(get_extents(hull).contains(skirt_box.min) && get_extents(hull).contains(skirt_box.max));
    EXPECT_EQ(status.count("Generating skirt & brim"), 1);

    // A second run finds everything done: nothing is computed again and the
    // skirt-and-brim time is 0.
    long long seconds = -1;
    print.process(&seconds);
    EXPECT_EQ(seconds, 0);
    EXPECT_EQ(status.count("Slicing mesh"), 2);
    EXPECT_EQ(status.count("Generating skirt & brim"), 1);

    // Export into a folder: the name comes from the template.
    GCodeProcessorResult result;
    const std::string written = print.export_gcode(plate.dir.path.string(), &result, nullptr, nullptr);
    EXPECT_EQ(fs::path(written).parent_path(), plate.dir.path);
    EXPECT_EQ(fs::path(written).filename().string(), "cube_01.gcode");
    ASSERT_TRUE(fs::exists(written));
    EXPECT_TRUE(print.is_step_done(PrintStep::GCodeExport));

    const ParsedGCode gcode = parse_gcode(written);
    // Heights only rise, and never more of them than the tallest object has
    // layers (the generator may write fewer while its layer pass is missing).
    for (size_t i = 1; i < gcode.layer_z.size(); ++i)
        EXPECT_GT(gcode.layer_z[i], gcode.layer_z[i - 1]);
    EXPECT_LE(gcode.layer_z.size(), cube.layer_count());
    const BoundingBoxf bed = bed_box(plate.config);
    for (const GCodeMove &move : gcode.moves) {
        EXPECT_GE(move.x, bed.min.x() - 1e-3);
        EXPECT_LE(move.x, bed.max.x() + 1e-3);
        EXPECT_GE(move.y, bed.min.y() - 1e-3);
        EXPECT_LE(move.y, bed.max.y() + 1e-3);
    }
    // The file's own settings block names the template that chose its name.
    std::ifstream in(written);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("; filename_format = {input_filename_base}_{plate_number}"), std::string::npos);

    // Exporting again with nothing changed leaves the file as it is.
    const auto stamp = fs::last_write_time(written);
    EXPECT_EQ(print.export_gcode(written, &result, nullptr, nullptr), written);
    EXPECT_EQ(fs::last_write_time(written), stamp);
}

TEST(PrintProcess, IdenticalCopiesAreSlicedOnceAndAnotherProfileSeparately)
{
    TempDir dir;
    Model model = load_through_stl(dir, "part", its_make_cube(8, 8, 6));
    place(model.objects.front().get(), 60, 60);
    add_copy(model, *model.objects.front(), 90, 60);
    add_copy(model, *model.objects.front(), 120, 60);

    Print print;
    StatusLog status;
    status.attach(print);
    print.apply(model, slice_config());
    print.process();
    ASSERT_EQ(print.objects().size(), 3u);
    EXPECT_EQ(status.count("Slicing mesh"), 1);
    EXPECT_EQ(status.count("Generating walls"), 1);
    EXPECT_EQ(status.count("Generating infill toolpath"), 1);
    const PrintObject *first = print.objects()[0];
    for (size_t i = 1; i < 3; ++i) {
        const PrintObject *copy = print.objects()[i];
        EXPECT_EQ(copy->shared_object(), first);
        EXPECT_EQ(copy->layers(), first->layers()); // the very same layers
        EXPECT_TRUE(copy->is_step_done(OS::Infill));
        EXPECT_EQ(copy->first_layer_groups().size(), first->first_layer_groups().size());
    }
    // Every copy still gets its own brim.
    EXPECT_EQ(print.brim_map().size(), 3u);

    // Taking the layers already there (as from the sliced-data cache): the
    // copies borrow again and nothing is sliced.
    print.process(nullptr, true);
    EXPECT_EQ(status.count("Slicing mesh"), 1);
    EXPECT_EQ(print.objects()[2]->shared_object(), first);
    EXPECT_EQ(print.objects()[2]->layers(), first->layers());

    // The third copy gets its own variable layer height: it is sliced on its
    // own, the second still borrows from the first.
    model.objects[2]->layer_height_profile.set({ 0., 0.2, 2., 0.2, 2.1, 0.1, 6., 0.1 });
    print.apply(model, slice_config());
    print.process();
    EXPECT_EQ(status.count("Slicing mesh"), 2);
    const PrintObject *varied = print.objects()[2];
    EXPECT_EQ(varied->shared_object(), nullptr);
    EXPECT_NE(varied->layers(), first->layers());
    EXPECT_GT(varied->layer_count(), first->layer_count());
    EXPECT_EQ(print.objects()[1]->shared_object(), first);

    // Back to the common profile: it borrows again.
    model.objects[2]->layer_height_profile.clear();
    print.apply(model, slice_config());
    print.process();
    EXPECT_EQ(status.count("Slicing mesh"), 2);
    EXPECT_EQ(print.objects()[2]->shared_object(), first);
    EXPECT_EQ(print.objects()[2]->layers(), first->layers());

    // Other height ranges are not the same object either.
    Model ranged = model;
    ranged.objects[2]->layer_height_profile.clear();
    ModelConfig range;
    range.set_key_value("sparse_infill_density", new ConfigOptionPercent(40));
    ranged.objects[1]->layer_config_ranges[{ 2., 4. }] = range;
    Print other;
    StatusLog other_status;
    other_status.attach(other);
    other.apply(ranged, slice_config());
    other.process();
    EXPECT_EQ(other_status.count("Slicing mesh"), 2);
    EXPECT_EQ(other.objects()[1]->shared_object(), nullptr);
    EXPECT_EQ(other.objects()[2]->shared_object(), other.objects()[0]);
}

TEST(PrintProcess, AnObjectThatBecomesACopyReleasesItsOwnLayers)
{
    TempDir dir;
    Model model = load_through_stl(dir, "part", its_make_cube(8, 8, 4));
    place(model.objects.front().get(), 60, 60);
    add_copy(model, *model.objects.front(), 90, 60);
    // The first differs by its own setting: each is sliced.
    model.objects[0]->config.set_key_value("sparse_infill_density", new ConfigOptionPercent(40));
    Print print;
    StatusLog status;
    status.attach(print);
    print.apply(model, slice_config());
    print.process();
    EXPECT_EQ(status.count("Slicing mesh"), 2);
    EXPECT_EQ(print.objects()[1]->shared_object(), nullptr);

    // Without that setting the second borrows from the first; the layers it
    // made itself are released (the sanitizer build's leak checker sees them).
    model.objects[0]->config.erase("sparse_infill_density");
    print.apply(model, slice_config());
    print.process();
    EXPECT_EQ(status.count("Slicing mesh"), 2);
    EXPECT_EQ(print.objects()[1]->shared_object(), print.objects()[0]);
    EXPECT_EQ(print.objects()[1]->layers(), print.objects()[0]->layers());
}

TEST(PrintProcess, CancellingKeepsDoneStepsDone)
{
    TwoObjectPlate plate;
    Print print;
    StatusLog status;
    status.attach(print);
    status.on_text = [&print](const std::string &text) {
        if (text == "Generating skirt & brim")
            print.cancel();
    };
    print.apply(plate.model, plate.config);
    EXPECT_THROW(print.process(), CanceledException);
    for (const PrintObject *object : print.objects())
        EXPECT_TRUE(object->is_step_done(OS::Infill));
    EXPECT_TRUE(print.is_step_done(PrintStep::WipeTower));
    EXPECT_FALSE(print.is_step_done(PrintStep::SkirtBrim));
    EXPECT_TRUE(print.step_state_with_timestamp(PrintStep::SkirtBrim).started());

    // The next run repeats only what was not done.
    status.on_text = nullptr;
    print.restart();
    print.process();
    EXPECT_TRUE(print.is_step_done(PrintStep::SkirtBrim));
    EXPECT_EQ(status.count("Slicing mesh"), 2);
    EXPECT_EQ(status.count("Generating walls"), 2);
    EXPECT_EQ(status.count("Generating skirt & brim"), 2);
    EXPECT_FALSE(print.skirt().entities.empty());

    // Cancelled inside the object steps: walls stay done, infill is redone.
    Print early;
    StatusLog early_status;
    early_status.attach(early);
    early_status.on_text = [&early](const std::string &text) {
        if (text == "Generating infill toolpath")
            early.cancel();
    };
    early.apply(plate.model, plate.config);
    EXPECT_THROW(early.process(), CanceledException);
    EXPECT_TRUE(early.objects()[0]->is_step_done(OS::Perimeters));
    EXPECT_FALSE(early.objects()[0]->is_step_done(OS::Infill));
    early_status.on_text = nullptr;
    early.restart();
    early.process();
    EXPECT_EQ(early_status.count("Generating walls"), 2); // once per object, not again
    EXPECT_TRUE(early.is_step_done(PrintStep::SkirtBrim));
}

// Every support type runs through the whole print: on objects without
// overhangs the support step completes and adds no support extrusions.
TEST(PrintProcess, EverySupportTypeProcesses)
{
    TwoObjectPlate plate;
    for (SupportType type : { stNormalAuto, stTreeAuto, stTree }) {
        SCOPED_TRACE(int(type));
        DynamicPrintConfig config = plate.config;
        config.option<ConfigOptionBool>("enable_support")->value = true;
        config.set_key_value("support_type", new ConfigOptionEnum<SupportType>(type));
        Print print;
        print.apply(plate.model, config);
        ASSERT_NO_THROW(print.process());
        for (const PrintObject *object : print.objects()) {
            EXPECT_TRUE(object->is_step_done(OS::SupportMaterial));
            for (const SupportLayer *layer : object->support_layers())
                EXPECT_TRUE(layer->support_fills.empty()) << layer->print_z;
        }
    }
}

// One filament with a smooth time-lapse still stands a tower: it is planned
// and its blocks are kept for the export.
TEST(PrintProcess, PrimeTowerForASmoothTimelapseIsPlanned)
{
    TwoObjectPlate plate;
    DynamicPrintConfig config = plate.config;
    config.option<ConfigOptionBool>("enable_prime_tower")->value = true;
    config.set_key_value("timelapse_type", new ConfigOptionEnum<TimelapseType>(tlSmooth));
    Print print;
    print.apply(plate.model, config);
    print.process();
    const WipeTowerData &data = print.wipe_tower_data();
    ASSERT_FALSE(data.tool_changes.empty());
    ASSERT_NE(data.final_purge, nullptr);
    EXPECT_GT(data.height, 0.f);
    EXPECT_GE(data.number_of_toolchanges, 0);
    EXPECT_FALSE(print.first_layer_wipe_tower_corners(true).empty());
    EXPECT_GT(print.fake_wipe_tower().height, 0.f);
}

TEST(PrintProcess, ByObjectPrintsOrderToolsPerObjectAndBrimEveryObject)
{
    TwoObjectPlate plate;
    plate.config.set_key_value("print_sequence", new ConfigOptionEnum<PrintSequence>(psByObject));
    Print print;
    print.apply(plate.model, plate.config);
    print.process();
    // The generator orders the tools of each object itself.
    EXPECT_TRUE(print.tool_ordering().empty());
    EXPECT_TRUE(print.is_step_done(PrintStep::WipeTower));
    // No instance was numbered before: every object is still in the brim order.
    EXPECT_EQ(print.brim_map().size(), 2u);
    EXPECT_FALSE(print.skirt().entities.empty());
}

TEST(PrintProcess, EmptyPrintDoesNothing)
{
    Print print;
    print.apply(Model(), slice_config());
    print.process();
    EXPECT_FALSE(print.is_step_done(PrintStep::WipeTower));
    EXPECT_FALSE(print.is_step_done(PrintStep::SkirtBrim));
}

// A test executable of its own: the other tests of tests/core/print replace
// the wall generator with a recording one, and these need the real walls.
//
// Print::process and Print::export_gcode end to end: generated meshes written
// as STL, loaded, applied, processed and exported, the G-code read back by a
// small parser of our own; identical objects sliced once; cancellation; the
// purge tower and support steps that are not built yet; output file names
// built from hostile plate and model names.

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

namespace {

using OS = PrintObjectStep;

// A fresh folder under the system temporary folder, removed at the end.
struct TempDir
{
    fs::path path;
    TempDir()
    {
        static std::atomic<int> counter { 0 };
        path = fs::temp_directory_path() /
               ("kerfa_process_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

DynamicPrintConfig slice_config()
{
    DynamicPrintConfig config = DynamicPrintConfig::full_print_config();
    // These keep the tests independent of the shell stages, which are not
    // built yet: no top or bottom shells, no vertical shell pass, no infill
    // combination.
    config.option<ConfigOptionInt>("top_shell_layers")->value = 0;
    config.option<ConfigOptionInt>("bottom_shell_layers")->value = 0;
    config.option<ConfigOptionFloat>("top_shell_thickness")->value = 0;
    config.option<ConfigOptionFloat>("bottom_shell_thickness")->value = 0;
    config.set_key_value("ensure_vertical_shell_thickness",
                         new ConfigOptionEnum<EnsureVerticalShellThickness>(evstNone));
    config.option<ConfigOptionBool>("infill_combination")->value = false;
    // Fixed-width walls and plain wall speeds (no overhang slow-down) keep
    // the checks below simple.
    config.option<ConfigOptionBool>("enable_overhang_speed")->value = false;
    config.set_key_value("wall_generator", new ConfigOptionEnum<PerimeterGeneratorType>(pgtClassic));

    config.option<ConfigOptionBool>("enable_support")->value = false;
    config.option<ConfigOptionBool>("enable_prime_tower")->value = false;
    config.option<ConfigOptionPercent>("sparse_infill_density")->value = 15;
    config.set_key_value("sparse_infill_pattern", new ConfigOptionEnum<InfillPattern>(ipRectilinear));
    config.option<ConfigOptionFloat>("layer_height")->value = 0.2;
    config.option<ConfigOptionFloat>("initial_layer_print_height")->value = 0.2;
    config.option<ConfigOptionInt>("skirt_loops")->value = 2;
    config.option<ConfigOptionInt>("skirt_height")->value = 1;
    config.option<ConfigOptionFloat>("skirt_distance")->value = 3;
    config.set_key_value("brim_type", new ConfigOptionEnum<BrimType>(btOuterOnly));
    config.option<ConfigOptionFloat>("brim_width")->value = 3;
    config.option<ConfigOptionString>("filename_format")->value = "{input_filename_base}_{plate_number}";
    return config;
}

// Writes the mesh as a binary STL and loads it back as a model.
Model load_through_stl(const TempDir &dir, const std::string &name, const indexed_triangle_set &its)
{
    const std::string path = (dir.path / (name + ".stl")).string();
    EXPECT_TRUE(store_stl(path.c_str(), TriangleMesh(its), true));
    return Model::read_from_file(path);
}

// Puts the object's first instance at (x, y) mm, resting on the bed.
void place(ModelObject *object, double x, double y)
{
    object->instances.front()->set_offset(Vec3d(x, y, 0));
    object->ensure_on_bed();
}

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

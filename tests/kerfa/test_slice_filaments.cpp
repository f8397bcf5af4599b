// End-to-end slicing through the kerfa command with two filaments: painted
// regions, interlocking beams and the prime tower.
#include "kerfa/SliceGCode.hpp"

#include "core/format/vds_3mf.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/model/TriangleSelector.hpp"

#include <map>
#include <set>
#include <tuple>


namespace {

using namespace KerfaTest;

// A cube whose +X side is painted with filament 2, sliced for two filaments
// with painted colours cut to a 3 mm band: on the middle layers filament 2
// prints only along that side, filament 1 everything else.
// A 20 x 20 x 6 mm cube whose +x side is painted with the second filament,
// stored as a project archive (what the command reads painting from).
void write_painted_cube(const std::string &path)
{
    Kerfa::Model model;
    Kerfa::ModelObject *object = model.add_object();
    object->name = "painted cube";
    Kerfa::ModelVolume *volume = object->add_volume(Kerfa::TriangleMesh(Kerfa::its_make_cube(20, 20, 6)));
    object->add_instance();
    Kerfa::TriangleSelector selector(volume->mesh());
    const Kerfa::indexed_triangle_set &its = volume->mesh().its;
    for (size_t i = 0; i < its.indices.size(); ++i) {
        const Kerfa::Vec3f a = its.vertices[size_t(its.indices[i][0])], b = its.vertices[size_t(its.indices[i][1])],
                           c = its.vertices[size_t(its.indices[i][2])];
        if ((b - a).cross(c - a).normalized().x() > 0.9f)
            selector.set_facet(int(i), Kerfa::EnforcerBlockerType(2));
    }
    volume->color_facets.set(selector);
    Kerfa::StoreParams params;
    params.path = path.c_str();
    params.model = &model;
    params.strategy = Kerfa::SaveStrategy::Zip64 | Kerfa::SaveStrategy::ProductionExt | Kerfa::SaveStrategy::SplitModel;
    ASSERT_TRUE(Kerfa::store_vds_3mf(params));
}

// Two filaments, painted regions up to 3 mm wide, no purge tower.
std::vector<std::string> two_filament_settings()
{
    std::vector<std::string> settings = kLayers;
    for (const char *s : { "--nozzle_diameter", "0.4,0.4", "--filament_diameter", "1.75,1.75", "--filament_colour",
                           "#FF0000;#00FF00", "--min_layer_height", "0.07,0.07", "--max_layer_height", "0.3,0.3",
                           "--mmu_segmented_region_max_width", "3", "--enable_prime_tower=0" })
        settings.push_back(s);
    return settings;
}

TEST_F(KerfaSlice, PaintedSideIsPrintedWithItsFilament)
{
    const std::string path = (dir() / "painted.3mf").string();
    write_painted_cube(path);
    const std::vector<std::string> settings = two_filament_settings();
    const GCodeRead g = slice({ path }, settings);
    double min_x = 1e9, max_x = -1e9;
    for (const Extrusion &ex : g.extrusions)
        if (ex.z > 0.5 && ex.role != "Skirt") {
            min_x = std::min({ min_x, ex.x0, ex.x1 });
            max_x = std::max({ max_x, ex.x0, ex.x1 });
        }
    ASSERT_LT(min_x, max_x);
    size_t second = 0, first = 0;
    for (const Extrusion &ex : g.extrusions) {
        if (ex.z < 1.9 || ex.z > 4.1 || ex.role == "Skirt")
            continue;
        if (ex.tool == 1) {
            ++second;
            EXPECT_GT(std::min(ex.x0, ex.x1), max_x - 3.2) << "z " << ex.z;
        } else {
            ++first;
            EXPECT_EQ(ex.tool, 0);
        }
    }
    EXPECT_GT(second, 0u);
    EXPECT_GT(first, 0u);
}

// Interlocking beams: where the two filaments meet, beams of the second reach
// into the first one's side beyond the painted band.
TEST_F(KerfaSlice, InterlockingBeamsReachAcrossThePaintedBoundary)
{
    const std::string path = (dir() / "painted.3mf").string();
    write_painted_cube(path);
    // How far from the right side the second filament reaches, and how many
    // moves each filament makes in the middle layers.
    auto reach = [&](bool interlocking) {
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        std::vector<std::string> settings = two_filament_settings();
        settings.push_back(interlocking ? "--interlocking_beam=1" : "--interlocking_beam=0");
        const GCodeRead g = slice({ path }, settings);
        double max_x = -1e9;
        for (const Extrusion &ex : g.extrusions)
            if (ex.z > 0.5 && ex.role != "Skirt")
                max_x = std::max({ max_x, ex.x0, ex.x1 });
        double second_min = 1e9;
        size_t moves[2] = { 0, 0 };
        for (const Extrusion &ex : g.extrusions) {
            if (ex.z < 1.9 || ex.z > 4.1 || ex.role == "Skirt" || ex.tool > 1)
                continue;
            ++moves[ex.tool];
            if (ex.tool == 1)
                second_min = std::min({ second_min, ex.x0, ex.x1 });
        }
        EXPECT_GT(moves[0], 0u);
        EXPECT_GT(moves[1], 0u);
        return max_x - second_min;
    };
    const double plain = reach(false);
    EXPECT_GT(reach(true), plain + 0.5) << "the second filament reaches further in";
}

// Two objects on extruders 1 and 2 with the prime tower: tool changes purge
// on a tower at its configured place, on every layer up to the last change,
// and the result does not depend on the number of threads.
TEST_F(KerfaSlice, PrimeTowerTakesThePurgeOfEveryToolChange)
{
    Kerfa::Model model;
    for (int i = 0; i < 2; ++i) {
        Kerfa::ModelObject *object = model.add_object();
        object->name = i == 0 ? "left" : "right";
        object->add_volume(Kerfa::TriangleMesh(Kerfa::its_make_cube(10, 10, i == 0 ? 3 : 2)));
        object->config.set("extruder", i + 1);
        object->add_instance()->set_offset(Kerfa::Vec3d(40. + 25. * i, 40., 0.));
    }
    const std::string path = (dir() / "two.3mf").string();
    Kerfa::StoreParams params;
    params.path = path.c_str();
    params.model = &model;
    params.strategy = Kerfa::SaveStrategy::Zip64 | Kerfa::SaveStrategy::ProductionExt | Kerfa::SaveStrategy::SplitModel;
    ASSERT_TRUE(Kerfa::store_vds_3mf(params));

    const double tower_x = 120., tower_y = 110., tower_w = 30., brim = 2.;
    std::vector<std::string> settings = kLayers;
    for (const char *s : { "--nozzle_diameter", "0.4,0.4", "--filament_diameter", "1.75,1.75", "--filament_colour",
                           "#FF0000;#00FF00", "--min_layer_height", "0.07,0.07", "--max_layer_height", "0.3,0.3",
                           "--enable_prime_tower=1", "--wipe_tower_x", "120", "--wipe_tower_y", "110",
                           "--prime_tower_width", "30", "--prime_tower_brim_width", "2", "--wipe_tower_rotation_angle",
                           "0" })
        settings.push_back(s);
    const GCodeRead g = slice({ path }, settings);
    ASSERT_FALSE(g.extrusions.empty());

    std::set<int> tools;
    std::map<long, size_t> tower_moves_per_layer;
    double max_tower_y = -1e9;
    for (const Extrusion &ex : g.extrusions) {
        tools.insert(ex.tool);
        if (ex.role != "Prime tower")
            continue;
        ++tower_moves_per_layer[std::lround(ex.z * 100)];
        for (const auto &[x, y] : { std::pair(ex.x0, ex.y0), std::pair(ex.x1, ex.y1) }) {
            EXPECT_GE(x, tower_x - brim - 0.5) << "z " << ex.z;
            EXPECT_LE(x, tower_x + tower_w + brim + 0.5) << "z " << ex.z;
            EXPECT_GE(y, tower_y - brim - 0.5) << "z " << ex.z;
            max_tower_y = std::max(max_tower_y, y);
        }
    }
    EXPECT_EQ(tools, (std::set<int>{ 0, 1 }));
    // Deep enough for the purges, not a runaway.
    EXPECT_GT(max_tower_y, tower_y + 1.);
    EXPECT_LT(max_tower_y, tower_y + 60.);

    // Tool changes happen on the layers where both objects print; each of
    // those layers, and every layer below the last change, has the tower.
    double last_change_z = 0.;
    for (size_t i = 1; i < g.extrusions.size(); ++i)
        if (g.extrusions[i].tool != g.extrusions[i - 1].tool)
            last_change_z = std::max(last_change_z, g.extrusions[i].z);
    EXPECT_GT(last_change_z, 1.5);
    for (const double z : g.layer_zs())
        if (z <= last_change_z + 1e-3)
            EXPECT_GT(tower_moves_per_layer[std::lround(z * 100)], 0u) << "no tower at z " << z;

    // One core gives the same moves.
    ASSERT_TRUE(same_moves(g, slice_on_one_core({ path }, settings)));
}

// Four objects on four extruders with priming of every extruder: each one is
// selected, loaded and purged in a box of its own at the front of the bed,
// on the first layer, inside the bed and clear of what the first layer
// prints; then the print goes on with the extruder primed last, and every
// tool change later happens at the tower.
TEST_F(KerfaSlice, PrimeTowerPrimesEveryExtruderAtTheFrontOfTheBed)
{
    Kerfa::Model model;
    for (int i = 0; i < 4; ++i) {
        Kerfa::ModelObject *object = model.add_object();
        object->name = "box" + std::to_string(i);
        object->add_volume(Kerfa::TriangleMesh(Kerfa::its_make_cube(8, 8, 1)));
        object->config.set("extruder", i + 1);
        object->add_instance()->set_offset(Kerfa::Vec3d(60. + 14. * i, 90., 0.));
    }
    const std::string path = (dir() / "four.3mf").string();
    Kerfa::StoreParams params;
    params.path = path.c_str();
    params.model = &model;
    params.strategy = Kerfa::SaveStrategy::Zip64 | Kerfa::SaveStrategy::ProductionExt | Kerfa::SaveStrategy::SplitModel;
    ASSERT_TRUE(Kerfa::store_vds_3mf(params));

    // The common settings' single filament diameter would add a fifth filament.
    std::vector<std::string> settings = kLayers;
    const auto single = std::find(settings.begin(), settings.end(), "--filament_diameter");
    ASSERT_NE(single, settings.end());
    settings.erase(single, single + 2);
    for (const char *s : { "--nozzle_diameter", "0.4,0.4,0.4,0.4", "--filament_diameter", "1.75,1.75,1.75,1.75",
                           "--filament_colour", "#FF0000;#00FF00;#0000FF;#FFFF00", "--min_layer_height",
                           "0.07,0.07,0.07,0.07", "--max_layer_height", "0.3,0.3,0.3,0.3", "--enable_prime_tower=1",
                           "--single_extruder_multi_material_priming=1", "--wipe_tower_x", "150", "--wipe_tower_y",
                           "150", "--prime_tower_width", "30", "--wipe_tower_rotation_angle", "0" })
        settings.push_back(s);
    const GCodeRead g = slice({ path }, settings);
    ASSERT_FALSE(g.extrusions.empty());

    double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
    for (const Extrusion &ex : g.extrusions)
        if (!ex.priming && ex.z < 0.25)
            for (const auto &[x, y] : { std::pair(ex.x0, ex.y0), std::pair(ex.x1, ex.y1) })
                minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
    ASSERT_LT(minx, maxx);

    std::map<int, double> primed; // filament per tool, mm
    size_t first_non_priming = g.extrusions.size();
    for (size_t i = 0; i < g.extrusions.size(); ++i) {
        const Extrusion &ex = g.extrusions[i];
        if (!ex.priming) {
            first_non_priming = std::min(first_non_priming, i);
            continue;
        }
        EXPECT_LT(i, first_non_priming) << "priming after the print began";
        EXPECT_NEAR(ex.z, 0.2, 1e-3);
        primed[ex.tool] += ex.e;
        for (const auto &[x, y] : { std::pair(ex.x0, ex.y0), std::pair(ex.x1, ex.y1) }) {
            EXPECT_TRUE(x >= 0. && x <= 200. && y >= 0. && y <= 200.) << x << ", " << y;
            EXPECT_FALSE(x >= minx && x <= maxx && y >= miny && y <= maxy) << "priming in the print at " << x << ", " << y;
            EXPECT_LT(y, miny) << "priming goes in front of the print";
        }
    }
    ASSERT_EQ(primed.size(), 4u);
    for (const auto &[tool, e] : primed)
        EXPECT_GT(volume(e), 15.) << "tool " << tool << " primes at least its 20 mm3, less what the loading ramps take";
    ASSERT_LT(first_non_priming, g.extrusions.size());
    EXPECT_EQ(g.extrusions[first_non_priming].tool, g.extrusions[first_non_priming - 1].tool);
    // Later tool changes print on the tower.
    for (size_t i = first_non_priming + 1; i < g.extrusions.size(); ++i)
        if (g.extrusions[i].tool != g.extrusions[i - 1].tool)
            EXPECT_EQ(g.extrusions[i].role, "Prime tower") << "a tool change off the tower at z " << g.extrusions[i].z;
}

} // namespace

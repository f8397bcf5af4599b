#pragma once
// What the whole-print tests share: a temporary folder, the slicing
// configuration they start from and models loaded through STL.

#include "core/config/PrintConfig.hpp"
#include "core/format/STL.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace PrintProcessTest {

using namespace Kerfa;
namespace fs = std::filesystem;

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

inline DynamicPrintConfig slice_config()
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
inline Model load_through_stl(const TempDir &dir, const std::string &name, const indexed_triangle_set &its)
{
    const std::string path = (dir.path / (name + ".stl")).string();
    EXPECT_TRUE(store_stl(path.c_str(), TriangleMesh(its), true));
    return Model::read_from_file(path);
}

// Puts the object's first instance at (x, y) mm, resting on the bed.
inline void place(ModelObject *object, double x, double y)
{
    object->instances.front()->set_offset(Vec3d(x, y, 0));
    object->ensure_on_bed();
}

} // namespace PrintProcessTest

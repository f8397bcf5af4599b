// Filament temperature classes, the mixes they forbid on one nozzle, nozzle
// hardness, and the readers of their resource files.

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/FilamentInfo.hpp"
#include "core/print/Print.hpp"
#include "support/TestData.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace Kerfa;

namespace {

namespace fs = std::filesystem;

constexpr int High       = int(FilamentTempType::HighTemp);
constexpr int Low        = int(FilamentTempType::LowTemp);
constexpr int Compatible = int(FilamentTempType::HighLowCompatible);
constexpr int Undefined  = int(FilamentTempType::Undefined);

TEST(FilamentInfo, TemperatureClassOfNames)
{
    const std::vector<std::pair<const char *, int>> cases = {
        { "PETG", Compatible }, { "PLA", Low }, { "ABS", High }, { "PA6-CF", High },
        { "pla", Undefined },   { "Nylon", Undefined }, { "", Undefined },
    };
    for (const auto &[name, type] : cases)
        EXPECT_EQ(Print::get_filament_temp_type(name), type) << name;
}

TEST(FilamentInfo, MixesThatCannotShareANozzle)
{
    using Names = std::vector<std::string>;
    EXPECT_FALSE(Print::check_multi_filaments_compatibility(Names{ "ABS", "PLA" }));
    EXPECT_FALSE(Print::check_multi_filaments_compatibility(Names{ "PETG", "PLA", "ASA" }));
    EXPECT_TRUE(Print::check_multi_filaments_compatibility(Names{ "ABS", "PETG" }));
    EXPECT_TRUE(Print::check_multi_filaments_compatibility(Names{ "PLA", "Nylon" }));
    EXPECT_TRUE(Print::check_multi_filaments_compatibility(Names{}));
    EXPECT_FALSE(Print::is_filaments_compatible({ Compatible, High, Undefined, Low }));
    EXPECT_TRUE(Print::is_filaments_compatible({ High, High, Compatible }));

    EXPECT_EQ(Print::get_compatible_filament_type({ High, Low }), Compatible);
    EXPECT_EQ(Print::get_compatible_filament_type({}), Compatible);
    EXPECT_EQ(Print::get_compatible_filament_type({ High, Undefined }), High);
    EXPECT_EQ(Print::get_compatible_filament_type({ Low, Compatible }), Low);
}

TEST(FilamentInfo, NozzleHardness)
{
    EXPECT_EQ(Print::get_hrc_by_nozzle_type(nztBrass), 2);
    EXPECT_EQ(Print::get_hrc_by_nozzle_type(nztHardenedSteel), 55);
    EXPECT_EQ(Print::get_hrc_by_nozzle_type(nztUndefine), 0);
}

TEST(FilamentInfo, TablesAreReadOnceFromAnyThread)
{
    std::vector<std::thread> threads;
    std::vector<int> seen(8, -1);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = Print::get_filament_temp_type("PLA") + Print::get_hrc_by_nozzle_type(nztBrass); });
    for (std::thread &t : threads)
        t.join();
    for (int v : seen)
        EXPECT_EQ(v, Low + 2);
}

class ResourceFiles : public ::testing::Test
{
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("kerfa_filament_info_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const char *name, const std::string &text)
    {
        const fs::path p = dir / name;
        std::ofstream(p) << text;
        return p.string();
    }
};

TEST_F(ResourceFiles, ShippedFilesMatchTheBuiltInTables)
{
    const fs::path info = fs::path(KerfaTest::test_data_dir()).parent_path().parent_path() / "resources" / "info";
    bool fallback = true;
    EXPECT_EQ(read_filament_temp_classes((info / "filament_info.json").string(), &fallback), builtin_filament_temp_classes());
    EXPECT_FALSE(fallback);
    EXPECT_EQ(read_nozzle_hardness((info / "nozzle_info.json").string(), &fallback), builtin_nozzle_hardness());
    EXPECT_FALSE(fallback);
}

TEST_F(ResourceFiles, AWellFormedFileReplacesTheBuiltInTable)
{
    bool fallback = true;
    const FilamentTempClasses classes = read_filament_temp_classes(
        write("f.json", R"({"high_temp_filament": ["X"], "low_temp_filament": ["X", "Y"], "high_low_compatible_filament": [], "note": 1})"),
        &fallback);
    EXPECT_FALSE(fallback);
    EXPECT_EQ(filament_temp_type(classes, "X"), FilamentTempType::HighTemp) << "the first class of the lookup order wins";
    EXPECT_EQ(filament_temp_type(classes, "Y"), FilamentTempType::LowTemp);
    EXPECT_EQ(filament_temp_type(classes, "PLA"), FilamentTempType::Undefined);

    const NozzleHardness hardness = read_nozzle_hardness(write("n.json", R"({"nozzle_hrc": {"hardened_steel": 60}})"), &fallback);
    EXPECT_FALSE(fallback);
    EXPECT_EQ(hardness, (NozzleHardness{ { "hardened_steel", 60 } }));
}

TEST_F(ResourceFiles, MissingOrMalformedFilesGiveTheWholeBuiltInTable)
{
    const std::vector<std::string> filament_files = {
        (dir / "absent.json").string(),
        write("empty.json", ""),
        write("broken.json", R"({"high_temp_filament": ["ABS")"),
        write("array.json", R"(["ABS"])"),
        write("missing.json", R"({"high_temp_filament": ["X"], "low_temp_filament": ["Y"]})"),
        write("numbers.json", R"({"high_temp_filament": ["X"], "low_temp_filament": [1], "high_low_compatible_filament": []})"),
    };
    for (const std::string &file : filament_files) {
        bool fallback = false;
        EXPECT_EQ(read_filament_temp_classes(file, &fallback), builtin_filament_temp_classes()) << file;
        EXPECT_TRUE(fallback) << file;
    }
    const std::vector<std::string> nozzle_files = {
        (dir / "absent.json").string(),
        write("no_member.json", R"({"other": {}})"),
        write("text_value.json", R"({"nozzle_hrc": {"brass": 2, "hardened_steel": "hard"}})"),
        write("list.json", R"({"nozzle_hrc": [55]})"),
    };
    for (const std::string &file : nozzle_files) {
        bool fallback = false;
        EXPECT_EQ(read_nozzle_hardness(file, &fallback), builtin_nozzle_hardness()) << file;
        EXPECT_TRUE(fallback) << file;
    }
}

TEST(FilamentInfo, MultiFilamentCheckReadsTheUsedExtruders)
{
    auto check = [](const char *second) {
        Model model;
        for (int i = 0; i < 2; ++i) {
            ModelObject *object = model.add_object("box", "", TriangleMesh(its_make_cube(10, 10, 10)));
            object->add_instance()->set_offset(Vec3d(30. + 60. * i, 50., 0.));
            for (const char *key : { "wall_filament", "sparse_infill_filament", "solid_infill_filament" })
                object->config.set(key, i + 1);
        }
        DynamicPrintConfig config = DynamicPrintConfig::full_print_config();
        config.set_num_extruders(3);
        config.option<ConfigOptionFloats>("filament_diameter")->values = { 1.75, 1.75, 1.75 };
        // The third filament is loaded but never used.
        config.option<ConfigOptionStrings>("filament_type")->values = { "PLA", second, "ABS" };
        Print print;
        print.apply(model, config);
        return Print::check_multi_filament_valid(print);
    };
    const StringObjectException mixed = check("ABS");
    EXPECT_EQ(mixed.text, "Can not print multiple filaments which have large difference of temperature together. Otherwise, "
                          "the extruder and nozzle may be blocked or damaged during printing");
    EXPECT_EQ(mixed.object, nullptr);
    EXPECT_EQ(mixed.type, StringObjectExceptionType::General);
    EXPECT_TRUE(check("PETG").empty());
}

} // namespace

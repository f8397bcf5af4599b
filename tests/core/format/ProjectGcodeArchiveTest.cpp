// A sliced project read back from a stream as a G-code archive: plates, slice
// summaries, pictures and settings, and no geometry.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProjectTestUtil.hpp"
#include "core/model/ModelInfo.hpp"
#include "core/utils/TestTempDir.hpp"

using namespace Kerfa;
using namespace KerfaTest;

namespace {

struct Plates
{
    PlateDataPtrs list;
    ~Plates() { release_PlateData_list(list); }
};

// Rows bottom first, each row its own shade, so row order shows.
ThumbnailData striped(unsigned w, unsigned h)
{
    ThumbnailData t;
    t.set(w, h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            unsigned char *px = &t.pixels[(size_t(y) * w + x) * 4];
            px[0] = static_cast<unsigned char>(y * 20);
            px[1] = static_cast<unsigned char>(x * 10);
            px[2] = y == 0 ? 255 : 0;
            px[3] = 255;
        }
    return t;
}

// Two sliced plates: the first with G-code, summary and picture, the second
// with an empty G-code and no picture.
std::string make_sliced_project(const TempDir &dir, const ThumbnailData &picture)
{
    Model model = make_project_model();
    write_file(dir.file("one.gcode"), "G28\nG1 X10 Y10 E1\n");
    write_file(dir.file("two.gcode"), "");
    Plates plates;
    auto *p1 = new PlateData();
    p1->plate_index = 0;
    p1->objects_and_instances = { { 0, 0 } };
    p1->is_sliced_valid = true;
    p1->gcode_file = dir.file("one.gcode");
    p1->gcode_prediction = "3600";
    p1->gcode_weight = "12.50";
    p1->printer_model_id = "M1";
    p1->nozzle_diameters = "0.4";
    p1->slice_filaments_info = { FilamentInfo{ 0, "PLA", "#FF0000", "GFA00", 1.5f, 3.25f } };
    p1->warnings = { SliceWarning{ 2, "too close", "", {} } };
    auto *p2 = new PlateData();
    p2->plate_index = 1;
    p2->objects_and_instances = { { 1, 0 } };
    p2->is_sliced_valid = true;
    p2->gcode_file = dir.file("two.gcode");
    plates.list = { p1, p2 };

    DynamicPrintConfig config;
    config.set_key_value("layer_height", new ConfigOptionFloat(0.16));
    const std::string path = dir.file("sliced.3mf");
    StoreParams params;
    params.path = path.c_str();
    params.model = &model;
    params.config = &config;
    params.strategy = SaveStrategy::SplitModel | SaveStrategy::WithGcode | SaveStrategy::Zip64;
    params.plate_data_list = plates.list;
    params.thumbnail_data = { const_cast<ThumbnailData *>(&picture) };
    std::vector<std::string> errors;
    EXPECT_TRUE(store_vds_3mf(params, &errors)) << (errors.empty() ? "" : errors.front());
    return path;
}

struct StreamLoad
{
    bool ok = false;
    Model model;
    DynamicPrintConfig config;
    Plates plates;
    Semver version = Semver(9, 9, 9);
    std::vector<std::string> errors;
    explicit StreamLoad(std::istream &in)
    {
        ok = load_gcode_3mf_from_stream(in, &config, &model, &plates.list, &version, &errors);
    }
    ~StreamLoad()
    {
        std::error_code ec;
        std::filesystem::remove_all(model.get_backup_path(), ec);
        model.set_backup_path("detach");
    }
};

} // namespace

TEST(ProjectGcodeArchive, SlicedPlatesAreReadFromAStreamWithoutGeometry)
{
    TempDir dir;
    const ThumbnailData picture = striped(12, 7);
    const std::string path = make_sliced_project(dir, picture);
    std::ifstream file(path, std::ios::binary);
    std::stringstream memory;
    memory << std::ifstream(path, std::ios::binary).rdbuf();

    for (std::istream *in : { static_cast<std::istream *>(&file), static_cast<std::istream *>(&memory) }) {
        StreamLoad r(*in);
        ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors.front());
        EXPECT_TRUE(r.model.objects.empty());
        EXPECT_EQ(r.version, Semver(9, 9, 9));
        EXPECT_DOUBLE_EQ(r.config.opt_float("layer_height"), 0.16);
        ASSERT_TRUE(r.model.model_info);
        EXPECT_EQ(r.model.model_info->metadata_items["Thumbnail"], "Metadata/plate_1.png");
        EXPECT_EQ(r.model.model_info->metadata_items["Poster"], "Metadata/plate_1.png");

        ASSERT_EQ(r.plates.list.size(), 2u);
        const PlateData &p1 = *r.plates.list[0];
        EXPECT_EQ(p1.plate_index, 0);
        EXPECT_EQ(p1.gcode_file, "Metadata/plate_1.gcode");   // as stored, nothing unpacked
        EXPECT_EQ(p1.gcode_prediction, "3600");
        EXPECT_EQ(p1.gcode_weight, "12.50");
        EXPECT_EQ(p1.printer_model_id, "M1");
        ASSERT_EQ(p1.slice_filaments_info.size(), 1u);
        EXPECT_EQ(p1.slice_filaments_info[0].id, 0);
        EXPECT_EQ(p1.slice_filaments_info[0].filament_id, "GFA00");
        EXPECT_FLOAT_EQ(p1.slice_filaments_info[0].used_g, 3.25f);
        ASSERT_EQ(p1.warnings.size(), 1u);
        EXPECT_EQ(p1.warnings[0].msg, "too close");
        EXPECT_EQ(p1.thumbnail_file, "Metadata/plate_1.png");
        ASSERT_TRUE(p1.plate_thumbnail.is_valid());
        EXPECT_EQ(p1.plate_thumbnail.width, 12u);
        EXPECT_EQ(p1.plate_thumbnail.height, 7u);
        EXPECT_TRUE(p1.plate_thumbnail.pixels == picture.pixels);

        // No picture stored: the name follows the G-code's, the image stays empty.
        const PlateData &p2 = *r.plates.list[1];
        EXPECT_EQ(p2.gcode_file, "Metadata/plate_2.gcode");
        EXPECT_EQ(p2.thumbnail_file, "Metadata/plate_2.png");
        EXPECT_FALSE(p2.plate_thumbnail.is_valid());
    }
}

TEST(ProjectGcodeArchive, BrokenStreamsAndPlateNumbersFail)
{
    TempDir dir;
    const ThumbnailData picture = striped(4, 4);
    const std::string path = make_sliced_project(dir, picture);
    std::string bytes;
    {
        std::stringstream ss;
        ss << std::ifstream(path, std::ios::binary).rdbuf();
        bytes = ss.str();
    }
    {
        std::istringstream truncated(bytes.substr(0, bytes.size() / 2));
        StreamLoad r(truncated);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.errors.empty());
    }
    {
        std::istringstream failed(bytes);
        failed.setstate(std::ios::badbit);
        StreamLoad r(failed);
        EXPECT_FALSE(r.ok);
    }
    {
        // Plates 1 and 3 only.
        std::string settings = entry_text(path, "Metadata/model_settings.config");
        const std::string from = "key=\"plater_id\" value=\"2\"";
        const size_t at = settings.find(from);
        ASSERT_NE(at, std::string::npos) << settings;
        settings.replace(at, from.size(), "key=\"plater_id\" value=\"3\"");
        const std::string gaps = dir.file("gaps.3mf");
        rewrite_with(path, gaps, { { "Metadata/model_settings.config", settings } }, { "Metadata/model_settings.config" });
        std::ifstream in(gaps, std::ios::binary);
        StreamLoad r(in);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(std::find(r.errors.begin(), r.errors.end(), "invalid plate index"), r.errors.end());
    }
}
